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
        {"ticked rows only, in order", {{u"a=", true}, {u"b=", false}, {u"c=", true}}, u"x y", {u"a=x+y", u"c=x+y"}},
        {"nothing ticked", {{u"a=", false}}, u"x", {}},
        {"the same row twice, an empty row, blanks kept",
         {{u"a=", true}, {u"a=", true}, {u"", true}, {u"p ", true}}, u"q",
         {u"a=q", u"a=q", u"q", u"p q"}},
        // A line read with a NUL in it: the address is its text up to the NUL, then the query.
        {"a row holding NULs", {{u"https://e.example/?q=\0tail"s, true}, {u"\0x"s, true}, {u"k=", true}}, u"検索",
         {u"https://e.example/?q=%E6%A4%9C%E7%B4%A2", u"%E6%A4%9C%E7%B4%A2", u"k=%E6%A4%9C%E7%B4%A2"}},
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
        {"fits exactly", 2 + 18, false, {u"a="}, u"検索", {u"a=%E6%A4%9C%E7%B4%A2"}, false},
        {"one unit short: the whole second character goes", 2 + 17, false, {u"a="}, u"検索", {u"a=%E6%A4%9C"}, true},
        {"cut between the bytes of a character", 2 + 13, false, {u"a="}, u"検索", {u"a=%E6%A4%9C"}, true},
        {"cut inside a %XX", 2 + 10, false, {u"a="}, u"検索", {u"a=%E6%A4%9C"}, true},
        {"a surrogate pair is one character", 2 + 12 + 11, false, {u"a="}, u"🗼🗼", {u"a=%F0%9F%97%BC"}, true},
        {"ASCII and blanks", 2 + 3, false, {u"a="}, u"ab cd", {u"a=ab+"}, true},
        {"a CR LF may part: each is a character", 2 + 3, false, {u"a="}, u"\r\nx", {u"a=%0D"}, true},
        {"the longest prefix sets the cut for all", 9 + 9, false, {u"a=", u"longer-p=", u"b="}, u"検索",
         {u"a=%E6%A4%9C", u"longer-p=%E6%A4%9C", u"b=%E6%A4%9C"}, true},
        {"a prefix with no room for one character is let go", 4 + 9, false,
         {u"a=", u"toolong=", u"b="}, u"検索", {u"a=%E6%A4%9C", u"b=%E6%A4%9C"}, true},
        {"UTF-8 bytes: 例 counts three", 4 + 9, true, {u"例=", u"b="}, u"検索", {u"例=%E6%A4%9C", u"b=%E6%A4%9C"}, true},
        {"UTF-8 bytes: the same prefix fits whole in UTF-16 units", 2 + 18, false, {u"例="}, u"検索",
         {u"例=%E6%A4%9C%E7%B4%A2"}, false},
        {"nothing fits: nothing is opened", 3, false, {u"abcd="}, u"x", {}, false},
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
        for (const std::u16string& address : shell.Opened) EXPECT_LE(shell.AddressLength(address), c.Capacity);
    }
}

// Every cut of a long mixed text, at every room: the kept part is the encoding of a beginning of
// the text, character for character.
TEST(SearchLaunchTest, EveryCutIsTheEncodingOfWholeCharacters) {
    const std::u16string text = u"東京 タワー & C++ 100% 🗼\r\nÅé";
    std::vector<std::string> beginnings;  // the encoding of each beginning of whole characters
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i > 0 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000) continue;  // inside the pair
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
