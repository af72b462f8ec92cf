// Bounded variable elimination on small fixtures: the bound, on-the-fly
// strengthening and units, the schedule, gate detection and backward
// subsumption, each with its proof checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sat/cdst/engine/elim.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Drives clause-removal steps of the engine directly on small formulas and checks counters,
// remaining clauses and proof messages. A test first has prepare build a fresh engine with proof
// checkers and keep a copy of the formula. Elimination steps then run between open_round and
// close_round, which swap the watch lists for occurrence lists and back; some other steps free the
// watches themselves or work with them in place. Solving comes last, with the watches restored,
// and its answer is compared with brute force over the kept copy. A clause added after prepare
// therefore has to be appended to that copy as well.
class CdstElim : public engine_test {
protected:
    // Options are set before make_engine, while anything written to state or ext has to come after
    // this call, because the engine is new each time. Counters thus start afresh, so loops over
    // cases can compare them with absolute numbers. With chains off, the proof is checked without
    // LRAT hints.
    void prepare(int vars, const clause_list& cs, bool chains = true) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, chains);
        set_bool(P::check_proof_lrat, chains);
        make_engine();
        cdst::connect_proof_checkers(*state);
        // Internalizing in ascending order lets the tests pass the same numbers straight to engine
        // calls such as eliminate_variable and val.
        for (int v = 1; v <= vars; ++v) ext->internalize(v);
        add_clauses(cs);
        // The fixture must not be refuted by unit propagation alone. A failing ASSERT leaves just
        // this helper, before the formula is copied, and the calling test goes on.
        ASSERT_TRUE(state->propagate());
        original = cs;
    }
    // The occurrence lists and counts of an elimination round.
    void open_round() {
        // Elimination works on full occurrence lists, so the watches are dropped first. Two slots
        // per variable are laid out, one for each sign, addressed through lit_index.
        cdst::InternalState& s = *state;
        s.reset_watches();
        const size_t lits = 2 * static_cast<size_t>(s.vars_capacity);
        s.occurrence_counts.assign(lits, 0);
        s.occurrences.assign(lits, {});
        for (cdst::Clause* c : s.clauses) {
            // Redundant clauses stay out: they are implied, and counting them would distort both
            // the schedule and the comparison of resolvents with removed clauses.
            if (!c || c->garbage() || c->redundant()) continue;
            for (const int32_t lit : *c) {
                // A literal that is no longer active, such as one fixed at the root, gets no
                // entry, but its clause is still listed under its remaining active literals.
                if (s.vflags(lit).status != cdst::status_active) continue;
                ++s.occurrence_counts[cdst::lit_index(lit)];
                s.occurrences[cdst::lit_index(lit)].push_back(c);
            }
        }
        ws = std::make_unique<cdst::ElimWorkspace>(state.get());
    }
    // Undoes open_round: the workspace goes first, swapping with empty temporaries releases the
    // list memory, and the watches are rebuilt from the current clauses. Propagation and solve
    // need this before they can run again.
    void close_round() {
        ws.reset();
        std::vector<std::vector<cdst::Clause*>>().swap(state->occurrences);
        std::vector<int64_t>().swap(state->occurrence_counts);
        state->init_watches();
        state->connect_watches(false);
    }
    void eliminate(int v) {
        open_round();
        state->eliminate_variable(*ws, v);
        close_round();
    }
    bool eliminated(int v) { return state->vflags(v).status == cdst::status_eliminated; }
    // Returns the first live clause of equal size that contains every given literal. Literal order
    // does not matter, but lits must be free of duplicates, since {2, 2} would also match (2 ∨ 3).
    // The numbers are compared with the engine's own literals, without the mapping that
    // find_clause does.
    cdst::Clause* find(const clause& lits) {
        for (cdst::Clause* c : state->clauses) {
            if (!c || c->garbage() || c->size != lits.size()) continue;
            bool all = true;
            for (const int l : lits) all = all && std::find(c->begin(), c->end(), l) != c->end();
            if (all) return c;
        }
        return nullptr;
    }
    // Copies the literals out, so the result can be sorted and compared without touching the
    // clauses. Valid only while a round is open, as it reads the workspace.
    std::vector<clause> gate_list() {
        std::vector<clause> out;
        for (const cdst::Clause* c : ws->gate_clauses) out.emplace_back(c->begin(), c->end());
        return out;
    }
    // A value assigned above the root reads as 0 here, so a leftover decision cannot pass for a
    // derived unit.
    int8_t root_value(int lit) { return state->fixed_at_root(lit) ? state->val(lit) : 0; }
    // The run goes on to a model of the original clauses (or refutes them).
    void expect_solves_right(int vars) {
        const int res = solve();
        ASSERT_EQ(res, brute_force_sat(vars, original) ? 10 : 20);
        if (res == 10) {
            EXPECT_TRUE(satisfies(original, [this](int l) { return model_true(l); }));
        }
    }
    // A proof step that a checker rejects shows up as a message, not as a wrong answer, so a test
    // can solve correctly and still fail here.
    void expect_clean_proof() {
        for (const auto& l : take_messages()) {
            EXPECT_EQ(l.find("Failed to"), std::string::npos) << l;
            EXPECT_EQ(l.find("not in proof"), std::string::npos) << l;
            EXPECT_EQ(l.find("{ERROR}"), std::string::npos) << l;
        }
    }
    // The formula by which answers and models are judged. It also holds clauses that the engine
    // has since removed, so a model has to be extended over eliminated variables to satisfy it.
    clause_list original;
    // Exists from open_round to close_round and is null outside a round.
    std::unique_ptr<cdst::ElimWorkspace> ws;
};

// ---------------------------------------------------------------- the bound

struct bound_case {
    const char* name;
    clause_list clauses;
    // Allowance for resolvents against the clauses they replace. At bound 0, six resolvents for 3
    // + 2 clauses are refused and five are accepted; at -1 even a pure variable, which has no
    // resolvents, is kept.
    int bound;
    // Largest resolvent size still accepted. (1 ∨ 2 ∨ 3) and (¬1 ∨ 4 ∨ 5) give (2 ∨ 3 ∨ 4 ∨ 5), so
    // a limit of 3 refuses the elimination and 4 permits it.
    int clause_limit;
    bool eliminated;
};

// The two 3+2 rows differ in one literal: (¬1 ∨ ¬2 ∨ 8) against (1 ∨ 2 ∨ 3) yields a tautology on
// 2, which does not count, so 3 · 2 = 6 pairs leave 5 resolvents.
TEST_F(CdstElim, ResolventCountAndLengthBoundTheElimination) {
    const bound_case cases[] = {
        {"pure at bound 0", {{1, 2}, {1, 3}}, 0, 100, true},
        {"pure at bound -1", {{1, 2}, {1, 3}}, -1, 100, false},
        {"3+2 with 6 resolvents", {{1, 2, 3}, {1, 4, 5}, {1, 6, 7}, {-1, 8}, {-1, 9}}, 0, 100, false},
        {"3+2 with 5 resolvents", {{1, 2, 3}, {1, 4, 5}, {1, 6, 7}, {-1, -2, 8}, {-1, 9}}, 0, 100, true},
        {"resolvent over the limit", {{1, 2, 3}, {-1, 4, 5}}, 0, 3, false},
        {"resolvent at the limit", {{1, 2, 3}, {-1, 4, 5}}, 0, 4, true},
    };
    for (const bound_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        set_int(P::elim_clause_limit, bc.clause_limit);
        // Gate detection is off so that a definition found among the clauses cannot lower the
        // number of resolvents being tested.
        set_bool(P::elim_substitut, false);
        prepare(9, bc.clauses);
        // The bound is a field of the engine, not an option, so setting it before prepare would
        // have no effect on the new engine.
        state->elim_bound = bc.bound;
        const uint64_t entries = state->extension_entries;
        eliminate(1);
        EXPECT_EQ(eliminated(1), bc.eliminated);
        // Every clause of an eliminated variable goes onto the extension stack.
        EXPECT_EQ(state->extension_entries - entries, bc.eliminated ? bc.clauses.size() : 0u);
        expect_solves_right(9);
        expect_clean_proof();
    }
}

// The resolvent (2 ∨ 3) is contained in both parents, so one parent can be shortened in place and
// the other dropped. Of four clauses, (2 ∨ 3), (2 ∨ 4) and (¬2 ∨ ¬4) remain, hence the count of 3.
// The case is run with and without LRAT chains.
TEST_F(CdstElim, ClausesDifferingInThePivotLeaveOneStrengthenedClause) {
    for (const bool chains : {false, true}) {
        prepare(4, {{1, 2, 3}, {-1, 2, 3}, {2, 4}, {-2, -4}}, chains);
        eliminate(1);
        EXPECT_TRUE(eliminated(1));
        EXPECT_NE(find({2, 3}), nullptr);
        EXPECT_EQ(state->simp.elim_otfs, 1u);
        EXPECT_EQ(state->irredundant_current, 3);
        expect_solves_right(4);
        expect_clean_proof();
    }
}

// (1 ∨ 2) and (¬1 ∨ 2) resolve to the unit 2. Once 2 is true, (3 ∨ 4) and (3 ∨ ¬4) are what is
// left, and neither is a unit, so propagation ends there.
TEST_F(CdstElim, UnitResolventWhileCountingIsPropagated) {
    set_bool(P::elim_substitut, false);
    prepare(4, {{1, 2}, {-1, 2}, {-2, 3, 4}, {3, -4}});
    eliminate(1);
    EXPECT_EQ(root_value(2), 1);
    // Propagated over the occurrence lists: (¬2 ∨ 3 ∨ 4) lost ¬2 in effect.
    EXPECT_EQ(state->simp.elim_units, 1u);
    expect_solves_right(4);
    expect_clean_proof();
}

// With occurrences on both sides the score is p · n + p + n, so 1 and 1 give 3. With one side
// empty it is minus the number of occurrences, so the variable with the most clauses to drop comes
// first.
TEST_F(CdstElim, ScheduleTakesOneSidedVariablesFirstThenSmallerIndex) {
    prepare(5, {});
    // No clauses are needed: the counts are written by hand, and before the pushes, because the
    // heap orders variables by them.
    state->occurrence_counts.assign(2 * static_cast<size_t>(state->vars_capacity), 0);
    auto set = [&](int v, int p, int n) {
        state->occurrence_counts[cdst::lit_index(v)] = p;
        state->occurrence_counts[cdst::lit_index(-v)] = n;
    };
    set(1, 2, 2);  // 2*2 + 4 = 8
    set(2, 3, 0);  // -3
    set(3, 0, 1);  // -1
    set(4, 2, 2);  // 8, after 1
    set(5, 1, 1);  // 3
    cdst::elim_schedule heap(state.get());
    // Variable 4 is pushed before 1 at the same score of 8, so the expected order can come only
    // from the tie-break on the index, not from insertion.
    for (const int v : {4, 1, 5, 3, 2}) heap.push(v);
    std::vector<int> order;
    while (!heap.empty()) order.push_back(heap.pop_top());
    EXPECT_EQ(order, (std::vector<int>{2, 3, 5, 1, 4}));
}

TEST_F(CdstElim, BoundDoublesAfterCompletedPhasesUpToTheMaximum) {
    set_bool(P::elim_substitut, false);
    // Three pigeons fit into three holes, so the formula is satisfiable and the repeated phases do
    // not end in a refutation, which would stop the bound from growing.
    prepare(9, pigeonhole(3, 3));
    std::vector<int64_t> bounds;
    for (int i = 0; i < 6; ++i) {
        state->elim(false);
        bounds.push_back(state->elim_bound);
    }
    ASSERT_FALSE(state->inconsistent);
    EXPECT_EQ(bounds, (std::vector<int64_t>{1, 2, 4, 8, 16, 16}));
    expect_solves_right(9);
    expect_clean_proof();
}

// ---------------------------------------------------------------- gates

TEST_F(CdstElim, BinaryPartnersDropDuplicatesAndFindHyperUnaryUnits) {
    // The second copy of (1 ∨ 2) is the one clause expected to become garbage. Finding partners is
    // not yet finding a gate, so the gate counter has to stay at 0.
    prepare(3, {{1, 2}, {1, 2}, {-1, 3}});
    open_round();
    state->mark_binary_partners(*ws, 1);
    // The partner marks outlive the call that sets them, because gate detection uses them, and
    // have to be cleared by this separate call.
    state->clear_binary_partner_marks(*ws);
    EXPECT_EQ(state->simp.gates, 0u);
    size_t garbage = 0;
    for (const cdst::Clause* c : state->clauses) garbage += c->garbage();
    EXPECT_EQ(garbage, 1u);
    close_round();
    expect_clean_proof();

    // (p ∨ q ∨ f), (p ∨ ¬q) with f false: p is a unit.
    prepare(4, {{-4}, {1, 2, 4}, {1, -2}, {-1, 3}});
    open_round();
    // (1 ∨ 2 ∨ 4) has three literals but acts as the binary (1 ∨ 2), since 4 is false at the root.
    // Together with (1 ∨ ¬2) it forces 1.
    state->mark_binary_partners(*ws, 1);
    state->clear_binary_partner_marks(*ws);
    EXPECT_EQ(root_value(1), 1);
    close_round();
    expect_solves_right(4);
    expect_clean_proof();
}

struct gate_case {
    const char* name;
    clause_list clauses;
    // A signed literal: with -1 the detector looks for a definition of ¬1, so the long clause is
    // the one that contains 1.
    int pivot;
    int kind;  // 0 equivalence, 1 and, 2 ite, 3 xor
    // Expected gate clauses in the order the detector stores them; empty when no gate is to be
    // found. An xor over three variables takes four clauses, one per forbidden sign pattern, so
    // three of them are not enough.
    std::vector<clause> gate;
};

TEST_F(CdstElim, DetectorsFindTheirDefinitionsInOrder) {
    const gate_case cases[] = {
        {"equivalence", {{1, -2}, {-1, 2}}, 1, 0, {{-1, 2}, {1, -2}}},
        {"and", {{1, -2}, {-1, 2, 3}, {1, -3}}, 1, 1, {{-1, 2, 3}, {1, -2}, {1, -3}}},
        {"and on the negation", {{-1, -2}, {1, 2, 3}, {-1, -3}}, -1, 1, {{1, 2, 3}, {-1, -2}, {-1, -3}}},
        {"ite with a false literal", {{1, 2, 3, 5}, {1, -2, 4}, {-1, 2, -3}, {-1, -2, -4}, {-5}}, 1, 2,
         {{1, 2, 3, 5}, {1, -2, 4}, {-1, 2, -3}, {-1, -2, -4}}},
        {"xor", {{1, 2, 3}, {-1, -2, 3}, {-1, 2, -3}, {1, -2, -3}}, 1, 3,
         {{-1, -2, 3}, {-1, 2, -3}, {1, -2, -3}, {1, 2, 3}}},
        {"xor missing a pattern", {{1, 2, 3}, {-1, -2, 3}, {1, -2, -3}}, 1, 3, {}},
    };
    for (const gate_case& g : cases) {
        SCOPED_TRACE(g.name);
        prepare(5, g.clauses);
        open_round();
        // The detector under test is called by itself, so no other gate kind can claim the clauses
        // first.
        switch (g.kind) {
            case 0: state->detect_equivalence_gate(*ws, g.pivot); break;
            case 1: state->detect_and_gate(*ws, g.pivot); break;
            case 2: state->detect_ite_gate(*ws, g.pivot); break;
            default: state->detect_xor_gate(*ws, g.pivot); break;
        }
        const std::vector<clause> found = gate_list();
        ASSERT_EQ(found.size(), g.gate.size());
        for (size_t i = 0; i < found.size(); ++i) {
            // Literal order within a clause is left open, so both sides are sorted; the order of
            // the clauses in the list is still compared.
            clause a = found[i], b = g.gate[i];
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "gate clause " << i;
        }
        for (cdst::Clause* c : ws->gate_clauses) EXPECT_TRUE(c->state_bits & cdst::Clause::gate_bit);
        // Detectors leave gate_bit set and the list filled for the elimination that would follow.
        // As none does here, the test resets both before the round closes.
        for (cdst::Clause* c : ws->gate_clauses) c->state_bits &= static_cast<uint8_t>(~cdst::Clause::gate_bit);
        ws->gate_clauses.clear();
        for (int v = 1; v <= 5; ++v) EXPECT_EQ(state->marks[static_cast<size_t>(v)], 0);
        close_round();
        expect_clean_proof();
    }
}

// Variable 1 is defined by the first three clauses. Without gates there are four non-tautological
// resolvents, among them (4 ∨ 5 ∨ 6) from the two outside clauses; with gates that one is implied
// by the other three and can be skipped. The gate clauses alone suffice to restore the value of 1,
// so three entries are pushed in place of five.
TEST_F(CdstElim, GateEliminationPushesOnlyGateClauses) {
    // p = 2 AND 3, plus (p ∨ 4 ∨ 5) and (¬p ∨ 6) outside the definition.
    const clause_list f = {{-1, 2, 3}, {1, -2}, {1, -3}, {1, 4, 5}, {-1, 6}, {-6, -4}};
    for (const bool substitute : {true, false}) {
        SCOPED_TRACE(substitute ? "gates" : "no gates");
        set_bool(P::elim_substitut, substitute);
        prepare(6, f);
        state->elim_bound = 1;
        const uint64_t entries = state->extension_entries;
        eliminate(1);
        EXPECT_TRUE(eliminated(1));
        EXPECT_EQ(state->simp.gates, substitute ? 1u : 0u);
        EXPECT_EQ(state->extension_entries - entries, substitute ? 3u : 5u);
        expect_solves_right(6);
        expect_clean_proof();
    }
}

// ---------------------------------------------------------------- backward subsumption

struct backward_case {
    const char* name;
    clause_list clauses;  // the first one is c
    clause shortened;     // expected clause after the step (empty: none)
    int unit;             // expected root unit (0: none)
    uint64_t subsumed;
    uint64_t strengthened;
};

// Candidates come from the shortest occurrence list among the literals of c. In the second row 2
// occurs twice and 1 three times, so the list of 2 is walked and (¬1 ∨ 2 ∨ 3) is met. In the third
// row 1 occurs just in c, its list is walked, and the same clause is missed because it contains
// ¬1. In the last row 6 is false at the root, so c acts as (1 ∨ 2).
TEST_F(CdstElim, BackwardSubsumptionCases) {
    const backward_case cases[] = {
        {"subsumed", {{1, 2}, {1, 2, 3}}, {}, 0, 1, 0},
        {"strengthened via the shorter list", {{1, 2}, {-1, 2, 3}, {1, 4, 5}, {1, 6, 7}}, {2, 3}, 0, 0, 1},
        {"never visited through the other list", {{1, 2}, {-1, 2, 3}, {2, 4, 5}, {2, 6, 7}}, {}, 0, 0, 0},
        {"unit", {{1, 2}, {-1, 2}, {1, 4, 5}, {1, 5, 6}}, {}, 2, 0, 0},
        {"two negated matches", {{1, 2}, {-1, -2, 3}}, {}, 0, 0, 0},
        {"false literal of c", {{1, 2, 6}, {-1, 2, 3}, {1, 4, 5}, {1, 5, 7}, {-6}}, {2, 3}, 0, 0, 1},
    };
    for (const bool chains : {false, true})
        for (const backward_case& bc : cases) {
            SCOPED_TRACE(std::string(bc.name) + (chains ? " lrat" : " rup"));
            prepare(7, bc.clauses, chains);
            open_round();
            cdst::Clause* c = find(bc.clauses[0]);
            ASSERT_NE(c, nullptr);
            state->backward_simplify_clause(*ws, c);
            EXPECT_EQ(state->simp.elim_backward_subsumed, bc.subsumed);
            EXPECT_EQ(state->simp.elim_backward_strengthened, bc.strengthened);
            if (!bc.shortened.empty()) {
                EXPECT_NE(find(bc.shortened), nullptr);
                // A shortened clause may now subsume others, so it is queued for a try of its own.
                EXPECT_EQ(ws->backward_queue.size(), 1u);
            } else {
                EXPECT_TRUE(ws->backward_queue.empty());
            }
            if (bc.unit) {
                // A strengthening that leaves one literal is assigned at the root instead: it
                // neither enters the queue nor counts as strengthened.
                EXPECT_EQ(root_value(bc.unit), 1);
            }
            for (int v = 1; v <= 7; ++v) EXPECT_EQ(state->marks[static_cast<size_t>(v)], 0);
            close_round();
            // The strengthened clause was still queued when the round closed, so closing has to
            // clear its bit too; a stale bit would make a later round take it for queued.
            for (const cdst::Clause* k : state->clauses) EXPECT_FALSE(k->state_bits & cdst::Clause::backward_queued);
            expect_solves_right(7);
            expect_clean_proof();
        }
}

TEST_F(CdstElim, BackwardSubsumptionOffQueuesNothing) {
    for (const bool backward : {true, false}) {
        set_bool(P::elim_backward, backward);
        set_bool(P::elim_substitut, false);
        // Resolvent (2 ∨ 3) of x1 subsumes (2 ∨ 3 ∨ 4).
        prepare(4, {{1, 2}, {-1, 3}, {2, 3, 4}, {-2, -3, -4}});
        // The queue has to be worked off inside eliminate_variable, since close_round destroys the
        // workspace right after it.
        eliminate(1);
        EXPECT_TRUE(eliminated(1));
        EXPECT_EQ(state->simp.elim_backward_subsumed, backward ? 1u : 0u);
        expect_solves_right(4);
        expect_clean_proof();
    }
}

// ---------------------------------------------------------------- blocked clauses

struct block_case {
    const char* name;
    clause_list clauses;
    // Freezing keeps a variable from being used as the blocking or pure literal, which confines
    // the row to variable 1.
    std::vector<int> frozen;
    int min_limit, max_limit, occur_limit;
    // Clauses that go because a literal is pure are not counted here, though they do add to
    // entries. In the first row (1 ∨ 2) and (1 ∨ 3) go as pure: 0 blocked, 2 entries.
    uint64_t blocked;
    int pure;  // variable expected pure (0: none)
    uint64_t entries;
};

// A clause is blocked on 1 if each resolvent on 1 is a tautology. In the last row (1 ∨ 2 ∨ 3)
// clashes on 2 with (¬1 ∨ ¬2) and on 3 with (¬1 ∨ ¬3), so it goes. (1 ∨ ¬2 ∨ ¬3) gives (¬2 ∨ ¬3)
// with either partner and stays.
TEST_F(CdstElim, BlockedClausesAndPureLiterals) {
    const block_case cases[] = {
        {"pure literal", {{1, 2}, {1, 3}, {2, 3}, {-2, -3}}, {2, 3}, 2, 100000, 100, 0, 1, 2},
        // (1 ∨ 2) is blocked on 1; then ¬1 is pure.
        {"blocked binary", {{1, 2}, {-1, -2}, {2, 3}, {-2, -3}}, {2, 3}, 2, 100000, 100, 1, 1, 2},
        {"binary below the minimum size", {{1, 2}, {-1, -2}, {2, 3}, {-2, -3}}, {2, 3}, 3, 100000, 100, 0, 0, 0},
        {"partner over the maximum size", {{1, 2}, {-1, -2, 3, 4}, {2, 3}, {-2, -3}}, {2, 3, 4}, 2, 3, 100, 0, 0, 0},
        {"both sides over the occurrence limit", {{1, 2}, {1, 3}, {-1, -2}, {-1, -3}}, {2, 3}, 2, 100000, 1, 0, 0, 0},
        {"two partners, one candidate", {{1, 2, 3}, {1, -2, -3}, {-1, -2}, {-1, -3}}, {2, 3}, 2, 100000, 100, 1, 0, 1},
    };
    for (const block_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        set_bool(P::block_use, true);
        set_int(P::block_min_clause_limit, bc.min_limit);
        set_int(P::block_max_clause_limit, bc.max_limit);
        set_int(P::block_occur_limit, bc.occur_limit);
        prepare(4, bc.clauses);
        for (const int v : bc.frozen) ext->freeze(v);
        state->reset_watches();
        const uint64_t entries = state->extension_entries;
        const bool result = state->blocked_clause_round();
        state->init_watches();
        state->connect_watches(false);
        // The round reports true for blocked clauses alone; removing clauses of a pure literal
        // leaves the result false.
        EXPECT_EQ(result, bc.blocked > 0);
        EXPECT_EQ(state->simp.blocked_clauses, bc.blocked);
        if (bc.pure) {
            EXPECT_EQ(state->vflags(bc.pure).status, cdst::status_pure);
        }
        EXPECT_EQ(state->extension_entries - entries, bc.entries);
        for (int v = 1; v <= 4; ++v) EXPECT_EQ(state->marks[static_cast<size_t>(v)], 0);
        for (const int v : bc.frozen) ext->melt(v);
        expect_solves_right(4);
        // A clause over the removed literal's negation brings its clauses back.
        add_clause({-1});
        original.push_back({-1});
        expect_solves_right(4);
        expect_clean_proof();
    }
}

struct cover_case {
    const char* name;
    clause_list clauses;
    std::vector<int> frozen;
    uint64_t asymmetric, blocked;
    // Integers added to the extension stack. An asymmetric tautology follows from the remaining
    // clauses and needs no witness, so it adds 0; the blocked (1 ∨ 2) adds 0, 1, 0, 1, 2, which is
    // 5.
    size_t stack_growth;
};

// The round assumes the literals of a clause false and propagates. A conflict means the other
// clauses imply it; otherwise it may go as blocked, after being extended by covered literals.
TEST_F(CdstElim, CoveredClauses) {
    const cover_case cases[] = {
        // 1, 2, 3 false: (1 ∨ ¬4) makes 4 false and (2 ∨ 4) conflicts.
        {"asymmetric tautology", {{1, 2, 3}, {1, -4}, {2, 4}}, {1, 2, 4}, 1, 0, 0},
        // 1 false moves the watch of (1 ∨ 5 ∨ 4) to 4; (3 ∨ ¬4) makes 4 false and
        // only that moved watch sees 5 forced true, which (¬5 ∨ 7), (¬5 ∨ ¬7)
        // refute. Missing it would leave 2 with no partner: blocked, not asymmetric.
        {"asymmetric tautology through a moved watch", {{1, 2, 3}, {1, 5, 4}, {3, -4}, {-5, 7}, {-5, -7}},
         {1, 3, 4, 5}, 1, 0, 0},
        // No partner on 1: one block 0, 1, 2 after the witness marker.
        {"no partner", {{1, 2}, {-2, 3}}, {2, 3}, 0, 1, 5},
        {"frozen variables only", {{1, 2}, {-1, -2}}, {1, 2}, 0, 0, 0},
    };
    for (const cover_case& cc : cases) {
        SCOPED_TRACE(cc.name);
        int vars = 4;
        for (const auto& c : cc.clauses)
            for (const int l : c) vars = std::max(vars, std::abs(l));
        prepare(vars, cc.clauses);
        for (const int v : cc.frozen) ext->freeze(v);
        state->reset_watches();
        const size_t stack = ext->extension_stack.size();
        const uint64_t entries = state->extension_entries;
        const int64_t removed = state->covered_clause_round();
        state->init_watches();
        state->connect_watches(false);
        EXPECT_EQ(removed, static_cast<int64_t>(cc.asymmetric + cc.blocked));
        EXPECT_EQ(state->simp.cover_total, cc.asymmetric + cc.blocked);
        EXPECT_EQ(state->simp.cover_asymmetric, cc.asymmetric);
        EXPECT_EQ(state->simp.cover_blocked, cc.blocked);
        EXPECT_EQ(ext->extension_stack.size() - stack, cc.stack_growth);
        // Unlike blocked-clause elimination, this round leaves the entry counter alone even when
        // it pushes a witness.
        EXPECT_EQ(state->extension_entries, entries);
        for (cdst::Clause* c : state->clauses) {
            if (!c || c->garbage()) continue;
            bool all_frozen = true;
            for (const int32_t lit : *c) all_frozen &= state->frozen_counts[static_cast<size_t>(cdst::lit_var(lit))] > 0;
            EXPECT_FALSE(c->state_bits & cdst::Clause::cover_mark);
            if (all_frozen) {
                // A clause made up of frozen variables offers no literal to block on, so it is no
                // candidate and must not be recorded as tried.
                EXPECT_FALSE(c->state_bits & cdst::Clause::cover_tried);
            }
        }
        for (int v = 1; v <= vars; ++v) {
            EXPECT_EQ(state->marks[static_cast<size_t>(v)], 0);
            // The literals assumed false during the round, and whatever they propagated, have to
            // be unassigned again.
            EXPECT_EQ(state->val(v), 0);
        }
        for (const int v : cc.frozen) ext->melt(v);
        expect_solves_right(vars);
        // A clause over the witness brings the removed clause back.
        add_clause({-1});
        original.push_back({-1});
        expect_solves_right(vars);
        expect_clean_proof();
    }
}

// The tick counter is cumulative, so 16 after the first round and 32 after the second show that
// all the work was repeated. If tried clauses were simply skipped, it would stay at 16. The
// formula is unsatisfiable, but unit propagation alone does not notice, which prepare relies on.
TEST_F(CdstElim, CoveredRoundStartsANewCycleWhenEveryClauseWasTried) {
    // Nothing is removed: every literal has one non-tautological partner.
    prepare(2, {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}});
    state->reset_watches();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(state->covered_clause_round(), 0);
        EXPECT_EQ(state->simp.cover_ticks, 16u * static_cast<uint64_t>(round));
        for (cdst::Clause* c : state->clauses)
            if (c && !c->garbage()) {
                EXPECT_TRUE(c->state_bits & cdst::Clause::cover_tried);
            }
    }
    state->init_watches();
    state->connect_watches(false);
}

// The live clause with exactly the given external literals.
cdst::Clause* find_clause(cdst::InternalState& s, cdst::External& e, std::vector<int> lits) {
    std::vector<int32_t> want;
    for (const int l : lits) {
        const int32_t i = e.ext_to_int[static_cast<size_t>(std::abs(l))];
        want.push_back(l < 0 ? -i : i);
    }
    std::sort(want.begin(), want.end());
    for (cdst::Clause* c : s.clauses) {
        if (!c || c->garbage()) continue;
        std::vector<int32_t> have(c->begin(), c->end());
        std::sort(have.begin(), have.end());
        if (have == want) return c;
    }
    return nullptr;
}

// Elimination attempts done: every variable may be gathered.
void clear_elim_marks(cdst::InternalState& s) {
    for (int32_t v = 1; v <= s.max_var; ++v)
        s.var_flags[static_cast<size_t>(v)].candidates &= static_cast<uint8_t>(~cdst::flags::elim_mark);
}

struct instantiation_case {
    const char* name;
    clause_list clauses;  // the first clause is tried on literal 1
    bool strengthened;
    bool tried;  // the clause carries the tried bit afterwards
};

// The try makes literal 1 true and the other literals of the clause false, then propagates. A
// conflict proves the clause without 1, so (1 ∨ 2 ∨ 3) shrinks to (2 ∨ 3). This runs on watches,
// so no occurrence round is opened.
TEST_F(CdstElim, InstantiationTries) {
    const instantiation_case cases[] = {
        // 1, ¬2, ¬3 propagate 4 and falsify (2 ∨ 3 ∨ ¬4).
        {"conflict", {{1, 2, 3}, {-1, 4}, {2, 3, -4}}, true, true},
        {"no conflict", {{1, 2, 3}, {-1, 4}, {2, 5, -4}}, false, true},
        {"two unassigned literals", {{1, 2}, {-1, 4}, {2, -4}}, false, false},
        {"literal not in the clause", {{-1, 2, 3}, {1, 4}, {2, 3, -4}}, false, false},
    };
    for (const bool chains : {false, true})
        for (const instantiation_case& ic : cases) {
            SCOPED_TRACE(std::string(ic.name) + (chains ? " lrat" : ""));
            prepare(5, ic.clauses, chains);
            cdst::Clause* c = find_clause(*state, *ext, ic.clauses[0]);
            ASSERT_NE(c, nullptr);
            const size_t trail = state->trail.size();
            EXPECT_EQ(state->try_instantiation(1, c), ic.strengthened);
            EXPECT_EQ(state->simp.instantiations, ic.strengthened ? 1u : 0u);
            // The bit records that propagation was attempted, with or without success; a clause
            // turned down beforehand does not get it.
            EXPECT_EQ((c->state_bits & cdst::Clause::instantiated_bit) != 0, ic.tried);
            if (ic.strengthened) {
                EXPECT_EQ(c->size, 2u);
            }
            // The trial decision has to be fully undone, including the propagation pointer, seen
            // flags and reason buffers, or later conflict analysis would start from stale data.
            EXPECT_EQ(state->trail.size(), trail);
            EXPECT_EQ(state->propagated, trail);
            EXPECT_EQ(state->levels.size(), 1u);
            for (int v = 1; v <= 5; ++v) {
                EXPECT_EQ(state->val(v), 0);
                EXPECT_FALSE(state->vflags(v).analysis & cdst::flags::seen);
            }
            EXPECT_TRUE(state->analyzed.empty());
            EXPECT_TRUE(state->instantiation_reasons.empty());
            expect_solves_right(5);
            expect_clean_proof();
        }
}

TEST_F(CdstElim, InstantiationCandidates) {
    set_int(P::instant_clause_limit, 2);
    prepare(5, {{1, 2, 3}, {-1, 4}, {2, 3, -4}, {5, 2}, {5, 3, 4}});
    open_round();
    clear_elim_marks(*state);
    std::vector<cdst::InternalState::instantiation_candidate> found;
    state->gather_instantiation_candidates(found);
    // Captures found by reference, so after the second gathering the same helper looks at the new
    // candidates.
    const auto has = [&](int lit) {
        return std::any_of(found.begin(), found.end(), [&](const auto& k) { return k.lit == lit; });
    };
    // 5 occurs twice; (5 ∨ 2) has only two unassigned literals.
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(5));
    for (const auto& k : found) EXPECT_GE(k.clause->size, 3u);
    close_round();
    // A fixed variable is skipped without a try.
    add_clause({4});
    ASSERT_TRUE(state->propagate());
    std::vector<cdst::InternalState::instantiation_candidate> stale = found;
    // Points every gathered candidate at a literal that is now true at the root, as happens when a
    // unit turns up between gathering and trying.
    for (auto& k : stale) k.lit = 4;
    state->reset_watches();
    state->instantiation_phase(stale);
    EXPECT_EQ(state->simp.instantiation_tries, 0u);
    // Tried once: not gathered again.
    state->init_watches();
    state->connect_watches(false);
    cdst::Clause* c = find_clause(*state, *ext, {1, 2, 3});
    ASSERT_NE(c, nullptr);
    // Watches are needed again here, hence the rebuild just before. Success turns (1 ∨ 2 ∨ 3) into
    // (2 ∨ 3), after which 1 has no positive occurrence to gather.
    EXPECT_TRUE(state->try_instantiation(1, c));
    open_round();
    clear_elim_marks(*state);
    found.clear();
    state->gather_instantiation_candidates(found);
    EXPECT_FALSE(has(1));
    close_round();
    expect_solves_right(5);
    expect_clean_proof();
}

// (1 ∨ 2) would be blocked on 1, so there is something to remove. The round counter tells a round
// that never ran from one that found nothing.
TEST_F(CdstElim, BlockedRoundIsOffByDefault) {
    prepare(3, {{1, 2}, {-1, -2}, {2, 3}});
    state->reset_watches();
    EXPECT_FALSE(state->blocked_clause_round());
    state->init_watches();
    state->connect_watches(false);
    EXPECT_EQ(state->simp.block_rounds, 0u);
}

TEST_F(CdstElim, RootFalseLiteralsGoWhileTheWatchesAreFreed) {
    // Elimination and blocked-clause rounds collect with no watch lists.
    prepare(4, {{1, 2, 3}, {2, 3, 4}});
    // Fixes 1 to false without a reason clause. Propagation has to finish before the watches are
    // freed, as it depends on them.
    state->assign_literal(-1, nullptr);
    ASSERT_TRUE(state->propagate());
    state->reset_watches();
    state->collect_root_satisfied_clauses();
    EXPECT_NE(find({2, 3}), nullptr);
    state->init_watches();
    state->connect_watches(false);
    // The unit was assigned in the engine and not passed through add_clause, so the reference
    // formula has to be given it by hand.
    original.push_back({-1});
    expect_solves_right(4);
}

}  // namespace
