// The basis: initial rules and update types from their texts, the basis
// matrix and its factorisation, updates at the period, the condition
// estimate, update types without updates, and the repair of a singular
// basis.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../lp_formats/lp_test_util.h"
#include "basis_test_util.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/basis_representation.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/edge_norms.h"
#include "lp/vorn/variables_info.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::BasisRepresentation;
using bh::vorn::initial_basis_kind;
using bh::vorn::update_basis_kind;
using vorn_lu_test::basis_setup;

constexpr double inf = std::numeric_limits<double>::infinity();

bool has(const std::vector<std::string>& msgs, const std::string& part) {
    for (const auto& m : msgs)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// Row e is an equality (its logical is fixed), row l is not.
const char* const with_equality =
    "NAME e\nROWS\n N obj\n E e\n L l\nCOLUMNS\n x obj 1 e 1\n x l 1\n y obj 2 e 2\nRHS\n r e 4 l 9\nENDATA\n";
const char* const without_equality =
    "NAME l\nROWS\n N obj\n L a\n G b\nCOLUMNS\n x obj 1 a 1\n x b 1\n y obj 2 a 2\nRHS\n r a 4 b 1\nENDATA\n";

// The working model of an MPS text with its variable information (every
// variable nonbasic at its initial status).
struct working {
    std::shared_ptr<bh::vorn::dual_model> model = std::make_shared<bh::vorn::dual_model>();
    std::shared_ptr<bh::vorn::variables_info> info = std::make_shared<bh::vorn::variables_info>();

    explicit working(const char* text) {
        lpt::temp_dir dir;
        lpt::write_file(dir.file("m.mps"), text);
        bh::vorn::lp_parser_system d;
        EXPECT_TRUE(d.init());
        auto store = d.load_file_data(dir.file("m.mps"));
        auto lp = std::make_shared<bh::lp::lp_model>();
        EXPECT_TRUE(lp->init_from_storage(store, true));
        EXPECT_TRUE(model->assign_from(*lp));
        EXPECT_TRUE(info->initialize(model));
        info->set_initial_statuses();
    }
};

TEST(VornBasis, InitialRulesAndUpdateTypesFromTheirTexts) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    auto& params = capture.services().param_manager;
    struct row {
        const char* initial;
        const char* update;
        const char* scaling;
        const char* model;
        bool zero_cost_only;
        initial_basis_kind rule;
        update_basis_kind type;
        const char* message;  // of the initial rule ("" for none)
        bool structural;      // the crash put a structural column in
    } table[] = {
        {"TRIANG", "PF", "false", with_equality, false, initial_basis_kind::triangular, update_basis_kind::product_form,
         "Trying to remove 1 fixed variables from the initial basis.", true},
        // Only columns without cost may enter: none does here.
        {"triang", "pf", "false", with_equality, true, initial_basis_kind::triangular, update_basis_kind::product_form,
         "Trying to remove 1 fixed variables from the initial basis.", false},
        {"triangular", "Mpf", "false", without_equality, false, initial_basis_kind::triangular,
         update_basis_kind::middle_product_form,
         "Crash is set to (2) but there is no equality rows to remove from initial all slack basis.", false},
        {"bixby", "FTS", "false", without_equality, false, initial_basis_kind::bixby, update_basis_kind::forrest_tomlin,
         "Crash is set to (1) but there is no equality rows", false},
        {"bixby", "ft", "false", with_equality, false, initial_basis_kind::bixby, update_basis_kind::forrest_tomlin,
         "Bixby initial basis algorithm requires the problem to be scaled. Skipping Bixby's algorithm.", false},
        {"Bixby", "forrest", "true", with_equality, false, initial_basis_kind::bixby, update_basis_kind::product_form,
         "complete_bixby_basis is not implemented. Candidates size = 2", false},
        {"maros", "", "false", with_equality, true, initial_basis_kind::maros, update_basis_kind::product_form,
         "complete_maros_basis() is not implemented: only_allow_zero_cost_column = 1", false},
        {"crash", "apf", "false", with_equality, false, initial_basis_kind::none,
         update_basis_kind::alternative_product_form, "", false},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(std::string(r.initial) + " / " + r.update);
        ASSERT_EQ(params.set_values_from_map({{"vorn.initial_basis_rule", r.initial},
                                              {"vorn.update_basis_rule", r.update},
                                              {"vorn.use_scaling", r.scaling},
                                              {"vorn.basis_refactor_period", "17"}}),
                  4u);
        working w(r.model);
        capture.take_messages();
        BasisRepresentation basis;
        basis.init(w.model, w.info, r.zero_cost_only);
        const auto msgs = capture.take_messages();
        EXPECT_EQ(basis.initial_basis_rule, r.rule);
        EXPECT_EQ(basis.update_type, r.type);
        EXPECT_EQ(basis.refactor_period, 17u);
        EXPECT_EQ(basis.model, w.model);
        EXPECT_EQ(basis.info, w.info);
        EXPECT_EQ(basis.update_count, 0);
        EXPECT_TRUE(basis.is_valid());
        const std::string names[] = {"product_form", "middle_product_form", "alternative_product_form",
                                     "forrest_tomlin"};
        EXPECT_TRUE(has(msgs, std::string("Basis refactoring period = 17; initial basis rule = <") + r.initial +
                                  ">; update basis rule = <" + r.update + ">(" +
                                  names[static_cast<int>(r.type)] + ")"));
        if (*r.message) {
            EXPECT_TRUE(has(msgs, r.message));
        }
        EXPECT_EQ(has(msgs, "Crash is set to") || has(msgs, "Trying to remove") || has(msgs, "not implemented") ||
                      has(msgs, "Bixby initial basis"),
                  *r.message != 0);
        const size_t n = w.model->get_cols();
        ASSERT_EQ(basis.head.size(), 2u);
        EXPECT_EQ(basis.head[0] < n, r.structural);
        if (!r.structural) {
            EXPECT_EQ(basis.head[0], n);
        }
        EXPECT_EQ(basis.head[1], n + 1);
        EXPECT_TRUE(basis.is_basic(basis.head[0]));
    }
    // Without a model nothing is built.
    capture.take_messages();
    BasisRepresentation basis;
    basis.init(nullptr, nullptr, false);
    EXPECT_TRUE(has(capture.messages(), "Input LP model is empty!"));
    EXPECT_TRUE(basis.head.empty());
    EXPECT_EQ(basis.update_count, -1);
}

TEST(VornBasis, BasisMatrixAndRefactorization) {
    bh::testing::log_capture capture;
    // Without a model: no matrix, and the refactorisation keeps its count.
    {
        BasisRepresentation basis;
        basis.reset(2, 1);
        bh::math::sparse_matrix_t<double> out;
        out.init(0, 3, 3);
        out.set(1, 1, 5.0);
        EXPECT_FALSE(basis.get_basis_matrix(out));
        EXPECT_EQ(out.get_rows(), 0u);
        EXPECT_EQ(out.get_cols(), 0u);
        EXPECT_TRUE(has(capture.messages(), "LP model not initialized"));
        EXPECT_FALSE(basis.refactorization());
        EXPECT_EQ(basis.update_count, -1);
    }
    // B holds the column of the variable at each position.
    basis_setup s(3, {{{0u, 2.0}, {2u, -1.0}}, {{1u, 4.0}}});
    ASSERT_TRUE(s.factorize({1, 2, 0}));  // structural 1, the logical of row 0, structural 0
    bh::math::sparse_matrix_t<double> b;
    ASSERT_TRUE(s.basis.get_basis_matrix(b));
    ASSERT_EQ(b.get_rows(), 3u);
    ASSERT_EQ(b.get_cols(), 3u);
    EXPECT_EQ(b.get_cell_count(), 4u);
    EXPECT_EQ(b.get(1, 0), 4.0);
    EXPECT_EQ(b.get(0, 1), 1.0);
    EXPECT_EQ(b.get(0, 2), 2.0);
    EXPECT_EQ(b.get(2, 2), -1.0);
    // The slot of the dual model holds the same matrix, permutations reset.
    const auto& slot = s.model->get_basis_matrix();
    EXPECT_FALSE(slot.is_reordered());
    EXPECT_EQ(slot.get(2, 2), -1.0);
    // With the update count 0 nothing is factorised again.
    const uint64_t before = s.basis.get_refactorizations();
    EXPECT_TRUE(s.basis.refactorization());
    EXPECT_EQ(s.basis.get_refactorizations(), before);
}

TEST(VornBasis, UpdatesAtThePeriodAndTheConditionEstimate) {
    bh::testing::log_capture capture;
    basis_setup s(2, {{{0u, 2.0}}, {{0u, 1.0}, {1u, 1.0}}, {{1u, 3.0}}}, update_basis_kind::product_form, 2);
    ASSERT_TRUE(s.factorize({3, 4}));
    EXPECT_DOUBLE_EQ(s.basis.compute_upper_bound_condition_number(), 1.0);  // the identity
    auto enter = [&](size_t q, size_t r) {
        std::vector<double> t = s.column(q);
        EXPECT_TRUE(s.basis.ftran(t.data()));
        return s.basis.update(q, r, t.data());
    };
    ASSERT_TRUE(enter(0, 0));
    EXPECT_EQ(s.basis.update_count, 1);
    EXPECT_EQ(s.basis.compute_upper_bound_condition_number(), inf);
    EXPECT_TRUE(has(capture.messages(), "Basis should be refactorized! (updates = 1)"));
    ASSERT_TRUE(enter(1, 1));
    EXPECT_EQ(s.basis.update_count, 2);
    // At the period the update refactorises, the header already written.
    const uint64_t before = s.basis.get_refactorizations();
    ASSERT_TRUE(enter(2, 1));
    EXPECT_EQ(s.basis.update_count, 0);
    EXPECT_EQ(s.basis.get_refactorizations(), before + 1);
    EXPECT_EQ(s.basis.head[1], 2u);
    EXPECT_EQ(s.basis.get_eta_file().count(), 0u);
    // B = [2 0; 0 3]: ||B|| = 3, ||B^-1|| = 1/2.
    EXPECT_DOUBLE_EQ(s.basis.compute_upper_bound_condition_number(), 1.5);
}

// A product-form eta keeps the entries that do not count as zero: with the
// pivot 1e3, the column entry 1e-13 (above vorn.drop_tolerance) gives the eta
// entry -1e-16, which counts as zero and is left out; 1e-12 gives -1e-15,
// which is kept.
TEST(VornBasis, ProductFormEtaLeavesOutEntriesThatCountAsZero) {
    for (const double entry : {1e-13, 1e-12}) {
        SCOPED_TRACE(entry);
        basis_setup s(2, {{{0u, 1e3}, {1u, entry}}});
        ASSERT_TRUE(s.factorize({1, 2}));  // the slacks
        const std::vector<double> alpha = {1e3, entry};
        ASSERT_TRUE(s.basis.update(0, 0, alpha.data()));
        const auto& etas = s.basis.get_eta_file();
        ASSERT_EQ(etas.count(), 1u);
        ASSERT_EQ(etas.size(0), entry == 1e-13 ? 1u : 2u);
        EXPECT_EQ(etas.pairs(0)[0].index, 0u);
        EXPECT_DOUBLE_EQ(etas.pairs(0)[0].value, 1e-3);
        if (etas.size(0) == 2) {
            EXPECT_DOUBLE_EQ(etas.pairs(0)[1].value, -1e-15);
        }
    }
}

TEST(VornBasis, UpdateTypesWithoutUpdatesFail) {
    bh::testing::log_capture capture;
    struct row {
        update_basis_kind type;
        const char* message;
    } table[] = {
        {update_basis_kind::alternative_product_form, "alternative_product_form update type not implemented"},
        {static_cast<update_basis_kind>(7), "Unknown update type (7)"},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.message);
        basis_setup s(2, {{{0u, 2.0}}}, r.type);
        ASSERT_TRUE(s.factorize({1, 2}));
        // Plain LU solves while nothing was updated.
        std::vector<double> x{1.0, 1.0};
        EXPECT_TRUE(s.basis.ftran(x.data()));
        EXPECT_TRUE(s.basis.btran(x.data()));
        capture.take_messages();
        std::vector<double> t = s.column(0);
        EXPECT_FALSE(s.basis.update(0, 0, t.data()));
        EXPECT_EQ(s.basis.head[0], 0u);
        EXPECT_EQ(s.basis.update_count, 0);
        EXPECT_TRUE(has(capture.take_messages(), r.message));
        s.basis.update_count = 1;
        EXPECT_FALSE(s.basis.ftran(x.data()));
        EXPECT_FALSE(s.basis.btran(x.data()));
        EXPECT_EQ(capture.take_messages().size(), 2u);
    }
}

TEST(VornBasis, SingularBasisRepair) {
    bh::testing::log_capture capture;
    // Structurals 0 and 1 are zero columns, 2 and 3 cover two rows.
    basis_setup s(4, {{}, {}, {{0u, 1.0}, {1u, 2.0}}, {{1u, 1.0}, {3u, 1.0}}});
    ASSERT_FALSE(s.factorize({2, 0, 3, 1}));
    EXPECT_EQ(s.basis.update_count, 0);
    ASSERT_EQ(s.basis.lu_factors.dependent_positions().size(), 2u);
    bh::bh_vector<uint64_t> removed, added;
    ASSERT_TRUE(s.basis.repair_singular_basis(removed, added));
    ASSERT_EQ(removed.size(), 2u);
    ASSERT_EQ(added.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_LT(removed[k], 2u);  // the zero columns left
        EXPECT_GE(added[k], s.n);   // for logicals
        EXPECT_EQ(s.basis.head[static_cast<size_t>(s.basis.where[added[k]])], added[k]);
        EXPECT_FALSE(s.basis.is_basic(removed[k]));
    }
    EXPECT_TRUE(s.basis.is_valid());
    std::vector<double> x{1.0, 2.0, 3.0, 4.0};
    EXPECT_TRUE(s.basis.ftran(x.data()));

    // The logical of an uncovered row already basic elsewhere: refused, the
    // substitutions before it stay.
    ASSERT_FALSE(s.factorize({2, 0, 3, 1}));
    const std::vector<size_t> rows = s.basis.lu_factors.uncovered_rows();
    const std::vector<size_t> positions = s.basis.lu_factors.dependent_positions();
    ASSERT_EQ(rows.size(), 2u);
    const uint64_t second = s.n + rows[1];
    size_t free_position = 0;
    while (free_position == positions[0] || free_position == positions[1]) ++free_position;
    s.basis.replace(free_position, second);
    capture.take_messages();
    EXPECT_FALSE(s.basis.repair_singular_basis(removed, added));
    EXPECT_EQ(removed.size(), 1u);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(s.basis.head[positions[0]], added[0]);
    EXPECT_TRUE(has(capture.take_messages(), "Singular-basis repair: slack var " + std::to_string(second) +
                                                 " (row " + std::to_string(rows[1]) + ") already basic at pos " +
                                                 std::to_string(free_position) + "; cannot repair safely."));

    // Nothing to repair after a successful factorisation.
    ASSERT_TRUE(s.factorize({2, 4, 3, 6}));
    EXPECT_FALSE(s.basis.repair_singular_basis(removed, added));
    EXPECT_TRUE(removed.empty());
    // A second singular basis in the process is not diagnosed again.
    capture.take_messages();
    ASSERT_FALSE(s.factorize({2, 0, 3, 1}));
    const auto msgs = capture.take_messages();
    EXPECT_TRUE(has(msgs, "LU decomposition failed: the basis matrix may be singular."));
    EXPECT_FALSE(has(msgs, "Singular-basis diag"));

    // A repair after which the basis is still refused: the column left
    // pivots 1e-3, below a singular threshold raised meanwhile.
    basis_setup t(2, {{}, {{0u, 1e-3}}});
    ASSERT_FALSE(t.factorize({1, 0}));
    t.basis.lu_factors.get_decomposition().singular_threshold = 0.01;
    capture.take_messages();
    EXPECT_FALSE(t.basis.repair_singular_basis(removed, added));
    EXPECT_EQ(added, (bh::bh_vector<uint64_t>{3}));
    EXPECT_TRUE(has(capture.take_messages(),
                    "Singular-basis repair: re-factorization still singular after substituting 1 logical column(s)."));
}

}  // namespace

// Dual weights from scratch are the squared norms of the rows of B^-1 as they
// are: B = diag(1000, 1) gives 1e-6 and 1.
TEST(VornBasis, DualWeightsFromScratchAreTheRowNormsOfTheInverse) {
    basis_setup s(2, {{{0u, 1000.0}}, {{1u, 1.0}}});
    ASSERT_TRUE(s.factorize({0, 1}));
    bh::vorn::dual_edge_norms norms;
    ASSERT_TRUE(norms.initialize(&s.basis));
    ASSERT_TRUE(norms.compute_edge_squared_norms());
    EXPECT_DOUBLE_EQ(norms.squared_norms[0], 1e-6);
    EXPECT_DOUBLE_EQ(norms.squared_norms[1], 1.0);
}
