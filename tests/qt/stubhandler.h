#pragma once
// The stub browser of scripts/lib/stub-browser.sh made the default handler for http and https for
// the life of the object, through a private XDG setup (scripts/lib/default-browser.sh), as a
// desktop does, with `dir` its state folder. Its desktop entry takes many URLs (%U), one (%u),
// local files (%f, %F), nothing, or one behind a literal "%U" (%%U %u), which arrives as an
// argument of its own. It records each address it is handed and the number of addresses of each
// launch; it takes its address late the first time, as a browser started cold does (Slow), or
// takes it and then stays in the foreground until the object goes away (Stays), as a browser
// started cold by a launch is the browser itself. Each launch first notes what it inherited:
// whether descriptor 50 (or those TAMSURIN_STUB_FDS names) is open, and its blocked and ignored
// signals; then it waits while the test holds it back (HoldBack). Each launch writes its process
// id to pid.<n> (n counting launches from 1) and then runs `after`, shell code that may use $n,
// $record (the record's path), $alive (a file that is there until the object goes away) and
// `spin CS`, which keeps the processor busy in user space for CS hundredths of a second.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

extern char** environ;

class StubHandler {
  public:
    enum class Cold { Slow, Stays };
    enum class Takes { Many, One, Files, FileList, Nothing, OneAfterPercentU };

    explicit StubHandler(const std::filesystem::path& dir, Takes takes = Takes::Many,
                         Cold cold = Cold::Slow, const std::string& after = "")
        : Record(dir / "opened.txt"),
          Launches(dir / "launches.txt"),
          Inherited(dir / "inherited.txt"),
          DecoyRecord(dir / "decoy" / "opened.txt"),
          Alive(dir / "alive"),
          Gate(dir / "gate") {
        const char* fields[] = {"%U", "%u", "%f", "%F", "", "%%U %u"};
        Arguments = {TAMSURIN_DEFAULT_BROWSER, dir.string()};
        Arguments.insert(Arguments.end(), {"--field", fields[static_cast<int>(takes)]});
        Arguments.insert(Arguments.end(), {"--cold", cold == Cold::Slow ? "slow" : "stays"});
        if (!after.empty()) Arguments.insert(Arguments.end(), {"--after", after});
        // Only ours: the machine's own desktop stays out of it too.
        Set("XDG_CURRENT_DESKTOP", "");
        Install({});
    }
    // The stub stays the default only in `desktop`'s own list (<desktop>-mimeapps.list, read where
    // XDG_CURRENT_DESKTOP names it), as a desktop's settings may keep it; the shared mimeapps.list
    // then names a decoy, which records what it is handed to DecoyRecord.
    void ChosenOnlyByTheDesktop(const std::string& desktop) { Install({"--only-for", desktop}); }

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
    const std::filesystem::path DecoyRecord;

  private:
    // Runs the installer with `extra` behind the object's own arguments and takes on the
    // environment it prints, a NAME=value line each.
    void Install(const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = Arguments;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::filesystem::path printed = Record.parent_path() / "environment";
        std::filesystem::create_directories(Record.parent_path());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        int status = -1;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error == 0) waitpid(pid, &status, 0);
        if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(std::string("the stub browser was not installed: ") +
                                     TAMSURIN_DEFAULT_BROWSER);
        const std::string environment = ReadBytes(printed);
        for (size_t at = 0, end; at < environment.size(); at = end + 1) {
            end = environment.find('\n', at);
            if (end == std::string::npos) end = environment.size();
            const std::string line = environment.substr(at, end - at);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) Set(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        Saved.emplace(name, old ? std::string(old) : Unset);  // the first value is the one kept
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    static inline const std::string Unset = std::string("\0unset", 6);
    const std::filesystem::path Alive;
    const std::filesystem::path Gate;
    std::vector<std::string> Arguments;
    std::map<std::string, std::string> Saved;
};
