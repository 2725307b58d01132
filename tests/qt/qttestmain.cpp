#include <gtest/gtest.h>

#include <QApplication>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "os/posix/launcher.h"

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
    // The shell port's tests start this binary as the address launcher, as the program does itself.
    // A test may change its bounds: TAMSURIN_TEST_LAUNCHER_LIMITS="hold per-launch [quiet]" in ms.
    if (IsLauncherCall(argc, argv)) {
        LauncherLimits limits;
        if (const char* shorter = std::getenv("TAMSURIN_TEST_LAUNCHER_LIMITS"))
            std::sscanf(shorter, "%d %d %d", &limits.HoldLimitMs, &limits.PerLaunchMs,
                        &limits.QuietMs);
        return RunLauncher(limits);
    }
    DefaultInternalSignals();
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return RUN_ALL_TESTS();
}
