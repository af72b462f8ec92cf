/*
 * Feeds hand-made clauses into cdst::Proof and compares the events its observers receive as exact
 * strings, so order, ids and literals are checked together. The fan-out tests use a Proof built
 * with a null argument, where literals pass through unchanged. The fixture tests go through an
 * InternalState instead, whose variable map turns internal literals into external ones on the way
 * to the observers. Operations that rewrite an engine clause show up as a derivation under a fresh
 * id followed by the deletion of the old id.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_system.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/engine/literals.h"
#include "sat/cdst/proof/proof.h"
#include "sat/cdst/proof/tracer.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

namespace {

using lits = std::vector<int32_t>;

// Records every event it sees, tagged with its rank.
struct recorder final : cdst::Observer {
    recorder(std::vector<std::string>& log, char tag) : events(log), rank(tag) {}
    // Builds one compact string per event: rank '2', kind "d", id 3 and literals 11 -14 give "2d3:
    // 11 -14". A clause without literals ends at the colon.
    bool note(const char* kind, const cdst::raw_clause& c) {
        std::string e = std::string(1, rank) + kind + std::to_string(c.id) + ":";
        for (int32_t l : c.literals) e += " " + std::to_string(l);
        events.push_back(e);
        return true;
    }
    bool add_input_clause(const cdst::raw_clause& c) override { return note("i", c); }
    bool add_derived_clause(const cdst::raw_clause& c) override { return note("d", c); }
    bool delete_clause(const cdst::raw_clause& c) override { return note("x", c); }
    bool finalize_clause(const cdst::raw_clause& c) override { return note("f", c); }
    // Held by reference so that several recorders can append to one log, which makes the order
    // between ranks visible. The vector has to outlive event delivery.
    std::vector<std::string>& events;
    char rank;
};

cdst::raw_clause make(uint32_t id, const lits& l) {
    cdst::raw_clause c;
    c.id = id;
    c.literals.assign(l.begin(), l.end());
    return c;
}

// An engine clause owned by the test.
struct owned_clause {
    // The literal count goes to allocate before any literal is stored, and size is then set to the
    // same count. The redundant bit is or-ed in, so bits already set by allocate stay.
    explicit owned_clause(int32_t id, const lits& l, bool redundant = false, uint32_t glue = 0)
        : c(cdst::Clause::allocate(static_cast<uint32_t>(l.size()))) {
        c->id = id;
        c->size = static_cast<uint32_t>(l.size());
        c->glue = glue;
        if (redundant) c->kind_bits |= cdst::Clause::redundant_bit;
        for (size_t i = 0; i < l.size(); ++i) c->literals[i] = l[i];
    }
    // Pairs with allocate in the constructor. Proof calls may change the clause's id in place, but
    // ownership stays here.
    ~owned_clause() { cdst::Clause::release(c); }
    cdst::Clause* c;
};

TEST(CdstRawClause, TextFormAndItsCut) {
    EXPECT_STREQ(make(7, {1, -2, 30}).to_string(), " [ci=7] {size=3}: 1 -2 30 ");
    EXPECT_STREQ(make(0, {}).to_string(), " [ci=0] {size=0}: ");
    // Each literal takes 8 characters with its space and the head takes 20, so the full text would
    // need 4820. Under the bound of 2042 at most 252 literals fit (20 + 252 * 8 = 2036), while the
    // size field still reports 600.
    lits many(600, -123456);
    const std::string text = make(1, many).to_string();
    EXPECT_LE(text.size(), 2042u);
    EXPECT_EQ(text.rfind(" [ci=1] {size=600}: -123456 -123456 ", 0), 0u);
    EXPECT_EQ(text.back(), ' ');  // whole literals only
}

TEST(CdstProofFanOut, InputAndDeletionVisitRanksInOrderDerivedEndsWithTheChecker) {
    std::vector<std::string> events;
    cdst::Proof proof(nullptr);
    // Connected in the order 3, 0, 2 on purpose: the expected order below can then come only from
    // the ranks, not from the order of connection.
    proof.connect_observer(cdst::rank_lrat_checker, std::make_shared<recorder>(events, '3'));
    proof.connect_observer(cdst::rank_checker, std::make_shared<recorder>(events, '0'));
    proof.connect_observer(cdst::rank_lrat_builder, std::make_shared<recorder>(events, '2'));
    proof.add_input_clause(make(1, {1, 2}));
    proof.add_derived_clause_from_literals(2, {1});
    proof.delete_clause_from_literals(1, {1, 2});
    // Input and deletion go 0, 2, 3. The derivation goes 2, 3, 0, so rank 0 comes last there.
    const std::vector<std::string> expected = {"0i1: 1 2", "2i1: 1 2", "3i1: 1 2", "2d2: 1",   "3d2: 1",
                                               "0d2: 1",   "0x1: 1 2", "2x1: 1 2", "3x1: 1 2"};
    EXPECT_EQ(events, expected);
    // The shared clause buffer is back to id 0 and no literals, so the next event starts without
    // leftovers.
    EXPECT_EQ(proof.clause().id, 0u);
    EXPECT_TRUE(proof.clause().literals.empty());
}

TEST(CdstProofFanOut, DerivedClauseReachesTheCheckerAndEmptiesTheBuffers) {
    bh::testing::log_capture log;
    cdst::Proof proof(nullptr);
    auto checker = std::make_shared<cdst::Checker>(nullptr);
    proof.connect_checker(checker);
    EXPECT_EQ(proof.observer(cdst::rank_checker).get(), checker.get());
    proof.add_input_clause(make(1, {1, 2}));
    proof.add_input_clause(make(2, {-1, 2}));
    // Resolving (1 2) with (-1 2) on variable 1 gives (2), so this clause follows from its chain
    // {1, 2} and must pass without a message.
    proof.add_derived_clause_from_literals_with_chain(3, {2}, std::vector<uint32_t>{1, 2});
    EXPECT_TRUE(proof.chain().empty());
    // Fills the proof's own buffer directly, the other way to hand over a clause. With 1 false,
    // setting 2 true satisfies all three earlier clauses, so (1) is not implied.
    proof.clause().id = 4;
    proof.clause().literals.assign({1});
    proof.add_derived_clause();  // does not follow
    // Exactly one message is expected, which also shows that clause 3 was accepted.
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"Failed to check derived clause:  [ci=4] {size=1}: 1 "});
    // The refused clause is counted too: ids 3 and 4 make 2.
    EXPECT_EQ(checker->stats().derived, 2u);
    EXPECT_EQ(checker->stats().original, 2u);
}

// A small engine state: internal variable i maps to external variable 10 + i.
class CdstProofEngine : public bh::testing::log_capture_test {
protected:
    void SetUp() override {
        cdst::register_params(services().param_manager);
        state = std::make_unique<cdst::InternalState>();
        state->init_vars(4);
        // Variables start at 1, so slot 0 is a filler. The offset of 10 exposes a missing
        // translation: internal -4 must appear as -14.
        state->int_to_ext = {0, 11, 12, 13, 14};
        cdst::init_proof(*state);
        proof = state->proof.get();
        proof->connect_observer(cdst::rank_lrat_builder, std::make_shared<recorder>(events, '2'));
    }
    // Fixes the literal true at the root with the unit clause id.
    void fix(int32_t lit, int32_t id) {
        // Values are looked up by signed literal, so both signs must be set to agree. The unit id
        // is stored under the true literal: fix(-2, 7) files 7 under -2, not under 2.
        state->values[lit] = 1;
        state->values[-lit] = -1;
        state->var_infos[static_cast<size_t>(cdst::lit_var(lit))].level = 0;
        state->unit_ids[cdst::lit_index(lit)] = id;
    }
    std::unique_ptr<cdst::InternalState> state;
    // Borrowed from state, which owns the proof.
    cdst::Proof* proof = nullptr;
    std::vector<std::string> events;
};

TEST_F(CdstProofEngine, ClauseTextOfEngineClauses) {
    owned_clause plain(5, {1, -2, 3});
    EXPECT_STREQ(cdst::clause_to_string(*plain.c), " [ci=5] {size=3}: 1 -2 3 ");
    owned_clause learned(9, {4, -1}, true, 2);
    EXPECT_STREQ(cdst::clause_to_string(*learned.c), "glue <2> redundant [ci=9] {size=2}: 4 -1 ");
    // Once the moved bit is set, the text keeps glue, id and size but shows a marker in place of
    // the literals.
    learned.c->kind_bits |= cdst::Clause::moved_bit;
    EXPECT_STREQ(cdst::clause_to_string(*learned.c), "glue <2> redundant [ci=9] {size=2}:  __ (moved)");
}

TEST_F(CdstProofEngine, DerivedAndDeletedEngineClausesAreExternalized) {
    owned_clause c(3, {1, -4});
    proof->add_derived_clause_from_clause(*c.c);
    proof->delete_clause_from_clause(*c.c);
    EXPECT_EQ(events, (std::vector<std::string>{"2d3: 11 -14", "2x3: 11 -14"}));
}

TEST_F(CdstProofEngine, FlushDropsRootFalsifiedLiteralsUnderANewId) {
    state->last_clause_id = 20;
    fix(-2, 7);  // internal 2 false at the root, by unit clause 7
    owned_clause c(4, {1, 2, -3});
    proof->flush_clause(*c.c);
    // The shorter clause is derived before the old one is deleted, so the old one is still
    // available as its premise. The deletion repeats all three former literals under the former id
    // 4.
    EXPECT_EQ(events, (std::vector<std::string>{"2d21: 11 -13", "2x4: 11 12 -13"}));
    EXPECT_EQ(c.c->id, 21);
    EXPECT_EQ(state->last_clause_id, 21);
    // The logged text still has id 4 and internal literals, so it describes the clause as it was
    // before the flush.
    EXPECT_TRUE(logged({"PROOF flushing falsified literals in clause:  [ci=4] {size=3}: 1 2 -3 "},
                       bh::logs::info));
}

TEST_F(CdstProofEngine, FlushWithoutFalsifiedLiteralsKeepsTheLiteralsAndChainsTheOldId) {
    // A chain observer sees the chain before the fan-out empties it.
    struct chain_probe final : cdst::Observer {
        explicit chain_probe(cdst::Proof& p) : proof(p) {}
        bool add_input_clause(const cdst::raw_clause&) override { return true; }
        bool add_derived_clause(const cdst::raw_clause&) override {
            // Copies the ids, because the proof's chain buffer is empty again once the derivation
            // has been delivered.
            seen.assign(proof.chain().begin(), proof.chain().end());
            return true;
        }
        bool delete_clause(const cdst::raw_clause&) override { return true; }
        bool finalize_clause(const cdst::raw_clause&) override { return false; }
        cdst::Proof& proof;
        std::vector<uint32_t> seen;
    };
    auto probe = std::make_shared<chain_probe>(*proof);
    proof->connect_observer(cdst::rank_lrat_checker, probe);
    state->last_clause_id = 8;
    // Variable 2 does not occur in the first clause, so its chain holds just the old id 4. The
    // second clause contains the false literal 2, so unit id 7 comes first, followed by the old id
    // 5.
    fix(-2, 7);
    owned_clause c(4, {1, 3});
    proof->flush_clause(*c.c);
    EXPECT_EQ(events, (std::vector<std::string>{"2d9: 11 13", "2x4: 11 13"}));
    EXPECT_EQ(probe->seen, std::vector<uint32_t>{4});
    owned_clause d(5, {2, 3});
    proof->flush_clause(*d.c);
    EXPECT_EQ(probe->seen, (std::vector<uint32_t>{7, 5}));
}

TEST_F(CdstProofEngine, RemovingALiteralRemovesEveryOccurrence) {
    state->last_clause_id = 30;
    owned_clause c(6, {1, -2, 3, -2});
    // Needs no root value, unlike a flush: the literal is named by the caller. Both copies of -2
    // vanish from the derived clause, yet the deletion lists both, as the old clause had them.
    proof->remove_literal_from_clause(*c.c, -2);
    EXPECT_EQ(events, (std::vector<std::string>{"2d31: 11 13", "2x6: 11 -12 13 -12"}));
    EXPECT_EQ(c.c->id, 31);
}

TEST_F(CdstProofEngine, ReplacingAClauseDeletesItsFormerVersion) {
    state->last_clause_id = 40;
    owned_clause c(12, {1, 3});
    // The clause object already holds the new literals {1, 3}; the argument is the former version.
    // The derivation takes the first under id 41, the deletion the second under the old id 12.
    proof->replace_clause(*c.c, {1, 3, -4});
    EXPECT_EQ(events, (std::vector<std::string>{"2d41: 11 13", "2x12: 11 13 -14"}));
    EXPECT_EQ(c.c->id, 41);
}

// A connected tracer writes every derived clause (after the ranked
// observers) and, at the end of a solve, the conclusion for the empty clause.
TEST_F(CdstProofEngine, ATracerGetsTheDerivedClausesAndTheConclusion) {
    // The process id keeps test processes running at the same time from writing to one file.
    const std::string path = ::testing::TempDir() + "cdst_proof_tracer_" + std::to_string(::getpid());
    for (const bool veri_pb : {false, true}) {
        auto file = std::make_shared<bh::fs::stdio_file>();
        ASSERT_TRUE(file->open(path, bh::fs::file_mode::write));
        proof->connect_tracer(std::make_shared<cdst::Tracer>(file, path, false, false, false, veri_pb));
        // The log survives from the previous round, so it is cleared before the exact comparison.
        events.clear();
        proof->add_derived_clause_from_literals(5, {1, -2});
        EXPECT_EQ(events, std::vector<std::string>{"2d5: 11 -12"});
        // This id reappears in the pseudo-Boolean conclusion as "UNSAT : 6"; the plain format gets
        // no conclusion line.
        state->empty_clause_id = 6;
        state->finalize();
        // The tracer is detached before its file is closed, and the file is closed before it is
        // read back, so that buffered output has reached it.
        proof->connect_tracer(nullptr);
        file->close();
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // A clause becomes a sum that must reach 1, with a negative literal written as a negated
        // variable: 11 -12 turns into 1 x11 1 ~x12 >= 1.
        EXPECT_EQ(text, veri_pb ? "pol \ne -1 1 x11 1 ~x12 >= 1 ;\n"
                                  "output NONE\nconclusion UNSAT : 6 \nend pseudo-Boolean proof\n"
                                : "11 -12 0\n")
            << veri_pb;
    }
    std::remove(path.c_str());
}

TEST_F(CdstProofEngine, WiringKeepsTheProofAndReplacesTheChecker) {
    cdst::connect_proof_checkers(*state);
    ASSERT_TRUE(state->checker);
    EXPECT_EQ(state->proof.get(), proof);
    EXPECT_EQ(proof->checker().get(), state->checker.get());
    // Kept for comparing addresses only; the second wiring replaces the checker, so this pointer
    // must not be dereferenced afterwards.
    const cdst::Checker* first = state->checker.get();
    cdst::connect_proof_checkers(*state);
    EXPECT_EQ(state->proof.get(), proof);
    EXPECT_NE(state->checker.get(), first);
    // The rank slot must follow the replacement, otherwise events would go on to the former
    // checker.
    EXPECT_EQ(proof->observer(cdst::rank_checker).get(), state->checker.get());
}

}  // namespace
