// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the built engine binary through pipes, as a GUI does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine_test {

inline std::string binary_path() { return VELTRANE_BINARY; }

class EngineProcess {
public:
    explicit EngineProcess(const std::vector<std::string>& args = {}, const std::string& program = binary_path()) {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            close(in_pipe[0]);
            close(in_pipe[1]);
            close(out_pipe[0]);
            close(out_pipe[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        to_engine_ = in_pipe[1];
        from_engine_ = out_pipe[0];
        signal(SIGPIPE, SIG_IGN);
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess() {
        close_input();
        if (from_engine_ >= 0) close(from_engine_);
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Sends text as it is (add the newline yourself for a whole line).
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(to_engine_, text.data() + done, text.size() - done);
            if (n <= 0) return;  // the engine has gone; reading tells the rest
            done += static_cast<size_t>(n);
        }
    }
    void send_line(const std::string& line) { send(line + "\n"); }

    void close_input() {
        if (to_engine_ >= 0) close(to_engine_);
        to_engine_ = -1;
    }

    // The next whole line without its newline; false on end of output or timeout.
    bool read_line(std::string& line, int timeout_ms = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            if (!fill(deadline)) return false;
        }
    }

    // Reads lines until one starts with the prefix; returns every line read,
    // that one included. Throws on timeout or end of output.
    std::vector<std::string> read_until(const std::string& prefix, int timeout_ms = 30000) {
        std::vector<std::string> lines;
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            if (left < 0 || !read_line(line, left))
                throw std::runtime_error("no line starting with '" + prefix + "' after: " + join(lines));
            lines.push_back(line);
            if (line.compare(0, prefix.size(), prefix) == 0) return lines;
        }
    }

    // Everything the engine prints until it closes its output.
    std::string read_all(int timeout_ms = 60000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (fill(deadline)) {
        }
        std::string all;
        all.swap(buffer_);
        return all;
    }

    // Exit status, or -1 when the engine ended by a signal, -2 on timeout.
    int wait_exit(int timeout_ms = 60000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return -1;
            }
            if (std::chrono::steady_clock::now() > deadline) return -2;
            usleep(2000);
        }
    }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left < 0) return false;
        pollfd p{from_engine_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        char chunk[65536];
        ssize_t n = read(from_engine_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    static std::string join(const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }

    pid_t pid_ = -1;
    int to_engine_ = -1;
    int from_engine_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

struct RunResult {
    std::string output;
    int status;
};

// Starts the engine, feeds it the whole input, closes its input and collects
// all it prints and its exit status.
inline RunResult run_engine(const std::string& input, const std::vector<std::string>& args = {}, int timeout_ms = 60000) {
    EngineProcess engine(args);
    engine.send(input);
    engine.close_input();
    RunResult r;
    r.output = engine.read_all(timeout_ms);
    r.status = engine.wait_exit(timeout_ms);
    return r;
}

}  // namespace engine_test
