#include "app/mainform.h"

#include <utility>

#include "app/formdesign.h"
#include "ports/failure.h"
#include "ports/files.h"
#include "search/searchlaunch.h"

namespace {
constexpr int ClipboardAttempts = 5;
constexpr int ClipboardPauseMs = 100;

// Closes the clipboard object however the scope is left (a read that throws included).
struct ClipboardClosedOnReturn {
    ClipboardPort& Clipboard;
    ~ClipboardClosedOnReturn() { Clipboard.Close(); }
};

// Sets a flag back to what it was however the scope is left.
struct RestoredOnReturn {
    bool& Flag;
    bool Was;
    ~RestoredOnReturn() { Flag = Was; }
};
}  // namespace

TMainForm::TMainForm(FormPort& form, ApplicationPort& application, ClipboardPort& clipboard,
                     ShellPort& shell, std::function<ListPlaces()> places)
    : BtnExecute(form.BtnExecute()),
      MemoClip(form.MemoClip()),
      ListBoxSearch(form.ListBoxSearch()),
      Form(form),
      Application(application),
      Clipboard(clipboard),
      Shell(shell),
      Places(std::move(places)) {
    BtnExecute.OnClick = [this] { BtnExecuteClick(); };
    MemoClip.OnChange = [this] { MemoClipChange(); };
}

void TMainForm::FormCreate() {
    MemoClip.Clear();
    Form.SetFontFace(Application.MenuFontFace());
    MemoClip.SetFontSize(FormDesign::FontPoints);
    ListBoxSearch.SetFontSize(FormDesign::FontPoints);
    BtnExecute.SetFontSize(FormDesign::FontPoints);

    ListPlacesSeen = Places();
    Location = LocateSearchList(*ListPlacesSeen);
    const std::u16string path = Location->Path;
    if (!Platform::ListFilePresent(path)) return;
    SearchList list;
    try {
        LoadSearchList(path, list, Record);
    } catch (...) {
        LoadFailed = list.LoadFailed;
        throw;
    }
    Encoding = list.Encoding;
    std::vector<std::u16string> texts;
    texts.reserve(list.Entries.size());
    for (SearchEntry& entry : list.Entries) texts.push_back(std::move(entry.Text));
    ListBoxSearch.ReplaceAll(texts);
}

void TMainForm::FormShow() {
    BtnExecute.SetEnabled(false);
    if (!Location || !Platform::ListFilePresent(Location->Path)) {
        Application.MessageBox(FormTexts::ListMissing, FormTexts::Title, BoxKind::ErrorOk);
        Close();
    }
    if (ListBoxSearch.Count() == 0) {
        Application.MessageBox(FormTexts::ListEmpty, FormTexts::Title, BoxKind::ErrorOk);
        Close();
    }
    SearchList list = WindowList();
    ApplyMarkers(list);
    // The tick first, then the shortened text: replacing a row's text keeps its tick.
    for (int i = 0; i < static_cast<int>(list.Entries.size()); ++i) {
        const SearchEntry& entry = list.Entries[static_cast<size_t>(i)];
        ListBoxSearch.SetTicked(i, entry.Ticked);
        if (!entry.Ticked) ListBoxSearch.SetText(i, entry.Text);
    }
    // From here on the user's tick changes are counted against these.
    Record.Ticks = TicksOf(list);
    MarkersApplied = true;
    GetClipboardText();
}

void TMainForm::BtnExecuteClick() {
    // The searches are already on their way when the box shows; it only tells what went out.
    if (LaunchSearch(MemoClip, ListBoxSearch, Shell))
        Application.MessageBox(FormTexts::QueryShortened, FormTexts::Title, BoxKind::InformationOk);
}

void TMainForm::MemoClipChange() { BtnExecute.SetEnabled(!MemoClip.Empty()); }

std::optional<std::u16string> TMainForm::SaveAtClose(bool& CanClose, bool ask) {
    if (!Location) return std::nullopt;  // creation failed before the list was found: nothing read
    // The save may wait for another window's, and this window answers the user meanwhile: a tick
    // changed during that wait goes in with one more save.
    for (int pass = 0; pass < 2; ++pass) {
        SearchList list = ListToSave();
        std::vector<bool> ticks = TicksOf(list);
        if (pass > 0 && SavedTicks == ticks) return std::nullopt;
        const std::optional<std::u16string> reasons =
            SaveSearchListAtClose(*Location, *ListPlacesSeen, list, Record);
        // Tick changes that can be written nowhere: the user decides whether they go.
        if (reasons && ask)
            CanClose =
                Application.MessageBox(*reasons + u"\n\n" + FormTexts::TicksLostQuestion,
                                       FormTexts::Title, BoxKind::WarningYesNo) == BoxAnswer::Yes;
        if (!CanClose) return reasons;
        SavedTicks = std::move(ticks);
        if (reasons) return reasons;
    }
    return std::nullopt;
}

SearchList TMainForm::ListToSave() const {
    SearchList list = WindowList();
    // A close before the markers became ticks (the first showing's own, for a file deleted since
    // creation) writes the list as it was read, not its rows as they stand: every entry unticked
    // with its "#" still in the text would come back with the marker doubled.
    if (!MarkersApplied) ApplyMarkers(list);
    return list;
}

bool TMainForm::CloseQueryOnce(bool ask) {
    Closing = true;
    const RestoredOnReturn done{Closing, false};
    bool CanClose = true;
    SaveAtClose(CanClose, ask);
    return CanClose;
}

// A close request while one is under way (its save waits, its box is open) is that same request.
void TMainForm::Close() {
    if (Closing) return;
    if (CloseQueryOnce()) Application.Terminate();
}

// The session's end never asks and never refuses: a question there is one nobody may answer (the
// system covers it with its own screen, or ends the process under it), and a refusal keeps the
// whole session waiting for one window. Where the session asks first (Qt's commit request), the
// list is saved here as at the session's end, and the answer is yes.
bool TMainForm::QueryEndSession() {
    EndSession();
    return true;
}

std::optional<std::u16string> TMainForm::EndSession(const std::function<void()>& saving) {
    // After a save that went through, only a tick changed since needs another; a session ended
    // without a query (a forced log-off) saves here, as the close would have. A close under way
    // (its save waiting for the lock, its box open) is joined: the session ends the process as soon
    // as this returns, so its save is made here, without the close's question.
    if (SavedTicks && *SavedTicks == TicksOf(ListToSave())) return std::nullopt;
    if (!Location) return std::nullopt;
    if (saving) saving();
    const bool closing = Closing;
    Closing = true;  // close requests that come meanwhile are this save's
    const RestoredOnReturn restored{Closing, closing};
    bool CanClose = true;
    return SaveAtClose(CanClose, false);
}

SearchList TMainForm::WindowList() const {
    SearchList list;
    list.Encoding = Encoding;
    list.LoadFailed = LoadFailed;
    const int count = ListBoxSearch.Count();
    list.Entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        list.Entries.push_back({ListBoxSearch.Text(i), ListBoxSearch.Ticked(i)});
    return list;
}

// The clipboard object's own read: it opens the clipboard once more around the read (which succeeds
// while this thread holds it open) and closes it after.
std::u16string TMainForm::ClipboardAsText() {
    if (!Clipboard.Open()) {
        const std::u16string reason = Clipboard.LastErrorText();
        throw Failure(u"クリップボード " + reason + u" を開けません");
    }
    const ClipboardClosedOnReturn closing{Clipboard};
    return Clipboard.UnicodeText().value_or(std::u16string());
}

bool TMainForm::GetClipboardText() {
    int attemptsLeft = ClipboardAttempts;
    bool success = false;
    bool noText = false;
    do {
        success = false;
        noText = false;
        {
            // Closed after each attempt, opened or not; after an error, with no pause and no
            // further attempt.
            const ClipboardClosedOnReturn closing{Clipboard};
            if (Clipboard.Open()) {
                if (!Clipboard.HasText()) {
                    noText = true;
                } else {
                    MemoClip.SetText(ClipboardAsText());
                    success = true;
                }
            }
        }
        if (!success) {
            --attemptsLeft;
            Clipboard.Pause(ClipboardPauseMs);
        }
    } while (!success && !noText && attemptsLeft >= 1);
    return success;
}
