// Root-level simplification steps on small fixtures: probing, equivalent
// literals, ternary resolution, duplicate binaries, subsumption,
// vivification and transitive reduction, each with its proof checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/lrat_checker.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Records the chain of every derived unit clause (read from the fan-out
// while the clause is handed on).
class unit_chain_recorder : public cdst::Observer {
public:
    // Keeps a plain pointer to the engine, so the recorder must not be used after that engine is
    // gone, and the engine needs its proof object by the time a clause is derived.
    explicit unit_chain_recorder(cdst::InternalState* s) : state_(s) {}
    bool add_input_clause(const cdst::raw_clause&) override { return true; }
    bool add_derived_clause(const cdst::raw_clause& c) override {
        if (c.literals.size() == 1) {
            // The chain is copied into a vector of its own, so clauses derived later cannot change
            // what was recorded.
            const cdst::clause_chain& ch = state_->proof->chain();
            units.push_back({c.literals[0], std::vector<uint32_t>(ch.begin(), ch.end())});
        }
        return true;
    }
    bool delete_clause(const cdst::raw_clause&) override { return true; }
    bool finalize_clause(const cdst::raw_clause&) override { return true; }
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> units;

private:
    cdst::InternalState* state_;
};

class CdstSimplify : public engine_test {
protected:
    // A fresh engine over variables 1..vars (internal = external numbering)
    // with the clauses added and propagated; with `checked` the RUP checker
    // and, with chains, the LRAT checker watch every step.
    void prepare(int vars, const clause_list& cs, bool checked = true, bool chains = true) {
        // All options are set before make_engine. A test that needs another option sets it before
        // calling prepare, because the engine is created in here.
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, checked);
        set_bool(P::lrat_use, chains);
        set_bool(P::check_proof_lrat, chains);
        make_engine();
        if (checked) cdst::connect_proof_checkers(*state);
        // Introducing the variables in ascending order before any clause is what makes both
        // numberings equal. The tests rely on it when they pass the same literals to the engine's
        // internals and to the external interface.
        for (int v = 1; v <= vars; ++v) ext->internalize(v);
        add_clauses(cs);
        // A failed ASSERT leaves only this helper, not the calling test, so a formula that is
        // already contradictory at the root does not belong here.
        ASSERT_TRUE(state->propagate());
    }
    // Looks a clause up by size and content, whatever the literal order: {4, -1} also finds (-1 |
    // 4). Empty slots are skipped, and garbage clauses too unless asked for. With several equal
    // clauses the first one in the engine's list is returned. The literals given must be distinct,
    // since only size and containment are compared.
    cdst::Clause* find(const clause& lits, bool include_garbage = false) {
        for (cdst::Clause* c : state->clauses) {
            if (!c || (c->garbage() && !include_garbage) || c->size != lits.size()) continue;
            bool all = true;
            for (const int l : lits) all = all && std::find(c->begin(), c->end(), l) != c->end();
            if (all) return c;
        }
        return nullptr;
    }
    bool present(const clause& lits) { return find(lits) != nullptr; }
    // Builds a learned clause the way the engine does, from the shared clause buffer and chain,
    // and passes the clause size as the glue argument. Both buffers are cleared afterwards so that
    // nothing leaks into the next derivation. When a test checks LRAT chains it has to supply the
    // antecedent ids itself.
    cdst::Clause* add_redundant(const clause& lits, const std::vector<int32_t>& chain = {}) {
        state->lrat_chain = chain;
        state->clause_buffer.assign(lits.begin(), lits.end());
        cdst::Clause* c = state->new_learned_clause(static_cast<int32_t>(lits.size()));
        state->clause_buffer.clear();
        state->lrat_chain.clear();
        return c;
    }
    // Gives 1 for a literal that is true at the root and 0 for one not fixed there, even if it
    // happens to hold a value at a deeper level.
    int8_t root_value(int lit) { return state->fixed_at_root(lit) ? state->val(lit) : 0; }
    // Takes the collected messages and searches them for the texts that mark a rejected proof
    // step. The three strings have to stay in step with the wording of the checkers, or a failure
    // would pass unnoticed.
    void expect_clean_proof() {
        const auto lines = take_messages();
        for (const auto& l : lines) {
            EXPECT_EQ(l.find("Failed to"), std::string::npos) << l;
            EXPECT_EQ(l.find("not in proof"), std::string::npos) << l;
            EXPECT_EQ(l.find("{ERROR}"), std::string::npos) << l;
        }
    }
};

// ---------------------------------------------------------------- probing

struct chain_mode {
    const char* name;
    bool chains;
    bool hbr;
};
// Hyper-binary resolution is switched off in only one mode, so its effect on the chains can be
// told apart from that of plain probing.
const chain_mode chain_modes[] = {{"rup, hbr", false, true}, {"lrat, hbr", true, true}, {"lrat, no hbr", true, false}};

TEST_F(CdstSimplify, FailedProbeFixesDominatorAndParentPath) {
    for (const chain_mode& m : chain_modes) {
        SCOPED_TRACE(m.name);
        set_bool(P::probe_hbr, m.hbr);
        // a=1 -> b=2 -> c=3 -> d=4, e=5, and (-d | -e): c dominates the conflict.
        prepare(5, {{-1, 2}, {-2, 3}, {-3, 4}, {-3, 5}, {-4, -5}}, true, m.chains);
        // Literal 1 is the only root. Probing it runs into 4 and 5 both true, which (-4 | -5)
        // forbids. Both come from 3, so -3 is the unit, and the binaries (-2 | 3) and (-1 | 2)
        // then make 2 and 1 false as well.
        EXPECT_TRUE(state->probe_round());
        // One failed probe is counted although three variables become fixed.
        EXPECT_EQ(state->simp.failed_literals, 1u);
        for (const int lit : {-1, -2, -3}) EXPECT_EQ(root_value(lit), 1) << lit;
        // Once 3 is false, (-3 | 4) and (-3 | 5) are satisfied, so nothing forces 4 either way.
        EXPECT_EQ(root_value(4), 0);
        EXPECT_FALSE(state->inconsistent);
        expect_clean_proof();
    }
}

TEST_F(CdstSimplify, FailedProbeWithTruePathLiteralIsUnsat) {
    for (const chain_mode& m : chain_modes) {
        SCOPED_TRACE(m.name);
        set_bool(P::probe_hbr, m.hbr);
        // As above, and (c | b): with -c, b holds, so c and -c both follow.
        prepare(5, {{-1, 2}, {-2, 3}, {-3, 4}, {-3, 5}, {-4, -5}, {3, 2}}, true, m.chains);
        state->probe_round();
        EXPECT_TRUE(state->inconsistent);
        // A nonzero id shows that the empty clause was itself derived and numbered, not merely
        // that the engine flagged the contradiction.
        EXPECT_NE(state->empty_clause_id, 0u);
        expect_clean_proof();
    }
}

TEST_F(CdstSimplify, HyperBinaryResolventReplacesIrredundantReason) {
    for (const chain_mode& m : chain_modes) {
        // Without hyper-binary resolution no resolvent is made, so the counters below would stay
        // 0.
        if (!m.hbr) continue;
        SCOPED_TRACE(m.name);
        // a=1 implies b=2 and c=3; (d | -b | -c | -a) then implies d=4 with
        // dominator a, and -a occurs in the reason.
        prepare(4, {{-1, 2}, {-1, 3}, {4, -2, -3, -1}}, true, m.chains);
        state->probe_round();
        EXPECT_GE(state->simp.hbrs, 1u);
        // The resolvent (4 | -1) is part of (4 | -2 | -3 | -1), because -1 already occurs there,
        // and so it can take that clause's place.
        EXPECT_EQ(state->simp.hbr_subsuming, 1u);
        const cdst::Clause* r = find({4, -1});
        ASSERT_NE(r, nullptr);
        // The replaced clause was irredundant, so the resolvent has to be irredundant too. As a
        // redundant clause it could be thrown away later, and the constraint would be lost with
        // it.
        EXPECT_FALSE(r->redundant());
        EXPECT_FALSE(present({4, -2, -3, -1}));
        expect_clean_proof();
    }
}

// A literal is probed when it implies something through a binary clause but no binary clause
// implies it. For (1 | 2), -1 implies 2 and -2 implies 1 while nothing implies -1 or -2, which
// makes two probes. Adding (-1 | -2) gives every literal an implication into it, so no root is
// left.
TEST_F(CdstSimplify, ProbesAreRootsOfTheBinaryImplicationGraph) {
    struct probe_case {
        const char* name;
        int vars;
        clause_list cs;
        uint64_t probed;
    };
    const probe_case cases[] = {
        {"no binary clauses", 3, {{1, 2, 3}, {-1, -2, -3}}, 0},
        {"one binary clause", 3, {{1, 2}, {1, 2, 3}}, 2},  // -1 and -2
        {"both signs occur", 2, {{1, 2}, {-1, -2}}, 0},
    };
    for (const probe_case& pc : cases) {
        SCOPED_TRACE(pc.name);
        prepare(pc.vars, pc.cs);
        state->probe_round();
        EXPECT_EQ(state->simp.probed, pc.probed);
    }
}

TEST_F(CdstSimplify, EffortBudgetsDivideTheRelativeEffortFirst) {
    struct budget_case {
        int32_t rel;
        int64_t count;
        int64_t expected;
    };
    // The relative effort is divided by 1000 in integers, multiplied by the count, and then held
    // between 1000000 and 100000000. For 3000 and 50000000 this is 3 * 50000000 = 150000000, cut
    // to the maximum; for 2000 and -5 it is -10, raised to the minimum.
    const budget_case cases[] = {
        {20, 1000000000, 1000000},   // the default probing effort: always the minimum
        {999, 500000000, 1000000},   // below 1000 the quotient is 0
        {1000, 5000000, 5000000},    // one propagation each
        {3000, 50000000, 100000000}, // capped
        {2000, -5, 1000000},         // a negative count gives the minimum
    };
    for (const budget_case& bc : cases)
        EXPECT_EQ(cdst::InternalState::effort_budget(bc.rel, bc.count, 1000000, 100000000), bc.expected) << bc.rel;
}

TEST_F(CdstSimplify, ProbingRoundStopsAtMinimumPlusTwiceActive) {
    // Fifty roots each implying a chain of 100 literals: with a minimum
    // effort of 1 the round stops within one probe of 1 + 2 * active.
    set_int(P::probe_min_eff, 1);
    clause_list cs;
    for (int v = 1; v < 100; ++v) cs.push_back({-v, v + 1});
    for (int r = 101; r <= 150; ++r) cs.push_back({-r, 1});
    prepare(150, cs, false, false);
    // Read before the round starts. With all 150 variables active the limit is 1 + 2 * 150 = 301.
    // Probing one of 101 to 150 sets that literal and 1 to 100, which is where the 101 in the
    // upper bound comes from.
    const int64_t limit = 1 + 2 * state->vars_active;
    state->probe_round();
    EXPECT_GE(static_cast<int64_t>(state->simp.probe_propagations), limit);
    EXPECT_LT(static_cast<int64_t>(state->simp.probe_propagations), limit + 101);
    EXPECT_LT(state->simp.probed, 50u);
}

TEST_F(CdstSimplify, LeftOverProbesAreFilteredByTheLastRoundsStamps) {
    // Probes 3 and -4 are left over from an earlier round; 3 was implied at
    // level 1 after the last root unit (stamp 1 = the unit count), -4
    // before it. The filter drops 3 and keeps -4; then every stamp is reset.
    // The round is stopped before its first probe, so the filtered list stays.
    prepare(5, {{-1, 2}, {-1, -2, 3}, {-3, 4}, {5}}, false, false);
    // The unit clause (5) is the one root unit. The stamp of 3 equals this count and the stamp of
    // -4 lies below it, which decides what the filter does with each.
    ASSERT_EQ(state->stats.fixed_total, 1u);
    // There is one stamp for each literal, hence twice the variable capacity, and -1 stands for no
    // stamp.
    state->probe_stamps.assign(2 * state->vars_capacity, -1);
    state->probe_stamps[cdst::lit_index(3)] = 1;
    state->probe_stamps[cdst::lit_index(-4)] = 0;
    state->probes = {3, -4};
    ASSERT_TRUE(state->limit("terminate", 2));
    state->probe_round();
    EXPECT_EQ(state->probes, std::vector<int32_t>{-4});
    EXPECT_EQ(state->simp.probed, 0u);
    EXPECT_TRUE(std::all_of(state->probe_stamps.begin(), state->probe_stamps.end(), [](int32_t s) { return s == -1; }));
    state->terminate_requested.exchange(false);
}

// ---------------------------------------------------------------- equivalent literals

TEST_F(CdstSimplify, EquivalentLiteralsAreSubstituted) {
    for (const bool chains : {false, true}) {
        SCOPED_TRACE(chains ? "lrat" : "rup");
        prepare(3, {{-1, 2}, {1, -2}, {2, 3, -1}, {-2, -3, 1}}, true, chains);
        // Replacing 2 by 1 turns (2 | 3 | -1) into (1 | 3 | -1) and (-2 | -3 | 1) into (-1 | -3 |
        // 1). Both are tautologies, so the pass leaves no new unit or binary behind.
        EXPECT_FALSE(state->substitute_equivalent_literals());  // no new unit or binary
        EXPECT_EQ(state->vflags(2).status, cdst::status_substituted);
        EXPECT_EQ(state->vflags(1).status, cdst::status_active);
        EXPECT_EQ(state->vars_substituted, 1);
        // Two entries: (-2 | 1) with witness -2, then (2 | -1) with witness 2.
        EXPECT_EQ(ext->extension_stack, (std::vector<int32_t>{0, -2, 0, -2, 1, 0, 2, 0, 2, -1}));
        expect_clean_proof();
    }
}

TEST_F(CdstSimplify, EquivalenceEdgeCases) {
    struct els_case {
        const char* name;
        int vars;
        clause_list cs;
        // 0 means that no variable is frozen.
        int frozen;
        bool unsat;
        std::vector<int> substituted;
        std::vector<int> units;
        clause gone;
    };
    // In the first case 1, 2 and 3 are all equivalent, but the frozen 2 may not be replaced, so
    // only 3 is. In the second, 1 implies 2 and 2 implies -1, while -1 implies 3 and 3 implies 1,
    // so 1 and -1 are equivalent. In the third, (1 | -2 | 3) turns into (1 | -1 | 3). In the last,
    // (1 | 2) shrinks to the unit 1, and 2 follows.
    const els_case cases[] = {
        {"frozen member keeps itself", 3, {{-1, 2}, {-2, 3}, {-3, 1}, {1, 2, 3}}, 2, false, {3}, {}, {}},
        {"a and -a in one component", 3, {{-1, 2}, {-2, -1}, {1, 3}, {-3, 1}}, 0, true, {}, {}, {}},
        {"clause becomes r | -r", 3, {{-1, 2}, {1, -2}, {1, -2, 3}, {-3, 2, 1}}, 0, false, {2}, {}, {1, -2, 3}},
        {"clause becomes a unit", 3, {{-1, 2}, {1, -2}, {1, 2}, {2, 3, -1}}, 0, false, {}, {1, 2}, {}},
    };
    for (const bool chains : {false, true}) {
        for (const els_case& ec : cases) {
            SCOPED_TRACE(std::string(ec.name) + (chains ? " lrat" : " rup"));
            set_bool(P::check_internal, true);
            // The engine is prepared without clauses so that the variable can be frozen before any
            // clause mentions it; the clauses are added and propagated afterwards.
            prepare(ec.vars, {}, true, chains);
            if (ec.frozen) ext->freeze(ec.frozen);
            add_clauses(ec.cs);
            ASSERT_TRUE(state->propagate());
            // Checking that the clause is there beforehand keeps the later absence check from
            // passing for the wrong reason.
            if (!ec.gone.empty()) {
                ASSERT_TRUE(present(ec.gone));
            }
            state->substitute_equivalent_literals();
            EXPECT_EQ(state->inconsistent, ec.unsat);
            for (const int v : ec.substituted) EXPECT_EQ(state->vflags(v).status, cdst::status_substituted) << v;
            if (ec.frozen) {
                EXPECT_NE(state->vflags(ec.frozen).status, cdst::status_substituted);
            }
            for (const int u : ec.units) EXPECT_EQ(root_value(u), 1) << u;
            if (!ec.gone.empty()) {
                EXPECT_FALSE(present(ec.gone));
            }
            expect_clean_proof();
            if (!ec.unsat) {
                // The model extension fills in the substituted variables.
                EXPECT_EQ(solve(), 10);
                // The model is checked against the clauses as they were added, which still contain
                // the substituted variables, not against the rewritten ones.
                EXPECT_TRUE(satisfies(ec.cs, [this](int l) { return model_true(l); }));
            }
        }
    }
}

TEST_F(CdstSimplify, ClauseKeepingItsWatchedPairIsRewrittenInPlace) {
    for (const bool chains : {false, true}) {
        SCOPED_TRACE(chains ? "lrat" : "rup");
        // 1 and 2 are equivalent; 2 is substituted by 1.
        prepare(6, {{-1, 2}, {1, -2}, {3, 4, 2, 5}, {3, 4, 2, 1}, {2, 3, 6}, {-3, -4, -5, -6}}, true, chains);
        // The pointers are taken before the pass, since the comparisons below are about which
        // clause object survives, not only about its literals.
        cdst::Clause* same = find({3, 4, 2, 5});
        cdst::Clause* shorter = find({3, 4, 2, 1});
        cdst::Clause* moved = find({2, 3, 6});
        ASSERT_TRUE(same && shorter && moved);
        // The ids are copied because a clause rewritten in place keeps its object but changes its
        // id.
        const int32_t same_id = same->id;
        const int32_t shorter_id = shorter->id;
        state->substitute_equivalent_literals();
        ASSERT_EQ(state->vflags(2).status, cdst::status_substituted);
        // Its first two literals stay: the same clause, a fresh id.
        EXPECT_EQ(find({3, 4, 1, 5}), same);
        EXPECT_FALSE(same->garbage());
        // In an LRAT proof an id names one fixed clause, so changed literals need a new id even
        // when the memory is reused.
        EXPECT_GT(same->id, same_id);
        // A repeated representative drops out: shrunk where it is.
        EXPECT_EQ(find({3, 4, 1}), shorter);
        EXPECT_GT(shorter->id, shorter_id);
        // A watched literal changed: a new clause takes the place.
        EXPECT_TRUE(moved->garbage());
        // (2 | 3 | 6) has 2 among its first two literals, the watched ones, so replacing it by 1
        // would leave the watch lists pointing at the wrong literal.
        EXPECT_TRUE(present({1, 3, 6}));
        expect_clean_proof();
        EXPECT_EQ(solve(), 10);
        EXPECT_TRUE(satisfies({{-1, 2}, {1, -2}, {3, 4, 2, 5}, {2, 3, 6}, {-3, -4, -5, -6}},
                              [this](int l) { return model_true(l); }));
        expect_clean_proof();
    }
}

TEST_F(CdstSimplify, SubstitutedVariableIsRestoredWhenUsedAgain) {
    prepare(3, {{-1, 2}, {1, -2}, {2, 3}}, true, true);
    state->substitute_equivalent_literals();
    ASSERT_EQ(state->vflags(2).status, cdst::status_substituted);
    // A later clause over the substituted variable brings its definition back.
    add_clause({-2});
    EXPECT_EQ(solve(), 10);
    EXPECT_FALSE(model_true(1));
    EXPECT_FALSE(model_true(2));
    EXPECT_TRUE(model_true(3));
    EXPECT_EQ(solve({1}), 20);
    EXPECT_TRUE(ext->failed(1));
    expect_clean_proof();
}

// ---------------------------------------------------------------- ternary resolution

TEST_F(CdstSimplify, HyperTernaryResolution) {
    struct ternary_case {
        const char* name;
        clause_list cs;
        clause added;  // empty: nothing added
        bool antecedents_gone;
        int occur_limit;
    };
    // The first pair resolves on 3 to (1 | 2), which subsumes both parents, so they go. The second
    // gives (1 | 2 | 4), which subsumes neither. The next two are rejected because the resolvent
    // contains 1 and -1, or has the four literals 1, 2, 4 and 5. In the fifth, (1 | 2) already
    // covers (1 | 2 | 4). In the last, 3 occurs in two clauses, more than the limit of 1.
    const ternary_case cases[] = {
        {"binary resolvent", {{1, 2, 3}, {1, 2, -3}}, {1, 2}, true, 100},
        {"ternary resolvent", {{1, 2, 3}, {-3, 2, 4}}, {1, 2, 4}, false, 100},
        {"tautology", {{1, 2, 3}, {-1, 4, -3}}, {}, false, 100},
        {"four literals", {{1, 2, 3}, {4, 5, -3}}, {}, false, 100},
        {"subsumed by a binary", {{1, 2, 3}, {-3, 2, 4}, {1, 2}}, {}, false, 100},
        {"occurrence limit", {{1, 2, 3}, {1, 2, -3}, {4, 5, 3}}, {}, false, 1},
    };
    for (const bool chains : {false, true}) {
        for (const ternary_case& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (chains ? " lrat" : " rup"));
            set_int(P::ternary_occur_limit, tc.occur_limit);
            prepare(5, tc.cs, true, chains);
            const size_t before = state->clauses.size();
            state->hyper_ternary_resolution();
            if (tc.added.empty()) {
                EXPECT_EQ(state->simp.ternary_added, 0u);
                // The length of the clause list is compared as well, so a resolvent that was added
                // and at once marked as garbage would also be noticed.
                EXPECT_EQ(state->clauses.size(), before);
            } else {
                EXPECT_EQ(state->simp.ternary_added, 1u);
                const cdst::Clause* r = find(tc.added);
                ASSERT_NE(r, nullptr);
                // A ternary resolvent leaves its parents in place and may be redundant. A binary
                // one replaces its irredundant parents and has to carry their constraint on.
                EXPECT_EQ(r->redundant(), tc.added.size() == 3);
            }
            EXPECT_EQ(!present(tc.cs[0]) && !present(tc.cs[1]), tc.antecedents_gone);
            // Every candidate mark is consumed.
            for (int v = 1; v <= 5; ++v) EXPECT_FALSE(state->vflags(v).candidates & cdst::flags::ternary_mark);
            expect_clean_proof();
        }
    }
}

// ---------------------------------------------------------------- duplicate binaries

TEST_F(CdstSimplify, IrredundantDuplicateSurvivesInEitherOrder) {
    for (const bool redundant_first : {false, true}) {
        SCOPED_TRACE(redundant_first ? "redundant first" : "irredundant first");
        // The checkers stay off because the learned (1 | 2) does not follow from (2 | 3 | 1), so
        // in the run that starts without (1 | 2) its derivation could not be justified.
        prepare(3, redundant_first ? clause_list{{2, 3, 1}} : clause_list{{1, 2}, {2, 3, 1}}, false, false);
        cdst::Clause* learned = add_redundant({1, 2});
        if (redundant_first) add_clause({1, 2});
        state->remove_duplicate_binaries();
        EXPECT_EQ(state->simp.duplicates, 1u);
        EXPECT_TRUE(learned->garbage());
        const cdst::Clause* kept = find({1, 2});
        ASSERT_NE(kept, nullptr);
        // Whichever copy comes first, the irredundant one must stay, since the formula needs it
        // while the learned copy is only an aid.
        EXPECT_FALSE(kept->redundant());
    }
}

TEST_F(CdstSimplify, OppositeBinariesMakeAUnit) {
    for (const bool chains : {false, true}) {
        prepare(3, {{1, 2}, {1, -2}, {-1, 3, 2}}, true, chains);
        // (1 | 2) and (1 | -2) resolve on 2 to the unit 1, which satisfies both; their entries in
        // the watch list of 1 must then be gone.
        state->remove_duplicate_binaries();
        EXPECT_EQ(state->simp.dedupe_units, 1u);
        EXPECT_EQ(root_value(1), 1);
        EXPECT_TRUE(state->watch_of(1).empty());
        expect_clean_proof();
    }
}

// ---------------------------------------------------------------- subsumption

class CdstSubsume : public CdstSimplify {
protected:
    // The base set-up runs first and these options go on top. With vivification and transitive
    // reduction off, the changes seen by the tests come from subsumption.
    void SetUp() override {
        CdstSimplify::SetUp();
        set_bool(P::vivify, false);
        set_bool(P::trans_reduct_mode, false);
    }
};

TEST_F(CdstSubsume, ForwardSubsumptionAndStrengthening) {
    struct subsume_case {
        const char* name;
        clause_list cs;
        bool strengthen;
        std::vector<clause> present_after;
        std::vector<clause> absent_after;
    };
    // (1 | 2 | 3) and (1 | 2 | -3) differ only in the sign of 3, so one of them can lose that
    // literal and become (1 | 2). Likewise (1 | -2) removes 2 from (1 | 2 | 3) and leaves (1 | 3).
    // With strengthening off, both ternary clauses must stay as they are.
    const subsume_case cases[] = {
        {"binary subsumes a longer clause", {{1, 2}, {1, 2, 3}, {-1, -2, -3}}, true, {{1, 2}}, {{1, 2, 3}}},
        {"strengthening", {{1, 2, 3}, {1, 2, -3}, {-1, -2, 4}}, true, {{1, 2}}, {{1, 2, -3}}},
        {"strengthening off", {{1, 2, 3}, {1, 2, -3}, {-1, -2, 4}}, false, {{1, 2, 3}, {1, 2, -3}}, {{1, 2}}},
        {"strengthening by a binary", {{1, -2}, {1, 2, 3}, {-1, 3, 4}}, true, {{1, 3}}, {{1, 2, 3}}},
    };
    for (const bool chains : {false, true}) {
        for (const subsume_case& sc : cases) {
            SCOPED_TRACE(std::string(sc.name) + (chains ? " lrat" : " rup"));
            set_bool(P::subsume_strengthen, sc.strengthen);
            prepare(4, sc.cs, true, chains);
            state->subsume_step(false);
            for (const clause& c : sc.present_after) EXPECT_TRUE(present(c)) << c.size();
            for (const clause& c : sc.absent_after) EXPECT_FALSE(present(c)) << c.size();
            expect_clean_proof();
        }
    }
}

TEST_F(CdstSubsume, CheckedClauseLiteralsRotateTowardsTheStop) {
    // Connected d = (1 2 3) checked for c = (1 2 4) stops at 3: the literals
    // looked at move one place back and 3 comes to the front. A check that
    // runs through (c = (1 2 3 4), subsumed) brings d's last literal forward.
    prepare(4, {{1, 2, 3}, {1, 2, 4}, {1, 2, 3, 4}, {-1, -2, -3, -4}}, false, false);
    cdst::Clause* d = find({1, 2, 3});
    cdst::Clause* c = find({1, 2, 4});
    cdst::Clause* e = find({1, 2, 3, 4});
    ASSERT_TRUE(d && c && e);
    // The rotations expected below start from exactly this order, so it is checked first.
    ASSERT_EQ(std::vector<int32_t>(d->begin(), d->end()), (std::vector<int32_t>{1, 2, 3}));
    state->allocate_occurrence_lists();
    state->binary_occurrences.assign(2 * state->vars_capacity, {});
    // Only d is connected, under literal 1, so both checks have a single ternary candidate to look
    // at.
    state->occurrences[cdst::lit_index(1)].push_back(d);
    std::vector<cdst::Clause*> shrunken;
    // A result of 0 means not subsumed. The check passes 1 and 2 and stops at 3, which is not in
    // c, so d turns from (1 2 3) into (3 1 2).
    EXPECT_EQ(state->check_subsumed(c, shrunken), 0);
    EXPECT_EQ(std::vector<int32_t>(d->begin(), d->end()), (std::vector<int32_t>{3, 1, 2}));
    // A result of 1 means subsumed. All three literals are found in e, so the last one, 2, moves
    // to the front and (3 1 2) becomes (2 3 1).
    EXPECT_EQ(state->check_subsumed(e, shrunken), 1);
    EXPECT_EQ(std::vector<int32_t>(d->begin(), d->end()), (std::vector<int32_t>{2, 3, 1}));
    state->release_occurrence_lists();
}

TEST_F(CdstSubsume, FirstOfTwoEqualClausesSurvives) {
    prepare(3, {{1, 2, 3}, {3, 2, 1}, {-1, -2, -3}});
    // The clauses are taken by position because find would return the same object for both of
    // them.
    cdst::Clause* first = state->clauses[0];
    cdst::Clause* second = state->clauses[1];
    state->subsume_step(false);
    EXPECT_FALSE(first->garbage());
    EXPECT_TRUE(second->garbage());
    EXPECT_EQ(state->simp.subsumed, 1u);
    expect_clean_proof();
}

TEST_F(CdstSubsume, LearnedClauseSubsumingAnIrredundantOneIsPromoted) {
    prepare(4, {{1, 2, 3, 4}, {1, 2, 3, -4}, {-1, -2, -3}}, true, false);
    // Resolving the two four-literal clauses on 4 gives (1 | 2 | 3), so the RUP checker can accept
    // it without antecedents; that is why chains are off here.
    cdst::Clause* learned = add_redundant({1, 2, 3});
    learned->kind_bits |= cdst::Clause::keep_bit;
    const int64_t irredundant = state->irredundant_current;
    state->subsume_step(false);
    EXPECT_FALSE(present({1, 2, 3, 4}));
    EXPECT_FALSE(present({1, 2, 3, -4}));
    ASSERT_FALSE(learned->garbage());
    // Once the irredundant clauses it subsumes are removed, the learned clause is the only one
    // left that states their constraint, so it may no longer count as redundant.
    EXPECT_FALSE(learned->redundant());
    EXPECT_EQ(state->simp.promoted, 1u);
    EXPECT_EQ(state->irredundant_current, irredundant - 1);  // two removed, one promoted
    expect_clean_proof();
}

TEST_F(CdstSubsume, ExhaustedBudgetKeepsTheCandidateFlags) {
    // No minimum effort and a relative effort of 1 leave the round practically nothing to spend.
    set_int(P::subsume_min_eff, 0);
    set_int(P::subsume_rel_eff, 1);
    clause_list cs;
    // The bits of m choose the signs, so every variable triple comes with clauses that differ in
    // one sign only. For example m = 0 gives (-1 | -2 | -3) and m = 1 gives (1 | -2 | -3), which
    // could be strengthened on 1 if the budget allowed it.
    for (int m = 0; m < 8; ++m)
        for (int a = 1; a <= 4; ++a)
            for (int b = a + 1; b <= 4; ++b)
                for (int c = b + 1; c <= 4; ++c)
                    cs.push_back({m & 1 ? a : -a, m & 2 ? b : -b, m & 4 ? c : -c});
    cs.resize(cs.size() - 1);  // stays satisfiable
    prepare(4, cs, false, false);
    state->subsume_step(false);
    EXPECT_EQ(state->simp.subsume_rounds, 1u);
    bool flagged = false;
    // A round that ran out of budget has to leave marks behind, or the clauses it never reached
    // would not be tried again.
    for (int v = 1; v <= 4; ++v) flagged = flagged || (state->vflags(v).candidates & cdst::flags::subsume_mark);
    EXPECT_TRUE(flagged);
}

// ---------------------------------------------------------------- vivification

TEST_F(CdstSimplify, Vivification) {
    struct vivify_case {
        const char* name;
        clause_list cs;
        clause target;
        bool instant;
        int64_t budget;
        clause result;  // empty: the target is removed; equal to target: unchanged
    };
    // In the first case, assuming 1 false makes 2 true through (1 | 2), so the target is already
    // implied. In the second, assuming 1 false makes 2 false through (1 | -2), so 2 adds nothing.
    // In the third, with 1 and 2 false, trying 3 gives 4 and 5 and violates (-4 | -5 | 1 | 2), so
    // 3 can be dropped; this needs the extra trial that the fourth case switches off.
    const vivify_case cases[] = {
        {"implied literal removes the clause", {{1, 2, 3}, {1, 2}, {-1, -2, -3}}, {1, 2, 3}, true, 1000, {}},
        {"literal propagated false is dropped", {{1, 2, 3, 4}, {1, -2}, {-1, -3, -4}}, {1, 2, 3, 4}, true, 1000, {1, 3, 4}},
        {"instantiation drops the last literal", {{1, 2, 3}, {-3, 4}, {-3, 5}, {-4, -5, 1, 2}}, {1, 2, 3}, true, 1000, {1, 2}},
        {"instantiation off", {{1, 2, 3}, {-3, 4}, {-3, 5}, {-4, -5, 1, 2}}, {1, 2, 3}, false, 1000, {1, 2, 3}},
        {"budget 0 tries nothing", {{1, 2, 3}, {1, 2}, {-1, -2, -3}}, {1, 2, 3}, true, 0, {1, 2, 3}},
    };
    for (const bool chains : {false, true}) {
        for (const vivify_case& vc : cases) {
            SCOPED_TRACE(std::string(vc.name) + (chains ? " lrat" : " rup"));
            set_bool(P::vivify_instant, vc.instant);
            prepare(5, vc.cs, true, chains);
            state->vivification_round(false, vc.budget);
            if (vc.budget == 0) {
                EXPECT_EQ(state->simp.vivify_checks, 0u);
            }
            if (vc.result.empty()) {
                EXPECT_FALSE(present(vc.target));
                EXPECT_EQ(state->simp.vivify_subsumed, 1u);
            } else {
                EXPECT_TRUE(present(vc.result));
                if (vc.result != vc.target) {
                    EXPECT_FALSE(present(vc.target));
                    // The round's strengthened clauses reach the engine's counter.
                    EXPECT_GE(state->simp.vivify_strengthened, 1u);
                    EXPECT_EQ(state->stats.strengthened, state->simp.vivify_strengthened);
                }
            }
            EXPECT_FALSE(state->inconsistent);
            expect_clean_proof();
        }
    }
}

TEST_F(CdstSimplify, VivificationDropsDuplicatesFirst) {
    prepare(3, {{1, 2, 3}, {3, 1, 2}, {-1, -2, -3}});
    cdst::Clause* first = state->clauses[0];
    cdst::Clause* second = state->clauses[1];
    // Duplicates are removed even with a budget of 0, before any clause is tried.
    state->vivification_round(false, 0);
    // Exactly one copy goes, but the test leaves open which one.
    EXPECT_EQ(first->garbage() + second->garbage(), 1);
    EXPECT_EQ(state->simp.vivify_subsumed, 1u);
    EXPECT_EQ(state->simp.vivify_checks, 0u);
    expect_clean_proof();
}

TEST_F(CdstSimplify, RedundantRoundLearnsFromImpliedLiterals) {
    for (const bool chains : {false, true}) {
        SCOPED_TRACE(chains ? "lrat" : "rup");
        set_bool(P::vivify_instant, false);
        // -1 gives 5, with -2 then 4 and 3 through a ternary clause: the
        // learned clause keeps the two decisions and one implied literal.
        prepare(5, {{1, 5}, {-5, 2, 4}, {-4, 3}, {-1, -2, -3}}, true, chains);
        // The antecedents are listed in propagation order: with 1 to 4 false, (1 | 5) gives 5, and
        // then (-5 | 2 | 4) has no true literal left.
        cdst::Clause* learned = add_redundant({1, 2, 3, 4}, {find({1, 5})->id, find({-5, 2, 4})->id});
        learned->kind_bits |= cdst::Clause::keep_bit;
        state->vivification_round(true, 1000);
        EXPECT_EQ(state->simp.vivify_checks, 1u);
        EXPECT_TRUE(learned->garbage());
        // Assuming 1 and 2 false makes both 4 and 3 true, and either of them gives a valid shorter
        // clause, so both results are accepted.
        EXPECT_TRUE(present({1, 2, 3}) || present({1, 2, 4}));
        expect_clean_proof();
    }
}

// ---------------------------------------------------------------- transitive reduction

TEST_F(CdstSimplify, TransitiveBinaryIsRemoved) {
    prepare(3, {{-1, 2}, {-2, 3}, {-1, 3}, {1, 2, 3}});
    // 1 implies 3 through 2 as well, by (-1 | 2) and (-2 | 3), so the direct clause (-1 | 3) adds
    // nothing and is the one to go.
    state->transitive_reduction();
    EXPECT_EQ(state->simp.transred_removed, 1u);
    EXPECT_FALSE(present({-1, 3}));
    EXPECT_TRUE(present({-1, 2}));
    EXPECT_TRUE(present({-2, 3}));
    expect_clean_proof();
}

TEST_F(CdstSimplify, TransitiveReductionFindsFailedLiteralWithTwoClauseChain) {
    prepare(3, {{-1, 3}, {-1, 2}, {-1, -2}});
    auto recorder = std::make_shared<unit_chain_recorder>(state.get());
    // Connected only after prepare, so the first recorded unit is the one that the reduction
    // derives.
    state->proof->connect_observer(cdst::rank_lrat_builder, recorder);
    // The ids are read before the reduction, because the unit -1 satisfies both clauses and they
    // may be removed.
    const uint32_t id_pos = static_cast<uint32_t>(find({-1, 2})->id);
    const uint32_t id_neg = static_cast<uint32_t>(find({-1, -2})->id);
    state->transitive_reduction();
    EXPECT_EQ(state->simp.transred_failed, 1u);
    EXPECT_EQ(root_value(-1), 1);
    // This has to be an ASSERT, since the lines below index the first entry.
    ASSERT_FALSE(recorder->units.empty());
    EXPECT_EQ(recorder->units[0].first, -1);
    // Assuming 1, the first clause gives 2 and the second is then violated. The chain holds just
    // these two in that order; (-1 | 3) is also reached from 1 but plays no part.
    EXPECT_EQ(recorder->units[0].second, (std::vector<uint32_t>{id_pos, id_neg}));
    expect_clean_proof();
}

TEST_F(CdstSimplify, HyperRedundantBinariesAreNeverTried) {
    prepare(3, {{-1, 2}, {-2, 3}, {1, 2, 3}});
    cdst::Clause* hyper = add_redundant({-1, 3});
    // (-1 | 3) is transitive here through 2, just like the clause removed in the first reduction
    // test, so only this bit keeps it.
    hyper->state_bits |= cdst::Clause::hyper_bit;
    state->transitive_reduction();
    EXPECT_FALSE(hyper->garbage());
    // The clear bit shows that the clause was passed over, not tried and then kept.
    EXPECT_FALSE(hyper->kind_bits & cdst::Clause::transred_bit);
    EXPECT_EQ(state->simp.transred_removed, 0u);
}

}  // namespace
