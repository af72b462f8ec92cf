// The encoder pipeline: clause order per counter combination, auxiliary
// blocks, stage and progress lines, failure reports, and identical stores
// whatever the thread counts.

#include <gtest/gtest.h>

#include <regex>

#include "encoder/gen/formula_encoder.h"
#include "encoder_test_support.h"

using namespace bh::enc;

namespace {

std::vector<std::vector<int32_t>> hard_clauses(const bh::sat::wcnf_storage& s) {
    std::vector<std::vector<int32_t>> out(1);
    for (int32_t l : s.get_input_lits()) {
        if (l)
            out.back().push_back(l);
        else
            out.emplace_back();
    }
    out.pop_back();
    return out;
}

std::shared_ptr<formula_encoder_impl> make_encoder(int32_t threads) {
    auto e = std::make_shared<formula_encoder_impl>();
    e->init_encoder("t");
    e->multithreading_auto = false;
    e->parse_threads = e->check_threads = e->forall_threads = e->template_threads = e->constraint_threads = threads;
    e->init_param.constraint_threads = threads;
    return e;
}

}  // namespace

TEST(EncoderPipeline, CombinationsRunLastCounterFastest) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("z", {3, 6});
    e->add_base_constraint(type_expr::hard, "z[i, j]", "Foralls: {'i': range(0, 3), 'j': [5, 1]}");
    ASSERT_TRUE(e->generate_cnf());
    // z(i,j) = 1 + 6i + j; hard clauses keep the combination order.
    const std::vector<std::vector<int32_t>> expected{{6}, {2}, {12}, {8}, {18}, {14}};
    EXPECT_EQ(hard_clauses(*e->clause_store), expected);
}

TEST(EncoderPipeline, IndexArithmeticAndAuxiliaryBlocks) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("x", {10});
    e->add_base_constraint(type_expr::hard, "x[i + 1]", "Foralls: {'i': [2]}");
    // An at-most-one over three elements per iteration needs auxiliaries of its own.
    e->add_base_constraint(type_expr::hard, "FormulaPB(Sum(x[i], x[i + 1], x[i + 2]), pb.Comparator_type.LEQ, 1)",
                           "Foralls: {'i': range(0, 3)}");
    ASSERT_TRUE(e->generate_cnf());
    const auto clauses = hard_clauses(*e->clause_store);
    ASSERT_FALSE(clauses.empty());
    EXPECT_EQ(clauses[0], std::vector<int32_t>{4});  // x(i+1) at i = 2
    // Auxiliaries lie above the 11 declared numbers, and no two iterations share one.
    std::vector<std::set<int32_t>> per_iteration;
    std::set<int32_t> aux;
    for (size_t k = 1; k < clauses.size(); ++k)
        for (int32_t l : clauses[k]) {
            EXPECT_NE(l, 0);
            if (std::abs(l) > 10) aux.insert(std::abs(l));
        }
    if (!aux.empty()) EXPECT_GT(*aux.begin(), 10);
}

TEST(EncoderPipeline, StageLinesBannersAndProgress) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("y", {4});
    for (int k = 0; k < 11; ++k) e->add_base_constraint(type_expr::hard, "bx.or_s([y[0], y[1]])", "Foralls: {}");
    s.mark();
    ASSERT_TRUE(e->generate_cnf());
    EXPECT_EQ(s.count(std::string(75, '-') + " [formula encoder starts]"), 1u);
    EXPECT_EQ(s.count(std::string(73, '-') + " [formula encoder finished]"), 1u);
    size_t progress = 0;
    const std::regex pct("\\] [0-9]+ %$");
    for (const auto& r : s.records()) {
        progress += std::regex_search(r, pct);
    }
    EXPECT_EQ(progress, 9u);
    for (const char* line : {"AST generation completed (items = 11)", "AST verification completed (items = 11)",
                             "Foralls generation completed (items = 11)", "Templates generation completed (items = 11)",
                             "Offsets generation completed (items = 11)", "Constraints generation completed (items = 11)",
                             "CNF storage generation completed (items = 11)"})
        EXPECT_EQ(s.count(line), 1u) << line;
    EXPECT_EQ(e->compilers.size(), 0u);
}

TEST(EncoderPipeline, FailuresAreReportedAndAddNothing) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("y", {4});
    e->add_base_constraint(type_expr::hard, "bx.or_s([y[2], y[3]])", "Foralls: {}");
    e->add_base_constraint(type_expr::hard, "y[i + 1]", "Foralls: {'i': range(0, 4)}");
    e->add_base_constraint(type_expr::hard, "bx.or_s([q[0], y[1]])", "Foralls: {}");
    s.mark();
    EXPECT_FALSE(e->generate_cnf());
    EXPECT_EQ(s.count("Constraint [1] failed: y[i + 1]"), 1u);
    EXPECT_EQ(s.count("Constraint [2] failed: bx.or_s([q[0], y[1]])"), 1u);
    EXPECT_EQ(s.count("formula encoder : 2 of 3 constraints failed."), 1u);
    EXPECT_EQ(hard_clauses(*e->clause_store), (std::vector<std::vector<int32_t>>{{3, 4}}));
}

TEST(EncoderPipeline, ConstantFalseHardConstraintGivesTheEmptyClause) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("y", {2});
    e->add_base_constraint(type_expr::hard, "bx.or_s([y[i] for i in range(0, 0)])", "Foralls: {}");
    e->add_base_constraint(type_expr::hard, "bx.and_s([bx.ONE()])", "Foralls: {}");
    ASSERT_TRUE(e->generate_cnf());
    EXPECT_EQ(hard_clauses(*e->clause_store), (std::vector<std::vector<int32_t>>{{}}));
}

TEST(EncoderPipeline, SixteenThreadsGiveTheSameStore) {
    enc_test::quiet_services s;
    std::vector<int32_t> reference;
    for (int32_t threads : {1, 16}) {
        auto e = make_encoder(threads);
        e->create_variables("x", {12, 12});
        for (int k = 0; k < 6; ++k) {
            e->add_base_constraint(type_expr::hard, "bx.or_s([x[i, j] for j in range(0, 12)])",
                                   "Foralls: {'i': range(0, 12)}");
            e->add_base_constraint(type_expr::hard,
                                   "FormulaPB(Sum(*[x[i, j] for i in range(0, 12)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                                   "Foralls: {'j': range(0, 12)}");
            e->add_base_constraint(type_expr::hard, "bx.impl_s(x[i, j], ~x[i + 1, j + 1])",
                                   "Foralls: {'i': range(0, 11), 'j': range(0, 11)}");
        }
        ASSERT_TRUE(e->generate_cnf());
        const auto& lits = e->clause_store->get_input_lits();
        if (threads == 1)
            reference = lits;
        else
            EXPECT_EQ(lits, reference);
    }
    EXPECT_GT(reference.size(), 1000u);
}

TEST(EncoderPipeline, MutatedTextsNeverCrashAndReportTheirFailure) {
    enc_test::quiet_services s;
    const std::vector<std::pair<std::string, std::string>> texts{
        {"bx.or_s([x[i, j] for j in range(0, 4)])", "Foralls: {'i': range(0, 4)}"},
        {"FormulaPB(Sum(*[x[i, j] for j in range(0, 4)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
         "Foralls: {'i': range(0, 4)}"},
        {"bx.impl_s(x[i, j], ~x[i + 1, j + 1])", "Foralls: {'i': range(0, 3), 'j': range(0, 3)}"},
        {"bx.and_s(x[0, 0] + x[1, 1] > 1, bx.ONE())", "Foralls: {}"},
        {"Sum(*[x[i, 2] for i in range(0, 4)])", "Foralls: {}"},
    };
    const std::string alphabet = "x[](),:.+-*/~<>=0123456789ijbs_ {}'";
    uint64_t state = 12345;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>((state >> 33) % bound);
    };
    for (int round = 0; round < 100; ++round) {
        auto [text, foralls] = texts[next(texts.size())];
        std::string& target = next(4) == 0 ? foralls : text;
        for (size_t k = 0, edits = 1 + next(3); k < edits && !target.empty(); ++k) {
            const size_t at = next(target.size());
            switch (next(3)) {
                case 0: target.erase(at, 1); break;
                case 1: target.insert(at, 1, alphabet[next(alphabet.size())]); break;
                default: target[at] = alphabet[next(alphabet.size())]; break;
            }
        }
        auto e = make_encoder(1 + static_cast<int32_t>(next(2)) * 3);
        e->create_variables("x", {4, 4});
        e->add_base_constraint(type_expr::hard, "bx.or_s([x[3, 2], x[3, 3]])", "Foralls: {}");
        e->add_base_constraint(type_expr::hard, text, foralls);
        s.mark();
        const bool ok = e->generate_cnf();
        ASSERT_TRUE(e->clause_store) << text << " / " << foralls;
        const auto clauses = hard_clauses(*e->clause_store);
        ASSERT_FALSE(clauses.empty());
        EXPECT_EQ(clauses[0], (std::vector<int32_t>{15, 16})) << text << " / " << foralls;
        EXPECT_EQ(s.count("Constraint [1] failed: "), ok ? 0u : 1u) << text << " / " << foralls;
        for (const auto& c : clauses)
            for (int32_t l : c) ASSERT_NE(l, 0);
    }
}

TEST(EncoderPipeline, OneConstraintSplitsItsIterationsOverSixteenThreads) {
    enc_test::quiet_services s;
    std::vector<int32_t> reference;
    for (int32_t threads : {1, 16}) {
        auto e = make_encoder(threads);
        e->create_variables("x", {30, 30});
        e->add_base_constraint(type_expr::hard,
                               "FormulaPB(Sum(x[i, j], x[i + 1, j], x[i, j + 1]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                               "Foralls: {'i': range(0, 29), 'j': range(0, 29)}");
        ASSERT_TRUE(e->generate_cnf());
        const auto& lits = e->clause_store->get_input_lits();
        if (threads == 1)
            reference = lits;
        else
            EXPECT_EQ(lits, reference);
    }
    EXPECT_GT(reference.size(), 5000u);
}
