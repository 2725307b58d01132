#pragma once
// A list written over its own file (in place: a list with other hard links, a folder where no new
// file may be made, another user's list in a sticky folder) so that a kill at any moment leaves
// the old list, the new list, or a file whose reader finds the new list in it and puts it back in
// order: never a mix of the two. Portable: both systems' ReplaceWholeFile write through it, and
// their ReadWholeFile read through it.
//
// The write, in three steps, each flushed to the disk before the next begins:
//  1. A recovery block goes after the list, at P = BlockPosition(old length, new length) (at
//     least both lengths, so that step 2 never reaches it): a header (HeaderMagic, the old length,
//     the new length, P; each a little-endian 64-bit number), the old bytes, the new bytes, a
//     footer (FooterMagic, P, and the FNV-1a 64 hash of header, old and new bytes). The header is
//     written first, whole in one page of the file (a kill cannot split it), then the gap from the
//     old end to P (zeros, written so that step 2 needs no new room on the disk), the old and the
//     new bytes and the footer.
//  2. The new bytes over the file from its start.
//  3. The file cut to the new length: the block goes with the old tail.
// A file read back that holds a whole block (its header where its own lengths put it, its footer
// after it, hash good) got past step 1. The bytes before the block are then what steps 2 and 3
// can leave, byte for byte each the old one or the new one: the list is the block's new bytes. Or
// someone changed them since (a text editor saved the file with the block still in it): their
// edit wins, and the list is the bytes before the block. A file holding a header at the position
// its own lengths give but no whole block: the kill came during step 1, and the list is the
// file's first old-length bytes. A header anywhere else (the part before it edited to another
// length): the list is the bytes before it. Any other file is the list itself.
//
// The block holds the old bytes so that a file stopped half-way through step 2 is told from one
// a person edited: only a mix of old and new bytes is the program's own.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ports/files.h"

namespace InPlaceWrite {

// Both begin with a NUL byte and hold bytes that no text list has (0xFE, 0xFF are never UTF-8).
inline constexpr char HeaderMagic[16] = {'\0', 'T', 'a', 'm', 's', 'u', 'r',    'i',
                                         'n',  'W', 'r', 'i', 't', 'e', '\xFE', '\xFF'};
inline constexpr char FooterMagic[16] = {'\0', 'T', 'a', 'm', 's', 'u', 'r',    'i',
                                         'n',  'D', 'o', 'n', 'e', '!', '\xFF', '\xFE'};
inline constexpr std::uint64_t HeaderSize = 16 + 3 * 8;
inline constexpr std::uint64_t FooterSize = 16 + 2 * 8;
// A header is never split across a boundary of this many bytes (a page).
inline constexpr std::uint64_t HeaderAlignment = 4096;

// Where the block of a write from `oldLength` bytes to `newLength` bytes starts: the larger of
// the two, moved on to the next page when the header would cross a page's end.
std::uint64_t BlockPosition(std::uint64_t oldLength, std::uint64_t newLength);

// The largest file that holds a list within ListFileSizeLimit: a block for two lists of that size
// after one of them.
inline constexpr std::uint64_t FileSizeLimit =
    3 * Platform::ListFileSizeLimit + HeaderAlignment + HeaderSize + FooterSize;

// The block for a write from `old` to `bytes`, to go at BlockPosition(...): the header, then the
// old and the new bytes, then the footer.
std::string EncodeHeader(std::uint64_t oldLength, std::uint64_t newLength);
std::string EncodeFooter(std::string_view old, std::string_view bytes);

struct Block {
    enum class Kind {
        None,      // a plain list
        Complete,  // a whole block at the end: the list is its new bytes
        Partial,   // a block begun (the kill came during step 1): the list is the old bytes
        Edited,    // the bytes before a block changed since it was written: they are the list
    };
    Kind What = Kind::None;
    std::uint64_t Position = 0;   // where the header starts
    std::uint64_t OldLength = 0;  // as the header says
    std::uint64_t NewLength = 0;
    std::uint64_t ListLength = 0;  // Edited: the list's bytes, from the file's start
    // Complete: where the new bytes are in the file.
    std::uint64_t NewBytesAt() const { return Position + HeaderSize + OldLength; }
};

// The block at the end of `file`, if any.
Block FindBlock(std::string_view file);

// The list that `file` holds: the file itself, or what a write that was stopped stands for (then
// `interrupted` is set, and the file wants putting in order). Blocks left by writes stopped one
// after the other are all undone.
std::string_view ListBytes(std::string_view file, bool& interrupted);

// The file as each system opens it for the write in place. Each call is false when the system
// refuses, and the implementation keeps the system's reason.
class File {
  public:
    virtual ~File() = default;
    // The whole file, from its start, if it is no larger than FileSizeLimit.
    virtual bool ReadAll(std::string& bytes) = 0;
    virtual bool WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
    virtual bool Truncate(std::uint64_t length) = 0;
    // Flushes the file's data and size to the disk.
    virtual bool Flush() = 0;
};

enum class Result {
    Written,     // the file holds `bytes` and no block
    NotRead,     // the file could not be read: nothing was changed
    NotWritten,  // a write failed (disk full, file size limit): the file holds the list it held
};

// Writes `bytes` over the file as above. A block that a stopped write left is first put in order
// (its list written over the file, or the file cut to the list before it), so that the file never
// holds more than one. A failure during step 1 cuts the file back to its old length; one during
// steps 2 or 3 writes the old bytes back and cuts the file to them.
Result Write(File& file, std::string_view bytes);

// The moments of a write, in order, at which a test may stop it (a test-only seam: nothing in the
// program sets the hook). Putting an earlier block in order goes through ListHalfWritten to Cut
// (a whole block) or through Cut alone (a begun one, one whose list was edited).
enum class Step {
    HeaderWritten,
    GapWritten,  // only where the block lies past the old end
    PayloadHalfWritten,
    PayloadWritten,
    FooterWritten,
    BlockFlushed,  // step 1 done
    ListHalfWritten,
    ListWritten,
    ListFlushed,  // step 2 done
    Cut,
    CutFlushed,  // step 3 done
};
const char* StepName(Step step);
void SetStepHook(std::function<void(Step)> hook);

}  // namespace InPlaceWrite
