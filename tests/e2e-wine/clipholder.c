/* Holds the clipboard open while the program starts, so that its capture finds it busy:
 *     clipholder <ready file> <milliseconds>
 * Opens the clipboard, creates the ready file, waits for the program's main window to be built (it
 * is built hidden; the capture follows within milliseconds, before the window is shown), holds on
 * for the given time, and exits with 0 only when the main window was still hidden when it let go:
 * the capture, which tries for half a second, was then still trying. */
#include <windows.h>

#include <stdlib.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    if (!OpenClipboard(NULL)) return 3;
    HANDLE ready =
        CreateFileW(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE) return 4;
    CloseHandle(ready);
    HWND main = NULL;
    for (int waited = 0; !main && waited < 60000; waited += 2) {
        main = FindWindowW(L"TamsurinMainWindow", NULL);
        if (!main) Sleep(2);
    }
    if (!main) {
        CloseClipboard();
        return 5;
    }
    Sleep((DWORD)_wtoi(argv[2]));
    const int stillHidden = IsWindow(main) && !IsWindowVisible(main);
    CloseClipboard();
    return stillHidden ? 0 : 1;
}
