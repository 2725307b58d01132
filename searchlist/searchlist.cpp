#include "searchlist/searchlist.h"

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/programpath.h"
#include "platform/utf.h"

namespace {

constexpr std::u16string_view DecodingMessage =
    u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません";
constexpr std::u16string_view WriteMessage = u"ストリームへの書き込みエラー";

std::u16string OpenMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル " + path + u" は開けません。 " + system + u" ";
}

std::u16string CreateMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル \"" + path + u"\" を作成できません。" + system;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string text(bytes.size() / 2, u'\0');  // an odd last byte is ignored
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const int high = bigEndian ? 0 : 1;
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(p[2 * i + high] << 8 | p[2 * i + 1 - high]);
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
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
        entries.push_back({std::u16string(text.substr(start, end - start)), false});
        if (end < n && text[end] == u'\r') ++end;
        if (end < n && text[end] == u'\n') ++end;
        start = end;
    }
    return entries;
}

}  // namespace

std::u16string SearchListPath() { return Platform::ProgramDirectory() + u"search.lst"; }

bool SearchListFileExists(const std::u16string& path) { return Platform::ListFilePresent(path); }

SearchList ParseListFile(std::string_view bytes) {
    SearchList list;
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    std::u16string text;
    if (startsWith("\xEF\xBB\xBF")) {
        list.Encoding = ListFileEncoding::Utf8;
        auto decoded = Utf::DecodeUtf8Strict(bytes.substr(3));
        if (!decoded) throw Failure(std::u16string(DecodingMessage));
        text = std::move(*decoded);
    } else if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        const bool bigEndian = bytes[0] == '\xFE';
        list.Encoding = bigEndian ? ListFileEncoding::Utf16BigEndian
                                  : ListFileEncoding::Utf16LittleEndian;
        if (bytes.size() == 3) throw Failure(std::u16string(DecodingMessage));
        text = DecodeUtf16(bytes.substr(2), bigEndian);
    } else {
        list.Encoding = ListFileEncoding::SystemCodePage;
        text = Platform::DecodeSystemCodePage(bytes);
    }
    list.Entries = SplitLines(text);
    return list;
}

std::string FormatListFile(const SearchList& list) {
    std::u16string text;
    for (const SearchEntry& entry : list.Entries) {
        if (!entry.Ticked) text += u'#';
        text += entry.Text;
        text += u"\r\n";
    }
    switch (list.Encoding) {
        case ListFileEncoding::Utf8: {
            std::string bytes = "\xEF\xBB\xBF";
            Utf::AppendUtf8(bytes, text);
            return bytes;
        }
        case ListFileEncoding::Utf16LittleEndian:
        case ListFileEncoding::Utf16BigEndian: {
            const bool bigEndian = list.Encoding == ListFileEncoding::Utf16BigEndian;
            std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
            AppendUtf16(bytes, text, bigEndian);
            return bytes;
        }
        case ListFileEncoding::SystemCodePage:
            break;
    }
    std::string bytes = Platform::SystemCodePageIsUtf8() ? "\xEF\xBB\xBF" : "";
    bytes += Platform::EncodeSystemCodePage(text);
    return bytes;
}

void LoadSearchList(const std::u16string& path, SearchList& list) {
    try {
        std::string bytes;
        try {
            bytes = Platform::ReadWholeFile(path);
        } catch (const Platform::FileError& error) {
            throw Failure(OpenMessage(path, error.SystemText));
        }
        SearchList read = ParseListFile(bytes);
        list.Entries = std::move(read.Entries);
        list.Encoding = read.Encoding;
        list.LoadFailed = false;
    } catch (const Failure&) {
        list.LoadFailed = true;
        throw;
    }
}

void ApplyMarkers(SearchList& list) {
    for (SearchEntry& entry : list.Entries) {
        entry.Ticked = entry.Text.empty() || entry.Text[0] != u'#';
        if (!entry.Ticked) entry.Text.erase(0, 1);
    }
}

void SaveSearchList(const std::u16string& path, const SearchList& list) {
    if (list.LoadFailed) return;
    try {
        Platform::ReplaceWholeFile(path, FormatListFile(list));
    } catch (const Platform::FileError& error) {
        if (error.What == Platform::FileError::Kind::Write) throw Failure(std::u16string(WriteMessage));
        throw Failure(CreateMessage(path, error.SystemText));
    }
}
