// Placement in a parent's inner area by pixels and fractions, kept up to date when the
// parent is resized:
//
//     left   = relx * parent width  + x        width  = relwidth  * parent width  + width
//     top    = rely * parent height + y        height = relheight * parent height + height
//
// each rounded to the nearest pixel. A size given neither in pixels (-1) nor as a fraction is
// the widget's own size hint.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace kestrix {

struct Place {
    int x = 0;
    double relx = 0;
    int y = 0;
    double rely = 0;
    int width = -1;  // -1: not given in pixels
    double relwidth = 0;
    int height = -1;
    double relheight = 0;
};

// The rectangle `p` gives inside a parent of size `parent`; `hint` stands in for a size that
// `p` leaves open.
QRect placed_rect(const Place& p, QSize parent, QSize hint = {});

// Makes `w` a child of `parent` (when it is not already) at `p`, raised above its earlier
// siblings, and moves it along whenever `parent` changes size. Placing a widget again
// replaces its earlier placement.
void place(QWidget* w, QWidget* parent, const Place& p);

// Same, in the widget's current parent.
void place(QWidget* w, const Place& p);

}  // namespace kestrix
