// A file whose reading fails part-way, made of a real descriptor: a pseudo-
// terminal. Its terminal side, read by a process of a background process
// group that ignores SIGTTIN, fails with EIO; the reader is in the foreground
// while it reads what was typed, and put in the background once it has read
// it all.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace ombu_unit {

struct failing_read_run {
    bool skipped = false;  // no terminal could be made; reason says why
    std::string reason;    // why it was skipped, or how the reader failed
    std::string output;    // what the body returned
};

extern "C" inline void ignore_wake_up(int) {}

// Runs body in a child process, handing it the path of a terminal whose
// reads give typed, then fail with EIO. lines: the terminal gives a line a
// read, else whatever is there (typed need not end a line). Returns what body
// returned.
inline failing_read_run run_with_failing_read(
    const std::string& typed, bool lines,
    const std::function<std::string(const std::string& path)>& body) {
    const auto skip = [](const char* what) {
        return failing_read_run{true, std::string(what) + ": " + std::strerror(errno), ""};
    };
    const int control = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (control < 0) return skip("posix_openpt");
    termios mode;
    const char* terminal = nullptr;
    if (grantpt(control) != 0 || unlockpt(control) != 0 ||
        (terminal = ptsname(control)) == nullptr || tcgetattr(control, &mode) != 0) {
        const failing_read_run skipped = skip("a pseudo-terminal");
        close(control);
        return skipped;
    }
    const std::string path = terminal;
    if (lines) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    } else {
        cfmakeraw(&mode);
    }
    int output[2];
    if (tcsetattr(control, TCSANOW, &mode) != 0 || pipe(output) != 0) {
        const failing_read_run skipped = skip("terminal mode or pipe");
        close(control);
        return skipped;
    }
    const bool written =
        write(control, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    const pid_t reader = written ? fork() : -1;
    if (reader == 0) {
        close(output[0]);
        // A session whose controlling terminal this is, so that job control
        // applies to its reads.
        if (setsid() < 0) _exit(120);
        const int own = open(path.c_str(), O_RDWR);
        if (own < 0) _exit(121);
        signal(SIGTTIN, SIG_IGN);
        struct sigaction wake = {};
        wake.sa_handler = ignore_wake_up;
        sigaction(SIGUSR1, &wake, nullptr);
        const pid_t reading = getpid();
        const pid_t mover = fork();
        if (mover == 0) {
            // Once everything typed has been read, another group of the
            // session takes the foreground, and a signal makes a read that
            // already waits start again, in the background.
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int waiting = 1;
            while (ioctl(own, FIONREAD, &waiting) == 0 && waiting > 0) {
                if (std::chrono::steady_clock::now() > deadline) _exit(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (tcsetpgrp(own, getpgrp()) != 0) _exit(1);
            kill(reading, SIGUSR1);
            _exit(0);
        }
        const std::string result = body(path);
        int status = -1;
        waitpid(mover, &status, 0);
        if (status != 0) _exit(122);
        _exit(write(output[1], result.data(), result.size()) == static_cast<ssize_t>(result.size())
                  ? 0
                  : 123);
    }
    close(output[1]);
    failing_read_run run;
    if (reader < 0) {
        run.reason = "cannot type into the terminal or fork";
    } else {
        char buffer[4096];
        for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0) {
                run.output.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        int status = 0;
        while (waitpid(reader, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            run.reason = "the reader did not end well (wait status " + std::to_string(status) + ")";
        }
    }
    close(output[0]);
    close(control);
    return run;
}

}  // namespace ombu_unit
