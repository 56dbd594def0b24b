// A small benchmark frame: each bench_*.cpp registers its cases with CORVANE_BENCH; the
// program runs them in order and each case prints its own figures and ratios.
#pragma once

#include <windows.h>

#include <algorithm>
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

// A measurement that needs a process of its own (a peak of memory, which only ever grows in
// one process): `corvane_bench --child NAME` runs it alone, and its exit code is its result.
struct ChildCase {
    const char* name;
    DWORD (*run)();
};

std::vector<ChildCase>& ChildCases();

struct ChildRegistration {
    ChildRegistration(const char* name, DWORD (*run)()) { ChildCases().push_back({name, run}); }
};

// Runs this program again as `--child NAME` and returns the child's exit code; ~0u when it
// could not be started.
DWORD RunChild(const char* name);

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

// Like Interleaved, but the two swap places every round, so that neither always runs in the
// state the other leaves; the ratio is the median of the rounds' ratios, which one disturbed
// round cannot move.
struct PairedResult {
    double first_us;
    double second_us;
    double ratio;
};

template <typename A, typename B>
PairedResult Paired(int rounds, int iterations, A first, B second) {
    std::vector<double> ratios;
    double ta = 0, tb = 0;
    const auto time = [iterations](auto& f) {
        const double t0 = Now();
        for (int i = 0; i < iterations; ++i) f();
        return Now() - t0;
    };
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = time(first);
            b = time(second);
        } else {
            b = time(second);
            a = time(first);
        }
        ta += a;
        tb += b;
        ratios.push_back(b > 0 ? a / b : 0);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n == 0 ? 0 : n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    const double calls = static_cast<double>(rounds) * iterations;
    return {ta * 1e6 / calls, tb * 1e6 / calls, median};
}

}  // namespace corvane::bench

#define CORVANE_BENCH_CONCAT2(a, b) a##b
#define CORVANE_BENCH_CONCAT(a, b) CORVANE_BENCH_CONCAT2(a, b)
#define CORVANE_BENCH(name)                                                                                            \
    static void CORVANE_BENCH_CONCAT(bench_, name)();                                                                  \
    static ::corvane::bench::Registration CORVANE_BENCH_CONCAT(bench_reg_, name)(#name,                                \
                                                                                 &CORVANE_BENCH_CONCAT(bench_, name)); \
    static void CORVANE_BENCH_CONCAT(bench_, name)()
#define CORVANE_BENCH_CHILD(name)                                                                                      \
    static DWORD CORVANE_BENCH_CONCAT(child_, name)();                                                                 \
    static ::corvane::bench::ChildRegistration CORVANE_BENCH_CONCAT(child_reg_,                                        \
                                                                    name)(#name, &CORVANE_BENCH_CONCAT(child_, name)); \
    static DWORD CORVANE_BENCH_CONCAT(child_, name)()
