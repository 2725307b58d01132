#pragma once
// A stub `xdg-open` first on PATH for the life of the object: it appends each address it is handed
// to a record, one a line, and behaves as a browser that was not running the first time: it is slow
// to take the first address (Slow), or takes it and then stays in the foreground until the object
// goes away (Stays), as `xdg-open` does when it starts a browser on a desktop it does not know.
// Each call also notes what it inherited: whether descriptor 50 is open, and its blocked and
// ignored signals.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport.h"

class StubHandler {
public:
    enum class Cold { Slow, Stays };

    explicit StubHandler(const std::filesystem::path& dir, Cold cold = Cold::Slow)
        : Record(dir / "opened.txt"), Inherited(dir / "inherited.txt"), Alive(dir / "alive") {
        const std::string warm = (dir / "warm").string();
        const std::string first = cold == Cold::Slow ? "sleep 0.3; " : "";
        const std::string stay =
            cold == Cold::Stays ? "[ \"$first\" ] && exec >/dev/null 2>&1 && n=0 && while [ -e '" + Alive.string() +
                                      "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                                : "";
        const std::filesystem::path stub = dir / "xdg-open";
        WriteBytes(stub, "#!/bin/sh\n"
                         "first=\n"
                         "if [ ! -e '" + warm + "' ]; then touch '" + warm + "'; first=1; " + first + "fi\n"
                         "{ for fd in ${TAMSURIN_STUB_FDS:-50}; do "
                         "[ -e /proc/$$/fd/$fd ] && echo fd$fd open || echo fd$fd closed; done; "
                         "grep -E '^Sig(Blk|Ign)' /proc/$$/status; } >> '" + Inherited.string() + "'\n"
                         "printf '%s\\n' \"$1\" >> '" + Record.string() + "'\n" + stay);
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        WriteBytes(Alive, "");
        const char* path = std::getenv("PATH");
        SavedPath = path ? path : "";
        setenv("PATH", (dir.string() + ":" + SavedPath).c_str(), 1);
    }
    ~StubHandler() {
        setenv("PATH", SavedPath.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove(Alive, ignored);  // a stub that stayed ends now
    }
    StubHandler(const StubHandler&) = delete;
    StubHandler& operator=(const StubHandler&) = delete;

    // Waits until `lines` addresses are recorded (or `seconds`), then returns the record.
    std::string WaitForRecord(size_t lines, int seconds = 20) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string bytes;
        while (std::chrono::steady_clock::now() < deadline) {
            bytes = ReadBytes(Record);
            if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return bytes;
    }

    const std::filesystem::path Record;
    const std::filesystem::path Inherited;

private:
    const std::filesystem::path Alive;
    std::string SavedPath;
};
