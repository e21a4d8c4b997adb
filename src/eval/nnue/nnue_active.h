// SPDX-License-Identifier: GPL-3.0-or-later
// The network in use: the one embedded in the program at build time, or one
// loaded from a file ("EvalFile"), and whether the selective search uses it
// ("Network").
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "eval/nnue/nnue.h"

// The bytes of the network file embedded at build time (CMake turns the
// committed file into a source of the build, cmake/embed_file.cmake).
extern const unsigned char nnue_embedded_file[];
extern const std::size_t nnue_embedded_file_size;

// The name "EvalFile" gives the embedded network.
inline constexpr char NNUE_EMBEDDED_NAME[] = "<embedded>";

// Start-up: the embedded network becomes the one in use.
void nnue_init();
const NnueNetwork& nnue_network();
// NNUE_EMBEDDED_NAME or the path of the file it came from.
const std::string& nnue_network_name();
// Loads the file's network in place of the one in use; on refusal (missing,
// short or mismatched file) returns false with the reason and keeps the
// network it had. Nothing may evaluate meanwhile.
bool nnue_load_file(const std::string& path, std::string& error);
void nnue_use_embedded();

// "Network": whether the selective search evaluates with the network (true)
// or with the classic evaluation. The classic search always uses the latter.
extern std::atomic<bool> nnue_enabled;
