// SPDX-License-Identifier: GPL-3.0-or-later
// A chess engine as a child process on pipes, for the benchmarks that time
// an engine binary (ours, an earlier build of it, or stockfish) side by side.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

struct EnginePipe {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;

    // Starts the program with at most one argument (nullptr for none).
    bool start(const std::string& path, const char* argument = nullptr) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        signal(SIGPIPE, SIG_IGN);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[1]);
            close(out[0]);
            execl(path.c_str(), path.c_str(), argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        return pid > 0 && to && from;
    }
    void send(const std::string& line) {
        std::fprintf(to, "%s\n", line.c_str());
        std::fflush(to);
    }
    // Reads lines until one starts with the prefix and returns it; "" when
    // the output ends first. Every line read is handed to the callback.
    template <typename Each> std::string read_until(const char* prefix, Each each) {
        char line[16384];
        while (std::fgets(line, sizeof line, from)) {
            each(line);
            if (std::strncmp(line, prefix, std::strlen(prefix)) == 0) return line;
        }
        return "";
    }
    std::string read_until(const char* prefix) {
        return read_until(prefix, [](const char*) {});
    }
    // Sends "quit" (or just closes the input) and waits for the process.
    void stop(bool send_quit = true) {
        if (pid <= 0) return;
        if (send_quit) send("quit");
        std::fclose(to);
        std::fclose(from);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool is_executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }
