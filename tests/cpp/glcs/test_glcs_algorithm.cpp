/*
 * Drives the solver from its front end: a CNF store filled by hand goes into glcs_algorithm_impl,
 * app_main solves it, and the tests read the exit code, the witness and the log. The codes met
 * here are 10 for satisfiable, 20 for unsatisfiable and 101 for input or memory that could not be
 * handled. Other tests cover the parameter table, the solver factory and the behaviour under a
 * memory ceiling, which has to be lifted again after the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "glcs_test_support.h"
#include "framework/memory_check.h"
#include "model/cnf_storage.h"
#include "sat/glcs/front/glcs_algorithm.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace glcs_test;

class GlcsAlgorithm : public GlcsFixture {
protected:
    void SetUp() override {
        // The base registers the parameters first; the next line already sets one of them.
        GlcsFixture::SetUp();
        params().set_bool(glcs::params::show_statistics, false);
        impl = std::make_shared<glcs::glcs_algorithm_impl>();
        algorithm = std::make_unique<glcs::glcs_algorithm>(impl);
    }
    // Takes clauses as a flat list with a 0 after each. The clause count is the one the store
    // counted itself, so the two agree unless a test overrides it afterwards.
    static std::shared_ptr<bh::sat::cnf_storage> store_of(uint64_t vars, const std::vector<int32_t>& lits) {
        auto s = std::make_shared<bh::sat::cnf_storage>();
        for (int32_t x : lits) s->add_int(x);
        s->set_variable_count(vars);
        s->set_clause_count(s->get_received_clause_count());
        s->set_cleaning_clauses(true);
        return s;
    }
    int run(const std::shared_ptr<bh::sat::cnf_storage>& store) {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The steps repeat on each call, so one impl can run several stores in
        // turn.
        EXPECT_TRUE(impl->init_memory());
        EXPECT_TRUE(impl->init());
        impl->set_cnf_storage(store);
        return impl->app_main();
    }
    size_t count(const std::string& text) {
        size_t n = 0;
        for (const auto& m : cap.messages()) n += m.find(text) != std::string::npos;
        return n;
    }
    std::shared_ptr<glcs::glcs_algorithm_impl> impl;
    std::unique_ptr<glcs::glcs_algorithm> algorithm;
};

TEST_F(GlcsAlgorithm, ParameterFamily) {
    const bh::store::param_map map = glcs::make_param_map();
    // 56 entries in an ordered map whose first key is 3001 and last key 3056 leave no gap in the
    // ids.
    ASSERT_EQ(map.size(), 56u);
    EXPECT_EQ(map.begin()->first, 3001u);
    EXPECT_EQ(map.rbegin()->first, 3056u);
    std::set<std::string> names;
    for (const auto& [id, desc] : map) {
        EXPECT_EQ(desc.name.rfind("glcs.", 0), 0u);
        EXPECT_TRUE(names.insert(desc.name).second);
    }
    EXPECT_EQ(params().get_inverse_param("glcs.verbose_level"), 3004u);
    EXPECT_FALSE(params().get_bool(glcs::params::algorithm_enable));
    EXPECT_TRUE(params().get_bool(glcs::params::univ_cnf_parser_use));
    EXPECT_EQ(params().get_int64(glcs::params::rand_seed), 91648253);
    EXPECT_EQ(params().get_double(glcs::params::search_time_limit), 3600.0);
    EXPECT_FALSE(algorithm->is_enabled());
    params().set_bool(glcs::params::algorithm_enable, true);
    // The algorithm object was made before the parameter changed, so is_enabled() has to follow
    // the current value.
    EXPECT_TRUE(algorithm->is_enabled());
    EXPECT_STREQ(impl->get_name(), "Glcs - simple CDCL SAT Solver");
    EXPECT_STREQ(impl->get_version(), "4.2.1");
}

TEST_F(GlcsAlgorithm, SolvesAStoreAndLeavesTheWitness) {
    // Satisfiable, for example with 1 true, 2 false and 3 true.
    auto store = store_of(3, {1, 2, 0, -1, 3, 0, -2, -3, 0});
    EXPECT_EQ(run(store), 10);
    EXPECT_EQ(static_cast<int>(impl->get_result_status()), 10);
    const auto w = impl->get_witness_data();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get_variable_count(), 3u);
    EXPECT_EQ(w->get_algorithm_name(), "glcs");
    EXPECT_TRUE(store->get_input_lits().empty());  // cleaned
    // A second run on the cleaned store: empty, 101.
    EXPECT_EQ(run(store), 101);
    // Only the second run finds an earlier solver to replace, hence exactly one message.
    EXPECT_EQ(count("Previous <gs_solver> will be destroyed."), 1u);
}

TEST_F(GlcsAlgorithm, EdgeCasesOfTheInput) {
    // Two zeros: the empty clause between them makes the formula unsatisfiable.
    auto store = store_of(3, {1, 2, 0, 0, 3, 0});
    // Three terminators make three clauses: (1, 2), the empty one and (3).
    store->set_clause_count(3);
    EXPECT_EQ(run(store), 20);
    EXPECT_EQ(count("Input CNF storage holds an empty clause: the formula is unsatisfiable."), 1u);
    // No input at all.
    auto fresh = std::make_shared<glcs::glcs_algorithm_impl>();
    // Neither init() nor set_cnf_storage() is called, so app_main has neither a store nor a file
    // name to work from.
    ASSERT_TRUE(fresh->init_memory());
    EXPECT_EQ(fresh->app_main(), 101);
    EXPECT_EQ(count("CNF file name is empty"), 1u);
    EXPECT_EQ(count("CNF storage is empty. (101)"), 1u);
    // Clauses but no variable count: empty.
    EXPECT_EQ(run(store_of(0, {1, 2, 0})), 101);
    EXPECT_GE(count("Failed to parse input CNF file <"), 1u);
    // Unsatisfiable.
    EXPECT_EQ(run(store_of(1, {1, 0, -1, 0})), 20);
    // Variables beyond the literal range: refused.
    EXPECT_EQ(run(store_of(uint64_t{1} << 31, {1, 0})), 101);
    EXPECT_EQ(count("Too many variables"), 1u);
    // A literal past the header count still gets its variable.
    auto wide = store_of(2, {1, 5, 0, -5, 0});
    EXPECT_EQ(run(wide), 10);
    EXPECT_EQ(impl->get_solver()->get_var_count(), 5);
}

TEST_F(GlcsAlgorithm, FactoryMakesConfiguredSolvers) {
    // Set before create_solver, which has to carry the value into the new solver.
    params().set_double(glcs::params::search_time_limit, 7.0);
    auto s = glcs::create_solver("");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_name(), "glu_solver");
    EXPECT_EQ(s->get_search_time_limit(), 7.0);
    EXPECT_EQ(glcs::create_solver("oracle")->get_name(), "oracle");
    s->new_var(true, true);
    EXPECT_EQ(s->get_var_count(), 1);
    // This is a solver literal, not a DIMACS one: 1 is the negation of variable 0, so the model
    // must hold l_false there.
    EXPECT_TRUE(s->add_unit_clause(1));
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 10);
    EXPECT_EQ(s->get_model_item(0), glcs::l_false);
    EXPECT_EQ(s->get_solve_count(), 1u);
}

}  // namespace

namespace {

class GlcsMemory : public GlcsAlgorithm {
protected:
    // The ceiling is not part of the fixture and would otherwise stay in force for later tests of
    // the same process.
    void TearDown() override { bh::sys::set_reserve_ceiling(0); }
};

TEST_F(GlcsMemory, ArenaExhaustionAndLargeInputsGiveErrors) {
    bh::sys::set_reserve_ceiling(size_t{6} << 20);
    // Input tables beyond the ceiling: refused before anything is made.
    EXPECT_EQ(run(store_of(uint64_t{1} << 28, {1, 0})), 101);
    EXPECT_EQ(count("Not enough memory for"), 1u);
    // The arena cannot grow past its first block: the solver fails cleanly.
    auto s = make_solver(3000, {});
    int added = 0;
    // The offsets 0, 1, 7 and 13 stay distinct modulo 3000, so no clause shrinks or is a tautology
    // and each one needs arena room. The bound ends the loop if the failure never comes.
    for (int i = 0; i < 400000 && !s->is_failed(); ++i, ++added)
        s->add_clause({glcs::mk_lit(i % 3000), glcs::mk_lit((i + 1) % 3000), glcs::mk_lit((i + 7) % 3000, true),
                       glcs::mk_lit((i + 13) % 3000)});
    EXPECT_TRUE(s->is_failed());
    EXPECT_LT(added, 400000);
    EXPECT_TRUE(logged("OutOfMemoryException - xrealloc_mem: mem is null", bh::logs::error));
    // Running out of memory is no proof of unsatisfiability: is_okay() stays true, while adding is
    // refused and solve gives 101 instead of 20.
    EXPECT_TRUE(s->is_okay());
    EXPECT_FALSE(s->add_clause({glcs::mk_lit(0), glcs::mk_lit(1)}));
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 101);
}

}  // namespace
