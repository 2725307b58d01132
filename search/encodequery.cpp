#include "search/encodequery.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// This is the hot loop of a search: a pasted page can be megabytes. Two passes: the first measures
// the result exactly, so that it is allocated once and written in place; the second writes it.
// Runs of sixteen units that map one to one (the 72 pass-through characters and the space) are
// handled sixteen at a time; every other unit through small tables, each piece stored as one 32-bit
// word of which only the piece's length counts (the next piece overwrites the rest).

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

inline void Store(char* out, uint32_t bytes) { std::memcpy(out, &bytes, sizeof bytes); }

inline bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at in[i] (a unit of U+0080 or above) after the surrogate repair, and how many
// units it took.
inline char32_t CodePoint(const char16_t* in, size_t i, size_t n, size_t& units) {
    const char32_t u = in[i];
    units = 1;
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (IsHigh(u) && i + 1 < n && IsLow(in[i + 1])) {
        units = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
    }
    return 0xFFFD;
}

inline size_t EscapedLength(char32_t cp) { return cp < 0x800 ? 6 : cp < 0x10000 ? 9 : 12; }

inline size_t PutEscaped(char* out, char32_t cp) {
    if (cp < 0x800) {
        Store(out, ByteTable[0xC0 | cp >> 6]);
        Store(out + 3, ByteTable[0x80 | (cp & 0x3F)]);
        return 6;
    }
    if (cp < 0x10000) {
        Store(out, ByteTable[0xE0 | cp >> 12]);
        Store(out + 3, ByteTable[0x80 | (cp >> 6 & 0x3F)]);
        Store(out + 6, ByteTable[0x80 | (cp & 0x3F)]);
        return 9;
    }
    Store(out, ByteTable[0xF0 | cp >> 18]);
    Store(out + 3, ByteTable[0x80 | (cp >> 12 & 0x3F)]);
    Store(out + 6, ByteTable[0x80 | (cp >> 6 & 0x3F)]);
    Store(out + 9, ByteTable[0x80 | (cp & 0x3F)]);
    return 12;
}

#if defined(__SSE2__)
constexpr size_t Block = 16;

// A bit per unit for the sixteen units at `in` that are not ASCII.
inline unsigned NonAscii(__m128i a, __m128i b) {
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
    return ~unsigned(_mm_movemask_epi8(ascii)) & 0xFFFF;
}

// A bit per unit for the sixteen units, packed to bytes, that are copied one for one: the 72
// pass-through characters and the space. Only meaningful for ASCII units.
inline unsigned OneForOne(__m128i bytes) {
    const auto in = [&](char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(char(lo - 1))),
                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(char(hi + 1))));
    };
    __m128i ok = _mm_or_si128(in(0x20, 0x21), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x24)));
    ok = _mm_or_si128(ok, in(0x27, 0x2A));
    ok = _mm_or_si128(ok, in(0x2D, 0x2E));
    ok = _mm_or_si128(ok, in(0x30, 0x39));
    ok = _mm_or_si128(ok, in(0x40, 0x5A));
    ok = _mm_or_si128(ok, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x5F)));
    ok = _mm_or_si128(ok, in(0x61, 0x7A));
    return unsigned(_mm_movemask_epi8(ok));
}

struct AsciiBlock {
    __m128i Bytes;    // the units as bytes (valid where ascii)
    unsigned Other;   // bits of units that are not ASCII
    unsigned Escape;  // bits of ASCII units that are not one for one (NUL included)
};

inline AsciiBlock Look(const char16_t* in) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    AsciiBlock block;
    block.Bytes = _mm_packus_epi16(a, b);
    block.Other = NonAscii(a, b);
    block.Escape = ~OneForOne(block.Bytes) & ~block.Other & 0xFFFF;
    return block;
}
#endif

// The exact length of the result, and where the text ends (its first U+0000, or its size).
size_t MeasureEncoded(const char16_t* in, size_t n, size_t& end) {
    size_t length = 0;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (i + Block <= n) {
            const AsciiBlock block = Look(in + i);
            const unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block.Bytes, _mm_setzero_si128()))) & ~block.Other;
            if (block.Other == 0 && nul == 0) {
                length += Block + 2 * size_t(std::popcount(block.Escape));
                i += Block;
                continue;
            }
        }
#endif
        const char16_t u = in[i];
        if (u < 0x80) {
            if (u == 0) break;
            length += AsciiTable[u].Length;
            ++i;
        } else {
            size_t units;
            length += EscapedLength(CodePoint(in, i, n, units));
            i += units;
        }
    }
    end = i;
    return length;
}

void WriteEncoded(const char16_t* in, size_t end, char* out) {
    size_t i = 0;
    while (i < end) {
#if defined(__SSE2__)
        if (i + Block <= end) {
            const AsciiBlock block = Look(in + i);
            const __m128i space = _mm_cmpeq_epi8(block.Bytes, _mm_set1_epi8(' '));
            const __m128i bytes = _mm_add_epi8(block.Bytes, _mm_and_si128(space, _mm_set1_epi8('+' - ' ')));
            // The result has room for all sixteen: every unit gives at least one byte.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            const unsigned stop = block.Other | block.Escape;
            if (stop == 0) {
                out += Block;
                i += Block;
                continue;
            }
            // The units before the first one that needs work are in place; the rest is redone.
            const unsigned good = unsigned(std::countr_zero(stop));
            out += good;
            i += good;
        }
#endif
        const char16_t u = in[i];
        if (u < 0x80) {
            const Piece& piece = AsciiTable[u];
            Store(out, piece.Bytes);
            out += piece.Length;
            ++i;
            continue;
        }
        // A run of units at or above U+0080.
        do {
            size_t units;
            out += PutEscaped(out, CodePoint(in, i, end, units));
            i += units;
        } while (i < end && in[i] >= 0x80);
    }
}

}  // namespace

std::string EncodeQuery(std::u16string_view text) {
    size_t end = 0;
    const size_t length = MeasureEncoded(text.data(), text.size(), end);
    // Room for the last 32-bit store of a piece; cut off again below.
    std::string encoded(length + sizeof(uint32_t), '\0');
    WriteEncoded(text.data(), end, encoded.data());
    encoded.resize(length);
    return encoded;
}
