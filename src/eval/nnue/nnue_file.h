// SPDX-License-Identifier: GPL-3.0-or-later
// The network file: a 40-byte header, the quantised weights and a checksum,
// all little-endian (the layout is in the README, "Network file").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "eval/nnue/nnue.h"

inline constexpr char NNUE_FILE_MAGIC[8] = {'V', 'E', 'L', 'T', 'N', 'N', 'U', 'E'};
constexpr std::uint32_t NNUE_FILE_VERSION = 1;
constexpr std::size_t NNUE_FILE_HEADER_BYTES = 40;
// The weights and biases after the header: int16 feature weights and bias,
// int16 output weights, the int32 output bias.
constexpr std::size_t NNUE_FILE_PAYLOAD_BYTES = 2 * (std::size_t{NNUE_INPUTS} * NNUE_HIDDEN + NNUE_HIDDEN + 2 * NNUE_HIDDEN) + 4;
constexpr std::size_t NNUE_FILE_BYTES = NNUE_FILE_HEADER_BYTES + NNUE_FILE_PAYLOAD_BYTES + 8;

// FNV-1a, 64 bits: the checksum over every byte before the last eight.
std::uint64_t nnue_checksum(const unsigned char* bytes, std::size_t size);

// Reads a network from a file's bytes. On refusal it returns false, leaves
// `net` as it was and says why in `error` (e.g. "short file: 12 bytes, a
// network file of this build has 789556").
bool nnue_file_read(const unsigned char* bytes, std::size_t size, NnueNetwork& net, std::string& error);
// The file of a network the reader accepts.
std::vector<unsigned char> nnue_file_write(const NnueNetwork& net);
// Whether the weights keep every evaluation exact: qa * |w| fits 16 bits for
// each output weight (the squared activation's products), and the largest
// output sum fits 32 bits. Empty when they do, else the reason.
std::string nnue_check_ranges(const NnueNetwork& net);
