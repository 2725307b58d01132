// Any UTF-16 text: the result holds only the characters it may, and decoding it gives exactly the
// UTF-8 of the text (unpaired surrogates as U+FFFD) up to its first U+0000.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/utf.h"
#include "search/encodequery.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool PassesThrough(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::strchr("!$'()*-._@", c) != nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // small letters never appear
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    const std::string encoded = EncodeQuery(text);
    Check(encoded.size() <= 9 * text.size());

    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            Check(i + 2 < encoded.size());
            const int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
            Check(high >= 0 && low >= 0);
            const char byte = static_cast<char>(high << 4 | low);
            // Escaped only what does not pass through and is not the space.
            Check(!PassesThrough(byte) && byte != ' ');
            decoded += byte;
            i += 2;
        } else {
            Check(PassesThrough(c));
            decoded += c;
        }
    }
    const size_t nul = text.find(u'\0');
    Check(decoded == Utf::EncodeUtf8(std::u16string_view(text).substr(0, nul)));
    return 0;
}
