/*
 * Starts the built executable and other programs as child processes for end-to-end tests and
 * returns each one's exit status and output. spawn forks with two close-on-exec pipes, points
 * standard input at /dev/null, hands on the requested descriptors, enters cwd and execs; the
 * parent drains both pipes to their end before it reaps the child. run_in_terminal follows the
 * same shape over a pseudo-terminal, polling so that it can type Ctrl-C and notice the child's
 * end. Every child's environment comes from child_environment. The remaining helpers prepare files
 * and parse what a build leaves behind.
 */
#include "e2e/harness.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/scratch.hpp"

// Read by child_environment, and replaced in the child before execvp so that the PATH search uses
// the child's environment.
extern char** environ;

namespace ombu_test {

namespace {

// Dropped from every child's environment, so settings the test process inherited never reach a
// run.
const char* const steering_variables[] = {"OMBUFLAGS",    "MAKEFLAGS",   "MFLAGS",    "MAKELEVEL",
                                          "__MKLVL__",    "OMBULOCKS",   "OMBUBUILD", "OMBUALIVE",
                                          "OMBUPROGRESS", "OMBUNOSTATUS"};

// Keeps each inherited entry whose name is neither PATH, a steering variable nor a name in
// changes, then appends each change as name=value. With PATH=/usr/bin, binary_dir /b and no
// changes, the child gets PATH=/b:/usr/bin; a PATH in changes is used exactly as given, without
// /b.
std::vector<std::string> child_environment(const env_list& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool drop = name == "PATH";
        for (const char* steering : steering_variables) drop = drop || name == steering;
        for (const auto& change : changes) drop = drop || name == change.first;
        if (!drop) result.push_back(text);
    }
    const char* path = std::getenv("PATH");
    std::string new_path = binary_dir() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    bool path_changed = false;
    for (const auto& change : changes) {
        if (change.first == "PATH") path_changed = true;
        result.push_back(change.first + "=" + change.second);
    }
    if (!path_changed) result.push_back("PATH=" + new_path);
    return result;
}

// Both pipes are polled together: reading one to its end first could block for good while the
// child waits on a full buffer of the other. A descriptor closes on end of file or a failed read,
// and the loop ends once both have closed.
void drain(int out_fd, int err_fd, run_result& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// In the child: descriptors above 2 are closed at exec, except those handed on.
void hand_on_descriptors(const fd_list& fds) {
    // Marks every descriptor from 3 up close-on-exec instead of closing it, so the ones listed in
    // fds stay usable here. dup2 gives its copy no close-on-exec flag; when number equals fd, dup2
    // would do nothing, so fcntl clears the flag instead.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    for (const auto& [number, fd] : fds) {
        if (number != fd) {
            dup2(fd, number);
        } else {
            fcntl(fd, F_SETFD, 0);
        }
    }
}

// search picks execvp with a PATH lookup; otherwise execve runs path exactly. The argument and
// environment arrays are built before fork, so the child only uses memory that is already
// prepared.
run_result spawn(const std::string& path, const std::vector<std::string>& argv,
                 const std::string& cwd, const env_list& env, bool search,
                 const fd_list& fds = {}) {
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> env_pointers;
    for (auto& entry : environment) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the exec'd program; only the copies on 1
    // and 2 pass through.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        hand_on_descriptors(fds);
        // 126 means cwd could not be entered; 127 means the exec failed.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (search) {
            environ = env_pointers.data();
            execvp(path.c_str(), arg_pointers.data());
        } else {
            execve(path.c_str(), arg_pointers.data(), env_pointers.data());
        }
        _exit(127);
    }
    // Until the parent closes its write ends, drain would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result result;
    // Output ends only when every holder of the write ends has closed them, which includes any
    // process the child left running.
    drain(out_pipe[0], err_pipe[0], result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGTERM (15) gives 143, as a shell reports it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A build that made a job server checks at its end that every token came
    // back: no run of any test may lose or make one.
    EXPECT_EQ(result.err.find("tokens in the pipe at the end of the build"), std::string::npos)
        << result.err;
    return result;
}

}  // namespace

std::string binary_dir() { return OMBU_BINARY_DIR; }

temp_dir::temp_dir() : path_(ombu_unit::make_temp_directory("ombu-test")) {}

temp_dir::~temp_dir() {
    // Give back any permissions a test took away, so everything can go.
    std::error_code ignored;
    // The error_code forms keep the destructor from throwing. Symbolic links to directories are
    // skipped, so no permissions outside the directory change.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            chmod(it->path().c_str(), 0755);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

run_result run_command(const std::string& name, const std::vector<std::string>& args,
                       const std::string& cwd, const env_list& env, const fd_list& fds) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    // argv[0] is the bare name, while the program comes from binary_dir with no search.
    return spawn(binary_dir() + "/" + name, argv, cwd, env, false, fds);
}

run_result run_program(const std::vector<std::string>& argv, const std::string& cwd,
                       const env_list& env) {
    // An empty argv throws std::out_of_range from at().
    return spawn(argv.at(0), argv, cwd, env, true);
}

run_result run_in_terminal(const std::vector<std::string>& args, const std::string& cwd,
                           const env_list& env, const std::string& interrupt_when) {
    env_list changes = env;
    changes.emplace_back("TERM", "xterm");
    std::vector<std::string> environment = child_environment(changes);
    std::vector<char*> env_pointers;
    for (auto& entry : environment) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> argv = {"ombu"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> arg_pointers;
    for (auto& arg : argv) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);
    const std::string path = binary_dir() + "/ombu";

    // O_NOCTTY keeps the master from becoming the test process's controlling terminal.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const std::string side = ptsname(terminal);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A session of its own whose controlling terminal is the new one, as
        // a shell's foreground job: Ctrl-C there reaches its processes.
        setsid();
        const int fd = open(side.c_str(), O_RDWR);
        if (fd < 0) _exit(126);
        // Needs the setsid above: only a session leader without a terminal can take this one as
        // its controlling terminal.
        ioctl(fd, TIOCSCTTY, 0);
        const winsize size = {24, 80, 0, 0};
        ioctl(fd, TIOCSWINSZ, &size);
        for (int standard = 0; standard < 3; ++standard) dup2(fd, standard);
        if (fd > 2) close(fd);
        // With an empty list, only 0, 1 and 2 survive the exec.
        hand_on_descriptors({});
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(path.c_str(), arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    run_result result;
    // An empty interrupt_when counts as already done, so Ctrl-C is never written.
    bool interrupted = interrupt_when.empty();
    char buffer[4096];
    int status = 0;
    bool ended = false;
    // Until the build has ended and its output is read: a process it leaves
    // running may hold the terminal long after.
    for (;;) {
        // The loop turns at least every 20 ms while the child runs, so the byte goes soon after
        // the file appears; a failed write leaves interrupted false and is tried again.
        if (!interrupted && exists(cwd + "/" + interrupt_when)) {
            const char control_c = 3;
            interrupted = write(terminal, &control_c, 1) == 1;
        }
        if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
        pollfd readable = {terminal, POLLIN, 0};
        // While the child runs, poll waits up to 20 ms; after its end it returns at once, so only
        // output already queued is read before the loop breaks.
        if (poll(&readable, 1, ended ? 0 : 20) < 0 && errno != EINTR) break;
        if (readable.revents == 0) {
            if (ended) break;
            continue;
        }
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        // EIO: every process holding the terminal has ended.
        if (got <= 0) break;
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    // Blocks only if the loop ended before the child was reaped.
    while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

run_result run_shell(const std::string& command, const std::string& cwd, const env_list& env) {
    return spawn("/bin/sh", {"sh", "-c", command}, cwd, env, false);
}

void write_file(const std::string& path, const std::string& content, unsigned mode) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    {
        // The scope closes and flushes the stream before chmod, and chmod sets the mode even when
        // the file already existed.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    chmod(path.c_str(), mode);
}

void set_edited_ago(const std::string& path, int seconds) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Both access and modification times go back whole seconds: at 1000.7 with seconds 5, both
    // become 995.0.
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path) {
    struct stat status;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

void copy_example(const std::string& name, const std::string& to) {
    const std::string from = std::string(OMBU_SOURCE_DIR) + "/examples/" + name;
    std::vector<std::string> ignored;
    // Empty, comment and negated lines are dropped; each other line is matched with fnmatch
    // against the bare file name. Only regular files at the top of the example are copied, and
    // copy_file throws if to already holds one of them.
    std::istringstream patterns(read_file(from + "/.gitignore"));
    for (std::string line; std::getline(patterns, line);) {
        if (!line.empty() && line[0] != '#' && line[0] != '!') ignored.push_back(line);
    }
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = entry.path().filename().string();
        bool skip = false;
        for (const auto& pattern : ignored)
            skip = skip || fnmatch(pattern.c_str(), file.c_str(), 0) == 0;
        if (!skip) std::filesystem::copy_file(entry.path(), to + "/" + file);
    }
}

// For "ombu: INFO: t: Ombune." (22 characters), the marker starts at 4, the name at 12, and its
// length is 22 - 9 - 4 - 8 = 1, giving "t".
std::vector<std::string> rebuilt_targets(const std::string& diagnostics) {
    std::vector<std::string> targets;
    std::istringstream lines(diagnostics);
    const std::string info = ": INFO: ", done = ": Ombune.";
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find(info);
        if (start == std::string::npos || !line.ends_with(done)) continue;
        targets.push_back(
            line.substr(start + info.size(), line.size() - done.size() - start - info.size()));
    }
    return targets;
}

// Words are read in pairs: "start" adds one and any other word subtracts one. For start a, start
// b, end a, start c the count runs 1, 2, 1, 2, so the peak is 2.
int most_at_once(const std::string& log) {
    std::istringstream lines(log);
    std::string word, name;
    int running = 0, most = 0;
    while (lines >> word >> name) {
        running += word == "start" ? 1 : -1;
        most = std::max(most, running);
    }
    return most;
}

int bytes_in(int fd) {
    int count = -1;
    // If the ioctl fails, -1 is returned.
    ioctl(fd, FIONREAD, &count);
    return count;
}

std::string wait_for(const std::string& file) {
    // 200 checks 0.1 s apart. file goes in unquoted, so it must hold no characters special to the
    // shell; the trailing "; " lets further commands follow.
    return "for i in $(seq 200); do [ -e " + file + " ] && break; sleep 0.1; done; ";
}

run_result ombu_guarded(const std::vector<std::string>& args, const std::string& cwd) {
    // ombu is searched on PATH, where binary_dir comes first.
    std::vector<std::string> argv{"timeout", "60", "ombu"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

run_result guarded(const std::string& command, const std::string& cwd) {
    return run_program({"timeout", "120", "sh", "-c", command}, cwd);
}

}  // namespace ombu_test
