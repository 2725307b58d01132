// The main window as built: sizes, styles, layout, tab order, fonts and scaling; the program's
// resources as linked into tamsurin.exe.

#include <oleacc.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "app/centring.h"
#include "ui/win32/dpi.h"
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

SIZE IconSize(HWND window, WPARAM which) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

RECT WindowRectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

class WindowTest : public ProgramTest {
  protected:
    void TearDown() override {
        ProgramTest::TearDown();
        Win32::Dpi::ForceSystemFallback(false);
    }

    // A change of resolution as the system makes it: it asks the window for its size at the new
    // resolution, then suggests that rectangle at the window's place.
    SIZE ChangeResolution(UINT dpi) {
        SIZE size{};
        EXPECT_EQ(SendMessageW(Main(), WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&size)),
                  TRUE);
        const RECT now = WindowRectOf(Main());
        RECT suggested{now.left, now.top, now.left + size.cx, now.top + size.cy};
        SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        return size;
    }

    // What a resolution change must give, whichever way the resolution functions answer: the
    // design's client area, the window at the size it said it would take, one 12-point font shared
    // by the three controls, the icons of that resolution.
    void ExpectScaledTo(UINT dpi, SIZE announced, int bigIcon, int smallIcon) {
        RECT client{};
        GetClientRect(Main(), &client);
        EXPECT_EQ(client.right, MulDiv(694, static_cast<int>(dpi), 96)) << dpi;
        EXPECT_EQ(client.bottom, MulDiv(270, static_cast<int>(dpi), 96)) << dpi;
        // The size it announced for the resolution: the design's client area in the frame that the
        // system reports for that resolution (Wine keeps drawing its frame at the system's
        // resolution, so the window's own size is corrected after; Windows draws the frame it
        // reports, and then the window takes the announced size as it is).
        RECT expected{0, 0, client.right, client.bottom};
        Win32::Dpi::AdjustWindowRect(expected, Win32::MainWindowStyle, Win32::MainWindowExStyle,
                                     dpi);
        EXPECT_EQ(announced.cx, expected.right - expected.left) << dpi;
        EXPECT_EQ(announced.cy, expected.bottom - expected.top) << dpi;
        const auto memoFont = SendMessageW(MemoWindow(), WM_GETFONT, 0, 0);
        EXPECT_EQ(SendMessageW(ListWindow(), WM_GETFONT, 0, 0), memoFont) << dpi << ": one font";
        EXPECT_EQ(SendMessageW(ButtonWindow(), WM_GETFONT, 0, 0), memoFont) << dpi << ": one font";
        EXPECT_EQ(FontOf(MemoWindow()).lfHeight, -MulDiv(12, static_cast<int>(dpi), 72)) << dpi;
        EXPECT_EQ(IconSize(Main(), ICON_BIG).cx, bigIcon) << dpi;
        EXPECT_EQ(IconSize(Main(), ICON_SMALL).cx, smallIcon) << dpi;
        // The tick boxes: two images (unticked, ticked) of the size the list view chose for its
        // own at the system's resolution, scaled to this one.
        const int box =
            MulDiv(TickBoxAtStart, static_cast<int>(dpi), static_cast<int>(Win32::Dpi::System()));
        EXPECT_EQ(TickBoxSize().cx, box) << dpi << ": the tick boxes";
        EXPECT_EQ(TickBoxSize().cy, box) << dpi << ": the tick boxes";
        EXPECT_EQ(ImageList_GetImageCount(ListView_GetImageList(ListWindow(), LVSIL_STATE)), 2)
            << dpi;
    }

    // The size of the list's tick boxes now.
    SIZE TickBoxSize() const {
        int width = 0, height = 0;
        const HIMAGELIST ticks = ListView_GetImageList(ListWindow(), LVSIL_STATE);
        EXPECT_NE(ticks, nullptr);
        if (ticks) ImageList_GetIconSize(ticks, &width, &height);
        return {width, height};
    }
    // Start-up up to the creation event, noting the tick boxes' size as the list view made them,
    // at the system's resolution.
    void Create(const std::optional<std::string>& listBytes) {
        ProgramTest::Create(listBytes);
        TickBoxAtStart = TickBoxSize().cx;
        EXPECT_GT(TickBoxAtStart, 0);
    }
    int TickBoxAtStart = 0;
};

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
    const HWND app = Program->Services.Hwnd();
    EXPECT_NE(app, Main());
    EXPECT_EQ(GetAncestor(app, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(app));
    EXPECT_TRUE(GetWindowLongPtrW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    struct Expected {
        HWND Window;
        RECT Rect;
    };
    for (const Expected& control :
         {Expected{MemoWindow(), {0, 0, 694, 145}}, Expected{ListWindow(), {0, 145, 694, 245}},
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
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(ListWindow()) & LVS_EX_LABELTIP)
        << "cut texts shown in full";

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
    Program->Logic.BtnExecute.SetEnabled(true);
    EXPECT_EQ(GetNextDlgTabItem(Main(), MemoWindow(), FALSE), ButtonWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), ButtonWindow(), FALSE), ListWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), ListWindow(), FALSE), MemoWindow());
    EXPECT_EQ(GetNextDlgTabItem(Main(), MemoWindow(), TRUE), ListWindow());
    Program->Logic.BtnExecute.SetEnabled(false);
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

TEST_F(WindowTest, ResolutionChangeAnnouncesItsSizeAndReloadsIconsAndOneSharedFont) {
    Create("a\r\n");
    ASSERT_TRUE(Win32::Dpi::PerMonitor()) << "Wine 8 has the per-monitor functions";
    const RECT before = WindowRectOf(Main());
    SIZE same{};
    SendMessageW(Main(), WM_GETDPISCALEDSIZE, 96, reinterpret_cast<LPARAM>(&same));
    EXPECT_EQ(same.cx, before.right - before.left) << "at its own resolution: the size it has";
    EXPECT_EQ(same.cy, before.bottom - before.top);
    ExpectScaledTo(96, same, 32, 16);
    for (const UINT dpi : {144u, 120u, 96u}) {
        const SIZE announced = ChangeResolution(dpi);
        ExpectScaledTo(dpi, announced, GetSystemMetricsForDpi(SM_CXICON, dpi),
                       GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    }
}

// How many pixels of the list's tick box image `index` are not white, drawn on white.
int InkOf(HWND list, int index, int size) {
    const HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ before = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(ListView_GetImageList(list, LVSIL_STATE), index, dc, 0, 0, ILD_NORMAL);
    GdiFlush();
    int ink = 0;
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int i = 0; i < size * size; ++i) ink += (pixels[i] & 0xFFFFFF) != 0xFFFFFF;
    SelectObject(dc, before);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

// A change of resolution with the rows shown: every tick stays as it was, drawn with the new boxes,
// each row tall enough for its box, and the list finds its boxes where it draws them.
TEST_F(WindowTest, ResolutionChangeKeepsTheTicksAndDrawsThemAnew) {
    Create("a\r\n#b\r\nc\r\n");
    Show();
    auto& list = Program->Logic.ListBoxSearch;
    for (const UINT dpi : {144u, 96u, 120u}) {
        SCOPED_TRACE(dpi);
        ChangeResolution(dpi);
        EXPECT_TRUE(list.Ticked(0));
        EXPECT_FALSE(list.Ticked(1));
        EXPECT_TRUE(list.Ticked(2));
        EXPECT_EQ(ListView_GetItemState(ListWindow(), 1, LVIS_STATEIMAGEMASK),
                  INDEXTOSTATEIMAGEMASK(1));
        EXPECT_EQ(ListView_GetItemState(ListWindow(), 0, LVIS_STATEIMAGEMASK),
                  INDEXTOSTATEIMAGEMASK(2));
        const int box = TickBoxSize().cx;
        EXPECT_EQ(box, MulDiv(TickBoxAtStart, static_cast<int>(dpi), 96));
        RECT row{};
        ListView_GetItemRect(ListWindow(), 1, &row, LVIR_BOUNDS);
        EXPECT_GE(row.bottom - row.top, box);
        // The box is where it is drawn: a click there is a click on the row's tick box.
        LVHITTESTINFO hit{};
        hit.pt = {row.left + box / 2, (row.top + row.bottom) / 2};
        ListView_HitTest(ListWindow(), &hit);
        EXPECT_EQ(hit.iItem, 1);
        EXPECT_TRUE(hit.flags & LVHT_ONITEMSTATEICON) << hit.flags;
        // Drawn, not blank: the unticked box has its frame, the ticked one its mark besides.
        const int unticked = InkOf(ListWindow(), 0, box), ticked = InkOf(ListWindow(), 1, box);
        EXPECT_GT(unticked, box) << "no frame";
        EXPECT_GT(ticked, unticked + box / 2) << "no mark";
    }
}

// As on the systems before the per-monitor functions (Windows 7 to 10 1511): the system's
// resolution at start, frames and metrics scaled from it when a monitor's resolution changes.
TEST_F(WindowTest, WithoutPerMonitorFunctionsScalesFromTheSystemResolution) {
    Win32::Dpi::ForceSystemFallback(true);
    ASSERT_FALSE(Win32::Dpi::PerMonitor());
    Create("a\r\n");
    Show();
    const RECT frame = WindowRectOf(Main());
    ExpectScaledTo(96, {frame.right - frame.left, frame.bottom - frame.top},
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXSMICON));
    for (const UINT dpi : {120u, 96u}) {
        const SIZE announced = ChangeResolution(dpi);
        ExpectScaledTo(dpi, announced,
                       MulDiv(GetSystemMetrics(SM_CXICON), static_cast<int>(dpi), 96),
                       MulDiv(GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi), 96));
    }
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(Program->Logic.ListBoxSearch.Count(), 1);
}

// What a screen reader is told: the accessibility layer's names of the controls.
TEST_F(WindowTest, TextBoxAndListHaveAccessibleJapaneseNames) {
    Start("a\r\n");
    struct Case {
        HWND Window;
        const wchar_t* Name;
    };
    for (const Case& c :
         {Case{MemoWindow(), L"検索語"}, Case{ListWindow(), L"サーチエンジンリスト"},
          Case{ButtonWindow(), L"検索(S)"}}) {
        IAccessible* accessible = nullptr;
        ASSERT_EQ(AccessibleObjectFromWindow(c.Window, static_cast<DWORD>(OBJID_CLIENT),
                                             __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&accessible)),
                  S_OK)
            << ClassOf(c.Window);
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        EXPECT_EQ(accessible->get_accName(self, &name), S_OK) << ClassOf(c.Window);
        EXPECT_STREQ(name ? name : L"", c.Name) << ClassOf(c.Window);
        SysFreeString(name);
        accessible->Release();
    }
    // The labels are never shown and never take the focus.
    for (HWND child = GetWindow(Main(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == L"Static") {
            EXPECT_FALSE(IsWindowVisible(child));
            EXPECT_FALSE(GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP);
        }
}

std::map<HWND, int> ColourChanges;
LRESULT CALLBACK CountColourChanges(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
    if (message == WM_SYSCOLORCHANGE) ++ColourChanges[window];
    return DefSubclassProc(window, message, wParam, lParam);
}

// New system colours (a high-contrast theme switched on while the program runs) reach the
// controls only through their top-level window.
TEST_F(WindowTest, SystemColourChangeReachesEveryControl) {
    Start("a\r\n");
    std::vector<HWND> children;
    for (HWND child = GetWindow(Main(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
        ASSERT_TRUE(SetWindowSubclass(child, CountColourChanges, 77, 0));
    }
    for (HWND control : {MemoWindow(), ListWindow(), ButtonWindow()})
        EXPECT_NE(std::find(children.begin(), children.end(), control), children.end())
            << ClassOf(control);
    ColourChanges.clear();
    SendMessageW(Main(), WM_SYSCOLORCHANGE, 0, 0);
    for (HWND child : children) {
        EXPECT_EQ(ColourChanges[child], 1) << ClassOf(child);
        RemoveWindowSubclass(child, CountColourChanges, 77);
    }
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
    EXPECT_EQ(frame.left, CentredStart(work.left, work.right - work.left, width));
    EXPECT_EQ(frame.top, CentredStart(work.top, work.bottom - work.top, height));
    EXPECT_TRUE(IsWindowVisible(Main()));
    Pump(200, [&] { return GetFocus() == MemoWindow(); });
    EXPECT_EQ(GetFocus(), MemoWindow());
}

// The linked program's resources, read from tamsurin.exe itself: Wine cannot report the DPI
// awareness or the common-controls version back, so the manifest is checked as text.
TEST(ProgramResources, ManifestIconAndVersion) {
    const HMODULE exe = LoadLibraryExW(TAMSURIN_EXE, nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << "tamsurin.exe at " << TAMSURIN_EXE;

    const HRSRC manifestInfo = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifestInfo, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(exe, manifestInfo)));
    const std::string manifest(bytes, SizeofResource(exe, manifestInfo));
    // Per-monitor version 2, and per-monitor where the system does not know it: Windows 10 1607
    // reads the list and takes the first entry it knows; earlier systems read dpiAware.
    for (const char* needle : {"WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>",
                               "WindowsSettings\">true/pm</dpiAware>",
                               "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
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
    const std::multiset<std::pair<int, int>> expected{
        {16, 4}, {32, 4}, {16, 8}, {32, 8}, {48, 8}, {16, 32}, {32, 32}, {48, 32}, {256, 32}};
    EXPECT_EQ(images, expected);

    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr)
        << "VERSIONINFO";
    FreeLibrary(exe);
}

// The import table and header flags of tamsurin.exe, read from the file.
struct ImageFacts {
    std::set<std::string> Imports;  // "dll!function", the DLL's name in lower case
    WORD DllCharacteristics = 0;
};

ImageFacts ReadImage(const wchar_t* path) {
    ImageFacts facts;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto at = [&](size_t offset, size_t size) -> const char* {
        if (offset > bytes.size() || size > bytes.size() - offset)
            throw std::runtime_error("truncated image");
        return bytes.data() + offset;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        at(static_cast<size_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS64)));
    facts.DllCharacteristics = nt->OptionalHeader.DllCharacteristics;
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        at(static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
               nt->FileHeader.SizeOfOptionalHeader,
           sizeof(IMAGE_SECTION_HEADER) * nt->FileHeader.NumberOfSections));
    const auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& section = sections[i];
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress +
                          std::max(section.Misc.VirtualSize, section.SizeOfRawData))
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        throw std::runtime_error("address outside the sections");
    };
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t offset = fileOffset(directory.VirtualAddress);;
         offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (entry->Name == 0) break;
        std::string dll = at(fileOffset(entry->Name), 1);
        for (char& c : dll) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const DWORD thunks =
            entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
        for (size_t thunk = fileOffset(thunks);; thunk += sizeof(ULONGLONG)) {
            const ULONGLONG value =
                *reinterpret_cast<const ULONGLONG*>(at(thunk, sizeof(ULONGLONG)));
            if (value == 0) break;
            if (value & IMAGE_ORDINAL_FLAG64) continue;
            facts.Imports.insert(dll + "!" + at(fileOffset(static_cast<DWORD>(value)) + 2, 1));
        }
    }
    return facts;
}

// The program loads on every system its manifest names (Windows 7 on): nothing newer is imported,
// and shell32 comes only with the first search.
TEST(ProgramImage, ImportsNothingNewerThanWindows7AndIsTerminalServerAware) {
    const ImageFacts facts = ReadImage(TAMSURIN_EXE);
    ASSERT_TRUE(facts.Imports.count("user32.dll!CreateWindowExW")) << "the import table was read";
    for (const char* newer :
         {"user32.dll!GetDpiForWindow", "user32.dll!AdjustWindowRectExForDpi",
          "user32.dll!GetSystemMetricsForDpi", "user32.dll!SystemParametersInfoForDpi",
          "user32.dll!GetDpiForSystem", "user32.dll!SetThreadDpiAwarenessContext",
          "kernel32.dll!GetSystemTimePreciseAsFileTime"})
        EXPECT_EQ(facts.Imports.count(newer), 0u) << newer;
    for (const std::string& import : facts.Imports)
        EXPECT_NE(import.rfind("shell32.dll!", 0), 0u) << import;
    EXPECT_TRUE(facts.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
}

}  // namespace
