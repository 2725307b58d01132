#include "ports/codepage.h"

#include <windows.h>

#include <climits>

// The system's ANSI code page, CP_ACP, converted by the system itself, so that the program reads
// and writes exactly what Notepad and the other ANSI programs of this machine do.

namespace Platform {

bool SystemCodePageIsUtf8() { return GetACP() == CP_UTF8; }

std::u16string DecodeSystemCodePage(std::string_view bytes) {
    std::u16string text;
    // The conversion takes an int count: convert a very large text in pieces that end on a
    // character boundary of the code page (DBCS lead bytes are tested with IsDBCSLeadByte).
    while (!bytes.empty()) {
        size_t piece = bytes.size();
        if (piece > INT_MAX / 2) {
            piece = INT_MAX / 2;
            size_t at = 0;
            while (at < piece) at += IsDBCSLeadByte(static_cast<BYTE>(bytes[at])) ? 2 : 1;
            piece = at > bytes.size() ? bytes.size() : at;
        }
        const int in = static_cast<int>(piece);
        const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), in, nullptr, 0);
        if (needed > 0) {
            const size_t at = text.size();
            text.resize(at + static_cast<size_t>(needed));
            MultiByteToWideChar(CP_ACP, 0, bytes.data(), in, reinterpret_cast<wchar_t*>(&text[at]),
                                needed);
        }
        bytes.remove_prefix(piece);
    }
    return text;
}

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends `text` in the code page, in pieces the conversion's int count can take.
void AppendEncoded(std::string& bytes, std::u16string_view text, DWORD flags, BOOL* usedDefault) {
    while (!text.empty()) {
        size_t piece = text.size();
        if (piece > INT_MAX / 4) {
            piece = INT_MAX / 4;
            if (IsHighSurrogate(text[piece - 1])) --piece;  // keep pairs whole
        }
        const int in = static_cast<int>(piece);
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
        const int needed =
            WideCharToMultiByte(CP_ACP, flags, wide, in, nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            const size_t at = bytes.size();
            bytes.resize(at + static_cast<size_t>(needed));
            WideCharToMultiByte(CP_ACP, flags, wide, in, &bytes[at], needed, nullptr, usedDefault);
        }
        text.remove_prefix(piece);
    }
}

// The code page's default character, as the system writes it for one character it cannot hold.
std::string DefaultCharacter() {
    CPINFO info{};
    if (!GetCPInfo(CP_ACP, &info)) return "?";
    const auto* bytes = reinterpret_cast<const char*>(info.DefaultChar);
    return std::string(bytes, info.MaxCharSize > 1 && info.DefaultChar[1] != 0 ? 2 : 1);
}

}  // namespace

std::string EncodeSystemCodePage(std::u16string_view text) {
    std::string bytes;
    // UTF-8 represents everything and takes no flags.
    if (SystemCodePageIsUtf8()) {
        AppendEncoded(bytes, text, 0, nullptr);
        return bytes;
    }
    // The code page's own default character stands for what it cannot represent. No best fit:
    // it would silently turn a character into a different one ("∞" into "8"), which changes an
    // address instead of marking the loss.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    // The system converts each half of a surrogate pair on its own, so a character above U+FFFF
    // that the page cannot hold would come out as two default characters: each such pair is
    // converted alone, and one default character written where it could not be.
    std::string defaultCharacter;
    size_t start = 0;
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        if (!IsHighSurrogate(text[at]) || !IsLowSurrogate(text[at + 1])) continue;
        AppendEncoded(bytes, text.substr(start, at - start), flags, nullptr);
        BOOL usedDefault = FALSE;
        std::string pair;
        AppendEncoded(pair, text.substr(at, 2), flags, &usedDefault);
        if (usedDefault) {
            if (defaultCharacter.empty()) defaultCharacter = DefaultCharacter();
            bytes += defaultCharacter;
        } else {
            bytes += pair;
        }
        start = at + 2;
        ++at;
    }
    AppendEncoded(bytes, text.substr(start), flags, nullptr);
    return bytes;
}

}  // namespace Platform
