#pragma once
// The toolkit port: the controls and application services that the main window's logic needs.
// Each front end implements it with real controls (Win32, Qt); tests implement it with a fake.
//
// Events: a control raises its event by calling the std::function member, on the UI thread. A
// Failure that leaves such a call is caught by the front end's event dispatch, which shows the
// standard error box and goes on.

#include <functional>
#include <string>
#include <vector>

class MemoControl {
  public:
    virtual ~MemoControl() = default;
    virtual std::u16string Text() const = 0;
    // Whether the text is empty; cheaper than Text() for a text of megabytes, at every keystroke.
    virtual bool Empty() const { return Text().empty(); }
    // Sets the whole text. Nothing happens when it equals the current text; otherwise OnChange
    // follows.
    virtual void SetText(const std::u16string& text) = 0;
    virtual void Clear() = 0;
    virtual void SetFontSize(int points) = 0;
    std::function<void()> OnChange;
};

class TickListControl {
  public:
    virtual ~TickListControl() = default;
    virtual int Count() const = 0;
    virtual std::u16string Text(int index) const = 0;
    // Replaces a row's text; keeps its tick and the list's selection. The text may hold NULs.
    virtual void SetText(int index, const std::u16string& text) = 0;
    virtual bool Ticked(int index) const = 0;
    virtual void SetTicked(int index, bool ticked) = 0;
    // Replaces all rows at once: one unticked row per text, in order.
    virtual void ReplaceAll(const std::vector<std::u16string>& texts) = 0;
    virtual void SetFontSize(int points) = 0;
};

class ButtonControl {
  public:
    virtual ~ButtonControl() = default;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetFontSize(int points) = 0;
    std::function<void()> OnClick;
};

// The program's own message boxes: an error or a piece of news with OK, or a question with Yes and
// No and the warning icon. The question's default button is No: Enter pressed by reflex keeps the
// window, and the ticks with it. Each front end draws them with its toolkit's own box.
enum class BoxKind { ErrorOk, InformationOk, WarningYesNo };
// How a box was answered; NotShown while a quit request is pending (the box ends at once).
enum class BoxAnswer { NotShown, Ok, Yes, No };

class ApplicationPort {
  public:
    virtual ~ApplicationPort() = default;
    // A modal message box; returns when dismissed. While a quit request is pending it ends at once
    // (the platform's modal loops see the quit request and leave it pending).
    virtual BoxAnswer MessageBox(const std::u16string& text, const std::u16string& caption,
                                 BoxKind kind) = 0;
    // Posts a quit request to the message loop and returns at once.
    virtual void Terminate() = 0;
    // The face name of the system's menu font.
    virtual std::u16string MenuFontFace() const = 0;
};

// The form and its three controls, built before the creation event runs.
class FormPort {
  public:
    virtual ~FormPort() = default;
    virtual MemoControl& MemoClip() = 0;
    virtual TickListControl& ListBoxSearch() = 0;
    virtual ButtonControl& BtnExecute() = 0;
    // The form's font face, followed by every control whose font size has not been set.
    virtual void SetFontFace(const std::u16string& face) = 0;
};
