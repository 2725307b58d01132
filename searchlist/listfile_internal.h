// What the list file's reader, writer and the close's merge share, and nothing else includes.
#pragma once

#include "ports/files.h"
#include "searchlist/searchlist.h"

#include <optional>
#include <string>
#include <string_view>

namespace ListFile {

constexpr std::u16string_view DecodingMessage =
    u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません";
constexpr std::u16string_view WriteMessage = u"ストリームへの書き込みエラー";
// The messages of a file that cannot be opened or created, with the system's reason.
std::u16string OpenMessage(const std::u16string& path, const std::u16string& system);
std::u16string CreateMessage(const std::u16string& path, const std::u16string& system);
// A save that waited for the list's lock and did not get it: the file is there (it cannot be
// "created" is not the news), and whoever holds it may be any program (a second window, an
// editor, a sync tool that locks it).
std::u16string BusyMessage(const std::u16string& path);

// The byte-order mark that bytes start with: the encoding it names and its length (none: 0).
struct ListMark {
    ListFileEncoding Encoding = ListFileEncoding::SystemCodePage;
    size_t Length = 0;
};
ListMark MarkOf(std::string_view bytes);
// A list file's mark; throws Failure with the decoding message for a UTF-16 mark followed by a
// single byte, a file that cannot be decoded.
ListMark ReadMark(std::string_view bytes);

// The text of bytes after the mark; throws Failure with the decoding message for broken UTF-8.
std::u16string DecodeText(std::string_view bytes, ListFileEncoding encoding);

// ParseListFile, and whether the list goes back into the same bytes when written whole.
SearchList ParseListFile(std::string_view bytes, bool& givesBack);

// Takes the list's lock; throws Failure with the create message when it cannot be had.
void LockList(std::optional<Platform::ListFileLock>& lock, const std::u16string& path);
// Writes the file whole; throws Failure with the create or the write message, and the file is then
// as it was.
void WriteListBytes(const std::u16string& path, const std::string& bytes);

}  // namespace ListFile
