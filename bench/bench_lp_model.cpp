// Building an LP model from a store of up to 2x10^6 non-zeros (ten per row,
// cells in row order), next to a plain-loop baseline that copies the same
// cells into compressed columns and rows. Doubling the size should roughly
// double the time (the complexity fit reports the growth).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "model/lp_model.h"

namespace {

using bh::lp::lp_model;
using bh::lp::lp_storage;

constexpr size_t per_row = 10;
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a square model with as many columns as rows. The generator has a fixed seed, so a size
// has the same cells in every run.
std::shared_ptr<lp_storage> make_store(size_t rows) {
    const size_t cols = rows;
    auto store = std::make_shared<lp_storage>();
    store->reserve_columns(cols);
    store->reserve_rows(rows);
    for (size_t j = 0; j < cols; ++j) {
        const size_t c = store->add_var(store->get_new_var_name(j));
        // Columns 0, 3, 6 and so on are bounded by 10, the others have no upper bound, so both
        // kinds of bound occur.
        store->set_var_bound_info(c, 0, j % 3 ? inf : 10.0);
        store->add_objective_item(c, 1.0 + double(j % 5));
    }
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<size_t> pick(0, cols - 1);
    std::uniform_real_distribution<double> value(1.0, 2.0);
    std::vector<size_t> row_cols;
    for (size_t i = 0; i < rows; ++i) {
        const size_t r = store->add_row_info(bh::lp::ineq_type::less_equal, store->get_new_row_name(i));
        store->set_row_borders(r, -inf, 100.0);
        row_cols.clear();
        // Draws again until the row has ten different columns. This needs at least per_row columns
        // or it would never end; the smallest size used has 25000.
        while (row_cols.size() < per_row) {
            const size_t c = pick(rng);
            if (std::find(row_cols.begin(), row_cols.end(), c) == row_cols.end()) row_cols.push_back(c);
        }
        // The columns rise within each row, so the cells arrive sorted by row and then by column.
        std::sort(row_cols.begin(), row_cols.end());
        for (size_t c : row_cols) store->add_cell(r, c, value(rng));
    }
    return store;
}

// One store per size, built once.
const std::shared_ptr<lp_storage>& store_of(size_t rows) {
    static std::map<size_t, std::shared_ptr<lp_storage>> stores;
    // A new size first gets an empty pointer, which the next line fills. References into a
    // std::map survive later insertions, so the returned one stays valid when other sizes are
    // added.
    auto& s = stores[rows];
    if (!s) s = make_store(rows);
    return s;
}

void BM_model_from_store(benchmark::State& state) {
    const size_t rows = size_t(state.range(0));
    // Fetched before the loop, so building the store isn't timed.
    const auto& store = store_of(rows);
    for (auto _ : state) {
        // A new model for each pass makes every pass do the full build. Its destruction is part of
        // the time as well.
        lp_model m;
        const bool ok = m.init_from_storage(store, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.get_cells());
    }
    // The fit is over the non-zeros and not the rows: 25000 rows give 250,000, and 200000 rows
    // give 2,000,000.
    state.SetComplexityN(int64_t(store->get_cell_count()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(store->get_cell_count()));
}
BENCHMARK(BM_model_from_store)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same cells into compressed columns and rows with counting passes, and
// the per-column and per-row vectors as plain arrays.
void BM_model_from_store_baseline(benchmark::State& state) {
    const size_t rows = size_t(state.range(0));
    const auto& store = store_of(rows);
    const size_t cols = store->get_col_count();
    const auto& cells = store->get_cells();
    for (auto _ : state) {
        // The arrays are allocated anew in each pass, so the baseline pays for its memory just as
        // a freshly built model does.
        std::vector<size_t> col_start(cols + 1, 0), row_start(rows + 1, 0);
        for (const auto& c : cells) {
            // Counts go one place to the right, so that the running sums below turn them into
            // start positions. Column counts 2, 0, 3 become starts 0, 2, 2, 5, where the last
            // entry is the total.
            ++col_start[c.col + 1];
            ++row_start[c.row + 1];
        }
        for (size_t j = 0; j < cols; ++j) col_start[j + 1] += col_start[j];
        for (size_t i = 0; i < rows; ++i) row_start[i + 1] += row_start[i];
        std::vector<uint64_t> col_row(cells.size());
        std::vector<double> col_val(cells.size());
        std::vector<uint32_t> row_col(cells.size()), row_pos(cells.size());
        // These copies hold the next free position of each column and row. They move while cells
        // are placed, whereas col_start must stay as it is for the offsets in row_pos.
        std::vector<size_t> cfill(col_start.begin(), col_start.end() - 1);
        std::vector<size_t> rfill(row_start.begin(), row_start.end() - 1);
        // The cells come in row order, so the entries of each column end up sorted by row without
        // a sort.
        for (const auto& c : cells) {
            const size_t p = cfill[c.col]++;
            col_row[p] = c.row;
            col_val[p] = c.value;
            const size_t q = rfill[c.row]++;
            row_col[q] = static_cast<uint32_t>(c.col);
            // Links the row entry to the same cell in its column, as an offset from the column's
            // start: position 43 in a column that starts at 40 is stored as 3.
            row_pos[q] = static_cast<uint32_t>(p - col_start[c.col]);
        }
        std::vector<double> objective(cols, 0.0), lower(cols), upper(cols), left(rows), right(rows);
        for (size_t j = 0; j < cols; ++j) {
            objective[j] = store->get_objective_coef(j);
            lower[j] = store->col_info(j).get_lower_var_bound();
            upper[j] = store->col_info(j).get_upper_var_bound();
        }
        for (size_t i = 0; i < rows; ++i) {
            left[i] = store->get_row_infos()[i].get_left_border();
            right[i] = store->get_row_infos()[i].get_right_border();
        }
        // Marks results as used, so the compiler can't drop the loops that fill these arrays.
        benchmark::DoNotOptimize(col_val.data());
        benchmark::DoNotOptimize(row_pos.data());
        benchmark::DoNotOptimize(objective.data());
        benchmark::DoNotOptimize(left.data());
    }
    state.SetComplexityN(int64_t(cells.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
}
BENCHMARK(BM_model_from_store_baseline)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
