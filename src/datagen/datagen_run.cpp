// SPDX-License-Identifier: GPL-3.0-or-later
// The data generation run: a game per thread at a time, each thread writing
// its records to a part file of its own, a progress line meanwhile, and the
// parts joined in thread order behind the data header at the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "board/output.h"
#include "board/require.h"
#include "datagen/datagen.h"

namespace {

// Runs the worker threads, reports on them and merges their output. Each worker owns its search
// instance and part file and shares with the others only these atomic counters, which the main
// thread polls for progress lines and for the end of the run. A worker lowers the running count
// after closing its file; the main thread then joins the threads before it reads the parts.
struct Progress {
    std::atomic<std::uint64_t> games{0};
    std::atomic<std::uint64_t> positions{0};
    std::atomic<int> running{0};
};

std::string part_name(const DatagenOptions& options, int thread) { return options.output + ".part" + std::to_string(thread); }

// Writes the vector's memory as it lies, so an NnueRecord must occupy exactly NNUE_RECORD_BYTES. A
// game without quiet positions writes nothing and passes, as 0 equals 0.
void write_records(std::FILE* file, const std::vector<NnueRecord>& records, const std::string& name) {
    const bool written = std::fwrite(records.data(), NNUE_RECORD_BYTES, records.size(), file) == records.size();
    require(written, "datagen: cannot write %s\n", name.c_str());
}

void play_thread(const DatagenSearch& search, const DatagenOptions& options, int thread, Progress& progress) {
    const std::string name = part_name(options, thread);
    std::FILE* file = std::fopen(name.c_str(), "wb");
    require(file != nullptr, "datagen: cannot write %s\n", name.c_str());
    void* instance = search.create(options.hash_mb);
    const auto threads = static_cast<std::uint64_t>(options.threads);
    // Rounded up so that the shares together reach the goal: 1000 positions on 3 threads give 334
    // each.
    const std::uint64_t share = (options.positions + threads - 1) / threads;
    std::uint64_t written = 0;
    // With 10 games on 3 threads, thread 0 plays 0, 3, 6 and 9, and thread 1 plays 1, 4 and 7. No
    // shared queue is needed, so timing cannot change who plays what.
    for (std::uint64_t game = static_cast<std::uint64_t>(thread);; game += threads) {
        if (options.games > 0 && game >= options.games) break;
        // Compares the thread's own count, not the shared total, which would make the output
        // depend on thread speed. It is tested between games, so a last game is written whole and
        // may pass the share.
        if (options.positions > 0 && written >= share) break;
        const std::vector<NnueRecord> records = datagen_play_game(search, instance, options, game);
        write_records(file, records, name);
        written += records.size();
        progress.positions += records.size();
        ++progress.games;
    }
    search.destroy(instance);
    // Buffered records may reach the disk only at the close, so a full disk can first show here.
    require(std::fclose(file) == 0, "datagen: cannot write %s\n", name.c_str());
    --progress.running;
}

// Hours, minutes and seconds: 3725 seconds become "1:02:05".
std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// What is left of the run, from the share of its goal done so far.
double seconds_left(const DatagenOptions& options, const Progress& progress, double elapsed) {
    double done = 0;
    if (options.positions > 0) done = static_cast<double>(progress.positions) / static_cast<double>(options.positions);
    // With two goals the one further along sets the estimate.
    if (options.games > 0) done = std::max(done, static_cast<double>(progress.games) / static_cast<double>(options.games));
    // With a quarter done after 60 seconds, 60 * 0.75 / 0.25 gives 180 seconds left. The cap at 1
    // prevents a negative time when whole games overshoot the goal.
    return done > 0 ? elapsed * (1 - std::min(done, 1.0)) / done : 0;
}

void print_progress(const DatagenOptions& options, const Progress& progress, double elapsed) {
    const double rate = elapsed > 0 ? static_cast<double>(progress.positions) / elapsed : 0;
    output_lines("datagen: %llu games, %llu positions, %.0f positions/s, %s elapsed, about %s left\n",
                 static_cast<unsigned long long>(progress.games.load()),
                 static_cast<unsigned long long>(progress.positions.load()), rate, clock_text(elapsed).c_str(),
                 clock_text(seconds_left(options, progress, elapsed)).c_str());
}

// Thread order, not finishing order, fixes the layout of the file. Each part is removed once it
// has been copied.
void join_parts(const DatagenOptions& options) {
    std::FILE* out = std::fopen(options.output.c_str(), "wb");
    require(out != nullptr, "datagen: cannot write %s\n", options.output.c_str());
    unsigned char header[NNUE_DATA_HEADER_BYTES];
    nnue_data_header(header);
    bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    std::vector<unsigned char> buffer(1 << 20);
    for (int t = 0; t < options.threads; ++t) {
        const std::string name = part_name(options, t);
        std::FILE* part = std::fopen(name.c_str(), "rb");
        require(part != nullptr, "datagen: cannot read %s\n", name.c_str());
        std::size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), part)) > 0)
            written &= std::fwrite(buffer.data(), 1, got, out) == got;
        std::fclose(part);
        std::remove(name.c_str());
    }
    require(std::fclose(out) == 0 && written, "datagen: cannot write %s\n", options.output.c_str());
}

}  // namespace

void datagen_run(const DatagenSearch& search, const DatagenOptions& options) {
    Progress progress;
    // Set before the first thread starts; counting up inside the threads could let the loop below
    // see 0 too early.
    progress.running = options.threads;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back(play_thread, std::cref(search), std::cref(options), t, std::ref(progress));
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double next_line = options.progress_seconds;
    while (progress.running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (elapsed() >= next_line) {
            print_progress(options, progress, elapsed());
            // Advances from the planned time rather than the current one, so the polling delay
            // does not add up.
            next_line += options.progress_seconds;
        }
    }
    // A zero count means the files are closed, but the threads may still be returning, and
    // destroying a joinable std::thread terminates the program.
    for (std::thread& thread : threads) thread.join();
    join_parts(options);
    print_progress(options, progress, elapsed());
    output_lines("datagen: %llu positions written to %s\n", static_cast<unsigned long long>(progress.positions.load()),
                 options.output.c_str());
}
