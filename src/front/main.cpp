// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: builds the tables, prints the banner, picks the run mode and
// runs the command loop until "quit" or the end of input.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <timeapi.h>  // after windows.h, which it builds on
#endif

#include "board/require.h"
#include "board/tables.h"
#include "book/book.h"
#include "datagen/datagen.h"
#include "diag/diag.h"
#include "eval/nnue/nnue_active.h"
#include "front/uci.h"
#include "search/search.h"

namespace {

// Windows opens the console streams in text mode, which writes "\r\n" for
// "\n" and ends input at a Ctrl-Z byte. In binary mode the engine reads and
// writes the same bytes as on every other platform; the tokenizer takes a
// carriage return before the newline as blank space.
void use_binary_console() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Windows wakes sleeping threads on a timer tick of about 15.6 ms by default,
// which would make every stopwatch (move time, clock budget) late by up to a
// tick; a 1 ms tick keeps them as punctual as elsewhere. The system restores
// its tick when the process ends.
void use_fine_timer() {
#if defined(_WIN32)
    timeBeginPeriod(1);
#endif
}

void print_banner() {
    std::printf(
        "\\    / +--- |    ----- +--.    /\\    |\\  | +---\n"
        " \\  /  |--  |      |   |--'   /__\\   | \\ | |--\n"
        "  \\/   +--- +---   |   |  \\  /    \\  |  \\| +---\n"
        "\n");
    std::printf("Veltrane chess engine by Dorthquill (v");
    std::printf("%s", VELTRANE_VERSION);
    std::printf(")\n");
    std::fflush(stdout);
}

void print_usage() {
    std::printf(
        "usage: veltrane              start the engine; it reads UCI commands on standard input\n"
        "       veltrane -v           print the banner and exit\n"
        "       veltrane bench        run the bench workload single-threaded; the last line\n"
        "                             is \"<nodes> nodes <speed> nps\"\n"
        "       veltrane bench selective\n"
        "                             the same for the selective search's own workload\n"
        "       veltrane --search classic|selective ...\n"
        "                             the search every \"go\" and the EPD runner use (the\n"
        "                             Search option), followed by any of the other forms\n"
        "       veltrane --epd MS ROUNDS FILE...\n"
        "                             search every position of the EPD files for MS milliseconds,\n"
        "                             ROUNDS times, and count the best moves found\n"
        "       veltrane datagen --out FILE (--positions N | --games N) [options]\n"
        "                             self-play games written as training data for the network;\n"
        "                             \"veltrane datagen --help\" lists the options\n"
        "       veltrane -h | --help  print this text and exit\n"
        "\n"
        "Under a GUI: add veltrane as a UCI engine (the path of this binary, protocol UCI);\n"
        "the GUI starts it and talks to it. By hand: type uci, isready,\n"
        "position startpos moves e2e4, go depth 10, d, perft 4, quit.\n");
    std::fflush(stdout);
}

// "veltrane datagen ...": the selective search plays the games.
void run_datagen(int count, char** words) {
    if (count == 1 && (std::strcmp(words[0], "--help") == 0 || std::strcmp(words[0], "-h") == 0)) {
        std::printf("%s", DATAGEN_USAGE);
        return;
    }
    const DatagenOptions options = datagen_parse_args(count, words);
    if (!options.network_file.empty()) {
        std::string error;
        require(nnue_load_file(options.network_file, error), "datagen: %s\n", error.c_str());
    }
    nnue_enabled.store(options.network);
    datagen_run(DATAGEN_SELECTIVE, options);
}

void run_command(const char* text) {
    char line[64];
    std::snprintf(line, sizeof line, "%s", text);
    uci_handlecommand(line);
}

// One whole line, however long (a game of many hundred plies is one line);
// false at the end of input when nothing was read.
bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

void command_loop() {
    std::string line;
    while (read_line(line)) {
        if (!uci_handlecommand(line.data())) break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    use_binary_console();
    use_fine_timer();
    oracle_build_tables();
    nnue_init();
    transpositions_init();
    uci_allocate();
    uci_strength_init();
    print_banner();

    if (argc > 1 && std::strcmp(argv[1], "-v") == 0) return 0;
    // "--search classic|selective" before the rest: the search that every
    // "go" and the EPD runner use from the start.
    if (argc > 2 && std::strcmp(argv[1], "--search") == 0) {
        const bool selective = std::strcmp(argv[2], "selective") == 0;
        require(selective || std::strcmp(argv[2], "classic") == 0, "--search takes classic or selective, not '%s'\n", argv[2]);
        if (selective) search_set_kind(SEARCH_SELECTIVE);
        argc -= 2;
        argv += 2;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage();
        return 0;
    }
    // A build for testing the selective search runs its workload for a plain "bench" too.
    constexpr bool bench_selective_by_default =
#ifdef VELTRANE_BENCH_SELECTIVE
        true;
#else
        false;
#endif
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0 &&
        (bench_selective_by_default || (argc > 2 && std::strcmp(argv[2], "selective") == 0))) {
        testsuite_bench_selective();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
        command_line_bench();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "datagen") == 0) {
        run_datagen(argc - 2, argv + 2);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--epd") == 0) {
        testsuite_epd(argc - 2, argv + 2);
        return 0;
    }

    run_command("position startpos");
    command_loop();
    search_stop_and_wait();  // no search may still read the tables released below

    oracle_release_tables();
    uci_release();
    opening_book_set_enabled(false);  // releases the book if it was built
    transpositions_release();
    return 0;
}
