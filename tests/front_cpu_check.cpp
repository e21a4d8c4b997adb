// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up CPU check: the line that names what a CPU lacks, the exit
// status, and that this machine runs what it built.
#include <gtest/gtest.h>

#include <string>

#include "front/cpu_check.h"
#include "front/cpu_features.h"

namespace {

// Checks the functions that compare two bit masks of CPU extensions, one required and one present.
// The first three tests pass masks made from V2 and V3, so their results do not depend on the
// machine. The others read the real processor through cpu_features_present and hold it against the
// build's own requirement and the compiler's probe. V3 contains all of V2, so requiring V3 where
// V2 is present leaves exactly the eight added extensions.
constexpr std::uint32_t V2 = CPU_SSE3 | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_POPCNT;
constexpr std::uint32_t V3 = V2 | CPU_AVX | CPU_AVX2 | CPU_BMI | CPU_BMI2 | CPU_FMA | CPU_LZCNT | CPU_MOVBE | CPU_F16C;

// Folds the returned bool and the buffer into one string, so a table row can expect both at once.
// The size is what the callee is told and must not exceed the 512 bytes of the array.
std::string describe(std::uint32_t required, std::uint32_t present, const char* target, const char* best,
                     std::size_t size = 512) {
    // The preset text shows whether the callee wrote: it must survive when nothing is missing.
    // With size 20, 19 characters and the terminating zero fit, which is just "this CPU lacks
    // sse3".
    char line[512] = "untouched";
    const bool missing = cpu_describe_missing(required, present, target, best, line, size);
    return missing ? std::string(line) : std::string("none: ") + line;
}

TEST(CpuCheck, TheLineNamesEveryMissingExtensionTheBuildAndALevelThatRuns) {
    struct Case {
        std::uint32_t required, present;
        const char *target, *best, *line;
    } cases[] = {
        {V3, V2, "x86-64-v3", "x86-64-v2",
         "this CPU lacks avx avx2 bmi bmi2 fma lzcnt movbe f16c, which this build of Veltrane "
         "(VELTRANE_ARCH=x86-64-v3) needs: use a build for x86-64-v2\n"},
        {V2, CPU_SSE3 | CPU_SSSE3, "x86-64-v2", "x86-64",
         "this CPU lacks sse4.1 sse4.2 popcnt, which this build of Veltrane (VELTRANE_ARCH=x86-64-v2) needs: use a "
         "build for x86-64\n"},
        {V3 | CPU_AVX512F | CPU_AVX512VL, V3, "native", "x86-64-v3",
         "this CPU lacks avx512f avx512vl, which this build of Veltrane (VELTRANE_ARCH=native) needs: use a build "
         "for x86-64-v3\n"},
        {V3, V3 | CPU_AVX512F, "x86-64-v3", "x86-64-v3", "none: untouched"},  // more than needed is fine
        {0, 0, "x86-64", "x86-64", "none: untouched"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.required, c.present, c.target, c.best), c.line);
    // a short buffer gets a cut line, never more than it holds
    EXPECT_EQ(describe(V3, 0, "x86-64-v3", "x86-64", 20), "this CPU lacks sse3");
}

TEST(CpuCheck, ALackingCpuEndsTheProgramWithStatusOne) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
    EXPECT_EXIT(cpu_refuse_unless_supported(CPU_AVX2, V2, "x86-64-v3", "x86-64-v2"), ::testing::ExitedWithCode(1), "");
    cpu_refuse_unless_supported(V2, V3, "x86-64-v2", "x86-64-v3");  // returns: nothing lacks
}

TEST(CpuCheck, TheBestLevelIsTheHighestOneWhollyPresent) {
    EXPECT_STREQ(cpu_best_level(V3 | CPU_AVX512F), "x86-64-v3");
    // One missing extension costs the whole level, even with AVX2 and the rest still present.
    EXPECT_STREQ(cpu_best_level(V3 & ~CPU_MOVBE), "x86-64-v2");
    EXPECT_STREQ(cpu_best_level(V2), "x86-64-v2");
    EXPECT_STREQ(cpu_best_level(V2 & ~CPU_POPCNT), "x86-64");
}

TEST(CpuCheck, ThisMachineHasWhatItsOwnBuildUses) {
    // The mask keeps bits that are required but absent: required 0110 and present 0011 would leave
    // 0100. Extra present bits do not matter.
    EXPECT_EQ(cpu_features_required & ~cpu_features_present(), 0u);
    EXPECT_STREQ(cpu_target_name, VELTRANE_ARCH_NAME);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The processor's own answers, read through the compiler's probe.
TEST(CpuCheck, ThePresentExtensionsAreThoseTheCompilersProbeFinds) {
    // The builtin accepts only a string literal, so each name is written out instead of looped
    // over.
    const struct {
        std::uint32_t bit;
        bool supported;
    } probe[] = {
        {CPU_SSE3, __builtin_cpu_supports("sse3") != 0},
        {CPU_SSSE3, __builtin_cpu_supports("ssse3") != 0},
        {CPU_SSE41, __builtin_cpu_supports("sse4.1") != 0},
        {CPU_SSE42, __builtin_cpu_supports("sse4.2") != 0},
        {CPU_POPCNT, __builtin_cpu_supports("popcnt") != 0},
        {CPU_AVX, __builtin_cpu_supports("avx") != 0},
        {CPU_AVX2, __builtin_cpu_supports("avx2") != 0},
        {CPU_BMI, __builtin_cpu_supports("bmi") != 0},
        {CPU_BMI2, __builtin_cpu_supports("bmi2") != 0},
        {CPU_FMA, __builtin_cpu_supports("fma") != 0},
        {CPU_LZCNT, __builtin_cpu_supports("lzcnt") != 0},
        {CPU_MOVBE, __builtin_cpu_supports("movbe") != 0},
        {CPU_F16C, __builtin_cpu_supports("f16c") != 0},
        {CPU_AVX512F, __builtin_cpu_supports("avx512f") != 0},
        {CPU_AVX512BW, __builtin_cpu_supports("avx512bw") != 0},
        {CPU_AVX512DQ, __builtin_cpu_supports("avx512dq") != 0},
        {CPU_AVX512VL, __builtin_cpu_supports("avx512vl") != 0},
        {CPU_AVX512CD, __builtin_cpu_supports("avx512cd") != 0},
        {CPU_AVX512VNNI, __builtin_cpu_supports("avx512vnni") != 0},
        {CPU_SSE4A, __builtin_cpu_supports("sse4a") != 0},
    };
    const std::uint32_t present = cpu_features_present();
    // Both sides are reduced to bool first; the failure message prints the mask value, not a bit
    // index.
    for (const auto& p : probe) EXPECT_EQ((present & p.bit) != 0, p.supported) << "feature bit " << p.bit;
    // Asked from the highest level down, because a CPU with v3 also answers yes to v2.
    const char* level = __builtin_cpu_supports("x86-64-v3")   ? "x86-64-v3"
                        : __builtin_cpu_supports("x86-64-v2") ? "x86-64-v2"
                                                              : "x86-64";
    EXPECT_STREQ(cpu_best_level(present), level);
}
#endif

}  // namespace
