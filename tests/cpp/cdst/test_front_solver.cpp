/*
 * Drives cdst::cd_solver through its public calls and checks return codes, state changes, log
 * texts and the engine tables behind get_internal and get_external. Tests mostly start from
 * make_reset, which hands out a solver in CONFIGURING with an empty log; clauses then go in
 * literal by literal with a closing 0, and solve answers 10 for satisfiable, 20 for unsatisfiable.
 * The log is shared by the whole fixture, so each logged or take_messages call has to stand right
 * after the calls it checks. Switches in the parameter manager are set before reset, because reset
 * is where the solver takes them up. Files go into one folder per process, which TearDown deletes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/memory_check.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "model/witness_data.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using cdst::main_state;

// get_state returns a plain integer, so the scoped enumerator needs a cast before the two can be
// compared.
constexpr int32_t state_of(main_state s) { return static_cast<int32_t>(s); }

class CdstSolver : public bh::testing::log_capture_test {
protected:
    // Runs before each test body, so the switches that tests set by name are already registered.
    void SetUp() override { cdst::register_params(services().param_manager); }

    // Drains the log after reset, so later checks see just the messages that the test itself
    // causes.
    std::shared_ptr<cdst::cd_solver> make_reset() {
        auto s = std::make_shared<cdst::cd_solver>();
        s->reset();
        take_messages();
        return s;
    }
    // The closing 0 is what takes the solver from ADDING back to UNKNOWN. Results of add are
    // dropped here, so a test about refused literals has to call add itself.
    static void add_clause(cdst::cd_solver& s, const std::vector<int>& lits) {
        for (int l : lits) s.add(l);
        s.add(0);
    }
    std::string temp_path(const std::string& name) {
        // The process id keeps test processes that run at the same time out of each other's files.
        const stdfs::path dir = stdfs::temp_directory_path() / ("cdst_front_" + std::to_string(::getpid()));
        stdfs::create_directories(dir);
        return (dir / name).string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, which matters for the many tests that never
        // create the folder.
        stdfs::remove_all(stdfs::temp_directory_path() / ("cdst_front_" + std::to_string(::getpid())), ec);
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST(CdstMainState, Names) {
    // Single bits are real states, while READY and VALID are unions used as masks: 102 = 2 + 4 +
    // 32 + 64, and VALID adds ADDING, 102 + 8 = 110. INVALID is 128 + 1. Any other mix, such as 3
    // = 1 + 2, has no name of its own.
    const std::pair<int32_t, const char*> rows[] = {
        {1, "INITIALIZING"}, {2, "CONFIGURING"}, {4, "UNKNOWN"},     {8, "ADDING"},
        {16, "SOLVING"},     {32, "SATISFIED"},  {64, "UNSATISFIED"}, {128, "DELETING"},
        {102, "READY"},      {110, "VALID"},     {129, "INVALID"},    {0, "wrong_main_state"},
        {3, "wrong_main_state"}, {256, "wrong_main_state"}, {-1, "wrong_main_state"},
    };
    for (const auto& [value, name] : rows) EXPECT_STREQ(cdst::main_state_name(value), name) << value;
}

TEST_F(CdstSolver, EveryOperationBeforeResetIsRefused) {
    cdst::cd_solver s;
    EXPECT_FALSE(s.add(1));
    EXPECT_FALSE(s.assume(1));
    EXPECT_EQ(s.solve(), 0);
    EXPECT_FALSE(s.failed(1));
    EXPECT_EQ(s.literal_value(1), 0);
    // The null pointer is not reported here: the state check comes first and gives the same
    // message as the other five calls.
    EXPECT_FALSE(s.connect_external_propagator(nullptr));
    const std::string invalid = "cd_solver is in invalid state: <wrong_main_state> (0)";
    EXPECT_TRUE(logged({invalid, invalid, invalid, invalid, invalid, invalid}, bh::logs::error));
    EXPECT_EQ(s.get_state(), 0);
    EXPECT_EQ(s.variable_count(), 0);  // state 0 passes the valid-or-solving test
    EXPECT_TRUE(nothing_logged());
}

TEST_F(CdstSolver, SolverDestroyedBeforeResetLogsNothing) {
    { cdst::cd_solver s; }
    EXPECT_TRUE(nothing_logged());
    {
        cdst::cd_solver s;
        s.reset();
    }
    // The log is not drained after reset in this block, so the check covers reset as well as the
    // destructor.
    EXPECT_TRUE(nothing_logged());
}

TEST_F(CdstSolver, ResetMovesToConfiguringAndAddingToUnknownOrAdding) {
    auto s = make_reset();
    EXPECT_EQ(s->get_state(), state_of(main_state::CONFIGURING));
    EXPECT_TRUE(s->add(3));
    EXPECT_EQ(s->get_state(), state_of(main_state::ADDING));
    EXPECT_TRUE(s->is_adding());
    // An open clause blocks solve: it answers 0, logs the current state (8 is ADDING) and leaves
    // the clause open, so the caller can still finish it.
    EXPECT_EQ(s->solve(), 0);
    EXPECT_TRUE(logged({"Clause incomplete (terminating zero not added): <8>"}, bh::logs::error));
    EXPECT_EQ(s->get_state(), state_of(main_state::ADDING));
    s->add(0);
    EXPECT_EQ(s->get_state(), state_of(main_state::UNKNOWN));
    EXPECT_FALSE(s->is_adding());
    s->add(0);  // a 0 with no open clause still goes to the engine
    EXPECT_EQ(s->get_state(), state_of(main_state::UNKNOWN));
    s->reset();
    EXPECT_EQ(s->get_state(), state_of(main_state::CONFIGURING));
}

// INT_MIN has no positive counterpart in 32 bits and so names no variable. A 0 is legal for add,
// where it ends a clause, but not for assume or set_phase. The solver must still be in CONFIGURING
// afterwards, which shows that a refused literal does not count as the first input.
TEST_F(CdstSolver, InvalidLiteralsAreRefusedAfterTheStateCheck) {
    auto s = make_reset();
    EXPECT_FALSE(s->add(INT_MIN));
    EXPECT_FALSE(s->assume(0));
    EXPECT_FALSE(s->assume(INT_MIN));
    s->set_phase(0);
    EXPECT_TRUE(logged({"Invalid literal <-2147483648>", "Invalid literal <0>", "Invalid literal <-2147483648>",
                        "Invalid literal <0>"},
                       bh::logs::error));
    EXPECT_EQ(s->get_state(), state_of(main_state::CONFIGURING));
    EXPECT_EQ(s->variable_count(), 0);
}

TEST_F(CdstSolver, RejectedStateValuesKeepTheState) {
    auto s = make_reset();
    EXPECT_FALSE(s->set_state(static_cast<main_state>(0)));
    EXPECT_FALSE(s->set_state(static_cast<main_state>(3)));
    // READY is a mask of four states, fine for testing the state but not one the solver can be in.
    EXPECT_FALSE(s->set_state(main_state::READY));
    EXPECT_TRUE(logged({"Attempt to set invalid main state [wrong_main_state](0). Current state: [CONFIGURING]",
                        "Attempt to set invalid main state [wrong_main_state](3). Current state: [CONFIGURING]",
                        "Attempt to set invalid main state [READY](102). Current state: [CONFIGURING]"},
                       bh::logs::warning));
    EXPECT_EQ(s->get_state(), state_of(main_state::CONFIGURING));
}

TEST_F(CdstSolver, SatisfiableFormulaGivesAModel) {
    auto s = make_reset();
    // The first two clauses force 2 whatever 1 is, and the third then forces 3. Variable 1 stays
    // free, so its value is not checked.
    add_clause(*s, {1, 2});
    add_clause(*s, {-1, 2});
    add_clause(*s, {-2, 3});
    EXPECT_EQ(s->solve(), 10);
    EXPECT_EQ(s->get_state(), state_of(main_state::SATISFIED));
    EXPECT_EQ(s->literal_value(2), 2);
    // The result is the literal of that variable which holds in the model, not the truth of the
    // literal asked for: with 2 true, both 2 and -2 give 2.
    EXPECT_EQ(s->literal_value(-2), 2);
    EXPECT_EQ(s->literal_value(3), 3);
    EXPECT_EQ(s->variable_count(), 3);
    // Failed assumptions exist only after an unsatisfiable answer; the 32 in the message is
    // SATISFIED.
    EXPECT_FALSE(s->failed(1));
    EXPECT_TRUE(logged({"Can only get failed assumptions in unsatisfied state (32)"}, bh::logs::error));
}

// Tables for 2*10^9 variables are refused before anything is reserved; the
// solver stays usable for a small formula.
TEST_F(CdstSolver, VariableTablesBeyondTheMemoryCheckAreRefused) {
    const std::size_t saved = bh::sys::reserve_ceiling();
    // The ceiling becomes 256 MiB, or 268435456 bytes, so even one byte per variable would be too
    // much for 2000000000 variables. It lives outside the solver and is put back on the last line;
    // the checks in between are EXPECT, not ASSERT, so a failure does not return before that.
    bh::sys::set_reserve_ceiling(std::size_t{256} << 20);
    auto s = make_reset();
    EXPECT_FALSE(s->reserve_vars(2000000000));
    EXPECT_TRUE(logged({"Memory allocation error when reserving <2000000000> variables"}, bh::logs::error));
    // Still 0: the refusal came before any table grew, and with no clause open the same solver can
    // go on without a reset.
    EXPECT_EQ(s->get_internal()->vars_capacity, 0u);
    add_clause(*s, {1, -2});
    add_clause(*s, {2});
    EXPECT_EQ(s->solve(), 10);

    // A literal beyond the tables inside a clause: the clause is half taken,
    // so no answer comes until the next reset.
    auto t = make_reset();
    add_clause(*t, {1, 2});
    EXPECT_FALSE(t->add(-2000000000));
    EXPECT_TRUE(t->memory_failed());
    t->add(0);
    // 101 is the answer after a memory failure. The closing 0 does not clear the failure; reset
    // does.
    EXPECT_EQ(t->solve(), 101);
    EXPECT_TRUE(logged({"Memory allocation error when adding literal <-2000000000>"}, bh::logs::error));
    t->reset();
    EXPECT_FALSE(t->memory_failed());
    bh::sys::set_reserve_ceiling(saved);
}

TEST_F(CdstSolver, FailedAssumptionsAfterAnUnsatisfiableSolve) {
    auto s = make_reset();
    // Assuming 1 gives 2, then 3, against the assumption -3, so these two fail together. Variable
    // 4 is in no clause and takes no part in the conflict.
    add_clause(*s, {-1, 2});
    add_clause(*s, {-2, 3});
    s->assume(1);
    s->assume(-3);
    s->assume(4);
    EXPECT_EQ(s->solve(), 20);
    EXPECT_EQ(s->get_state(), state_of(main_state::UNSATISFIED));
    EXPECT_TRUE(s->failed(1));
    EXPECT_TRUE(s->failed(-3));
    EXPECT_FALSE(s->failed(4));
    EXPECT_EQ(s->literal_value(1), 0);  // no model in this state
    // The assumptions held for that one solve only.
    EXPECT_EQ(s->solve(), 10);
}

// The external list keeps each call as given, while the engine list drops a literal it already
// holds. Freezing follows the engine list, so a repeated assumption must not raise the count.
TEST_F(CdstSolver, AssumptionGivenTwiceIsRecordedOnceInTheEngine) {
    auto s = make_reset();
    add_clause(*s, {1, 2});
    s->assume(-1);
    s->assume(-1);
    // References, not copies, so the checks below see the lists change with each call.
    cdst::External& ext = *s->get_external();
    cdst::InternalState& in = *s->get_internal();
    EXPECT_EQ(ext.assumptions, (std::vector<int32_t>{-1, -1}));
    ASSERT_EQ(in.assumptions.size(), 1u);
    const int32_t ilit = in.assumptions[0];
    EXPECT_EQ(in.frozen_counts[static_cast<size_t>(cdst::lit_var(ilit))], 1);
    s->assume(1);  // the other sign is a second assumption
    EXPECT_EQ(in.assumptions.size(), 2u);
    // The count belongs to the variable, so -1 and 1 add up to 2.
    EXPECT_EQ(in.frozen_counts[static_cast<size_t>(cdst::lit_var(ilit))], 2);
    // 1 and -1 cannot both hold, so the answer is 20 whatever the clauses say.
    EXPECT_EQ(s->solve(), 20);
    // Kept until the next add, assume, reserve or solve.
    EXPECT_EQ(ext.assumptions.size(), 3u);
    // The lists are cleared by this call already, while the clause it starts is still open.
    s->add(2);
    EXPECT_TRUE(ext.assumptions.empty());
    EXPECT_TRUE(in.assumptions.empty());
}

TEST_F(CdstSolver, SolveWithoutResultDropsTheAssumptionsAtOnce) {
    // Pigeon hole 4 into 3, each clause with the way out 13: the assumption
    // -13 leaves the unsatisfiable core, which no call ends within one
    // conflict or a zero time limit (answers 0 and 102). The next call,
    // without assumptions, finds the way out.
    for (const bool by_time : {false, true}) {
        SCOPED_TRACE(by_time ? "time limit" : "conflict limit");
        auto s = make_reset();
        // Gives each pigeon and hole pair its own variable, from var(0, 0) = 1 to var(3, 2) = 3 *
        // 3 + 2 + 1 = 12, which leaves 13 as the first free number.
        auto var = [](int p, int h) { return p * 3 + h + 1; };
        for (int p = 0; p < 4; ++p) add_clause(*s, {var(p, 0), var(p, 1), var(p, 2), 13});
        // For each of the 3 holes, the 6 pairs of pigeons may not share it: 18 clauses on top of
        // the 4 above.
        for (int h = 0; h < 3; ++h)
            for (int p = 0; p < 4; ++p)
                for (int q = p + 1; q < 4; ++q) add_clause(*s, {-var(p, h), -var(q, h), 13});
        s->assume(-13);
        if (by_time) s->get_internal()->set_search_time_limit(0.0);
        else s->limit("conflicts", 1);
        const int r = s->solve();
        // An engine that settles the core within the limit makes the rest meaningless. GTEST_SKIP
        // returns from the whole test, so the other pass is then left out as well.
        if (r != (by_time ? 102 : 0)) GTEST_SKIP() << "the engine answered " << r << " within the limit";
        EXPECT_EQ(s->get_state(), state_of(main_state::UNKNOWN));
        EXPECT_TRUE(s->get_external()->assumptions.empty());
        EXPECT_TRUE(s->get_internal()->assumptions.empty());
        // Both limits are set back, whichever one this pass used, so that the second solve can run
        // to an answer.
        s->get_internal()->set_search_time_limit(86400.0);
        s->limit("conflicts", -1);
        EXPECT_EQ(s->solve(), 10);
        // The pigeon hole core has no model of its own, so 13 has to be true in every model of
        // these clauses.
        EXPECT_EQ(s->literal_value(13), 13);
    }
}

TEST_F(CdstSolver, PhasesAreWrittenIntoTheSavedPhasesOfMappedVariables) {
    auto s = make_reset();
    // Maps variables 1 to 3 to engine variables first, since a phase for an unmapped variable is
    // skipped.
    s->reserve_vars(3);
    cdst::InternalState& in = *s->get_internal();
    const cdst::External& ext = *s->get_external();
    // A user's variable number is not an index into the engine tables: it goes through ext_to_int
    // to an engine literal, and the variable of that literal indexes saved_phases. In these tables
    // 1 is positive, -1 negative and 0 no saved phase.
    const auto phase_of = [&](int v) { return in.saved_phases[static_cast<size_t>(cdst::lit_var(ext.ext_to_int[v]))]; };
    s->set_phase(-2);
    EXPECT_EQ(phase_of(2), -1);
    s->set_phase(2);
    EXPECT_EQ(phase_of(2), 1);
    s->clear_phase(2);
    EXPECT_EQ(phase_of(2), 0);
    s->set_phase(7);  // not mapped: skipped
    EXPECT_TRUE(nothing_logged());
    EXPECT_EQ(s->get_state(), state_of(main_state::UNKNOWN));
}

TEST_F(CdstSolver, ProofCheckersAreWiredOnTheFirstExitFromConfiguring) {
    auto& params = services().param_manager;
    params.set_bool(cdst::params::check_internal, true);
    params.set_bool(cdst::params::check_proof, true);
    auto s = make_reset();
    // Reset alone builds no proof; the first add, which leaves CONFIGURING, does.
    EXPECT_FALSE(s->get_internal()->proof);
    s->add(1);
    ASSERT_TRUE(s->get_internal()->proof);
    ASSERT_TRUE(s->get_internal()->checker);
    // Compares addresses: the observer registered at the checker's rank must be the very object
    // the engine holds as its checker.
    EXPECT_EQ(s->get_internal()->proof->observer(cdst::rank_checker).get(), s->get_internal()->checker.get());

    // Switched off later: no effect until the next reset.
    params.set_bool(cdst::params::check_proof, false);
    auto t = make_reset();
    // Turned on between reset and the first add. The solver took up the value false at reset, so
    // this add wires nothing, and the new value counts from the reset below.
    params.set_bool(cdst::params::check_proof, true);
    t->add(1);
    EXPECT_FALSE(t->get_internal()->proof);
    t->reset();
    t->add(2);
    EXPECT_TRUE(t->get_internal()->proof);
}

TEST_F(CdstSolver, NoProofWithoutBothSwitches) {
    // Only check_proof is turned on; check_internal keeps its registered default, and then neither
    // proof nor checker is built.
    services().param_manager.set_bool(cdst::params::check_proof, true);
    auto s = make_reset();
    add_clause(*s, {1});
    EXPECT_EQ(s->solve(), 10);
    EXPECT_FALSE(s->get_internal()->proof);
    EXPECT_FALSE(s->get_internal()->checker);
}

// A passive propagator: it accepts every model and offers no clause, so the test sees only what
// connecting does.
struct counting_propagator final : cdst::ExternalPropagator {
    void on_assignment(int, bool) override {}
    void on_new_level() override {}
    void on_backtrack(int) override {}
    bool check_model(const bh::bh_vector<int>&) override { return true; }
    bool cb_has_external_clause() override { return false; }
    int cb_add_external_clause_lit() override { return 0; }
};

TEST_F(CdstSolver, ConnectingASecondPropagatorReleasesTheObservedVariables) {
    auto s = make_reset();
    // After reset the state check passes, so the null pointer now gets its own message.
    EXPECT_FALSE(s->connect_external_propagator(nullptr));
    EXPECT_TRUE(logged({"Can not connect zero propagator"}, bh::logs::error));
    auto first = std::make_shared<counting_propagator>();
    // Connecting carries this flag over to propagator_silent in the engine; the second propagator
    // leaves it at its default, which turns the engine's flag off again.
    first->silent = true;
    EXPECT_TRUE(s->connect_external_propagator(first));
    cdst::External& ext = *s->get_external();
    EXPECT_TRUE(s->get_internal()->propagator_connected);
    EXPECT_TRUE(s->get_internal()->propagator_silent);
    ext.observe_variable(2);
    ext.observe_variable(3);
    EXPECT_TRUE(ext.is_observed(2));
    auto second = std::make_shared<counting_propagator>();
    // Observed variables belong to the propagator that was connected, so a replacement starts with
    // none and has to observe its own.
    EXPECT_TRUE(s->connect_external_propagator(second));
    EXPECT_FALSE(ext.is_observed(2));
    EXPECT_FALSE(ext.is_observed(3));
    EXPECT_EQ(ext.propagator.get(), second.get());
    EXPECT_FALSE(s->get_internal()->propagator_silent);
    // Only the local pointer is left, so the solver has let go of the first propagator.
    EXPECT_EQ(first.use_count(), 1);
}

TEST_F(CdstSolver, SectionsAreSilentWhileDeleting) {
    auto s = make_reset();
    s->section("solving");
    EXPECT_TRUE(logged({"----- -------------------- [SECTION = solving] ------------------------------"}));
    EXPECT_EQ(s->get_internal()->sections, 1u);
    // DELETING is set by hand, to test the silence without destroying the solver.
    s->set_state(main_state::DELETING);
    s->section("late");
    EXPECT_TRUE(nothing_logged());
    s->set_state(main_state::UNKNOWN);
}

TEST_F(CdstSolver, WriteDimacsStatesAtLeastTheGivenVariables) {
    auto s = make_reset();
    add_clause(*s, {1, -7});
    add_clause(*s, {2, 3, 4});
    const std::string path = temp_path("f.cnf");
    // The largest variable in use is 7, so the requested minimum of 10 ends up in the header.
    EXPECT_TRUE(s->write_dimacs(path, 10));
    const std::string text = read_file(path);
    // Finding the text at position 0 makes this a prefix test; clause order is left open.
    EXPECT_EQ(text.rfind("p cnf 10 2\n", 0), 0u) << text;
    EXPECT_NE(text.find("0\n"), std::string::npos);

    auto empty = make_reset();
    // Goes to the same path on purpose: an exact match shows that the earlier contents were
    // replaced.
    EXPECT_TRUE(empty->write_dimacs(path, 5));
    EXPECT_EQ(read_file(path), "p cnf 5 0\n");
    EXPECT_FALSE(empty->write_dimacs("", 5));
    EXPECT_TRUE(logged({"File name for cd_solver.write_dimacs is empty."}, bh::logs::warning));
    // A full disk shows when the buffered clauses reach it at the close.
    EXPECT_FALSE(s->write_dimacs("/dev/full", 10));
    EXPECT_TRUE(logged({"Cannot close file </dev/full>. Error: <-1>", "Writing all clauses to DIMACS file </dev/full> failed."},
                       bh::logs::warning));
}

// Clauses added over an eliminated variable bring its clauses back into the
// written formula: (1 2)(-1 3) with 1 eliminated, then (-1)(-2) is unsatisfiable.
TEST_F(CdstSolver, WriteDimacsRestoresClausesOfEliminatedVariables) {
    auto s = make_reset();
    add_clause(*s, {1, 2});
    add_clause(*s, {-1, 3});
    s->limit("preprocessing", 1);
    EXPECT_EQ(s->solve(), 10);
    // Without an eliminated variable the rest would pass without testing any restoring, so the
    // test stops here.
    ASSERT_GT(s->get_internal()->simp.elim_eliminated, 0u);
    add_clause(*s, {-1});
    add_clause(*s, {-2});
    const std::string path = temp_path("restored.cnf");
    ASSERT_TRUE(s->write_dimacs(path, 3));
    std::vector<std::vector<int>> clauses;
    std::istringstream in(read_file(path));
    std::string line;
    // Declared outside the loop, so a clause may run over several lines; only a 0 ends it.
    std::vector<int> clause;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'p' || line[0] == 'c') continue;
        std::istringstream ls(line);
        for (int l; ls >> l;) {
            if (l == 0) {
                clauses.push_back(clause);
                clause.clear();
            } else {
                clause.push_back(l);
            }
        }
    }
    bool satisfiable = false;
    // Tries all 8 assignments of the three variables, with bit v - 1 of m as the value of variable
    // v. No clauses at all would count as satisfiable.
    for (int m = 0; m < 8 && !satisfiable; ++m) {
        bool all = true;
        for (const auto& c : clauses) {
            bool sat = false;
            // A literal holds when its variable's bit agrees with its sign. For m = 5, binary 101,
            // variables 1 and 3 are true; -2 finds bit 1 clear and is negative, so it holds. An
            // empty clause leaves sat false and rules out every assignment.
            for (int l : c) sat = sat || (((m >> (std::abs(l) - 1)) & 1) != 0) == (l > 0);
            all = all && sat;
        }
        satisfiable = all;
    }
    EXPECT_FALSE(satisfiable) << read_file(path);
    EXPECT_EQ(s->solve(), 20);
}

TEST_F(CdstSolver, WriteExtensionOfAFormulaWithUnits) {
    auto s = make_reset();
    add_clause(*s, {5});
    add_clause(*s, {1, 2});
    EXPECT_EQ(s->solve(), 10);
    const std::string path = temp_path("f.ext");
    EXPECT_TRUE(s->write_extension(path));
    // A line is a clause and then its witness literals, each list closed by 0. The unit 5 is its
    // own witness, and the clause (1 2) gives no line.
    EXPECT_EQ(read_file(path), "5 0 5 0\n");
}

TEST_F(CdstSolver, IteratorTexts) {
    std::string clauses;
    // The writer appends to the string it was given, so that string must outlive it.
    cdst::ClauseStringWriter cw(clauses);
    cw.clause({1, -2});
    cw.clause({});
    EXPECT_EQ(clauses, "1 -2 0\n0\n");
    std::string witnesses;
    cdst::WitnessStringWriter ww(witnesses);
    ww.witness({1, -2}, {1});
    EXPECT_EQ(witnesses, "1 -2 0 1 0\n");
    EXPECT_EQ(ww.count, 1u);
    cdst::ClauseCounter counter;
    counter.clause({3, -9});
    counter.clause({4});
    // Signs are ignored: -9 counts as variable 9.
    EXPECT_EQ(counter.largest_variable, 9);
    EXPECT_EQ(counter.count, 2u);
}

// Adds nothing to the fixture; it gives the witness tests a suite name of their own.
class CdstSolverWitness : public CdstSolver {};

TEST_F(CdstSolverWitness, FilledButNotPrintedWithoutOutputs) {
    auto s = make_reset();
    add_clause(*s, {-1});
    add_clause(*s, {2, 3});
    ASSERT_EQ(s->solve(), 10);
    // The result tells whether a file was written, not whether the witness was filled; the checks
    // below show that it was.
    EXPECT_FALSE(s->print_witness(bh::result_status::sat));
    const bh::wit::witness_data& w = *s->get_witness();
    EXPECT_EQ(w.get_res_status(), bh::result_status::sat);
    EXPECT_EQ(w.get_variable_count(), 3u);
    EXPECT_EQ(w.get_algorithm_name(), "cdst");
    ASSERT_EQ(w.get_witness().size(), 3u);
    // Entry i belongs to variable i + 1, and its sign is the value.
    EXPECT_EQ(w.get_witness()[0], -1);
    EXPECT_TRUE(w.check_witness());
}

TEST_F(CdstSolverWitness, ValuesArePositiveWithoutAModel) {
    auto s = make_reset();
    add_clause(*s, {1});
    add_clause(*s, {-1, 2});
    add_clause(*s, {-2});
    ASSERT_EQ(s->solve(), 20);
    s->print_witness(bh::result_status::unsat);
    // There is no model to take signs from, so each variable is listed as positive. The list is a
    // placeholder and not an assignment that satisfies the clauses.
    EXPECT_EQ(s->get_witness()->get_witness(), (std::vector<int32_t>{1, 2}));
}

TEST_F(CdstSolverWitness, LogOutputSendsTheLines) {
    services().param_manager.set_bool(cdst::params::witness_output, true);
    auto s = make_reset();
    // The two units leave one possible model, which makes the exact value line below predictable.
    add_clause(*s, {1});
    add_clause(*s, {-2});
    ASSERT_EQ(s->solve(), 10);
    EXPECT_FALSE(s->print_witness(bh::result_status::sat));  // no file written
    const auto lines = take_messages(bh::logs::info);
    EXPECT_TRUE(bh::testing::any_ends_with(lines, "variable count = 2"));
    EXPECT_TRUE(bh::testing::any_ends_with(lines, "s SATISFIABLE"));
    EXPECT_TRUE(bh::testing::any_ends_with(lines, "v 1 -2 0"));
}

// Joins a solver that has a reader attached with solution files written by the test, the two
// things read_solution needs.
class CdstSolverSolution : public CdstSolver {
protected:
    // Input clauses are kept for checks with internal checking on.
    std::shared_ptr<cdst::cd_solver> solver_with(const std::vector<std::vector<int>>& clauses) {
        services().param_manager.set_bool(cdst::params::check_internal, true);
        auto s = make_reset();
        s->set_reader(std::make_shared<bh::sat::cnf_parser>());
        for (const auto& c : clauses) add_clause(*s, c);
        take_messages();
        return s;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = temp_path(name);
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(CdstSolverSolution, SatisfyingSolutionChecksOut) {
    auto s = solver_with({{1, 2}, {-1, 3}, {-3, -2}});
    // 1 satisfies the first clause, 3 the second and -2 the third.
    const std::string path = write("good.sol", "c comment\ns SATISFIABLE\nv 1 -2 3 0\n");
    EXPECT_EQ(s->read_solution(path), bh::result_status::sat);
    const auto msgs = take_messages(bh::logs::notice);
    EXPECT_TRUE(bh::testing::any_ends_with(msgs,
                                           "After checking solution in <3> clauses result is satisfactory (SAT)."));
    // A solution that checks out does not make the solver SATISFIED, because no solve has run.
    EXPECT_EQ(s->get_state(), state_of(main_state::UNKNOWN));
}

TEST_F(CdstSolverSolution, ViolatedClauseGivesUnsat) {
    auto s = solver_with({{1, 2}, {-1, 3}, {-3, -2}});
    // The third clause needs -3 or -2 and gets neither. The result comes from the clauses, not
    // from the status line in the file.
    const std::string path = write("bad.sol", "s SATISFIABLE\nv 1 2 3 0\n");
    EXPECT_EQ(s->read_solution(path), bh::result_status::unsat);
    EXPECT_TRUE(bh::testing::any_ends_with(
        take_messages(bh::logs::error), "After checking solution in <3> clauses result is unsatisfactory (UNSAT)."));
}

TEST_F(CdstSolverSolution, UnreadableSolutionIsAnError) {
    auto s = solver_with({{1, 2}});
    const std::string path = write("twice.sol", "s SATISFIABLE\nv 1 1 0\n");
    EXPECT_EQ(s->read_solution(path), bh::result_status::error);
    const auto errors = take_messages(bh::logs::error);
    // An ASSERT, because the lines below index the first message.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Parsing solution error in file: <" + path + "> __ Info: "), std::string::npos);
    EXPECT_NE(errors[0].find("err desc <variable <1> occurs twice>"), std::string::npos) << errors[0];
}

TEST_F(CdstSolverSolution, ReadDimacsOnlyRightAfterReset) {
    auto s = make_reset();
    auto reader = std::make_shared<bh::sat::cnf_parser>();
    s->set_reader(reader);
    EXPECT_FALSE(s->read_dimacs());
    EXPECT_TRUE(logged({"CNF file name is empty"}, bh::logs::error));
    reader->set_cnf_file_name(write("f.cnf", "p cnf 2 1\n1 -2 0\n"));
    // One finished clause takes the solver out of CONFIGURING, and reading is refused from then
    // on, although a file name is now set.
    s->add(1);
    s->add(0);
    take_messages();
    EXPECT_FALSE(s->read_dimacs());
    EXPECT_TRUE(logged({"Can only read DIMACS file right after initialization"}, bh::logs::error));
    s->reset();
    // The reader stays attached across reset, so it does not have to be set again.
    EXPECT_TRUE(s->read_dimacs());
    ASSERT_TRUE(reader->get_cnf_storage());
    // The parsed clauses form one flat list in which each clause ends with its 0.
    EXPECT_EQ(reader->get_cnf_storage()->get_input_lits(), (std::vector<int32_t>{1, -2, 0}));
}

}  // namespace
