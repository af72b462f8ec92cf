/*
 * Turns a basis matrix B into L and U through lu_decomposition and solves with B and its transpose
 * in place. factorize_loaded copies the factors into compressed arrays, and build_transposes adds
 * the transposed forms and a second set numbered by pivots. Right-hand sides with few nonzeros go
 * through a depth-first reach, others through passes over the pivots; the product-form solves
 * apply an eta file after the factors in ftran and before them in btran. work_, mark_ and
 * pos_mark_ are shared scratch, all zero between calls, so one object can run one solve at a time.
 */
#include "lp/vorn/lu_factorization.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "framework/log.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/vorn_params.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
constexpr double zero_tol = 4.440892098500626e-16;  // 2^-51

// x / d, exact without the division for the pivots 1 of slack columns.
inline double over_pivot(double x, double d) noexcept { return d == 1.0 ? x : x / d; }

// zero / d for a zero (of either sign) without the division.
inline double zero_quotient(double zero, double d) noexcept {
    // A NaN pivot has to show in the result, so here the division is really done.
    if (std::isnan(d)) return zero / d;
    // For example 0.0 over -2.0 is -0.0, the same as the division would give.
    return std::signbit(d) ? -zero : zero;
}

// The list comes out in increasing index; zeros of either sign are left out.
void list_nonzeros(const double* x, size_t m, std::vector<uint32_t>& nz) {
    nz.clear();
    for (size_t i = 0; i < m; ++i)
        if (x[i] != 0.0) nz.push_back(static_cast<uint32_t>(i));
}
}  // namespace

// Copies the parameters into the decomposition, where they take effect at the next factorisation;
// factors already computed stay in use.
void LU_factorization_matrix::init_param() {
    const double singular = read_double(params::lu_fact_singular_threshold);
    const double pivot = read_double(params::lu_fact_pivot_threshold);
    const uint64_t zlatev = static_cast<uint64_t>(read_int(params::lu_fact_markow_zlatev_param));
    const uint64_t zero_limit = static_cast<uint64_t>(read_int(params::sp_mat_zero_count_limit));
    BH_LOG(logs::info, unit,
           "LU decomposition parameters: singularity threshold = %g; pivot threshold = %g; Markowitz-Zlatev parameter "
           "= %d; sparse mat zero count limit = %d",
           singular, pivot, static_cast<int>(zlatev), static_cast<int>(zero_limit));
    decomposition_.singular_threshold = singular;
    decomposition_.pivot_threshold = pivot;
    decomposition_.markowitz_zlatev_param = zlatev;
    decomposition_.zero_count_limit = zero_limit;
    decomposition_.clear_scratch();
}

// A false return leaves the object without usable factors, whether the model was null, memory ran
// out or the matrix was singular, because the old ones are dropped first.
bool LU_factorization_matrix::initialize(const std::shared_ptr<dual_model>& model) {
    if (!model) {
        BH_LOG(logs::error, unit, "LU decomposition: dual model is empty.");
        reset_factors(0);
        return false;
    }
    reset_factors(model->get_basis_matrix().get_rows());
    try {
        data_.matrix.assign_from(model->get_basis_matrix());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return factorize_loaded();
}

// Drops the factors and sets the dimension for the next matrix. Clearing factorized_ makes the
// solves refuse until factorize_loaded succeeds.
void LU_factorization_matrix::reset_factors(size_t m) {
    factorized_ = false;
    has_zero_pivot_ = false;
    // With no pivots there is nothing to check; factorize_loaded asks for the check again.
    diag_checked_ = true;
    dependent_.clear();
    uncovered_.clear();
    piv_row_.clear();
    piv_col_.clear();
    diag_.clear();
    // The start arrays begin with one 0 and get an end offset appended per pivot, so pivot k owns
    // the cells from start[k] up to start[k + 1].
    l_start_.assign(1, 0);
    l_idx_.clear();
    l_val_.clear();
    u_start_.assign(1, 0);
    u_idx_.clear();
    u_val_.clear();
    m_ = m;
}

// Takes B by columns: column j has its rows and values from start[j] up to start[j + 1]. Input
// that assign_columns rejects gives false.
bool LU_factorization_matrix::factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                                        const std::vector<double>& values) {
    reset_factors(m);
    try {
        // An empty basis bypasses the arrays, which may hold nothing to point at.
        if (m == 0) data_.matrix = math::reorder_sparse_matrix_t<double>();
        else if (!data_.matrix.assign_columns(m, m, start.data(), rows.data(), values.data())) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return factorize_loaded();
}

// The copy's own ordering is dropped, so positions equal storage indices when compute_lu starts
// and piv_row_ and piv_col_ name storage rows and columns of basis.
bool LU_factorization_matrix::factorize(const math::reorder_sparse_matrix_t<double>& basis) {
    reset_factors(basis.get_rows());
    try {
        data_.matrix.assign_from(basis);
        data_.matrix.set_reordered(false);
        data_.matrix.reset_permutations();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return factorize_loaded();
}

// Factorises data_.matrix and takes the factors out of it: pivot k has row
// piv_row_[k] of B and basis position piv_col_[k]; L column k and U row k
// hold the cells below and right of the pivot.
bool LU_factorization_matrix::factorize_loaded() {
    // Allocation failures anywhere in here are turned into false. factorized_ is set as the very
    // last step, so partly built arrays are not used by the solves.
    const size_t m = m_;
    try {
        // Zeroed once here; afterwards each solve clears what it wrote.
        work_.assign(m, 0.0);
        if (!decomposition_.compute_lu(data_)) {
            // On a singular basis these keep the original columns and rows that found no pivot,
            // for the caller to repair the basis with.
            dependent_.assign(data_.unpivoted_columns.begin(), data_.unpivoted_columns.end());
            uncovered_.assign(data_.unpivoted_rows.begin(), data_.unpivoted_rows.end());
            BH_LOG(logs::error, unit, "LU decomposition failed: the basis matrix may be singular.");
            return false;
        }
        const auto& f = data_.matrix;
        piv_row_.assign(data_.row_permutation.begin(), data_.row_permutation.end());
        piv_col_.assign(data_.column_permutation.begin(), data_.column_permutation.end());
        diag_.assign(m, 0.0);
        for (size_t j = 0; j < m; ++j) {
            // Column j of the factored matrix holds U above the diagonal and L below it. This loop
            // takes the diagonal and L; the ones on L's diagonal are implied and not stored.
            for (const auto& cell : f.get_column_cells(j)) {
                if (cell.row == j) {
                    diag_[j] = cell.value;
                } else if (cell.row > j) {
                    // Pivot numbers become rows of B: a cell in pivot row 4 with piv_row_[4] = 7
                    // is stored under index 7.
                    l_idx_.push_back(static_cast<uint32_t>(piv_row_[cell.row]));
                    l_val_.push_back(cell.value);
                }
            }
            l_start_.push_back(l_idx_.size());
        }
        // U is collected by rows through the row links; pos tells where in its column the linked
        // cell stands. Links at or left of the diagonal belong to L and the pivot.
        for (size_t k = 0; k < m; ++k) {
            for (const auto& l : f.get_row_links(k)) {
                if (l.col <= k) continue;
                u_idx_.push_back(static_cast<uint32_t>(piv_col_[l.col]));
                u_val_.push_back(f.get_column_cells(l.col)[l.pos].value);
            }
            u_start_.push_back(u_idx_.size());
        }
        // The scan for zero pivots is put off until a solve needs it.
        diag_checked_ = false;
        row_pivot_.resize(m);
        pivot_of_col_.resize(m);
        for (size_t k = 0; k < m; ++k) {
            // Inverse maps: row_pivot_ gives the pivot of a row of B and pivot_of_col_ that of a
            // basis position.
            row_pivot_[piv_row_[k]] = static_cast<uint32_t>(k);
            pivot_of_col_[piv_col_[k]] = static_cast<uint32_t>(k);
        }
        build_transposes();
        mark_.assign(m, 0);
        pos_mark_.assign(m, 0);
        // A node enters the search stack of reach at most once, so m places are enough.
        stack_.resize(m);
        stack_edge_.resize(m);
        reach_a_.resize(m);
        reach_b_.resize(m);
        scan_nz_.reserve(m);
        sorted_nz_.reserve(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    factorized_ = true;
    return true;
}

// Derives the access paths the solves need from L by columns and U by rows: L by rows, U by
// columns, and copies of these numbered by pivots. It needs row_pivot_ and pivot_of_col_ filled
// in.
void LU_factorization_matrix::build_transposes() {
    const size_t steps = piv_row_.size();
    lt_start_.assign(m_ + 1, 0);
    // Counting sort: counts go one place up, so that the running sum turns them into start
    // offsets. For l_idx_ = {2, 0, 2} and m_ = 3 the starts become {0, 1, 1, 3}, and row 2 owns
    // cells 1 and 2.
    for (uint32_t i : l_idx_) ++lt_start_[i + 1];
    for (size_t i = 0; i < m_; ++i) lt_start_[i + 1] += lt_start_[i];
    lt_row_.resize(l_idx_.size());
    lt_val_.resize(l_idx_.size());
    work_pos_.assign(m_, 0);
    for (size_t k = 0; k < steps; ++k)
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) {
            // work_pos_ counts the cells already placed in each row, which keeps them in order of
            // increasing pivot.
            const size_t at = lt_start_[l_idx_[e]] + static_cast<size_t>(work_pos_[l_idx_[e]]++);
            lt_row_[at] = static_cast<uint32_t>(piv_row_[k]);
            lt_val_[at] = l_val_[e];
        }
    uc_start_.assign(m_ + 1, 0);
    for (uint32_t c : u_idx_) ++uc_start_[c + 1];
    for (size_t c = 0; c < m_; ++c) uc_start_[c + 1] += uc_start_[c];
    uc_row_.resize(u_idx_.size());
    uc_val_.resize(u_idx_.size());
    // The counters are used again for U and must start from zero.
    std::fill(work_pos_.begin(), work_pos_.end(), 0);
    for (size_t k = 0; k < steps; ++k)
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) {
            const size_t at = uc_start_[u_idx_[e]] + static_cast<size_t>(work_pos_[u_idx_[e]]++);
            uc_row_[at] = static_cast<uint32_t>(piv_row_[k]);
            uc_val_[at] = u_val_[e];
        }
    // The same factors over pivot numbers, for the dense solves.
    pl_tgt_.resize(l_idx_.size());
    for (size_t e = 0; e < l_idx_.size(); ++e) pl_tgt_[e] = row_pivot_[l_idx_[e]];
    pu_tgt_.resize(u_idx_.size());
    for (size_t e = 0; e < u_idx_.size(); ++e) pu_tgt_[e] = pivot_of_col_[u_idx_[e]];
    puc_start_.resize(steps + 1);
    puc_tgt_.resize(uc_row_.size());
    puc_val_.resize(uc_row_.size());
    plt_start_.resize(steps + 1);
    plt_tgt_.resize(lt_row_.size());
    plt_val_.resize(lt_row_.size());
    size_t nu = 0, nl = 0;
    for (size_t k = 0; k < steps; ++k) {
        // The columns of U and the rows of L are laid out in pivot order, so the dense passes walk
        // through memory in one direction and need no permutation lookups.
        puc_start_[k] = nu;
        const size_t c = piv_col_[k];
        for (size_t e = uc_start_[c]; e < uc_start_[c + 1]; ++e, ++nu) {
            puc_tgt_[nu] = row_pivot_[uc_row_[e]];
            puc_val_[nu] = uc_val_[e];
        }
        plt_start_[k] = nl;
        const size_t i = piv_row_[k];
        for (size_t e = lt_start_[i]; e < lt_start_[i + 1]; ++e, ++nl) {
            plt_tgt_[nl] = row_pivot_[lt_row_[e]];
            plt_val_[nl] = lt_val_[e];
        }
    }
    puc_start_[steps] = nu;
    // A zero divided by a positive pivot stays as it is.
    diag_changes_zero_.resize(steps);
    // True for negative and zero pivots and for NaN: there the sign or the value of a zero can
    // change.
    for (size_t k = 0; k < steps; ++k) diag_changes_zero_[k] = !(diag_[k] > 0.0);
    plt_start_[steps] = nl;
    // A pivot 1 without U cells leaves its entry as it is (x / 1 == x):
    // the U passes skip it.
    u_cols_.clear();
    // Listed from the last pivot down, the order of back substitution with U. Counting with k-- >
    // 0 also ends properly when there are no pivots.
    for (size_t k = steps; k-- > 0;)
        if (puc_start_[k + 1] > puc_start_[k] || !(diag_[k] == 1.0)) u_cols_.push_back(static_cast<uint32_t>(k));
    u_rows_.clear();
    // Listed upwards, since the transposed solve with U is a forward substitution.
    for (size_t k = 0; k < steps; ++k)
        if (u_start_[k + 1] > u_start_[k] || !(diag_[k] == 1.0)) u_rows_.push_back(static_cast<uint32_t>(k));
    l_cols_.clear();
    // A column of L without cells changes nothing, so the lower pass leaves it out.
    for (size_t k = 0; k < steps; ++k)
        if (l_start_[k + 1] > l_start_[k]) l_cols_.push_back(static_cast<uint32_t>(k));
    lt_rows_.clear();
    // The transposed solve with L runs from the last pivot to the first.
    for (size_t k = steps; k-- > 0;)
        if (plt_start_[k + 1] > plt_start_[k]) lt_rows_.push_back(static_cast<uint32_t>(k));
}


// Scans the diagonal once per factorisation and keeps the answer. from_last does not affect the
// result; it chooses which zero pivot is logged, the one the solve would meet first from its end.
bool LU_factorization_matrix::zero_pivot_met(bool from_last) {
    if (!diag_checked_) {
        has_zero_pivot_ = false;
        // The negated test counts a NaN pivot as zero, so the solves refuse it too.
        for (double d : diag_) has_zero_pivot_ |= !(std::fabs(d) > zero_tol);
        diag_checked_ = true;
    }
    if (!has_zero_pivot_) return false;
    const size_t steps = diag_.size();
    size_t at = 0;
    if (from_last) {
        for (at = steps; at-- > 0;)
            if (!(std::fabs(diag_[at]) > zero_tol)) break;
    } else {
        while (at < steps && std::fabs(diag_[at]) > zero_tol) ++at;
    }
    BH_LOG(logs::error, unit, "Zero diagonal element in U at row = %zd", at);
    return true;
}

// Writes the column of U for basis position p as a dense vector over pivot numbers; a p out of
// range gives zeros. u must have room for m_ values.
void LU_factorization_matrix::upper_column(size_t p, double* u) const {
    std::fill(u, u + m_, 0.0);
    if (p >= m_) return;
    const size_t k = pivot_of_col_[p];
    u[k] = diag_[k];
    for (size_t e = puc_start_[k]; e < puc_start_[k + 1]; ++e) u[puc_tgt_[e]] = puc_val_[e];
}

// ---------------------------------------------------------------------------
// Solves
// ---------------------------------------------------------------------------

template <typename Begin, typename End, typename Target>
size_t LU_factorization_matrix::reach(const uint32_t* starts, size_t count, Begin begin, End end, Target target,
                                      uint32_t* out) {
    // Depth-first search over pivots. A pivot is written, from the end of out towards the front,
    // once everything reachable from it has been written, so out[top..m_) lists each one before
    // those it updates. With an edge from 0 to 2 and starts {2, 0}, 2 goes last and 0 before it.
    // out must not be the array that starts points into.
    size_t top = m_;
    for (size_t s = 0; s < count; ++s) {
        const uint32_t root = starts[s];
        // Duplicate starts and pivots reached earlier are passed over.
        if (mark_[root]) continue;
        mark_[root] = 1;
        size_t head = 0;
        stack_[0] = root;
        stack_edge_[0] = begin(root);
        for (;;) {
            const uint32_t k = stack_[head];
            const size_t stop = end(k);
            size_t e = stack_edge_[head];
            for (; e < stop; ++e) {
                const uint32_t j = target(e);
                if (mark_[j]) continue;
                mark_[j] = 1;
                // Remembers the next edge, so that the search resumes behind this one when it
                // returns from j.
                stack_edge_[head] = e + 1;
                ++head;
                stack_[head] = j;
                stack_edge_[head] = begin(j);
                break;
            }
            // An unfinished edge range means that a child was pushed; it is handled first.
            if (e < stop) continue;
            out[--top] = k;
            if (head == 0) break;
            --head;
        }
    }
    // Only the marks that were set are cleared, so the cost follows the size of the reach and not
    // m_.
    for (size_t i = top; i < m_; ++i) mark_[out[i]] = 0;
    return top;
}

// Needs nz to list all nonzero rows of x. On return x is indexed by basis position and nz holds
// its nonzeros in the order of the search, not sorted. The work grows with the cells reached
// instead of with m_.
void LU_factorization_matrix::sparse_ftran(double* x, std::vector<uint32_t>& nz) {
    uint32_t* starts = reach_b_.data();
    const size_t ns = nz.size();
    // The starts share reach_b_ with the second search's output, which is fine since they are used
    // up by then.
    for (size_t i = 0; i < ns; ++i) starts[i] = row_pivot_[nz[i]];
    const size_t top1 = reach(
        starts, ns, [this](uint32_t k) { return l_start_[k]; }, [this](uint32_t k) { return l_start_[k + 1]; },
        [this](size_t e) { return row_pivot_[l_idx_[e]]; }, reach_a_.data());
    for (size_t i = top1; i < m_; ++i) {
        const uint32_t k = reach_a_[i];
        const double xp = x[piv_row_[k]];
        // Reached by structure but zero by value, for instance after cancellation: there is
        // nothing to subtract.
        if (xp == 0.0) continue;
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) x[l_idx_[e]] -= l_val_[e] * xp;
    }
    // The second search starts from all pivots the L part reached, so the new set covers each
    // entry of x that can be nonzero.
    const size_t top2 = reach(
        reach_a_.data() + top1, m_ - top1, [this](uint32_t k) { return uc_start_[piv_col_[k]]; },
        [this](uint32_t k) { return uc_start_[piv_col_[k] + 1]; }, [this](size_t e) { return row_pivot_[uc_row_[e]]; },
        reach_b_.data());
    for (size_t i = top2; i < m_; ++i) {
        const uint32_t k = reach_b_[i];
        const size_t c = piv_col_[k];
        const double v = over_pivot(x[piv_row_[k]], diag_[k]);
        // Results wait in work_ because x is still indexed by rows, and a basis position may have
        // the same index as a row not yet read.
        work_[c] = v;
        if (v == 0.0) continue;
        for (size_t e = uc_start_[c]; e < uc_start_[c + 1]; ++e) x[uc_row_[e]] -= uc_val_[e] * v;
    }
    // Entries by row are wiped before entries by position are written; the other way round would
    // erase results.
    for (size_t i = top2; i < m_; ++i) x[piv_row_[reach_b_[i]]] = 0.0;
    nz.clear();
    for (size_t i = top2; i < m_; ++i) {
        const size_t c = piv_col_[reach_b_[i]];
        const double v = work_[c];
        work_[c] = 0.0;
        x[c] = v;
        if (v != 0.0) nz.push_back(static_cast<uint32_t>(c));
    }
}

// The transposed counterpart: first U transposed, then L transposed. y comes in by basis position
// and leaves by row of B, with nz rewritten to match.
void LU_factorization_matrix::sparse_btran(double* y, std::vector<uint32_t>& nz) {
    uint32_t* starts = reach_b_.data();
    const size_t ns = nz.size();
    for (size_t i = 0; i < ns; ++i) starts[i] = pivot_of_col_[nz[i]];
    const size_t top1 = reach(
        starts, ns, [this](uint32_t k) { return u_start_[k]; }, [this](uint32_t k) { return u_start_[k + 1]; },
        [this](size_t e) { return pivot_of_col_[u_idx_[e]]; }, reach_a_.data());
    for (size_t i = top1; i < m_; ++i) {
        const uint32_t k = reach_a_[i];
        const double z = over_pivot(y[piv_col_[k]], diag_[k]);
        // From here on values are kept by row in work_, where the second half continues in place.
        work_[piv_row_[k]] = z;
        if (z == 0.0) continue;
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) y[u_idx_[e]] -= u_val_[e] * z;
    }
    const size_t top2 = reach(
        reach_a_.data() + top1, m_ - top1, [this](uint32_t k) { return lt_start_[piv_row_[k]]; },
        [this](uint32_t k) { return lt_start_[piv_row_[k] + 1]; }, [this](size_t e) { return row_pivot_[lt_row_[e]]; },
        reach_b_.data());
    for (size_t i = top2; i < m_; ++i) {
        const size_t r = piv_row_[reach_b_[i]];
        const double v = work_[r];
        if (v == 0.0) continue;
        for (size_t e = lt_start_[r]; e < lt_start_[r + 1]; ++e) work_[lt_row_[e]] -= lt_val_[e] * v;
    }
    // The first set is enough here, since the second half changes work_ and not y.
    for (size_t i = top1; i < m_; ++i) y[piv_col_[reach_a_[i]]] = 0.0;
    nz.clear();
    for (size_t i = top2; i < m_; ++i) {
        const size_t r = piv_row_[reach_b_[i]];
        const double v = work_[r];
        work_[r] = 0.0;
        y[r] = v;
        if (v != 0.0) nz.push_back(static_cast<uint32_t>(r));
    }
}

// The passes over pivot numbers on w (entry k for pivot k): the same
// operations in the same order as the solves by rows.
void LU_factorization_matrix::lower_pass(double* __restrict w) const {
    // Forward substitution with the unit diagonal of L. The targets of pivot k have higher
    // numbers, so w[k] is final when its turn comes.
    const size_t* __restrict ls = l_start_.data();
    const uint32_t* __restrict lt = pl_tgt_.data();
    const double* __restrict lv = l_val_.data();
    for (const uint32_t k : l_cols_) {
        const double xp = w[k];
        if (xp == 0.0) continue;
        for (size_t e = ls[k], stop = ls[k + 1]; e < stop; ++e) w[lt[e]] -= lv[e] * xp;
    }
}

void LU_factorization_matrix::upper_pass(double* __restrict w) const {
    const double* __restrict diag = diag_.data();
    const uint8_t* __restrict zero_sign = diag_changes_zero_.data();
    const size_t* __restrict us = puc_start_.data();
    const uint32_t* __restrict ut = puc_tgt_.data();
    const double* __restrict uv = puc_val_.data();
    for (const uint32_t k : u_cols_) {
        const double xp = w[k];
        if (xp == 0.0) {
            // Keeps the sign that a division would give to a zero, or its NaN, without dividing.
            if (zero_sign[k]) w[k] = zero_quotient(xp, diag[k]);
            continue;
        }
        const double v = over_pivot(xp, diag[k]);
        w[k] = v;
        for (size_t e = us[k], stop = us[k + 1]; e < stop; ++e) w[ut[e]] -= uv[e] * v;
    }
}

void LU_factorization_matrix::upper_transposed_pass(double* __restrict w) const {
    const double* __restrict diag = diag_.data();
    const uint8_t* __restrict zero_sign = diag_changes_zero_.data();
    const size_t* __restrict us = u_start_.data();
    const uint32_t* __restrict ut = pu_tgt_.data();
    const double* __restrict uv = u_val_.data();
    // Row k of U updates later entries, so each w[k] has received its updates before it is divided
    // by the pivot.
    for (const uint32_t k : u_rows_) {
        const double yp = w[k];
        if (yp == 0.0) {
            if (zero_sign[k]) w[k] = zero_quotient(yp, diag[k]);
            continue;
        }
        const double z = over_pivot(yp, diag[k]);
        w[k] = z;
        for (size_t e = us[k], stop = us[k + 1]; e < stop; ++e) w[ut[e]] -= uv[e] * z;
    }
}

void LU_factorization_matrix::lower_transposed_pass(double* __restrict w) const {
    const size_t* __restrict ts = plt_start_.data();
    const uint32_t* __restrict tt = plt_tgt_.data();
    const double* __restrict tv = plt_val_.data();
    // Back substitution: the targets lie before k, hence the descending list.
    for (const uint32_t k : lt_rows_) {
        const double v = w[k];
        if (v == 0.0) continue;
        for (size_t e = ts[k], stop = ts[k + 1]; e < stop; ++e) w[tt[e]] -= tv[e] * v;
    }
}

// Dense solve in three steps: gather x by pivot row, run both passes, scatter to basis positions.
// All of x is read before any of it is written, so it works in place. The returned number of
// nonzeros feeds the density forecast.
size_t LU_factorization_matrix::pivot_order_ftran(double* x) {
    const size_t steps = piv_row_.size();
    const size_t* __restrict prow = piv_row_.data();
    const size_t* __restrict pcol = piv_col_.data();
    double* __restrict w = work_.data();
    for (size_t k = 0; k < steps; ++k) w[k] = x[prow[k]];
    lower_pass(w);
    upper_pass(w);
    size_t nonzeros = 0;
    for (size_t k = 0; k < steps; ++k) {
        x[pcol[k]] = w[k];
        nonzeros += w[k] != 0.0;
        // Leaves work_ zero for the next user.
        w[k] = 0.0;
    }
    return nonzeros;
}

// As pivot_order_ftran with the roles exchanged: gathered by basis position, scattered by row.
size_t LU_factorization_matrix::pivot_order_btran(double* y) {
    const size_t steps = piv_row_.size();
    const size_t* __restrict prow = piv_row_.data();
    const size_t* __restrict pcol = piv_col_.data();
    double* __restrict w = work_.data();
    for (size_t k = 0; k < steps; ++k) w[k] = y[pcol[k]];
    upper_transposed_pass(w);
    lower_transposed_pass(w);
    size_t nonzeros = 0;
    for (size_t k = 0; k < steps; ++k) {
        y[prow[k]] = w[k];
        nonzeros += w[k] != 0.0;
        w[k] = 0.0;
    }
    return nonzeros;
}

// The L half of ftran. x comes in by row of B and leaves by pivot number, the form ftran_for_upper
// takes. L has no division, so zero pivots need no check.
bool LU_factorization_matrix::ftran_for_lower(double* x) {
    if (!factorized_) return false;
    const size_t steps = piv_row_.size();
    const size_t* __restrict prow = piv_row_.data();
    double* __restrict w = work_.data();
    for (size_t k = 0; k < steps; ++k) w[k] = x[prow[k]];
    lower_pass(w);
    for (size_t k = 0; k < steps; ++k) {
        x[k] = w[k];
        w[k] = 0.0;
    }
    return true;
}

// The U half of ftran: from pivot numbers to basis positions. On false x is unchanged.
bool LU_factorization_matrix::ftran_for_upper(double* x) {
    if (!factorized_ || zero_pivot_met(true)) return false;
    const size_t steps = piv_row_.size();
    const size_t* __restrict pcol = piv_col_.data();
    double* __restrict w = work_.data();
    std::copy(x, x + steps, w);
    upper_pass(w);
    for (size_t k = 0; k < steps; ++k) {
        x[pcol[k]] = w[k];
        w[k] = 0.0;
    }
    return true;
}

// The first half of btran: from basis positions to pivot numbers, to be followed by
// btran_for_lower.
bool LU_factorization_matrix::btran_for_upper(double* y) {
    if (!factorized_ || zero_pivot_met(false)) return false;
    const size_t steps = piv_row_.size();
    const size_t* __restrict pcol = piv_col_.data();
    double* __restrict w = work_.data();
    for (size_t k = 0; k < steps; ++k) w[k] = y[pcol[k]];
    upper_transposed_pass(w);
    for (size_t k = 0; k < steps; ++k) {
        y[k] = w[k];
        w[k] = 0.0;
    }
    return true;
}

// The second half of btran: from pivot numbers to rows of B.
bool LU_factorization_matrix::btran_for_lower(double* y) {
    if (!factorized_) return false;
    const size_t steps = piv_row_.size();
    const size_t* __restrict prow = piv_row_.data();
    double* __restrict w = work_.data();
    std::copy(y, y + steps, w);
    lower_transposed_pass(w);
    for (size_t k = 0; k < steps; ++k) {
        y[prow[k]] = w[k];
        w[k] = 0.0;
    }
    return true;
}

// Applies the product-form etas and keeps nz complete.
void LU_factorization_matrix::eta_ftran_listed(const lp::multi_basis_t<double>& file, double* x,
                                               std::vector<uint32_t>& nz) {
    // Each eta, oldest first, takes a = x[r] at its pivot row, adds a times its pairs to x and
    // sets x[r] to a times its pivot value. With a = 2, pivot value 0.5 and a pair (i, -3), x[i]
    // falls by 6 and x[r] becomes 1. nz must be complete on entry; it may come to hold indices
    // whose value has turned zero.
    const size_t count = file.count();
    if (count == 0 || file.dimension() == 0) return;
    uint8_t* __restrict mark = pos_mark_.data();
    for (uint32_t i : nz) mark[i] = 1;
    for (size_t k = 0; k < count; ++k) {
        const uint64_t r = file.pivot_row(k);
        const double a = x[r];
        if (a == 0.0) {  // only an exact zero: see multi_basis_t::ftran
            // Turns a -0.0 into a plain zero.
            x[r] = 0.0;
            continue;
        }
        const auto* __restrict p = file.pairs(k);
        for (size_t t = 0, n = file.size(k); t < n; ++t) {
            const uint32_t i = static_cast<uint32_t>(p[t].index);
            x[i] += a * p[t].value;
            // The mark keeps an index from being listed twice.
            if (!mark[i]) {
                mark[i] = 1;
                nz.push_back(i);
            }
        }
        const size_t at = file.pivot_at(k);
        // The loop above also ran over the pivot's own pair; this assignment replaces what it left
        // in x[r]. An eta without such a pair has the factor 1.
        x[r] = at == file.npos ? a : a * p[at].value;
    }
    for (uint32_t i : nz) mark[i] = 0;
}

// Applies the product-form etas (newest first) and keeps nz complete.
// While the vector has few nonzeros next to a long eta, the eta's values
// are looked up at them (in increasing index, the order of the pairs)
// instead of walking all its pairs; with finite values the zero products
// left out change nothing (see multi_basis_t::dot_listed).
void LU_factorization_matrix::eta_btran_listed(const lp::multi_basis_t<double>& file, double* y,
                                               std::vector<uint32_t>& nz) {
    // Each eta replaces y at its pivot row by the product of the eta with y, so one entry changes
    // per eta, and nz grows by at most one index each time.
    const size_t count = file.count();
    if (count == 0 || file.dimension() == 0) return;
    // Only a sparse vector is worth its sorted list.
    const bool lookups = use_sparse(nz.size());
    std::vector<uint32_t>& sorted = sorted_nz_;
    sorted.clear();
    if (lookups) {
        sorted.assign(nz.begin(), nz.end());
        std::sort(sorted.begin(), sorted.end());
    }
    for (uint32_t i : nz) pos_mark_[i] = 1;
    for (size_t k = count; k-- > 0;) {
        // With 5 nonzeros the lookup is chosen for etas of more than 80 pairs. An eta with a
        // non-finite value is walked in full, because zero times infinity is NaN and may not be
        // left out.
        const double s = lookups && file.finite(k) && sorted.size() * 16 < file.size(k)
                             ? file.dot_listed(k, sorted.data(), sorted.size(), y)
                             : file.dot(k, y);
        const uint64_t r = file.pivot_row(k);
        y[r] = s;
        if (s != 0.0 && !pos_mark_[r]) {
            pos_mark_[r] = 1;
            nz.push_back(static_cast<uint32_t>(r));
            if (lookups)
                sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), static_cast<uint32_t>(r)),
                              static_cast<uint32_t>(r));
        }
    }
    for (uint32_t i : nz) pos_mark_[i] = 0;
}

// Lists the nonzeros of v in scan_nz_ while they stay few enough for the
// sparse solves; false (and an empty list) otherwise.
bool LU_factorization_matrix::list_sparse_rhs(const double* v) {
    scan_nz_.clear();
    // Lists the nonzeros of v[from..to); false once there are too many.
    auto take = [&](size_t from, size_t to) {
        for (size_t t = from; t < to; ++t) {
            if (v[t] == 0.0) continue;
            scan_nz_.push_back(static_cast<uint32_t>(t));
            // Stops at the first nonzero too many, so a dense vector costs little to turn down.
            if (!use_sparse(scan_nz_.size())) return false;
        }
        return true;
    };
    // Blocks of eight zeros (of either sign) are passed over at once.
    const size_t blocks = m_ / 8 * 8;
    bool sparse = true;
    for (size_t i = 0; sparse && i < blocks; i += 8) {
        uint64_t any = 0;
        for (size_t t = 0; t < 8; ++t) {
            uint64_t bits;
            std::memcpy(&bits, v + i + t, sizeof bits);
            // The shift drops the sign bit, so -0.0 counts as zero, while any other value, NaN
            // included, leaves a bit set.
            any |= bits << 1;
        }
        if (any != 0) sparse = take(i, i + 8);
    }
    // The rest behind the last full block: for m_ = 19 the blocks cover 0 to 15 and this call
    // takes 16 to 18.
    if (sparse) sparse = take(blocks, m_);
    if (!sparse) scan_nz_.clear();
    // An all-zero vector returns false as well and goes through the dense passes.
    return sparse && !scan_nz_.empty();
}

// The density noted from earlier results decides whether the scan is tried at all. Both branches
// note the nonzeros of their result, so the forecast follows the data in either direction.
void LU_factorization_matrix::lu_ftran(double* x) {
    if (predicted_sparse(ftran_density_) && list_sparse_rhs(x)) {
        sparse_ftran(x, scan_nz_);
        note_density(ftran_density_, scan_nz_.size());
    } else {
        note_density(ftran_density_, pivot_order_ftran(x));
    }
}

void LU_factorization_matrix::lu_btran(double* y) {
    if (predicted_sparse(btran_density_) && list_sparse_rhs(y)) {
        sparse_btran(y, scan_nz_);
        note_density(btran_density_, scan_nz_.size());
    } else {
        note_density(btran_density_, pivot_order_btran(y));
    }
}

// The LU part after eta_btran_listed(y, scan_nz_): the sparse solve starts
// from the nonzeros in increasing order, as after a scan of y.
void LU_factorization_matrix::lu_btran_listed(double* y) {
    // The etas can cancel entries that stay listed; they would only lengthen the search.
    scan_nz_.erase(std::remove_if(scan_nz_.begin(), scan_nz_.end(), [y](uint32_t i) { return y[i] == 0.0; }),
                   scan_nz_.end());
    if (!scan_nz_.empty() && use_sparse(scan_nz_.size())) {
        std::sort(scan_nz_.begin(), scan_nz_.end());
        sparse_btran(y, scan_nz_);
        note_density(btran_density_, scan_nz_.size());
    } else {
        note_density(btran_density_, pivot_order_btran(y));
    }
}

// Solves B x = b in place: b comes in by row, x leaves by basis position. When this returns false
// the vector has not been touched.
bool LU_factorization_matrix::ftran(double* x) {
    if (!factorized_ || zero_pivot_met(true)) return false;
    lu_ftran(x);
    return true;
}

// Solves with the transpose of B: y comes in by basis position and leaves by row.
bool LU_factorization_matrix::btran(double* y) {
    if (!factorized_ || zero_pivot_met(false)) return false;
    lu_btran(y);
    return true;
}

// nz must list all nonzeros of x and gets those of the result, sorted only when the dense way was
// taken. The density forecast is neither used nor updated here.
bool LU_factorization_matrix::ftran(double* x, std::vector<uint32_t>& nz) {
    if (!factorized_ || zero_pivot_met(true)) return false;
    if (use_sparse(nz.size())) {
        sparse_ftran(x, nz);
    } else {
        pivot_order_ftran(x);
        list_nonzeros(x, m_, nz);
    }
    return true;
}

bool LU_factorization_matrix::btran(double* y, std::vector<uint32_t>& nz) {
    if (!factorized_ || zero_pivot_met(false)) return false;
    if (use_sparse(nz.size())) {
        sparse_btran(y, nz);
    } else {
        pivot_order_btran(y);
        list_nonzeros(y, m_, nz);
    }
    return true;
}

// The current basis is the factored one times the etas, so the factors are applied first and the
// etas after them.
bool LU_factorization_matrix::product_form_ftran(double* x, const lp::multi_basis_t<double>& etas) {
    if (!ftran(x)) return false;
    etas.ftran(x);
    return true;
}

// Transposing reverses the order: etas first, then the factors. If a zero pivot is found, y has
// already been changed by the etas.
bool LU_factorization_matrix::product_form_btran(double* y, const lp::multi_basis_t<double>& etas) {
    if (!factorized_) return false;
    // A sparse right-hand side goes through the etas by its nonzeros.
    if (predicted_sparse(btran_density_) && etas.count() > 0 && list_sparse_rhs(y)) {
        eta_btran_listed(etas, y, scan_nz_);
        if (zero_pivot_met(false)) return false;
        lu_btran_listed(y);
        return true;
    }
    etas.btran(y);
    return btran(y);
}

bool LU_factorization_matrix::product_form_ftran(double* x, std::vector<uint32_t>& nz,
                                                 const lp::multi_basis_t<double>& etas) {
    // The list from the first solve is the complete one that eta_ftran_listed asks for.
    if (!ftran(x, nz)) return false;
    eta_ftran_listed(etas, x, nz);
    return true;
}

bool LU_factorization_matrix::product_form_btran(double* y, std::vector<uint32_t>& nz,
                                                 const lp::multi_basis_t<double>& etas) {
    if (!factorized_) return false;
    // The list may contain entries that became zero; the sparse solve passes over them by value.
    eta_btran_listed(etas, y, nz);
    return btran(y, nz);
}

// y must already hold its value at r and zeros elsewhere: r alone is put in the list, and nothing
// here sets or checks y. This saves the scan for nonzeros.
bool LU_factorization_matrix::product_form_btran_unit(double* y, size_t r, const lp::multi_basis_t<double>& etas) {
    if (!factorized_) return false;
    if (!predicted_sparse(btran_density_)) return product_form_btran(y, etas);
    scan_nz_.clear();
    scan_nz_.push_back(static_cast<uint32_t>(r));
    eta_btran_listed(etas, y, scan_nz_);
    if (zero_pivot_met(false)) return false;
    lu_btran_listed(y);
    return true;
}

// The solves with the comparison matrices of L and U (|diagonal|,
// -|off-diagonal|) add the |L| and |U| terms: their inverses are
// nonnegative and bound |L^-1| and |U^-1|. Subtracting the terms bounds
// nothing (for B = [1 0; 1 1] it gives 1, below ||B^-1|| = 2).
double LU_factorization_matrix::compute_upper_bound_inverse_infinity_norm() {
    // Solves with both comparison matrices for a vector of ones. As the inverses are nonnegative,
    // the largest entry of each result is an infinity norm, and the product of the two bounds that
    // of the inverse of B. For the matrix above, L gives the entries 1 and 2, U gives 1, and the
    // bound is 2.
    if (!factorized_) return std::numeric_limits<double>::infinity();
    const size_t steps = piv_row_.size();
    std::vector<double>& y = work_;
    std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m_), 1.0);
    double ymax = 0.0;
    for (size_t k = 0; k < steps; ++k) {
        const double v = y[piv_row_[k]];
        ymax = std::max(ymax, v);
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) y[l_idx_[e]] += std::fabs(l_val_[e]) * v;
    }
    std::vector<double> z(m_, 0.0);
    double zmax = 0.0;
    for (size_t k = steps; k-- > 0;) {
        double s = 1.0;
        // z is kept by basis position, like the column indices of U, and holds the entries of
        // later pivots by now.
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) s += std::fabs(u_val_[e]) * z[u_idx_[e]];
        const double d = std::fabs(diag_[k]);
        if (!(d > zero_tol)) {
            // work_ was borrowed for y, so it has to be zeroed on this way out as well, or the
            // next solve would start from leftovers.
            std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m_), 0.0);
            BH_LOG(logs::error, unit, "Zero diagonal element in |U| at row = %zd", k);
            return std::numeric_limits<double>::infinity();
        }
        z[piv_col_[k]] = s / d;
        zmax = std::max(zmax, s / d);
    }
    std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m_), 0.0);
    return ymax * zmax;
}

}  // namespace bh::vorn
