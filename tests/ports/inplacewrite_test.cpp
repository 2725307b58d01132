// The format and steps of a list written in place (ports/inplacewrite.h), on a file in memory that
// a test may stop at any step, or at any byte of any write: whatever is left reads as the old list
// or the new one, and the next write puts it in order.

#include "ports/inplacewrite.h"

#include <gtest/gtest.h>

#include "ports/files.h"
#include "testsupport.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using InPlaceWrite::Block;
using InPlaceWrite::Result;
using InPlaceWrite::Step;

// Thrown to stop a write where a kill would: the memory file keeps what went in.
struct Killed {};

// A file in memory. It may stop (throw Killed) once `BytesBeforeKill` more bytes have gone in, in
// the middle of a write, or refuse every write past `SizeLimit` (as a full disk does).
class MemoryFile : public InPlaceWrite::File {
  public:
    explicit MemoryFile(std::string bytes) : Bytes(std::move(bytes)) {}
    std::string Bytes;
    std::optional<size_t> BytesBeforeKill;
    std::optional<size_t> SizeLimit;
    std::optional<size_t>
        RefusedCall;      // the call of this number (from 0) is refused, doing nothing
    bool Atomic = false;  // the next write goes in whole or not at all (a header in one page)
    std::vector<std::string> Calls;

    bool Refused(const char* call) {
        Calls.push_back(call);
        return RefusedCall && Calls.size() == *RefusedCall + 1;
    }
    bool ReadAll(std::string& bytes) override {
        bytes = Bytes;
        return true;
    }
    bool WriteAt(std::uint64_t offset, std::string_view bytes) override {
        if (Refused("write")) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (BytesBeforeKill && *BytesBeforeKill == 0) throw Killed{};
            const size_t at = static_cast<size_t>(offset) + i;
            if (SizeLimit && at >= *SizeLimit) return false;
            if (Bytes.size() <= at) Bytes.resize(at + 1, '\0');
            Bytes[at] = bytes[i];
            if (BytesBeforeKill) --*BytesBeforeKill;
        }
        return true;
    }
    bool Truncate(std::uint64_t length) override {
        if (Refused("truncate")) return false;
        Bytes.resize(static_cast<size_t>(length), '\0');
        return true;
    }
    bool Flush() override { return !Refused("flush"); }
};

std::string ListOf(const std::string& file, bool* interrupted = nullptr) {
    bool stopped = false;
    const std::string list(InPlaceWrite::ListBytes(file, stopped));
    if (interrupted) *interrupted = stopped;
    return list;
}

// Lists of every kind of length against each other: shorter, longer, equal, empty, across a page.
struct Pair {
    std::string Old, New;
};
std::vector<Pair> Pairs() {
    const std::string utf16 =
        std::string("\xFF\xFE", 2) + std::string("a\0\r\0\n\0#\0b\0\r\0\n\0", 14);
    const std::string longer = "\xEF\xBB\xBFhttps://a.example/?q=\r\n#https://b.example/?q=\r\n";
    return {
        {"a\r\nb\r\n", "#a\r\nb\r\n"},
        {"#a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\n", "b\r\n"},
        {"", longer},
        {longer, ""},
        {utf16, utf16.substr(0, 8)},
        {utf16.substr(0, 8), utf16},
        {std::string(4070, 'x'), std::string(4080, 'y')},  // the header would cross a page
        {std::string(9000, 'o'), std::string(100, 'n')},
    };
}

TEST(InPlaceWrite, BlockStandsPastBothListsAndItsHeaderInOnePage) {
    EXPECT_EQ(InPlaceWrite::BlockPosition(10, 20), 20u);
    EXPECT_EQ(InPlaceWrite::BlockPosition(20, 10), 20u);
    EXPECT_EQ(InPlaceWrite::BlockPosition(0, 0), 0u);
    EXPECT_EQ(InPlaceWrite::BlockPosition(4096 - 40, 1), 4096u - 40);
    EXPECT_EQ(InPlaceWrite::BlockPosition(4096 - 39, 1), 4096u);
    EXPECT_EQ(InPlaceWrite::BlockPosition(4096, 5), 4096u);
    EXPECT_EQ(InPlaceWrite::BlockPosition(1, 8191), 8192u);
    EXPECT_EQ(InPlaceWrite::HeaderMagic[0], '\0');
    EXPECT_EQ(InPlaceWrite::FooterMagic[0], '\0');
    // A list at the limit with a block after it is still read.
    const std::uint64_t limit = Platform::ListFileSizeLimit;
    EXPECT_GE(InPlaceWrite::FileSizeLimit, InPlaceWrite::BlockPosition(limit, limit) +
                                               InPlaceWrite::HeaderSize + 2 * limit +
                                               InPlaceWrite::FooterSize);
}

TEST(InPlaceWrite, PlainListsAreThemselves) {
    for (const Pair& pair : Pairs()) {
        bool interrupted = true;
        EXPECT_EQ(ListOf(pair.Old, &interrupted), pair.Old);
        EXPECT_FALSE(interrupted);
        EXPECT_EQ(InPlaceWrite::FindBlock(pair.New).What, Block::Kind::None);
    }
    // Bytes that look like a block but are not one that a write made stay as they are; a header
    // where its own lengths put it is a block begun, and one where they do not ends a list that
    // was edited to another length since.
    const std::string header = InPlaceWrite::EncodeHeader(3, 3);
    const struct {
        std::string File, List;
    } rows[] = {
        {"abc" + header, "abc"},
        {"abcd" + header, "abcd"},
        {"abc" + header.substr(0, 16), "abc" + header.substr(0, 16)},
        {std::string(InPlaceWrite::FooterMagic, 16) + std::string(16, '\0'),
         std::string(InPlaceWrite::FooterMagic, 16) + std::string(16, '\0')},
    };
    for (const auto& row : rows) {
        bool interrupted = false;
        EXPECT_EQ(ListOf(row.File, &interrupted), row.List);
        EXPECT_EQ(interrupted, row.File != row.List);
    }
}

// The write, stopped at each of its steps: before the footer is in, the old list; from then on,
// the new one. The next write puts the file in order and ends with only its own bytes.
TEST(InPlaceWrite, StoppedAtEachStepTheFileReadsAsOneListAndIsPutInOrder) {
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(std::to_string(pair.Old.size()) + " -> " + std::to_string(pair.New.size()));
        if (pair.Old == pair.New) continue;
        std::vector<Step> steps;
        {
            MemoryFile file(pair.Old);
            InPlaceWrite::SetStepHook([&](Step step) { steps.push_back(step); });
            EXPECT_EQ(InPlaceWrite::Write(file, pair.New), Result::Written);
            InPlaceWrite::SetStepHook(nullptr);
            EXPECT_EQ(file.Bytes, pair.New);
        }
        ASSERT_GE(steps.size(), 10u);
        for (size_t stop = 0; stop < steps.size(); ++stop) {
            SCOPED_TRACE(InPlaceWrite::StepName(steps[stop]));
            MemoryFile file(pair.Old);
            size_t reached = 0;
            InPlaceWrite::SetStepHook([&](Step) {
                if (reached++ == stop) throw Killed{};
            });
            EXPECT_THROW(InPlaceWrite::Write(file, pair.New), Killed);
            InPlaceWrite::SetStepHook(nullptr);
            const bool newer = steps[stop] >= Step::FooterWritten;
            bool interrupted = false;
            EXPECT_EQ(ListOf(file.Bytes, &interrupted), newer ? pair.New : pair.Old);
            EXPECT_EQ(interrupted, steps[stop] < Step::Cut);
            // The next start's repair: the list it read, written back.
            const std::string list = ListOf(file.Bytes);
            EXPECT_EQ(InPlaceWrite::Write(file, list), Result::Written);
            EXPECT_EQ(file.Bytes, list);
        }
    }
}

// Stopped at any byte of any write but the header's (which goes in whole: one page), the same.
TEST(InPlaceWrite, StoppedAtAnyByteTheFileReadsAsOneList) {
    for (const Pair& pair : Pairs()) {
        if (pair.Old.size() + pair.New.size() > 200 || pair.Old == pair.New) continue;
        SCOPED_TRACE(pair.Old + " -> " + pair.New);
        for (size_t budget = 0;; ++budget) {
            MemoryFile file(pair.Old);
            const std::string header = InPlaceWrite::EncodeHeader(pair.Old.size(), pair.New.size());
            // The header goes in whole or not at all.
            file.BytesBeforeKill = budget < header.size() ? 0 : budget;
            bool stopped = false;
            try {
                EXPECT_EQ(InPlaceWrite::Write(file, pair.New), Result::Written);
            } catch (const Killed&) {
                stopped = true;
            }
            const std::string list = ListOf(file.Bytes);
            EXPECT_TRUE(list == pair.Old || list == pair.New) << "stopped after " << budget;
            if (!stopped) break;
            file.BytesBeforeKill.reset();
            EXPECT_EQ(InPlaceWrite::Write(file, list), Result::Written);
            EXPECT_EQ(file.Bytes, list);
        }
    }
}

// A block written and then stopped again while the repair wrote over it: still the same list.
TEST(InPlaceWrite, StoppedRepairLeavesTheSameList) {
    const Pair pair{"a\r\nb\r\n", "#a\r\n#b\r\nc\r\n"};
    MemoryFile file(pair.Old);
    InPlaceWrite::SetStepHook([](Step step) {
        if (step == Step::ListHalfWritten) throw Killed{};
    });
    EXPECT_THROW(InPlaceWrite::Write(file, pair.New), Killed);
    const std::string left = file.Bytes;
    // The repair of that is itself stopped at each of its moments.
    for (int stop = 0; stop < 20; ++stop) {
        MemoryFile again(left);
        int reached = 0;
        InPlaceWrite::SetStepHook([&](Step) {
            if (reached++ == stop) throw Killed{};
        });
        try {
            InPlaceWrite::Write(again, ListOf(left));
        } catch (const Killed&) {
        }
        InPlaceWrite::SetStepHook(nullptr);
        EXPECT_EQ(ListOf(again.Bytes), pair.New) << stop;
        EXPECT_LE(again.Bytes.size(), left.size()) << "never more than one block";
    }
    InPlaceWrite::SetStepHook(nullptr);
}

// A write that the disk refuses part way through its block: the file is cut back to the old list.
// One refused after the block: the old list is written back, the block cut away.
TEST(InPlaceWrite, RefusedWriteLeavesTheOldListExactly) {
    const std::string old = "a\r\nb\r\n", longer = std::string(300, 'n');
    for (size_t limit = 0; limit < old.size() + InPlaceWrite::BlockPosition(6, 300) + 400;
         limit += 7) {
        MemoryFile file(old);
        file.SizeLimit = limit;
        const Result result = InPlaceWrite::Write(file, longer);
        if (result == Result::Written) {
            EXPECT_EQ(file.Bytes, longer);
            break;
        }
        EXPECT_EQ(result, Result::NotWritten);
        EXPECT_EQ(file.Bytes, old) << limit;
    }
}

// Any one call refused (a write, a flush, the cut), in the block, over the list, or at the cut:
// the old list, exactly.
TEST(InPlaceWrite, AnyRefusedCallLeavesTheOldListExactly) {
    for (const Pair& pair : Pairs()) {
        if (pair.Old == pair.New) continue;
        for (size_t refused = 0;; ++refused) {
            MemoryFile file(pair.Old);
            file.RefusedCall = refused;
            if (InPlaceWrite::Write(file, pair.New) == Result::Written) {
                EXPECT_EQ(file.Bytes, pair.New);
                EXPECT_GT(refused, 5u);
                break;
            }
            EXPECT_TRUE(file.Bytes == pair.Old) << refused;
        }
    }
}

// The block's bytes are checked: one changed byte, and the block is not taken as whole.
TEST(InPlaceWrite, DamagedBlockIsNotTakenAsTheNewList) {
    const std::string old = "old\r\nlist\r\n", list = "#old\r\nlist\r\n";
    MemoryFile file(old);
    InPlaceWrite::SetStepHook([](Step step) {
        if (step == Step::BlockFlushed) throw Killed{};
    });
    EXPECT_THROW(InPlaceWrite::Write(file, list), Killed);
    InPlaceWrite::SetStepHook(nullptr);
    EXPECT_EQ(InPlaceWrite::FindBlock(file.Bytes).What, Block::Kind::Complete);
    EXPECT_EQ(ListOf(file.Bytes), list);
    const size_t payload = static_cast<size_t>(
        InPlaceWrite::BlockPosition(old.size(), list.size()) + InPlaceWrite::HeaderSize);
    std::string damaged = file.Bytes;
    damaged[payload + 1] ^= 1;
    EXPECT_NE(InPlaceWrite::FindBlock(damaged).What, Block::Kind::Complete);
    EXPECT_EQ(ListOf(damaged), old) << "the header stands: the kill came during the block";
}

// The list part changed after the block was written, as a text editor saves the file with the
// block still in it: the edit wins, whatever step the write was stopped at, and putting the file
// in order leaves just the edited list. Only a change that is nothing but a line end after the
// block leaves the block's list standing: the part before it is still the write's own.
TEST(InPlaceWrite, ListPartEditedAfterTheBlockWinsOverTheBlock) {
    const std::string old = "a=\r\n#b=\r\nlonger one=\r\n", written = "#a=\r\nb=\r\n";
    for (const Step stop : {Step::BlockFlushed, Step::ListHalfWritten, Step::ListFlushed}) {
        MemoryFile killed(old);
        InPlaceWrite::SetStepHook([stop](Step step) {
            if (step == stop) throw Killed{};
        });
        EXPECT_THROW(InPlaceWrite::Write(killed, written), Killed);
        InPlaceWrite::SetStepHook(nullptr);
        ASSERT_EQ(ListOf(killed.Bytes), written);
        // What an editor showed before the block: the list part, up to the longer list's end.
        const std::string shown = killed.Bytes.substr(0, old.size());
        struct Edit {
            const char* Name;
            std::string File, List;
        };
        const std::string block = killed.Bytes.substr(old.size());
        const std::vector<Edit> edits = {
            {"a letter changed", "x" + shown.substr(1) + block, "x" + shown.substr(1)},
            {"a line added", "new=\r\n" + shown + block, "new=\r\n" + shown},
            {"a line taken away", shown.substr(4) + block, shown.substr(4)},
            {"only a final line end after the block", killed.Bytes + "\n", written},
        };
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(InPlaceWrite::StepName(stop)) + ", " + edit.Name);
            bool interrupted = false;
            EXPECT_EQ(ListOf(edit.File, &interrupted), edit.List);
            EXPECT_TRUE(interrupted);
            MemoryFile file(edit.File);
            EXPECT_EQ(InPlaceWrite::Write(file, edit.List), Result::Written);
            EXPECT_EQ(file.Bytes, edit.List);
        }
    }
}

// Each step is on the disk before the next begins: the block before the list is written over, the
// list before the file is cut, and the cut before the write returns. The calls of a write and of
// the repair of a stopped one, consecutive writes taken together.
TEST(InPlaceWrite, EachStepIsFlushedBeforeTheNext) {
    const auto steps = [](const std::vector<std::string>& calls) {
        std::vector<std::string> collapsed;
        for (const std::string& call : calls)
            if (collapsed.empty() || call != "write" || collapsed.back() != "write")
                collapsed.push_back(call);
        return collapsed;
    };
    const std::vector<std::string> write = {"write", "flush",    "write",
                                            "flush", "truncate", "flush"};
    for (const Pair& pair : Pairs()) {
        if (pair.Old == pair.New) continue;
        SCOPED_TRACE(std::to_string(pair.Old.size()) + " -> " + std::to_string(pair.New.size()));
        MemoryFile file(pair.Old);
        EXPECT_EQ(InPlaceWrite::Write(file, pair.New), Result::Written);
        EXPECT_EQ(steps(file.Calls), write);

        // Stopped once its block is on the disk: the repair writes the list, then cuts.
        MemoryFile stopped(pair.Old);
        InPlaceWrite::SetStepHook([](Step step) {
            if (step == Step::BlockFlushed) throw Killed{};
        });
        EXPECT_THROW(InPlaceWrite::Write(stopped, pair.New), Killed);
        InPlaceWrite::SetStepHook(nullptr);
        MemoryFile repaired(stopped.Bytes);
        EXPECT_EQ(InPlaceWrite::Write(repaired, pair.New), Result::Written);
        EXPECT_EQ(steps(repaired.Calls),
                  (std::vector<std::string>{"write", "flush", "truncate", "flush"}));
    }
}

TEST(InPlaceWrite, SameBytesWriteNothing) {
    MemoryFile file("a\r\n");
    EXPECT_EQ(InPlaceWrite::Write(file, "a\r\n"), Result::Written);
    EXPECT_TRUE(file.Calls.empty());
}

// The largest file a stopped write leaves (a list at the bound, the block of another one after it)
// is read, as the new list; a block whose list is past the bound is no list.
using InPlaceWriteFile = TempDirTest;

TEST_F(InPlaceWriteFile, ReadBoundAllowsTheBlockButNotALargerList) {
    const std::uint64_t limit = Platform::ListFileSizeLimit;
    for (const std::uint64_t newLength : {limit, limit + 1}) {
        SCOPED_TRACE(newLength);
        const std::string list(static_cast<size_t>(newLength), 'n');
        const std::uint64_t position = InPlaceWrite::BlockPosition(limit, list.size());
        // The old list and the gap: a hole, only the block is written.
        {
            std::ofstream out(Dir / "search.lst", std::ios::binary);
            out.seekp(static_cast<std::streamoff>(position));
            const std::string old(static_cast<size_t>(limit), '\0');
            const std::string block = InPlaceWrite::EncodeHeader(limit, list.size()) + old + list +
                                      InPlaceWrite::EncodeFooter(old, list);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (newLength <= limit) {
            bool interrupted = false;
            EXPECT_TRUE(Platform::ReadWholeFile(ListPath(), &interrupted) == list);
            EXPECT_TRUE(interrupted);
        } else {
            EXPECT_THROW(Platform::ReadWholeFile(ListPath()), Platform::FileError);
        }
    }
}

}  // namespace
