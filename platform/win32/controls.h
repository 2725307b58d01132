#pragma once
// The three controls of the main window as Win32 child windows: a multi-line EDIT, a check-box
// LISTVIEW and a push BUTTON. Each owns its font; the main window creates them, lays them out and
// forwards their notifications. Each is created at its place (at: its rectangle in the client area).

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/toolkit.h"

namespace Win32 {

struct FontDeleter {
    void operator()(HFONT font) const {
        if (font) DeleteObject(font);
    }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// What a control shares with its form: the form's font (face and attributes at the design size)
// and the resolution it is shown at.
struct FontSource {
    virtual ~FontSource() = default;
    virtual LOGFONTW FormFont() const = 0;  // lfHeight in pixels at 96 dpi, the design size
    virtual UINT Dpi() const = 0;
};

// A control's font: the form's until a size of its own is set, then the form's face of that moment
// at its own size.
class ControlFont {
public:
    ControlFont(HWND window, const FontSource& source) : Window(window), Source(source) {}
    void SetPoints(int points);
    // The form's face changed, or the resolution: rebuild.
    void Refresh();
    bool Owned() const { return OwnPoints != 0; }
    HFONT Handle() const { return Current.get(); }

private:
    HWND Window;
    const FontSource& Source;
    int OwnPoints = 0;
    LOGFONTW Own{};
    Font Current;
};

class Memo : public MemoControl {
public:
    Memo(HWND parent, int id, const RECT& at, const FontSource& fonts);
    HWND Handle() const { return Window; }
    std::u16string Text() const override;
    bool Empty() const override { return GetWindowTextLengthW(Window) == 0; }
    void SetText(const std::u16string& text) override;
    void Clear() override;
    void SetFontSize(int points) override;
    ControlFont& FontState() { return Fonts; }
    // EN_CHANGE from the edit: the user changed the text.
    void Changed();

private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    HWND Window;
    ControlFont Fonts;
    bool Setting = false;
};

class TickList : public TickListControl {
public:
    TickList(HWND parent, int id, const RECT& at, const FontSource& fonts);
    HWND Handle() const { return Window; }
    int Count() const override;
    std::u16string Text(int index) const override;
    void SetText(int index, const std::u16string& text) override;
    bool Ticked(int index) const override;
    void SetTicked(int index, bool ticked) override;
    void ReplaceAll(const std::vector<std::u16string>& texts) override;
    void SetFontSize(int points) override;
    ControlFont& FontState() { return Fonts; }
    // The one column spans the list's width (after a resize or a change of rows).
    void FitColumn();

private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void SetRowText(int index, const std::u16string& text);
    HWND Window;
    ControlFont Fonts;
    // The rows' texts whole: the list view keeps a text only up to its first NUL.
    std::vector<std::u16string> Texts;
};

class Button : public ButtonControl {
public:
    Button(HWND parent, int id, const RECT& at, const std::wstring& caption, const FontSource& fonts);
    HWND Handle() const { return Window; }
    bool Enabled() const override;
    void SetEnabled(bool enabled) override;
    void SetFontSize(int points) override;
    ControlFont& FontState() { return Fonts; }
    void Clicked();

private:
    HWND Window;
    ControlFont Fonts;
};

}  // namespace Win32
