// The list file's bytes and the list: the byte-order mark, decoding, the line rule and the tick
// marker, the written form.
#include "ports/codepage.h"
#include "ports/failure.h"
#include "ports/utf.h"
#include "searchlist/listfile_internal.h"

namespace {

std::u16string DecodeUtf16(std::string_view bytes, ListFileEncoding encoding) {
    const ListFile::ByteUnits units(bytes, encoding);
    std::u16string text(units.size(), u'\0');  // an odd last byte is ignored
    for (size_t i = 0; i < text.size(); ++i) text[i] = units[i];
    return text;
}

void AppendUtf16(std::string& out, std::u16string_view text, bool bigEndian) {
    const size_t at = out.size();
    out.resize(at + 2 * text.size());
    const int high = bigEndian ? 0 : 1;
    for (size_t i = 0; i < text.size(); ++i) {
        out[at + 2 * i + high] = static_cast<char>(text[i] >> 8);
        out[at + 2 * i + 1 - high] = static_cast<char>(text[i] & 0xFF);
    }
}

std::vector<SearchEntry> SplitLines(std::u16string_view text) {
    std::vector<SearchEntry> entries;
    ListFile::ForEachLine(text, [&](size_t begin, size_t end) {
        entries.push_back({std::u16string(text.substr(begin, end - begin)), false});
    });
    return entries;
}

}  // namespace

namespace ListFile {

ByteOrderMark ByteOrderMarkOf(std::string_view bytes) {
    const auto startsWith = [&](std::string_view mark) {
        return bytes.substr(0, mark.size()) == mark;
    };
    if (startsWith("\xEF\xBB\xBF")) return {ListFileEncoding::Utf8, 3};
    if (startsWith("\xFF\xFE")) return {ListFileEncoding::Utf16LittleEndian, 2};
    if (startsWith("\xFE\xFF")) return {ListFileEncoding::Utf16BigEndian, 2};
    return {};
}

ByteOrderMark ReadByteOrderMark(std::string_view bytes) {
    const ByteOrderMark byteOrderMark = ByteOrderMarkOf(bytes);
    if (byteOrderMark.Length == 2 && bytes.size() == 3)
        throw Failure(std::u16string(DecodingMessage));
    return byteOrderMark;
}

FileLines SplitFileLines(std::string_view bytes) {
    const ByteOrderMark byteOrderMark = ReadByteOrderMark(bytes);
    FileLines file{bytes,
                   byteOrderMark,
                   ByteUnits(bytes.substr(byteOrderMark.Length), byteOrderMark.Encoding),
                   {}};
    ForEachLine(file.Units, [&](size_t begin, size_t end) { file.Lines.push_back({begin, end}); });
    return file;
}

std::u16string DecodeText(std::string_view bytes, ListFileEncoding encoding) {
    switch (encoding) {
        case ListFileEncoding::Utf8: {
            auto decoded = Utf::DecodeUtf8Strict(bytes);
            if (!decoded) throw Failure(std::u16string(DecodingMessage));
            return std::move(*decoded);
        }
        case ListFileEncoding::Utf16LittleEndian:
        case ListFileEncoding::Utf16BigEndian:
            return DecodeUtf16(bytes, encoding);
        case ListFileEncoding::SystemCodePage:
            break;
    }
    return Platform::DecodeSystemCodePage(bytes);
}

}  // namespace ListFile

using namespace ListFile;

std::vector<bool> TicksOf(const SearchList& list) {
    std::vector<bool> ticks;
    ticks.reserve(list.Entries.size());
    for (const SearchEntry& entry : list.Entries) ticks.push_back(entry.Ticked);
    return ticks;
}

SearchList ParseListFile(std::string_view bytes) {
    bool unused = false;
    return ListFile::ParseListFile(bytes, unused);
}

// Whether the list goes back into the same bytes when written in its fixed form (line ends and the
// byte-order mark aside). A file without a byte-order mark in another character set than the
// system's (a Shift_JIS list read in a UTF-8 locale, a file that is not text) decodes with
// replacement characters: written whole, it would lose every character the code page could not
// read. Checked on the text already decoded, so the file is decoded once.
SearchList ListFile::ParseListFile(std::string_view bytes, bool& givesBack) {
    const ByteOrderMark byteOrderMark = ReadByteOrderMark(bytes);
    SearchList list;
    list.Encoding = byteOrderMark.Encoding;
    const std::u16string text =
        DecodeText(bytes.substr(byteOrderMark.Length), byteOrderMark.Encoding);
    givesBack = byteOrderMark.Encoding != ListFileEncoding::SystemCodePage ||
                Platform::EncodeSystemCodePage(text) == bytes;
    list.Entries = SplitLines(text);
    return list;
}

std::string FormatListFile(const SearchList& list) {
    // Built straight into its bytes, its room taken once: the close of a long list waits for this,
    // and growing a buffer of megabytes step by step (each step a fresh block for the kernel to
    // fault in) took most of a 10 MiB list's save.
    size_t units = 0;
    for (const SearchEntry& entry : list.Entries) units += entry.Text.size() + 3;  // "#", CR LF
    const auto eachPart = [&list](auto&& append) {
        for (const SearchEntry& entry : list.Entries) {
            if (!entry.Ticked) append(std::u16string_view(&TickMarker, 1));
            append(std::u16string_view(entry.Text));
            append(std::u16string_view(u"\r\n"));
        }
    };
    switch (list.Encoding) {
        case ListFileEncoding::Utf8: {
            std::string bytes = "\xEF\xBB\xBF";
            // Three bytes a unit at most; the pages never written are never touched.
            bytes.reserve(bytes.size() + 3 * units);
            eachPart([&bytes](std::u16string_view part) { Utf::AppendUtf8(bytes, part); });
            return bytes;
        }
        case ListFileEncoding::Utf16LittleEndian:
        case ListFileEncoding::Utf16BigEndian: {
            const bool bigEndian = list.Encoding == ListFileEncoding::Utf16BigEndian;
            std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
            bytes.reserve(bytes.size() + 2 * units);
            eachPart([&](std::u16string_view part) { AppendUtf16(bytes, part, bigEndian); });
            return bytes;
        }
        case ListFileEncoding::SystemCodePage:
            break;
    }
    // The code page's converter takes the whole text (a stateful one, ISO-2022-JP, must not be
    // restarted at every line).
    std::u16string text;
    text.reserve(units);
    eachPart([&text](std::u16string_view part) { text += part; });
    std::string bytes = Platform::SystemCodePageIsUtf8() ? "\xEF\xBB\xBF" : "";
    bytes += Platform::EncodeSystemCodePage(text);
    return bytes;
}

void ApplyMarkers(SearchList& list) {
    for (SearchEntry& entry : list.Entries) {
        entry.Ticked = !StartsWithTickMarker(entry.Text, 0, entry.Text.size());
        if (!entry.Ticked) entry.Text.erase(0, 1);
    }
}
