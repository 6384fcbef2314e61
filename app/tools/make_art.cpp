// Draws the program's icon "vantorel.ico" (stacked sheets merging into one) and the picture
// "cat.png" (a small cat's face, 40 x 40) into the folder given, run/ by default.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Everything is drawn in coordinates of a 48 x 48 grid and scaled by size / 48, so a size of 24
// would halve each length, pen widths included. New shapes must stay within 0 to 48.
QImage draw_icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before the painter blends
    // anything onto it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    const QColor sheets[] = {QColor("#9CC3E6"), QColor("#5B9BD5"), QColor("#2E75B6")};
    for (int i = 0; i < 3; ++i) {
        // Each sheet lies 5 units further right and down and covers part of the one before; the
        // last (i = 2) spans 14 to 40 across and 14 to 36 down.
        const QRectF r(4 + i * 5, 4 + i * 5, 26, 22);
        p.setPen(QPen(QColor("#1F4E79"), 1.2));
        p.setBrush(sheets[i]);
        p.drawRoundedRect(r, 2, 2);
        p.setPen(QPen(QColor(255, 255, 255, 170), 1));
        p.drawLine(QPointF(r.left() + 2, r.top() + 7), QPointF(r.right() - 2, r.top() + 7));
        p.drawLine(QPointF(r.left() + 2, r.top() + 14), QPointF(r.right() - 2, r.top() + 14));
    }
    // the arrow into the summary sheet
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#00A000"));
    QPainterPath arrow;
    arrow.moveTo(27, 36);
    arrow.lineTo(37, 36);
    arrow.lineTo(37, 31);
    arrow.lineTo(46, 40);
    arrow.lineTo(37, 47);
    arrow.lineTo(37, 43);
    arrow.lineTo(27, 43);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return img;
}

QImage draw_cat() {
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fur("#F4A340"), dark("#4A2C0A");
    p.setPen(QPen(dark, 1.2));
    p.setBrush(fur);
    // The ears come before the head so that the ellipse covers their lower ends; the pink inner
    // ears come after it, or the fur would hide them.
    p.drawPolygon(QPolygonF({QPointF(6, 18), QPointF(8, 3), QPointF(17, 11)}));
    p.drawPolygon(QPolygonF({QPointF(34, 18), QPointF(32, 3), QPointF(23, 11)}));
    p.drawEllipse(QRectF(4, 8, 32, 28));
    p.setBrush(QColor("#F7C6C7"));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(9, 14), QPointF(10, 6), QPointF(15, 11)}));
    p.drawPolygon(QPolygonF({QPointF(31, 14), QPointF(30, 6), QPointF(25, 11)}));
    p.setBrush(dark);
    p.drawEllipse(QRectF(12, 17, 4, 5));
    p.drawEllipse(QRectF(24, 17, 4, 5));
    p.setBrush(QColor("#E0607E"));
    p.drawPolygon(QPolygonF({QPointF(18, 24), QPointF(22, 24), QPointF(20, 26.5)}));
    p.setPen(QPen(dark, 1));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: from
    // 180 over 180 more gives the lower half. The two arcs meet at x = 20, under the nose.
    p.drawArc(QRectF(15, 24.5, 5, 4), 180 * 16, 180 * 16);
    p.drawArc(QRectF(20, 24.5, 5, 4), 180 * 16, 180 * 16);
    for (int side : {-1, 1}) {
        // Whiskers mirrored about x = 20: side -1 runs from 14 to 3, side 1 from 26 to 37.
        const double x0 = 20 + side * 6;
        p.drawLine(QPointF(x0, 25), QPointF(20 + side * 17, 22));
        p.drawLine(QPointF(x0, 26.5), QPointF(20 + side * 17, 28));
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("run"));
    // The folder must already exist, since nothing here makes it; otherwise the write fails and
    // the program returns 1.
    QImageWriter icon(out.filePath("vantorel.ico"), "ico");
    if (!icon.write(draw_icon(48))) {
        std::fprintf(stderr, "make_art: %s\n", qPrintable(icon.errorString()));
        return 1;
    }
    if (!draw_cat().save(out.filePath("cat.png"), "PNG")) {
        std::fprintf(stderr, "make_art: cannot write cat.png\n");
        return 1;
    }
    return 0;
}
