// Carrying one window's tick changes into a list file that someone else changed meanwhile: only
// the "#" of the changed services' lines moves, every other byte stays.

#include <gtest/gtest.h>

#include <random>

#include "ports/failure.h"
#include "searchlist/searchlist.h"

namespace {

// Checks a merge by its exact output bytes, first with a table of written cases and then with
// random files. In both, a list is parsed from the bytes a window read, its markers become tick
// states, a snapshot of those states is taken, and some ticks are altered. The merge then receives
// the file's present bytes, the altered entries and the snapshot, and what counts as the user's
// change is the difference between the last two. The remaining test covers present bytes that
// cannot be decoded, where the merge must throw.
const std::string M = "\xEF\xBB\xBF";  // the UTF-8 mark
const std::string A = "https://a.test/?q=";
const std::string B = "https://b.test/?q=";
const std::string C = "https://c.test/?q=";

// Widens each character by a zero byte, so only ASCII text comes out right, and puts the mark in
// front itself: "a" gives FF FE 61 00 in little-endian order and FE FF 00 61 in big-endian. The
// braces build a two-character string, which keeps the NUL that a C string would end at.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

// One merge from start to close. Read and Now are whole files with their marks, and may differ in
// encoding, line ends and order of lines.
struct MergeCase {
    const char* Name;
    std::string Read;                           // what the window read at start
    // The index counts entries parsed from Read, empty lines included: in A CR B LF CR C, C is
    // entry 3. The state is absolute, not a toggle, so {0, true} on an entry already ticked is no
    // change at all.
    std::vector<std::pair<size_t, bool>> User;  // the user's ticks: entry, new state
    std::string Now;                            // the file at the close
    // Equal to Now where the merge has nothing to carry over, or must leave the line alone.
    std::string Expected;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the struct; it makes
// a failing case show its name instead of its raw bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.Name; }

class ListFileMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(ListFileMerge, MovesOnlyTheChangedMarkers) {
    const MergeCase& c = GetParam();
    SearchList list = ParseListFile(c.Read);
    ApplyMarkers(list);
    // Must come after the markers are applied, since until then every entry is unticked and its
    // text still holds the "#", and before the loop below, or the user's changes would be part of
    // the snapshot and vanish.
    const std::vector<bool> before = TicksOf(list);
    for (const auto& [index, ticked] : c.User) list.Entries.at(index).Ticked = ticked;
    // The encoding of the list read at start is not passed, so the result's encoding can come only
    // from Now.
    EXPECT_EQ(MergeTickChanges(c.Now, list.Entries, before), c.Expected);
}

// Copies of a service pair in order when both files hold equally many: with A, B, A read and entry
// 2 unticked, the second A of the present file gets the "#". When the numbers differ, the changed
// copies vote: one A unticked and one ticked cancel out and the line stays, while a single agreed
// change goes to all copies. The names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ListFileMerge,
    testing::Values(
        MergeCase{"FileAsRead",
                  M + A + "\r\n#" + B + "\r\n" + C + "\r\n",
                  {{0, false}},
                  M + A + "\r\n#" + B + "\r\n" + C + "\r\n",
                  M + "#" + A + "\r\n#" + B + "\r\n" + C + "\r\n"},
        MergeCase{"NoChangeInTheWindow",
                  M + A + "\r\n",
                  {{0, true}},
                  M + "#" + A + "\nnew\n",
                  M + "#" + A + "\nnew\n"},
        MergeCase{"LineAddedWithLineEndsOfItsOwn",
                  M + A + "\r\n#" + B + "\r\n" + C + "\r\n",
                  {{0, false}},
                  M + A + "\nhttps://new.test/?q=\n#" + B + "\n" + C,
                  M + "#" + A + "\nhttps://new.test/?q=\n#" + B + "\n" + C},
        MergeCase{"OtherLineRemoved",
                  M + A + "\r\n#" + B + "\r\n" + C + "\r\n",
                  {{1, true}},
                  M + "#" + B + "\r\n" + C + "\r\n",
                  M + B + "\r\n" + C + "\r\n"},
        MergeCase{"ChangedServiceRemoved",
                  M + A + "\r\n#" + B + "\r\n",
                  {{0, false}},
                  M + "#" + B + "\r\n",
                  M + "#" + B + "\r\n"},
        MergeCase{"ChangedServiceNowListedTwice",
                  M + A + "\r\n#" + B + "\r\n",
                  {{0, false}},
                  M + A + "\r\n#" + B + "\r\n" + A + "\r\n",
                  M + "#" + A + "\r\n#" + B + "\r\n#" + A + "\r\n"},
        MergeCase{"ServiceListedTwiceInBothPairsInOrder",
                  M + A + "\r\n" + B + "\r\n" + A + "\r\n",
                  {{2, false}},
                  M + C + "\r\n" + A + "\r\n" + B + "\r\n" + A + "\r\n",
                  M + C + "\r\n" + A + "\r\n" + B + "\r\n#" + A + "\r\n"},
        MergeCase{"DisagreeingChangesOnAServiceNowListedOnce",
                  M + A + "\r\n#" + A + "\r\n",
                  {{0, false}, {1, true}},
                  M + A + "\r\n",
                  M + A + "\r\n"},
        // A service listed more than once: only the copies the user changed vote; the others
        // neither block an agreed change nor undo what another window did to them.
        MergeCase{"CopiesTheUserDidNotChangeDoNotVote",
                  M + A + "\r\n#" + A + "\r\n" + A + "\r\n",
                  {{0, false}},
                  M + A + "\r\n" + A + "\r\n",
                  M + "#" + A + "\r\n#" + A + "\r\n"},
        MergeCase{"AgreeingChangesOnAServiceNowListedOnce",
                  M + A + "\r\n" + A + "\r\n",
                  {{0, false}, {1, false}},
                  M + B + "\r\n" + A + "\r\n",
                  M + B + "\r\n#" + A + "\r\n"},
        MergeCase{"OtherWindowsChangeToTheCopyNotTouchedHereKept",
                  M + A + "\r\n" + A + "\r\n",
                  {{1, false}},
                  M + "#" + A + "\r\n" + A + "\r\n",
                  M + "#" + A + "\r\n#" + A + "\r\n"},
        MergeCase{"SameChangeMadeElsewhere",
                  M + A + "\r\n" + B + "\r\n",
                  {{0, false}},
                  M + "#" + A + "\r\n" + B + "\r\n",
                  M + "#" + A + "\r\n" + B + "\r\n"},
        MergeCase{"OtherWindowsChangeKept",
                  M + A + "\r\n" + B + "\r\n",
                  {{0, false}},
                  M + A + "\r\n#" + B + "\r\n",
                  M + "#" + A + "\r\n#" + B + "\r\n"},
        MergeCase{"TickingRemovesOneMarker",
                  M + "##c\r\n",
                  {{0, true}},
                  M + "x\r\n##c\r\n",
                  M + "x\r\n#c\r\n"},
        MergeCase{"EmptyService",
                  M + "#\r\n" + A + "\r\n",
                  {{0, true}},
                  M + A + "\r\n#\r\n",
                  M + A + "\r\n\r\n"},
        MergeCase{"LoneCrAndLfCrKept",
                  M + A + "\r" + B + "\n\r" + C,
                  {{3, false}},
                  M + A + "\r" + B + "\n\r" + C,
                  M + A + "\r" + B + "\n\r#" + C},
        MergeCase{"EncodingNowUtf16LittleEndian",
                  M + A + "\r\n#" + B + "\r\n",
                  {{0, false}},
                  Utf16(B + "\r\n" + A + "\r\n", false),
                  Utf16(B + "\r\n#" + A + "\r\n", false)},
        MergeCase{"EncodingNowUtf16BigEndian",
                  M + A + "\r\n#" + B + "\r\n",
                  {{1, true}},
                  Utf16("#" + B + "\n" + A, true),
                  Utf16(B + "\n" + A, true)},
        MergeCase{"OddLastByteKept",
                  M + A + "\r\n",
                  {{0, false}},
                  Utf16(A + "\r\n", false) + "x",
                  Utf16("#" + A + "\r\n", false) + "x"},
        MergeCase{"EncodingNowUtf8",
                  A + "\r\n" + B + "\r\n",
                  {{1, false}},
                  M + A + "\r\n" + B + "\r\n",
                  M + A + "\r\n#" + B + "\r\n"},
        // Where taking the marker away would change the other lines, the line keeps it: an empty
        // service between a lone CR and an LF, or at the very end without a line end, would vanish;
        // a file without a mark would start with one.
        MergeCase{"EmptyServiceBetweenLoneCrAndLfKeepsItsMarker",
                  M + A + "\r#\n",
                  {{1, true}},
                  M + A + "\r#\n",
                  M + A + "\r#\n"},
        MergeCase{"EmptyServiceAtTheEndKeepsItsMarker",
                  M + A + "\r\n#",
                  {{1, true}},
                  M + A + "\r\n#",
                  M + A + "\r\n#"},
        MergeCase{"MarkerOnTheFirstLineOfAnUnmarkedListGoes",
                  "#" + A + "\r\n" + B + "\r\n",
                  {{0, true}},
                  "#" + A + "\r\n" + B,
                  A + "\r\n" + B},
        MergeCase{"MarkerBeforeAByteOrderMarkStays",
                  "#\xFF\xFEx\r\n",
                  {{0, true}},
                  "#\xFF\xFEx\r\n",
                  "#\xFF\xFEx\r\n"},
        // Without a mark the lines of other bytes are kept as they are, not decoded and re-encoded.
        MergeCase{"OtherBytesWithoutAMarkKept",
                  A + "\r\n",
                  {{0, false}},
                  "\xC0\xFF\x81 \x82\xA0\r\n" + A + "\r\n\x80\x1A",
                  "\xC0\xFF\x81 \x82\xA0\r\n#" + A + "\r\n\x80\x1A"}),
    [](const auto& c) { return std::string(c.param.Name); });

// Random files and random ticks: whatever the bytes, a merge keeps every line and changes a line
// only by its marker, and merging the same changes again changes nothing more.
TEST(ListFileMergeProperties, OnlyMarkersMoveAndASecondMergeChangesNothing) {
    // The fixed seed repeats the same rounds on the next run, so a failure can be reproduced.
    std::mt19937 random(20261215);
    // So few pieces make equal lines in two unrelated files likely, without which a merge would
    // rarely have anything to move. Being an array and not a string literal, it has no terminator,
    // so sizeof is exactly the number of pieces and the NUL among them is drawn like the rest.
    const char pieces[] = {'a',    'b',    '#',    '\r',   '\n',   '\0', '\xEF',
                           '\xBB', '\xBF', '\xFF', '\xFE', '\xC0', 'x'};
    const auto randomFile = [&] {
        std::string bytes;
        // About one file in three starts with a whole mark, half of those the UTF-8 one; the
        // others can still get one by chance from the pieces.
        if (random() % 3 == 0) bytes = random() % 2 ? M : (random() % 2 ? "\xFF\xFE" : "\xFE\xFF");
        // Zero to 23 pieces, so empty files and marks standing alone occur too.
        for (int i = static_cast<int>(random() % 24); i > 0; --i)
            bytes += pieces[random() % sizeof pieces];
        return bytes;
    };
    int merges = 0;
    for (int round = 0; round < 20000; ++round) {
        SearchList list;
        try {
            list = ParseListFile(randomFile());
        } catch (const Failure&) {
            // No list, so no ticks to carry; the round is not counted as a merge.
            continue;
        }
        ApplyMarkers(list);
        const std::vector<bool> before = TicksOf(list);
        for (auto& entry : list.Entries)
            if (random() % 2) entry.Ticked = !entry.Ticked;
        const std::string now = randomFile();
        SearchList found;
        try {
            found = ParseListFile(now);
        } catch (const Failure&) {
            // A file that cannot be parsed must be refused even in a round where no tick was
            // flipped.
            EXPECT_THROW(MergeTickChanges(now, list.Entries, before), Failure);
            continue;
        }
        std::string once;
        try {
            once = MergeTickChanges(now, list.Entries, before);
        } catch (const Failure&) {
            // Only where a code page's decoder may read a line end into a broken character.
            EXPECT_EQ(found.Encoding, ListFileEncoding::SystemCodePage)
                << testing::PrintToString(now);
            continue;
        }
        // The second merge meets lines that already have the wanted state: an unticked "a" is now
        // "#a" and must not become "##a".
        ASSERT_EQ(MergeTickChanges(once, list.Entries, before), once)
            << testing::PrintToString(now);
        // Markers are applied neither here nor to the list parsed from the present file, so the
        // texts compared below are whole lines with their "#".
        const SearchList merged = ParseListFile(once);
        // Also keeps the index below within both lists; the assertion leaves the test when the
        // sizes differ.
        ASSERT_EQ(merged.Entries.size(), found.Entries.size()) << testing::PrintToString(now);
        for (size_t i = 0; i < found.Entries.size(); ++i) {
            const std::u16string& was = found.Entries[i].Text;
            const std::u16string& is = merged.Entries[i].Text;
            // A line may stay, gain one "#" or lose one: "#a" may become "##a" or "a", but never
            // "b".
            ASSERT_TRUE(is == was || is == u"#" + was || u"#" + is == was)
                << testing::PrintToString(now);
        }
        ++merges;
    }
    // Guards against a test that passes by skipping: more than half of the 20000 rounds must have
    // reached the last check.
    EXPECT_GT(merges, 10000);
}

TEST(ListFileMergeErrors, UndecodableFileIsRefusedWithTheDecodingMessage) {
    // Unticked here and ticked in the snapshot passed below, so there is a real change to carry.
    const std::vector<SearchEntry> entries{{u"https://a.test/?q=", false}};
    // The first file holds the changed service on a good line before the bad byte, and still
    // nothing may be merged; the second has half a UTF-16 unit after its mark.
    for (const std::string& now : {M + A + "\r\n\xC0\r\n", std::string("\xFF\xFE\x41")}) {
        try {
            MergeTickChanges(now, entries, {true});
            ADD_FAILURE() << "merged into an undecodable file";
        } catch (const Failure& failure) {
            EXPECT_EQ(
                failure.Message,
                u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません");
        }
    }
}

}  // namespace
