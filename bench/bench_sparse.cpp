// Sparse matrix-vector products and bulk loading on a matrix of 10^6
// non-zeros, each next to a plain-loop baseline over flat arrays.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "math/sparse_matrix.h"

namespace {

using bh::math::sparse_matrix_t;
using bh::math::vec_t;

// Generates a repeatable random matrix, stores the same cells in a sparse_matrix_t and in flat
// compressed arrays, and times the same work on both. The product benchmarks share one fixture,
// built by the first call to data() and only read afterwards, so its setup stays outside the timed
// loops. The load benchmarks make their own cells, since their size varies, and time load()
// against make_flat().
constexpr size_t per_row = 10;

struct triple {
    size_t row;
    size_t col;
    double value;
};

// Cells in row order: per_row distinct columns per row, ascending.
std::vector<triple> make_cells(size_t rows, size_t cols) {
    // The fixed seed gives every run, and both sides of a comparison, the same cells.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<size_t> pick(0, cols - 1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<triple> cells;
    cells.reserve(rows * per_row);
    std::vector<size_t> row_cols;
    for (size_t r = 0; r < rows; ++r) {
        row_cols.clear();
        // Redraws until the row has per_row distinct columns, so cols must be at least per_row or
        // the loop would not end.
        while (row_cols.size() < per_row) {
            const size_t c = pick(rng);
            bool seen = false;
            for (size_t x : row_cols) seen |= x == c;
            if (!seen) row_cols.push_back(c);
        }
        std::sort(row_cols.begin(), row_cols.end());
        // The shift by 2 puts values between 1 and 3, so no stored cell is zero.
        for (size_t c : row_cols) cells.push_back({r, c, value(rng) + 2.0});
    }
    return cells;
}

void load(sparse_matrix_t<double>& m, const std::vector<triple>& cells, size_t rows, size_t cols) {
    m.init(cells.size(), rows, cols);
    for (const triple& t : cells) m.load_cell(t.row, t.col, t.value);
    m.rebuild_mesh_from_column_data();
}

// The flat baseline: compressed rows and compressed columns.
struct flat_matrix {
    std::vector<size_t> row_start, col_start;
    std::vector<uint32_t> row_col, col_row;
    std::vector<double> row_val, col_val;
};

flat_matrix make_flat(const std::vector<triple>& cells, size_t rows, size_t cols) {
    flat_matrix f;
    f.row_start.assign(rows + 1, 0);
    f.col_start.assign(cols + 1, 0);
    for (const triple& t : cells) {
        ++f.row_start[t.row + 1];
        ++f.col_start[t.col + 1];
    }
    // Running sums turn counts into offsets. Rows with 2, 0 and 1 cells give 0 2 0 1 after
    // counting and 0 2 2 3 here, so the empty row starts and ends at 2.
    for (size_t i = 0; i < rows; ++i) f.row_start[i + 1] += f.row_start[i];
    for (size_t j = 0; j < cols; ++j) f.col_start[j + 1] += f.col_start[j];
    f.row_col.resize(cells.size());
    f.row_val.resize(cells.size());
    f.col_row.resize(cells.size());
    f.col_val.resize(cells.size());
    // Write cursors, copied so that the start arrays stay intact. Each advances only with the
    // value write below, after the index has gone into the same slot.
    std::vector<size_t> rfill(f.row_start.begin(), f.row_start.end() - 1);
    std::vector<size_t> cfill(f.col_start.begin(), f.col_start.end() - 1);
    for (const triple& t : cells) {
        f.row_col[rfill[t.row]] = static_cast<uint32_t>(t.col);
        f.row_val[rfill[t.row]++] = t.value;
        f.col_row[cfill[t.col]] = static_cast<uint32_t>(t.row);
        f.col_val[cfill[t.col]++] = t.value;
    }
    return f;
}

struct fixture_data {
    size_t rows = 100000, cols = 100000;
    // Members initialise in declaration order: cells needs rows and cols, and flat needs cells, so
    // they must stay in this order.
    std::vector<triple> cells = make_cells(rows, cols);
    sparse_matrix_t<double> m;
    flat_matrix flat = make_flat(cells, rows, cols);
    vec_t<double> x_cols{cols, 0.0}, x_rows{rows, 0.0}, x_hyper{rows, 0.0};
    fixture_data() {
        load(m, cells, rows, cols);
        for (size_t j = 0; j < cols; ++j) x_cols[j] = std::sin(double(j));
        for (size_t i = 0; i < rows; ++i) x_rows[i] = std::cos(double(i));
        for (size_t i = 0; i < rows; i += 100) x_hyper[i] = 1.0 + double(i % 7);  // 1% significant
    }
};

// The library may call a benchmark function several times while settling on an iteration count;
// the static object keeps those calls from rebuilding the matrix.
fixture_data& data() {
    static fixture_data d;
    return d;
}

void BM_mult(benchmark::State& state) {
    auto& d = data();
    vec_t<double> r;
    for (auto _ : state) {
        d.m.mult(r, d.x_cols);
        benchmark::DoNotOptimize(r.get_data());
    }
    // Items are non-zeros, 10^6 per iteration, so the reported rate compares directly with the
    // baseline's.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.cells.size()));
}
BENCHMARK(BM_mult)->Unit(benchmark::kMillisecond);

void BM_mult_baseline(benchmark::State& state) {
    auto& d = data();
    std::vector<double> r(d.rows);
    const double* x = d.x_cols.get_data();
    for (auto _ : state) {
        for (size_t i = 0; i < d.rows; ++i) {
            double s = 0;
            for (size_t k = d.flat.row_start[i]; k < d.flat.row_start[i + 1]; ++k)
                s += d.flat.row_val[k] * x[d.flat.row_col[k]];
            r[i] = s;
        }
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.cells.size()));
}
BENCHMARK(BM_mult_baseline)->Unit(benchmark::kMillisecond);

void BM_btran(benchmark::State& state) {
    auto& d = data();
    vec_t<double> r;
    for (auto _ : state) {
        d.m.btran(r, d.x_rows);
        benchmark::DoNotOptimize(r.get_data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.cells.size()));
}
BENCHMARK(BM_btran)->Unit(benchmark::kMillisecond);

// Takes one dot product per column, so it reads the compressed columns where BM_mult_baseline
// reads the rows.
void BM_btran_baseline(benchmark::State& state) {
    auto& d = data();
    std::vector<double> r(d.cols);
    const double* x = d.x_rows.get_data();
    for (auto _ : state) {
        for (size_t j = 0; j < d.cols; ++j) {
            double s = 0;
            for (size_t k = d.flat.col_start[j]; k < d.flat.col_start[j + 1]; ++k)
                s += x[d.flat.col_row[k]] * d.flat.col_val[k];
            r[j] = s;
        }
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.cells.size()));
}
BENCHMARK(BM_btran_baseline)->Unit(benchmark::kMillisecond);

// Arg 0: every entry of x significant; arg 1: one entry in a hundred.
void BM_btran_ex1(benchmark::State& state) {
    auto& d = data();
    const vec_t<double>& x = state.range(0) ? d.x_hyper : d.x_rows;
    vec_t<double> r;
    for (auto _ : state) {
        d.m.btran_ex1(r, x, 1e-12);
        benchmark::DoNotOptimize(r.get_data());
    }
}
BENCHMARK(BM_btran_ex1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_btran_ex1_baseline(benchmark::State& state) {
    auto& d = data();
    const vec_t<double>& xv = state.range(0) ? d.x_hyper : d.x_rows;
    const double* x = xv.get_data();
    std::vector<double> r(d.cols);
    for (auto _ : state) {
        // Rows add into r, so it must be cleared on each iteration; the clearing is part of the
        // timed work.
        std::fill(r.begin(), r.end(), 0.0);
        for (size_t i = 0; i < d.rows; ++i) {
            // Skipping a row saves its whole inner loop: arg 1 leaves 1000 rows and 10^4 cells of
            // the 10^6. The negated test also skips NaN.
            if (!(std::fabs(x[i]) > 1e-12)) continue;
            for (size_t k = d.flat.row_start[i]; k < d.flat.row_start[i + 1]; ++k)
                r[d.flat.row_col[k]] = x[i] * d.flat.row_val[k] + r[d.flat.row_col[k]];
        }
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_btran_ex1_baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Bulk load in row order and the mesh rebuild; arg = rows (10 cells each),
// 10^5 and 2x10^5 rows to show the growth.
void BM_load(benchmark::State& state) {
    const size_t rows = size_t(state.range(0));
    const auto cells = make_cells(rows, rows);
    for (auto _ : state) {
        // Built inside the loop so that each iteration loads an empty matrix; construction and
        // destruction are therefore timed too.
        sparse_matrix_t<double> m;
        load(m, cells, rows, rows);
        benchmark::DoNotOptimize(m.get_cell_count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
}
BENCHMARK(BM_load)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_load_baseline(benchmark::State& state) {
    const size_t rows = size_t(state.range(0));
    const auto cells = make_cells(rows, rows);
    for (auto _ : state) {
        flat_matrix f = make_flat(cells, rows, rows);
        benchmark::DoNotOptimize(f.col_val.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
}
BENCHMARK(BM_load_baseline)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

// The BENCHMARK lines register their functions during static initialisation; this main runs those
// the command line selects.
BENCHMARK_MAIN();
