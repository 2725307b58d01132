#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/failure.h"
#include "platform/posix/native.h"
#include "platform/utf.h"

// Linux has no ANSI code page: the locale's character set (LC_CTYPE, set from the environment by
// the program entry) stands for it. It is looked up at each call, so that it follows setlocale.

namespace {

std::string_view CodeSet() { return nl_langinfo(CODESET); }

class Converter {
public:
    Converter(const char* to, const char* from) : Handle(iconv_open(to, from)) {}
    ~Converter() {
        if (Handle != reinterpret_cast<iconv_t>(-1)) iconv_close(Handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Valid() const { return Handle != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; `onError` is called with the input left whenever a sequence cannot be
    // converted and returns how many input bytes to skip, after appending its replacement.
    template <typename OnError>
    void Run(std::string_view in, std::string& out, OnError onError) {
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[16384];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t result = iconv(Handle, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                const size_t skip = std::min(left, onError(std::string_view(src, left), out));
                src += skip;
                left -= skip;
                iconv(Handle, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        iconv(Handle, nullptr, nullptr, &dst, &room);  // the shift state's closing bytes
        out.append(buffer, static_cast<size_t>(dst - buffer));
    }

private:
    iconv_t Handle;
};

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

}  // namespace

namespace Platform {

bool SystemCodePageIsUtf8() {
    const std::string_view set = CodeSet();
    return set == "UTF-8" || set == "ANSI_X3.4-1968" || set.empty();
}

std::u16string DecodeSystemCodePage(std::string_view bytes) {
    if (SystemCodePageIsUtf8()) return Utf::DecodeUtf8Lenient(bytes);
    Converter converter("UTF-16LE", std::string(CodeSet()).c_str());
    if (!converter.Valid()) return Utf::DecodeUtf8Lenient(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    converter.Run(bytes, out, [](std::string_view, std::string& to) {
        to.append("\xFD\xFF", 2);  // U+FFFD for a byte that the character set cannot decode
        return size_t{1};
    });
    return FromUtf16Le(out);
}

std::string EncodeSystemCodePage(std::u16string_view text) {
    if (SystemCodePageIsUtf8()) return Utf::EncodeUtf8(text);
    Converter converter(std::string(CodeSet()).c_str(), "UTF-16LE");
    if (!converter.Valid()) return Utf::EncodeUtf8(text);
    std::string in(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        in[2 * i] = static_cast<char>(text[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    std::string out;
    out.reserve(text.size());
    converter.Run(in, out, [](std::string_view rest, std::string& to) {
        to.push_back('?');  // the default character of the single-byte and Japanese code pages
        const auto unit = [&](size_t k) {
            return static_cast<unsigned>(static_cast<unsigned char>(rest[2 * k]) |
                                         static_cast<unsigned char>(rest[2 * k + 1]) << 8);
        };
        const bool pair = rest.size() >= 4 && unit(0) >= 0xD800 && unit(0) <= 0xDBFF &&
                          unit(1) >= 0xDC00 && unit(1) <= 0xDFFF;
        return size_t{pair ? 4u : 2u};
    });
    return out;
}

}  // namespace Platform

namespace Posix {

std::string NativePath(const std::u16string& path) { return Platform::EncodeSystemCodePage(path); }

std::u16string FromNative(const std::string& text) { return Platform::DecodeSystemCodePage(text); }

std::u16string ErrorText(int error) {
    char buffer[512];
    // The GNU strerror_r returns the text, in the locale's language and character set.
    return SystemErrorText(FromNative(strerror_r(error, buffer, sizeof buffer)));
}

}  // namespace Posix
