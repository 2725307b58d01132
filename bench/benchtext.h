/*
 * Builds repeatable UTF-16 texts by drawing words from fixed tables with a small linear
 * congruential generator. Each builder seeds its own state, so a given size yields the same text
 * on every call and in every run.
 */
#pragma once
// Deterministic 16 MiB query texts: English-like prose, and 60% ASCII words mixed with 40%
// Japanese (by characters).

#include <cstdint>
#include <string>

namespace BenchText {

// Unsigned wrap-around serves as the modulus 2^32. The low bits of such a generator repeat in
// short cycles, so eight are dropped before callers take a remainder.
inline uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

inline std::u16string AsciiProse(size_t bytes) {
    static const char* const words[] = {"the",  "quick", "brown",  "fox",     "jumps", "over",
                                        "lazy", "dog",   "search", "engine",  "query", "of",
                                        "with", "2026",  "a",      "results", "text",  "Tokyo"};
    static const char* const after[] = {" ",  " ",  " ",  " ",  " ",  " ",  " ", ", ",
                                        ". ", "! ", "? ", "; ", ": ", " (", ") "};
    std::u16string text;
    uint32_t state = 42;
    while (text.size() < bytes) {
        for (const char* w = words[Next(state) % 18]; *w; ++w) text += char16_t(*w);
        for (const char* a = after[Next(state) % 15]; *a; ++a) text += char16_t(*a);
        if (Next(state) % 40 == 0) text += u"\r\n";
    }
    // The last word or line break may overshoot the requested size.
    text.resize(bytes);
    return text;
}

inline std::u16string MixedJapanese(size_t characters) {
    static const char16_t kana[] =
        u"検索語東京駅日本語辞書地図百科事典画像動画翻訳ニュースのをにはがとで";
    static const char* const words[] = {"the", "search", "Tokyo", "engine", "2026", "map", "query"};
    std::u16string text;
    size_t japanese = 0;
    uint32_t state = 7;
    while (text.size() < characters) {
        // Whichever kind is below its share gets the next word.
        if (japanese * 10 < text.size() * 4) {
            // With 3 Japanese among 10 characters, 30 < 40 leads here, and the run gets 2 to 4
            // more.
            const size_t length = 2 + Next(state) % 3;
            // The - 1 keeps the terminating null out of the draw.
            for (size_t k = 0; k < length; ++k) text += kana[Next(state) % (sizeof kana / 2 - 1)];
            japanese += length;
        } else {
            for (const char* w = words[Next(state) % 7]; *w; ++w) text += char16_t(*w);
            text += u' ';
        }
    }
    text.resize(characters);
    return text;
}

}  // namespace BenchText
