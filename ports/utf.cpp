/*
 * Converts between UTF-8 bytes and UTF-16 units in both directions. Decoding alternates between
 * copying a run of ASCII and decoding one multi-byte sequence; strict and lenient decoding share
 * that loop and differ only in what an ill-formed sequence does, ending the decode or becoming
 * U+FFFD. Encoding walks the units, joins surrogate pairs and appends to the caller's string, so
 * existing content stays in front.
 */
#include "ports/utf.h"

#include <cstdint>
#include <cstring>

namespace Utf {
namespace {

// Number of leading bytes of `bytes` from `at` that are ASCII, eight at a time.
size_t AsciiRun(const unsigned char* p, size_t at, size_t size) {
    size_t i = at;
    while (i + 8 <= size) {
        uint64_t block;
        std::memcpy(&block, p + i, 8);
        // A set top bit in any of the eight bytes means non-ASCII, whatever the machine's byte
        // order; the byte loop below then finds the exact spot.
        if (block & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < size && p[i] < 0x80) ++i;
    return i - at;
}

// Decodes the sequence that starts with a lead byte >= 0x80 at p[i]. On success stores the code
// point and returns its length; on failure returns 0 and stores in `bad` the length of the maximal
// ill-formed subpart (at least 1).
size_t DecodeOne(const unsigned char* p, size_t i, size_t size, char32_t& cp, size_t& bad) {
    const unsigned char lead = p[i];
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    // The narrowed range applies to the second byte only. ED A0 80 fails at k = 1, so `bad` is 1
    // and the two stray bytes after it fail by themselves: three U+FFFD. E2 82 41 fails at k = 2,
    // so `bad` is 2 and 41 is decoded next as "A".
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
        if (i + k >= size || p[i + k] < lower || p[i + k] > upper) {
            bad = k;
            return 0;
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    return need + 1;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

template <bool Strict>
bool Decode(std::string_view bytes, std::u16string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    out.clear();
    // Enough for any input: no sequence yields more units than it has bytes, four bytes giving two
    // at most.
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        const size_t run = AsciiRun(p, i, size);
        out.append(p + i, p + i + run);
        i += run;
        // DecodeOne reads p[i] unchecked, so the end must be caught here.
        if (i == size) break;
        char32_t cp;
        size_t bad = 0;
        if (const size_t len = DecodeOne(p, i, size, cp, bad)) {
            AppendCodePoint(out, cp);
            i += len;
        } else {
            if constexpr (Strict) return false;
            out.push_back(u'\uFFFD');
            i += bad;
        }
    }
    return true;
}

}  // namespace

std::optional<std::u16string> DecodeUtf8Strict(std::string_view bytes) {
    std::u16string out;
    // On failure `out` may hold the text before the bad sequence; it is dropped.
    if (!Decode<true>(bytes, out)) return std::nullopt;
    return out;
}

std::u16string DecodeUtf8Lenient(std::string_view bytes) {
    std::u16string out;
    Decode<false>(bytes, out);
    return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
    const size_t n = text.size();
    // A lower bound only: a unit beyond ASCII takes up to three bytes, and the string then grows.
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            // A run of ASCII in one append.
            size_t run = i + 1;
            while (run < n && text[run] < 0x80) ++run;
            const size_t at = out.size();
            out.resize(at + (run - i));
            for (size_t k = i; k < run; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
            // The loop's own ++i steps onto the first unit after the run.
            i = run - 1;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                // Only this unit is replaced; the one after it is examined in its own turn.
                c = 0xFFFD;
            }
        }
        // Each branch writes the lead byte and the middle ones; the last six bits are shared
        // below. U+20AC becomes E2, 82, then AC.
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else {
            if (c < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            }
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text);
    return out;
}

}  // namespace Utf
