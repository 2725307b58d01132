#include "ports/inplacewrite.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace InPlaceWrite {

namespace {

std::function<void(Step)> StepHook;

void Reached(Step step) {
    if (StepHook) StepHook(step);
}

void PutNumber(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t NumberAt(std::string_view bytes, std::uint64_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(at) + i]);
    return value;
}

std::uint64_t Fnv1a64(std::string_view first, std::string_view second, std::string_view third) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string_view part : {first, second, third})
        for (const char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ull;
        }
    return hash;
}

bool MagicAt(std::string_view file, std::uint64_t at, const char (&magic)[16]) {
    return at + sizeof magic <= file.size() &&
           std::memcmp(file.data() + at, magic, sizeof magic) == 0;
}

// The header at `at`, when its lengths are ones a write can have given.
bool HeaderAt(std::string_view file, std::uint64_t at, Block& block) {
    if (at + HeaderSize > file.size() || !MagicAt(file, at, HeaderMagic)) return false;
    block.OldLength = NumberAt(file, at + 16);
    block.NewLength = NumberAt(file, at + 24);
    block.Position = at;
    return block.OldLength <= Platform::ListFileSizeLimit &&
           block.NewLength <= Platform::ListFileSizeLimit;
}

// Whether the header at `at` stands where its own lengths put it.
bool HeaderInItsPlace(std::string_view file, std::uint64_t at, const Block& block) {
    return NumberAt(file, at + 32) == at && BlockPosition(block.OldLength, block.NewLength) == at;
}

// Whether the bytes before a whole block are what steps 2 and 3 of its write can leave: each the
// old list's byte (or the gap's zero) or the new list's, where it has one.
bool OnlyTheWritesBytes(std::string_view file, const Block& block) {
    const std::string_view old = file.substr(block.Position + HeaderSize, block.OldLength);
    const std::string_view added = file.substr(block.NewBytesAt(), block.NewLength);
    for (std::uint64_t i = 0; i < block.Position; ++i) {
        const char was = i < old.size() ? old[i] : '\0';
        if (file[i] != was && (i >= added.size() || file[i] != added[i])) return false;
    }
    return true;
}

// Where the list before a block at `at` ends: without the zeros of its gap, while they are zeros.
std::uint64_t ListBefore(std::string_view file, const Block& block, std::uint64_t at) {
    const std::uint64_t gap = BlockPosition(block.OldLength, block.NewLength) -
                              std::max(block.OldLength, block.NewLength);
    if (gap == 0 || gap > at) return at;
    for (std::uint64_t i = at - gap; i < at; ++i)
        if (file[i] != '\0') return at;
    return at - gap;
}

}  // namespace

std::uint64_t BlockPosition(std::uint64_t oldLength, std::uint64_t newLength) {
    const std::uint64_t position = std::max(oldLength, newLength);
    if (position % HeaderAlignment + HeaderSize <= HeaderAlignment) return position;
    return (position / HeaderAlignment + 1) * HeaderAlignment;
}

std::string EncodeHeader(std::uint64_t oldLength, std::uint64_t newLength) {
    std::string header(HeaderMagic, sizeof HeaderMagic);
    PutNumber(header, oldLength);
    PutNumber(header, newLength);
    PutNumber(header, BlockPosition(oldLength, newLength));
    return header;
}

std::string EncodeFooter(std::string_view old, std::string_view bytes) {
    std::string footer(FooterMagic, sizeof FooterMagic);
    PutNumber(footer, BlockPosition(old.size(), bytes.size()));
    PutNumber(footer, Fnv1a64(EncodeHeader(old.size(), bytes.size()), old, bytes));
    return footer;
}

Block FindBlock(std::string_view file) {
    // The list comes first: the first header in the file begins what a write added.
    Block block;
    const std::string_view magic(HeaderMagic, sizeof HeaderMagic);
    size_t at = 0;
    for (;; ++at) {
        at = file.find(magic, at);
        if (at == std::string_view::npos) return Block{};
        if (HeaderAt(file, at, block)) break;
    }
    if (!HeaderInItsPlace(file, at, block)) {
        // The bytes before it are of another length than the write left them: edited since.
        block.What = Block::Kind::Edited;
        block.ListLength = ListBefore(file, block, at);
        return block;
    }
    // A whole block: the old and the new bytes after the header, then the footer that names it.
    // Whatever follows the footer (a line end an editor added) is not the list's.
    const std::uint64_t footer = block.NewBytesAt() + block.NewLength;
    if (footer + FooterSize <= file.size() && MagicAt(file, footer, FooterMagic) &&
        NumberAt(file, footer + 16) == at &&
        NumberAt(file, footer + 24) ==
            Fnv1a64(file.substr(at, HeaderSize),
                    file.substr(at + HeaderSize, block.OldLength + block.NewLength), {})) {
        if (OnlyTheWritesBytes(file, block)) {
            block.What = Block::Kind::Complete;
        } else {
            block.What = Block::Kind::Edited;
            block.ListLength = ListBefore(file, block, at);
        }
        return block;
    }
    // A block begun: the kill came during step 1, before its footer; the old bytes are the list.
    block.What = Block::Kind::Partial;
    return block;
}

std::string_view ListBytes(std::string_view file, bool& interrupted) {
    const Block block = FindBlock(file);
    switch (block.What) {
        case Block::Kind::None:
            return file;
        case Block::Kind::Complete:
            interrupted = true;
            return file.substr(block.NewBytesAt(), block.NewLength);
        case Block::Kind::Partial:
            interrupted = true;
            return file.substr(0, std::min<std::uint64_t>(block.OldLength, file.size()));
        case Block::Kind::Edited:
            interrupted = true;
            return file.substr(0, block.ListLength);
    }
    return file;
}

namespace {

// Writes `bytes` at `offset` in two halves, with the seam between them.
bool WriteInHalves(File& file, std::uint64_t offset, std::string_view bytes, Step half) {
    const size_t middle = bytes.size() / 2;
    if (!file.WriteAt(offset, bytes.substr(0, middle))) return false;
    Reached(half);
    return file.WriteAt(offset + middle, bytes.substr(middle));
}

// Steps 2 and 3: `bytes` over the file from its start, then the file cut to them.
bool WriteAndCut(File& file, std::string_view bytes) {
    if (!WriteInHalves(file, 0, bytes, Step::ListHalfWritten)) return false;
    Reached(Step::ListWritten);
    if (!file.Flush()) return false;
    Reached(Step::ListFlushed);
    if (!file.Truncate(bytes.size())) return false;
    Reached(Step::Cut);
    if (!file.Flush()) return false;
    Reached(Step::CutFlushed);
    return true;
}

bool Cut(File& file, std::uint64_t length) {
    if (!file.Truncate(length)) return false;
    Reached(Step::Cut);
    if (!file.Flush()) return false;
    Reached(Step::CutFlushed);
    return true;
}

// Step 1: the block after the old bytes.
bool WriteBlock(File& file, std::string_view old, std::string_view bytes) {
    const std::uint64_t oldLength = old.size();
    const std::uint64_t position = BlockPosition(oldLength, bytes.size());
    if (!file.WriteAt(position, EncodeHeader(oldLength, bytes.size()))) return false;
    Reached(Step::HeaderWritten);
    if (position > oldLength) {
        if (!file.WriteAt(oldLength, std::string(static_cast<size_t>(position - oldLength), '\0')))
            return false;
        Reached(Step::GapWritten);
    }
    if (!file.WriteAt(position + HeaderSize, old)) return false;
    if (!WriteInHalves(file, position + HeaderSize + oldLength, bytes, Step::PayloadHalfWritten))
        return false;
    Reached(Step::PayloadWritten);
    if (!file.WriteAt(position + HeaderSize + oldLength + bytes.size(), EncodeFooter(old, bytes)))
        return false;
    Reached(Step::FooterWritten);
    if (!file.Flush()) return false;
    Reached(Step::BlockFlushed);
    return true;
}

}  // namespace

Result Write(File& file, std::string_view bytes) {
    std::string current;
    if (!file.ReadAll(current)) return Result::NotRead;
    // What a stopped write left is put in order first: each step keeps the list the file holds.
    for (Block block = FindBlock(current); block.What != Block::Kind::None;
         block = FindBlock(current)) {
        if (block.What == Block::Kind::Complete) {
            std::string list = current.substr(static_cast<size_t>(block.NewBytesAt()),
                                              static_cast<size_t>(block.NewLength));
            if (!WriteAndCut(file, list)) return Result::NotWritten;
            current = std::move(list);
        } else {
            // The list is already in its place, before the block: only cut.
            const std::uint64_t list =
                block.What == Block::Kind::Partial ? block.OldLength : block.ListLength;
            if (!Cut(file, list)) return Result::NotWritten;
            current.resize(static_cast<size_t>(list));
        }
    }
    if (current == bytes) return Result::Written;

    const std::uint64_t oldLength = current.size();
    if (!WriteBlock(file, current, bytes)) {
        // The old bytes are untouched: cut off what of the block went in.
        file.Truncate(oldLength);
        file.Flush();
        return Result::NotWritten;
    }
    if (!WriteAndCut(file, bytes)) {
        // The block still holds the new list; the old one goes back over it, and the cut takes
        // the block away.
        if (file.WriteAt(0, current) && file.Truncate(oldLength)) file.Flush();
        return Result::NotWritten;
    }
    return Result::Written;
}

const char* StepName(Step step) {
    switch (step) {
        case Step::HeaderWritten:
            return "HeaderWritten";
        case Step::GapWritten:
            return "GapWritten";
        case Step::PayloadHalfWritten:
            return "PayloadHalfWritten";
        case Step::PayloadWritten:
            return "PayloadWritten";
        case Step::FooterWritten:
            return "FooterWritten";
        case Step::BlockFlushed:
            return "BlockFlushed";
        case Step::ListHalfWritten:
            return "ListHalfWritten";
        case Step::ListWritten:
            return "ListWritten";
        case Step::ListFlushed:
            return "ListFlushed";
        case Step::Cut:
            return "Cut";
        case Step::CutFlushed:
            return "CutFlushed";
    }
    return "?";
}

void SetStepHook(std::function<void(Step)> hook) { StepHook = std::move(hook); }

}  // namespace InPlaceWrite
