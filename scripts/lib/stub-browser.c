/* The stub browser on Windows, the handler the tests register for http and https: appends its last
 * argument, as UTF-8 and a line feed, to the file named by its first argument. Several run at once
 * (each shell launch is a process of its own), so each line goes in with one write under an
 * exclusive open. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[argc - 1], -1, NULL, 0, NULL, NULL);
    char* line = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes + 1);
    if (!line) return 3;
    WideCharToMultiByte(CP_UTF8, 0, argv[argc - 1], -1, line, bytes, NULL, NULL);
    line[bytes - 1] = '\n';
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE file = CreateFileW(argv[1], FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            const BOOL ok = WriteFile(file, line, (DWORD)bytes, &written, NULL);
            CloseHandle(file);
            return ok && written == (DWORD)bytes ? 0 : 4;
        }
        Sleep(10);
    }
    return 5;
}
