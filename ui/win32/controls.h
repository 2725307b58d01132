#pragma once
// The three controls of the main window as Win32 child windows: a multi-line EDIT, a check-box
// LISTVIEW and a push BUTTON. Each says which font it wants; the main window builds the fonts (one
// per distinct font and resolution, shared by the controls), creates the controls, lays them out
// and forwards their notifications. Each is created at its place (at: its rectangle in the client
// area).

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ports/toolkit.h"

namespace Win32 {

struct FontDeleter {
    void operator()(HFONT font) const {
        if (font) DeleteObject(font);
    }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// What a control shares with its form: the form's font (face and attributes at the design size),
// and the form's font builder, told when a control's font size becomes its own.
struct FontSource {
    virtual ~FontSource() = default;
    virtual LOGFONTW FormFont() const = 0;  // lfHeight in pixels at 96 dpi, the design size
    virtual void FontsChanged() = 0;
};

// A control's font: the form's until a size of its own is set, then the form's face of that moment
// at its own size. Only a description: the form builds the font and hands it to the control.
class ControlFont {
  public:
    explicit ControlFont(FontSource& source) : Source(source) {}
    void SetPoints(int points);
    // The font the control should show at `dpi`.
    LOGFONTW Wanted(UINT dpi) const;

  private:
    FontSource& Source;
    int OwnPoints = 0;
    LOGFONTW Own{};
};

// A hidden static label placed just before a control in the window order: screen readers take it
// as the control's name (the text box and the list have no caption of their own).
HWND MakeHiddenLabel(HWND parent, const wchar_t* name);

class Memo : public MemoControl {
  public:
    Memo(HWND parent, int id, const RECT& at, FontSource& fonts);
    HWND Hwnd() const { return Window; }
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
    TickList(HWND parent, int id, const RECT& at, const wchar_t* name, FontSource& fonts);
    HWND Hwnd() const { return Window; }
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
    // The tick boxes' images at `dpi`, drawn anew: the list view makes its own once, at the
    // system's resolution, and keeps them through a change of the monitor's. They keep the size
    // the list view chose for its own, scaled from the system's resolution. The ticks stay.
    void MakeTickImages(UINT dpi);
    // Puts the rows into the list view, once, with their texts and ticks: until then they are kept
    // here only (the creation and the first showing set texts and ticks row by row, which the list
    // view would redo for every row). The first row takes the focus state, not the selection, so
    // that the focus shows and Space ticks as soon as the list has the keyboard focus.
    void Fill();

  private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void SetRowText(int index, const std::u16string& text);
    HWND Window;
    ControlFont Fonts;
    // The rows' texts whole: the list view keeps a text only up to its first NUL.
    std::vector<std::u16string> Texts;
    // The ticks until the rows are in the list view; from then on the list view holds them.
    std::vector<bool> Ticks;
    bool Filled = false;
    // The size of the list view's own tick boxes, at the system's resolution.
    int TickSize = 0;
};

class Button : public ButtonControl {
  public:
    Button(HWND parent, int id, const RECT& at, const std::wstring& caption, FontSource& fonts);
    HWND Hwnd() const { return Window; }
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
