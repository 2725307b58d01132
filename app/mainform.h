#pragma once
// The main window's logic, written once for every toolkit: the five event handlers and the
// clipboard capture. The front end builds the form and its controls, then calls FormCreate (inside
// its CreateForm), FormShow (when it first shows the window, before it is visible), Close (at every
// close request: close button, Alt+F4, a close message) and QueryEndSession (at log-off and
// shutdown). A Failure that leaves any of these goes to the toolkit's standard error box.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/clipboard.h"
#include "ports/shell.h"
#include "ports/toolkit.h"
#include "searchlist/listlocation.h"
#include "searchlist/searchlist.h"

class TMainForm {
  public:
    // `places` names where the list may live, asked for at creation; tests point it at folders of
    // their own.
    TMainForm(FormPort& form, ApplicationPort& application, ClipboardPort& clipboard,
              ShellPort& shell, std::function<ListPlaces()> places = SystemListPlaces);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    ButtonControl& BtnExecute;
    MemoControl& MemoClip;
    TickListControl& ListBoxSearch;

    void FormCreate();
    void FormShow();
    void BtnExecuteClick();
    void MemoClipChange();

    // Copies the clipboard's text into MemoClip, trying again while another program holds the
    // clipboard open. True when clipboard text was set as the memo's text.
    bool GetClipboardText();

    // The close request: the close query, then, when it allows, a quit request. The window stays.
    // A request while a close is under way (its box shown, its write waiting) is ignored.
    void Close();
    // The system's log-off or shutdown query, where the toolkit saves there (Qt's commit request):
    // saves as EndSession does and answers yes, at once. Never asks, never refuses. (The Windows
    // program answers WM_QUERYENDSESSION itself and saves at WM_ENDSESSION.)
    bool QueryEndSession();
    // The session ends (after its query, or without one at a forced log-off): the list is saved
    // as the close query saves it, never asking (whatever cannot be saved is lost with the
    // session), unless the last save went through and no tick changed since. A close under way
    // (its save waiting, its box open) is joined: the save is made here. `saving`, when given, is
    // called just before a save begins, only when one does (the front end tells the system why
    // the session waits). Returns why tick changes could not be saved, where some could not (the
    // front end tells the system, the one voice left); none when nothing was lost.
    std::optional<std::u16string> EndSession(const std::function<void()>& saving = {});

  private:
    // The window's list as the file operations see it: the rows of ListBoxSearch.
    SearchList WindowList() const;
    // The list as the close query saves it.
    SearchList ListToSave() const;
    std::u16string ClipboardAsText();
    // The close query once, with requests that come meanwhile refused; `ask` as for SaveAtClose.
    bool CloseQueryOnce(bool ask = true);
    // The close query's save; `ask`: whether tick changes that can be written nowhere are put to
    // the user (not at the session's end, which goes whatever the answer). Returns why tick
    // changes could not be saved, where some could not.
    std::optional<std::u16string> SaveAtClose(bool& CanClose, bool ask);

    FormPort& Form;
    ApplicationPort& Application;
    ClipboardPort& Clipboard;
    ShellPort& Shell;
    std::function<ListPlaces()> Places;
    // Where the list lives, decided at creation; none when creation failed before.
    std::optional<ListPlaces> ListPlacesSeen;
    std::optional<ListLocation> Location;
    ListFileEncoding Encoding = ListFileEncoding::SystemCodePage;
    bool LoadFailed = false;
    bool MarkersApplied = false;
    // The file as this window last read or wrote it, with the ticks of that time.
    ListFileRecord Record;
    // A close query is under way: its save may wait for another window's, or its box be open, and
    // the window answers messages meanwhile, a close request among them.
    bool Closing = false;
    // The ticks that the last close query saved (or that the user let go); none before the first.
    std::optional<std::vector<bool>> SavedTicks;
};
