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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    target = fuzz::find_target(VELTRANE_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target '%s' in this build\n", VELTRANE_FUZZ_TARGET);
        std::exit(2);
    }
    fuzz::init_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    target->run(data, size);
    return 0;
}
