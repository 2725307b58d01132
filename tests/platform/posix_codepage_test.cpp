// The locale's character set standing for the ANSI code page. The locales are made by the test
// setup (localedef); a missing one is a setup fault, so it fails rather than skips.

#include <gtest/gtest.h>

#include <clocale>

#include "platform/codepage.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

class WithLocale {
public:
    explicit WithLocale(const char* name) : Before(std::setlocale(LC_ALL, nullptr)) {
        Ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~WithLocale() { std::setlocale(LC_ALL, Before.c_str()); }
    bool Ok;

private:
    std::string Before;
};

TEST(PosixCodePage, CAndUtf8LocalesFollowTheUtf8Rules) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        WithLocale locale(name);
        ASSERT_TRUE(locale.Ok) << name;
        EXPECT_TRUE(Platform::SystemCodePageIsUtf8()) << name;
        EXPECT_EQ(Platform::DecodeSystemCodePage("a\xC0\xE6\xA4\x9C"), u"a\uFFFD検");
        SearchList list;
        list.Entries = {{u"検索", true}};
        EXPECT_EQ(FormatListFile(list), "\xEF\xBB\xBF\xE6\xA4\x9C\xE7\xB4\xA2\r\n");
    }
}

TEST(PosixCodePage, ShiftJisRoundTrip) {
    WithLocale locale("ja_JP.SJIS");
    ASSERT_TRUE(locale.Ok) << "make it with: localedef -f SHIFT_JIS -i ja_JP ja_JP.SJIS";
    EXPECT_FALSE(Platform::SystemCodePageIsUtf8());
    const std::string bytes = "\x8C\x9F\x8D\xF5\r\n#https://a.test/?q=\r\n";  // 検索
    SearchList list = ParseListFile(bytes);
    ApplyMarkers(list);
    EXPECT_EQ(list.Entries, (std::vector<SearchEntry>{{u"検索", true}, {u"https://a.test/?q=", false}}));
    EXPECT_EQ(FormatListFile(list), bytes);  // no mark, byte for byte
    // What Shift_JIS cannot hold becomes its default character.
    EXPECT_EQ(Platform::EncodeSystemCodePage(u"a\u00E9\U0001F600b"), "a??b");
    // Undecodable bytes never fail the read.
    EXPECT_EQ(Platform::DecodeSystemCodePage("a\x80" "b").front(), u'a');
}

TEST(PosixCodePage, WesternSingleByteRoundTrip) {
    WithLocale locale("en_US.ISO-8859-1");
    ASSERT_TRUE(locale.Ok) << "make it with: localedef -f ISO-8859-1 -i en_US en_US.ISO-8859-1";
    EXPECT_FALSE(Platform::SystemCodePageIsUtf8());
    // UTF-8 text without a mark is read as Latin-1: other characters, written back unchanged.
    const std::string bytes = "caf\xC3\xA9\r\n";
    SearchList list = ParseListFile(bytes);
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_EQ(list.Entries[0].Text, u"caf\u00C3\u00A9");
    ApplyMarkers(list);
    EXPECT_EQ(FormatListFile(list), bytes);
    EXPECT_EQ(Platform::EncodeSystemCodePage(u"検x"), "?x");
}

}  // namespace
