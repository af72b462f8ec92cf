/*
 * Factors a square sparse matrix in place. compute_lu takes off singleton columns, fills the two
 * count heaps, then at each step picks a pivot cell and hands it to update_matrix, which moves it
 * to position t, forms the multipliers and rewrites the columns that the pivot row touches. Two
 * numberings run side by side: t, heap keys and pivot cells are positions in the current order,
 * while column cells, row_columns_ and upper_cells_ go by storage index. A swap must reach the
 * matrix, the permutation list and the heap together, or counts end up on the wrong rows.
 */
#include "lp/vorn/lu_decomposition.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "framework/log.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
constexpr double zero_tol = 4.440892098500626e-16;  // 2^-51
// No position reaches this value; it stands for a pivot cell that was not found.
constexpr size_t none = std::numeric_limits<size_t>::max();

// Written as a negated comparison so that a NaN, for which the comparison is false, counts as zero
// too.
inline bool is_zero(double v) noexcept { return !(std::fabs(v) > zero_tol); }

// Counts follow the active cells: a present key's count moves by delta,
// never below 0.
inline void add_to_count(indexed_count_heap& heap, uint64_t key, int delta) {
    const uint64_t c = heap.count_of(key);
    // A row or column that was pivoted has left its heap, so a late update for it ends here.
    if (c == UINT64_MAX) return;
    if (delta < 0 && c == 0) return;
    // Of delta, the sign alone matters: the count moves by one.
    heap.set_count(key, delta < 0 ? c - 1 : c + 1);
}
}  // namespace

// Empties the lists but keeps their memory. update_matrix clears or resizes them before use, so no
// result depends on this call.
void lu_decomposition<double>::clear_scratch() {
    pivot_row_cells.clear();
    pivot_column_cells.clear();
    multipliers.clear();
    merge_buffer.clear();
}

// Relies on the column's cells being in increasing storage row, an order the rewrites in
// update_matrix preserve. value is written only when the cell is found.
inline bool lu_decomposition<double>::find_cell(const math::reorder_sparse_matrix_t<double>& a, size_t row, size_t col,
                                                double& value) {
    const auto& cells = a.get_column_cells(col);
    // A short column is scanned; the first cell at or past the wanted row settles the answer.
    if (cells.size() <= 8) {
        for (const auto& c : cells) {
            if (c.row < row) continue;
            if (c.row != row) return false;
            value = c.value;
            return true;
        }
        return false;
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), row, [](const column_cell& c, size_t r) { return c.row < r; });
    if (it == cells.end() || it->row != row) return false;
    value = it->value;
    return true;
}

// The cell of the row pivoted at step t stays in the column until the
// column holds as many such cells as active ones; then they all move aside.
void lu_decomposition<double>::note_upper_cell(math::reorder_sparse_matrix_t<double>& a, size_t col, size_t t) {
    auto& cells = a.edit_column_cells(col);
    // The size still includes the upper cells. With 10 cells in the column, the fifth noted cell
    // gives 10 <= 10 and stays; the sixth gives 12 > 10 and starts the move, so the cost of a pass
    // is spread over the steps that led to it.
    if (2 * ++upper_in_column_[col] <= cells.size()) return;
    const auto& row_pos = a.get_row_pos();
    size_t keep = 0;
    for (size_t e = 0; e < cells.size(); ++e) {
        // The bound includes t because the row pivoted in this step already sits at position t.
        // The remaining cells close up in their old order, which the binary searches need.
        if (row_pos[cells[e].row] <= t) upper_cells_[col].push_back(cells[e]);
        else cells[keep++] = cells[e];
    }
    cells.resize(keep);
    upper_in_column_[col] = 0;
}

void lu_decomposition<double>::restore_upper_cells(math::reorder_sparse_matrix_t<double>& a, bool sort) {
    // upper_cells_ grows with the largest matrix seen and is not cut back, so it can be longer
    // than this matrix has columns.
    const size_t m = std::min(upper_cells_.size(), a.get_cols());
    for (size_t col = 0; col < m; ++col) {
        auto& u = upper_cells_[col];
        if (u.empty()) continue;
        auto& cells = a.edit_column_cells(col);
        cells.insert(cells.end(), u.begin(), u.end());
        // The appended cells stand behind the active ones, out of row order. A caller that passes
        // false must not search these columns until something has sorted them again.
        if (sort)
            std::sort(cells.begin(), cells.end(),
                      [](const column_cell& x, const column_cell& y) { return x.row < y.row; });
        u.clear();
    }
    a.recount_cells();
}

// An entry is dropped by moving the last one into its place, so the list has no lasting order and
// e stays put to look at the entry moved in. Dropped entries are gone for the rest of the run:
// from may not exceed the first position whose column is still needed in this row.
template <typename F>
void lu_decomposition<double>::for_active_row_cells(const math::reorder_sparse_matrix_t<double>& a, size_t srow,
                                                     size_t from, F&& f) {
    const auto& col_pos = a.get_col_pos();
    auto& cols = row_columns_[srow];
    for (size_t e = 0; e < cols.size();) {
        const size_t q = col_pos[cols[e]];
        double v = 0.0;
        // Entries of pivoted columns are never needed again; a missing
        // cell was cancelled.
        if (q < from || !find_cell(a, srow, cols[e], v)) {
            cols[e] = cols.back();
            cols.pop_back();
            continue;
        }
        ++e;
        f(q, v);
    }
}

// Puts the matrix back into a consistent state and reports what was left over, returning false so
// that the caller can pass the result on. The permutation lists follow the swaps, so their tails
// are the original indices without a pivot: with t = 2 and m = 4, those at positions 2 and 3.
bool lu_decomposition<double>::fail_singular(lu_fact_data& data, size_t t, size_t skips) {
    restore_upper_cells(data.matrix);
    data.matrix.rebuild_mesh_from_column_data();
    const size_t m = data.matrix.get_cols();
    for (size_t p = t; p < m; ++p) {
        data.unpivoted_columns.push_back(data.column_permutation[p]);
        data.unpivoted_rows.push_back(data.row_permutation[p]);
    }
    std::string cols;
    for (size_t i = 0; i < dependent_.size() && i < 32; ++i) {
        if (i) cols += ", ";
        cols += std::to_string(dependent_[i]);
    }
    if (dependent_.size() > 32) cols += ", ...";
    BH_LOG(logs::error, unit,
           "Basis matrix is singular! No valid pivot at step %zd of %zd (threshold = %g); rank deficit >= %zd; skip "
           "events = %zd; dependent orig cols = [%s]",
           t, m, singular_threshold, dependent_.size(), skips, cols.c_str());
    return false;
}

// A column with one active cell has nothing below its pivot, so it yields no multipliers and
// changes no other column. Taking its row out of the active part lowers the counts of other
// columns that hold this row, which can make new singletons; hence the repeated passes. Singletons
// still there on return are left to the main loop of compute_lu.
void lu_decomposition<double>::pivot_singleton_columns(lu_fact_data& data, size_t& k) {
    auto& a = data.matrix;
    const size_t m = a.get_cols();
    for (;;) {
        bool moved = false;
        for (size_t i = k; i < m; ++i) {
            const auto& cells = a.get_column_cells(a.get_col_perm()[i]);
            const auto& row_pos = a.get_row_pos();
            size_t count = 0, p = none;
            double v = 0.0;
            for (const auto& c : cells) {
                if (is_zero(c.value) || row_pos[c.row] < k) continue;
                // Two active cells already rule the column out, so the rest need not be read.
                if (++count == 2) break;
                p = row_pos[c.row];
                v = c.value;
            }
            // A lone cell below the absolute threshold is not accepted as a pivot here.
            if (count != 1 || std::fabs(v) < singular_threshold) continue;
            if (p == k) return;
            if (!a.swap_rows(p, k)) return;
            std::swap(data.row_permutation[p], data.row_permutation[k]);
            if (i == k) return;
            if (!a.swap_cols(i, k)) return;
            std::swap(data.column_permutation[i], data.column_permutation[k]);
            ++k;
            moved = true;
        }
        if (!moved) return;
    }
}

// Returns false for a non-square matrix, a missing pivot or a failed update. The heaps, lists and
// counters of an earlier run are emptied or overwritten on the way, so one object can factor many
// matrices, also after a failure.
bool lu_decomposition<double>::compute_lu(lu_fact_data& data) {
    auto& a = data.matrix;
    const size_t n = a.get_rows(), m = a.get_cols();
    if (n != m) {
        BH_LOG(logs::error, unit, "Basis for LU decomposition should be square matrix: rows(%zd) != cols(%zd)", n, m);
        return false;
    }
    // Entry p names the original row at position p. Each later swap of positions is repeated on
    // these lists, which is how the caller learns where a pivot came from.
    data.row_permutation.resize(n);
    std::iota(data.row_permutation.begin(), data.row_permutation.end(), uint64_t{0});
    data.column_permutation.resize(m);
    std::iota(data.column_permutation.begin(), data.column_permutation.end(), uint64_t{0});
    data.unpivoted_columns.clear();
    data.unpivoted_rows.clear();
    // While plain, the permutation vectors carry no meaning: make them the
    // identity so that they can always be read.
    if (!a.is_reordered()) a.reset_permutations();
    dependent_.clear();
    size_t skips = 0;
    size_t k = 0;
    pivot_singleton_columns(data, k);

    // Entries of an earlier failed run would otherwise stay behind.
    row_heap.clear();
    column_heap.clear();
    row_heap.reserve(n);
    column_heap.reserve(m);
    // The keys are positions, not storage rows, so a row swap later has to exchange the keys as
    // well.
    for (size_t r = k; r < n; ++r) {
        const auto& links = a.get_row_links(a.get_row_perm()[r]);
        size_t count = 0;
        if (exact_counts) {
            for (const auto& l : links)
                if (a.get_col_pos()[l.col] >= k) ++count;
        } else {
            count = links.size();
        }
        row_heap.push(r, count);
    }
    // Indexed by storage row and holding storage columns, so swaps of positions leave these lists
    // valid.
    if (row_columns_.size() < n) row_columns_.resize(n);
    for (size_t r = 0; r < n; ++r) {
        auto& cols = row_columns_[r];
        cols.clear();
        for (const auto& l : a.get_row_links(r)) cols.push_back(l.col);
    }
    // The columns not yet pivoted keep only their active cells; the cells
    // of pivoted rows wait in upper_cells_ until the column is pivoted.
    if (upper_cells_.size() < m) upper_cells_.resize(m);
    for (auto& u : upper_cells_) u.clear();
    upper_in_column_.assign(m, 0);
    for (size_t c = k; c < m; ++c) {
        const size_t col = a.get_col_perm()[c];
        auto& cells = a.edit_column_cells(col);
        const auto& row_pos = a.get_row_pos();
        // from_first counts the cells from the first active one on, pivoted rows further down
        // included; keep counts active cells alone. With k = 2 and cells at row positions 0, 4, 1,
        // 5, first is 1, from_first is 3 and keep is 2.
        size_t first = 0;
        while (first < cells.size() && row_pos[cells[first].row] < k) ++first;
        const size_t from_first = cells.size() - first;
        size_t keep = 0;
        for (size_t e = 0; e < cells.size(); ++e) {
            if (row_pos[cells[e].row] < k) upper_cells_[col].push_back(cells[e]);
            else cells[keep++] = cells[e];
        }
        cells.resize(keep);
        column_heap.push(c, exact_counts ? keep : from_first);
    }
    // The limit is lifted while the elimination runs; the configured one is set after the last
    // pivot.
    a.set_zero_count_threshold(std::numeric_limits<size_t>::max());

    math::matrix_cell_t<double> cand;
    // t moves on only after a successful update. A continue below repeats the same step with a
    // corrected count.
    for (size_t t = k; t < m;) {
        cand.reset();
        const auto& row_pos = a.get_row_pos();
        // A column singleton comes first: with no other active cell in the column there are no
        // multipliers and no fill-in.
        if (!column_heap.empty() && column_heap.top().count == 1) {
            const uint64_t c = column_heap.top().key;
            size_t found = 0;
            for (const auto& cell : a.get_column_cells(a.get_col_perm()[c])) {
                const size_t p = row_pos[cell.row];
                if (p < t) continue;
                ++found;
                cand = {p, static_cast<size_t>(c), cell.value};
            }
            if (found != 1) {
                // The recorded count was wrong. Storing the true one takes this key out of the
                // singletons, so the same choice cannot come up again at once.
                column_heap.set_count(c, found);
                continue;
            }
        } else if (!row_heap.empty() && row_heap.top().count == 1) {
            // In a row singleton the pivot row has no cell to the right, so multipliers are stored
            // but no other column changes.
            const uint64_t r = row_heap.top().key;
            size_t found = 0;
            const size_t srow = a.get_row_perm()[r];
            for_active_row_cells(a, srow, t, [&](size_t q, double v) {
                ++found;
                cand = {static_cast<size_t>(r), q, v};
            });
            if (found != 1) {
                row_heap.set_count(r, found);
                continue;
            }
        } else {
            // Markowitz search: the cost (row count - 1) * (column count - 1) is the most fill-in
            // the pivot can cause. Columns are popped in order of increasing count and put back
            // after the loop.
            int64_t best = std::numeric_limits<int64_t>::max();
            uint64_t examined = 0;
            examined_.clear();
            empty_.clear();
            while (markowitz_zlatev_param > 0 && !column_heap.empty() && examined < markowitz_zlatev_param) {
                const indexed_count_heap::entry e = column_heap.pop();
                // With a row count of two or more, a cell costs at least the column's count less
                // one. With best = 2, a column of count 4 stops the search, while one of count 3
                // is still examined because it may tie and win by magnitude.
                if (best < static_cast<int64_t>(e.count) - 1) {
                    column_heap.push(e.key, e.count);
                    break;
                }
                const auto& cells = a.get_column_cells(a.get_col_perm()[e.key]);
                size_t active = 0;
                double amax = 0.0;
                for (const auto& cell : cells) {
                    if (row_pos[cell.row] < t || is_zero(cell.value)) continue;
                    ++active;
                    amax = std::max(amax, std::fabs(cell.value));
                }
                if (active == 0) {
                    ++skips;
                    const uint64_t orig = data.column_permutation[e.key];
                    // An empty column returns to the heap with count 0 and can be popped again at
                    // a later step, so its original index is listed once while skips counts each
                    // event. It does not use up the examined limit.
                    if (std::find(dependent_.begin(), dependent_.end(), orig) == dependent_.end())
                        dependent_.push_back(orig);
                    empty_.push_back({e.key, 0});
                    continue;
                }
                // Relative stability test: with pivot_threshold = 0.001 and a largest active value
                // of 50, cells below 0.05 are passed over however low their cost.
                const double bar = pivot_threshold * amax;
                // Count 0 gives the factor 0; subtracting one would turn the cost negative and
                // make it beat real candidates.
                const int64_t cc = e.count == 0 ? 0 : static_cast<int64_t>(e.count) - 1;
                for (const auto& cell : cells) {
                    const size_t p = row_pos[cell.row];
                    if (p < t || !(std::fabs(cell.value) >= bar)) continue;
                    const uint64_t rc = row_heap.count_of(p);
                    // An active row without a heap entry means that heap and matrix disagree, so
                    // the run ends with the columns made whole again.
                    if (rc == UINT64_MAX) {
                        restore_upper_cells(a);
                        a.rebuild_mesh_from_column_data();
                        BH_LOG(logs::error, unit, "Wrong row degree for cell <%zd>", p);
                        return false;
                    }
                    const int64_t cost = (rc == 0 ? 0 : static_cast<int64_t>(rc) - 1) * cc;
                    // Row count 3 and column count 4 cost 2 * 3 = 6. Among equal costs the larger
                    // magnitude wins, for smaller multipliers.
                    if (cost < best || (cost == best && std::fabs(cell.value) > std::fabs(cand.value))) {
                        cand = {p, static_cast<size_t>(e.key), cell.value};
                        best = cost;
                    }
                }
                examined_.push_back(e);
                ++examined;
            }
            // Put back only now, as a column returned inside the loop would be popped again
            // straight away.
            for (const auto& e : examined_) column_heap.push(e.key, e.count);
            for (const auto& e : empty_) column_heap.push(e.key, 0);
        }
        // The absolute test follows the relative one: in a column whose largest value is 1e-10 a
        // cell can pass the bar, yet it fails against a threshold of 1e-9.
        if (cand.row == none || cand.col == none || singular_threshold > std::fabs(cand.value))
            return fail_singular(data, t, skips);
        if (!update_matrix(data, t, cand)) {
            restore_upper_cells(a);
            a.rebuild_mesh_from_column_data();
            BH_LOG(logs::warning, unit, "Failed to update matrix: cur_obs_col = %zd, pivot[%zd, %zd] = %f", t, cand.row,
                   cand.col, cand.value);
            return false;
        }
        ++t;
    }
    // The renumbering sorts the columns again; only a matrix that keeps its
    // order, or loses zero cells through its row links, needs them sorted now.
    const bool renumber = a.is_reordered() && a.get_zero_cell_count() < static_cast<size_t>(zero_count_limit);
    restore_upper_cells(a, !renumber);
    a.set_zero_count_threshold(static_cast<size_t>(zero_count_limit));
    if (a.get_zero_cell_count() >= a.get_zero_count_threshold()) a.delete_zero_cells();
    // Once renumbered, storage index and pivot number are the same, which factorize_loaded relies
    // on when it compares a cell's row with its column number.
    if (a.is_reordered()) a.apply_reordering();
    else a.rebuild_mesh_from_column_data();
    return true;
}

// Carries out step t for a pivot given by positions at or after t. It computes a(i, j) - l(i) *
// a(t, j) for the columns in the pivot row and stores l in the pivot column. On false the step may
// be half done, and the caller gives up the factorisation.
bool lu_decomposition<double>::update_matrix(lu_fact_data& data, size_t t, const math::matrix_cell_t<double>& pivot) {
    auto& a = data.matrix;
    const size_t rows = a.get_rows(), cols = a.get_cols();
    if (t >= rows || t >= cols) {
        BH_LOG(logs::error, unit,
               "Update matrix: current observed column and row = cur_obs_col(%zd) >= rows(%zd) or >= cols(%zd)", t,
               rows, cols);
        return false;
    }
    if (data.row_permutation.size() != rows || data.column_permutation.size() != cols) {
        BH_LOG(logs::error, unit,
               "Update matrix: row permutation size(%zd) != rows(%zd) or column permutation size(%zd) != cols(%zd)",
               data.row_permutation.size(), rows, data.column_permutation.size(), cols);
        return false;
    }
    const size_t r = pivot.row, c = pivot.col;
    // The three swaps belong together: for r = 5 and t = 2 the rows, their original indices and
    // their counts all trade places 5 and 2.
    if (r != t && a.swap_rows(r, t)) {
        std::swap(data.row_permutation[r], data.row_permutation[t]);
        if (!row_heap.swap_keys(r, t)) return false;
    }
    if (c != t && a.swap_cols(c, t)) {
        std::swap(data.column_permutation[c], data.column_permutation[t]);
        if (!column_heap.swap_keys(c, t)) return false;
    }
    // The pivot leaves both heaps before any count is updated, so it can no longer be chosen.
    row_heap.remove(t);
    column_heap.remove(t);
    const double d = pivot.value;
    if (is_zero(d)) {
        BH_LOG(logs::error, unit, "Update LU matrix: zero pivot value");
        return false;
    }
    const double inv = 1.0 / d;
    const auto& row_pos = a.get_row_pos();
    const auto& col_perm = a.get_col_perm();

    pivot_row_cells.clear();
    {
        // Starting at t + 1 leaves out the pivot column. What is dropped from this row's list is
        // of no further use, since the row is finished.
        const size_t srow = a.get_row_perm()[t];
        for_active_row_cells(a, srow, t + 1, [&](size_t q, double v) { pivot_row_cells.emplace_back(t, q, v); });
        // In the order of the row's links (by storage column).
        std::sort(pivot_row_cells.begin(), pivot_row_cells.end(),
                  [&](const auto& x, const auto& y) { return col_perm[x.col] < col_perm[y.col]; });
    }

    const size_t pc = col_perm[t];
    pivot_column_cells.clear();
    multipliers.clear();
    bool below = false;
    // The cells come in storage row order, so multipliers gets that order too; the searches and
    // merges below depend on it.
    for (const auto& cell : a.get_column_cells(pc)) {
        const size_t p = row_pos[cell.row];
        if (p < t) {
            pivot_column_cells.push_back(cell);
        } else if (p == t) {
            pivot_column_cells.emplace_back(cell.row, d);
        } else {
            below = true;
            const double mult = inv * cell.value;
            // The row leaves the pivot column.
            if (exact_counts || is_zero(mult)) add_to_count(row_heap, p, -1);
            // A tiny multiplier is left out of L and of the elimination alike. For pivot 4 and
            // cell 2 the multiplier is 0.5.
            if (!is_zero(mult)) {
                pivot_column_cells.emplace_back(cell.row, mult);
                multipliers.emplace_back(cell.row, mult);
            }
        }
    }
    // The pivot column gets its upper cells back, in row order.
    auto& upper = upper_cells_[pc];
    // std::merge needs both inputs sorted. The cells set aside come in the order of their pivots,
    // so they are sorted first.
    if (!upper.empty()) {
        std::sort(upper.begin(), upper.end(), [](const column_cell& x, const column_cell& y) { return x.row < y.row; });
        merge_buffer.clear();
        std::merge(upper.begin(), upper.end(), pivot_column_cells.begin(), pivot_column_cells.end(),
                   std::back_inserter(merge_buffer),
                   [](const column_cell& x, const column_cell& y) { return x.row < y.row; });
        upper.clear();
        a.swap_column_cells(pc, merge_buffer);
    } else if (below) {
        a.swap_column_cells(pc, pivot_column_cells);
    }

    for (const auto& pr : pivot_row_cells) {
        const double av = pr.value;
        if (is_zero(av)) continue;
        const size_t q = pr.col;
        const size_t col = col_perm[q];
        if (multipliers.empty()) {
            // Only the pivot row's cell leaves the active part.
            note_upper_cell(a, col, t);
            add_to_count(column_heap, q, -1);
            continue;
        }
        // Without fill-in or cancellation the values change in place.
        auto& edit = a.edit_column_cells(col);
        // Searching pays off when the column is more than eight times as long as the multiplier
        // list, for example 3 multipliers against 25 cells.
        bool in_place = multipliers.size() * 8 < edit.size();
        if (in_place) {
            places_.clear();
            auto from = edit.begin();
            for (const auto& mc : multipliers) {
                from = std::lower_bound(from, edit.end(), mc.row,
                                        [](const column_cell& c, size_t r) { return c.row < r; });
                // A missing row means fill-in and a vanishing result means cancellation. Either
                // changes the column's structure, so the full rewrite below takes over.
                if (from == edit.end() || from->row != mc.row || is_zero(from->value - av * mc.value)) {
                    in_place = false;
                    break;
                }
                places_.push_back(static_cast<size_t>(from - edit.begin()));
            }
        }
        if (in_place) {
            // Values change only after all places have passed the test, so a column that falls
            // through to the rewrite is still untouched.
            for (size_t e = 0; e < multipliers.size(); ++e) edit[places_[e]].value -= av * multipliers[e].value;
            note_upper_cell(a, col, t);
            add_to_count(column_heap, q, -1);
            continue;
        }
        const auto& cells = a.get_column_cells(col);
        const size_t cn = cells.size(), mn = multipliers.size();
        // The result cannot be longer than both lists together; the buffer is cut to the true
        // length after the merge.
        if (merge_buffer.size() < cn + mn) merge_buffer.resize(cn + mn);
        const column_cell* __restrict cp = cells.data();
        const column_cell* __restrict mp = multipliers.data();
        const uint64_t* __restrict rp = row_pos.data();
        column_cell* __restrict out = merge_buffer.data();
        size_t i = 0, j = 0, o = 0;
        // Without noted upper cells the pivot row's is the column's only
        // cell of a pivoted row.
        const bool only_pivot_row = upper_in_column_[col] == 0;
        const size_t prow = a.get_row_perm()[t];
        // Both lists by storage row; a cell of a pivoted row waits aside.
        auto keep_cell = [&](const column_cell& cell) {
            // With a single pivoted row to look for, comparing the storage row saves the lookup of
            // the position.
            if (only_pivot_row ? cell.row == prow : rp[cell.row] <= t) upper_cells_[col].push_back(cell);
            else out[o++] = cell;
        };
        // The column had no cell in this row, so the new value is 0 - av * mc: with av = 6 and
        // multiplier 0.5 it is -3. The row must list the column, or later scans of that row would
        // miss the cell.
        auto fill_in = [&](const column_cell& mc) {
            const double v = -(av * mc.value);
            if (is_zero(v)) return;
            out[o++] = column_cell(mc.row, v);
            row_columns_[mc.row].push_back(static_cast<uint32_t>(col));
            if (exact_counts) {
                add_to_count(row_heap, rp[mc.row], 1);
                add_to_count(column_heap, q, 1);
            }
        };
        // The cell cp[i] of the multiplier's row mc.
        auto combine = [&](const column_cell& cell, const column_cell& mc) {
            // With cell 3, av = 6 and multiplier 0.5 the result is 0: the cell is not written and
            // both counts fall by one.
            const double v = cell.value - av * mc.value;
            if (!is_zero(v)) {
                out[o++] = column_cell(cell.row, v);
                return;
            }
            // Cancelled: the row forgets the column at once, so that a later
            // fill-in is not listed twice.
            auto& cols = row_columns_[cell.row];
            auto it = std::find(cols.begin(), cols.end(), static_cast<uint32_t>(col));
            if (it != cols.end()) {
                *it = cols.back();
                cols.pop_back();
            }
            if (exact_counts) {
                add_to_count(row_heap, rp[cell.row], -1);
                add_to_count(column_heap, q, -1);
            }
        };
        // Restricted to columns where one cell at most has to be picked out of the copied blocks.
        if (only_pivot_row && mn * 4 < cn) {
            // Few multipliers in a long column: each multiplier's place is
            // searched for and the cells between are copied as a block.
            size_t p0 = static_cast<size_t>(
                std::lower_bound(cp, cp + cn, prow, [](const column_cell& c, size_t r) { return c.row < r; }) - cp);
            // Without a cell of the pivot row p0 lies past every block, so copy finds nothing to
            // set aside.
            if (p0 < cn && cp[p0].row != prow) p0 = cn;
            // Copies cells [from, to) and splits the block at the pivot row's cell. From 2 to 7
            // with p0 = 4 it writes cells 2, 3, 5 and 6 and sets cell 4 aside.
            auto copy = [&](size_t from, size_t to) {
                if (p0 >= from && p0 < to) {
                    std::copy(cp + from, cp + p0, out + o);
                    o += p0 - from;
                    upper_cells_[col].push_back(cp[p0]);
                    from = p0 + 1;
                }
                std::copy(cp + from, cp + to, out + o);
                o += to - from;
            };
            for (; j < mn; ++j) {
                const column_cell& mc = mp[j];
                const size_t at = static_cast<size_t>(
                    std::lower_bound(cp + i, cp + cn, mc.row, [](const column_cell& c, size_t r) { return c.row < r; }) -
                    cp);
                copy(i, at);
                i = at;
                if (i < cn && cp[i].row == mc.row) combine(cp[i++], mc);
                else fill_in(mc);
            }
            copy(i, cn);
            // Both lists are used up at this point, so the merge loops below have nothing left to
            // do.
            i = cn;
        }
        // Plain merge by storage row; the output stays sorted, as find_cell and the next steps
        // require.
        while (i < cn && j < mn) {
            const size_t ri = cp[i].row, rj = mp[j].row;
            if (ri == rj) {
                combine(cp[i], mp[j]);
                ++i;
                ++j;
            } else if (ri < rj) {
                keep_cell(cp[i++]);
            } else {
                fill_in(mp[j++]);
            }
        }
        for (; i < cn; ++i) keep_cell(cp[i]);
        for (; j < mn; ++j) fill_in(mp[j]);
        merge_buffer.resize(o);
        a.swap_column_cells(col, merge_buffer);
        // The rewrite moved the cells of pivoted rows aside, so counting starts afresh.
        upper_in_column_[col] = 0;
        // The column leaves the pivot row.
        add_to_count(column_heap, q, -1);
    }
    return true;
}


}  // namespace bh::vorn
