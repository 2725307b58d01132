// The ANSI code page through the system, checked against the code page that the locale gives:
// the test script runs these under a Western (1252) and a Japanese (932) locale.

#include <windows.h>

#include <string>

#include "os_support.h"
#include "ports/codepage.h"
#include "searchlist/listwindow.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

// Wine takes the ANSI code page from LANG: a run under a known locale must get its code page, so
// that neither half of the script's runs passes by skipping.
TEST(CodePage, FollowsTheLocale) {
    wchar_t lang[64] = {};
    if (!GetEnvironmentVariableW(L"LANG", lang, 64)) GTEST_SKIP() << "no LANG to compare with";
    const std::wstring locale = lang;
    if (locale.rfind(L"ja_JP", 0) == 0)
        EXPECT_EQ(GetACP(), 932u);
    else if (locale.rfind(L"en_US", 0) == 0 || locale.rfind(L"C.", 0) == 0 || locale == L"C")
        EXPECT_EQ(GetACP(), 1252u);
    else
        GTEST_SKIP() << "no expectation for this locale";
    EXPECT_FALSE(Platform::SystemCodePageIsUtf8());
}

struct Conversion {
    std::u16string Text;
    std::string Bytes;
};

TEST(CodePage, ConvertsBothWaysInTheSystemsCodePage) {
    const UINT codePage = GetACP();
    if (codePage == 1252) {
        const Conversion both[] = {
            {u"https://example.com/?q=", "https://example.com/?q="},
            {u"café Größe ½ €",
             "caf\xE9 Gr\xF6\xDF"
             "e \xBD \x80"},
            {u"\u00FF\u0152\u2122", "\xFF\x8C\x99"},
        };
        for (const auto& c : both) {
            EXPECT_EQ(Platform::EncodeSystemCodePage(c.Text), c.Bytes);
            EXPECT_EQ(Platform::DecodeSystemCodePage(c.Bytes), c.Text);
        }
        // What 1252 cannot represent becomes its default character, also where a best fit exists;
        // one for each character, also above U+FFFF (two units, one character), and one for a
        // lone half of a pair.
        EXPECT_EQ(Platform::EncodeSystemCodePage(u"日本語 ∞ \u0101 😀"), "??? ? ? ?");
        EXPECT_EQ(Platform::EncodeSystemCodePage(u"a😀😀b\xD800"
                                                 u"c\xDC00"
                                                 u"\U00010348é"),
                  "a??b?c??\xE9");
    } else if (codePage == 932) {
        const Conversion both[] = {
            {u"https://example.com/?q=", "https://example.com/?q="},
            {u"検索", "\x8C\x9F\x8D\xF5"},
            {u"表示ソ", "\x95\x5C\x8E\xA6\x83\x5C"},  // 5C as the second byte
            {u"ｱｲｳ", "\xB1\xB2\xB3"},                 // half-width katakana, one byte each
        };
        for (const auto& c : both) {
            EXPECT_EQ(Platform::EncodeSystemCodePage(c.Text), c.Bytes);
            EXPECT_EQ(Platform::DecodeSystemCodePage(c.Bytes), c.Text);
        }
        EXPECT_EQ(Platform::EncodeSystemCodePage(u"é😀"), "??");
        EXPECT_EQ(Platform::EncodeSystemCodePage(u"😀検索😀"), "?\x8C\x9F\x8D\xF5?");
    } else {
        GTEST_SKIP() << "no fixtures for code page " << codePage;
    }
}

class CodePageListFile : public TempDirTest {};

TEST_F(CodePageListFile, ListWithoutAMarkRoundTripsByteForByte) {
    const UINT codePage = GetACP();
    std::string bytes;
    std::vector<SearchEntry> expected;
    if (codePage == 932) {
        // "https://検索.example/表示?q=", "#ソフト ｱｲｳ", "##日本語" in Shift_JIS.
        bytes =
            "https://\x8C\x9F\x8D\xF5.example/\x95\x5C\x8E\xA6?q=\r\n"
            "#\x83\x5C\x83\x74\x83\x67 \xB1\xB2\xB3\r\n"
            "##\x93\xFA\x96\x7B\x8C\xEA\r\n";
        expected = {
            {u"https://検索.example/表示?q=", true}, {u"ソフト ｱｲｳ", false}, {u"#日本語", false}};
    } else if (codePage == 1252) {
        bytes = "https://example.com/caf\xE9?q=\r\n#https://example.org/\xDC\x62\x65r?q=\r\n";
        expected = {{u"https://example.com/café?q=", true},
                    {u"https://example.org/Über?q=", false}};
    } else {
        GTEST_SKIP() << "no fixture for code page " << codePage;
    }
    WriteBytes(Dir / "search.lst", bytes);

    Window window;
    window.Open(ListPath());
    const SearchList& list = window.List;
    EXPECT_EQ(list.Encoding, ListFileEncoding::SystemCodePage);
    ASSERT_EQ(list.Entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list.Entries[i].Text, expected[i].Text) << i;
        EXPECT_EQ(list.Entries[i].Ticked, expected[i].Ticked) << i;
    }
    // The whole list written back, as the close writes a file that nobody else changed.
    EXPECT_TRUE(window.Record.WholeList);
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

TEST_F(CodePageListFile, WhatTheCodePageCannotHoldIsFormedAsItsDefaultCharacter) {
    const UINT codePage = GetACP();
    SearchList list;
    list.Encoding = ListFileEncoding::SystemCodePage;
    list.Entries = {{u"https://example.com/?q=日本", true}, {u"x😀é", false}};
    if (codePage == 1252)
        EXPECT_EQ(FormatListFile(list), "https://example.com/?q=??\r\n#x?\xE9\r\n");
    else if (codePage == 932)
        EXPECT_EQ(FormatListFile(list), "https://example.com/?q=\x93\xFA\x96\x7B\r\n#x??\r\n");
    else
        GTEST_SKIP() << "no fixture for code page " << codePage;
}

}  // namespace
