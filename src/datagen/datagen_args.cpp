// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of "veltrane datagen".
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "board/require.h"
#include "datagen/datagen.h"

// Reads the words in pairs, an option and its value, into a DatagenOptions that starts from the
// defaults in datagen.h. Numeric values pass through one range-checked parser, and whatever is
// refused ends the program through require, so a returned set has an output name and at least one
// goal. The usage text is added to messages about the shape of the command, while a bad value gets
// just its own line.
const char DATAGEN_USAGE[] =
    "usage: veltrane datagen --out FILE (--positions N | --games N) [options]\n"
    "  --threads N        games played at once, one per thread (default: all cores)\n"
    "  --seed N           the random openings (default 1); a seed and a thread count\n"
    "                     always give the same file\n"
    "  --nodes N          nodes a move (default 5000)\n"
    "  --opening-nodes N  nodes of the search that judges an opening (default 1000)\n"
    "  --random-plies N   random plies from the start position (default 8)\n"
    "  --opening-max N    an opening judged beyond N centipawns is drawn again (default 300)\n"
    "  --hash N           MiB of table for each thread's search (default 16)\n"
    "  --progress S       seconds between progress lines (default 10)\n"
    "  --network on|off   evaluate with the network (default on) or the classic evaluation\n"
    "  --eval-file FILE   the network of this file instead of the embedded one\n";

namespace {

unsigned long long number(const char* option, const char* text, unsigned long long min, unsigned long long max) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // end == text means no digits were read, and a character left at end means trailing text such
    // as "12k". The minus test is needed because strtoull accepts a sign and wraps: "-1" would
    // become 18446744073709551615, which --seed allows.
    const bool whole = end != text && *end == '\0' && text[0] != '-' && errno == 0;
    require(whole && value >= min && value <= max, "datagen: %s needs a number from %llu to %llu, not '%s'\n", option, min, max,
            text);
    return value;
}

}  // namespace

DatagenOptions datagen_parse_args(int count, char** words) {
    DatagenOptions o;
    // hardware_concurrency may return 0 when the count is unknown; the run needs at least one
    // thread.
    o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Capping goals at 2^62 leaves room for datagen_run.cpp to add the thread count when it rounds
    // up a thread's share without wrapping.
    constexpr unsigned long long MANY = 1ull << 62;
    for (int i = 0; i < count; ++i) {
        const char* word = words[i];
        require(i + 1 < count, "datagen: %s needs a value\n%s", word, DATAGEN_USAGE);
        const char* value = words[++i];
        if (std::strcmp(word, "--out") == 0) o.output = value;
        else if (std::strcmp(word, "--positions") == 0)
            o.positions = number(word, value, 1, MANY);
        else if (std::strcmp(word, "--games") == 0)
            o.games = number(word, value, 1, MANY);
        else if (std::strcmp(word, "--threads") == 0)
            o.threads = static_cast<int>(number(word, value, 1, 1024));
        else if (std::strcmp(word, "--seed") == 0)
            o.seed = number(word, value, 0, ~0ull);
        else if (std::strcmp(word, "--nodes") == 0)
            o.nodes = number(word, value, 1, MANY);
        else if (std::strcmp(word, "--opening-nodes") == 0)
            o.opening_nodes = number(word, value, 1, MANY);
        else if (std::strcmp(word, "--random-plies") == 0)
            o.random_plies = static_cast<int>(number(word, value, 0, 40));
        else if (std::strcmp(word, "--opening-max") == 0)
            o.opening_max_score = static_cast<int>(number(word, value, 0, 30000));
        else if (std::strcmp(word, "--hash") == 0)
            o.hash_mb = static_cast<int>(number(word, value, 1, 4096));
        else if (std::strcmp(word, "--progress") == 0)
            o.progress_seconds = static_cast<double>(number(word, value, 1, 86400));
        else if (std::strcmp(word, "--network") == 0) {
            require(std::strcmp(value, "on") == 0 || std::strcmp(value, "off") == 0,
                    "datagen: --network takes on or off, not '%s'\n", value);
            o.network = std::strcmp(value, "on") == 0;
        } else if (std::strcmp(word, "--eval-file") == 0)
            o.network_file = value;
        else
            require(false, "datagen: unknown option %s\n%s", word, DATAGEN_USAGE);
    }
    // Options come in any order, so completeness can be judged only after the loop. Both goals
    // have a minimum of 1 above, so a 0 here means the option was not given.
    require(!o.output.empty(), "datagen: no --out file\n%s", DATAGEN_USAGE);
    require(o.positions > 0 || o.games > 0, "datagen: no goal: give --positions or --games\n%s", DATAGEN_USAGE);
    return o;
}
