#include "search/encodequery.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "search/encodequery_kernels.h"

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
        EncodeCase{u"\xDC00"
                   u"b",
                   "%EF%BF%BDb"},
        EncodeCase{u"a\xD83D"
                   u"b",
                   "a%EF%BF%BDb"},                          // high surrogate before a non-low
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

// A plain reference written from the rules, one code point at a time, with its own UTF-8: the
// fast encoder's tables and vector kernels are checked against it.
std::string Reference(std::u16string_view text) {
    std::string out;
    const auto escape = [&](unsigned byte) {
        out += '%';
        out += "0123456789ABCDEF"[byte >> 4];
        out += "0123456789ABCDEF"[byte & 0xF];
    };
    const std::string keep = "!$'()*-.@_";
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                keep.find(char(c)) != std::string::npos)
                out += char(c);
            else if (c == ' ')
                out += '+';
            else
                escape(c);
        } else if (c < 0x800) {
            escape(0xC0 | c >> 6);
            escape(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            escape(0xE0 | c >> 12);
            escape(0x80 | (c >> 6 & 0x3F));
            escape(0x80 | (c & 0x3F));
        } else {
            escape(0xF0 | c >> 18);
            escape(0x80 | (c >> 12 & 0x3F));
            escape(0x80 | (c >> 6 & 0x3F));
            escape(0x80 | (c & 0x3F));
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
        if (random() % 10 == 0 && !text.empty())
            text[random() % text.size()] = u'\0';  // ends early
        ASSERT_EQ(EncodeQuery(text), Reference(text)) << testing::PrintToString(text);
    }
}

TEST(EncodeQuery, WorstCaseLengthIsNineUnitsPerUnit) {
    const std::u16string text(1000, u'\u691C');
    EXPECT_EQ(EncodeQuery(text).size(), 9000u);
    EXPECT_EQ(EncodeQuery(std::u16string(1001, u'\xD800')).size(), 9009u);
}

// Every kernel on its own, whatever this processor would pick. Each vector kernel takes sixteen
// ASCII units, or eight mixed ones, at a time, and the measuring pass walks the blocks differently
// from the writing pass: every unit goes at the start, middle and end of a block and at the very
// end of the text, among one-for-one letters and among Japanese characters.
class EncodeKernels : public testing::TestWithParam<EncodeKernel> {};

}  // namespace

void PrintTo(EncodeKernel kernel, std::ostream* out) {
    *out << (kernel == EncodeKernel::Scalar ? "Scalar"
             : kernel == EncodeKernel::Sse2 ? "Sse2"
                                            : "Ssse3");
}

namespace {

// Both passes, into a buffer whose bytes past the room the result may use must stay as they were.
std::string EncodeThrough(EncodeKernel kernel, std::u16string_view text, bool& overran) {
    constexpr size_t Guard = 64;
    constexpr char Untouched = '\x5A';
    size_t end = 0;
    const size_t length = MeasureEncodedWith(kernel, text, end);
    std::string buffer(length + EncodeWriteSlack + Guard, Untouched);
    WriteEncodedWith(kernel, text, end, buffer.data());
    overran = buffer.substr(length + EncodeWriteSlack) != std::string(Guard, Untouched);
    buffer.resize(length);
    return buffer;
}

TEST_P(EncodeKernels, EveryUnitAtEveryPositionOfTheBlocks) {
    if (!EncodeKernelAvailable(GetParam())) GTEST_SKIP() << "this processor cannot run the kernel";
    std::u16string ascii, japanese;
    const std::u16string kanji = u"検索日本語のテキスト";
    for (size_t i = 0; i < 64; ++i) {
        ascii += char16_t(u'a' + i % 26);
        japanese += kanji[i % kanji.size()];
    }
    std::vector<std::u16string> units;
    for (char16_t u = 0; u < 0x80; ++u) units.emplace_back(1, u);
    for (const char16_t u :
         {u'\x80', u'\x7FF', u'\x800', u'\xFFFD', u'\xFFFF', u'\xD800', u'\xDFFF'})
        units.emplace_back(1, u);
    units.push_back(u"\xD83D\xDE00");  // ends at the position: split across a block edge
    std::vector<std::string> wrong;
    for (const std::u16string* base : {&ascii, &japanese}) {
        for (const size_t at : {0, 5, 15, 16, 31, 32, 40, 63}) {
            for (const std::u16string& unit : units) {
                std::u16string text = *base;
                const size_t from = at + 1 >= unit.size() ? at + 1 - unit.size() : 0;
                text.replace(from, unit.size(), unit);
                bool overran = false;
                const std::string encoded = EncodeThrough(GetParam(), text, overran);
                const std::string expected = Reference(text);
                if (encoded == expected && !overran) continue;
                std::ostringstream what;
                what << std::hex;
                for (const char16_t u : unit) what << "0x" << unsigned(u) << ' ';
                what << std::dec << "ending at " << at
                     << (base == &ascii ? " among letters" : " among Japanese")
                     << (overran ? ": stored past its room" : "") << "\n  got  " << encoded
                     << "\n  want " << expected;
                wrong.push_back(what.str());
            }
        }
    }
    std::string first;
    for (size_t i = 0; i < wrong.size() && i < 5; ++i) first += "\n" + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " texts encoded wrongly, among them:" << first;
}

INSTANTIATE_TEST_SUITE_P(Each, EncodeKernels,
                         testing::Values(EncodeKernel::Scalar, EncodeKernel::Sse2,
                                         EncodeKernel::Ssse3),
                         [](const auto& c) { return testing::PrintToString(c.param); });

}  // namespace
