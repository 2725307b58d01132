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

std::uint64_t Fnv1a64(std::string_view first, std::string_view second) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string_view part : {first, second})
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

// The header at `at`, when it is one that a write put there: its own position and lengths agree.
bool HeaderAt(std::string_view file, std::uint64_t at, Block& block) {
    if (at + HeaderSize > file.size() || !MagicAt(file, at, HeaderMagic)) return false;
    block.OldLength = NumberAt(file, at + 16);
    block.NewLength = NumberAt(file, at + 24);
    block.Position = at;
    return NumberAt(file, at + 32) == at && block.OldLength <= FileSizeLimit &&
           block.NewLength <= FileSizeLimit &&
           BlockPosition(block.OldLength, block.NewLength) == at;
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

std::string EncodeFooter(std::uint64_t oldLength, std::string_view bytes) {
    std::string footer(FooterMagic, sizeof FooterMagic);
    PutNumber(footer, BlockPosition(oldLength, bytes.size()));
    PutNumber(footer, Fnv1a64(EncodeHeader(oldLength, bytes.size()), bytes));
    return footer;
}

Block FindBlock(std::string_view file) {
    Block block;
    // A whole block: the footer ends the file, and names a header that ends where it begins.
    if (file.size() >= HeaderSize + FooterSize &&
        MagicAt(file, file.size() - FooterSize, FooterMagic)) {
        const std::uint64_t footer = file.size() - FooterSize;
        const std::uint64_t position = NumberAt(file, footer + 16);
        if (position + HeaderSize <= footer && HeaderAt(file, position, block) &&
            position + HeaderSize + block.NewLength == footer &&
            NumberAt(file, footer + 24) ==
                Fnv1a64(file.substr(position, HeaderSize),
                        file.substr(position + HeaderSize, block.NewLength))) {
            block.What = Block::Kind::Complete;
            return block;
        }
    }
    // A block begun: the last header that stands where its own lengths put it, with nothing past
    // where its block would end.
    size_t from = file.size();
    while (from > 0) {
        const size_t at = file.rfind(std::string_view(HeaderMagic, sizeof HeaderMagic), from - 1);
        if (at == std::string_view::npos) break;
        if (HeaderAt(file, at, block) &&
            file.size() <= at + HeaderSize + block.NewLength + FooterSize) {
            block.What = Block::Kind::Partial;
            return block;
        }
        from = at;
    }
    return Block{};
}

std::string_view ListBytes(std::string_view file, bool& interrupted) {
    for (;;) {
        const Block block = FindBlock(file);
        switch (block.What) {
            case Block::Kind::None:
                return file;
            case Block::Kind::Complete:
                interrupted = true;
                return file.substr(block.Position + HeaderSize, block.NewLength);
            case Block::Kind::Partial:
                interrupted = true;
                file = file.substr(0, block.OldLength);  // shorter each time round
                break;
        }
    }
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
bool WriteBlock(File& file, std::uint64_t oldLength, std::string_view bytes) {
    const std::uint64_t position = BlockPosition(oldLength, bytes.size());
    if (!file.WriteAt(position, EncodeHeader(oldLength, bytes.size()))) return false;
    Reached(Step::HeaderWritten);
    if (position > oldLength) {
        if (!file.WriteAt(oldLength, std::string(static_cast<size_t>(position - oldLength), '\0')))
            return false;
        Reached(Step::GapWritten);
    }
    if (!WriteInHalves(file, position + HeaderSize, bytes, Step::PayloadHalfWritten)) return false;
    Reached(Step::PayloadWritten);
    if (!file.WriteAt(position + HeaderSize + bytes.size(), EncodeFooter(oldLength, bytes)))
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
            std::string list = current.substr(static_cast<size_t>(block.Position + HeaderSize),
                                              static_cast<size_t>(block.NewLength));
            if (!WriteAndCut(file, list)) return Result::NotWritten;
            current = std::move(list);
        } else {
            if (!Cut(file, block.OldLength)) return Result::NotWritten;
            current.resize(static_cast<size_t>(block.OldLength));
        }
    }
    if (current == bytes) return Result::Written;

    const std::uint64_t oldLength = current.size();
    if (!WriteBlock(file, oldLength, bytes)) {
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
