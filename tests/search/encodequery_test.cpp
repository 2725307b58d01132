#include "search/encodequery.h"

#include <gtest/gtest.h>

#include <random>

#include "testsupport.h"

namespace {

struct EncodeCase {
    std::u16string Text;
    std::u16string Encoded;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << testing::PrintToString(c.Text); }

class EncodeQueryCases : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQueryCases, Encodes) { EXPECT_EQ(EncodeQuery(GetParam().Text), GetParam().Encoded); }

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeQueryCases,
    testing::Values(
        EncodeCase{u"a b", u"a+b"}, EncodeCase{u" a ", u"+a+"}, EncodeCase{u"   ", u"+++"},
        EncodeCase{u"1+1=2", u"1%2B1%3D2"}, EncodeCase{u"100% off", u"100%25+off"},
        EncodeCase{u"$5 (ok)!", u"$5+(ok)!"}, EncodeCase{u"a~b", u"a%7Eb"},
        EncodeCase{u"a/b?c=d&e", u"a%2Fb%3Fc%3Dd%26e"}, EncodeCase{u"caf\u00E9", u"caf%C3%A9"},
        EncodeCase{u"検索", u"%E6%A4%9C%E7%B4%A2"}, EncodeCase{u"a\r\nb", u"a%0D%0Ab"},
        EncodeCase{u"x\ty", u"x%09y"}, EncodeCase{u"\U0001F600", u"%F0%9F%98%80"},
        EncodeCase{u"\xD800", u"%EF%BF%BD"}, EncodeCase{u"", u""},
        EncodeCase{u"\xDC00" u"b", u"%EF%BF%BDb"},
        EncodeCase{u"a\xD83D" u"b", u"a%EF%BF%BDb"},        // high surrogate before a non-low
        EncodeCase{u"\xDE00\xD83D", u"%EF%BF%BD%EF%BF%BD"},  // low then high: two lone units
        EncodeCase{u"\xD83D\xD83D\xDE00", u"%EF%BF%BD%F0%9F%98%80"},
        EncodeCase{u"\u07FF\u0800\uFFFF", u"%DF%BF%E0%A0%80%EF%BF%BF"},
        EncodeCase{u"a\rb\nc", u"a%0Db%0Ac"},
        EncodeCase{std::u16string(u"ab\0cd", 5), u"ab"},  // the first U+0000 ends the text
        EncodeCase{std::u16string(u"\0x", 2), u""},
        // Long enough for the eight-unit blocks: a fault in the middle of a block, and at its end.
        EncodeCase{u"abcdefg,hijklmno pqrstuv\u00E9", u"abcdefg%2Chijklmno+pqrstuv%C3%A9"},
        EncodeCase{std::u16string(u"abcdefghij\0klmnopqrstuvwxyz", 27), u"abcdefghij"}));

TEST(EncodeQuery, AllOfAsciiOnePieceEach) {
    const std::u16string passThrough =
        u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!$'()*-.@_";
    ASSERT_EQ(passThrough.size(), 72u);
    EXPECT_EQ(EncodeQuery(passThrough), passThrough);
    int escaped = 0;
    for (char16_t c = 1; c < 0x80; ++c) {
        const std::u16string piece = EncodeQuery(std::u16string(1, c));
        if (passThrough.find(c) != std::u16string::npos) continue;
        if (c == u' ') {
            EXPECT_EQ(piece, u"+");
            continue;
        }
        const char16_t hex[] = u"0123456789ABCDEF";
        EXPECT_EQ(piece, (std::u16string{u'%', hex[c >> 4], hex[c & 0xF]})) << int(c);
        ++escaped;
    }
    EXPECT_EQ(escaped, 54);  // 55 others, the space among them
}

// A plain reference written from the rules, against the fast encoder on random texts that mix
// every kind of unit, at every alignment.
std::u16string Reference(std::u16string_view text) {
    std::u16string repaired;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            repaired += u;
            repaired += text[++i];
        } else {
            repaired += (u >= 0xD800 && u <= 0xDFFF) ? u'\uFFFD' : u;
        }
    }
    repaired = repaired.substr(0, repaired.find(u'\0'));
    const std::string utf8 = Utf::EncodeUtf8(repaired);
    const std::string keep = "!$'()*-.@_";
    std::u16string out;
    for (const unsigned char b : utf8) {
        if (std::isalnum(b) && b < 0x80) out += char16_t(b);
        else if (keep.find(char(b)) != std::string::npos) out += char16_t(b);
        else if (b == ' ') out += u'+';
        else {
            out += u'%';
            out += u"0123456789ABCDEF"[b >> 4];
            out += u"0123456789ABCDEF"[b & 0xF];
        }
    }
    return out;
}

TEST(EncodeQuery, MatchesThePlainRulesOnRandomText) {
    std::mt19937 random(12345);
    const char16_t pool[] = {u'a', u'Z', u'7', u' ', u',', u'~', u'%', u'\r', u'\n', u'\u00E9',
                             u'\u691C', u'\xD83D', u'\xDE00', u'\xFFFF', u'\x7F', u'\x80',
                             u'!', u'_', u'+', u'\x01', u'\0'};
    for (int round = 0; round < 3000; ++round) {
        std::u16string text(random() % 40, u'a');
        for (auto& u : text) {
            // NUL is rare, so that most texts run to their end.
            u = pool[random() % (sizeof pool / sizeof pool[0] - (random() % 8 ? 1 : 0))];
        }
        ASSERT_EQ(EncodeQuery(text), Reference(text)) << testing::PrintToString(text);
    }
}

TEST(EncodeQuery, WorstCaseLengthIsNineUnitsPerUnit) {
    const std::u16string text(1000, u'\u691C');
    EXPECT_EQ(EncodeQuery(text).size(), 9000u);
    EXPECT_EQ(EncodeQuery(std::u16string(1001, u'\xD800')).size(), 9009u);
}

}  // namespace
