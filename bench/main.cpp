#include <cstring>

#include "bench/bench.h"

namespace corvane::bench {

std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace corvane::bench

// corvane_bench [NAME...]: runs the named cases, or all of them.
int main(int argc, char** argv) {
    std::printf("corvane_bench (%s)\n", sizeof(void*) == 8 ? "x64" : "x86");
    for (const auto& c : corvane::bench::Cases()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
        if (!wanted) continue;
        std::printf("\n== %s\n", c.name);
        c.run();
        std::fflush(stdout);
    }
    return 0;
}
