// Every close request, at any moment, ends the program as a close does or joins the close under
// way: a table over the boxes of the start and of the close and the requests (the session's
// signals, the window manager's close), each on the whole program in a process of its own, whose
// end is what the test sees.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/fakes.h"
#include "app/mainform.h"
#include "listplaces.h"
#include "ports/files.h"
#include "testsupport.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtclipboard.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"
#include "windowchild.h"

extern char** environ;

namespace {

void Say(const QString& line) {
    const QByteArray bytes = (line + '\n').toUtf8();
    (void)!write(STDOUT_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QMessageBox* BoxUp() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Tells each box as it shows.
class BoxReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                Say("box\t" + box->text().replace('\n', ' '));
        return false;
    }
};

struct ChildWindow {
    explicit ChildWindow(const char* folder)
        : Logic(Form, Application, Clipboard, Shell, ListPlacesIn(folder)) {}
    Log L;
    QtApplication Application;
    QtForm Form{Application};
    QtClipboard Clipboard;
    FakeShell Shell{L};
    TMainForm Logic;
};

void Command(ChildWindow& window, const std::string& line) {
    if (line.rfind("untick ", 0) == 0) {
        window.Logic.ListBoxSearch.SetTicked(std::stoi(line.substr(7)), false);
    } else if (line == "close-window") {
        QCoreApplication::postEvent(window.Form.windowHandle(), new QCloseEvent);
    } else if (line == "close-box") {
        if (QMessageBox* box = BoxUp())
            QCoreApplication::postEvent(box->windowHandle(), new QCloseEvent);
    } else if (line == "answer yes" || line == "answer no") {
        if (QMessageBox* box = BoxUp())
            box->button(line == "answer yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    }
    Say("ok");
}

}  // namespace

int RunWindowChild(const char* folder) {
    // Left to the process's end, as the program leaves its window.
    static ChildWindow* const window = new ChildWindow(folder);
    qApp->installEventFilter(new BoxReporter(qApp));
    auto* commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    static std::string pending;
    QObject::connect(commands, &QSocketNotifier::activated, [commands] {
        char bytes[256];
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            commands->setEnabled(false);
            return;
        }
        pending.append(bytes, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            Command(*window, line);
        }
    });
    return RunMainWindow(window->Application, window->Form, window->Logic, window->Clipboard, [] {
        auto request = window->Form.OnCloseRequest;
        window->Form.OnCloseRequest = [request] {
            Say("request");
            request();
            Say("handled");
        };
        auto saving = window->Application.OnSaving;
        window->Application.OnSaving = [saving](bool on) {
            if (on) Say("saving");
            saving(on);
        };
    });
}

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Long enough for a start under a sanitizer on a busy machine; a program that does not end sits
// here until it runs out.
constexpr milliseconds Bound{20000};

class ProgramProcess {
  public:
    explicit ProgramProcess(const fs::path& folder) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string where = folder.string();
        char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(WindowChildOption),
                        const_cast<char*>(where.c_str()), nullptr};
        if (posix_spawn(&Pid, self.c_str(), &actions, nullptr, argv, environ) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        In = in[1];
        Out = out[0];
    }
    ~ProgramProcess() {
        if (Pid > 0 && !Status) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (In >= 0) close(In);
        if (Out >= 0) close(Out);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return Pid > 0; }
    void Signal(int number) const { kill(Pid, number); }
    void Send(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(write(In, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The next line the program writes, within the bound; none when it does not come.
    std::optional<std::string> NextLine(milliseconds bound = Bound) {
        const auto deadline = steady_clock::now() + bound;
        for (;;) {
            if (const size_t end = Buffer.find('\n'); end != std::string::npos) {
                std::string line = Buffer.substr(0, end);
                Buffer.erase(0, end + 1);
                Seen.push_back(line);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd wait{Out, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            char bytes[512];
            const ssize_t got = read(Out, bytes, sizeof bytes);
            if (got <= 0) return std::nullopt;
            Buffer.append(bytes, static_cast<size_t>(got));
        }
    }
    // Reads lines up to the first that starts with `prefix`; false when none comes in time.
    bool WaitFor(const std::string& prefix) {
        while (const auto line = NextLine())
            if (line->rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The process's exit status once it has ended within the bound.
    std::optional<int> Ended(milliseconds bound = Bound) {
        const auto deadline = steady_clock::now() + bound;
        while (steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Status = status;
                while (NextLine(milliseconds(0))) {
                }
                return status;
            }
            // Reading keeps the program from blocking on a full pipe while it ends.
            NextLine(milliseconds(20));
        }
        return std::nullopt;
    }
    int Boxes() const {
        int boxes = 0;
        for (const std::string& line : Seen) boxes += line.rfind("box\t", 0) == 0;
        return boxes;
    }
    std::vector<std::string> Seen;

  private:
    pid_t Pid = -1;
    int In = -1;
    int Out = -1;
    std::string Buffer;
    std::optional<int> Status;
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The requests: the session's signals, and the window manager's close (also what Alt+F4 sends).
enum class Request { Term, Int, Hup, WindowManager };

void Make(ProgramProcess& program, Request request, const std::string& closeCommand) {
    switch (request) {
        case Request::Term:
            return program.Signal(SIGTERM);
        case Request::Int:
            return program.Signal(SIGINT);
        case Request::Hup:
            return program.Signal(SIGHUP);
        case Request::WindowManager:
            return program.Send(closeCommand);
    }
}

const char* NameOf(Request request) {
    switch (request) {
        case Request::Term:
            return "SIGTERM";
        case Request::Int:
            return "SIGINT";
        case Request::Hup:
            return "SIGHUP";
        case Request::WindowManager:
            return "WindowManager";
    }
    return "?";
}

// The boxes: the start's three (a list that cannot be decoded, no list, an empty list), the
// close's question, and the close's wait for the lock (no box, but a close under way).
enum class Moment { UndecodableList, NoList, EmptyList, CloseQuestion, LockWait };

const char* NameOf(Moment moment) {
    switch (moment) {
        case Moment::UndecodableList:
            return "UndecodableList";
        case Moment::NoList:
            return "NoList";
        case Moment::EmptyList:
            return "EmptyList";
        case Moment::CloseQuestion:
            return "CloseQuestion";
        case Moment::LockWait:
            return "LockWait";
    }
    return "?";
}

const std::string Undecodable =
    "\xEF\xBB\xBF"
    "a=\n\xFF\n";
const std::string TwoServices =
    "\xEF\xBB\xBF"
    "a=\r\nb=\r\n";

class QtCloseRequest : public TempDirTest,
                       public testing::WithParamInterface<std::tuple<Moment, Request>> {};

TEST_P(QtCloseRequest, EndsTheProgramOrJoinsTheCloseUnderWay) {
    const auto [moment, request] = GetParam();
    const fs::path list = Dir / "search.lst";
    if (moment == Moment::UndecodableList) WriteBytes(list, Undecodable);
    if (moment == Moment::EmptyList) WriteBytes(list, "");
    if (moment == Moment::CloseQuestion || moment == Moment::LockWait)
        WriteBytes(list, TwoServices);
    ProgramProcess program(Dir);
    ASSERT_TRUE(program.Started());

    if (moment == Moment::UndecodableList || moment == Moment::NoList ||
        moment == Moment::EmptyList) {
        // The start's box is up, before the loop: the request ends the program.
        ASSERT_TRUE(program.WaitFor("box\t")) << Lines(program.Seen);
        // The window is not up yet: the window manager's close (Alt+F4) goes to the box, which it
        // answers, and the start goes on to its next box, if any, and its own close.
        int boxes = 1;
        Make(program, request, "close-box");
        while (request == Request::WindowManager && boxes < 3 && program.WaitFor("box\t")) {
            ++boxes;
            program.Send("close-box");
        }
        const std::optional<int> status = program.Ended();
        ASSERT_TRUE(status) << "still running after the request\n" << Lines(program.Seen);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        const bool secondBox =
            moment == Moment::UndecodableList && request == Request::WindowManager;
        EXPECT_EQ(program.Boxes(), secondBox ? 2 : 1) << Lines(program.Seen);
        if (moment == Moment::UndecodableList) {
            EXPECT_EQ(ReadBytes(list), Undecodable);
        }
        if (moment == Moment::NoList) {
            EXPECT_TRUE(fs::is_regular_file(list));
        }
        return;
    }

    // A close under way: the request joins it, and the close then ends the program. The command
    // is taken once the loop runs.
    program.Send("untick 0");
    ASSERT_TRUE(program.WaitFor("ok"));
    std::optional<Platform::ListFileLock> held;
    if (moment == Moment::CloseQuestion) {
        // Tick changes that can be written nowhere: a folder where the list was, a file where
        // the user's folder would be.
        fs::remove(list);
        fs::create_directory(list);
        WriteBytes(Dir / "user", "x");
        program.Send("close-window");
        ASSERT_TRUE(program.WaitFor("box\t")) << Lines(program.Seen);
    } else {
        held.emplace(list.u16string());
        program.Send("close-window");
        ASSERT_TRUE(program.WaitFor("saving")) << Lines(program.Seen);
    }
    Make(program, request, "close-window");
    // The second request comes and goes while the first is under way, and shows nothing.
    ASSERT_TRUE(program.WaitFor("request")) << Lines(program.Seen);
    ASSERT_TRUE(program.WaitFor("handled")) << Lines(program.Seen);
    EXPECT_EQ(program.Boxes(), moment == Moment::CloseQuestion ? 1 : 0) << Lines(program.Seen);
    EXPECT_FALSE(program.Ended(milliseconds(0))) << Lines(program.Seen);
    if (moment == Moment::CloseQuestion)
        program.Send("answer yes");
    else
        held.reset();
    const std::optional<int> status = program.Ended();
    ASSERT_TRUE(status) << "still running after the close\n" << Lines(program.Seen);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    if (moment == Moment::LockWait) {
        EXPECT_EQ(ReadBytes(list),
                  "\xEF\xBB\xBF"
                  "#a=\r\nb=\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(BoxesAndRequests, QtCloseRequest,
                         testing::Combine(testing::Values(Moment::UndecodableList, Moment::NoList,
                                                          Moment::EmptyList, Moment::CloseQuestion,
                                                          Moment::LockWait),
                                          testing::Values(Request::Term, Request::Int, Request::Hup,
                                                          Request::WindowManager)),
                         [](const testing::TestParamInfo<std::tuple<Moment, Request>>& row) {
                             return std::string(NameOf(std::get<0>(row.param))) + "_" +
                                    NameOf(std::get<1>(row.param));
                         });

}  // namespace
