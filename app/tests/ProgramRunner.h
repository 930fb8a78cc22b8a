#pragma once
// Runs the real velmora binary as a child process, for tests of the program as users start it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

struct ProgramResult {
    std::optional<int> status;  // nothing when it had to be killed
    std::string out, err;
};

inline std::string TempFile(const std::string& contents) {
    char path[] = "/tmp/velmora-test-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (!contents.empty()) (void)!write(fd, contents.data(), contents.size());
        close(fd);
    }
    return path;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

namespace detail {

// In the child after fork: applies `environment` (entries "NAME=value" set a variable, "NAME"
// alone removes it) and becomes argv[0] with the given arguments; exit status 127 when that fails.
[[noreturn]] inline void ExecInChild(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos) {
            unsetenv(entry.c_str());
        } else {
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace detail

// Starts argv[0] with the given arguments; `environment` entries "NAME=value" set a variable,
// "NAME" alone removes it.
inline pid_t StartProgram(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment, const std::string& in,
                          const std::string& out, const std::string& err) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(open(in.c_str(), O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY), 1);
    dup2(open(err.c_str(), O_WRONLY), 2);
    detail::ExecInChild(argv, environment);
}

// Waits up to 20 seconds for the child; kills it when it takes longer.
inline std::optional<int> WaitForExit(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment = {},
                                const std::string& in = "") {
    const std::string inPath = TempFile(in), outPath = TempFile(""), errPath = TempFile("");
    const pid_t pid = StartProgram(argv, environment, inPath, outPath, errPath);
    ProgramResult result{WaitForExit(pid), Slurp(outPath), Slurp(errPath)};
    std::remove(inPath.c_str());
    return result;
}

// Runs argv[0] with standard input, output and error on a pseudo-terminal, as from a user's
// terminal; what the terminal received (its line discipline writes "\n" as "\r\n").
inline ProgramResult RunProgramOnTerminal(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& environment = {}) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) detail::ExecInChild(argv, environment);
    ProgramResult result;
    if (pid < 0) return result;
    // Until the program's side closes (read fails), or 20 seconds without output.
    pollfd readable{terminal, POLLIN, 0};
    char buffer[4096];
    while (poll(&readable, 1, 20000) > 0) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    result.status = WaitForExit(pid);
    close(terminal);
    return result;
}

// The program on a pseudo-terminal of its own, as a user runs it in a terminal window: the
// terminal is its controlling terminal and its standard input, output and error, so Ctrl+C typed
// there reaches it as SIGINT. The terminal does not echo, so the output is the program's alone.
class ProgramOnTerminal {
public:
    ProgramOnTerminal(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string terminal = ptsname(master_);
        pid_ = fork();
        if (pid_ != 0) return;
        setsid();
        const int slave = open(terminal.c_str(), O_RDWR);
        ioctl(slave, TIOCSCTTY, 0);
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_lflag &= ~ECHO;
        tcsetattr(slave, TCSANOW, &settings);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        detail::ExecInChild(argv, environment);
    }
    ~ProgramOnTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    ProgramOnTerminal(const ProgramOnTerminal&) = delete;
    ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

    bool Started() const { return pid_ > 0; }

    // Keys as typed: "\n" ends a line, "\x03" is Ctrl+C.
    void Type(std::string_view keys) { (void)!write(master_, keys.data(), keys.size()); }

    // Reads the output until it contains text; false after 20 seconds or at its end.
    bool WaitForOutput(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!ReadSome(50)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // All output so far, with the terminal's "\r\n" line ends as the program's "\n".
    std::string Output() const {
        std::string text;
        for (const char c : output_) {
            if (c != '\r') text += c;
        }
        return text;
    }

    struct Exit {
        std::optional<int> status;  // when it exited
        std::optional<int> signal;  // when a signal ended it
    };
    // Waits up to 20 seconds; kills the program when it takes longer (neither is set then).
    Exit WaitForExit() {
        exited_ = true;
        for (int i = 0; i < 2000; ++i) {
            ReadSome(0);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                while (ReadSome(0)) {
                }
                if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
                if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        return {};
    }

private:
    // Waits up to timeoutMs for output and appends what there is; false when there was none.
    bool ReadSome(int timeoutMs) {
        pollfd readable{master_, POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0) return false;
        char piece[4096];
        const ssize_t got = read(master_, piece, sizeof piece);
        if (got <= 0) return false;  // EIO once the program has closed its side
        output_.append(piece, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string output_;
};

}  // namespace velmora::testing
