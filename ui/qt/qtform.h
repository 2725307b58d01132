#pragma once
// The main window on Qt 6 Widgets: the form and its three controls as the window description
// lays them out, in device-independent pixels at the 96-dpi design size (Qt scales them to the
// monitor).

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>

#include <functional>

#include "app/formdesign.h"
#include "ports/toolkit.h"

class QtApplication;

// The text box. Qt keeps a line break as a block boundary; Text() gives CR LF for one the user
// typed, and the exact characters for one that came with a text that was set (LF, CR, CR LF,
// U+2029), so a text taken from the clipboard goes out unchanged until the user edits its breaks.
class QtMemo : public QPlainTextEdit, public MemoControl {
  public:
    explicit QtMemo(QWidget* parent);
    std::u16string Text() const override;
    bool Empty() const override { return document()->isEmpty(); }
    void SetText(const std::u16string& text) override;
    void Clear() override { SetText(std::u16string()); }
    void SetFontSize(int points) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A paste or a drop keeps the breaks it brings (LF, CR, CR LF...), as the Windows edit does.
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // Inserts text at the cursor as a paste does, each of its breaks kept as it is.
    void InsertKeepingBreaks(const std::u16string& text);
};

// The tick-box list: never sorted, one selected row, two tick states, no typed-letter search.
class QtTickList : public QListWidget, public TickListControl {
  public:
    explicit QtTickList(QWidget* parent);
    int Count() const override { return count(); }
    std::u16string Text(int index) const override;
    void SetText(int index, const std::u16string& text) override;
    bool Ticked(int index) const override;
    void SetTicked(int index, bool ticked) override;
    void ReplaceAll(const std::vector<std::u16string>& texts) override;
    void SetFontSize(int points) override;
    void keyboardSearch(const QString&) override {}
};

class QtButton : public QPushButton, public ButtonControl {
  public:
    explicit QtButton(QWidget* parent);
    bool Enabled() const override { return isEnabled(); }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    void SetFontSize(int points) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The access key clicks at once.
    bool event(QEvent* event) override;
};

class QtForm : public QWidget, public FormPort {
  public:
    // Client size and control rows of the window description, at 96 dpi.
    static constexpr int ClientWidth = FormDesign::ClientWidth;
    static constexpr int ClientHeight = FormDesign::ClientHeight;
    static constexpr int ListHeight = FormDesign::ListHeight;
    static constexpr int ButtonHeight = FormDesign::ButtonHeight;

    explicit QtForm(QtApplication& application);

    MemoControl& MemoClip() override { return *Memo; }
    TickListControl& ListBoxSearch() override { return *List; }
    ButtonControl& BtnExecute() override { return *Button; }
    void SetFontFace(const std::u16string& face) override;

    QtMemo* Memo;
    QtTickList* List;
    QtButton* Button;

    // The close request (close button, Alt+F4, the window manager's close): set by the program.
    std::function<void()> OnCloseRequest;

    // Asks the window manager, where it can tell, for the frame it will put around the window, and
    // names the window's desktop entry on X. Called before the creation, so that the answer is
    // there for PlaceCentred.
    void AskForTheFrame();
    // Centres the window's outer frame on the primary screen's work area, each half truncated,
    // never starting left of or above it. Called once, before the first showing.
    void PlaceCentred();
    // Where a window of outer size `outer` starts when centred on `area`: area / 2 - outer / 2 on
    // each axis, each half truncated, never left of or above the area.
    static QPoint CentredIn(const QRect& area, const QSize& outer);

    // The caption while a close waits to save, and back.
    void ShowSaving(bool saving);
    // A close request from any source (the window manager, a signal), through the application's
    // dispatch.
    void RequestClose();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window has one size: a maximised state that reaches it anyway goes back to normal.
    void changeEvent(QEvent* event) override;

  private:
    QtApplication& Application;
    bool FrameAsked = false;
};
