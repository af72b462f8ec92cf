// Projection checks: every encoder and every front-end choice, on a generated
// family of constraints, gives clauses whose models projected onto the
// original variables are exactly the constraint's solutions.

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>

#include "pbl_support.h"

namespace {

using namespace pbl_test;
using PBL::PBConfigClass;

// Pairs a label with a change to the encoder configuration. The label goes into the failure
// messages, and the entry labelled "default" also switches on the statistics checks in the first
// test, so that name must stay in step with the comparison there.
struct Setting {
    std::string name;
    std::function<void(PBConfigClass&)> apply;
};

// Builds the list the first test loops over. Each entry is applied to a freshly made
// configuration, so it sets just the fields it wants to differ and inherits nothing from the entry
// before it.
std::vector<Setting> settings() {
    std::vector<Setting> s;
    using PB = PBL::PB2CNF_PB_Encoder;
    using AMK = PBL::PB2CNF_AMK_Encoder;
    using AMO = PBL::PB2CNF_AMO_Encoder;
    s.push_back({"default", [](PBConfigClass&) {}});
    // Each of these three loops forces one encoder for one class of constraint and leaves the
    // other two choices at their defaults. The lambda captures e by value because it runs long
    // after the loop variable is gone.
    for (PB e : {PB::BDD, PB::SWC, PB::SORTINGNETWORKS, PB::ADDER, PB::BINARY_MERGE})
        s.push_back({"pb=" + std::to_string(static_cast<int>(e)), [e](PBConfigClass& c) { c.pb_encoder = e; }});
    for (AMK e : {AMK::BDD, AMK::CARD})
        s.push_back({"amk=" + std::to_string(static_cast<int>(e)), [e](PBConfigClass& c) { c.amk_encoder = e; }});
    for (AMO e : {AMO::NESTED, AMO::BDD, AMO::BIMANDER, AMO::COMMANDER, AMO::KPRODUCT, AMO::BINARY, AMO::PAIRWISE})
        s.push_back({"amo=" + std::to_string(static_cast<int>(e)), [e](PBConfigClass& c) { c.amo_encoder = e; }});
    // Passes the raw value 9 through a cast instead of a named enumerator; the clauses must still
    // describe the constraint exactly.
    s.push_back({"amo=9", [](PBConfigClass& c) { c.amo_encoder = static_cast<AMO>(9); }});
    s.push_back({"bimander sqrt", [](PBConfigClass& c) {
                     c.amo_encoder = AMO::BIMANDER;
                     c.bimander_m_is = PBL::BIMANDER_M_IS::N_SQRT;
                 }});
    s.push_back({"bimander fixed 2", [](PBConfigClass& c) {
                     c.amo_encoder = AMO::BIMANDER;
                     c.bimander_m_is = PBL::BIMANDER_M_IS::FIXED;
                     c.bimander_m = 2;
                 }});
    // The generated constraints range over six variables, so a splitting threshold of 3 keeps the
    // splitting branch within reach of such short literal lists.
    s.push_back({"kproduct small", [](PBConfigClass& c) {
                     c.amo_encoder = AMO::KPRODUCT;
                     c.k_product_minimum_lit_count_for_splitting = 3;
                     c.k_product_k = 3;
                 }});
    s.push_back({"commander k2", [](PBConfigClass& c) {
                     c.amo_encoder = AMO::COMMANDER;
                     c.commander_encoding_k = 2;
                 }});
    // Sets tuning values at the very low end without choosing an encoder, so they matter wherever
    // the default selection happens to use them. The result still has to be exact.
    s.push_back({"below domain", [](PBConfigClass& c) {
                     c.commander_encoding_k = 1;
                     c.k_product_k = 1;
                     c.k_product_minimum_lit_count_for_splitting = 2;
                     c.bimander_m_is = PBL::BIMANDER_M_IS::FIXED;
                     c.bimander_m = 0;
                 }});
    // Both classes are sent to the BDD encoder, so the two BDD switches are tried on weighted
    // constraints as well as on at-most-k ones.
    s.push_back({"bdd recursive, no robdd", [](PBConfigClass& c) {
                     c.pb_encoder = PB::BDD;
                     c.amk_encoder = AMK::BDD;
                     c.use_recursive_bdd_test = true;
                     c.use_real_robdds = false;
                 }});
    s.push_back({"binary merge gac", [](PBConfigClass& c) {
                     c.pb_encoder = PB::BINARY_MERGE;
                     c.use_gac_binary_merge = true;
                 }});
    s.push_back({"binary merge gac all bits", [](PBConfigClass& c) {
                     c.pb_encoder = PB::BINARY_MERGE;
                     c.use_gac_binary_merge = true;
                     c.binary_merge_no_support_for_single_bits = false;
                 }});
    s.push_back({"binary merge watch dog", [](PBConfigClass& c) {
                     c.pb_encoder = PB::BINARY_MERGE;
                     c.use_watch_dog_encoding_in_binary_merger = true;
                 }});
    s.push_back({"sorting networks cached", [](PBConfigClass& c) {
                     c.pb_encoder = PB::SORTINGNETWORKS;
                     c.use_formula_cache = true;
                 }});
    s.push_back({"dup literal check", [](PBConfigClass& c) { c.check_for_dup_literals = true; }});
    s.push_back({"best without adder room", [](PBConfigClass& c) { c.max_clauses_per_constraint = 40; }});
    return s;
}

class PblSemantics : public PblTest {};

// Runs each setting over the same constraints and compares solution sets. The variable numbers are
// kept apart on purpose: 1 to 6 belong to the constraint, 7 to the constraint's own conditional,
// 13 to the caller's conditional, and auxiliary variables start at 16. Changing n moves them all
// together, but an overlap would make the projection meaningless.
TEST_F(PblSemantics, EveryChoiceEncodesExactlyTheConstraint) {
    constexpr int n = 6;
    // The fixed seed gives the same constraints on each run, so a reported failure can be
    // reproduced.
    std::mt19937 rng(20261218);
    std::vector<PBL::PBConstraint> cs = family(rng, 300, n, false);
    std::vector<PBL::PBConstraint> conditional = family(rng, 150, n, true);
    cs.insert(cs.end(), conditional.begin(), conditional.end());
    // Unit weights with a literal and its negation: the merge keeps the
    // literal count, so these take the at-most-k and at-most-one encoders.
    const std::vector<PBL::WeightedLit> pair = {{1, 1}, {-1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    for (int64_t k : {1, 2, 3, 4})
        for (size_t m : {4u, 5u, 6u}) {
            // Takes the first m literals. With m = 4 they are 1, -1, 2 and 3, and since 1 and -1
            // always add exactly one, the sum is 1 + x2 + x3. A bound of k = 1 then forces both x2
            // and x3 to false.
            const std::vector<PBL::WeightedLit> lits(pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(m));
            cs.emplace_back(lits, PBL::Comparator::LEQ, k);
            // The upper bound comes first and the lower one second, so k = 1 with m = 4 asks for 1
            // <= 1 + x2 + x3 <= 2, which excludes just the case where x2 and x3 are both true.
            cs.emplace_back(lits, PBL::Comparator::BOTH, k + 1, k);
        }
    for (const Setting& setting : settings()) {
        auto config = std::make_shared<PBConfigClass>();
        setting.apply(*config);
        // One encoder object handles all constraints of a setting, so anything a call leaves
        // behind in it would show up as a wrong encoding of a later constraint.
        PBL::PB2CNF pb2cnf(config);
        int failures = 0;
        for (const PBL::PBConstraint& c : cs) {
            PBL::VectorClauseDatabase db(config);
            db.add_conditional(n + 7);  // a caller's own conditional stays untouched
            PBL::AuxVarManager aux(n + 10);
            std::vector<int32_t> taken;
            // Records each number the manager hands out. The loop over the clauses uses the list
            // to tell a properly requested auxiliary variable from one an encoder made up.
            aux.start_remember_returned_variables(taken);
            pb2cnf.encode(c, db, aux);
            // An encoder may add conditionals of its own while it works, but must take them off
            // again. Afterwards the list has to hold the caller's 13 and nothing else, or later
            // clauses would be weakened.
            ASSERT_EQ(db.get_conditionals(), std::vector<int32_t>{n + 7}) << setting.name << ": " << text_of(c);
            // every clause carries the caller's conditional; strip it, check the variables used
            Clauses clauses;
            const std::set<int32_t> aux_vars(taken.begin(), taken.end());
            for (auto cl : *db.get_clauses()) {
                // A conditional appears in a clause as its negation, here -13, which makes the
                // clause true whenever 13 is false. The search runs on a copy of the clause, so
                // erasing the literal leaves the database as it was.
                auto it = std::find(cl.begin(), cl.end(), -(n + 7));
                ASSERT_TRUE(it != cl.end()) << setting.name << ": clause without the caller's conditional";
                cl.erase(it);
                for (int32_t l : cl) {
                    const int32_t v = l > 0 ? l : -l;
                    // Variables up to 7 are the constraint's own and its conditional. Anything
                    // higher must have come from the manager; a stray number could collide with a
                    // variable used elsewhere in the caller's formula.
                    ASSERT_TRUE(v <= n + 1 || aux_vars.count(v)) << setting.name << ": variable " << v
                                                                 << " not from the manager in " << text_of(c);
                }
                clauses.push_back(cl);
            }
            // With a conditional, variable 7 counts as an original variable, so the comparison
            // also covers the assignments where the conditional is false. Without one the
            // projection stays on 1 to 6.
            const int orig = c.get_conditionals().empty() ? n : n + 1;
            std::string first;
            // Gets the number of assignments of the original variables on which the clauses and
            // the constraint disagree, and a text for the first of them. Auxiliary variables are
            // projected away, so their values don't matter as long as some choice satisfies the
            // clauses.
            const int bad = projection_mismatches(
                clauses, orig, max_var_of(clauses, orig), [&](uint64_t mask) { return satisfied(c, mask); }, &first);
            // The short circuit raises the counter on real mismatches only. Three of them are
            // printed per setting, while the total is still checked after the loop.
            if (bad != 0 && failures++ < 3)
                ADD_FAILURE() << setting.name << ": " << text_of(c) << " -> " << text_of(clauses) << ": " << first;
        }
        EXPECT_EQ(failures, 0) << setting.name;
        if (setting.name == "default") {
            // the family reaches every class and the trivial cases
            const PBL::statistic& st = *pb2cnf.get_pre_encoder_statistic();
            // These lower limits guard the generator: if a change to it stopped producing one of
            // the classes, the test would otherwise keep passing while checking less.
            EXPECT_GT(st.amo, 5);
            EXPECT_GT(st.amk, 5);
            EXPECT_GT(st.pb, 50);
            EXPECT_GT(st.trivial, 20);
            EXPECT_GT(st.clause, 5);
        }
    }
}

// Each encoder on its own, on pre-encoded constraints of its class.
TEST_F(PblSemantics, EachEncoderDirectly) {
    constexpr int n = 6;
    std::mt19937 rng(7);
    // The encoders are members of pb2cnf and are called through pointers to it, so pb2cnf has to
    // outlive both tables below.
    auto config = std::make_shared<PBConfigClass>();
    PBL::PB2CNF pb2cnf(config);
    // An at-most-one constraint is also an at-most-k and a weighted one, so it can be given to the
    // more general encoders too. The reverse doesn't hold, which is why the second table is
    // shorter.
    std::vector<std::pair<std::string, PBL::Encoder*>> amo = {
        {"nested", &pb2cnf.amo_encoder},         {"ladder", &pb2cnf.bdd_seq_amo_encoder},
        {"bimander", &pb2cnf.bimander_amo_encoder}, {"commander", &pb2cnf.commander_encoder},
        {"kproduct", &pb2cnf.k_product_encoder}, {"binary", &pb2cnf.binary_amo_encoder},
        {"naive", &pb2cnf.naive_amo_encoder},    {"adder", &pb2cnf.adder_encoder},
        {"bdd", &pb2cnf.bdd_encoder},            {"card", &pb2cnf.card_encoder},
        {"swc", &pb2cnf.swc_encoder},            {"sorting", &pb2cnf.sorting_networks}};
    std::vector<std::pair<std::string, PBL::Encoder*>> general = {
        {"adder", &pb2cnf.adder_encoder}, {"bdd", &pb2cnf.bdd_encoder},   {"swc", &pb2cnf.swc_encoder},
        {"sorting", &pb2cnf.sorting_networks}};
    int checked = 0;
    for (const PBL::PBConstraint& c : family(rng, 400, n, true)) {
        PBL::VectorClauseDatabase pre(config);
        PBL::PreEncoder pe(config, nullptr);
        // Simplification may write clauses into pre and return what is left as s. The original
        // constraint is equivalent to both together, not to s alone.
        const PBL::SimplePBConstraint s = pe.pre_encode(c, pre);
        // There is nothing of a known class to hand to an encoder here, and the skipped constraint
        // isn't counted in checked.
        if (s.get_type() == PBL::PBTYPE::DONTCARE) continue;
        const bool is_amo = s.get_type() == PBL::PBTYPE::AMO;
        const bool is_amk = s.get_type() == PBL::PBTYPE::AMK;
        // A copy, because the next two lines may append encoders that suit this constraint alone.
        auto list = is_amo ? amo : general;
        if (is_amk) list.push_back({"card", &pb2cnf.card_encoder});
        // Binary merge is tried on plain upper bounds only; constraints with a lower bound as well
        // are left to the other encoders.
        if (s.get_comparator() == PBL::Comparator::LEQ) list.push_back({"binary merge", &pb2cnf.binary_merge});
        for (const auto& [name, enc] : list) {
            // Each encoder starts from the clauses of the simplification. Without them the
            // comparison with c would miss whatever was already settled there, such as fixed
            // literals.
            PBL::VectorClauseDatabase db(config, *pre.get_clauses());
            PBL::AuxVarManager aux(n + 10);
            enc->encode(s, db, aux);
            ASSERT_TRUE(db.get_conditionals().empty()) << name;
            const Clauses& clauses = *db.get_clauses();
            std::string first;
            // Compares against the original c, not the simplified s, so a mistake in either step
            // is noticed. Variable 7 is always projected here, since this family is generated with
            // conditionals.
            const int bad = projection_mismatches(
                clauses, n + 1, max_var_of(clauses, n + 1), [&](uint64_t mask) { return satisfied(c, mask); }, &first);
            EXPECT_EQ(bad, 0) << name << ": " << text_of(c) << " -> " << text_of(clauses) << ": " << first;
            ++checked;
        }
    }
    // Counts encoder runs, not constraints: each constraint that isn't skipped goes through at
    // least four encoders.
    EXPECT_GT(checked, 300);
}

}  // namespace

namespace {

// The harness itself notices a missing clause and a wrong bound.
TEST_F(PblSemantics, ProjectionCheckNoticesFaults) {
    using namespace pbl_test;
    // At most one of three literals, encoded pairwise, gives one clause per pair: three clauses
    // and no need for an auxiliary variable. That makes the effect of each change below easy to
    // count by hand.
    const PBL::PBConstraint c({{1, 1}, {2, 1}, {3, 1}}, PBL::Comparator::LEQ, 1);
    auto config = std::make_shared<PBL::PBConfigClass>();
    config->amo_encoder = PBL::PB2CNF_AMO_Encoder::PAIRWISE;
    PBL::PB2CNF pb2cnf(config);
    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(4);
    pb2cnf.encode(c, db, aux);
    Clauses clauses = *db.get_clauses();
    ASSERT_EQ(clauses.size(), 3u);
    EXPECT_EQ(projection_mismatches(clauses, 3, 3, [&](uint64_t m) { return satisfied(c, m); }), 0);
    clauses.pop_back();
    // Dropping the clause of one pair lets in exactly one wrong assignment, the one with just that
    // pair true. All three true is still ruled out by the other two clauses.
    EXPECT_EQ(projection_mismatches(clauses, 3, 3, [&](uint64_t m) { return satisfied(c, m); }), 1);
    // Against a bound of 2, the untouched clauses wrongly reject the three assignments with
    // exactly two literals true. All three true breaks both the clauses and the looser constraint,
    // so it doesn't count and the result is 3.
    const PBL::PBConstraint looser({{1, 1}, {2, 1}, {3, 1}}, PBL::Comparator::LEQ, 2);
    EXPECT_EQ(projection_mismatches(*db.get_clauses(), 3, 3, [&](uint64_t m) { return satisfied(looser, m); }), 3);
}

}  // namespace

namespace {

using namespace pbl_test;
using PBL::wide_weight;

// Half of 2^63. One such weight fits in int64_t, but the sum of two is 2^63, one more than
// INT64_MAX.
constexpr int64_t p62 = int64_t(1) << 62;

// The reference answer for large coefficients. It adds in wide_weight because an int64_t sum could
// overflow after two terms. Both bounds are inclusive, and conditionals aren't looked at, so it
// suits constraints without them.
bool holds_wide(const PBL::PBConstraint& c, uint64_t mask) {
    wide_weight sum = 0;
    for (const auto& wl : c.get_weighted_literals())
        if (lit_true(wl.lit, mask)) sum += wl.weight;
    switch (c.get_comparator()) {
        case PBL::Comparator::LEQ: return sum <= c.get_leq();
        case PBL::Comparator::GEQ: return sum >= c.get_geq();
        default: return c.get_geq() <= sum && sum <= c.get_leq();
    }
}

// Bounds are held as int64_t, while the sums drawn in big_family can leave that range, for example
// two weights of INT64_MAX.
int64_t clamped(wide_weight v) { return PBL::saturated_int64(v); }

// The encoding of c over variables 1..n against `holds`; the first three
// wrong ones are reported.
void check_encoding(const Clauses& clauses, const PBL::PBConstraint& c, int n, int encoder,
                    bool (*holds)(const PBL::PBConstraint&, uint64_t), int& failures) {
    std::string first;
    const int bad = projection_mismatches(clauses, n, max_var_of(clauses, n),
                                          [&](uint64_t mask) { return holds(c, mask); }, &first);
    // The counter belongs to the caller, so the limit of three reports spans all constraints that
    // share it, not a single call.
    if (bad != 0 && failures++ < 3) ADD_FAILURE() << encoder << ": " << text_of(c) << " -> " << first;
}

// Constraints over variables 1..n whose weights and bounds lie near 2^62 and 2^63.
std::vector<PBL::PBConstraint> big_family(std::mt19937_64& rng, int count, int n) {
    // Mixes weights with and without common divisors. 3 * (p62 / 3) equals p62 - 1, because 2^62
    // leaves remainder 1 when divided by 3. INT64_MIN is included since its negation doesn't fit
    // in int64_t, and 3 and 1 put tiny weights next to huge ones.
    const int64_t weights[] = {INT64_MAX, INT64_MAX - 1, p62, p62 + 1, p62 - 3, 3 * (p62 / 3), INT64_MIN, INT64_MIN + 1,
                               -p62, 3, 1};
    std::uniform_int_distribution<int> len(1, n), var(1, n), pick(0, std::size(weights) - 1), coin(0, 3), cmp(0, 2);
    std::vector<PBL::PBConstraint> out;
    for (int i = 0; i < count; ++i) {
        std::vector<PBL::WeightedLit> lits;
        const int m = len(rng);
        // often one weight for all: their common divisor brings the sum back into range
        const int64_t shared = weights[pick(rng)];
        const bool same = coin(rng) < 2;
        for (int j = 0; j < m; ++j) {
            // Variables are drawn with repetition, so a literal can occur twice or together with
            // its negation, and merging has to cope with large weights as well.
            int32_t lit = var(rng);
            if (coin(rng) == 0) lit = -lit;
            lits.emplace_back(lit, same ? shared : weights[pick(rng)]);
        }
        // bounds: a sum of some weights, one off it, or an extreme
        std::vector<int64_t> bounds = {0, 1, -1, p62, INT64_MAX, INT64_MIN};
        for (int k = 0; k < 3; ++k) {
            wide_weight s = 0;
            for (const auto& wl : lits)
                if (coin(rng) < 2) s += wl.weight;
            // A bound that equals a reachable sum, or misses it by one, is where an off-by-one
            // error or a rounding error in dividing by a common divisor changes the solutions.
            bounds.push_back(clamped(s));
            bounds.push_back(clamped(s + 1));
            bounds.push_back(clamped(s - 1));
        }
        std::uniform_int_distribution<size_t> which(0, bounds.size() - 1);
        int64_t a = bounds[which(rng)], b = bounds[which(rng)];
        // Keeps the lower bound at or below the upper one. b is then passed first as the upper
        // bound and a second as the lower.
        if (a > b) std::swap(a, b);
        const auto c = static_cast<PBL::Comparator>(cmp(rng));
        out.emplace_back(lits, c, b, a);
    }
    return out;
}

// Weights and bounds near 2^62 and 2^63: every encoder gives exactly the
// constraint's solutions, or the constraint is refused (std::overflow_error
// naming it, nothing written); the three cases are encoded.
TEST_F(PblSemantics, CoefficientsNear64BitsEncodeExactlyOrAreRefused) {
    constexpr int n = 4;
    std::mt19937_64 rng(20260301);
    std::vector<PBL::PBConstraint> cs = {
        PBL::PBConstraint({{1, p62}, {2, p62}}, PBL::Comparator::LEQ, p62),
        PBL::PBConstraint({{1, p62}, {2, p62}, {3, p62}}, PBL::Comparator::GEQ, 5),
        PBL::PBConstraint({{1, INT64_MAX}, {2, INT64_MAX}, {3, INT64_MAX}}, PBL::Comparator::BOTH, INT64_MAX)};
    // The constraints written out above come first in the list, and their count marks where the
    // generated ones begin. An overflow refusal is acceptable from that index on only: the first
    // one, for instance, is just x1 + x2 <= 1 once divided by 2^62.
    const size_t named = cs.size();
    for (const auto& c : big_family(rng, 250, n)) cs.push_back(c);
    using PB = PBL::PB2CNF_PB_Encoder;
    for (PB e : {PB::BEST, PB::BDD, PB::SORTINGNETWORKS, PB::ADDER, PB::BINARY_MERGE}) {
        auto config = std::make_shared<PBL::PBConfigClass>();
        config->pb_encoder = e;
        PBL::PB2CNF pb2cnf(config);
        int refused = 0, encoded = 0, failures = 0;
        for (size_t i = 0; i < cs.size(); ++i) {
            const PBL::PBConstraint& c = cs[i];
            PBL::VectorClauseDatabase db(config);
            PBL::AuxVarManager aux(n + 10);
            // The failure state is read after the call, and pb2cnf is shared by all constraints,
            // so it is cleared first to make sure it describes this one.
            pb2cnf.clear_failure();
            try {
                pb2cnf.encode(c, db, aux);
            } catch (const std::overflow_error& error) {
                ++refused;
                EXPECT_LT(named, i + 1) << "encoder " << int(e) << " refused " << text_of(c);
                // A refusal must come before the first clause is written. A half-written encoding
                // left in the database would constrain the caller's formula.
                EXPECT_TRUE(db.get_clauses()->empty()) << text_of(c);
                EXPECT_NE(std::string(error.what()).find(text_of(c)), std::string::npos) << error.what();
                continue;
            } catch (const std::bad_alloc&) {
                ++refused;
                continue;
            }
            if (pb2cnf.get_failure().failed) {
                ++refused;  // an encoder whose tables grow with the bound
                continue;
            }
            ++encoded;
            check_encoding(*db.get_clauses(), c, n, int(e), holds_wide, failures);
        }
        EXPECT_EQ(failures, 0) << "encoder " << int(e);
        // Of the 253 constraints more than 150 must really be encoded, and at least one refused,
        // so neither path can go untested unnoticed.
        EXPECT_GT(encoded, 150) << "encoder " << int(e);
        EXPECT_GT(refused, 0) << "encoder " << int(e);
    }
    take_messages();
}

// Weights of every decade from 1e15 to 2^62 whose sums lie just below 2^63,
// and a bound of 2^31 - 1: each encoder gives exactly the constraint's
// solutions, in well under a second a call (the SWC's tables grow with the
// bound: it may refuse the constraint).
TEST_F(PblSemantics, HugeWeightsBelow63BitsEncodeExactlyAndQuickly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer instrumentation slows the code down, so the time limit per call is ten times
    // larger there.
    constexpr double limit = 10.0;
#else
    constexpr double limit = 1.0;
#endif
    std::mt19937_64 rng(20260412);
    std::vector<PBL::PBConstraint> cs;
    const PBL::Comparator comparators[] = {PBL::Comparator::LEQ, PBL::Comparator::GEQ, PBL::Comparator::BOTH};
    for (int64_t low : {int64_t(1e15), int64_t(1e16), int64_t(1e17), int64_t(1e18), p62 - 4096})
        for (int n : {3, 5}) {
            const int64_t gap = n == 3 ? 0 : 2;
            // n - 1 weights of the decade, the last one fills the sum up to 2^63 - 1 - gap
            const int64_t high = std::min<int64_t>(low <= p62 / 10 ? low * 10 : p62, (INT64_MAX - gap) / n);
            // For the last decade low is about 4.6e18 and lies above high, and a distribution
            // whose lower end exceeds its upper end is undefined. Taking high - 1 leaves a range
            // of two values.
            std::uniform_int_distribution<int64_t> w(std::min(low, high - 1), high);
            std::vector<PBL::WeightedLit> lits;
            int64_t sum = 0;
            for (int j = 1; j < n; ++j) {
                lits.emplace_back(j, w(rng));
                sum += lits.back().weight;
            }
            // The earlier n - 1 weights are each at most an n-th of the total, so the remainder is
            // positive and the sum is exactly INT64_MAX - gap.
            lits.emplace_back(n, INT64_MAX - gap - sum);
            // bounds: sums of some weights and their neighbours
            std::vector<int64_t> bounds;
            // Walks over some subsets in steps of one to three, leaving out the empty and the full
            // one. Because at least one weight is missing from each sum, s + 1 can't overflow.
            for (uint64_t mask = 1; mask + 1 < (uint64_t(1) << n); mask += 1 + rng() % 3) {
                const int64_t s = weighted_sum(lits, mask);
                for (int64_t d : {-1, 0, 1}) bounds.push_back(s + d);
            }
            for (const PBL::Comparator c : comparators) {
                const int64_t a = bounds[rng() % bounds.size()], b = bounds[rng() % bounds.size()];
                cs.emplace_back(lits, c, std::max(a, b), std::min(a, b));
            }
        }
    // 2^31 - 1 is a bound like any other; three weights near 2.5e18
    for (const PBL::Comparator c : comparators) {
        // With both bounds active this accepts two of the large weights with or without the unit
        // weight, or one of them together with it: 2000000001 fits under 2147483647, while
        // 1000000000 alone is one short of the lower bound.
        cs.emplace_back(std::vector<PBL::WeightedLit>{{1, 1000000000}, {2, 1000000000}, {3, 1000000000}, {4, 1}}, c,
                        2147483647, 1000000001);
        // The upper bound is the sum of all three weights minus one, and the lower bound is
        // exactly the first plus the third, the smallest pair. With both bounds active, precisely
        // two literals must be true.
        cs.emplace_back(std::vector<PBL::WeightedLit>{{1, 2474831168918386452}, {2, 2688492056374903572},
                                                      {3, 2463914541287119753}},
                        c, 7627237766580409776, 4938745710205506205);
    }
    using PB = PBL::PB2CNF_PB_Encoder;
    for (PB e : {PB::BEST, PB::BDD, PB::SWC, PB::SORTINGNETWORKS, PB::ADDER, PB::BINARY_MERGE}) {
        auto config = std::make_shared<PBL::PBConfigClass>();
        config->pb_encoder = e;
        PBL::PB2CNF pb2cnf(config);
        int failures = 0, encoded = 0;
        double slowest = 0;
        for (const PBL::PBConstraint& c : cs) {
            const int n = static_cast<int>(c.get_weighted_literals().size());
            PBL::VectorClauseDatabase db(config);
            PBL::AuxVarManager aux(n + 1);
            const auto start = std::chrono::steady_clock::now();
            pb2cnf.clear_failure();
            pb2cnf.encode(c, db, aux);
            if (pb2cnf.get_failure().failed) {
                // only the counter table can be too large, and it is refused before a clause is written
                EXPECT_EQ(e, PB::SWC) << text_of(c);
                EXPECT_FALSE(pb2cnf.get_failure().limit) << text_of(c);
                // No auxiliary variable may have been taken either, so a refused constraint leaves
                // the caller's numbering as it was.
                EXPECT_EQ(aux.next_var, n + 1) << text_of(c);
                continue;
            }
            // The clock is read before the check, so the time spent enumerating assignments isn't
            // charged to the encoder.
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++encoded;
            // All sums here stay within INT64_MAX, so the ordinary evaluation is enough and
            // holds_wide isn't needed.
            check_encoding(*db.get_clauses(), c, n, int(e), satisfied, failures);
        }
        EXPECT_EQ(failures, 0) << "encoder " << int(e);
        EXPECT_LT(slowest, limit) << "encoder " << int(e);
        if (e != PB::SWC) {
            EXPECT_EQ(encoded, static_cast<int>(cs.size())) << "encoder " << int(e);
        }
    }
    take_messages();
}

TEST_F(PblSemantics, SumsBeyond64BitsAreRefusedNotWrapped) {
    // three weights just above 2^62 without a common divisor cannot be held
    const PBL::PBConstraint c({{1, p62 + 1}, {2, p62 + 3}, {3, p62 + 5}}, PBL::Comparator::LEQ, INT64_MAX);
    auto config = std::make_shared<PBL::PBConfigClass>();
    PBL::PreEncoder pre(config, nullptr);
    PBL::VectorClauseDatabase db(config);
    db.add_conditional(9);
    // The three weights are odd and two apart, so their only common divisor is 1 and they add up
    // to 3 * 2^62 + 9, beyond INT64_MAX. The caller's conditional 9 is there to show that the
    // exception leaves the list unchanged.
    EXPECT_THROW(pre.pre_encode(c, db), std::overflow_error);
    EXPECT_TRUE(db.get_clauses()->empty());
    EXPECT_EQ(db.get_conditionals(), std::vector<int32_t>{9});
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error), "after normalisation)"));
    EXPECT_THROW(c.get_max_sum(), std::overflow_error);
    // The smallest sum takes both negative weights, -2^63 - 1, one below what int64_t can hold.
    const PBL::PBConstraint low({{1, INT64_MIN}, {2, -1}}, PBL::Comparator::GEQ, 0);
    EXPECT_THROW(low.get_min_sum(), std::overflow_error);
    // The largest sum leaves the negative weight out, so it is INT64_MAX exactly and must not be
    // refused.
    EXPECT_EQ(PBL::PBConstraint({{1, INT64_MAX}, {2, -1}}, PBL::Comparator::LEQ, 0).get_max_sum(), INT64_MAX);
    // the incremental constraint keeps its bounds' offset, which must fit: -2^63 twice shifts by 2^64
    PBL::PB2CNF p(config);
    PBL::IncPBConstraint inc({{1, INT64_MIN}, {2, INT64_MIN}}, PBL::Comparator::LEQ, -1);
    PBL::AuxVarManager aux(5);
    EXPECT_THROW(p.encode_inc_inital(inc, db, aux), std::overflow_error);
    // a shifted tightening bound past int64 tightens nothing, one below it is unsatisfiable
    PBL::IncPBConstraint fits({{1, -p62}, {2, 3}, {3, 5}}, PBL::Comparator::BOTH, 4 - p62, -p62);
    PBL::VectorClauseDatabase inc_db(config);
    p.encode_inc_inital(fits, inc_db, aux);
    // Written with the negation of variable 1, this constraint has its bounds shifted by 2^62, to
    // 0 and 4. The count is taken before both tightenings: the first must add no clause, the
    // second must add at least one.
    const size_t before = inc_db.get_clauses()->size();
    EXPECT_TRUE(fits.encode_new_leq(INT64_MAX, inc_db, aux));
    EXPECT_EQ(inc_db.get_clauses()->size(), before);
    EXPECT_TRUE(fits.encode_new_geq(INT64_MAX, inc_db, aux));
    EXPECT_GT(inc_db.get_clauses()->size(), before);
    take_messages();
}

}  // namespace
