// main() for GoogleTest executables that need widgets: one QApplication for the whole run
// (CTest sets QT_QPA_PLATFORM=offscreen, so no display is needed; on Windows, whose Qt has no
// offscreen platform, the tests run on the windows platform).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
#ifndef _WIN32
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // tests close many main windows
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
