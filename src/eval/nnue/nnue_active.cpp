// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval/nnue/nnue_active.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "board/require.h"
#include "eval/nnue/nnue_file.h"

// Holds the one network that evaluation reads, together with its name, in static storage.
// nnue_init has to run before anything evaluates: until then the weights are zero although the
// name already says embedded. Both sources pass through nnue_file_read, which changes the network
// only on success, and the name is set after that, so the two stay in step.
std::atomic<bool> nnue_enabled{true};

namespace {

NnueNetwork active;  // zeroed static memory: no room in the program file
std::string active_name = NNUE_EMBEDDED_NAME;

bool read_file(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    // One byte more than a network has is enough to tell a longer file.
    bytes.resize(NNUE_FILE_BYTES + 1);
    // Shrinks the buffer to what was read, so nnue_file_read judges the real length.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    // The error flag has to be taken before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = "read error";
    return !failed;
}

}  // namespace

void nnue_init() { nnue_use_embedded(); }

const NnueNetwork& nnue_network() { return active; }

const std::string& nnue_network_name() { return active_name; }

void nnue_use_embedded() {
    std::string error;
    const bool loaded = nnue_file_read(nnue_embedded_file, nnue_embedded_file_size, active, error);
    require(loaded, "the embedded network cannot be read: %s\n", error.c_str());
    active_name = NNUE_EMBEDDED_NAME;
}

bool nnue_load_file(const std::string& path, std::string& error) {
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes, error)) return false;
    if (!nnue_file_read(bytes.data(), bytes.size(), active, error)) return false;
    active_name = path;
    return true;
}
