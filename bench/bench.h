// A small benchmark frame: each bench_*.cpp registers its cases with CORVANE_BENCH; the
// program runs them in order and each case prints its own figures and ratios.
#pragma once

#include <windows.h>

#include <cstdio>
#include <vector>

namespace corvane::bench {

struct Case {
    const char* name;
    void (*run)();
};

std::vector<Case>& Cases();

struct Registration {
    Registration(const char* name, void (*run)()) { Cases().push_back({name, run}); }
};

// Seconds on the high-resolution clock.
double Now();

// Times `iterations` calls of each of two functions, interleaved in rounds so that both see
// the same machine state; returns the per-call times in microseconds.
struct Pair {
    double first_us;
    double second_us;
    double ratio() const { return second_us > 0 ? first_us / second_us : 0; }
};

template <typename A, typename B>
Pair Interleaved(int rounds, int iterations, A first, B second) {
    double ta = 0, tb = 0;
    for (int r = 0; r < rounds; ++r) {
        double t0 = Now();
        for (int i = 0; i < iterations; ++i) first();
        double t1 = Now();
        for (int i = 0; i < iterations; ++i) second();
        double t2 = Now();
        ta += t1 - t0;
        tb += t2 - t1;
    }
    const double n = static_cast<double>(rounds) * iterations;
    return {ta * 1e6 / n, tb * 1e6 / n};
}

}  // namespace corvane::bench

#define CORVANE_BENCH_CONCAT2(a, b) a##b
#define CORVANE_BENCH_CONCAT(a, b) CORVANE_BENCH_CONCAT2(a, b)
#define CORVANE_BENCH(name)                                                                          \
    static void CORVANE_BENCH_CONCAT(bench_, name)();                                               \
    static ::corvane::bench::Registration CORVANE_BENCH_CONCAT(bench_reg_, name)(#name,             \
                                                                             &CORVANE_BENCH_CONCAT(bench_, name)); \
    static void CORVANE_BENCH_CONCAT(bench_, name)()
