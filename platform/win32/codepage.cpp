#include "platform/codepage.h"

#include <windows.h>

#include <climits>

// The system's ANSI code page, CP_ACP, converted by the system itself, so that the program reads and
// writes exactly what Notepad and the other ANSI programs of this machine do.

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

std::string EncodeSystemCodePage(std::u16string_view text) {
    std::string bytes;
    const DWORD flags = SystemCodePageIsUtf8() ? 0 : WC_NO_BEST_FIT_CHARS;
    while (!text.empty()) {
        size_t piece = text.size();
        if (piece > INT_MAX / 4) {
            piece = INT_MAX / 4;
            if (text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;  // keep pairs whole
        }
        const int in = static_cast<int>(piece);
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
        // The code page's own default character stands for what it cannot represent. No best fit:
        // it would silently turn a character into a different one ("∞" into "8"), which changes an
        // address instead of marking the loss. UTF-8 represents everything and takes no flags.
        const int needed = WideCharToMultiByte(CP_ACP, flags, wide, in, nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            const size_t at = bytes.size();
            bytes.resize(at + static_cast<size_t>(needed));
            WideCharToMultiByte(CP_ACP, flags, wide, in, &bytes[at], needed, nullptr, nullptr);
        }
        text.remove_prefix(piece);
    }
    return bytes;
}

}  // namespace Platform
