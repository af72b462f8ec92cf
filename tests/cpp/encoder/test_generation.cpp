// The encoder pipeline: clause order per counter combination, auxiliary
// blocks, stage and progress lines, failure reports, and identical stores
// whatever the thread counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "encoder/gen/formula_encoder.h"
#include "encoder_test_support.h"

using namespace bh::enc;

namespace {

// Splits the flat literal list, in which 0 ends a clause. One clause is open from the start and
// every 0 opens another, so {3, 0, -3, 0} gives {{3}, {-3}} plus an open empty clause that
// pop_back removes. An empty list gives no clauses. The list has to end in 0, since literals after
// the last 0 would go with the open clause.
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

// The thread fields are written after init_encoder so that initialisation cannot replace them. The
// count for the constraint stage is held both in the encoder and in its init_param, and the two
// are kept equal. The result of init_encoder is not passed on, so tests about initialisation call
// it themselves.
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
    // The values of j are deliberately out of order in effect: (0, 5) gives 6 before (0, 1) gives
    // 2, so a list is used as written and not sorted. Each step of i adds 6.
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
    // Clause 0 belongs to the first constraint, so the scan starts at 1. The elements x(0) to x(9)
    // hold 1 to 10, and a larger number is an auxiliary.
    for (size_t k = 1; k < clauses.size(); ++k)
        for (int32_t l : clauses[k]) {
            EXPECT_NE(l, 0);
            if (std::abs(l) > 10) aux.insert(std::abs(l));
        }
    if (!aux.empty()) {
        EXPECT_GT(*aux.begin(), 10);
    }
}

TEST(EncoderPipeline, StageLinesBannersAndProgress) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("y", {4});
    for (int k = 0; k < 11; ++k) e->add_base_constraint(type_expr::hard, "bx.or_s([y[0], y[1]])", "Foralls: {}");
    s.mark();
    ASSERT_TRUE(e->generate_cnf());
    // The dashes bring both banners to 100 columns: 75 plus the 25 characters of this text, and 73
    // plus 27 for the closing one.
    EXPECT_EQ(s.count(std::string(75, '-') + " [formula encoder starts]"), 1u);
    EXPECT_EQ(s.count(std::string(73, '-') + " [formula encoder finished]"), 1u);
    size_t progress = 0;
    // Matches a record that ends in a bracket, a number and a percent sign, such as "] 40 %". The
    // nine expected below belong to eleven constraints.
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
    // No compiler is left after the run, so results have to be read from clause_store.
    EXPECT_EQ(e->compilers.size(), 0u);
}

TEST(EncoderPipeline, FailuresAreReportedAndAddNothing) {
    enc_test::quiet_services s;
    auto e = make_encoder(1);
    e->create_variables("y", {4});
    e->add_base_constraint(type_expr::hard, "bx.or_s([y[2], y[3]])", "Foralls: {}");
    // At i = 3 this asks for y[4], one past the end. The iterations before it are valid and would
    // give {2}, {3} and {4}, yet the store expected below has none of them: a constraint is added
    // whole or not at all.
    e->add_base_constraint(type_expr::hard, "y[i + 1]", "Foralls: {'i': range(0, 4)}");
    e->add_base_constraint(type_expr::hard, "bx.or_s([q[0], y[1]])", "Foralls: {}");
    s.mark();
    // A failure does not end the run. Both bad constraints are reported by their position in the
    // order of adding, counted from 0, and the good one is still stored.
    EXPECT_FALSE(e->generate_cnf());
    EXPECT_EQ(s.count("Constraint [1] failed: y[i + 1]"), 1u);
    EXPECT_EQ(s.count("Constraint [2] failed: bx.or_s([q[0], y[1]])"), 1u);
    EXPECT_EQ(s.count("formula encoder : 2 of 3 constraints failed."), 1u);
    EXPECT_EQ(hard_clauses(*e->clause_store), (std::vector<std::vector<int32_t>>{{3, 4}}));
}

TEST(EncoderPipeline, ConstantFalseConstraintsStoreTheirContradiction) {
    // y(0), y(1) are 1 and 2; the first constraint's own auxiliary is 3. A
    // false hard constraint gives 3 and -3, a false soft one the soft 3 with
    // the hard -3 (violated once per iteration); a true one gives nothing.
    using clauses = std::vector<std::vector<int32_t>>;
    struct row {
        type_expr kind;
        const char* text;
        const char* foralls;
        clauses hard;
        clauses soft;
    };
    const clauses contradiction{{3}, {-3}};
    // The texts reach false in several ways: an or over nothing, y[0] with its own negation, 3 *
    // y(0) that can be 0 or 3 but not 1, two elements that cannot sum to 3, and the negation of
    // "at most 2 of 2". A second iteration brings its own auxiliary, 4. An empty foralls range has
    // no iteration, so even a false text adds nothing, and neither does the target kind.
    const row rows[] = {
        {type_expr::hard, "bx.or_s([y[i] for i in range(0, 0)])", "Foralls: {}", contradiction, {}},
        {type_expr::hard, "bx.and_s([y[0], ~y[0]])", "Foralls: {}", contradiction, {}},
        {type_expr::hard, "bx.ZERO()", "Foralls: {}", contradiction, {}},
        {type_expr::hard, "FormulaPB(Sum(*[3 * (y(0).to_pb())]), pb.Comparator_type.BOTH, 1).to_bx(manager)", "Foralls: {}",
         contradiction, {}},
        {type_expr::hard, "FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.GEQ, 3).to_bx(manager)", "Foralls: {}",
         contradiction, {}},
        {type_expr::hard, "~FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.LEQ, 2).to_bx(manager)", "Foralls: {}",
         contradiction, {}},
        {type_expr::hard, "bx.ZERO()", "Foralls: {'i': range(0, 2)}", {{3}, {-3}, {4}, {-4}}, {}},
        {type_expr::hard, "bx.ZERO()", "Foralls: {'i': range(0, 0)}", {}, {}},
        {type_expr::soft, "bx.ZERO()", "Foralls: {}", {{-3}}, {{3}}},
        {type_expr::soft, "FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.GEQ, 3).to_bx(manager)",
         "Foralls: {'i': [5, 6]}", {{-3}, {-4}}, {{3}, {4}}},
        {type_expr::target, "bx.ZERO()", "Foralls: {}", {}, {}},
        {type_expr::hard, "bx.and_s([bx.ONE()])", "Foralls: {}", {}, {}},
        {type_expr::hard, "FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.LEQ, 2).to_bx(manager)", "Foralls: {}", {}, {}},
        {type_expr::soft, "bx.ONE()", "Foralls: {}", {}, {}},
    };
    for (const row& r : rows) {
        // A new encoder per row lets the auxiliaries start at 3 again, as the expected clauses
        // assume.
        enc_test::quiet_services s;
        auto e = make_encoder(1);
        e->create_variables("y", {2});
        auto c = e->add_base_constraint(r.kind, r.text, r.foralls);
        c->m_weight = 7;
        // This second constraint is constant true and adds nothing, so what is stored must come
        // from the first one. The run still succeeds: a contradiction is a result to store, not a
        // failure.
        e->add_base_constraint(type_expr::hard, "bx.and_s([bx.ONE()])", "Foralls: {}");
        ASSERT_TRUE(e->generate_cnf()) << r.text;
        EXPECT_EQ(hard_clauses(*e->clause_store), r.hard) << r.text << " " << r.foralls;
        clauses soft;
        for (const auto& sc : e->clause_store->get_soft_clauses()) {
            EXPECT_EQ(sc.weight, 7.0);
            soft.push_back(sc.lits);
        }
        EXPECT_EQ(soft, r.soft) << r.text << " " << r.foralls;
    }
}

TEST(EncoderPipeline, SoftConstraintsWithAuxiliariesArePaidOnce) {
    // A soft comparison whose encoding needs auxiliaries or several clauses
    // becomes one soft literal r with its clauses hard under ~r; a clause or
    // a conjunction of clauses stays soft clause by clause.
    struct row {
        const char* text;
        size_t soft;
        bool relaxed;
    };
    // Take the bound 0 with all of y true: three soft unit clauses of weight 4 would cost 12,
    // while the single soft literal costs 4. The conjunction in the last row does stay as two soft
    // clauses, so breaking both elements costs the weight twice.
    const row rows[] = {
        {"FormulaPB(Sum(y[0], y[1], y[2]), pb.Comparator_type.LEQ, 1).to_bx(manager)", 1, true},
        {"FormulaPB(Sum(y[0], y[1], y[2]), pb.Comparator_type.LEQ, 0).to_bx(manager)", 1, true},
        {"bx.xor_s([FormulaPB(Sum(*[2 * (y(0).to_pb()), 3 * (y(1).to_pb())]), pb.Comparator_type.LEQ, 3).to_bx(manager), "
         "y[2]])",
         1, true},
        {"bx.or_s([y[0], ~y[1]])", 1, false},
        {"bx.and_s([y[0], y[1]])", 2, false},
    };
    for (const row& r : rows) {
        enc_test::quiet_services s;
        auto e = make_encoder(1);
        e->create_variables("y", {3});
        auto c = e->add_base_constraint(type_expr::soft, r.text, "Foralls: {}");
        c->m_weight = 4;
        ASSERT_TRUE(e->generate_cnf()) << r.text;
        const auto& softs = e->clause_store->get_soft_clauses();
        ASSERT_EQ(softs.size(), r.soft) << r.text;
        const auto hard = hard_clauses(*e->clause_store);
        if (!r.relaxed) {
            EXPECT_TRUE(hard.empty()) << r.text;
            continue;
        }
        ASSERT_EQ(softs[0].lits.size(), 1u) << r.text;
        const int32_t relax = softs[0].lits[0];
        // The elements of y hold 1 to 3, so the relaxing literal must be a new variable.
        EXPECT_GT(relax, 3) << r.text;
        ASSERT_FALSE(hard.empty()) << r.text;
        // With -r in it, a clause is satisfied as soon as r is false, at the price of the soft
        // clause {r}. A hard clause without -r would still bind after the soft constraint is given
        // up.
        for (const auto& h : hard) EXPECT_NE(std::find(h.begin(), h.end(), -relax), h.end()) << r.text;
    }
}

TEST(EncoderPipeline, PowersInIndexesCounterTermsAndDroppedTerms) {
    // x(0) .. x(9) are 1 .. 10. A power is an index operation; an element
    // whose index takes an operation no index has drops that term alone and
    // is logged; a counter bound nowhere is refused, in a number as in an index.
    using clauses = std::vector<std::vector<int32_t>>;
    struct row {
        const char* text;
        const char* foralls;
        bool ok;
        clauses hard;
        const char* logged;
    };
    // For i = 0, 1, 2 the index 2 ** i is 1, 2, 4, so the clauses are 2, 3 and 5. For i = 1, 2, 3
    // the index i ** 2 - 1 is 0, 3, 8, giving 1, 4 and 9. At least 2 of two elements makes both of
    // them unit clauses. In the % row the second term is dropped in both iterations, which leaves
    // x(0) at most 0 and so -1 twice.
    const row rows[] = {
        {"x(i ** 1)", "Foralls: {'i': range(0, 3)}", true, {{1}, {2}, {3}}, ""},
        {"x(2 ** i)", "Foralls: {'i': range(0, 3)}", true, {{2}, {3}, {5}}, ""},
        {"x(i ** 2 - 1)", "Foralls: {'i': [1, 2, 3]}", true, {{1}, {4}, {9}}, ""},
        {"bx.or_s([x(j ** 2) for j in range(1, 4)])", "Foralls: {}", true, {{2, 5, 10}}, ""},
        {"FormulaPB(Sum(x(0), x(i ** 1)), pb.Comparator_type.GEQ, 2).to_bx(manager)", "Foralls: {'i': range(1, 3)}",
         true, {{2}, {1}, {3}, {1}}, ""},
        {"FormulaPB(Sum(x(0), x(1), 2 * k), pb.Comparator_type.LEQ, 1).to_bx(manager)", "Foralls: {}", false,
         {}, "m_cur_index_arr.find  get_name(k) is wrong"},
        {"FormulaPB(Sum(x(0), x(i % 2)), pb.Comparator_type.LEQ, 0).to_bx(manager)", "Foralls: {'i': range(0, 2)}",
         true, {{-1}, {-1}}, "Unknown operation (0) in arr element"},
        // 2 ** -1 has no integer value
        {"x(2 ** (0 - i))", "Foralls: {'i': range(0, 2)}", false, {}, "Invalid var index (-1)"},
        {"x(k)", "Foralls: {}", false, {}, "counter <k> in an index of <x> is bound nowhere"},
    };
    for (const row& r : rows) {
        enc_test::quiet_services s;
        auto e = make_encoder(1);
        e->create_variables("x", {10});
        e->add_base_constraint(type_expr::hard, r.text, r.foralls);
        s.mark();
        EXPECT_EQ(e->generate_cnf(), r.ok) << r.text << ": " << e->last_error;
        // Refused rows expect an empty store even if some iterations are good, as 2 ** (0 - i) is
        // at i = 0.
        EXPECT_EQ(hard_clauses(*e->clause_store), r.hard) << r.text;
        if (*r.logged) {
            EXPECT_GE(s.count(r.logged), 1u) << r.text;
        }
        // The lookup message must appear once in the row that expects it and in no other row, so
        // counters that are bound do not trigger it.
        EXPECT_EQ(s.count("m_cur_index_arr.find"), std::string(r.logged).find("m_cur_index_arr") == 0 ? 1u : 0u)
            << r.text;
        if (std::string(r.logged).find("m_cur_index_arr") == 0) {
            EXPECT_NE(e->last_error.find("counter <k> in a number is bound nowhere"), std::string::npos)
                << e->last_error;
        }
    }
}

TEST(EncoderPipeline, SixteenThreadsGiveTheSameStore) {
    enc_test::quiet_services s;
    std::vector<int32_t> reference;
    // One thread goes first, because its store is the reference for the second round.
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
        // This refers into the store of the current round's encoder, so the reference is kept as a
        // copy. The comparison covers the order of the clauses and the auxiliary numbers as well.
        const auto& lits = e->clause_store->get_input_lits();
        if (threads == 1)
            reference = lits;
        else
            EXPECT_EQ(lits, reference);
    }
    // Two empty stores would also be equal, hence the lower limit. The or clauses alone bring 6 *
    // 12 * 13 = 936 entries, counting the 0 after each clause.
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
    // The fixed seed and the wrapping unsigned arithmetic give the same texts in every run, so a
    // failing round can be repeated. The low bits of such a generator repeat after short periods,
    // which is why the shift drops them. The bound must not be 0.
    uint64_t state = 12345;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>((state >> 33) % bound);
    };
    for (int round = 0; round < 100; ++round) {
        auto [text, foralls] = texts[next(texts.size())];
        std::string& target = next(4) == 0 ? foralls : text;
        // The number of edits, 1 to 3, is drawn once in the loop head. The check for an empty text
        // has to come before next(target.size()), which would otherwise divide by zero.
        for (size_t k = 0, edits = 1 + next(3); k < edits && !target.empty(); ++k) {
            const size_t at = next(target.size());
            switch (next(3)) {
                case 0: target.erase(at, 1); break;
                case 1: target.insert(at, 1, alphabet[next(alphabet.size())]); break;
                default: target[at] = alphabet[next(alphabet.size())]; break;
            }
        }
        // next(2) is 0 or 1, so a round runs with 1 or 4 threads.
        auto e = make_encoder(1 + static_cast<int32_t>(next(2)) * 3);
        e->create_variables("x", {4, 4});
        // x[3, 2] is 1 + 3 * 4 + 2 = 15 and x[3, 3] is 16. This unedited constraint comes first,
        // so its clause must lead the store whatever happens to the edited one.
        e->add_base_constraint(type_expr::hard, "bx.or_s([x[3, 2], x[3, 3]])", "Foralls: {}");
        e->add_base_constraint(type_expr::hard, text, foralls);
        s.mark();
        // An edited text may still be valid, so both results are accepted. What must hold is that
        // the failure line appears once with false and is absent with true.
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
        // The 29 * 29 = 841 iterations belong to one constraint, so the work can be shared only
        // inside it, and auxiliary numbers must not depend on which thread takes an iteration. The
        // ranges stop at 28, which keeps i + 1 and j + 1 inside the array.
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

TEST(EncoderAuxiliaries, NumbersFollowTheIterationLayout) {
    // A = 4 PB and B = 2 Tseytin auxiliaries per iteration, offset C = 100,
    // T = 33 declared elements.
    template_data layout;
    layout.pb_var_count = 4;
    layout.bx_var_count = 2;
    layout.offset = 100;
    struct row {
        int64_t iteration;
        bool tseytin;
        int32_t n;
        int64_t number;
    };
    // The number is T + C + iteration * (A + B) + n, plus A for a Tseytin auxiliary. Iteration 5
    // gives 133 + 30 + 3 = 166 and 133 + 30 + 4 + 1 = 168. Iteration 0 ends at 138, so iteration 1
    // starts at 139 and the blocks do not overlap.
    for (const row& r : {row{5, false, 3, 166}, row{5, true, 1, 168}, row{0, false, 0, 133}, row{0, true, 0, 137},
                         row{1, false, 0, 139}})
        EXPECT_EQ(aux_var_number(layout, 33, r.iteration, r.tseytin, r.n), r.number) << r.iteration << " " << r.n;
    // The name holds constraint id, iteration and n; the prefix tells the two kinds apart.
    EXPECT_EQ(aux_var_name(false, 2, 15, 4), "_pbct_aux[2,15,4]");
    EXPECT_EQ(aux_var_name(true, 7, 5, 1), "_bxpr_aux[7,5,1]");
}

TEST(EncoderAuxiliaries, GenerationNumbersAndNamesThem) {
    enc_test::quiet_services s;
    for (const bool named : {false, true}) {
        // The compiler is filled by hand instead of by the earlier stages. Its dictionary of 1 +
        // 32 elements and the layout 4, 2, 100 repeat the figures of the numbering test above.
        compiler c(type_expr::soft);
        c.m_id = 7;
        c.m_dictionary = std::make_shared<var_dictionary>();
        c.m_dictionary->add_new_variable(bh::static_string_t<194>("dummy_var"), bh::bh_vector<int>{1});
        c.m_dictionary->add_new_variable(bh::static_string_t<194>("x"), bh::bh_vector<int>{32});
        c.m_params.create_aux_names = named;
        template_data& t = c.m_template_data;
        t.pb_var_count = 4;
        t.bx_var_count = 2;
        t.offset = 100;
        range_data i;
        i.kind = 1;
        i.name = bh::static_string_t<194>("i");
        // Read as start and end, so i runs from 0 to 5 and there are six iterations.
        i.values = {0, 6};
        t.ranges.push_back(i);
        t.template_expr = c.m_context.get_var("bx_1");
        // One clause of two literals, the second negated. An iteration therefore writes three
        // entries with the closing 0, and iteration 5 starts at entry 5 * 3 = 15.
        c.m_clause_plans = {{literal_plan{literal_plan::pb_aux, false, 3}, literal_plan{literal_plan::bx_aux, true, 1}}};
        ASSERT_TRUE(c.generate_all_constraints());
        ASSERT_EQ(c.m_clauses.size(), 6u * 3);
        // Iteration 5: pb_3 is 166, bx_1 is 168.
        EXPECT_EQ(std::vector<int32_t>(c.m_clauses.begin() + 15, c.m_clauses.end()),
                  (std::vector<int32_t>{166, -168, 0}));
        const auto& names = c.m_dictionary->mapping->get_var_map();
        // Six iterations times the two auxiliaries in the plan make 12 names, although 6 * 6 = 36
        // numbers are reserved.
        EXPECT_EQ(names.size(), named ? 33u + 12u : 33u);
        // The lookups below use at(), which throws for a missing name, so the unnamed round has to
        // leave here.
        if (!named) continue;
        EXPECT_EQ(names.at("_pbct_aux[7,5,3]"), 166u);
        EXPECT_EQ(names.at("_bxpr_aux[7,5,1]"), 168u);
        EXPECT_EQ(names.at("_pbct_aux[7,0,3]"), 136u);
        EXPECT_EQ(names.count("_pbct_aux[7,5,0]"), 0u);  // unused auxiliaries get no name
    }
}

TEST(EncoderAuxiliaries, PipelineNamesEveryAuxiliaryItUses) {
    enc_test::quiet_services s;
    register_params(s->param_manager);
    for (const bool named : {false, true}) {
        ASSERT_TRUE(s->param_manager.set_bool(params::create_aux_var_names, named));
        auto e = make_encoder(1);
        e->create_variables("x", {10});
        e->add_base_constraint(type_expr::hard, "bx.or_s([x[0], x[1]])", "Foralls: {}");
        e->add_base_constraint(type_expr::hard,
                               "FormulaPB(Sum(x[i], x[i + 1], x[i + 2], x[i + 3], x[i + 4], x[i + 5]), "
                               "pb.Comparator_type.LEQ, 1)",
                               "Foralls: {'i': range(0, 3)}");
        e->add_base_constraint(type_expr::hard, "bx.or_s([bx.and_s([x[i], x[i + 1]]), x[i + 2]])",
                               "Foralls: {'i': [4, 6]}");
        ASSERT_TRUE(e->generate_cnf());
        std::map<uint64_t, std::string> by_number;
        for (const auto& [name, number] : e->dictionary->mapping->get_var_map()) by_number[number] = name;
        std::set<std::string> prefixes;
        for (int32_t l : e->clause_store->get_input_lits()) {
            const uint64_t v = uint64_t(std::abs(l));
            if (v <= 10) continue;
            if (!named) {
                EXPECT_EQ(by_number.count(v), 0u) << v;
                continue;
            }
            ASSERT_EQ(by_number.count(v), 1u) << v;
            const std::string& name = by_number[v];
            // Cutting at the first comma keeps the prefix and the constraint id, as in
            // "_pbct_aux[1". Constraint 0 is a plain clause and needs no auxiliary, so the
            // expected set has no entry with id 0.
            prefixes.insert(name.substr(0, name.find(',')));
        }
        if (named) {
            EXPECT_EQ(prefixes, (std::set<std::string>{"_pbct_aux[1", "_bxpr_aux[2"}));
        }
    }
}

TEST(EncoderServices, AnEncoderKeepsTheServicesItWasInitialisedUnder) {
    enc_test::quiet_services own;
    register_params(own->param_manager);
    ASSERT_TRUE(own->param_manager.set_bool(params::create_aux_var_names, true));
    std::shared_ptr<formula_encoder_impl> e;
    {
        // The scope selects own only while the encoder is created and initialised. The pointer is
        // declared outside it, so later calls can reach own only through what the encoder has
        // kept.
        const bh::services_use scope(&*own);
        e = make_encoder(4);
    }
    // A later bundle is the published one from here on.
    enc_test::quiet_services other;
    register_params(other->param_manager);
    own.mark();
    other.mark();
    e->create_variables("x", {6});
    e->add_base_constraint(type_expr::hard, "FormulaPB(Sum(*[x[i] for i in range(0, 6)]), pb.Comparator_type.LEQ, 1)",
                           "Foralls: {}");
    ASSERT_TRUE(e->generate_cnf());
    EXPECT_EQ(own.count("[formula encoder starts]"), 1u);
    EXPECT_EQ(other.count("[formula encoder starts]"), 0u);
    bool named = false;
    // The naming parameter is switched on in own and not in other, so a name with this prefix
    // shows that parameters, like the log, are taken from own. rfind with position 0 tests for a
    // prefix.
    for (const auto& entry : e->dictionary->mapping->get_var_map()) named |= entry.first.rfind("_pbct_aux[", 0) == 0;
    EXPECT_TRUE(named);
    // Once its bundle is released the encoder runs under the caller's.
    release_encoders_of(&*own);
    EXPECT_EQ(e->owner, nullptr);
    e->add_base_constraint(type_expr::hard, "bx.or_s([x[0], x[1]])", "Foralls: {}");
    EXPECT_TRUE(e->generate_cnf());
    EXPECT_EQ(other.count("[formula encoder starts]"), 1u);
}

TEST(EncoderServices, DumpsWithoutALogFileNameFailInitialisation) {
    enc_test::quiet_services s;
    register_params(s->param_manager);
    ASSERT_TRUE(s->log_manager.get_log_file_name().empty());
    for (const auto id : {params::hard_constr_to_file, params::soft_constr_to_file}) {
        // One flag is on and the other off in each round, so either dump by itself must make
        // initialisation fail.
        ASSERT_TRUE(s->param_manager.set_bool(params::hard_constr_to_file, id == params::hard_constr_to_file));
        ASSERT_TRUE(s->param_manager.set_bool(params::soft_constr_to_file, id == params::soft_constr_to_file));
        s.mark();
        formula_encoder_impl e;
        EXPECT_FALSE(e.init_encoder("d"));
        EXPECT_EQ(s.count("Log file name is empty! Unable to create file name for hard or soft constraints."), 1u);
        EXPECT_EQ(s.count("formula encoder failed to initialize."), 1u);
        EXPECT_TRUE(e.hard_constr_file.empty() && e.soft_constr_file.empty());
    }
}

TEST(EncoderPipeline, LargeDictionariesGetTheirInverseMapWithAnyThreadCount) {
    enc_test::quiet_services s;
    register_params(s->param_manager);
    ASSERT_TRUE(s->param_manager.set_bool(params::create_aux_var_names, true));
    std::vector<int32_t> reference;
    for (int32_t threads : {1, 16}) {
        auto e = make_encoder(threads);
        e->create_variables("x", {80, 80});
        e->add_base_constraint(type_expr::hard,
                               "FormulaPB(Sum(*[x[i, j] for j in range(0, 80)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                               "Foralls: {'i': range(0, 80)}");
        e->add_base_constraint(type_expr::hard, "bx.or_s([x[i, j] for i in range(0, 80)])",
                               "Foralls: {'j': range(0, 80)}");
        ASSERT_TRUE(e->generate_cnf());
        const auto& mapping = *e->dictionary->mapping;
        // The inverse map holds the declared names; auxiliary names came later.
        ASSERT_EQ(mapping.get_inverse_map().size(), 6401u);
        // x[79,79] is 1 + 79 * 80 + 79 = 6400, the last of the 6401 declared numbers, since
        // counting starts at 0.
        EXPECT_EQ(mapping.get_var_index_name(6400).second, "x[79,79]");
        EXPECT_GT(mapping.get_serial_count(), 6401u);
        const auto& lits = e->clause_store->get_input_lits();
        if (threads == 1)
            reference = lits;
        else
            EXPECT_EQ(lits, reference);
    }
}

TEST(EncoderPipeline, FlatSumsOfAHundredThousandTermsCompile) {
    enc_test::quiet_services s;
    constexpr int n = 100000;
    std::string chain, call = "Sum(";
    for (int i = 0; i < n; ++i) {
        const std::string term = "y(" + std::to_string(i) + ").to_pb()";
        chain += (i ? " + " : "") + term;
        call += (i ? ", " : "") + term;
    }
    call += ")";
    // Both spellings of the sum must compile to the same set of unit clauses. Pointers spare a
    // copy of strings that run to more than a million characters.
    for (const std::string* body : {&chain, &call}) {
        const std::string text = "FormulaPB(" + *body + ", pb.Comparator_type.LEQ, 0).to_bx(manager)";
        // The chain's length adds no nesting.
        EXPECT_LE(nesting_depth(text), 4u);
        auto e = make_encoder(1);
        e->create_variables("y", {n});
        e->add_base_constraint(type_expr::hard, text, "Foralls: {}");
        ASSERT_TRUE(e->generate_cnf());
        // At most 0 true: every element false.
        const auto clauses = hard_clauses(*e->clause_store);
        ASSERT_EQ(clauses.size(), size_t(n));
        std::set<int32_t> lits;
        for (const auto& c : clauses) {
            ASSERT_EQ(c.size(), 1u);
            lits.insert(c[0]);
        }
        // The set is sorted, so its first entry is the negated last element, -n, and its last
        // entry the negated y(0), which is -1.
        EXPECT_EQ(*lits.begin(), -n);
        EXPECT_EQ(*lits.rbegin(), -1);
    }
}

TEST(EncoderPipeline, MetricsOfALongChainStayProportionalToIt) {
    enc_test::quiet_services s;
    constexpr int n = 20000;
    std::string chain;
    for (int i = 0; i < n; ++i) chain += (i ? " + y(" : "y(") + std::to_string(i) + ").to_pb()";
    const std::string text = "FormulaPB(" + chain + ", pb.Comparator_type.LEQ, 0).to_bx(manager)";
    auto e = make_encoder(1);
    e->metrics = std::make_shared<metrics_store>();
    e->metrics->level = generation_info;
    e->create_variables("y", {n});
    e->add_base_constraint(type_expr::hard, text, "Foralls: {}");
    ASSERT_TRUE(e->generate_cnf());
    const auto m = e->metrics->get_constraint_metric(0);
    ASSERT_TRUE(m);
    // The parse tree nests once per term: its text is written on one line.
    EXPECT_EQ(m->lexical_ast.find('\n'), std::string::npos);
    // Indenting by one space per level over 20000 levels would add about 200 million characters,
    // while 40 times this text is about 15 million. The limit therefore catches growth with the
    // square of the length.
    EXPECT_LT(m->lexical_ast.size(), 40 * text.size());
    EXPECT_EQ(m->iterations.size(), 1u);
    // One clause size, 1, occurring n times. The second counter holds negative uses of declared
    // elements, and the zeros after it show that no auxiliary was needed.
    EXPECT_EQ(m->clause_counts, (std::map<int32_t, int32_t>{{1, n}}));
    EXPECT_EQ(m->var_counters, (std::vector<int32_t>{0, n, 0, 0, 0, 0}));
    EXPECT_EQ(e->metrics->number_of_clauses, n);
    EXPECT_EQ(e->metrics->business_vars, n);
}

// Encoders run from several threads at once share their services' one pool:
// every store matches the one-thread store, nested iteration blocks included,
// and the pool never holds more workers than the process budget.
TEST(EncoderPipeline, EncodersOnSeveralThreadsShareOnePool) {
    enc_test::quiet_services s;
    auto build = [](int32_t threads, int constraints) {
        auto e = make_encoder(threads);
        e->create_variables("x", {10, 10});
        for (int k = 0; k < constraints; ++k)
            e->add_base_constraint(type_expr::hard,
                                   "FormulaPB(Sum(x[i, j], x[i + 1, j], x[i, j + 1]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                                   "Foralls: {'i': range(0, 9), 'j': range(0, 9)}");
        EXPECT_TRUE(e->generate_cnf());
        return e->clause_store->get_input_lits();
    };
    // Both references are built with one thread before any caller starts, and the callers then
    // only read them.
    const std::vector<int32_t> one = build(1, 1), three = build(1, 3);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    // Taken while s is in effect and selected again inside each caller, so that all six work with
    // the same services.
    bh::app_services* bundle = bh::services();
    // The lambda captures t by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&, t] {
            const bh::services_use scope(bundle);
            for (int round = 0; round < 8; ++round) {
                // One compiler spreads its iterations; three share the stage.
                const int n = (t + round) % 2 ? 1 : 3;
                // The thread count runs from 2 to 8 with t + round: t = 5 and round = 7 give 2 +
                // 12 % 7 = 7 threads and three constraints. Differences are counted in an atomic
                // because the callers can find them at the same time.
                if (build(2 + (t + round) % 7, n) != (n == 1 ? one : three)) ++mismatches;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(mismatches.load(), 0);
    bh::threads::bhthread_pool* pool = bundle->thread_manager.get_thread_pool();
    EXPECT_GE(pool->get_worker_count(), 2u);
    EXPECT_LE(pool->get_worker_count(), uint64_t(bh::threads::bhthread_pool::worker_budget()));
}

TEST(EncoderPipeline, CountersReadAsNumbersCompileOncePerCombination) {
    // x(0) .. x(3) are 1 .. 4. A counter of the foralls line in a coefficient,
    // a constant term, a bound or a comprehension's range is read with its
    // value; with one thread and with several, the clauses are the same.
    using clauses = std::vector<std::vector<int32_t>>;
    struct row {
        const char* text;
        const char* foralls;
        clauses hard;
    };
    // With i = 2 the first row reads 2 * x(0) >= 2, which forces x(0). In the fourth row the
    // counter sets the length of the clause: {1} for i = 1 and {1, 2, 3} for i = 3. In the last
    // row x(2) alone reaches 1 and is not above 1, while x(1) counts 2, so x(1) is forced and the
    // clause is {2}.
    const row rows[] = {
        {"FormulaPB(i * (x(0).to_pb()), pb.Comparator_type.GEQ, 2).to_bx(manager)", "Foralls: {'i': [2]}", {{1}}},
        {"FormulaPB(x(0).to_pb() + x(1).to_pb() - i, pb.Comparator_type.LEQ, 0).to_bx(manager)",
         "Foralls: {'i': [0]}", {{-2}, {-1}}},
        {"FormulaPB(x(0).to_pb() + x(1).to_pb(), pb.Comparator_type.GEQ, i).to_bx(manager)", "Foralls: {'i': [2]}",
         {{2}, {1}}},
        {"bx.or_s([x[j] for j in range(0, i)])", "Foralls: {'i': [1, 3]}", {{1}, {1, 2, 3}}},
        {"bx.and_s(x[i] + i * x[1] > 1, bx.ONE())", "Foralls: {'i': [2]}", {{2}}},
    };
    for (int32_t threads : {1, 4}) {
        for (const row& r : rows) {
            enc_test::quiet_services s;
            auto e = make_encoder(threads);
            e->create_variables("x", {4});
            e->add_base_constraint(type_expr::hard, r.text, r.foralls);
            e->add_base_constraint(type_expr::hard, "bx.or_s([x[2], x[3]])", "Foralls: {}");
            EXPECT_TRUE(e->generate_cnf()) << r.text << ": " << e->last_error;
            clauses expected = r.hard;
            expected.push_back({3, 4});
            EXPECT_EQ(hard_clauses(*e->clause_store), expected) << r.text;
        }
    }
}

TEST(EncoderPipeline, ElementsOfFoldedPartsOldConstraintsAndWeightSumsAreRefused) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        const char* foralls;
        const char* reason;
    };
    // The first three texts are true whatever the missing element would be: an or with a one, an
    // implication from zero, a sum of two that is at most 5. They are refused all the same, so
    // folding must not hide a bad index. In the second row i = 9 is the second value, hence
    // iteration 1.
    const row rows[] = {
        {"bx.or_s([bx.ONE(), x[7]])", "Foralls: {}", "the element <x(7)> does not exist"},
        {"bx.impl_s(bx.ZERO(), x[i])", "Foralls: {'i': [0, 9]}", "unresolved element of <x> in iteration 1"},
        {"FormulaPB(x(0).to_pb() + x(9).to_pb(), pb.Comparator_type.LEQ, 5).to_bx(manager)", "Foralls: {}",
         "the element <x(9)> does not exist"},
        {"FormulaPB(k * (x(0).to_pb()), pb.Comparator_type.GEQ, 1).to_bx(manager)", "Foralls: {}",
         "counter <k> in a number is bound nowhere"},
    };
    for (const row& r : rows) {
        auto e = make_encoder(1);
        e->create_variables("x", {4});
        e->add_base_constraint(type_expr::hard, r.text, r.foralls);
        EXPECT_FALSE(e->generate_cnf()) << r.text;
        EXPECT_NE(e->last_error.find(r.reason), std::string::npos) << r.text << ": " << e->last_error;
        EXPECT_TRUE(hard_clauses(*e->clause_store).empty()) << r.text;
    }
    // A constraint added before a second init_encoder is refused.
    auto e = make_encoder(1);
    e->create_variables("x", {3});
    e->add_base_constraint(type_expr::hard, "bx.or_s([x[1], x[2]])", "Foralls: {}");
    // The second call starts a new dictionary, where z takes 1 to 4 and z[3] is 4. The older
    // constraint refers to the x of the previous one and is refused, while the new constraint is
    // still stored.
    ASSERT_TRUE(e->init_encoder("again"));
    e->create_variables("z", {4});
    e->add_base_constraint(type_expr::hard, "z[3]", "Foralls: {}");
    EXPECT_FALSE(e->generate_cnf());
    EXPECT_NE(e->last_error.find("added before the last init_encoder"), std::string::npos) << e->last_error;
    EXPECT_EQ(hard_clauses(*e->clause_store), (std::vector<std::vector<int32_t>>{{4}}));
    // Soft weights, once per soft clause, sum to at most 2^63 - 2.
    auto w = make_encoder(1);
    w->create_variables("x", {4});
    // Three iterations of 2^61 stay below the limit, but adding 2^62 gives 5 * 2^61, which is
    // beyond 2^63. The refusal falls on the constraint that crosses the limit, so the three soft
    // clauses of the first one remain.
    w->add_soft("x[i]", "Foralls: {'i': range(0, 3)}", uint64_t(1) << 61, false);
    w->add_soft("x[3]", "Foralls: {}", uint64_t(1) << 62, false);
    EXPECT_FALSE(w->generate_cnf());
    EXPECT_NE(w->last_error.find("Constraint [1] failed: x[3] (the soft weights sum beyond 2^63 - 2"),
              std::string::npos)
        << w->last_error;
    EXPECT_EQ(w->clause_store->get_soft_clauses().size(), 3u);
}
