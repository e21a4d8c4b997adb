// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the instruction set extensions the start-up check knows that this
// CPU offers, as the compiler's own probe (libgcc) finds them, in the order
// the check's line names them. Built for plain x86-64, so it runs on any
// x86-64 CPU: the emulated-CPU tests read from it what each model offers.
#include <cstdio>

int main() {
    __builtin_cpu_init();
    const struct {
        const char* name;
        bool offered;
    } extensions[] = {
        {"sse3", __builtin_cpu_supports("sse3") != 0},
        {"ssse3", __builtin_cpu_supports("ssse3") != 0},
        {"sse4.1", __builtin_cpu_supports("sse4.1") != 0},
        {"sse4.2", __builtin_cpu_supports("sse4.2") != 0},
        {"popcnt", __builtin_cpu_supports("popcnt") != 0},
        {"avx", __builtin_cpu_supports("avx") != 0},
        {"avx2", __builtin_cpu_supports("avx2") != 0},
        {"bmi", __builtin_cpu_supports("bmi") != 0},
        {"bmi2", __builtin_cpu_supports("bmi2") != 0},
        {"fma", __builtin_cpu_supports("fma") != 0},
        {"lzcnt", __builtin_cpu_supports("lzcnt") != 0},
        {"movbe", __builtin_cpu_supports("movbe") != 0},
        {"f16c", __builtin_cpu_supports("f16c") != 0},
        {"avx512f", __builtin_cpu_supports("avx512f") != 0},
        {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
        {"avx512dq", __builtin_cpu_supports("avx512dq") != 0},
        {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
        {"avx512cd", __builtin_cpu_supports("avx512cd") != 0},
        {"avx512vnni", __builtin_cpu_supports("avx512vnni") != 0},
        {"sse4a", __builtin_cpu_supports("sse4a") != 0},
    };
    const char* separator = "";
    for (const auto& extension : extensions) {
        if (!extension.offered) continue;
        std::printf("%s%s", separator, extension.name);
        separator = " ";
    }
    std::printf("\n");
    return 0;
}
