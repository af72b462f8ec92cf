/*
 * Keeps the simplex basis as a list of column indices together with a factorisation that solves
 * with it. Indices below n are model columns and n + r is the unit slack of row r; head maps
 * positions to indices and where maps back. init chooses a start and factorises it, ftran and
 * btran solve, and update swaps one column and extends the factors in the way update_type selects.
 * update_count ties them together: -1 demands a rebuild, 0 means fresh LU factors, a positive
 * value counts the updates on top. A spike kept by ftran must belong to the column that enters
 * next.
 */
#include "lp/vorn/basis_representation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "lp/vorn/crash_basis.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/variables_info.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
constexpr double zero_tol = 4.440892098500626e-16;  // 2^-51
// Marks a position whose slack was taken out for the crash. It must not survive into head, where
// it would be read as a column index.
constexpr uint64_t empty_position = std::numeric_limits<uint64_t>::max();
// Only the first Forrest-Tomlin build of the process checks every column.
bool fts_full_check_done = false;

const char* update_type_name(update_basis_kind kind) {
    switch (kind) {
        case update_basis_kind::product_form: return "product_form";
        case update_basis_kind::middle_product_form: return "middle_product_form";
        case update_basis_kind::alternative_product_form: return "alternative_product_form";
        case update_basis_kind::forrest_tomlin: return "forrest_tomlin";
    }
    return "product_form";
}
}  // namespace

std::string BasisRepresentation::singular_basis_dump_path() {
    // A diagnostic of the log: written only where and when log files are.
    app_services* sv = services();
    if (!sv || !sv->log_manager.get_file_output()) return {};
    const std::string base = sv->log_manager.get_log_file_name();
    // An empty name gives an empty path. Otherwise the suffix is appended to the whole name:
    // run.log becomes run.log_singular_basis_dump.txt.
    return base.empty() ? base : base + "_singular_basis_dump.txt";
}

// Sets the all-slack basis: with m = 2 and n = 3, head is {3, 4} and where is {-1, -1, -1, 0, 1}.
// The factors and update_count are left as they are.
void BasisRepresentation::reset(size_t m, size_t n) {
    head.assign(m, 0);
    for (size_t k = 0; k < m; ++k) head[k] = n + k;
    where.assign(n + m, -1);
    rebuild_where();
}

// Derives where from head; -1 means not basic. Indices beyond where are skipped, and if an index
// stood in head twice the later position would win.
void BasisRepresentation::rebuild_where() {
    std::fill(where.begin(), where.end(), -1);
    for (size_t k = 0; k < head.size(); ++k)
        if (head[k] < where.size()) where[head[k]] = static_cast<int64_t>(k);
}

// Only pointers to the matrix arrays and costs are kept, so the caller's arrays must stay alive
// and in place while this object uses them.
void BasisRepresentation::set_columns(const basis_columns& columns, const double* costs) {
    columns_ = columns;
    costs_ = costs;
}

// Writes column j densely into out, which needs room for m values. With n = 3, j = 4 is the slack
// of row 1 and sets out[1] = 1; an index of n + m or more leaves a zero vector.
void BasisRepresentation::load_column(size_t j, double* out) const {
    std::fill(out, out + columns_.m, 0.0);
    if (j < columns_.n) {
        for (size_t e = columns_.start[j]; e < columns_.start[j + 1]; ++e) out[columns_.rows[e]] = columns_.values[e];
    } else if (j - columns_.n < columns_.m) {
        out[j - columns_.n] = 1.0;
    }
}

// --- initial basis ------------------------------------------------------------------------------

void BasisRepresentation::init(const std::shared_ptr<dual_model>& dual, const std::shared_ptr<variables_info>& variables,
                               bool only_allow_zero_cost_column) {
    refactor_period = static_cast<uint64_t>(read_int(params::basis_refactor_period));
    const std::string initial_text = read_string(params::initial_basis_rule);
    const std::string update_text = read_string(params::update_basis_rule);
    initial_basis_rule = initial_basis_of(initial_text);
    update_type = update_basis_of(update_text);
    BH_LOG(logs::info, unit, "Basis refactoring period = %zd; initial basis rule = <%s>; update basis rule = <%s>(%s)",
           static_cast<size_t>(refactor_period), initial_text.c_str(), update_text.c_str(),
           update_type_name(update_type));
    if (!dual) {
        BH_LOG(logs::error, unit, "Input LP model is empty!");
        return;
    }
    model = dual;
    lu_factors.init_param();
    info = variables;
    const bool scaled = read_bool(params::use_scaling);
    const size_t m = model->get_rows(), n = model->get_cols();
    // Columns given earlier through set_columns are kept when their dimensions fit the model.
    // Otherwise the model's matrix is copied into arrays owned here, so the pointers handed to
    // set_columns stay good.
    if (!columns_.start || columns_.m != m || columns_.n != n) {
        // No working columns given: the dual model's own.
        const auto& a = model->get_constraint_matrix();
        own_start_.assign(1, 0);
        own_rows_.clear();
        own_values_.clear();
        for (size_t j = 0; j < n; ++j) {
            for (const auto& c : a.get_column_cells(j)) {
                // Written as a negated comparison so that a NaN is dropped along with the entries
                // that count as zero.
                if (!(std::fabs(c.value) > zero_tol)) continue;
                own_rows_.push_back(static_cast<uint32_t>(c.row));
                own_values_.push_back(c.value);
            }
            own_start_.push_back(own_rows_.size());
        }
        own_costs_.assign(n + m, 0.0);
        // Indices past the end of the objective vector keep the cost 0.
        for (size_t j = 0; j < n + m && j < model->get_objective_vector().size(); ++j)
            own_costs_[j] = model->get_objective_coef(j);
        set_columns(basis_columns{m, n, own_start_.data(), own_rows_.data(), own_values_.data()}, own_costs_.data());
    }

    bh_vector<uint64_t> list(m);
    // Each position starts with the slack of its own row; the crash rules below only replace
    // entries of this list.
    for (size_t p = 0; p < m; ++p) list[p] = n + p;
    const int code = static_cast<int>(initial_basis_rule);
    switch (initial_basis_rule) {
        case initial_basis_kind::maros: complete_maros_basis(list, only_allow_zero_cost_column); break;
        case initial_basis_kind::bixby:
        case initial_basis_kind::triangular: {
            size_t emptied = 0;
            // A fixed slack belongs to an equality row and has no room to move, so its position is
            // offered to the crash for a model column. Without variable info nothing is emptied
            // and the all-slack basis stays.
            for (size_t p = 0; p < m; ++p)
                if (info && n + p < info->statuses.size() && info->statuses[n + p] == variable_status::fixed) {
                    list[p] = empty_position;
                    ++emptied;
                }
            if (!emptied) {
                BH_LOG(logs::warning, unit,
                       "Crash is set to (%d) but there is no equality rows to remove from initial all slack basis. "
                       "Starting from there.",
                       code);
                break;
            }
            BH_LOG(logs::info, unit, "Trying to remove %zd fixed variables from the initial basis.", emptied);
            if (initial_basis_rule == initial_basis_kind::triangular)
                complete_triangular_basis(list, only_allow_zero_cost_column, 1000.0, 0.001);
            else if (scaled)
                complete_bixby_basis(list);
            else
                BH_LOG(logs::warning, unit,
                       "Bixby initial basis algorithm requires the problem to be scaled. Skipping Bixby's algorithm.");
            break;
        }
        case initial_basis_kind::none: break;
    }
    // Positions the crash did not fill get their own slack back. With n = 3, a list of {empty, 4}
    // ends as {3, 4}.
    for (size_t p = 0; p < m; ++p)
        if (list[p] == empty_position) list[p] = n + p;
    head = list;
    where.assign(n + m, -1);
    rebuild_where();
    // refactorization() returns at once when the count is 0, so -1 is set to make sure the new
    // head is factorised.
    update_count = -1;
    refactorization();
}

// Passes the working columns, costs and bounds by pointer to the free function of the same name,
// which fills the emptied positions of the list. Without variable info the list stays unchanged
// and init puts the slacks back.
bool BasisRepresentation::complete_triangular_basis(bh_vector<uint64_t>& basis, bool only_allow_zero_cost_column,
                                                    double cost_scale, double pivot_tolerance) {
    if (!info) return true;
    crash_problem pr;
    pr.m = columns_.m;
    pr.n = columns_.n;
    pr.start = columns_.start;
    pr.rows = columns_.rows;
    pr.values = columns_.values;
    pr.cost = costs_;
    pr.lower = info->lower_bounds.data();
    pr.upper = info->upper_bounds.data();
    vorn::complete_triangular_basis(basis, pr, only_allow_zero_cost_column, cost_scale, pivot_tolerance);
    return true;
}

void BasisRepresentation::complete_bixby_basis(const bh_vector<uint64_t>& candidates) {
    BH_LOG(logs::error, unit, "complete_bixby_basis is not implemented. Candidates size = %zd", candidates.size());
}

void BasisRepresentation::complete_maros_basis(bh_vector<uint64_t>&, bool only_allow_zero_cost_column) {
    BH_LOG(logs::error, unit, "complete_maros_basis() is not implemented: only_allow_zero_cost_column = %d",
           only_allow_zero_cost_column ? 1 : 0);
}

// --- factorisation ------------------------------------------------------------------------------

bool BasisRepresentation::get_basis_matrix(math::sparse_matrix_t<double>& out) const {
    if (!model || model->is_empty()) {
        BH_LOG(logs::error, unit, "LP model not initialized");
        out.destroy();
        return false;
    }
    const size_t m = columns_.m, cols = head.size();
    if (m == 0 || cols == 0) {
        out.destroy();
        return true;
    }
    // A matrix of the right shape is emptied and used again; init is called only when the
    // dimensions differ.
    if (out.get_rows() == m && out.get_cols() == cols) out.clear();
    else if (!out.init(0, m, cols)) return false;
    // Column i of the result is the variable basic at position i, so the order of head is the
    // column order that the LU factors and their dependent positions refer to.
    for (size_t i = 0; i < cols; ++i) {
        const size_t j = head[i];
        if (j < columns_.n) {
            for (size_t e = columns_.start[j]; e < columns_.start[j + 1]; ++e)
                out.load_cell(columns_.rows[e], i, columns_.values[e]);
        } else if (j - columns_.n < m) {
            out.load_cell(j - columns_.n, i, 1.0);
        }
    }
    out.rebuild_mesh_from_column_data();
    return true;
}

// Rebuilds all factors from head, or does nothing when update_count is 0. A failed build also
// leaves the count at 0, so a caller that changes head and tries again must first set it to -1, as
// repair_singular_basis does.
bool BasisRepresentation::refactorization() {
    if (update_count == 0) return true;
    if (!model) {
        BH_LOG(logs::error, unit, "LP model not initialized");
        return false;
    }
    // The basis columns go straight into the model's slot.
    auto& slot = model->get_basis_matrix();
    if (!get_basis_matrix(slot)) return false;
    ++refactorizations_;
    // The slot is the model's and is used again for each build, so ordering marks left from the
    // previous factorisation are cleared before the LU starts on the new columns.
    slot.set_reordered(false);
    slot.reset_permutations();
    // If the model has an eta store, it is shared from here on instead of the one held so far.
    if (model->get_multi_basis()) etas_ = model->get_multi_basis();
    bool ok = lu_factors.initialize(model);
    if (!ok) diagnose_singular_basis(columns_, head, lu_factors.dependent_positions(), singular_basis_dump_path());
    // The middle factors, the kept spike and the etas all belong to the previous LU. Applied to
    // the new one they would count old column changes a second time.
    mpf_factors.clear();
    spike_kept_ = false;
    etas_->reset(columns_.m);
    if (ok && update_type == update_basis_kind::forrest_tomlin) ok = build_fts_from_lu();
    update_count = 0;
    updates_before_invalidate_ = 0;
    return ok;
}

// Turns the fresh LU factors into the starting point of the Forrest-Tomlin form, then compares the
// two on unit vectors. A false result makes refactorization() fail.
bool BasisRepresentation::build_fts_from_lu() {
    const size_t n = lu_factors.get_dimension();
    const lu_fact_data& data = lu_factors.get_fact_data();
    const auto& f = data.matrix;
    const std::vector<double>& diag = lu_factors.get_u_diagonal();
    {
        // The split copies live only in this block and are freed before the self-check begins.
        fts_source_factors source;
        source.lower_row_order.assign(data.row_permutation.begin(), data.row_permutation.end());
        source.row_order = source.lower_row_order;
        source.column_order.assign(data.column_permutation.begin(), data.column_permutation.end());
        source.diagonal.assign(n, 0.0);
        if (n > 0) {
            source.lower.init(0, n, n);
            source.upper.init(0, n, n);
            // L and U share one matrix, split by position: in column 2 a cell of row 5 goes to the
            // lower part and one of row 0 to the upper. A cell on the diagonal is skipped, since
            // the pivots are taken from get_u_diagonal().
            for (size_t j = 0; j < n; ++j)
                for (const auto& cell : f.get_column_cells(j)) {
                    if (cell.row > j) source.lower.load_cell(cell.row, j, cell.value);
                    else if (cell.row < j) source.upper.load_cell(cell.row, j, cell.value);
                }
            source.lower.rebuild_mesh_from_column_data();
            source.upper.rebuild_mesh_from_column_data();
            for (size_t k = 0; k < n; ++k) source.diagonal[k] = diag[k];
        }
        fts_factors.create_from_lu(refactor_period ? refactor_period : 1, source);
    }
    const bool full = !fts_full_check_done;
    // Unit vectors through both factorisations.
    auto probe = [&](bool forward) {
        // The first build tests each column, later ones at most 16. For n = 100 the step is 100 /
        // 16 + 1 = 7, which tests columns 0, 7, ..., 98, fifteen in all.
        const size_t step = full ? 1 : n / 16 + 1;
        double worst = 0.0;
        spike_.assign(n, 0.0);
        check_.assign(n, 0.0);
        for (size_t k = 0; k < n; k += step) {
            std::fill(spike_.begin(), spike_.end(), 0.0);
            std::fill(check_.begin(), check_.end(), 0.0);
            spike_[k] = 1.0;
            check_[k] = 1.0;
            if (forward) {
                fts_factors.ftran(spike_.data());
                lu_factors.ftran_for_lower(check_.data());
                lu_factors.ftran_for_upper(check_.data());
            } else {
                fts_factors.btran(spike_.data());
                lu_factors.btran_for_upper(check_.data());
                lu_factors.btran_for_lower(check_.data());
            }
            double g = 0.0, e = 0.0;
            for (size_t i = 0; i < n; ++i) {
                g = std::max(g, std::fabs(check_[i]));
                e = std::max(e, std::fabs(spike_[i] - check_[i]));
            }
            // The added 1 makes the measure relative for large results and nearly absolute for
            // small ones, and avoids a division by zero. A deviation of 0.002 against a largest
            // entry of 1 gives 0.001.
            worst = std::max(worst, e / (g + 1.0));
        }
        return worst;
    };
    const double ef = probe(true);
    const double eb = probe(false);
    // The probes used spike_ as scratch, so what it holds now is not an entering column.
    spike_kept_ = false;
    fts_full_check_done = true;
    // Above 1e-3 the build is rejected. On a sampled build a value between 1e-6 and 1e-3, say
    // 5e-4, is logged as drift and the factors are used.
    if (std::max(ef, eb) > 0.001) {
        BH_LOG(logs::error, unit,
               "FTS: factorization self-check failed (ftran rel = %g, btran rel = %g%s); LU->FT mapping mismatch.", ef,
               eb, full ? ", full sweep" : "");
        return false;
    }
    if (full)
        BH_LOG(logs::info, unit,
               "FTS: factorization full self-check passed (ftran rel = %g, btran rel = %g over %zd columns).", ef, eb,
               n);
    else if (std::max(ef, eb) > 1e-6)
        BH_LOG(logs::warning, unit,
               "FTS: factorization probe relative error (ftran = %g, btran = %g); numerical drift, continuing.", ef,
               eb);
    return true;
}

// Replaces each column the LU found dependent by the slack of a row it left without a pivot, then
// factorises again. removed[i] and added[i] describe the same swap. If a later pair cannot be
// used, the result is false and the two lists hold the swaps already made in head.
bool BasisRepresentation::repair_singular_basis(bh_vector<uint64_t>& removed, bh_vector<uint64_t>& added) {
    removed.clear();
    added.clear();
    const std::vector<size_t>& positions = lu_factors.dependent_positions();
    const std::vector<size_t>& rows = lu_factors.uncovered_rows();
    // The two lists are paired by index, so unequal lengths cannot be used; empty ones mean there
    // is nothing to repair.
    if (positions.empty() || positions.size() != rows.size()) return false;
    const size_t m = columns_.m, n = columns_.n;
    for (size_t i = 0; i < positions.size(); ++i) {
        const size_t p = positions[i], r = rows[i];
        if (p >= head.size() || r >= m) return false;
        const uint64_t s = n + r;
        // A slack that is already basic would stand in the basis twice, and two equal columns are
        // singular again. With n = 4, row 1 means index 5.
        const auto at = std::find(head.begin(), head.end(), s);
        if (at != head.end()) {
            BH_LOG(logs::warning, unit,
                   "Singular-basis repair: slack var %zd (row %zd) already basic at pos %zd; cannot repair safely.",
                   static_cast<size_t>(s), r, static_cast<size_t>(at - head.begin()));
            return false;
        }
        removed.push_back(head[p]);
        added.push_back(s);
        replace(p, s);
    }
    // The failed build that led here left the count at 0, which would make the next call return
    // without factorising.
    update_count = -1;
    if (refactorization()) return true;
    BH_LOG(logs::error, unit,
           "Singular-basis repair: re-factorization still singular after substituting %zd logical column(s).",
           added.size());
    return false;
}

// --- updates ------------------------------------------------------------------------------------

bool BasisRepresentation::unimplemented_update_type() const {
    if (update_type == update_basis_kind::alternative_product_form)
        BH_LOG(logs::error, unit, "alternative_product_form update type not implemented");
    else
        BH_LOG(logs::error, unit, "Unknown update type (%d)", static_cast<int>(update_type));
    return false;
}

// Puts entering at the given position of head and brings the factors up to date. column is read by
// the product form only and must be the entering column already solved with the old basis; the
// other forms work from the spike or load the column themselves.
bool BasisRepresentation::update(uint64_t entering, uint64_t position, const double* column) {
    if (position >= head.size() || entering >= where.size()) return false;
    if (where[head[position]] == static_cast<int64_t>(position)) where[head[position]] = -1;
    head[position] = entering;
    where[entering] = static_cast<int64_t>(position);
    // head already holds the entering column, so the rebuild covers this change too. With a period
    // of 100, a hundred updates follow a fresh build and the next call factorises anew.
    if (update_count >= static_cast<int64_t>(refactor_period)) {
        update_count = -1;
        return refactorization();
    }
    switch (update_type) {
        case update_basis_kind::product_form: {
            // The pivot of the eta. For c = 2 the scale is -0.5 and the pivot entry 0.5, so a
            // column entry of 4 is stored as -2.
            const double c = position < columns_.m ? column[position] : 0.0;
            // The eta keeps the entries that do not count as zero (magnitude
            // above 2^-51), and leaves out those where the column is at or
            // below vorn.drop_tolerance: the rounding residue of the solve's
            // cancellations, not coefficients. Kept, they ride along into each
            // later solve (pilot87's dual took 240,414 iterations for 8,414).
            if (std::fabs(c) > zero_tol)
                etas_->store_scaled(position, column, columns_.m, -1.0 / c, eta_drop_tolerance, 1.0 / c, zero_tol);
            spike_kept_ = false;
            ++update_count;
            return true;
        }
        case update_basis_kind::middle_product_form: {
            const bool ok = update_middle_product(position);
            // Counted even if the factor was refused. Starting from 0 or more, the count is then
            // positive and a following refactorization() does rebuild.
            ++update_count;
            return ok;
        }
        case update_basis_kind::forrest_tomlin:
            if (update_forrest_tomlin(position)) {
                ++update_count;
                return true;
            }
            // A refused or inaccurate update may have left fts_factors half changed. They are not
            // used again but rebuilt from head, which has the new column.
            update_count = -1;
            return refactorization();
        default: return unimplemented_update_type();
    }
}

// v = the entering column after L and the factors so far, u = column r of
// U (pivot order, with the pivot), a = v - u, b = U^-T e_r: the new factor
// I - a b^T / d with d = b.a + 1.
bool BasisRepresentation::update_middle_product(uint64_t position) {
    const size_t m = columns_.m;
    math::vec_t<double> a, b;
    a.assign(m, 0.0);
    b.assign(m, 0.0);
    double* av = a.get_data();
    // The kept spike is the entering column after L and the earlier factors, which saves that part
    // of the solve. Otherwise it is computed again from head[position], already set by update.
    if (spike_kept_) {
        std::copy(spike_.begin(), spike_.begin() + static_cast<std::ptrdiff_t>(m), av);
    } else {
        load_column(head[position], av);
        lu_factors.ftran_for_lower(av);
        for (const auto& factor : mpf_factors) factor.ftran(av, m);
    }
    spike_kept_ = false;
    check_.resize(m);
    lu_factors.upper_column(position, check_.data());
    for (size_t j = 0; j < m; ++j) av[j] -= check_[j];
    if (position < m) b[position] = 1.0;
    lu_factors.btran_for_upper(b);
    // Replacing column r turns U into (I + a b^T) U, and by the Sherman-Morrison formula the
    // inverse of the first factor has d as its divisor. In one dimension with u = 2 and v = 3: a =
    // 1, b = 0.5, d = 1.5, and 1 - 0.5 / 1.5 = 2/3 takes 3 back to 2.
    const double d = b.dot(a) + 1.0;
    mpf_factors.emplace_back(std::move(a), std::move(b), d);
    // A d that counts as zero means the new basis is singular, and solving with this factor would
    // divide by it.
    return std::fabs(d) > zero_tol;
}

// The new factors must map the entering column to the unit vector of its
// position.
bool BasisRepresentation::update_forrest_tomlin(uint64_t position) {
    const size_t m = columns_.m;
    // Unlike in the middle product form, the spike here is the plain entering column before any
    // solve.
    if (!spike_kept_) {
        spike_.resize(m);
        load_column(head[position], spike_.data());
    }
    spike_kept_ = false;
    if (fts_factors.update(position, spike_.data()) != fts_basis::updated) return false;
    check_.assign(spike_.begin(), spike_.begin() + static_cast<std::ptrdiff_t>(m));
    if (!fts_factors.ftran(check_.data())) return false;
    // Taking 1 off at the position leaves the pure error. If the solve gives 1 + 2e-9 there, the
    // worst error is 2e-9, above the limit, and update falls back to a full rebuild.
    if (position < m) check_[position] -= 1.0;
    double worst = 0.0;
    for (double v : check_) worst = std::max(worst, std::fabs(v));
    return worst <= 1e-9;
}

// --- solves -------------------------------------------------------------------------------------

bool BasisRepresentation::ftran(double* x, bool keep_spike) {
    // keep_spike has no effect in the product form, whose update gets the solved column from its
    // caller.
    if (update_type == update_basis_kind::product_form) return lu_factors.product_form_ftran(x, *etas_);
    if (update_count == 0) {
        if (keep_spike) {
            // What an update of the other forms starts from.
            if (update_type == update_basis_kind::forrest_tomlin) {
                // Copied before the solve, because x is overwritten in place.
                spike_.assign(x, x + columns_.m);
                spike_kept_ = true;
            } else if (update_type == update_basis_kind::middle_product_form) {
                // The solve is split in two halves because the spike this form needs is the vector
                // between L and U.
                if (!lu_factors.ftran_for_lower(x)) return false;
                spike_.assign(x, x + columns_.m);
                spike_kept_ = true;
                return lu_factors.ftran_for_upper(x);
            }
        }
        return lu_factors.ftran(x);
    }
    switch (update_type) {
        case update_basis_kind::middle_product_form: {
            if (!lu_factors.ftran_for_lower(x)) return false;
            const size_t m = columns_.m;
            // The factors sit between L and U and are applied oldest first, each one building on
            // the vector its predecessors produced. The spike is taken after the last of them.
            for (const auto& factor : mpf_factors)
                if (!factor.ftran(x, m)) return false;
            if (keep_spike) {
                spike_.assign(x, x + m);
                spike_kept_ = true;
            }
            return lu_factors.ftran_for_upper(x);
        }
        case update_basis_kind::forrest_tomlin:
            if (keep_spike) {
                spike_.assign(x, x + columns_.m);
                spike_kept_ = true;
            }
            return fts_factors.ftran(x);
        default: return unimplemented_update_type();
    }
}

bool BasisRepresentation::btran(double* y) {
    if (update_type == update_basis_kind::product_form) return lu_factors.product_form_btran(y, *etas_);
    if (update_count == 0) return lu_factors.btran(y);
    switch (update_type) {
        case update_basis_kind::middle_product_form: {
            if (!lu_factors.btran_for_upper(y)) return false;
            const size_t m = columns_.m;
            // The transposed solve runs the chain backwards: U first, then the factors from newest
            // to oldest, then L. Another order would solve with a different matrix.
            for (size_t k = mpf_factors.size(); k-- > 0;)
                if (!mpf_factors[k].btran(y, m)) return false;
            return lu_factors.btran_for_lower(y);
        }
        case update_basis_kind::forrest_tomlin: return fts_factors.btran(y);
        default: return unimplemented_update_type();
    }
}

namespace {
void list_nonzeros(const double* x, size_t m, std::vector<uint32_t>& nz) {
    nz.clear();
    for (size_t i = 0; i < m; ++i)
        if (x[i] != 0.0) nz.push_back(static_cast<uint32_t>(i));
}
}  // namespace

// The product form hands nz on to the LU solver. The other forms ignore its content on entry,
// solve densely and then list the entries of x that are not exactly 0.
bool BasisRepresentation::ftran(double* x, std::vector<uint32_t>& nz, bool keep_spike) {
    if (update_type == update_basis_kind::product_form) return lu_factors.product_form_ftran(x, nz, *etas_);
    if (!ftran(x, keep_spike)) return false;
    list_nonzeros(x, columns_.m, nz);
    return true;
}

bool BasisRepresentation::btran(double* y, std::vector<uint32_t>& nz) {
    if (update_type == update_basis_kind::product_form) return lu_factors.product_form_btran(y, nz, *etas_);
    if (!btran(y)) return false;
    list_nonzeros(y, columns_.m, nz);
    return true;
}

// y must hold the unit vector of r on entry: outside the product form it is solved as it stands
// and r is not looked at.
bool BasisRepresentation::btran_unit(double* y, size_t r) {
    if (update_type == update_basis_kind::product_form) return lu_factors.product_form_btran_unit(y, r, *etas_);
    return btran(y);
}

// Bounds the condition number in the infinity norm: the largest absolute row sum of the basis
// times a bound on the norm of its inverse. That second bound comes from the LU factors alone, so
// updates on top of them make the result infinity. An empty or all-zero basis gives 0.
double BasisRepresentation::compute_upper_bound_condition_number() {
    if (update_count != 0) {
        BH_LOG(logs::error, unit, "Basis should be refactorized! (updates = %zd)", static_cast<int64_t>(update_count));
        return std::numeric_limits<double>::infinity();
    }
    const size_t m = columns_.m;
    // check_ collects the row sums while the basis is walked by columns: rows (1, -3) and (2, 0)
    // give 4 and 2, so the norm is 4.
    check_.assign(m, 0.0);
    for (size_t p = 0; p < head.size(); ++p) {
        const size_t j = head[p];
        if (j < columns_.n) {
            for (size_t e = columns_.start[j]; e < columns_.start[j + 1]; ++e)
                check_[columns_.rows[e]] += std::fabs(columns_.values[e]);
        } else if (j - columns_.n < m) {
            check_[j - columns_.n] += 1.0;
        }
    }
    double a = 0.0;
    for (double v : check_) a = std::max(a, v);
    if (a == 0.0) return 0.0;
    return a * lu_factors.compute_upper_bound_inverse_infinity_norm();
}

}  // namespace bh::vorn
