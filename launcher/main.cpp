// The address launcher (os/posix/launcher.h): started by the window at each press, by its path,
// with the press's query and prefixes on its standard input. A program of its own so that a press
// starts only GIO and what it needs, not the window's Qt libraries.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/posix/launcher.h"

int main(int argc, char** argv) {
    // Only the window starts it, with its input in a file or a pipe: someone who runs it by hand
    // learns what it is instead of a launcher waiting for input from the terminal.
    if (argc > 1 || isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "%s: tamsurin が検索を開くときに使うプログラムです。直接には実行しません。\n",
                     argc > 0 ? argv[0] : LauncherName);
        return 2;
    }
    LauncherLimits limits;
#ifdef TAMSURIN_LAUNCHER_TEST_LIMITS
    // The tests' build alone lets them shorten the bounds: "hold per-launch [quiet]" in ms.
    if (const char* shorter = std::getenv("TAMSURIN_TEST_LAUNCHER_LIMITS"))
        std::sscanf(shorter, "%d %d %d", &limits.HoldLimitMs, &limits.PerLaunchMs, &limits.QuietMs);
#endif
    return RunLauncher(limits);
}
