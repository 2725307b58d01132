/* Stands in for the browser under Wine: registered as the https and http handler of a test prefix,
   it records the address it is handed, byte for byte as UTF-8, in a file of its own beside it
   (opened-<process id>.txt). Each launch is a process of its own and several run at once, so no
   two of them share a file; the test reads them all. */
#include <windows.h>
#include <stdio.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 3;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash)
        return 3;
    swprintf(slash + 1, 32, L"opened-%lu.tmp", GetCurrentProcessId());

    char address[8192];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, address, sizeof address - 1, NULL, NULL);
    if (bytes <= 0)
        return 4;
    address[bytes - 1] = '\n';

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 5;
    DWORD written = 0;
    BOOL ok = WriteFile(file, address, (DWORD)bytes, &written, NULL) && written == (DWORD)bytes;
    CloseHandle(file);
    if (!ok)
        return 6;
    /* Renamed only when complete, so the test never reads half a record. */
    wchar_t done[MAX_PATH + 32];
    lstrcpyW(done, path);
    lstrcpyW(wcsrchr(done, L'.'), L".txt");
    return MoveFileW(path, done) ? 0 : 7;
}
