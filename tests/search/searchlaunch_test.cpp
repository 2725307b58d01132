// The search launch over the fake toolkit and shell: which addresses one press hands over.

#include "search/searchlaunch.h"

#include <gtest/gtest.h>

#include "app/fakes.h"
#include "search/encodequery.h"

namespace {

struct LaunchCase {
    const char* Name;
    std::vector<std::pair<std::u16string, bool>> Rows;
    std::u16string Query;
    std::vector<std::u16string> Expected;
};

TEST(SearchLaunchTest, OneAddressPerTickedRowInListOrder) {
    using namespace std::string_literals;
    const LaunchCase cases[] = {
        {"ticked rows only, in order",
         {{u"aa:", true}, {u"bb:", false}, {u"cc:", true}},
         u"x y",
         {u"aa:x+y", u"cc:x+y"}},
        {"nothing ticked", {{u"aa:", false}}, u"x", {}},
        {"the same row twice, blanks kept",
         {{u"aa:", true}, {u"aa:", true}, {u"pp: ", true}},
         u"q",
         {u"aa:q", u"aa:q", u"pp: q"}},
        // A line read with a NUL in it: the address is its text up to the NUL, then the query.
        {"a row holding NULs",
         {{u"https://e.example/?q=\0tail"s, true}, {u"\0x"s, true}, {u"kk:", true}},
         u"検索",
         {u"https://e.example/?q=%E6%A4%9C%E7%B4%A2", u"kk:%E6%A4%9C%E7%B4%A2"}},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Log log;
        FakeMemo memo(log);
        FakeList list(log);
        FakeShell shell(log);
        memo.Value = c.Query;
        list.Rows = c.Rows;
        EXPECT_FALSE(LaunchSearch(memo, list, shell));
        EXPECT_EQ(shell.Opened, c.Expected);
        EXPECT_EQ(list.Rows, c.Rows);  // the rows (a NUL's tail included) are left as they were
    }
}

// Only an address of a page is handed over: an entry that starts with a URL scheme, not one of
// local files or shell places. Behind anything else the shell would get the clipboard's text, or a
// word, as a name to run or a file to open; such an entry is passed over.
TEST(SearchLaunchTest, OnlyAnEntryThatStartsWithAUrlSchemeOfAPageIsOpened) {
    using namespace std::string_literals;
    const std::pair<std::u16string, bool> prefixes[] = {
        {u"https://e.example/?q=", true},
        {u"mailto:", true},
        {u"zz:x", true},  // whether anything opens it is the shell's affair
        {u"Ab1+.-:", true},
        {u"", false},  // the query alone: "notepad"
        {u"cmd ", false},
        {u"https", false},
        {u"c:", false},  // a drive, not a scheme
        {u"C:\\Windows\\", false},
        {u"1ab:", false},
        {u"+ab:", false},
        {u" https://e.example/", false},
        {u"ht tp://e.example/", false},
        {u"日本:", false},
        {u"\\\\server\\share\\", false},
        {u"https\0://"s, false},  // the address ends at the NUL
        // Schemes of files, shares and shell places, in any case: the clipboard would name what
        // runs ("notepad.exe" behind the system folder).
        {u"file:///C:/Windows/System32/", false},
        {u"FILE:///home/u/Downloads/", false},
        {u"File:", false},
        {u"shell:System/", false},
        {u"search-ms:query=", false},
        {u"ms-msdt:/id ", false},
        {u"ms-officecmd:", false},
        {u"mk:@MSITStore:C:/", false},
        {u"ms-its:", false},
        {u"hcp://", false},
        {u"smb://server/share/", false},
        {u"sftp://host/", false},
        {u"trash:///", false},
        {u"admin:///etc/", false},
        {u"archive://", false},
        // A leading "url:", which some versions of Windows' shell strip, hides nothing.
        {u"url:file:///C:/Windows/System32/", false},
        {u"URL:Url:shell:System/", false},
        {u"url:", false},  // the query alone would reach the shell
        {u"url:url:", false},
        {u"url: https://e.example/", false},
        {u"url:https://e.example/?q=", true},
        {u"urls:", true},
        // Their near kin are pages, or the shell's affair.
        {u"files:", true},
        {u"filex://e.example/", true},
        {u"shells:", true},
        {u"ms-settings:", true},
        {u"http://file/", true},
        {u"https://e.example/file:", true},
    };
    Log log;
    FakeMemo memo(log);
    FakeList list(log);
    FakeShell shell(log);
    memo.Value = u"notepad";
    std::vector<std::u16string> expected;
    for (const auto& [prefix, opened] : prefixes) {
        list.Rows.push_back({prefix, true});
        if (opened) expected.push_back(prefix + u"notepad");
    }
    EXPECT_FALSE(LaunchSearch(memo, list, shell));
    EXPECT_EQ(shell.Opened, expected);

    // The query cannot make an address of an entry: a ":" in it is encoded.
    list.Rows = {{u"", true}, {u"https", true}};
    memo.Value = u"https://e.example/";
    shell.Opened.clear();
    LaunchSearch(memo, list, shell);
    EXPECT_TRUE(shell.Opened.empty());
}

// Longer than the shell carries: one query for every service, cut behind the last whole character
// that fits behind the longest prefix, never inside a %XX or between the bytes of one character.
struct CutCase {
    const char* Name;
    size_t Capacity;
    bool Utf8;  // the shell counts UTF-8 bytes (POSIX) rather than UTF-16 units (Windows)
    std::vector<std::u16string> Prefixes;
    std::u16string Query;
    std::vector<std::u16string> Expected;
    bool Shortened;
};

TEST(SearchLaunchTest, ATooLongQueryIsCutAtAWholeCharacter) {
    // 検 is %E6%A4%9C, 索 %E7%B4%A2, the tower (a surrogate pair) %F0%9F%97%BC.
    const CutCase cases[] = {
        {"fits exactly", 3 + 18, false, {u"aa:"}, u"検索", {u"aa:%E6%A4%9C%E7%B4%A2"}, false},
        {"one unit short: the whole second character goes",
         3 + 17,
         false,
         {u"aa:"},
         u"検索",
         {u"aa:%E6%A4%9C"},
         true},
        {"cut between the bytes of a character",
         3 + 13,
         false,
         {u"aa:"},
         u"検索",
         {u"aa:%E6%A4%9C"},
         true},
        {"cut inside a %XX", 3 + 10, false, {u"aa:"}, u"検索", {u"aa:%E6%A4%9C"}, true},
        {"a surrogate pair is one character",
         3 + 12 + 11,
         false,
         {u"aa:"},
         u"🗼🗼",
         {u"aa:%F0%9F%97%BC"},
         true},
        {"ASCII and blanks", 3 + 3, false, {u"aa:"}, u"ab cd", {u"aa:ab+"}, true},
        {"a CR LF may part: each is a character",
         3 + 3,
         false,
         {u"aa:"},
         u"\r\nx",
         {u"aa:%0D"},
         true},
        {"the longest prefix sets the cut for all",
         9 + 9,
         false,
         {u"aa:", u"longer-p:", u"bb:"},
         u"検索",
         {u"aa:%E6%A4%9C", u"longer-p:%E6%A4%9C", u"bb:%E6%A4%9C"},
         true},
        {"the longest prefix sets the cut wherever it stands",
         9 + 3,
         false,
         {u"longer-p:", u"aa:"},
         u"abcdef",
         {u"longer-p:abc", u"aa:abc"},
         true},
        {"a prefix with no room for one character is let go",
         4 + 9,
         false,
         {u"aa:", u"toolong:", u"bb:"},
         u"検索",
         {u"aa:%E6%A4%9C", u"bb:%E6%A4%9C"},
         true},
        {"an entry that is no address sets no limit",
         3 + 18,
         false,
         {u"aa:", u"no address at all"},
         u"検索",
         {u"aa:%E6%A4%9C%E7%B4%A2"},
         false},
        {"UTF-8 bytes: 例 counts three",
         6 + 9,
         true,
         {u"aa:例", u"bb:"},
         u"検索",
         {u"aa:例%E6%A4%9C", u"bb:%E6%A4%9C"},
         true},
        {"UTF-8 bytes: the same prefix fits whole in UTF-16 units",
         4 + 18,
         false,
         {u"aa:例"},
         u"検索",
         {u"aa:例%E6%A4%9C%E7%B4%A2"},
         false},
        {"nothing fits: nothing is opened", 3, false, {u"abcd:"}, u"x", {}, false},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Log log;
        FakeMemo memo(log);
        FakeList list(log);
        FakeShell shell(log);
        shell.Capacity = c.Capacity;
        shell.Utf8Measure = c.Utf8;
        memo.Value = c.Query;
        for (const std::u16string& prefix : c.Prefixes) list.Rows.push_back({prefix, true});
        EXPECT_EQ(LaunchSearch(memo, list, shell), c.Shortened);
        EXPECT_EQ(shell.Opened, c.Expected);
        for (const std::u16string& address : shell.Opened)
            EXPECT_LE(shell.AddressLength(address), c.Capacity);
    }
}

// Every cut of a long mixed text, at every room: the kept part is the encoding of a beginning of
// the text, character for character.
TEST(SearchLaunchTest, EveryCutIsTheEncodingOfWholeCharacters) {
    const std::u16string text = u"東京 タワー & C++ 100% 🗼\r\nÅé";
    std::vector<std::string> beginnings;  // the encoding of each beginning of whole characters
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i > 0 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
            continue;  // inside the pair
        beginnings.push_back(EncodeQuery(text.substr(0, i)));
    }
    const std::string whole = EncodeQuery(text);
    for (size_t room = 0; room <= whole.size() + 1; ++room) {
        const size_t kept = WholeCharactersWithin(whole, room);
        EXPECT_LE(kept, room);
        const std::string cut = whole.substr(0, kept);
        // The longest beginning within the room, and no other.
        std::string best;
        for (const std::string& b : beginnings)
            if (b.size() <= room && b.size() > best.size()) best = b;
        EXPECT_EQ(cut, best) << "room " << room;
    }
}

}  // namespace
