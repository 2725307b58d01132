#pragma once
// Running a part of a test in a child process, so that it may drop root (permission checks do not
// bind root) or set limits without touching the test process.

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "ports/failure.h"
#include "ports/utf.h"

inline constexpr uid_t Nobody = 65534;

// Switches the calling (child) process to the user "nobody".
inline void BecomeNobody() {
    if (setgid(Nobody) != 0 || setuid(Nobody) != 0) throw std::runtime_error("setuid");
}

// Runs `operation` in a child process (after `prepare`, there) and gives back what it returned:
// the message of a Failure, or "ok".
inline std::string InChild(const std::function<void()>& prepare,
                           const std::function<void()>& operation) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string result = "ok";
        try {
            prepare();
            operation();
        } catch (const Failure& failure) {
            result = Utf::EncodeUtf8(failure.Message);
        } catch (const std::exception& error) {
            result = std::string("exception: ") + error.what();
        }
        (void)!write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}
