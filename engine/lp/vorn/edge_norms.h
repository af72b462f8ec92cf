#pragma once
// Pricing weights: the primal steepest-edge weights 1 + |B^-1 a_j|^2 and the
// Devex reference weights per variable, and the dual steepest-edge weights
// |row i of B^-1|^2 per basis position; each recomputed from scratch through
// the basis when stale or updated after a pivot. Listeners are told when a
// set of weights turns unreliable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"
#include "lp/vorn/variables_info.h"
#include "lp/vorn/vorn_params.h"

namespace bh::vorn {

class dual_model;

using pricing_rule = pricing_rule_kind;

class primal_edge_norms {
public:
    double recompute_threshold = 100.0;  // relative drift of an entering weight that makes the set unreliable
    bool init_devex_col_norms = true;
    uint64_t devex_reset_period = 150;
    std::shared_ptr<dual_model> model;
    std::shared_ptr<variables_info> info;
    BasisRepresentation* basis = nullptr;
    basis_columns columns;  // the working (scaled) matrix
    pricing_rule rule = pricing_rule::devex;
    uint64_t size = 0;
    bool col_norms_stale = true;
    bool steepest_edge_stale = true;
    bool devex_stale = true;
    std::vector<double> steepest_edge_weights;
    std::vector<double> col_squared_norms;
    std::vector<double> devex_weights;
    uint64_t devex_updates = 0;
    std::vector<std::function<void()>> listeners;
    // The norm an empty structural column counts with: 1 like a logical, so
    // that the Dantzig and Devex weights of such a column are not 0 (with 0
    // its score could not be formed, and an empty column with a cost is the
    // direction of an unbounded model).
    double empty_column_norm = 1.0;

    bool initialize(const std::shared_ptr<dual_model>& model, const std::shared_ptr<variables_info>& info,
                    BasisRepresentation* basis, const basis_columns& columns);
    // ||a_j||^2 for the structural columns (empty_column_norm for an empty
    // one), 1 for the logicals.
    const std::vector<double>& get_col_squared_norms();
    // Exact weights of the nonbasic variables, one ftran each (fixed ones,
    // which never enter, get 1 without one); needs a fresh factorisation.
    // interrupted() is asked every 256 columns and ends the computation
    // with false when it answers true.
    bool compute_edge_squared_norms(const std::function<bool()>& interrupted = nullptr);
    // Exact weights, against the basis as it stands (its updates
    // included), of the listed variables that are nonbasic now: the columns
    // a basis repair took out and the primal held out of pricing. The
    // others keep theirs.
    void recompute_at(const std::vector<size_t>& list);
    // Before the pivot on direction[r] (direction = B^-1 a_q), q entering at
    // the place of p: update_row (nonzeros in list) is row r of B^-1 [A I].
    // Both weight sets are updated while they are reliable.
    bool update_before_basis_pivot(size_t leaving_row, size_t leaving, size_t entering,
                                   const std::vector<double>& update_row, const std::vector<size_t>& list,
                                   const std::vector<double>& direction);
    // Devex weights anew: the column squared norms when init_devex_col_norms
    // is on, else 1.
    void reset_devex();
    // The steepest-edge weights turn unreliable.
    void mark_stale() {
        steepest_edge_stale = true;
        notify();
    }
    void notify() {
        for (const auto& f : listeners) f();
    }

private:
    std::vector<double> work_;
    double exact_weight(size_t j);
};

class dual_edge_norms {
public:
    static constexpr double min_weight = 1e-4;
    double recompute_threshold = 100.0;  // relative drift of the leaving row's weight that makes the set unreliable
    BasisRepresentation* basis = nullptr;
    uint64_t size = 0;
    pricing_rule rule = pricing_rule::devex;
    std::vector<double> squared_norms;
    bool stale = true;
    std::vector<std::function<void()>> listeners;

    bool initialize(BasisRepresentation* basis);
    // One btran per row; needs a fresh factorisation.
    bool compute_edge_squared_norms();
    // The weights the dual pricing divides by: m ones for Dantzig, the
    // steepest-edge weights (recomputed when stale) otherwise; empty, with
    // an error, for Devex, which has no dual weights.
    std::vector<double> get_devex_weights();
    // The same without a copy: null for unit weights.
    const std::vector<double>* weights();
    void mark_stale() {
        stale = true;
        for (const auto& f : listeners) f();
    }
    // Weight of row r from its btran result rho.
    double row_weight(const double* rho) const;
    // The same from the nonzeros of rho.
    static double row_weight(const double* rho, const nonzero_list& nonzeros) noexcept;
    // After the pivot t_r (t = B^-1 a_q) of the row rho = B^-T e_r.
    void update_after_pivot(size_t r, const double* t, const double* rho, BasisRepresentation& basis);
    // The same over the nonzeros of t.
    void update_after_pivot(size_t r, const double* t, const nonzero_list& t_nonzeros, const double* rho,
                            BasisRepresentation& basis);

private:
    std::vector<double> work_, tau_;
    nonzero_list nonzeros_;
    bool devex_warned_ = false;
};

}  // namespace bh::vorn
