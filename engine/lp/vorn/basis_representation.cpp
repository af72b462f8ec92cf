#include "lp/vorn/basis_representation.h"

#include "framework/log.h"
#include "lp/vorn/dual_model.h"

namespace bh::vorn {

void BasisRepresentation::reset(size_t m, size_t n) {
    head.assign(m, 0);
    where.assign(n + m, -1);
    for (size_t k = 0; k < m; ++k) {
        head[k] = n + k;
        where[n + k] = static_cast<int64_t>(k);
    }
}

bool BasisRepresentation::update(size_t r, const double* t) {
    if (alternative_) {
        BH_LOG(logs::error, logs::unit_vorn, "alternative_product_form update type not implemented");
        return false;
    }
    return lu_.update(r, t);
}

bool BasisRepresentation::refactorization(const basis_columns& a, dual_model* work) {
    const size_t m = head.size();
    b_start_.assign(1, 0);
    b_row_.clear();
    b_val_.clear();
    for (size_t k = 0; k < m; ++k) {
        const size_t j = head[k];
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) {
                b_row_.push_back(a.rows[e]);
                b_val_.push_back(a.values[e]);
            }
        } else {
            b_row_.push_back(static_cast<uint32_t>(j - a.n));
            b_val_.push_back(1.0);
        }
        b_start_.push_back(b_row_.size());
    }
    ++refactorizations_;
    if (work) {
        work->get_basis_matrix().assign_columns(m, m, b_start_.data(), b_row_.data(), b_val_.data());
        lu_.set_eta_file(work->get_multi_basis());
    }
    return lu_.factorize(m, b_start_, b_row_, b_val_);
}

}  // namespace bh::vorn
