#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstring>

#include "windowchild.h"

// One QApplication for the whole run, on the offscreen platform unless QT_QPA_PLATFORM names
// another (the test discovery at build time has no display either).
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    // The whole program's run, which the close tests start as a process of its own.
    if (argc == 3 && std::strcmp(argv[1], WindowChildOption) == 0) {
        QApplication application(qtArgc, argv);
        return RunWindowChild(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication application(qtArgc, argv);
    return RUN_ALL_TESTS();
}
