#pragma once
// The fixture of the list file's tests on a real Linux file system. Permission checks do not bind
// root, so as root (as in CI) those cases run in a child process as the user "nobody".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>

#include "os/posix_child.h"
#include "ports/utf.h"
#include "searchlist/listwindow.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

class PosixListFile : public TempDirTest {
  protected:
    // Drops root for the permission cases; the test directory then belongs to "nobody".
    std::function<void()> AsUser() {
        if (geteuid() != 0) return [] {};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir))
            (void)!lchown(entry.path().c_str(), Nobody, Nobody);
        (void)!chown(Dir.c_str(), Nobody, Nobody);
        return BecomeNobody;
    }
    SearchList List(std::initializer_list<SearchEntry> entries) {
        SearchList list;
        list.Encoding = ListFileEncoding::Utf8;
        list.Entries = entries;
        return list;
    }
    // A window's close as the program makes it: the list read at the window's start, its first tick
    // turned over, and the close's write, the list whole over the file it read.
    void CloseTurningTheFirstTick() { CloseTurningTheFirstTick(ListPath()); }
    static void CloseTurningTheFirstTick(const std::u16string& path) {
        Window window;
        window.Open(path);
        window.TurnTheFirstTick();
        window.Close(path);
    }
    // A close whose list is longer than the file it read: every service unticked.
    void CloseUntickingAll() {
        Window window;
        window.Open(ListPath());
        window.UntickAll();
        window.Close(ListPath());
    }
    std::string CreatePrefix() {
        return Utf::EncodeUtf8(u"ファイル \"" + ListPath() + u"\" を作成できません。");
    }
    size_t FilesInDir() {
        using Listing = std::filesystem::directory_iterator;
        return static_cast<size_t>(std::distance(Listing(Dir), Listing()));
    }
    // A list file of 20000 services: a save of it takes long enough to be caught half-way.
    static std::string BigListBytes() {
        std::string bytes = "\xEF\xBB\xBF";
        for (int i = 0; i < 20000; ++i) bytes += "https://new.example/?q=\r\n";
        return bytes;
    }
    // Writes past 16 KiB fail, as on a disk that is full. SIGXFSZ keeps its default (it would end
    // the process): the save itself must turn it into a failed write.
    static void LimitWritesTo16KiB() {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
};
