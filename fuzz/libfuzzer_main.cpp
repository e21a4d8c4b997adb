// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry points for one target, chosen by VELTRANE_FUZZ_TARGET.
#include <cstdio>
#include <cstdlib>

#include "targets.h"

#ifndef VELTRANE_FUZZ_TARGET
#error "VELTRANE_FUZZ_TARGET names the target this program runs"
#endif

namespace {
const fuzz::Target* target = nullptr;
}

// No leak report at exit either: detached stopwatch threads of the last
// searches still sleep there, holding their callbacks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

#ifdef VELTRANE_FUZZ_WRAP_FOPEN
// The EPD runner's require unwinds past its fclose; linked with
// --wrap=fopen,--wrap=fclose this program closes the files it left open
// (only the file the target hands it, never one of libFuzzer's).
#include <cstring>
#include <set>

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(FILE* file);

namespace {
std::set<FILE*>& open_epd_files() {
    static std::set<FILE*> files;
    return files;
}
void close_open_epd_files() {
    for (FILE* file : open_epd_files()) __real_fclose(file);
    open_epd_files().clear();
}
}  // namespace

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
    FILE* file = __real_fopen(path, mode);
    if (file && std::strncmp(path, "/proc/self/fd/", 14) == 0) open_epd_files().insert(file);
    return file;
}

extern "C" int __wrap_fclose(FILE* file) {
    open_epd_files().erase(file);
    return __real_fclose(file);
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    target = fuzz::find_target(VELTRANE_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target '%s' in this build\n", VELTRANE_FUZZ_TARGET);
        std::exit(2);
    }
    fuzz::init_engine();
#ifdef VELTRANE_FUZZ_WRAP_FOPEN
    fuzz::close_files_left_open = close_open_epd_files;
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    target->run(data, size);
    return 0;
}
