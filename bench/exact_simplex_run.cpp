// The full exact simplex on one LP for bench/bench_exact_decision.py: no
// start basis, as the exact decisions ran before they checked a basis.
//
// Usage: exact_simplex_run FILE
// FILE: "n m", then n costs, n lower and n upper bounds, m lower and m upper
// borders, and the m x n cells row by row, as numbers strtod reads
// (hexadecimal floats keep every bit; "inf" and "-inf" are no bound).
// Prints: status objective pivots seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "math/exact_simplex.h"
#include "bench_usage.h"

namespace {

bool read_numbers(std::FILE* f, std::vector<double>& out, size_t count) {
    char word[128];
    out.resize(count);
    for (double& v : out) {
        if (std::fscanf(f, "%127s", word) != 1) return false;
        char* end = nullptr;
        v = std::strtod(word, &end);
        if (end == word || *end != '\0') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: exact_simplex_run FILE\n"
                             "The full exact simplex on one LP: FILE holds \"n m\", n costs, n lower and n upper bounds, m lower and m\n"
                             "upper borders and the m x n cells row by row. Prints: status objective pivots seconds.\n"))
        return 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r");
    int n = 0, m = 0;
    if (!f || std::fscanf(f, "%d %d", &n, &m) != 2 || n < 0 || m < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const size_t cols = static_cast<size_t>(n), rows = static_cast<size_t>(m);
    std::vector<double> cost, lo, up, rlo, rup, dense;
    const bool ok = read_numbers(f, cost, cols) && read_numbers(f, lo, cols) && read_numbers(f, up, cols) &&
                    read_numbers(f, rlo, rows) && read_numbers(f, rup, rows) && read_numbers(f, dense, rows * cols);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<int> start(1, 0), index;
    std::vector<double> value;
    for (size_t j = 0; j < cols; ++j) {
        for (size_t i = 0; i < rows; ++i)
            if (dense[i * cols + j] != 0.0) index.push_back(static_cast<int>(i)), value.push_back(dense[i * cols + j]);
        start.push_back(static_cast<int>(index.size()));
    }
    const bh::math::exact_lp_view view{n,          m,         start.data(), index.data(), value.data(), lo.data(),
                                       up.data(), rlo.data(), rup.data(),   cost.data()};
    const auto t0 = std::chrono::steady_clock::now();
    const bh::math::exact_lp_result r = bh::math::solve_exact_lp(view);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s %.17g %ld %.6f\n", bh::math::exact_lp_status_name(r.status), r.objective, r.pivots, seconds);
    return 0;
}
