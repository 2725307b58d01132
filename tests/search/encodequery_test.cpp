#include "search/encodequery.h"

#include <gtest/gtest.h>

#include <random>

#include "testsupport.h"

namespace {

struct EncodeCase {
    std::u16string Text;
    std::string Encoded;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << testing::PrintToString(c.Text); }

class EncodeQueryCases : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQueryCases, Encodes) { EXPECT_EQ(EncodeQuery(GetParam().Text), GetParam().Encoded); }

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeQueryCases,
    testing::Values(
        EncodeCase{u"a b", "a+b"}, EncodeCase{u" a ", "+a+"}, EncodeCase{u"   ", "+++"},
        EncodeCase{u"1+1=2", "1%2B1%3D2"}, EncodeCase{u"100% off", "100%25+off"},
        EncodeCase{u"$5 (ok)!", "$5+(ok)!"}, EncodeCase{u"a~b", "a%7Eb"},
        EncodeCase{u"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e"}, EncodeCase{u"caf\u00E9", "caf%C3%A9"},
        EncodeCase{u"検索", "%E6%A4%9C%E7%B4%A2"}, EncodeCase{u"a\r\nb", "a%0D%0Ab"},
        EncodeCase{u"x\ty", "x%09y"}, EncodeCase{u"\U0001F600", "%F0%9F%98%80"},
        EncodeCase{u"\xD800", "%EF%BF%BD"}, EncodeCase{u"", ""},
        EncodeCase{u"\xDC00" u"b", "%EF%BF%BDb"},
        EncodeCase{u"a\xD83D" u"b", "a%EF%BF%BDb"},        // high surrogate before a non-low
        EncodeCase{u"\xDE00\xD83D", "%EF%BF%BD%EF%BF%BD"},  // low then high: two lone units
        EncodeCase{u"\xD83D\xD83D\xDE00", "%EF%BF%BD%F0%9F%98%80"},
        EncodeCase{u"\u07FF\u0800\uFFFF", "%DF%BF%E0%A0%80%EF%BF%BF"},
        EncodeCase{u"a\rb\nc", "a%0Db%0Ac"},
        EncodeCase{std::u16string(u"ab\0cd", 5), "ab"},  // the first U+0000 ends the text
        EncodeCase{std::u16string(u"\0x", 2), ""},
        // Long enough for the eight-unit blocks: a fault in the middle of a block, and at its end.
        EncodeCase{u"abcdefg,hijklmno pqrstuv\u00E9", "abcdefg%2Chijklmno+pqrstuv%C3%A9"},
        EncodeCase{std::u16string(u"abcdefghij\0klmnopqrstuvwxyz", 27), "abcdefghij"}));

TEST(EncodeQuery, AllOfAsciiOnePieceEach) {
    const std::u16string passThrough =
        u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!$'()*-.@_";
    ASSERT_EQ(passThrough.size(), 72u);
    EXPECT_EQ(EncodeQuery(passThrough), Utf::EncodeUtf8(passThrough));
    int escaped = 0;
    for (char16_t c = 1; c < 0x80; ++c) {
        const std::string piece = EncodeQuery(std::u16string(1, c));
        if (passThrough.find(c) != std::u16string::npos) continue;
        if (c == u' ') {
            EXPECT_EQ(piece, "+");
            continue;
        }
        const char hex[] = "0123456789ABCDEF";
        EXPECT_EQ(piece, (std::string{'%', hex[c >> 4], hex[c & 0xF]})) << int(c);
        ++escaped;
    }
    EXPECT_EQ(escaped, 54);  // 55 others, the space among them
}

// A plain reference written from the rules, against the fast encoder on random texts that mix
// every kind of unit, at every alignment.
std::string Reference(std::u16string_view text) {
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
    std::string out;
    for (const unsigned char b : utf8) {
        if (std::isalnum(b) && b < 0x80) out += char(b);
        else if (keep.find(char(b)) != std::string::npos) out += char(b);
        else if (b == ' ') out += '+';
        else {
            out += '%';
            out += "0123456789ABCDEF"[b >> 4];
            out += "0123456789ABCDEF"[b & 0xF];
        }
    }
    return out;
}

TEST(EncodeQuery, MatchesThePlainRulesOnRandomText) {
    std::mt19937 random(12345);
    // Every kind of unit, mixed; and mostly ASCII words with now and then something else, so that
    // whole sixteen-unit blocks of one-for-one units and of ASCII with escapes come up too.
    const std::u16string mixed = u"aZ7 ,~%\r\n\u00E9\u691C\xD83D\xDE00\xFFFF\x7F\x80!_+\x01";
    const std::u16string prose = u"abcdefghijklmnopqrstuvwxyz       ABC.-'()0123456789";
    const std::u16string rare = u",?\u691C\u00E9\xD83D\xDE00\r\n\x7F";
    for (int round = 0; round < 4000; ++round) {
        std::u16string text(random() % 120, u'a');
        for (auto& u : text) {
            if (round % 2 == 0)
                u = mixed[random() % mixed.size()];
            else
                u = random() % 12 ? prose[random() % prose.size()] : rare[random() % rare.size()];
        }
        if (random() % 10 == 0 && !text.empty()) text[random() % text.size()] = u'\0';  // ends early
        ASSERT_EQ(EncodeQuery(text), Reference(text)) << testing::PrintToString(text);
    }
}

TEST(EncodeQuery, WorstCaseLengthIsNineUnitsPerUnit) {
    const std::u16string text(1000, u'\u691C');
    EXPECT_EQ(EncodeQuery(text).size(), 9000u);
    EXPECT_EQ(EncodeQuery(std::u16string(1001, u'\xD800')).size(), 9009u);
}

}  // namespace
