// The search launch over the fake toolkit and shell: which addresses one press hands over.

#include "search/searchlaunch.h"

#include <gtest/gtest.h>

#include "app/fakes.h"

namespace {

struct LaunchCase {
    const char* Name;
    std::vector<std::pair<std::u16string, bool>> Rows;
    std::u16string Query;
    std::vector<std::u16string> Expected;
};

TEST(SearchLaunchTest, OneAddressPerTickedRowInListOrder) {
    using namespace std::string_literals;
    const LaunchCase cases[] = {
        {"ticked rows only, in order", {{u"a=", true}, {u"b=", false}, {u"c=", true}}, u"x y", {u"a=x+y", u"c=x+y"}},
        {"nothing ticked", {{u"a=", false}}, u"x", {}},
        {"the same row twice, an empty row, blanks kept",
         {{u"a=", true}, {u"a=", true}, {u"", true}, {u"p ", true}}, u"q",
         {u"a=q", u"a=q", u"q", u"p q"}},
        // A line read with a NUL in it: the address is its text up to the NUL, then the query.
        {"a row holding NULs", {{u"https://e.example/?q=\0tail"s, true}, {u"\0x"s, true}, {u"k=", true}}, u"検索",
         {u"https://e.example/?q=%E6%A4%9C%E7%B4%A2", u"%E6%A4%9C%E7%B4%A2", u"k=%E6%A4%9C%E7%B4%A2"}},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Log log;
        FakeMemo memo(log);
        FakeList list(log);
        FakeShell shell(log);
        memo.Value = c.Query;
        list.Rows = c.Rows;
        LaunchSearch(memo, list, shell);
        EXPECT_EQ(shell.Opened, c.Expected);
        EXPECT_EQ(list.Rows, c.Rows);  // the rows (a NUL's tail included) are left as they were
    }
}

}  // namespace
