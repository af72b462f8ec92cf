#pragma once
// A basis over given structural columns with a dual model of its own, for
// the tests of the basis, its updates and the parts that solve with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/dual_model.h"
#include "lu_test_util.h"

namespace vorn_lu_test {

struct basis_setup {
    size_t m = 0, n = 0;
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals, costs;
    std::shared_ptr<bh::vorn::dual_model> model = std::make_shared<bh::vorn::dual_model>();
    bh::vorn::BasisRepresentation basis;

    // m rows, the columns as variables 0..n-1, the all-slack head.
    basis_setup(size_t rows_count, const column_list& columns,
                bh::vorn::update_basis_kind kind = bh::vorn::update_basis_kind::product_form, uint64_t period = 64)
        : m(rows_count), n(columns.size()) {
        pack_columns(columns, start, rows, vals);
        costs.assign(n + m, 0.0);
        model->dual_init_memory(m, n);
        auto& a = model->get_constraint_matrix();
        for (size_t j = 0; j < n; ++j)
            for (size_t e = start[j]; e < start[j + 1]; ++e) a.load_cell(rows[e], j, vals[e]);
        a.rebuild_mesh_from_column_data();
        basis.model = model;
        basis.set_columns(bh::vorn::basis_columns{m, n, start.data(), rows.data(), vals.data()}, costs.data());
        basis.update_type = kind;
        basis.refactor_period = period;
        basis.lu_factors.get_decomposition().singular_threshold = 1e-10;
        basis.lu_factors.get_decomposition().pivot_threshold = 1e-2;
        basis.reset(m, n);
    }
    // Position k gets variable head[k]; then a fresh factorisation.
    bool factorize(const std::vector<size_t>& head) {
        for (size_t k = 0; k < head.size(); ++k) basis.replace(k, head[k]);
        basis.invalidate();
        return basis.refactorization();
    }
    std::vector<double> column(size_t j) const {
        std::vector<double> c(m, 0.0);
        if (j >= n) {
            c[j - n] = 1.0;
            return c;
        }
        for (size_t e = start[j]; e < start[j + 1]; ++e) c[rows[e]] = vals[e];
        return c;
    }
};

}  // namespace vorn_lu_test
