#include "search/encodequery.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "search/encodequery_kernels.h"

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

// This is the hot loop of a search: a pasted page can be megabytes. Two passes: the first measures
// the result exactly, so that it is allocated once and written in place; the second writes it.
// Sixteen ASCII units, or eight mixed ones, go at a time through vector code
// (encodequery_kernel.inc); what is left, one unit at a time through small tables, each piece
// stored as one 32- or 64-bit word of which only the piece's length counts (the next piece
// overwrites the rest).

namespace {

constexpr bool PassesThrough(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' ||
           c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
           c == '@' || c == '_';
}

constexpr char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

constexpr uint32_t Bytes(char a, char b = 0, char c = 0) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16;
}

struct Piece {
    uint32_t Bytes;
    uint32_t Length;
};

// What each unit below 0x80 becomes. U+0000 has length 0: it ends the text.
constexpr std::array<Piece, 128> MakeAsciiTable() {
    std::array<Piece, 128> table{};
    for (unsigned c = 1; c < 128; ++c) {
        if (PassesThrough(c))
            table[c] = {Bytes(char(c)), 1};
        else if (c == ' ')
            table[c] = {Bytes('+'), 1};
        else
            table[c] = {Bytes('%', HexDigit(c >> 4), HexDigit(c)), 3};
    }
    return table;
}
constexpr auto AsciiTable = MakeAsciiTable();

// "%XY" for every byte value.
constexpr std::array<uint32_t, 256> MakeByteTable() {
    std::array<uint32_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = Bytes('%', HexDigit(b >> 4), HexDigit(b));
    return table;
}
constexpr auto ByteTable = MakeByteTable();

// "%EX%YY" for the first two UTF-8 bytes of a code point from U+0800 to U+FFFF, by its value
// shifted right by six; the third escape comes from ByteTable.
constexpr std::array<uint64_t, 1024> MakeLeadTable() {
    std::array<uint64_t, 1024> table{};
    for (unsigned high = 0x20; high < 1024; ++high) {
        const uint64_t first = ByteTable[0xE0 | high >> 6],
                       second = ByteTable[0x80 | (high & 0x3F)];
        table[high] = first | second << 24;
    }
    return table;
}
constexpr auto LeadTable = MakeLeadTable();

// Every unit outside the surrogates in one table, so that a text that switches between ASCII and
// Japanese every few characters costs no mispredicted branch: a unit below 0x80 is found at its
// value, any other at 128 + (unit >> 6). `Head` is the piece, or for units of U+0080 and above its
// first escape or two; the last escape, from the unit's low six bits, follows it.
struct UnitPiece {
    uint64_t Head;
    uint8_t HeadLength;
    uint8_t TailLength;  // 3, or 0 for ASCII
};

constexpr std::array<UnitPiece, 128 + 1024> MakeUnitTable() {
    std::array<UnitPiece, 128 + 1024> table{};
    for (unsigned c = 0; c < 128; ++c)
        table[c] = {AsciiTable[c].Bytes, uint8_t(AsciiTable[c].Length), 0};
    for (unsigned high = 2; high < 1024; ++high) {
        if (high < 0x20)  // U+0080 to U+07FF: two bytes
            table[128 + high] = {ByteTable[0xC0 | high], 3, 3};
        else
            table[128 + high] = {LeadTable[high], 6, 3};
    }
    return table;
}
constexpr auto UnitTable = MakeUnitTable();

inline size_t UnitIndex(char16_t u) { return u < 0x80 ? u : 128 + (u >> 6); }

inline void Store(char* out, uint32_t bytes) { std::memcpy(out, &bytes, sizeof bytes); }
inline void Store(char* out, uint64_t bytes) { std::memcpy(out, &bytes, sizeof bytes); }
static_assert(EncodeWriteSlack == sizeof(uint64_t), "room for a piece's widest store");

inline bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at in[i] (a surrogate unit) after the repair, and how many units it took.
inline char32_t SurrogateCodePoint(const char16_t* in, size_t i, size_t n, size_t& units) {
    const char32_t u = in[i];
    if (IsHigh(u) && i + 1 < n && IsLow(in[i + 1])) {
        units = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
    }
    units = 1;
    return 0xFFFD;
}

// With `Write`, puts the piece for the unit at in[i] (two units for a surrogate pair) at `out` and
// moves `out` past it; without, adds its length to `length`. Returns the number of units taken.
template <bool Write>
inline size_t PutOne(const char16_t* in, size_t i, size_t n, char*& out, size_t& length) {
    const auto advance = [&](size_t bytes) {
        if constexpr (Write)
            out += bytes;
        else
            length += bytes;
    };
    const char16_t u = in[i];
    if (u < 0xD800 || u > 0xDFFF) [[likely]] {
        const UnitPiece& piece = UnitTable[UnitIndex(u)];
        if constexpr (Write) {
            Store(out, piece.Head);
            Store(out + piece.HeadLength, ByteTable[0x80 | (u & 0x3F)]);
        }
        advance(size_t(piece.HeadLength) + piece.TailLength);
        return 1;
    }
    size_t units;
    const char32_t cp = SurrogateCodePoint(in, i, n, units);
    if (cp < 0x10000) {  // U+FFFD for an unpaired unit
        if constexpr (Write) {
            Store(out, LeadTable[cp >> 6]);
            Store(out + 6, ByteTable[0x80 | (cp & 0x3F)]);
        }
        advance(9);
        return units;
    }
    if constexpr (Write) {
        Store(out, ByteTable[0xF0 | cp >> 18]);
        Store(out + 3, ByteTable[0x80 | (cp >> 12 & 0x3F)]);
        Store(out + 6, ByteTable[0x80 | (cp >> 6 & 0x3F)]);
        Store(out + 9, ByteTable[0x80 | (cp & 0x3F)]);
    }
    advance(12);
    return units;
}

// Where there are no x86 vectors this is the whole encoder; elsewhere the tests still run it.
namespace Scalar {
size_t MeasureEncoded(const char16_t* in, size_t n, size_t& end) {
    size_t length = 0;
    size_t i = 0;
    char* unused = nullptr;
    while (i < n && in[i] != 0) i += PutOne<false>(in, i, n, unused, length);
    end = i;
    return length;
}

void WriteEncoded(const char16_t* in, size_t end, char* out) {
    size_t unused = 0;
    for (size_t i = 0; i < end;) i += PutOne<true>(in, i, end, out, unused);
}
}  // namespace Scalar

#if defined(__SSE2__)
namespace Sse2 {
#define ENCODE_SSSE3 0
#include "search/encodequery_kernel.inc"
#undef ENCODE_SSSE3
}  // namespace Sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
namespace Ssse3 {
#define ENCODE_SSSE3 1
#include "search/encodequery_kernel.inc"
#undef ENCODE_SSSE3
}  // namespace Ssse3
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const bool HasSsse3 = __builtin_cpu_supports("ssse3");

size_t MeasureEncoded(const char16_t* in, size_t n, size_t& end) {
    return HasSsse3 ? Ssse3::MeasureEncoded(in, n, end) : Sse2::MeasureEncoded(in, n, end);
}

void WriteEncoded(const char16_t* in, size_t end, char* out) {
    HasSsse3 ? Ssse3::WriteEncoded(in, end, out) : Sse2::WriteEncoded(in, end, out);
}
#else
using Scalar::MeasureEncoded;
using Scalar::WriteEncoded;
#endif

}  // namespace

std::string EncodeQuery(std::u16string_view text) {
    size_t end = 0;
    const size_t length = MeasureEncoded(text.data(), text.size(), end);
    // Room for the last piece's 64-bit store; cut off again below.
    std::string encoded(length + EncodeWriteSlack, '\0');
    WriteEncoded(text.data(), end, encoded.data());
    encoded.resize(length);
    return encoded;
}

bool EncodeKernelAvailable(EncodeKernel kernel) {
    switch (kernel) {
        case EncodeKernel::Scalar:
            return true;
#if defined(__SSE2__)
        case EncodeKernel::Sse2:
            return true;
        case EncodeKernel::Ssse3:
            return HasSsse3;
#else
        case EncodeKernel::Sse2:
        case EncodeKernel::Ssse3:
            return false;
#endif
    }
    return false;
}

size_t MeasureEncodedWith(EncodeKernel kernel, std::u16string_view text, size_t& end) {
#if defined(__SSE2__)
    if (kernel == EncodeKernel::Sse2) return Sse2::MeasureEncoded(text.data(), text.size(), end);
    if (kernel == EncodeKernel::Ssse3) return Ssse3::MeasureEncoded(text.data(), text.size(), end);
#endif
    (void)kernel;
    return Scalar::MeasureEncoded(text.data(), text.size(), end);
}

void WriteEncodedWith(EncodeKernel kernel, std::u16string_view text, size_t end, char* out) {
#if defined(__SSE2__)
    if (kernel == EncodeKernel::Sse2) {
        Sse2::WriteEncoded(text.data(), end, out);
        return;
    }
    if (kernel == EncodeKernel::Ssse3) {
        Ssse3::WriteEncoded(text.data(), end, out);
        return;
    }
#endif
    (void)kernel;
    Scalar::WriteEncoded(text.data(), end, out);
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Whether the %XX at `at` carries a UTF-8 continuation byte (10xxxxxx), the inside of a character.
bool ContinuesACharacter(std::string_view encoded, size_t at) {
    return at + 2 < encoded.size() && encoded[at] == '%' &&
           (HexValue(encoded[at + 1]) & 0xC) == 0x8;
}
}  // namespace

size_t WholeCharactersWithin(std::string_view encoded, size_t room) {
    if (room >= encoded.size()) return encoded.size();
    // "%" only ever starts a %XX here (a "%" of the text is itself "%25"): step back out of one.
    size_t end = room;
    if (end >= 1 && encoded[end - 1] == '%')
        end -= 1;
    else if (end >= 2 && encoded[end - 2] == '%')
        end -= 2;
    // What follows the cut must begin a character: step back over the bytes of one cut in two.
    while (end >= 3 && ContinuesACharacter(encoded, end)) end -= 3;
    return end;
}
