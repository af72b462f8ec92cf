#pragma once
// Pricing weights: the primal steepest-edge weights 1 + |B^-1 a_j|^2 and the
// Devex reference weights per variable, and the dual steepest-edge weights
// |row i of B^-1|^2 per basis position; each recomputed from scratch through
// the basis or updated after a pivot.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

class primal_edge_norms {
public:
    std::vector<double> steepest_edge_weights;
    std::vector<double> devex_weights;
    std::vector<double> col_squared_norms;
    uint64_t devex_updates = 0;
    uint64_t devex_reset_period = 150;
    bool init_devex_col_norms = false;

    void resize(size_t count, size_t m);
    // ||a_j||^2 for the structural columns, 1 for the logicals.
    const std::vector<double>& get_col_squared_norms(const basis_columns& a);
    // Devex weights at the start of a run and after each reset period: the
    // column squared norms when init_devex_col_norms is on, else 1.
    void reset_devex(const basis_columns& a);
    // Exact weights of the nonbasic variables that are not fixed (1 for the
    // others), one ftran each; interrupted() is asked every 256 columns and
    // ends the computation with false when it answers true.
    bool compute_edge_squared_norms(const basis_columns& a, BasisRepresentation& basis, const std::vector<double>& lo,
                                    const std::vector<double>& up, const std::function<bool()>& interrupted);
    // Update after the pivot on alpha_r[q] = t_r, q entering at the place of
    // p: alpha_r (by variable, nonzeros in list) is row r of B^-1 [A I], t = B^-1 a_q.
    void update_steepest_edge(size_t r, size_t p, size_t q, const basis_columns& a, BasisRepresentation& basis,
                              const double* t, const std::vector<double>& alpha, const std::vector<size_t>& list,
                              const std::vector<double>& lo, const std::vector<double>& up);
    void update_devex(size_t r, size_t p, size_t q, const basis_columns& a, const BasisRepresentation& basis,
                      const double* t, const std::vector<double>& alpha, const std::vector<size_t>& list);

private:
    std::vector<double> work_;
    bool col_norms_stale_ = true;
};

class dual_edge_norms {
public:
    static constexpr double min_weight = 1e-4;
    std::vector<double> squared_norms;
    double recompute_threshold = 100.0;
    bool stale = true;
    std::vector<std::function<void()>> listeners;

    void resize(size_t m) { squared_norms.assign(m, 1.0), work_.assign(m, 0.0), tau_.assign(m, 0.0); }
    void mark_stale() {
        stale = true;
        for (const auto& f : listeners) f();
    }
    // One btran per row; needs a fresh factorisation.
    void compute_edge_squared_norms(BasisRepresentation& basis);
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
};

}  // namespace bh::vorn
