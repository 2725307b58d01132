#include "search/encodequery.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// This is the hot loop of a search: a pasted page of text can be megabytes. The output is written
// through a raw buffer sized for the worst case (nine units per input unit), never zero-filled, and
// each piece is stored as one 64-bit word of up to four UTF-16 units, of which only the piece's
// length counts; the next piece overwrites the rest.

namespace {

constexpr bool PassesThrough(unsigned c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'!' || c == u'$' || c == u'\'' || c == u'(' || c == u')' || c == u'*' ||
           c == u'-' || c == u'.' || c == u'@' || c == u'_';
}

constexpr char16_t HexDigit(unsigned v) { return u"0123456789ABCDEF"[v & 0xF]; }

constexpr uint64_t Units(char16_t a, char16_t b = 0, char16_t c = 0) {
    return uint64_t(a) | uint64_t(b) << 16 | uint64_t(c) << 32;
}

// For each unit below 0x80: its piece (low units first) and the piece's length in units.
struct AsciiPiece {
    uint64_t Units;
    uint64_t Length;
};

constexpr std::array<AsciiPiece, 128> MakeAsciiTable() {
    std::array<AsciiPiece, 128> table{};
    for (unsigned c = 0; c < 128; ++c) {
        if (PassesThrough(c))
            table[c] = {Units(char16_t(c)), 1};
        else if (c == u' ')
            table[c] = {Units(u'+'), 1};
        else
            table[c] = {Units(u'%', HexDigit(c >> 4), HexDigit(c)), 3};
    }
    return table;
}
constexpr auto AsciiTable = MakeAsciiTable();

// "%XY" for every byte value.
constexpr std::array<uint64_t, 256> MakeByteTable() {
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = Units(u'%', HexDigit(b >> 4), HexDigit(b));
    return table;
}
constexpr auto ByteTable = MakeByteTable();

inline void Store(char16_t* out, uint64_t units) { std::memcpy(out, &units, sizeof units); }

// Escapes of the UTF-8 bytes of one code point of U+0080 or above; returns the units written.
inline size_t PutMultiByte(char16_t* out, char32_t cp) {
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
// A bit per unit (two bits per unit, as movemask gives them) for the eight units at `in` that are
// not copied one for one: everything but the 72 pass-through characters and the space.
inline unsigned NotOneForOne(__m128i v) {
    const auto in = [&](short lo, short hi) {
        return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(short(lo - 1))),
                             _mm_cmplt_epi16(v, _mm_set1_epi16(short(hi + 1))));
    };
    // Units of 0x8000 and above compare as negative, so they fall outside every range.
    __m128i ok = _mm_or_si128(in(0x20, 0x21), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x24)));
    ok = _mm_or_si128(ok, in(0x27, 0x2A));
    ok = _mm_or_si128(ok, in(0x2D, 0x2E));
    ok = _mm_or_si128(ok, in(0x30, 0x39));
    ok = _mm_or_si128(ok, in(0x40, 0x5A));
    ok = _mm_or_si128(ok, _mm_cmpeq_epi16(v, _mm_set1_epi16(0x5F)));
    ok = _mm_or_si128(ok, in(0x61, 0x7A));
    return ~unsigned(_mm_movemask_epi8(ok)) & 0xFFFF;
}

// Copies the eight units with the space made "+".
inline void PutOneForOne(char16_t* out, __m128i v) {
    const __m128i space = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x20));
    v = _mm_add_epi16(v, _mm_and_si128(space, _mm_set1_epi16(u'+' - u' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}
#endif

inline bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string EncodeQuery(std::u16string_view text) {
    const char16_t* in = text.data();
    const size_t n = text.size();
    if (n == 0) return {};
    // Nine units at most per input unit, and slack for the last 64-bit or 128-bit store.
    const auto buffer = std::make_unique_for_overwrite<char16_t[]>(9 * n + 8);
    char16_t* out = buffer.get();
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const unsigned bad = NotOneForOne(v);
            PutOneForOne(out, v);
            if (bad == 0) {
                out += 8;
                i += 8;
                continue;
            }
            // The units before the first one that needs work are already in place.
            const unsigned good = unsigned(__builtin_ctz(bad)) / 2;
            out += good;
            i += good;
        }
#endif
        const char16_t u = in[i];
        if (u < 0x80) {
            if (u == 0) break;
            const AsciiPiece& piece = AsciiTable[u];
            Store(out, piece.Units);
            out += piece.Length;
            ++i;
            continue;
        }
        // A run of units at or above U+0080: no further table look-ups of ASCII needed.
        do {
            const char16_t w = in[i];
            char32_t cp = w;
            if (IsHigh(w) && i + 1 < n && IsLow(in[i + 1])) {
                cp = 0x10000 + ((char32_t(w) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                ++i;
            } else if (IsHigh(w) || IsLow(w)) {
                cp = 0xFFFD;
            }
            out += PutMultiByte(out, cp);
            ++i;
        } while (i < n && in[i] >= 0x80);
    }
    return std::u16string(buffer.get(), out);
}
