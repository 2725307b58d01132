#pragma once
// A stub `xdg-open` first on PATH for the life of the object: it appends each address it is handed
// to a record, one a line, and is slow the first time, as a browser started cold is.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport.h"

class StubHandler {
public:
    explicit StubHandler(const std::filesystem::path& dir) : Record(dir / "opened.txt") {
        const std::string warm = (dir / "warm").string();
        const std::filesystem::path stub = dir / "xdg-open";
        WriteBytes(stub, "#!/bin/sh\n"
                         "if [ ! -e '" + warm + "' ]; then touch '" + warm + "'; sleep 0.3; fi\n"
                         "printf '%s\\n' \"$1\" >> '" + Record.string() + "'\n");
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        SavedPath = path ? path : "";
        setenv("PATH", (dir.string() + ":" + SavedPath).c_str(), 1);
    }
    ~StubHandler() { setenv("PATH", SavedPath.c_str(), 1); }
    StubHandler(const StubHandler&) = delete;
    StubHandler& operator=(const StubHandler&) = delete;

    // Waits until `lines` addresses are recorded (or 20 s), then returns the record.
    std::string WaitForRecord(size_t lines) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string bytes;
        while (std::chrono::steady_clock::now() < deadline) {
            bytes = ReadBytes(Record);
            if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return bytes;
    }

    const std::filesystem::path Record;

private:
    std::string SavedPath;
};
