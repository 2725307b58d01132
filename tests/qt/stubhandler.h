#pragma once
// A stub browser made the default handler for http and https for the life of the object, through a
// private XDG setup (XDG_CONFIG_HOME/mimeapps.list naming a desktop entry in XDG_DATA_HOME), as a
// desktop does. Its desktop entry takes many URLs (%U), one (%u), local files (%f, %F), nothing,
// or one behind a literal "%U" (%%U %u), which arrives as an argument of its own.
// It appends each address it is handed to a record, one a line, and the number of addresses of each
// launch to another; it takes its address late the first time, as a browser started cold does
// (Slow), or takes it and then stays in the foreground until the object goes away (Stays), as a
// browser started cold by a launch is the browser itself. Each launch first notes what it
// inherited: whether descriptor 50 (or those TAMSURIN_STUB_FDS names) is open, and its blocked and
// ignored signals, read before it starts any program of its own (the shell blocks every signal
// while it starts one); then it waits while the test holds it back (HoldBack). Each launch writes
// its process id to pid.<n> (n counting launches from 1) and then runs `after`, shell code that may
// use $n, $record (the record's path), $alive (a file that is there until the object goes away) and
// `spin CS`, which keeps the processor busy in user space for CS hundredths of a second.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "testsupport.h"

class StubHandler {
  public:
    enum class Cold { Slow, Stays };
    enum class Takes { Many, One, Files, FileList, Nothing, OneAfterPercentU };

    explicit StubHandler(const std::filesystem::path& dir, Takes takes = Takes::Many,
                         Cold cold = Cold::Slow, const std::string& after = "")
        : Record(dir / "opened.txt"),
          Launches(dir / "launches.txt"),
          Inherited(dir / "inherited.txt"),
          Alive(dir / "alive"),
          Gate(dir / "gate") {
        namespace fs = std::filesystem;
        const std::string warm = (dir / "warm").string();
        // Slow: the first launch takes its addresses late; the later ones sooner, so that launches
        // not held apart would overtake it.
        const std::string first = cold == Cold::Slow ? "sleep 0.4; " : "";
        const std::string later = cold == Cold::Slow ? "sleep 0.05\n" : ":\n";
        const std::string stay =
            cold == Cold::Stays
                ? "[ \"$first\" ] && exec >/dev/null 2>&1 && k=0 && while [ -e \"$alive\" ] && "
                  "[ $k -lt 600 ]; do sleep 0.1; k=$((k+1)); done\n"
                : "";
        fs::create_directories(dir / "bin");
        const fs::path stub = dir / "bin" / "stub-browser";
        WriteBytes(
            stub,
            "#!/bin/sh\n"
            "{ for fd in ${TAMSURIN_STUB_FDS:-50}; do "
            "[ -e /proc/$$/fd/$fd ] && echo fd$fd open || echo fd$fd closed; done; "
            "while read -r key value; do case $key in SigBlk:|SigIgn:) "
            "printf '%s\\t%s\\n' \"$key\" \"$value\";; esac; done < /proc/$$/status; } >> '" +
                Inherited.string() +
                "'\n"
                "read -r up rest < /proc/uptime; end=$(( ${up%.*}${up#*.} + 1000 )); "
                "while [ -e '" +
                Gate.string() +
                "' ]; do read -r up rest < /proc/uptime; "
                "[ \"${up%.*}${up#*.}\" -ge $end ] && break; done\n"
                "record='" +
                Record.string() + "'; alive='" + Alive.string() +
                "'\n"
                "spin() { read -r up rest < /proc/uptime; end=$(( ${up%.*}${up#*.} + $1 )); "
                "while :; do i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done; "
                "read -r up rest < /proc/uptime; [ \"${up%.*}${up#*.}\" -ge $end ] && return; "
                "done; }\n"
                "first=\n"
                "if [ ! -e '" +
                warm + "' ]; then : > '" + warm + "'; first=1; " + first + "else " + later +
                "fi\n"
                "n=1; while read -r line; do n=$((n+1)); done < '" +
                Launches.string() +
                "'\n"
                "echo $# >> '" +
                Launches.string() +
                "'\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$record\"\n"
                "echo $$ > '" +
                (dir / "pid.").string() + "'$n\n" + after + "\n" + stay);
        fs::permissions(stub, fs::perms::owner_all);
        fs::create_directories(dir / "data" / "applications");
        const char* fields[] = {"%U", "%u", "%f", "%F", "", "%%U %u"};
        WriteEntry("stub-browser", stub, fields[static_cast<int>(takes)]);
        fs::create_directories(dir / "config");
        WriteDefault("mimeapps.list", "stub-browser");
        fs::create_directories(dir / "empty");
        WriteBytes(Alive, "");
        WriteBytes(Launches, "");
        // Only ours: the machine's own browsers and settings stay out of it.
        Set("XDG_CONFIG_HOME", (dir / "config").string());
        Set("XDG_DATA_HOME", (dir / "data").string());
        Set("XDG_CONFIG_DIRS", (dir / "empty").string());
        Set("XDG_DATA_DIRS", (dir / "empty").string());
        Set("XDG_CURRENT_DESKTOP", "");
    }
    // The stub stays the default only in `desktop`'s own list (<desktop>-mimeapps.list, read where
    // XDG_CURRENT_DESKTOP names it), as a desktop's settings may keep it; the shared mimeapps.list
    // then names a decoy, which records what it is handed to `decoyRecord`.
    void ChosenOnlyByTheDesktop(const std::string& desktop,
                                const std::filesystem::path& decoyRecord) {
        namespace fs = std::filesystem;
        const fs::path dir = Record.parent_path();
        const fs::path decoy = dir / "bin" / "decoy-browser";
        WriteBytes(decoy, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                              decoyRecord.string() + "'\n");
        fs::permissions(decoy, fs::perms::owner_all);
        WriteEntry("decoy-browser", decoy, "%U");
        WriteDefault("mimeapps.list", "decoy-browser");
        std::string lower = desktop;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        WriteDefault(lower + "-mimeapps.list", "stub-browser");
        Set("XDG_CURRENT_DESKTOP", desktop);
    }

    ~StubHandler() {
        for (const auto& [name, value] : Saved) {
            if (value == Unset)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::remove(Alive, ignored);  // a stub that stayed ends now
        LetGo();
    }
    StubHandler(const StubHandler&) = delete;
    StubHandler& operator=(const StubHandler&) = delete;

    // Until LetGo, every launch waits before it takes its addresses, busy (a launcher holds it, as
    // a browser starting) and at most 10 s (within the launcher's 20 s bound of one hold): a caller
    // that returns meanwhile has waited for no handler, nor for a launcher holding one.
    void HoldBack() const { WriteBytes(Gate, ""); }
    void LetGo() const {
        std::error_code ignored;
        std::filesystem::remove(Gate, ignored);
    }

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

    // The process id of launch `n` (from 1), once it has started; 0 before.
    pid_t LaunchPid(int n) const {
        const std::string text = ReadBytes(Record.parent_path() / ("pid." + std::to_string(n)));
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }

    const std::filesystem::path Record;
    const std::filesystem::path Launches;
    const std::filesystem::path Inherited;

  private:
    // A desktop entry named `name` that runs `program` with the field code `field`.
    void WriteEntry(const std::string& name, const std::filesystem::path& program,
                    const char* field) const {
        WriteBytes(Record.parent_path() / "data" / "applications" / (name + ".desktop"),
                   "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" +
                       program.string() + "\" " + field +
                       "\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    }
    // A mimeapps list (`file`, in XDG_CONFIG_HOME) that makes the entry `name` the default browser.
    void WriteDefault(const std::string& file, const std::string& name) const {
        WriteBytes(Record.parent_path() / "config" / file,
                   "[Default Applications]\n"
                   "x-scheme-handler/http=" +
                       name +
                       ".desktop\n"
                       "x-scheme-handler/https=" +
                       name + ".desktop\n");
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        Saved.emplace(name, old ? std::string(old) : Unset);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    static inline const std::string Unset = std::string("\0unset", 6);
    const std::filesystem::path Alive;
    const std::filesystem::path Gate;
    std::map<std::string, std::string> Saved;
};
