/*
 * Sets up Qt and its translation before any widget is built.
 */
#include <QApplication>

#include "app/shell.h"
#include "app/translation.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantorel::install_qt_translation();
    return vantorel::run_program();
}
