#pragma once
// An in-memory toolkit, clipboard and shell for the window's logic. Every call that matters to the
// window's behaviour is written to one shared log, so tests can check order as well as outcome.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/clipboard.h"
#include "ports/failure.h"
#include "ports/shell.h"
#include "ports/toolkit.h"
#include "ports/utf.h"

using Log = std::vector<std::string>;

class FakeMemo : public MemoControl {
  public:
    explicit FakeMemo(Log& log) : L(log) {}
    std::u16string Text() const override { return Value; }
    void SetText(const std::u16string& text) override {
        L.push_back("memo.set " + Utf::EncodeUtf8(text));
        if (text == Value) return;
        Value = text;
        if (OnChange) OnChange();
    }
    void Clear() override { SetText(u""); }
    void SetFontSize(int points) override { L.push_back("memo.font " + std::to_string(points)); }
    // What the user's typing does.
    void Type(const std::u16string& text) {
        Value = text;
        if (OnChange) OnChange();
    }
    std::u16string Value;

  private:
    Log& L;
};

class FakeList : public TickListControl {
  public:
    explicit FakeList(Log& log) : L(log) {}
    int Count() const override { return static_cast<int>(Rows.size()); }
    std::u16string Text(int i) const override { return Rows.at(static_cast<size_t>(i)).first; }
    void SetText(int i, const std::u16string& t) override {
        Rows.at(static_cast<size_t>(i)).first = t;
    }
    bool Ticked(int i) const override { return Rows.at(static_cast<size_t>(i)).second; }
    void SetTicked(int i, bool t) override { Rows.at(static_cast<size_t>(i)).second = t; }
    void ReplaceAll(const std::vector<std::u16string>& texts) override {
        L.push_back("list.replace " + std::to_string(texts.size()));
        Rows.clear();
        for (const auto& t : texts) Rows.emplace_back(t, false);
    }
    void SetFontSize(int points) override { L.push_back("list.font " + std::to_string(points)); }
    std::vector<std::pair<std::u16string, bool>> Rows;

  private:
    Log& L;
};

class FakeButton : public ButtonControl {
  public:
    explicit FakeButton(Log& log) : L(log) {}
    bool Enabled() const override { return IsEnabled; }
    void SetEnabled(bool enabled) override {
        L.push_back(enabled ? "button.enable" : "button.disable");
        IsEnabled = enabled;
    }
    void SetFontSize(int points) override { L.push_back("button.font " + std::to_string(points)); }
    // A press, as the toolkit raises it: only while enabled.
    void Press() {
        if (IsEnabled && OnClick) OnClick();
    }
    bool IsEnabled = true;  // enabled when built

  private:
    Log& L;
};

class FakeForm : public FormPort {
  public:
    explicit FakeForm(Log& log) : Memo(log), List(log), Button(log), L(log) {}
    MemoControl& MemoClip() override { return Memo; }
    TickListControl& ListBoxSearch() override { return List; }
    ButtonControl& BtnExecute() override { return Button; }
    void SetFontFace(const std::u16string& face) override {
        L.push_back("form.face " + Utf::EncodeUtf8(face));
    }
    FakeMemo Memo;
    FakeList List;
    FakeButton Button;

  private:
    Log& L;
};

class FakeApplication : public ApplicationPort {
  public:
    explicit FakeApplication(Log& log) : L(log) {}
    BoxAnswer MessageBox(const std::u16string& text, const std::u16string& caption,
                         BoxKind kind) override {
        // A modal box that finds a quit request pending ends at once: the user never sees it.
        const char* const kinds[] = {"error", "information", "question"};
        L.push_back(std::string(QuitPending ? "box.flash " : "box ") + Utf::EncodeUtf8(text) +
                    " | " + Utf::EncodeUtf8(caption) + " | " + kinds[static_cast<int>(kind)]);
        // What happens while the box is up (a signal, a second close request).
        if (WhileShown && !QuitPending) WhileShown();
        if (QuitPending) return BoxAnswer::NotShown;
        return kind == BoxKind::WarningYesNo ? Answer : BoxAnswer::Ok;
    }
    void Terminate() override {
        L.push_back("terminate");
        QuitPending = true;
    }
    std::u16string MenuFontFace() const override { return u"Yu Gothic UI"; }
    bool QuitPending = false;
    BoxAnswer Answer = BoxAnswer::No;  // what the user answers a question
    std::function<void()> WhileShown;

  private:
    Log& L;
};

class FakeClipboard : public ClipboardPort {
  public:
    // What each outer attempt finds: "held" (another program has it open), "none" (no text),
    // or the text itself. Past the script, the last state stays.
    enum class State { Held, NoText, Text };
    struct Attempt {
        State What;
        std::optional<std::u16string> Text;  // nullopt: text reported, but no block delivered
    };

    explicit FakeClipboard(Log& log) : L(log) {}
    bool Open() override {
        L.push_back("clip.open");
        if (IsOpen) return !InnerOpenFails;  // the nested open of the same thread
        ++Attempts;
        if (Current().What == State::Held) return false;
        IsOpen = true;
        return true;
    }
    bool HasText() override {
        L.push_back("clip.hastext");
        return Current().What == State::Text;
    }
    std::optional<std::u16string> UnicodeText() override {
        L.push_back("clip.read");
        return Current().Text;
    }
    void Close() override {
        L.push_back("clip.close");
        IsOpen = false;  // one close ends every nested open, as CloseClipboard does
    }
    std::u16string LastErrorText() override { return u"アクセスが拒否されました"; }
    void Pause(int ms) override { L.push_back("pause " + std::to_string(ms)); }

    std::deque<Attempt> Script{{State::NoText, std::nullopt}};
    bool InnerOpenFails = false;
    size_t Attempts = 0;
    bool IsOpen = false;

  private:
    const Attempt& Current() const { return Script[std::min(Attempts, Script.size()) - 1]; }
    Log& L;
};

class FakeShell : public ShellPort {
  public:
    explicit FakeShell(Log& log) : L(log) {}
    void OpenAddresses(const std::vector<std::u16string>& prefixes,
                       std::string_view query) override {
        for (const auto& prefix : prefixes) {
            Opened.push_back(prefix + std::u16string(query.begin(), query.end()));
            L.push_back("open " + Utf::EncodeUtf8(Opened.back()));
        }
    }
    size_t AddressCapacity() const override { return Capacity; }
    // UTF-16 units, or UTF-8 bytes as the POSIX shell counts them.
    size_t AddressLength(std::u16string_view address) const override {
        return Utf8Measure ? Utf::EncodeUtf8(address).size() : address.size();
    }
    std::vector<std::u16string> Opened;
    size_t Capacity = size_t(1) << 40;
    bool Utf8Measure = false;

  private:
    Log& L;
};
