// Building an LP store: rows of 10 terms through add_row_from_expression, and
// variable blocks through create_variable_block, each at doubling sizes so
// that the growth with the size shows (BigO fit printed by the library).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "model/linear_expression.h"
#include "model/lp_storage.h"

namespace {

using bh::lp::ineq_type;
using bh::lp::linear_expression;
using bh::lp::lp_storage;

constexpr size_t terms_per_row = 10;
// Also the width given to every expression, so it must match the block made by store_with_columns.
constexpr size_t column_count = 100000;

// Rows of terms_per_row distinct ascending columns with random coefficients.
std::vector<linear_expression> make_rows(size_t rows) {
    std::mt19937_64 rng(11);
    // Steps run from 1 to 9,999, so the columns rise strictly and the tenth is at most 99,990,
    // inside the 100,000 columns. The modulo below leaves such steps as they are.
    std::uniform_int_distribution<size_t> step(1, column_count / terms_per_row - 1);
    std::uniform_real_distribution<double> value(0.5, 2.0);
    std::vector<linear_expression> out;
    out.reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        linear_expression& e = out.emplace_back("", ineq_type::less_equal, -bh::lp::lp_inf, 10.0);
        e.set_var_count(column_count);
        size_t col = 0;
        for (size_t k = 0; k < terms_per_row; ++k) {
            col += step(rng) % (column_count / terms_per_row);
            e.set_var(col, value(rng));
        }
    }
    return out;
}

// Gives the starting point of both row benchmarks: continuous columns bounded by 0 and 1, and no
// rows yet.
lp_storage store_with_columns() {
    lp_storage s;
    s.create_variable_block("x", {static_cast<int>(column_count)}, bh::lp::var_type::floating, 0.0, 1.0);
    return s;
}

// Prebuilt expressions added as rows (the store's own work only).
void BM_add_row_from_expression(benchmark::State& state) {
    const size_t rows = static_cast<size_t>(state.range(0));
    const std::vector<linear_expression> expressions = make_rows(rows);
    const lp_storage base = store_with_columns();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from a fresh copy without rows, made while the clock is stopped;
        // reusing one store would let it grow from iteration to iteration.
        lp_storage s(base);
        state.ResumeTiming();
        for (const linear_expression& e : expressions) s.add_row_from_expression(e, "");
        benchmark::DoNotOptimize(s.get_cell_count());
        state.PauseTiming();
        // Frees the filled store while the clock is stopped. Left to the end of the loop body,
        // that work would count as row building.
        s = lp_storage();
        state.ResumeTiming();
    }
    state.SetComplexityN(static_cast<int64_t>(rows));
    state.counters["cells"] = static_cast<double>(rows * terms_per_row);
    // The rate counter multiplies the rows of one iteration by the iteration count and divides by
    // the time.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// The modelling road: one expression built per row, then added.
void BM_build_and_add_rows(benchmark::State& state) {
    const size_t rows = static_cast<size_t>(state.range(0));
    const lp_storage base = store_with_columns();
    for (auto _ : state) {
        state.PauseTiming();
        lp_storage s(base);
        std::mt19937_64 rng(5);
        state.ResumeTiming();
        // Runs after the clock starts, so reserving is part of the measured cost here, unlike in
        // the benchmark above, which does not reserve at all.
        s.reserve_rows(rows);
        linear_expression e;
        for (size_t r = 0; r < rows; ++r) {
            // One expression object serves all rows, and init() starts it anew for each.
            e.init("", ineq_type::less_equal, -bh::lp::lp_inf, 10.0);
            e.set_var_count(column_count);
            size_t col = rng() % 1000;
            // Starting at 999 at most and taking nine steps of at most 9,000, the last column used
            // is 81,999 or less, so the indices stay in range and distinct. The coefficients are 1
            // to 10.
            for (size_t k = 0; k < terms_per_row; ++k, col += 1 + rng() % 9000) e.set_var(col, 1.0 + double(k));
            s.add_row_from_expression(e, "");
        }
        benchmark::DoNotOptimize(s.get_cell_count());
        state.PauseTiming();
        s = lp_storage();
        state.ResumeTiming();
    }
    state.SetComplexityN(static_cast<int64_t>(rows));
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// One block of n elements as a 2-D shape: n columns named x[i,j] and entered in the name map.
void BM_create_variable_block(benchmark::State& state) {
    // Has to be a multiple of 1,000 for the shape to hold exactly n columns: 500,000 gives 500 by
    // 1,000.
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        lp_storage s;
        const size_t block =
            s.create_variable_block("x", {static_cast<int>(n / 1000), 1000}, bh::lp::var_type::binary, 0.0, 1.0);
        benchmark::DoNotOptimize(block);
        state.PauseTiming();
        // Checks the count and the row-major order outside the timed part: x[1,999] lies at 1 *
        // 1000 + 999 = 1999.
        const bool bad = s.get_col_count() != n || s.get_var_index_by_full_name("x[1,999]") != 1999;
        s = lp_storage();
        state.ResumeTiming();
        if (bad) {
            state.SkipWithError("unexpected block");
            break;
        }
    }
    state.SetComplexityN(static_cast<int64_t>(n));
    state.counters["columns/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Name lookups in the map of a block of 10^6 columns.
void BM_var_index_by_full_name(benchmark::State& state) {
    lp_storage s;
    s.create_variable_block("x", {1000, 1000}, bh::lp::var_type::floating, 0.0, 1.0);
    std::vector<bh::name_string> names;
    std::mt19937_64 rng(3);
    // The names are drawn before the loop, so neither the random numbers nor get_var_name count as
    // lookup time.
    for (size_t k = 0; k < 4096; ++k) names.push_back(s.get_var_name(rng() % s.get_col_count()));
    size_t k = 0;
    for (auto _ : state) {
        // The mask works because 4096 is a power of two: after entry 4095 the index returns to 0.
        benchmark::DoNotOptimize(s.get_var_index_by_full_name(names[k++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Each size doubles the one before, so under the linear fit the time should double too; a poor fit
// shows growth of another kind.
BENCHMARK(BM_add_row_from_expression)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_build_and_add_rows)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_create_variable_block)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_var_index_by_full_name);

BENCHMARK_MAIN();
