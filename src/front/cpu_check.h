// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up check that the CPU has every instruction set extension this
// build was compiled to use. Its source is built for plain x86-64 and runs
// before any other code of the program.
#pragma once

#include <cstddef>
#include <cstdint>

// The extensions of cpu_features.h that this CPU (and its system) offers.
std::uint32_t cpu_features_present();
// The highest VELTRANE_ARCH level below native that a CPU with these
// extensions runs.
const char* cpu_best_level(std::uint32_t present);
// Writes the one line that says what the CPU lacks (features required but not
// present) and returns true; returns false, writing nothing, when none lacks.
bool cpu_describe_missing(std::uint32_t required, std::uint32_t present, const char* target, const char* best_level, char* line,
                          std::size_t size);
// Prints the line and ends the program with status 1 when the CPU lacks part
// of what is required; returns otherwise.
void cpu_refuse_unless_supported(std::uint32_t required, std::uint32_t present, const char* target, const char* best_level);
