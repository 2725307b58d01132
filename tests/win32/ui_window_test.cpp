// The main window as built: sizes, styles, layout, tab order, fonts and scaling; the program's
// resources as linked into tamsurin.exe.

#include "ui_support.h"

namespace {

using namespace UiTest;

RECT ClientRectOf(HWND parent, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LOGFONTW FontOf(HWND window) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    EXPECT_NE(handle, nullptr);
    GetObjectW(handle, sizeof font, &font);
    return font;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

class WindowTest : public ProgramTest {};

TEST_F(WindowTest, DescriptionAtDesignResolution) {
    Create("a\r\n");
    ASSERT_EQ(GetDpiForWindow(Main()), 96u) << "these sizes are the design's at 96 dpi";
    EXPECT_EQ(TextOf(Main()), L"Tamsurin");
    RECT client{};
    GetClientRect(Main(), &client);
    EXPECT_EQ(client.right, 694);
    EXPECT_EQ(client.bottom, 270);

    const LONG_PTR style = GetWindowLongPtrW(Main(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_VISIBLE) << "hidden until the first showing";
    EXPECT_TRUE(GetWindowLongPtrW(Main(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(GetWindow(Main(), GW_OWNER), nullptr) << "its own taskbar button";
    EXPECT_EQ(GetClassLongPtrW(Main(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    EXPECT_NE(SendMessageW(Main(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(Main(), WM_GETICON, ICON_SMALL, 0), 0);

    // The application window: top-level, never visible, no taskbar button, not the main window.
    const HWND app = Program->App.Handle();
    EXPECT_NE(app, Main());
    EXPECT_EQ(GetAncestor(app, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(app));
    EXPECT_TRUE(GetWindowLongPtrW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    struct Expected {
        HWND Window;
        RECT Rect;
    };
    for (const Expected& control : {Expected{MemoWindow(), {0, 0, 694, 145}},
                                    Expected{ListWindow(), {0, 145, 694, 245}},
                                    Expected{ButtonWindow(), {0, 245, 694, 270}}}) {
        const RECT rect = ClientRectOf(Main(), control.Window);
        EXPECT_EQ(rect.left, control.Rect.left) << ClassOf(control.Window);
        EXPECT_EQ(rect.top, control.Rect.top) << ClassOf(control.Window);
        EXPECT_EQ(rect.right, control.Rect.right) << ClassOf(control.Window);
        EXPECT_EQ(rect.bottom, control.Rect.bottom) << ClassOf(control.Window);
    }
}

TEST_F(WindowTest, FrameKeepsItsSizeWhateverAsksForAnother) {
    Start("a\r\n");
    SetWindowPos(Main(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(Main(), SW_MAXIMIZE);
    Pump(100);
    RECT client{};
    GetClientRect(Main(), &client);
    EXPECT_EQ(client.right, 694);
    EXPECT_EQ(client.bottom, 270);
    EXPECT_EQ(ClientRectOf(Main(), ButtonWindow()).bottom, 270);
}

TEST_F(WindowTest, ControlKinds) {
    Create("a\r\n");
    EXPECT_EQ(ClassOf(MemoWindow()), L"Edit");
    const LONG_PTR memo = GetWindowLongPtrW(MemoWindow(), GWL_STYLE);
    EXPECT_TRUE(memo & ES_MULTILINE);
    EXPECT_TRUE(memo & ES_WANTRETURN);
    EXPECT_FALSE(memo & ES_AUTOHSCROLL) << "long lines wrap";
    EXPECT_FALSE(memo & (WS_VSCROLL | WS_HSCROLL));
    EXPECT_GE(SendMessageW(MemoWindow(), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE) << "no length limit";

    EXPECT_EQ(ClassOf(ListWindow()), std::wstring(WC_LISTVIEWW));
    const LONG_PTR list = GetWindowLongPtrW(ListWindow(), GWL_STYLE);
    EXPECT_EQ(list & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(list & LVS_SINGLESEL);
    EXPECT_FALSE(list & (LVS_SORTASCENDING | LVS_SORTDESCENDING));
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(ListWindow()) & LVS_EX_CHECKBOXES);

    EXPECT_EQ(ClassOf(ButtonWindow()), L"Button");
    EXPECT_EQ(TextOf(ButtonWindow()), L"検索(&S)");
    EXPECT_EQ(GetWindowLongPtrW(ButtonWindow(), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << "never the default button";
    for (HWND control : {MemoWindow(), ListWindow(), ButtonWindow()}) {
        EXPECT_NE(GetDlgCtrlID(control), IDOK);
        EXPECT_NE(GetDlgCtrlID(control), IDCANCEL);
    }
}

TEST_F(WindowTest, TabOrderIsTextBoxButtonListAndSkipsDisabledButton) {
    Start("a\r\n");
    Program->Form.BtnExecute.SetEnabled(true);
    EXPECT_EQ(GetNextDlgTabItem(Main(), MemoWindow(), FALSE), ButtonWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), ButtonWindow(), FALSE), ListWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), ListWindow(), FALSE), MemoWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), MemoWindow(), TRUE), ListWindow());
    Program->Form.BtnExecute.SetEnabled(false);
    EXPECT_EQ(GetNextDlgTabItem(Main(), MemoWindow(), FALSE), ListWindow());
}

TEST_F(WindowTest, ControlsShowTheMenuFontFaceAtTwelvePoints) {
    Create("a\r\n");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    ASSERT_NE(metrics.lfMenuFont.lfFaceName[0], L'\0');
    for (HWND control : {MemoWindow(), ListWindow(), ButtonWindow()}) {
        const LOGFONTW font = FontOf(control);
        EXPECT_STREQ(font.lfFaceName, metrics.lfMenuFont.lfFaceName) << ClassOf(control);
        EXPECT_EQ(font.lfHeight, -16) << ClassOf(control) << ": 12 points at 96 dpi";
    }
}

TEST_F(WindowTest, ResolutionChangeRescalesSizesAndFonts) {
    Create("a\r\nb\r\n");
    RECT suggested{};
    GetWindowRect(Main(), &suggested);
    SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(Main(), &client);
    EXPECT_EQ(client.right, 868);  // 694 and 270 at 125 %, rounded
    EXPECT_EQ(client.bottom, 338);
    const RECT memo = ClientRectOf(Main(), MemoWindow());
    const RECT list = ClientRectOf(Main(), ListWindow());
    const RECT button = ClientRectOf(Main(), ButtonWindow());
    EXPECT_EQ(button.bottom, 338);
    EXPECT_EQ(button.bottom - button.top, 31);
    EXPECT_EQ(list.bottom, button.top);
    EXPECT_EQ(list.bottom - list.top, 125);
    EXPECT_EQ(memo.top, 0);
    EXPECT_EQ(memo.bottom, list.top);
    EXPECT_EQ(memo.right, 868);
    for (HWND control : {MemoWindow(), ListWindow(), ButtonWindow()})
        EXPECT_EQ(FontOf(control).lfHeight, -20) << ClassOf(control) << ": 12 points at 120 dpi";

    // And back: the design's sizes again, nothing accumulated.
    SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    GetClientRect(Main(), &client);
    EXPECT_EQ(client.right, 694);
    EXPECT_EQ(client.bottom, 270);
    EXPECT_EQ(ClientRectOf(Main(), ListWindow()).top, 145);
    EXPECT_EQ(FontOf(MemoWindow()).lfHeight, -16);
}

TEST_F(WindowTest, FirstShowingCentresInWorkAreaAndFocusesTextBox) {
    Create("a\r\n");
    Program->Show();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(Main(), &frame);  // as placed, before a window manager may move it
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    EXPECT_EQ(frame.left, std::max<LONG>(work.left, work.left + (work.right - work.left) / 2 - width / 2));
    EXPECT_EQ(frame.top, std::max<LONG>(work.top, work.top + (work.bottom - work.top) / 2 - height / 2));
    EXPECT_TRUE(IsWindowVisible(Main()));
    Pump(200, [&] { return GetFocus() == MemoWindow(); });
    EXPECT_EQ(GetFocus(), MemoWindow());
}

// The linked program's resources, read from tamsurin.exe itself: Wine cannot report the DPI
// awareness or the common-controls version back, so the manifest is checked as text.
TEST(ProgramResources, ManifestIconAndVersion) {
    const HMODULE exe = LoadLibraryExW(TAMSURIN_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << "tamsurin.exe at " << TAMSURIN_EXE;

    const HRSRC manifestInfo = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifestInfo, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(exe, manifestInfo)));
    const std::string manifest(bytes, SizeofResource(exe, manifestInfo));
    for (const char* needle : {"PerMonitorV2", "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               "level=\"asInvoker\"", "<longPathAware"})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;

    // The icon group: nine images, in the sizes and depths of the program's icon.
    const HRSRC iconInfo = FindResourceW(exe, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(iconInfo, nullptr);
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(exe, iconInfo)));
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::multiset<std::pair<int, int>> images;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;  // GRPICONDIRENTRY
        const int size = entry[0] ? entry[0] : 256;
        images.insert({size, *reinterpret_cast<const WORD*>(entry + 6)});
    }
    const std::multiset<std::pair<int, int>> expected{{16, 4},  {32, 4},  {16, 8},  {32, 8}, {48, 8},
                                                      {16, 32}, {32, 32}, {48, 32}, {256, 32}};
    EXPECT_EQ(images, expected);

    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr) << "VERSIONINFO";
    FreeLibrary(exe);
}

}  // namespace
