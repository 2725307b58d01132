#include "ports/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "ports/failure.h"
#include "os/posix/native.h"
#include "ports/utf.h"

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

namespace {

bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// One name of a path: its characters where the character set gives the same bytes back from them,
// else each byte above 0x7F as the lone surrogate U+DC80..U+DCFF (ASCII, '/' included, stays).
void AppendName(std::u16string& out, std::string_view name) {
    std::u16string decoded = Platform::DecodeSystemCodePage(name);
    if (std::none_of(decoded.begin(), decoded.end(), IsEscapedByte) &&
        Platform::EncodeSystemCodePage(decoded) == name) {
        out += decoded;
        return;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out += static_cast<char16_t>(byte < 0x80 ? byte : 0xDC00 + byte);
    }
}

}  // namespace

// A path is the system's bytes, which need not be text in the locale's character set (a Japanese
// folder name in CP932 from a Windows zip, where the locale is UTF-8). Taken into UTF-16 name by
// name, a name that does not decode exactly keeps its bytes as escapes, so that NativePath gives
// the very same bytes back: the program's own path is never changed by the way there and back.
std::string NativePath(const std::u16string& path) {
    std::string out;
    size_t run = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsEscapedByte(path[i])) continue;
        out += Platform::EncodeSystemCodePage(std::u16string_view(path).substr(run, i - run));
        if (i < path.size()) out += static_cast<char>(path[i] - 0xDC00);
        run = i + 1;
    }
    return out;
}

std::u16string FromNative(const std::string& path) {
    std::u16string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        AppendName(out, std::string_view(path).substr(
                            start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        out += u'/';
        start = slash + 1;
    }
}

std::u16string ErrorText(int error) {
    char buffer[512];
    // The GNU strerror_r returns the text, in the locale's language and character set.
    return SystemErrorText(
        Platform::DecodeSystemCodePage(strerror_r(error, buffer, sizeof buffer)));
}

}  // namespace Posix
