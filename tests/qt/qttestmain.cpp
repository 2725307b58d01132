#include <gtest/gtest.h>

#include <QApplication>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <clocale>
#include <cstring>

#include "windowchild.h"

// The tests that read what a started handler inherits want the signals as a shell leaves them. make
// (through glibc's posix_spawn) may start ctest with glibc's own real-time signals ignored, which
// glibc's sigaction refuses to touch: the kernel's call, with all zeros (SIG_DFL, no flags, an
// empty mask) and the kernel's signal set size of this architecture.
static void DefaultInternalSignals() {
    alignas(8) unsigned char zeros[128] = {};
    for (int number = __SIGRTMIN; number < SIGRTMIN; ++number)
        syscall(SYS_rt_sigaction, number, zeros, nullptr, (_NSIG - 1) / 8);
}

// One QApplication for the whole run, on the offscreen platform unless QT_QPA_PLATFORM names
// another (the test discovery at build time has no display either).
int main(int argc, char** argv) {
    DefaultInternalSignals();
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
