// The list written back where the last step, moving the new file over the old one, is refused by
// the real file system: in a directory with the sticky bit (as /tmp has), a user may create files
// and may write into another user's writable file, but may not replace it. That user's save writes
// the list in place, so the window can close, and takes its temporary file away.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "os/posix_child.h"
#include "searchlist/listwindow.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using PosixReplace = TempDirTest;

TEST_F(PosixReplace, RefusedMoveWritesTheListInPlaceAndLeavesNoTemporaryFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to own the list as another user than the saver";
    WriteBytes(Dir / "search.lst",
               "\xEF\xBB\xBF"
               "#a\r\nb\r\n");
    fs::permissions(Dir / "search.lst", fs::perms(0666));
    fs::permissions(Dir, fs::perms(01777));

    // The close ticks the first service: one byte shorter.
    const std::u16string path = ListPath();
    const auto close = [&] {
        Window window;
        window.Open(path);
        window.TurnTheFirstTick();
        window.Close(path);
    };
    EXPECT_EQ(InChild(BecomeNobody, close), "ok");

    // The shorter list ends where its bytes end; the file is still the owner's, with its rights.
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "a\r\nb\r\n");
    struct stat st {};
    ASSERT_EQ(stat((Dir / "search.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"search.lst"});
}

}  // namespace
