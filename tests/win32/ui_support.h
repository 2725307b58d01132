#pragma once
// Shared by the Win32 front end's tests: the whole program built on a list file in a directory of
// the test's own, its message boxes recorded instead of shown, and a pump that runs the program's
// own message delivery without taking the quit request.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/win32/program.h"
#include "listplaces.h"
#include "testsupport.h"

namespace UiTest {

struct BoxCall {
    HWND Owner;
    std::wstring Text;
    std::wstring Caption;
    UINT Flags;
};
inline std::vector<BoxCall> Boxes;
inline int RecordedBoxAnswer = IDOK;  // what every recorded box answers
inline int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    Boxes.push_back({owner, text ? text : L"", caption ? caption : L"", flags});
    return RecordedBoxAnswer;
}

// The program's end past its bound on the launches would end the test program: recorded instead.
inline bool EndedWithoutDetach = false;
inline void WINAPI RecordEndWithoutDetachOfTests(UINT) { EndedWithoutDetach = true; }

// The test's folder, for the session's recorders, which cannot be handed it (the program's places
// are the test's own: ListPlacesIn).
inline std::filesystem::path ListDirectory;

inline bool QuitPending() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}
inline void DrainQuit() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The executable's name without extension: the standard error box's title.
inline std::wstring ExecutableTitle() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.find_last_of(L'.'));
}

// Puts text on the clipboard as this process's own data (nullopt: empties it).
inline void SetClipboardUnicode(const std::optional<std::wstring>& text,
                                UINT format = CF_UNICODETEXT, size_t blockBytes = 0) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (text) {
        const bool wide = format == CF_UNICODETEXT;
        std::string narrow;
        if (!wide) narrow.assign(text->begin(), text->end());  // ASCII in these tests
        const size_t bytes =
            blockBytes ? blockBytes
                       : (wide ? (text->size() + 1) * sizeof(wchar_t) : narrow.size() + 1);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        void* data = GlobalLock(block);
        if (wide)
            memcpy(data, text->data(), std::min(bytes, text->size() * sizeof(wchar_t)));
        else
            memcpy(data, narrow.data(), std::min(bytes, narrow.size()));
        GlobalUnlock(block);
        SetClipboardData(format, block);
    }
    CloseClipboard();
}

// A visible dialog box of this process (a message box is one), or null.
inline HWND BoxOfOurs() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
                std::wstring(name) != L"#32770")
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class ProgramTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ListDirectory = Dir;
        Boxes.clear();
        RecordedBoxAnswer = IDOK;
        Win32::Application::MessageBoxHook = RecordBox;
        Win32::MainWindow::EndProcessWithoutDetach = RecordEndWithoutDetachOfTests;
        EndedWithoutDetach = false;
        DrainQuit();
        SetClipboardUnicode(std::nullopt);
    }
    void TearDown() override {
        Program.reset();
        QuitTaken = false;
        DrainQuit();
        TempDirTest::TearDown();
    }

    // Start-up up to the creation event, with the list file's bytes (none: no file).
    void Create(const std::optional<std::string>& listBytes) {
        if (listBytes) WriteBytes(Dir / "search.lst", *listBytes);
        Program = std::make_unique<Win32::Program>(GetModuleHandleW(nullptr), ListPlacesIn(Dir));
    }
    // The first showing, then the queue worked off.
    void Show() {
        Program->Show();
        Pump();
    }
    void Start(const std::optional<std::string>& listBytes) {
        Create(listBytes);
        Show();
    }

    // Delivers what is queued as the program's loop would, for `milliseconds` or until `done`
    // holds. A quit request is taken out and remembered (Wine hands WM_QUIT to PeekMessage even
    // when the filter leaves it out), so the test can still see it: Quit().
    bool Pump(int milliseconds = 50, const std::function<bool()>& done = {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    QuitTaken = true;
                    continue;
                }
                Program->Services.Deliver(message);
            }
            if (done && done()) return true;
            if (std::chrono::steady_clock::now() >= end) return !done;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    // A quit request was posted and not yet taken by the program's loop.
    bool Quit() { return QuitTaken || QuitPending(); }
    // The program's loop, which must end at the quit request that is there.
    int RunLoop() {
        if (!Quit()) {
            ADD_FAILURE() << "no quit request: the loop would not end";
            return -1;
        }
        if (QuitTaken) PostQuitMessage(0);
        QuitTaken = false;
        return Program->Loop();
    }

    // A tick change that can be written nowhere: a directory where the list file was, a file
    // where the user's folder would be.
    void ChangeATickThatCanBeSavedNowhere() {
        Program->Logic.ListBoxSearch.SetTicked(0, false);
        std::filesystem::remove(Dir / "search.lst");
        std::filesystem::create_directory(Dir / "search.lst");
        WriteBytes(Dir / "user", "a file where the user's folder would be");
    }

    HWND Main() const { return Program->View.Hwnd(); }
    HWND MemoWindow() const { return Program->View.MemoWindow().Hwnd(); }
    HWND ListWindow() const { return Program->View.ListWindow().Hwnd(); }
    HWND ButtonWindow() const { return Program->View.ButtonWindow().Hwnd(); }

    std::unique_ptr<Win32::Program> Program;
    bool QuitTaken = false;
};

}  // namespace UiTest
