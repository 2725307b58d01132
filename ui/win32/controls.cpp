#include "ui/win32/controls.h"

#include <commctrl.h>

#include "ports/failure.h"
#include "os/win32/native.h"
#include "ui/win32/dpi.h"

namespace Win32 {

namespace {

constexpr UINT_PTR SubclassId = 1;

HWND MakeChild(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
               HWND parent, int id, const RECT& at) {
    const HWND window = CreateWindowExW(
        exStyle, className, text, WS_CHILD | style, at.left, at.top, at.right - at.left,
        at.bottom - at.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (!window) throw Failure(ErrorText(GetLastError()));
    return window;
}

// A control the user sees and reaches with Tab.
HWND MakeControl(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                 HWND parent, int id, const RECT& at) {
    return MakeChild(exStyle, className, text, WS_VISIBLE | WS_TABSTOP | style, parent, id, at);
}

// Whether a typed character goes on to the list view: space and control characters do (Space
// ticks); letters and the like would start an incremental search for a row, which the list has
// none of.
bool PassesCharacter(WPARAM character) { return character <= L' ' || character == 0x7F; }

}  // namespace

void ControlFont::SetPoints(int points) {
    // The size becomes the control's own; face and attributes are the form's of this moment.
    Own = Source.FormFont();
    OwnPoints = points;
    Source.FontsChanged();
}

LOGFONTW ControlFont::Wanted(UINT dpi) const {
    LOGFONTW font = OwnPoints != 0 ? Own : Source.FormFont();
    const int scale = static_cast<int>(dpi);
    font.lfHeight =
        OwnPoints != 0 ? -MulDiv(OwnPoints, scale, 72) : MulDiv(font.lfHeight, scale, 96);
    return font;
}

HWND MakeHiddenLabel(HWND parent, const wchar_t* name) {
    // Never shown (no WS_VISIBLE) and no tab stop: the dialog manager passes it by, and its text,
    // without a "&", is no access key.
    return MakeChild(0, L"STATIC", name, SS_NOPREFIX, parent, 0, RECT{});
}

// ---- Memo -------------------------------------------------------------------------------------

Memo::Memo(HWND parent, int id, const RECT& at, FontSource& fonts)
    : Window(MakeControl(WS_EX_CLIENTEDGE, L"EDIT", L"",
                         ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, parent, id, at)),
      Fonts(fonts) {
    SendMessageW(Window, EM_SETLIMITTEXT, 0, 0);  // 0: as much as the control can hold
    SetWindowSubclass(Window, SubclassProc, SubclassId, 0);
}

// A multi-line edit asks the dialog manager for every key. Tab would type a tab character, so the
// text box leaves Tab and Shift+Tab to the dialog manager, which moves the focus. Esc would make
// the edit post WM_CLOSE to its parent (what it does inside a dialog), so Esc goes to the dialog
// manager too, whose cancel command the window ignores. Enter stays wanted: it types a line break
// and never reaches a button. The edit also says it takes a "select all" whenever the dialog
// manager moves the focus to it (DLGC_HASSETSEL): Tab into the box would then select the whole text
// and the next key would replace it. The box keeps its caret and selection instead, as a text box
// in a window does.
LRESULT CALLBACK Memo::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(window, message, wParam, lParam) &
                       ~static_cast<LRESULT>(DLGC_HASSETSEL);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR)) {
            const bool tab = key->wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000);
            const bool escape = key->wParam == VK_ESCAPE;
            if (tab || escape) code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
        }
        return code;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, SubclassProc, SubclassId);
    return DefSubclassProc(window, message, wParam, lParam);
}

std::u16string Memo::Text() const {
    const int length = GetWindowTextLengthW(Window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(Window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return FromWide(text);
}

void Memo::SetText(const std::u16string& text) {
    if (text == Text()) return;
    // The edit's own EN_CHANGE for a program's change differs between systems; the change event
    // is raised here, once, instead.
    Setting = true;
    SetWindowTextW(Window, Wide(text).c_str());
    Setting = false;
    if (OnChange) OnChange();
}

void Memo::Clear() { SetText(u""); }

void Memo::SetFontSize(int points) { Fonts.SetPoints(points); }

void Memo::Changed() {
    if (!Setting && OnChange) OnChange();
}

// ---- TickList ---------------------------------------------------------------------------------

TickList::TickList(HWND parent, int id, const RECT& at, const wchar_t* name, FontSource& fonts)
    // The window text is no caption for a list view: it is what the accessibility layer of some
    // systems (Wine's) names the list by, where others take the hidden label before it.
    : Window(MakeControl(WS_EX_CLIENTEDGE, WC_LISTVIEWW, name,
                         LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                         parent, id, at)),
      Fonts(fonts) {
    // The label tip shows an address in full where the column cuts it short.
    ListView_SetExtendedListViewStyle(
        Window, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 0;
    ListView_InsertColumn(Window, 0, &column);
    SetWindowSubclass(Window, SubclassProc, SubclassId, 0);
    int height = 0;
    if (const HIMAGELIST own = ListView_GetImageList(Window, LVSIL_STATE))
        ImageList_GetIconSize(own, &TickSize, &height);
}

// Only the characters that start the list view's incremental search are held back. Space goes on:
// a list view may tick on the character as well as on the key press.
LRESULT CALLBACK TickList::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR) {
    if (message == WM_CHAR && !PassesCharacter(wParam)) return 0;
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, SubclassProc, SubclassId);
    return DefSubclassProc(window, message, wParam, lParam);
}

int TickList::Count() const { return static_cast<int>(Texts.size()); }

std::u16string TickList::Text(int index) const { return Texts.at(static_cast<size_t>(index)); }

void TickList::SetRowText(int index, const std::u16string& text) {
    if (!Filled) return;
    std::wstring shown = Wide(text);  // the control shows it up to the first NUL
    ListView_SetItemText(Window, index, 0, shown.data());
}

void TickList::SetText(int index, const std::u16string& text) {
    Texts.at(static_cast<size_t>(index)) = text;
    SetRowText(index, text);  // the state image (the tick) and the selection stay
}

bool TickList::Ticked(int index) const {
    (void)Texts.at(static_cast<size_t>(index));
    if (!Filled) return Ticks[static_cast<size_t>(index)];
    return ListView_GetCheckState(Window, index) != 0;
}

void TickList::SetTicked(int index, bool ticked) {
    (void)Texts.at(static_cast<size_t>(index));
    if (!Filled) {
        Ticks[static_cast<size_t>(index)] = ticked;
        return;
    }
    ListView_SetCheckState(Window, index, ticked ? TRUE : FALSE);
}

void TickList::ReplaceAll(const std::vector<std::u16string>& texts) {
    Texts = texts;
    Ticks.assign(texts.size(), false);
    if (Filled) {
        Filled = false;
        Fill();
    }
}

void TickList::Fill() {
    if (Filled) return;
    const bool visible = IsWindowVisible(Window) != 0;
    // Also while the window is hidden: the list view otherwise measures and invalidates every row
    // as it comes (under Wine two thirds of the fill's time).
    SendMessageW(Window, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(Window);
    ListView_SetItemCount(Window, static_cast<int>(Texts.size()));
    for (size_t i = 0; i < Texts.size(); ++i) {
        std::wstring shown = Wide(Texts[i]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = shown.data();
        const int row = ListView_InsertItem(Window, &item);
        // A new row is unticked; the list view takes no tick with the insertion itself.
        if (Ticks[i] && row >= 0) ListView_SetCheckState(Window, row, TRUE);
    }
    if (!Texts.empty()) ListView_SetItemState(Window, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    Ticks.clear();
    Filled = true;
    SendMessageW(Window, WM_SETREDRAW, TRUE, 0);
    FitColumn();
    if (visible) InvalidateRect(Window, nullptr, TRUE);
}

void TickList::SetFontSize(int points) { Fonts.SetPoints(points); }

void TickList::FitColumn() {
    RECT client{};
    GetClientRect(Window, &client);  // without the scroll bar when there is one
    ListView_SetColumnWidth(Window, 0, client.right - client.left);
}

namespace {

using OpenThemeDataFunction = HANDLE(WINAPI*)(HWND, LPCWSTR);
using OpenThemeDataForDpiFunction = HANDLE(WINAPI*)(HWND, LPCWSTR, UINT);
using DrawThemeBackgroundFunction = HRESULT(WINAPI*)(HANDLE, HDC, int, int, const RECT*,
                                                     const RECT*);
using CloseThemeDataFunction = HRESULT(WINAPI*)(HANDLE);
constexpr int CheckBoxPart = 3;                        // BP_CHECKBOX
constexpr int UncheckedNormal = 1, CheckedNormal = 5;  // CBS_UNCHECKEDNORMAL, CBS_CHECKEDNORMAL

template <typename Function>
Function Find(HMODULE module, const char* name) {
    // GetProcAddress hands every export back as one generic function pointer type.
    return module
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

// Draws the unticked and the ticked box side by side, each `size` square, as the list view draws
// its own: in the visual style's look where the window has one (loaded with the common controls
// that use it; at `dpi` where the system can), else as the classic flat box.
void DrawTickBoxes(HWND list, HDC dc, int size, UINT dpi) {
    const HMODULE theming = GetModuleHandleW(L"uxtheme.dll");
    const auto openForDpi = Find<OpenThemeDataForDpiFunction>(theming, "OpenThemeDataForDpi");
    const auto open = Find<OpenThemeDataFunction>(theming, "OpenThemeData");
    const auto draw = Find<DrawThemeBackgroundFunction>(theming, "DrawThemeBackground");
    const auto close = Find<CloseThemeDataFunction>(theming, "CloseThemeData");
    HANDLE theme = nullptr;
    if (draw && close) {
        if (openForDpi)
            theme = openForDpi(list, L"BUTTON", dpi);
        else if (open)
            theme = open(list, L"BUTTON");
    }
    const int inset = MulDiv(2, static_cast<int>(dpi), 96);
    for (int ticked = 0; ticked < 2; ++ticked) {
        RECT box{ticked * size + inset, inset, (ticked + 1) * size - inset, size - inset};
        if (theme) {
            draw(theme, dc, CheckBoxPart, ticked ? CheckedNormal : UncheckedNormal, &box, nullptr);
        } else {
            DrawFrameControl(dc, &box, DFC_BUTTON,
                             DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0));
        }
    }
    if (theme) close(theme);
}

}  // namespace

void TickList::MakeTickImages(UINT dpi) {
    // The size the list view chose for its own boxes (Wine's and Windows' list views choose
    // differently), scaled.
    const int size = TickSize > 0
                         ? MulDiv(TickSize, static_cast<int>(dpi), static_cast<int>(Dpi::System()))
                         : Dpi::SystemMetric(SM_CXSMICON, dpi);
    if (size <= 0) return;
    const HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0);
    if (!images) return;  // the list keeps the ones it has
    const HDC screen = GetDC(Window);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP colours = CreateCompatibleBitmap(screen, 2 * size, size);
    const HBITMAP mask = CreateBitmap(2 * size, size, 1, 1, nullptr);
    ReleaseDC(Window, screen);
    bool made = false;
    if (dc && colours && mask) {
        // The mask: the box opaque, the margin around it the row's own background.
        const HGDIOBJ before = SelectObject(dc, mask);
        RECT all{0, 0, 2 * size, size};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const int inset = MulDiv(2, static_cast<int>(dpi), 96);
        for (int i = 0; i < 2; ++i) {
            RECT box{i * size + inset, inset, (i + 1) * size - inset, size - inset};
            FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        SelectObject(dc, colours);
        const COLORREF background = ListView_GetBkColor(Window);
        const HBRUSH fill =
            CreateSolidBrush(background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : background);
        FillRect(dc, &all, fill);
        DeleteObject(fill);
        DrawTickBoxes(Window, dc, size, dpi);
        SelectObject(dc, before);
        made = ImageList_Add(images, colours, mask) == 0 && ImageList_GetImageCount(images) == 2;
    }
    if (mask) DeleteObject(mask);
    if (colours) DeleteObject(colours);
    if (dc) DeleteDC(dc);
    if (!made) {
        ImageList_Destroy(images);
        return;
    }
    // The list view draws and hit-tests the ticks by these from now on, and destroys them with
    // itself; the ones it had are no longer anyone's.
    const HIMAGELIST old = ListView_SetImageList(Window, images, LVSIL_STATE);
    if (old && old != images) ImageList_Destroy(old);
    FitColumn();
}

// ---- Button -----------------------------------------------------------------------------------

Button::Button(HWND parent, int id, const RECT& at, const std::wstring& caption, FontSource& fonts)
    : Window(MakeControl(0, L"BUTTON", caption.c_str(), BS_PUSHBUTTON, parent, id, at)),
      Fonts(fonts) {}

bool Button::Enabled() const { return IsWindowEnabled(Window) != 0; }

void Button::SetEnabled(bool enabled) { EnableWindow(Window, enabled ? TRUE : FALSE); }

void Button::SetFontSize(int points) { Fonts.SetPoints(points); }

void Button::Clicked() {
    if (OnClick && Enabled()) OnClick();
}

}  // namespace Win32
