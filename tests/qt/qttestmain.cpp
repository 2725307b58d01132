#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

// One QApplication for the whole run, on the offscreen platform unless QT_QPA_PLATFORM names
// another (the test discovery at build time has no display either).
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return RUN_ALL_TESTS();
}
