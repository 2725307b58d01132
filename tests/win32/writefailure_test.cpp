// Each reason a write fails for on Windows, in the user's words and naming the file: the system's
// error codes through this system's mapping into the close's messages. (A real full disk, quota,
// write-protected medium or failing disk cannot be had under Wine; the file size limit is tried
// for real in files_test.cpp.)

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ports/files.h"
#include "searchlist/listfile_internal.h"

namespace {

TEST(Win32WriteFailure, EachReasonIsSaidInJapaneseWithTheFile) {
    struct Row {
        DWORD Error;
        std::u16string Reason;
    };
    const std::u16string permission = u"書き込む権限がありません";
    const std::u16string device = u"ディスクの読み書きでエラーが起きました (I/O エラー)";
    const Row rows[] = {
        {ERROR_DISK_FULL, u"ディスクの空き領域が足りません"},
        {ERROR_HANDLE_DISK_FULL, u"ディスクの空き領域が足りません"},
        {1295 /* ERROR_DISK_QUOTA_EXCEEDED */,
         u"ディスクの使用量がユーザーごとの上限 (クォータ) に達しています"},
        {ERROR_FILE_TOO_LARGE, u"ファイルの大きさの上限を超えます"},
        {ERROR_WRITE_PROTECT, u"ドライブが読み取り専用です"},
        {ERROR_ACCESS_DENIED, permission},
        {ERROR_CRC, device},
        {ERROR_WRITE_FAULT, device},
        {ERROR_IO_DEVICE, device},
        {ERROR_SHARING_VIOLATION, u"the system's own words"},  // none of ours: the system's text
    };
    const std::u16string path = u"C:\\Users\\u\\AppData\\Roaming\\Tamsurin\\search.lst";
    for (const Row& row : rows) {
        const Platform::FileError write{Platform::FileError::Kind::Write, u"the system's own words",
                                        Platform::WriteFailureOf(row.Error)};
        EXPECT_EQ(ListFile::WriteMessageFor(path, write),
                  u"ストリームへの書き込みエラー\nファイル \"" + path + u"\" に書き込めません。" +
                      row.Reason)
            << row.Error;
        Platform::FileError create = write;
        create.What = Platform::FileError::Kind::Create;
        EXPECT_EQ(ListFile::CreateMessage(path, create),
                  u"ファイル \"" + path + u"\" を作成できません。" + row.Reason)
            << row.Error;
    }
}

}  // namespace
