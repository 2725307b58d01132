// The list file's bytes <-> the list: byte-order marks, decoding, lines, tick markers and the
// written form.

#include <gtest/gtest.h>

#include "ports/codepage.h"
#include "ports/failure.h"
#include "ports/utf.h"
#include "searchlist/listfile_internal.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

const std::string Utf8Mark = "\xEF\xBB\xBF";
const std::u16string DecodingMessage =
    u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません";

std::vector<std::u16string> Texts(const SearchList& list) {
    std::vector<std::u16string> texts;
    for (const auto& e : list.Entries) texts.push_back(e.Text);
    return texts;
}

std::u16string DecodingFailure(const std::string& bytes) {
    try {
        ParseListFile(bytes);
    } catch (const Failure& failure) {
        return failure.Message;
    }
    return u"(no failure)";
}

std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

struct LineCase {
    const char* Name;
    std::string Text;  // after the UTF-8 mark
    std::vector<std::u16string> Lines;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.Name; }

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, SplitsAsTheFormatSays) {
    const SearchList list = ParseListFile(Utf8Mark + GetParam().Text);
    EXPECT_EQ(list.Encoding, ListFileEncoding::Utf8);
    EXPECT_EQ(Texts(list), GetParam().Lines);
    for (const auto& e : list.Entries) EXPECT_FALSE(e.Ticked);
}

// The same rules on the bytes, as the close's merge reads them: in the UTF-8 form one byte a unit,
// in both UTF-16 orders two.
TEST_P(LineRules, SplitsTheBytesAsTheText) {
    const std::u16string text = Utf::DecodeUtf8Strict(GetParam().Text).value();
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
             {"UTF-8", Utf8Mark + GetParam().Text},
             {"UTF-16 LE", "\xFF\xFE" + Utf16(text, false)},
             {"UTF-16 BE", "\xFE\xFF" + Utf16(text, true)}}) {
        SCOPED_TRACE(name);
        const ListFile::FileLines file = ListFile::SplitFileLines(bytes);
        std::vector<std::u16string> lines;
        for (const auto& [begin, end] : file.Lines) {
            const size_t from = file.ByteAt(begin);
            lines.push_back(ListFile::DecodeText(file.Bytes.substr(from, file.ByteAt(end) - from),
                                                 file.Bom.Encoding));
        }
        EXPECT_EQ(lines, GetParam().Lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    testing::Values(LineCase{"Empty", "", {}}, LineCase{"OneLineNoEnd", "a", {u"a"}},
                    LineCase{"CrLf", "a\r\nb\r\n", {u"a", u"b"}},
                    LineCase{"MixedEnds", "a\nb\rc\r\nd", {u"a", u"b", u"c", u"d"}},
                    LineCase{"LfCrGivesEmptyLine", "a\n\rb", {u"a", u"", u"b"}},
                    LineCase{"LfLf", "a\n\nb", {u"a", u"", u"b"}},
                    LineCase{"CrCr", "a\r\rb", {u"a", u"", u"b"}},
                    LineCase{"CrLfCrLf", "a\r\n\r\nb", {u"a", u"", u"b"}},
                    LineCase{"TwoCrLfAtEnd", "a\r\n\r\n", {u"a", u""}},
                    LineCase{"OnlyEmptyLine", "\r\n", {u""}},
                    LineCase{"NothingTrimmed", " x \t\r\n", {u" x \t"}},
                    LineCase{"OtherBreaksAreText",
                             "a\fb\vc\xC2\x85\xE2\x80\xA8\xE2\x80\xA9",
                             {u"a\fb\vc\u0085\u2028\u2029"}},
                    LineCase{"MarkersKeptByTheRead", "#a\r\n##b", {u"#a", u"##b"}},
                    LineCase{"Japanese", "検索\r\n", {u"検索"}},
                    LineCase{
                        "NulKeptInLine", std::string("a\0b\r\n", 5), {std::u16string(u"a\0b", 3)}}),
    [](const auto& c) { return std::string(c.param.Name); });

TEST(ListFormat, MarksSelectTheEncodingInTheirOrder) {
    EXPECT_EQ(ParseListFile("\xEF\xBB\xBF"
                            "a")
                  .Encoding,
              ListFileEncoding::Utf8);
    EXPECT_EQ(ParseListFile("\xFF\xFE" + Utf16(u"a", false)).Encoding,
              ListFileEncoding::Utf16LittleEndian);
    EXPECT_EQ(ParseListFile("\xFE\xFF" + Utf16(u"a", true)).Encoding,
              ListFileEncoding::Utf16BigEndian);
    EXPECT_EQ(ParseListFile("a").Encoding, ListFileEncoding::SystemCodePage);
    // A mark counts only when the whole of it is there, and only at the start.
    EXPECT_EQ(ParseListFile("\xEF\xBB").Encoding, ListFileEncoding::SystemCodePage);
    EXPECT_EQ(ParseListFile("a\xEF\xBB\xBF").Encoding, ListFileEncoding::SystemCodePage);
    // UTF-32 is not recognised: FF FE 00 00 is UTF-16 little-endian, a NUL unit first.
    const SearchList utf32 = ParseListFile(std::string("\xFF\xFE\0\0a\0\0\0", 8));
    EXPECT_EQ(utf32.Encoding, ListFileEncoding::Utf16LittleEndian);
    EXPECT_EQ(Texts(utf32), (std::vector<std::u16string>{std::u16string(u"\0a\0", 3)}));
}

TEST(ListFormat, MarkAloneGivesNoEntriesButItsEncoding) {
    for (const auto& [bytes, encoding] : std::vector<std::pair<std::string, ListFileEncoding>>{
             {"\xEF\xBB\xBF", ListFileEncoding::Utf8},
             {"\xFF\xFE", ListFileEncoding::Utf16LittleEndian},
             {"\xFE\xFF", ListFileEncoding::Utf16BigEndian},
             {"", ListFileEncoding::SystemCodePage}}) {
        const SearchList list = ParseListFile(bytes);
        EXPECT_TRUE(list.Entries.empty());
        EXPECT_EQ(list.Encoding, encoding);
    }
}

TEST(ListFormat, Utf16BothOrdersAcceptAnyUnit) {
    const std::u16string text = u"検索\r\n\xD800x\r\n\U0001F600";
    for (const bool bigEndian : {false, true}) {
        const std::string bytes = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + Utf16(text, bigEndian);
        EXPECT_EQ(Texts(ParseListFile(bytes)),
                  (std::vector<std::u16string>{u"検索", u"\xD800x", u"\U0001F600"}));
        // An odd last byte is ignored.
        EXPECT_EQ(Texts(ParseListFile(bytes + "Z")).size(), 3u);
    }
}

TEST(ListFormat, OneByteAfterUtf16MarkIsADecodingFailure) {
    EXPECT_EQ(DecodingFailure("\xFF\xFE"
                              "a"),
              DecodingMessage);
    EXPECT_EQ(DecodingFailure("\xFE\xFF"
                              "a"),
              DecodingMessage);
    // Three bytes after the mark: one unit and an ignored byte.
    EXPECT_EQ(Texts(ParseListFile(std::string("\xFF\xFE"
                                              "a\0b",
                                              5))),
              (std::vector<std::u16string>{u"a"}));
}

TEST(ListFormat, StrictUtf8RejectsEveryIllFormedSequence) {
    const std::vector<std::string> bad = {
        "\x80",              // stray continuation byte
        "\xC0\xAF",          // overlong, C0
        "\xC1\xBF",          // overlong, C1
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xF0\x80\x80\xAF",  // overlong four-byte form
        "\xED\xA0\x80",      // encoded high surrogate
        "\xED\xBF\xBF",      // encoded low surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",  // lead byte never used
        "\xFF",              // never used
        "\xE6\xA4",          // truncated at the end
        "\xE6\xA4"
        "a",     // truncated before ASCII
        "\xC3",  // truncated two-byte form
    };
    for (const std::string& sequence : bad) {
        SCOPED_TRACE(testing::PrintToString(sequence));
        // Lines before and after the fault: none of them is taken.
        EXPECT_EQ(DecodingFailure(Utf8Mark + "good\r\n" + sequence + "\r\nmore"), DecodingMessage);
    }
    // The largest and the edges of every range are well-formed.
    EXPECT_EQ(
        Texts(ParseListFile(
            Utf8Mark + "\xF4\x8F\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80\xEE\x80\x80\xF0\x90\x80\x80")),
        (std::vector<std::u16string>{u"\U0010FFFF\u0080\u07FF\u0800\uE000\U00010000"}));
}

TEST(ListFormat, MarkersAsTheFileSaysThem) {
    SearchList list =
        ParseListFile(Utf8Mark + "a\r\n#b\r\n##c\r\n#\r\n\r\n #x\r\nx \r\n\xEF\xBC\x83y");
    ApplyMarkers(list);
    const std::vector<SearchEntry> expected = {
        {u"a", true}, {u"b", false},  {u"#c", false}, {u"", false},
        {u"", true},  {u" #x", true}, {u"x ", true},  {u"＃y", true},  // full-width # is text
    };
    EXPECT_EQ(list.Entries, expected);
    EXPECT_EQ(FormatListFile(list),
              Utf8Mark + "a\r\n#b\r\n##c\r\n#\r\n\r\n #x\r\nx \r\n\xEF\xBC\x83y\r\n");
}

TEST(ListFormat, TickChangesRoundTripThroughTheWrittenForm) {
    SearchList list = ParseListFile(Utf8Mark + "a\r\n#b\r\n##c\r\n#");
    ApplyMarkers(list);
    list.Entries[0].Ticked = false;  // "a" unticked: "#a"
    list.Entries[1].Ticked = true;   // "b" ticked: "b"
    list.Entries[2].Ticked = true;  // "#c" ticked: written "#c", so the next run shows "c" unticked
    list.Entries[3].Ticked = true;  // empty ticked: an empty line
    const std::string written = FormatListFile(list);
    EXPECT_EQ(written, Utf8Mark + "#a\r\nb\r\n#c\r\n\r\n");
    SearchList next = ParseListFile(written);
    ApplyMarkers(next);
    EXPECT_EQ(next.Entries,
              (std::vector<SearchEntry>{{u"a", false}, {u"b", true}, {u"c", false}, {u"", true}}));
}

TEST(ListFormat, WrittenInTheEncodingItWasReadIn) {
    const std::u16string text = u"#検索\r\nb\r\n";
    for (const bool bigEndian : {false, true}) {
        const std::string bytes = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + Utf16(text, bigEndian);
        SearchList list = ParseListFile(bytes);
        ApplyMarkers(list);
        EXPECT_EQ(FormatListFile(list), bytes);
    }
    // Lone LF and no final end become CR LF after every line.
    SearchList list = ParseListFile(Utf8Mark + "a\nb");
    ApplyMarkers(list);
    EXPECT_EQ(FormatListFile(list), Utf8Mark + "a\r\nb\r\n");
}

TEST(ListFormat, NulInsideALineIsKeptWhole) {
    // A UTF-16 file read without a mark holds NULs; what the program read, it writes back.
    const std::string bytes("a\0b\0\r\0\n\0", 8);
    SearchList list = ParseListFile(bytes);
    ApplyMarkers(list);
    EXPECT_EQ(Texts(list),
              (std::vector<std::u16string>{std::u16string(u"a\0b\0", 4), std::u16string(1, u'\0'),
                                           std::u16string(1, u'\0')}));
    const std::string mark = Platform::SystemCodePageIsUtf8() ? Utf8Mark : "";
    EXPECT_EQ(FormatListFile(list), mark + std::string("a\0b\0\r\n\0\r\n\0\r\n", 12));
}

TEST(ListFormat, SystemCodePageAsciiRoundTrips) {
    const std::string bytes = "https://example.com/?q=\r\n#http://a.test/s?x=\r\n";
    SearchList list = ParseListFile(bytes);
    EXPECT_EQ(list.Encoding, ListFileEncoding::SystemCodePage);
    ApplyMarkers(list);
    // Where the code page is UTF-8 the written file gains the UTF-8 mark.
    EXPECT_EQ(FormatListFile(list), (Platform::SystemCodePageIsUtf8() ? Utf8Mark : "") + bytes);
}

TEST(ListFormat, EmptyListIsWrittenAsTheMarkAlone) {
    for (const auto& [encoding, bytes] : std::vector<std::pair<ListFileEncoding, std::string>>{
             {ListFileEncoding::Utf8, Utf8Mark},
             {ListFileEncoding::Utf16LittleEndian, "\xFF\xFE"},
             {ListFileEncoding::Utf16BigEndian, "\xFE\xFF"},
             {ListFileEncoding::SystemCodePage,
              Platform::SystemCodePageIsUtf8() ? Utf8Mark : ""}}) {
        SearchList list;
        list.Encoding = encoding;
        EXPECT_EQ(FormatListFile(list), bytes);
    }
}

}  // namespace
