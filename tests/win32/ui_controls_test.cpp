// The controls' behaviour in the running window, with keys and clicks delivered through the
// program's own message loop: the text box's change event, Enter and Tab, the list's ticks and its
// lack of incremental search, the button's access key.

#include "ui_support.h"

namespace {

using namespace UiTest;

// Records what the shell port is asked to open, instead of opening it.
struct ShellCall {
    HWND Owner;
    std::wstring Operation;
    std::wstring File;
    bool NoParameters;
    // True when the pointer passed for it was null; an empty string would count as a parameter
    // given.
    bool NoDirectory;
    INT Show;
    ULONG Mask;
};
// Kept in the order of the calls and added to until cleared, so a test that presses twice clears
// it in between to count only the second round.
std::vector<ShellCall> ShellCalls;
// Called on the shell port's launch thread; read only after WaitForLaunches.
BOOL WINAPI RecordShell(SHELLEXECUTEINFOW* info) {
    // The strings are copied because the structure belongs to the caller. The verb and file must
    // be non-null, since a std::wstring cannot be built from a null pointer; the other two are
    // only compared with null.
    ShellCalls.push_back({info->hwnd, info->lpVerb, info->lpFile, info->lpParameters == nullptr,
                          info->lpDirectory == nullptr, info->nShow, info->fMask});
    // A value above 32 is how ShellExecuteExW reports success in this field. hProcess is left as
    // it came, so the recorder hands back no process to wait for.
    info->hInstApp = reinterpret_cast<HINSTANCE>(33);
    return TRUE;
}

// Waits before reading, because the launch thread appends to the same vector. The result holds
// every call since the last clear, and an empty result also rules out a launch that was merely
// late.
std::vector<std::wstring> OpenedFiles(Win32::Shell& shell) {
    shell.WaitForLaunches();
    std::vector<std::wstring> files;
    for (const ShellCall& call : ShellCalls) files.push_back(call.File);
    return files;
}

// SendInput delivers to whichever window has the keyboard focus, not to a chosen one, so the
// program's window must be active first.
void SendKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

class ControlsTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The vector is global and outlives each test, so calls from an earlier test would
        // otherwise be counted here.
        ShellCalls.clear();
    }

    // Starts with the window shown, active and the shell recorded.
    void StartActive(const std::string& list,
                     const std::optional<std::wstring>& clipboard = std::nullopt) {
        // Must come before the start: the program takes the clipboard's text into the text box as
        // it starts.
        if (clipboard) SetClipboardUnicode(clipboard);
        Start(list);
        // Replaced before any key is sent, so that no press in these tests opens a real browser.
        Program->SystemShell.Execute = RecordShell;
        SetForegroundWindow(Main());
        // Both conditions matter: keys sent while another window is in front, or before the text
        // box has the focus, would go elsewhere.
        ASSERT_TRUE(Pump(3000, [&] {
            return GetForegroundWindow() == Main() && GetFocus() == MemoWindow();
        })) << "the window did not become active";
    }

    // A key (with modifiers held) through the system's input queue, then the program's loop.
    void Press(WORD key, std::initializer_list<WORD> modifiers = {}) {
        // Modifiers go down first and come up last, in reverse order: Shift+Tab is Shift down, Tab
        // down, Tab up, Shift up.
        for (WORD modifier : modifiers) SendKey(modifier, true);
        SendKey(key, true);
        SendKey(key, false);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            SendKey(*it, false);
        // SendInput only queues the keys; the program's loop has to run before their effect can be
        // checked.
        Pump(150);
    }

    int Changes = 0;
    void CountChanges() {
        // Takes the place of the program's own handler but still calls it, so the button goes on
        // following the text while changes are counted. It needs a started program, and changes
        // made during the start are not counted.
        Program->Logic.MemoClip.OnChange = [this] {
            ++Changes;
            Program->Logic.MemoClipChange();
        };
    }
};

TEST_F(ControlsTest, TextBoxRaisesChangeOnlyForAnotherText) {
    Start("a\r\n");
    CountChanges();
    MemoControl& memo = Program->Logic.MemoClip;
    struct Step {
        std::u16string Text;
        int ChangesAfter;
    };
    // The counts are cumulative. Setting "" on the empty box leaves 0, "x" gives 1, the same "x"
    // again stays at 1, the two-line text gives 2 and emptying it gives 3.
    for (const Step& step :
         {Step{u"", 0}, Step{u"x", 1}, Step{u"x", 1}, Step{u"x\r\ny", 2}, Step{u"", 3}}) {
        memo.SetText(step.Text);
        EXPECT_EQ(memo.Text(), step.Text);
        EXPECT_EQ(Changes, step.ChangesAfter)
            << "after setting \"" << Utf::EncodeUtf8(step.Text) << "\"";
    }
    memo.Clear();
    EXPECT_EQ(Changes, 3) << "clearing an empty box is no change";

    // The button follows the text, whichever way it changes.
    memo.SetText(u" ");
    // A single space is enough: the button depends on the text being non-empty, not on it holding
    // anything visible.
    EXPECT_TRUE(Program->Logic.BtnExecute.Enabled());
    memo.SetText(u"");
    EXPECT_FALSE(Program->Logic.BtnExecute.Enabled());
}

TEST_F(ControlsTest, TextBoxHasNoLengthLimit) {
    Start("a\r\n");
    const std::u16string big(40000, u'x');
    Program->Logic.MemoClip.SetText(big);
    EXPECT_EQ(Program->Logic.MemoClip.Text().size(), big.size());
    // An edit control's limit holds back typing but not text set by the program, so a typed
    // character is the real test. The caret goes to the end with nothing selected, so the
    // character is added, 40000 to 40001, rather than replacing something.
    SendMessageW(MemoWindow(), EM_SETSEL, 40000, 40000);
    SendMessageW(MemoWindow(), WM_CHAR, L'y', 0);
    EXPECT_EQ(Program->Logic.MemoClip.Text().size(), big.size() + 1)
        << "typing past 30000 characters";
}

TEST_F(ControlsTest, TypingEnablesButtonAndEnterTypesLineBreakWithoutPressing) {
    StartActive("https://a/?q=\r\n");
    EXPECT_FALSE(Program->Logic.BtnExecute.Enabled());
    Press('A');
    EXPECT_EQ(Program->Logic.MemoClip.Text(), u"a");
    EXPECT_TRUE(Program->Logic.BtnExecute.Enabled());
    Press(VK_RETURN);
    Press('B');
    EXPECT_EQ(Program->Logic.MemoClip.Text(), u"a\r\nb");
    EXPECT_TRUE(OpenedFiles(Program->SystemShell).empty())
        << "Enter in the text box never presses the button";
    Press(VK_ESCAPE);
    EXPECT_TRUE(OpenedFiles(Program->SystemShell).empty()) << "nor does Esc";
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_FALSE(Quit());
    // Three presses empty four characters: the first removes "b", the second the CR LF pair as
    // one, the third "a".
    Press(VK_BACK);
    Press(VK_BACK);
    Press(VK_BACK);
    EXPECT_EQ(Program->Logic.MemoClip.Text(), u"");
    EXPECT_FALSE(Program->Logic.BtnExecute.Enabled());
}

TEST_F(ControlsTest, TabMovesFocusInTabOrder) {
    StartActive("a\r\n", L"text");
    // A disabled button is skipped by Tab, so the clipboard text given at the start is what puts
    // it in the tab order.
    ASSERT_TRUE(Program->Logic.BtnExecute.Enabled());
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), ButtonWindow());
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), ListWindow());
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), MemoWindow());
    EXPECT_EQ(Program->Logic.MemoClip.Text(), u"text") << "no tab character typed";
    // Going backwards from the text box, the first stop, wraps round to the list, the last.
    Press(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(GetFocus(), ListWindow());

    // With the button disabled, Tab goes from the text box straight to the list.
    Press(VK_TAB);
    // The Tab before this brought the focus from the list to the text box; emptying the text now
    // disables the button that would be next.
    Program->Logic.MemoClip.SetText(u"");
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), ListWindow());
}

TEST_F(ControlsTest, TabIntoTextBoxKeepsItsCaretSelectionAndText) {
    StartActive("a\r\n", L"hello world");
    ASSERT_TRUE(Program->Logic.BtnExecute.Enabled());
    Press(VK_END);
    for (int i = 0; i < 3; ++i) Press(VK_TAB);  // button, list, text box again
    ASSERT_EQ(GetFocus(), MemoWindow());
    // Dialog-style Tab handling by default selects all of an edit control's text on entry. The
    // typed character would then replace everything and leave only "x".
    Press('X');
    EXPECT_EQ(Program->Logic.MemoClip.Text(), u"hello worldx") << "the caret stayed at the end";

    // A selection of part of the text is what it was, coming back by Shift+Tab too.
    SendMessageW(MemoWindow(), EM_SETSEL, 2, 5);
    Press(VK_TAB);
    Press(VK_TAB, {VK_SHIFT});
    ASSERT_EQ(GetFocus(), MemoWindow());
    DWORD start = 0, end = 0;
    // The end is one past the last selected character, so 2 and 5 cover the three characters
    // "llo".
    SendMessageW(MemoWindow(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
}

TEST_F(ControlsTest, TabIntoListFocusesFirstRowSoSpaceTicksAtOnce) {
    StartActive("https://a/?q=\r\nhttps://b/?q=\r\n", L"text");
    // After the fill the first row holds the focus, and nothing is selected.
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_FOCUSED), 0);
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_SELECTED), -1);

    // The first Tab reaches the button, enabled by the clipboard text, and the second the list.
    Press(VK_TAB);
    Press(VK_TAB);
    ASSERT_EQ(GetFocus(), ListWindow());
    Press(VK_SPACE);
    EXPECT_FALSE(Program->Logic.ListBoxSearch.Ticked(0));
    EXPECT_TRUE(Program->Logic.ListBoxSearch.Ticked(1));
    // The close request writes the list, the unticked first row with a "#" before it. It leaves
    // the window in place, which is why the rows can still be replaced below.
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#https://a/?q=\r\nhttps://b/?q=\r\n");

    // A new set of rows: the first one holds the focus again.
    Program->Logic.ListBoxSearch.ReplaceAll({u"p", u"q"});
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_FOCUSED), 0);
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_SELECTED), -1);
}

// The list view's own window procedure, put in place for the class before the program builds its
// list: it sees what the program's handling lets through.
WNDPROC ListViewProcedure = nullptr;
std::vector<WPARAM> CharactersSeen;
// Notes the characters and passes every message on, so the list view behaves as usual while
// recorded.
LRESULT CALLBACK RecordCharacters(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) CharactersSeen.push_back(wParam);
    return CallWindowProcW(ListViewProcedure, window, message, wParam, lParam);
}

TEST_F(ControlsTest, ListGetsSpaceAndControlCharactersButNoLetters) {
    // A class's procedure can only be changed through a window of that class, so this one exists
    // just to give access to it.
    const HWND probe = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(probe, nullptr);
    ListViewProcedure = reinterpret_cast<WNDPROC>(
        SetClassLongPtrW(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordCharacters)));
    Start("alpha\r\nbeta\r\n");
    // A class change reaches only windows created later. The program's list, created meanwhile,
    // keeps the recorder, and lists created after this get the original procedure again. The probe
    // must still exist for this call.
    SetClassLongPtrW(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListViewProcedure));
    DestroyWindow(probe);

    CharactersSeen.clear();
    for (WPARAM character :
         {WPARAM{L' '}, WPARAM{L'\t'}, WPARAM{L'\r'}, WPARAM{0x1B}, WPARAM{0x7F}, WPARAM{L'a'},
          WPARAM{L'B'}, WPARAM{L'1'}, WPARAM{L'!'}, WPARAM{L'\u3042'}})
        SendMessageW(ListWindow(), WM_CHAR, character, 1);
    // Of the ten characters sent, the five that are a space or control characters arrive. 0x7F is
    // among them, so a test for codes below the space alone would not do.
    EXPECT_EQ(CharactersSeen, (std::vector<WPARAM>{L' ', L'\t', L'\r', 0x1B, 0x7F}));
}

TEST_F(ControlsTest, AltSPressesOnlyWhileEnabledAndLaunchesInListOrder) {
    StartActive("https://a/?q=\r\n#https://b/?q=\r\nhttps://c/?q=\r\n");
    Press('S', {VK_MENU});
    Program->SystemShell.WaitForLaunches();
    EXPECT_TRUE(ShellCalls.empty()) << "disabled: Alt+S does nothing";

    Program->Logic.MemoClip.SetText(u"日本 語");
    Press('S', {VK_MENU});
    // The text is percent-encoded as UTF-8, three bytes for each of these characters, and the
    // space becomes "+". The second row starts with "#" and is unticked, so two of the three
    // addresses go out, in list order.
    ASSERT_EQ(OpenedFiles(Program->SystemShell),
              (std::vector<std::wstring>{L"https://a/?q=%E6%97%A5%E6%9C%AC+%E8%AA%9E",
                                         L"https://c/?q=%E6%97%A5%E6%9C%AC+%E8%AA%9E"}));
    for (const ShellCall& call : ShellCalls) {
        EXPECT_EQ(call.Owner, Main()) << "the shell's boxes belong to the main window";
        EXPECT_EQ(call.Operation, L"open");
        EXPECT_TRUE(call.NoParameters);
        EXPECT_TRUE(call.NoDirectory);
        EXPECT_EQ(call.Show, SW_SHOW);
        EXPECT_EQ(call.Mask, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC))
            << "the launched process is waited for, and the call finishes its hand-over before it "
               "returns";
    }

    // Space and Enter on the focused button press it too; a click message as well.
    ShellCalls.clear();
    SetFocus(ButtonWindow());
    Press(VK_SPACE);
    Press(VK_RETURN);
    SendMessageW(ButtonWindow(), BM_CLICK, 0, 0);
    Pump();
    // Three presses, by Space, Enter and the click message, each open the two ticked rows: 3 x 2 =
    // 6.
    EXPECT_EQ(OpenedFiles(Program->SystemShell).size(), 6u);
}

TEST_F(ControlsTest, ListTogglesWithSpaceAndBoxClickAndHasNoIncrementalSearch) {
    StartActive("alpha\r\nhotel\r\n#india\r\n");
    TickListControl& list = Program->Logic.ListBoxSearch;
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.Ticked(0));
    EXPECT_TRUE(list.Ticked(1));
    EXPECT_FALSE(list.Ticked(2));

    SetFocus(ListWindow());
    ListView_SetItemState(ListWindow(), 0, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    Press(VK_SPACE);
    EXPECT_FALSE(list.Ticked(0));
    Press(VK_SPACE);
    EXPECT_TRUE(list.Ticked(0)) << "two states only";

    Press('H');
    Press('I');
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_SELECTED), 0)
        << "typed letters select nothing";

    // Arrow keys still have to move the selection, so the check above does not pass merely because
    // the list ignores the keyboard.
    Press(VK_DOWN);
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_SELECTED), 1);
    ListView_SetItemState(ListWindow(), 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(ListView_GetSelectedCount(ListWindow()), 1u) << "one selected row at most";

    // A click on the tick box of row 2 ticks it; a click on its text does not.
    RECT row{};
    ListView_GetItemRect(ListWindow(), 2, &row, LVIR_BOUNDS);
    LVHITTESTINFO hit{};
    hit.pt = {row.left, (row.top + row.bottom) / 2};
    // The tick box's position depends on the system's metrics, so it is searched for: one pixel at
    // a time along the row's middle until the hit test reports the state icon. Reaching the right
    // edge without it fails the assertion below.
    while (hit.pt.x < row.right) {
        ListView_HitTest(ListWindow(), &hit);
        if (hit.flags & LVHT_ONITEMSTATEICON) break;
        ++hit.pt.x;
    }
    ASSERT_TRUE(hit.flags & LVHT_ONITEMSTATEICON);
    const LPARAM box = MAKELPARAM(hit.pt.x, hit.pt.y);
    // Both messages are posted so that the button-up is already queued when the list view handles
    // the button-down, which can wait for it in a loop of its own.
    PostMessageW(ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, box);
    PostMessageW(ListWindow(), WM_LBUTTONUP, 0, box);
    Pump(300);
    EXPECT_TRUE(list.Ticked(2));
    EXPECT_EQ(list.Text(2), u"india") << "the marker went with the first showing";
    EXPECT_GE(row.bottom - row.top, GetSystemMetrics(SM_CYSMICON) - 2)
        << "rows as tall as the tick box";
}

TEST_F(ControlsTest, RowTextReplacedWholeKeepsTickAndSelection) {
    Start("a\r\nb\r\n");
    TickListControl& list = Program->Logic.ListBoxSearch;
    // Rows without "#" start ticked, so unticking this one makes its state differ from what a
    // fresh fill would give.
    list.SetTicked(1, false);
    ListView_SetItemState(ListWindow(), 1, LVIS_SELECTED, LVIS_SELECTED);
    // The length is given because a string built from the literal alone would end at the NUL, as
    // "x".
    const std::u16string withNul(u"x\0y", 3);
    list.SetText(1, withNul);
    EXPECT_EQ(list.Text(1), withNul) << "kept whole for the write-back";
    EXPECT_FALSE(list.Ticked(1));
    EXPECT_EQ(ListView_GetNextItem(ListWindow(), -1, LVNI_SELECTED), 1);
    wchar_t shown[16] = {};
    ListView_GetItemText(ListWindow(), 1, 0, shown, 16);
    // The list view takes NUL-terminated text and shows only the part before the NUL, while the
    // control's own copy keeps all three characters.
    EXPECT_STREQ(shown, L"x");

    list.ReplaceAll({u"p", u"q", u"r"});
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(ListView_GetItemCount(ListWindow()), 3);
    // New rows come unticked, whatever the rows before them were.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.Ticked(i));
    EXPECT_EQ(list.Text(2), u"r");
}

TEST_F(ControlsTest, ManyRowsGetAVerticalScrollBar) {
    std::string many;
    for (int i = 0; i < 30; ++i) many += "https://example/" + std::to_string(i) + "?q=\r\n";
    Start(many);
    // The system keeps this style bit in step with the scroll bar's visibility, so it tells
    // whether the thirty rows overflowed the list's height.
    EXPECT_TRUE(GetWindowLongPtrW(ListWindow(), GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongPtrW(ListWindow(), GWL_STYLE) & WS_HSCROLL)
        << "the column fits the width";
}

}  // namespace
