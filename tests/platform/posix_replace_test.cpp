// The list written back where the last step, moving the new file over the old one, is refused by
// the real file system: in a directory with the sticky bit (as /tmp has), a user may create files
// and may write into another user's writable file, but may not replace it. That user's save must
// fail with the create message, leave the old file as it was, and take its temporary file away.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/failure.h"
#include "platform/posix/native.h"
#include "platform/posix_child.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using PosixReplace = TempDirTest;

TEST_F(PosixReplace, RefusedMoveLeavesTheListAndNoTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to own the list as another user than the saver";
    const std::string old = "\xEF\xBB\xBF" "a\r\n#b\r\n";
    WriteBytes(Dir / "search.lst", old);
    fs::permissions(Dir / "search.lst", fs::perms(0666));
    fs::permissions(Dir, fs::perms(01777));

    SearchList list;
    list.Encoding = ListFileEncoding::Utf8;
    list.Entries = {{u"x", true}};
    const std::string result = InChild(BecomeNobody, [&] { SaveSearchList(ListPath(), list); });

    // The system's reason for the refused move, in the locale's language, follows the path.
    EXPECT_EQ(result, Utf::EncodeUtf8(u"ファイル \"" + ListPath() + u"\" を作成できません。" +
                                      Posix::ErrorText(EPERM)));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), old);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"search.lst"});
}

}  // namespace
