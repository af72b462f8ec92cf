/*
 * Tests a presolver built on CLP at three levels: the wrapper that loads a model, runs presolve
 * cycles and undoes them (plps_wrapper), the algorithm around it (plps_algorithm_impl), and the
 * manager that runs it beside VORN. Most tests build a small store with make_store or read a
 * corpus file, run the presolve, solve the reduced model with CLP and postsolve that solution into
 * the input model, whose objective is then compared with a known optimum. The order is fixed:
 * parameters are set first, then comes the load, then the presolve, and a postsolve needs the
 * results of a presolve before it. Tests on the fixture share one set of services within a test,
 * so parameter values, logged messages and a stop request stay in force from one loop case to the
 * next unless they are reset. Expected results are exact statuses and log texts, so a reworded
 * message breaks tests here.
 */
#include <limits>
#include <gtest/gtest.h>

#include <ClpPresolve.hpp>
#include <ClpSimplex.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "lp/formats/lp_parser_system.h"
#include "lp/plps/front/plps_algorithm.h"
#include "lp/plps/front/plps_params.h"
#include "lp/vorn/vorn_params.h"
#include "model/witness_interpreter.h"
#include "module/base_factory.h"
#include "plps_roundtrip.h"
#include "support/corpus.h"
#include "support/log_capture.h"

// CLP's presolve leaves a work array of its implied-free step behind when
// that step ends on an infeasible or unbounded problem (seed 205 of the
// random LPs); the leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:implied_free_action::presolve\n"; }

namespace ppl {

// Reaches the wrapper's conversion of a CLP problem.
class plps_wrapper_probe {
public:
    // Needs no earlier load or presolve on w: a test can hand in a ClpSimplex it filled by hand
    // and look at the conversion alone.
    static std::shared_ptr<bh::lp::lp_model> convert(plps_wrapper& w, const ClpSimplex& p) {
        return w.get_lp_model_from_problem(p);
    }
};

}  // namespace ppl

namespace {

namespace stdfs = std::filesystem;
using bh::result_status;
using bh::testing::any_ends_with;
using plps_test::close_to;

// Several tests compare with this by exact equality, so open sides and unlimited times have to
// come back as this very value and not merely as something large.
constexpr double inf = bh::lp::lp_inf;

// GoogleTest builds a new fixture object for each test, so log_ is built anew each time. Inside
// one test nothing is reset between loop cases, which is why some tests check messages after the
// loop and others have to put parameters back.
class Plps : public ::testing::Test {
protected:
    // Registration has to come before the first set() or read of a parameter, because the plps and
    // vorn names are only known to the manager from here on.
    void SetUp() override {
        ppl::register_params(log_.services().param_manager);
        bh::vorn::register_params(log_.services().param_manager);
    }
    // The returned count must match the size of the map, so a value that was not taken shows up
    // here and not as a puzzling result later. The fatal check leaves only this helper: after a
    // failure the calling test goes on with the old values.
    void set(const bh::store::text_map& values) {
        ASSERT_EQ(log_.services().param_manager.set_values_from_map(values), values.size());
    }
    std::vector<std::string> messages(bh::logs::level_type level = bh::logs::unknown) { return log_.messages(level); }
    // Compares the end of each message, so the text passed in must run up to the last character,
    // including a trailing code such as "(101)". Messages with varying figures in the middle are
    // searched with starts_with in the tests instead.
    bool logged(const std::string& tail, bh::logs::level_type level = bh::logs::unknown) {
        return any_ends_with(log_.messages(level), tail);
    }
    bh::testing::log_capture log_;
};

// The position of a column in the vector handed to make_store is the index that row::cells refers
// to. A fixed column has equal bounds, and an open side is given as inf or -inf.
struct column {
    const char* name;
    double lower, upper, cost;
    bh::lp::var_type type = bh::lp::var_type::floating;
};
struct row {
    const char* name;
    double left, right;
    // Pairs of column index and coefficient. The index counts from 0 in the column vector, not by
    // name.
    std::vector<std::pair<size_t, double>> cells;
    // Left at unknown, the type is worked out from the borders, but only when no row of the same
    // store names one; see the end of make_store.
    bh::lp::ineq_type type = bh::lp::ineq_type::unknown;
};

// Turns the two literal tables into a store. Columns go in before rows because the cells name
// columns by index. The store is not validated here, so tests can plant contradictory or
// non-finite data and decide themselves whether validate_data() runs.
std::shared_ptr<bh::lp::lp_storage> make_store(const std::vector<column>& cols, const std::vector<row>& rows,
                                               bool maximize = false, const char* name = "fixture") {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name(name);
    s->set_objective_name("obj");
    s->set_maximization(maximize);
    for (const column& c : cols) {
        // Bounds and costs use the index returned here while the cells use the position in cols,
        // so both must agree: columns have to be added in order, one new index each.
        const size_t j = s->add_var(bh::name_string(c.name));
        s->set_var_bound_info(j, c.lower, c.upper);
        if (c.type != bh::lp::var_type::floating) s->set_spec_var_type(j, c.type);
        s->add_objective_item(j, c.cost);
    }
    s->update_objective_size(cols.size());
    for (const row& r : rows) {
        const size_t i = s->add_row_info(r.type, bh::name_string(r.name));
        s->set_row_borders(i, r.left, r.right);
        for (const auto& [j, v] : r.cells) s->add_cell(i, j, v);
    }
    // Deriving the types is all or nothing. With one explicit type in the list the step is
    // skipped, so a row left at unknown stays unknown; the load test uses this to get a free row
    // without a type beside a ranged row marked less_equal.
    if (rows.end() == std::find_if(rows.begin(), rows.end(), [](const row& r) { return r.type != bh::lp::ineq_type::unknown; }))
        s->create_ineq_type_by_borders();
    return s;
}

// A failed initialisation is recorded but the model is still returned, since GoogleTest's fatal
// checks cannot be used in a function that returns a value. Tests pass check = false to hand the
// data on without that argument's checks, for instance with bounds of 1e25.
std::shared_ptr<bh::lp::lp_model> model_of(const std::shared_ptr<bh::lp::lp_storage>& s, bool check = true) {
    auto m = std::make_shared<bh::lp::lp_model>();
    EXPECT_TRUE(m->init_from_storage(s, check));
    return m;
}

// Runs the algorithm on the store as the manager does; -1 when it did not start.
int run_on(ppl::plps_algorithm_impl& a, const std::shared_ptr<bh::lp::lp_storage>& store) {
    // The statuses the tests expect from app_main are 10 for a presolved model, 20 for infeasible,
    // 22 for unbounded, 101 for a run that could not deliver a model and 102 for a stopped one, so
    // -1 cannot be mistaken for any of them.
    a.set_lp_storage(store);
    if (!a.init_memory() || !a.init()) return -1;
    return a.app_main();
}

// A corpus file, or the test copy of it; empty when neither is there.
std::string corpus(const std::string& rel) { return bh::testing::corpus_file(rel); }

// Gives null when the parsers cannot be set up. The parser system lives only for this call; the
// store outlives it through the shared pointer.
std::shared_ptr<bh::lp::lp_storage> read(const std::string& path) {
    bh::vorn::lp_parser_system parsers;
    if (!parsers.init()) return nullptr;
    return parsers.load_file_data(path);
}

// --- parameter family --------------------------------------------------------------------------------

struct param_row {
    int id;
    const char* name;
    uint8_t type;
    // Default and limits are kept as texts and compared as strings, so the spelling counts:
    // cycle_threshold has the default "0" but the minimum "0.0", and swapping the two would fail
    // although the numbers are equal.
    const char* def;
    const char* min;
    const char* max;
};

constexpr uint8_t B = bh::store::type_bool, I = bh::store::type_int64, D = bh::store::type_double;
// The largest signed 32-bit value. The rows that use it have the int64 type, so their permitted
// range is much narrower than what the type could hold.
constexpr const char* M32 = "2147483647";

// The ids run from 6001 to 6059 without a gap. A new parameter needs a row here, the literal 59 in
// the test below and a new value for the check that the id after the last one is unknown.
const param_row family_rows[] = {
    {6001, "plps.algorithm_enable", B, "false", "false", "true"},
    {6002, "plps.apply_res_immediat_sequent", B, "true", "false", "true"},
    {6003, "plps.use_abs_feasibility", B, "true", "false", "true"},
    {6004, "plps.bound_relax", B, "false", "false", "true"},
    {6005, "plps.calculate_basis_for_dual", B, "true", "false", "true"},
    {6006, "plps.constraint_propagat_parall", B, "true", "false", "true"},
    {6007, "plps.coef_strengthening_parall", B, "true", "false", "true"},
    {6008, "plps.dual_fix_infinity_allowed", B, "true", "false", "true"},
    {6009, "plps.dual_fix_parall", B, "false", "false", "true"},
    {6010, "plps.implied_integer_parall", B, "false", "false", "true"},
    {6011, "plps.parall_cols_symmetry_mode", B, "false", "false", "true"},
    {6012, "plps.verify_veripb", B, "false", "false", "true"},
    {6013, "plps.remove_slack_vars", B, "true", "false", "true"},
    {6014, "plps.simple_probing_parall", B, "false", "false", "true"},
    {6015, "plps.simple_substitut_parall", B, "false", "false", "true"},
    {6016, "plps.simplify_inequalit_parall", B, "true", "false", "true"},
    {6017, "plps.substitut_bin_ints", B, "true", "false", "true"},
    {6018, "plps.show_stat", B, "false", "false", "true"},
    {6019, "plps.validat_every_postsolv_step", B, "false", "false", "true"},
    {6020, "plps.clique_merging_enabled", B, "false", "false", "true"},
    {6021, "plps.component_max_int", I, "-1", "-1", M32},
    {6022, "plps.detect_lin_depend", I, "1", "0", "2"},
    {6023, "plps.dual_reduct_mode", I, "2", "0", "2"},
    {6024, "plps.max_fillin_per_substitut", I, "10", "0", M32},
    {6025, "plps.max_shift_per_row", I, "10", "0", M32},
    {6026, "plps.max_consec_rounds_bound_chan", I, "500", "-1", M32},
    {6027, "plps.max_rounds", I, "-1", "-1", M32},
    {6028, "plps.max_threads", I, "0", "0", "256"},
    {6029, "plps.presolve_cycles", I, "1", "1", "10"},
    {6030, "plps.prob_max_initial_badge_size", I, "1000", "1", M32},
    {6031, "plps.prob_min_badge_size", I, "10", "1", M32},
    {6032, "plps.prob_max_badge_size", I, "0", "0", M32},
    {6033, "plps.weaken_lp_var_bounds", I, "0", "0", M32},
    {6034, "plps.veri_pb_propagat_mode", I, "0", "0", "1"},
    {6035, "plps.random_seed", I, "0", "0", M32},
    {6036, "plps.max_reduction_seq", I, "1000000000", "1", M32},
    {6037, "plps.clique_max_edges_parall", I, "1000000", "1", M32},
    {6038, "plps.clique_max_edges_sequen", I, "100000", "1", M32},
    {6039, "plps.clique_max_clique_size", I, "100", "1", M32},
    {6040, "plps.clique_max_greedy_calls", I, "10000", "1", M32},
    {6041, "plps.clique_max_calls", I, "1", "1", M32},
    {6042, "plps.abort_factor_fast", D, "8e-4", "0.0", "1.0"},
    {6043, "plps.abort_factor_medium", D, "8e-4", "0.0", "1.0"},
    {6044, "plps.abort_factor_exhaust", D, "8e-4", "0.0", "1.0"},
    {6045, "plps.bound_tightening_offset", D, "1e-4", "-1e+300", "1e+300"},
    {6046, "plps.compress_factor", D, "0.85", "0.0", "1.0"},
    {6047, "plps.cycle_threshold", D, "0", "0.0", "1.0"},
    {6048, "plps.epsilon_tolerance", D, "1e-9", "0.0", "0.1"},
    {6049, "plps.feasibility_tolerance", D, "1e-6", "0.0", "0.1"},
    {6050, "plps.huge_value", D, "1e+8", "0.0", "1e+300"},
    {6051, "plps.lp_abort_factor_fast", D, "1e-2", "0.0", "1.0"},
    {6052, "plps.lp_abort_factor_medium", D, "1e-2", "0.0", "1.0"},
    {6053, "plps.lp_abort_factor_exhaust", D, "1e-2", "0.0", "1.0"},
    {6054, "plps.markowitz_tolerance", D, "0.01", "0.0", "1.0"},
    {6055, "plps.min_abs_coeff", D, "1e-10", "0.0", "0.1"},
    {6056, "plps.prob_min_cont_domain_red", D, "0.3", "0.0", "1.0"},
    {6057, "plps.sparsify_max_scale", D, "1000.0", "1.0", "1e300"},
    {6058, "plps.time_limit", D, "1e+300", "0.0", "1e+300"},
    {6059, "plps.dualinfer_min_bound_red", D, "0.001", "0.0", "1.0"},
};

// Compares the table with three views of the family: the constant count, the generated map and the
// entries found by id. The manager's lookup from name to id is checked as well, so a row that
// exists but is registered under another name is caught.
TEST_F(Plps, FamilyHoldsTheFiftyNineRowsWithTheirTexts) {
    ASSERT_EQ(std::size(family_rows), ppl::params::count);
    const auto map = ppl::make_param_map();
    ASSERT_EQ(map.size(), 59u);
    auto& pm = log_.services().param_manager;
    for (const param_row& r : family_rows) {
        SCOPED_TRACE(r.name);
        const ppl::param_entry* e = ppl::find_param_entry(r.id);
        // Fatal, because the lines that follow dereference the entry.
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->type, r.type);
        EXPECT_STREQ(e->default_value, r.def);
        EXPECT_STREQ(e->min_value, r.min);
        EXPECT_STREQ(e->max_value, r.max);
        EXPECT_EQ(pm.get_inverse_param(r.name), r.id);
        EXPECT_FALSE(pm.get_param_desc(r.id).read_only);
    }
    // The ids just before and just after the range must not be found, which catches a lookup that
    // is off by one at either end.
    EXPECT_EQ(ppl::find_param_entry(6000), nullptr);
    EXPECT_EQ(ppl::find_param_entry(6060), nullptr);
    EXPECT_STREQ(ppl::find_param_entry(6001)->description, "Enable/disable PLPS algorithm");
    EXPECT_STREQ(ppl::find_param_entry(6029)->description, "Number of presolve cycles");
    EXPECT_STREQ(ppl::find_param_entry(6047)->description,
                 "Threshold value for changes in number of rows, columns, cells for re-running presolve [0.0, 1.0]");
    EXPECT_STREQ(ppl::find_param_entry(6019)->description,
                 "Validate primal or dual solution during after every postsolving step");
    // Defaults as read; "1e+300" is +infinity.
    EXPECT_FALSE(ppl::read_bool(ppl::params::algorithm_enable));
    // These reads go through the parameter manager and turn the texts into numbers, whereas the
    // loop above compared the texts alone.
    EXPECT_EQ(ppl::read_int(ppl::params::presolve_cycles), 1);
    EXPECT_DOUBLE_EQ(ppl::read_double(ppl::params::abort_factor_fast), 8e-4);
    EXPECT_DOUBLE_EQ(ppl::read_double(ppl::params::huge_value), 1e8);
    EXPECT_EQ(ppl::read_double(ppl::params::time_limit), inf);
}

// Checks how raw parameters become the values that steer CLP, first at the defaults and then after
// changes. Some settings are not a plain copy: the number of passes and the dual step are derived.
TEST_F(Plps, SettingsFollowTheRowsThatSteerClp) {
    ppl::presolve_settings s = ppl::read_presolve_settings();
    // max_rounds is -1 by default, which gives 1000 passes. Further down 0 gives 1 pass and 7
    // gives 7, so one pass is the least that these values lead to.
    EXPECT_EQ(s.passes, 1000);
    EXPECT_TRUE(s.dual_step);
    EXPECT_EQ(s.dependency_mode, 1);
    // Two parameters default to 10, max_fillin_per_substitut and max_shift_per_row. Changing the
    // first to 3 and seeing 3 below shows which of them is used.
    EXPECT_EQ(s.substitution, 10);
    EXPECT_TRUE(s.singleton_columns);
    EXPECT_DOUBLE_EQ(s.min_abs_coeff, 1e-10);
    set({{"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}, {"plps.detect_lin_depend", "2"},
         {"plps.max_fillin_per_substitut", "3"}, {"plps.remove_slack_vars", "false"},
         {"plps.feasibility_tolerance", "1e-7"}, {"plps.show_stat", "true"}});
    // The settings are a snapshot, so they have to be read again after each change; the old object
    // keeps its values.
    s = ppl::read_presolve_settings();
    EXPECT_EQ(s.passes, 1);
    EXPECT_FALSE(s.dual_step);
    // Neither the time limit nor use_abs_feasibility has been changed so far, so this line and the
    // next still expect the defaults. Setting other rows must not disturb them.
    EXPECT_EQ(s.time_limit, inf);
    EXPECT_TRUE(s.absolute_feasibility);
    EXPECT_EQ(s.dependency_mode, 2);
    EXPECT_EQ(s.substitution, 3);
    EXPECT_FALSE(s.singleton_columns);
    EXPECT_DOUBLE_EQ(s.feasibility_tolerance, 1e-7);
    EXPECT_TRUE(s.show_stat);
    set({{"plps.max_rounds", "7"}, {"plps.time_limit", "2.5"}, {"plps.use_abs_feasibility", "false"}});
    s = ppl::read_presolve_settings();
    EXPECT_EQ(s.passes, 7);
    EXPECT_EQ(s.time_limit, 2.5);
    EXPECT_FALSE(s.absolute_feasibility);
    // Mode 1 keeps only reductions that never cut off every optimum: CLP's dual step may.
    set({{"plps.dual_reduct_mode", "1"}});
    // Mode 0 was already seen to switch the step off and mode 2 is the default that has it on.
    // Together the three modes show that dual_step is true for mode 2 alone.
    EXPECT_FALSE(ppl::read_presolve_settings().dual_step);
    set({{"plps.dual_reduct_mode", "2"}});
    EXPECT_TRUE(ppl::read_presolve_settings().dual_step);
}

// --- cycle rule -------------------------------------------------------------------------------------

TEST(PlpsCycleRule, ThresholdOnTheSmallestRelativeChange) {
    // The counts are rows, columns and non-zeros. The change is the smallest of the three relative
    // changes, taken without their sign: 100 to 50, 100 to 70 and 1000 to 500 give 0.5, 0.3 and
    // 0.5, hence 0.3. In the third case 1000 to 1600 counts as 0.6 like the fall of the other two.
    // An emptied problem would come to 1.0 by that formula but is defined as 0.
    struct rule_case {
        ppl::problem_counts before, after;
        double change;
        // The answer expected at a threshold of 0.5. The first case has a change of exactly 0.5
        // and expects true, so the comparison includes equality.
        bool next;
    } cases[] = {
        {{100, 100, 1000}, {50, 50, 500}, 0.5, true},    // all halved
        {{100, 100, 1000}, {50, 70, 500}, 0.3, false},   // the columns fell by less
        {{100, 100, 1000}, {40, 40, 1600}, 0.6, true},   // non-zeros grew by 60 %
        {{100, 100, 1000}, {100, 100, 1000}, 0.0, false},
        {{100, 100, 1000}, {0, 0, 0}, 0.0, false},       // an emptied problem
    };
    for (const rule_case& c : cases) {
        const double change = ppl::cycle_change(c.before, c.after);
        EXPECT_NEAR(change, c.change, 1e-12);
        EXPECT_EQ(ppl::next_cycle(0.5, change, true), c.next);
        // With the last argument false no further cycle is due, however large the change.
        EXPECT_FALSE(ppl::next_cycle(0.5, change, false));
        // A threshold of 0 accepts a change of 0 too, as in the last two cases, because equality
        // counts. Only the last argument can then stop the cycles.
        EXPECT_TRUE(ppl::next_cycle(0.0, change, true));
    }
}

// --- load, conversion, failure table -------------------------------------------------------------------

TEST_F(Plps, LoadRefusesWhatIsNotAModel) {
    // One wrapper goes through all the refusals in turn, so each step also shows that an earlier
    // failed load leaves the object usable.
    ppl::plps_wrapper w;
    EXPECT_FALSE(w.load_from_lp_model(nullptr));
    EXPECT_TRUE(logged("Empty LP model for PLPS wrapper", bh::logs::error));
    auto m = std::make_shared<bh::lp::lp_model>();
    // Gives the model 2 rows and 3 columns but no cell. That is enough to be refused as empty: the
    // message names zero non-zeros although both dimensions are positive.
    ASSERT_TRUE(m->init_memory(2, 3, false));
    EXPECT_FALSE(w.load_from_lp_model(m));
    EXPECT_TRUE(logged("Input LP model is empty: rows = 2; cols = 3; non-zero cells = 0", bh::logs::error));
    // Loading the same model again is refused again, and the wrapper now also warns that it
    // discards the builder left from the call before.
    EXPECT_FALSE(w.load_from_lp_model(m));
    EXPECT_TRUE(logged("Previous problem builder will be destroyed.", bh::logs::warning));
    // No presolve has run yet, so there is no result to undo. The postsolve answers false and
    // warns instead of failing on the empty list.
    EXPECT_FALSE(w.run_postsolver(bh::lp::lp_solution()));
    EXPECT_TRUE(logged("PLPS result list is empty.", bh::logs::warning));
}

TEST_F(Plps, LoadKeepsRangedAndFreeRowsAndNamesEmptyColumns) {
    // 1 <= x + y <= 3 is stored as less_equal; the free row has the unknown type.
    auto s = make_store({{"x", 0, 10, 1}, {"", 0, 10, 1}},
                        {{"range", 1, 3, {{0, 1}, {1, 1}}, bh::lp::ineq_type::less_equal},
                         {"free", -inf, inf, {{0, 1}, {1, -1}}, bh::lp::ineq_type::unknown}});
    auto m = model_of(s, false);
    ppl::plps_wrapper w;
    ASSERT_TRUE(w.load_from_lp_model(m));
    EXPECT_TRUE(logged("Problem builder : filled from LP model <fixture>", bh::logs::info));
    set({{"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}, {"plps.remove_slack_vars", "false"}});
    // The returned model does not matter here. The test needs the record of the first cycle, which
    // holds the problem as it went into the presolve.
    w.run_presolver();
    ASSERT_FALSE(w.get_results().empty());
    const ClpSimplex& p = *w.get_results().front()->problem;
    // An empty name is replaced by one made with the column's index, here 1, so that names stay
    // usable for messages and output.
    EXPECT_EQ(p.getColumnName(1), "x_1");
    EXPECT_EQ(p.getColumnName(0), "x");
    EXPECT_EQ(p.rowLower()[0], 1.0);
    EXPECT_EQ(p.rowUpper()[0], 3.0);
    // The free row must still be there with both sides open. Comparing with 1e30 accepts any
    // larger number that CLP holds for infinity.
    EXPECT_LE(p.rowLower()[1], -1e30);
    EXPECT_GE(p.rowUpper()[1], 1e30);
    EXPECT_EQ(w.get_problem_name(), "fixture_presolved");
    // The cycle's numerical figures.
    EXPECT_TRUE(logged(" Num statistics : Matrix range = {1, 1}; Objective range = {1, 1}; Bounds range = {10, 10}; "
                       "RHS range = {1, 3}; Dynamism variables = 1; Dynamism rows = 1",
                       bh::logs::info));
}

// Guards the left side of a ranged row through the whole round trip, once as an LP and once with
// an integer column. Both rows are marked less_equal, so the type alone would say nothing about
// the left side of 1.
TEST_F(Plps, RangedRowOptimumOnItsLeftSide) {
    // min x + y + z with 1 <= x + y + z <= 3 and x - y + z <= 2: the optimum
    // 1 lies on the left side, which a relaxation would lose (0).
    for (bool mip : {false, true}) {
        SCOPED_TRACE(mip ? "mip" : "lp");
        auto s = make_store({{"x", 0, 10, 1}, {"y", 0, 10, 1},
                             {"z", 0, 10, 1, mip ? bh::lp::var_type::integer : bh::lp::var_type::floating}},
                            {{"range", 1, 3, {{0, 1}, {1, 1}, {2, 1}}, bh::lp::ineq_type::less_equal},
                             {"side", -inf, 2, {{0, 1}, {1, -1}, {2, 1}}, bh::lp::ineq_type::less_equal}});
        ppl::plps_algorithm_impl a;
        // A new algorithm object is used for each pass of the loop, so no result of the LP run can
        // reach the MIP run.
        const auto r = plps_test::run_roundtrip(a, s);
        ASSERT_EQ(r.status, 10);
        EXPECT_TRUE(r.postsolved);
        EXPECT_TRUE(r.verified);
        EXPECT_NEAR(r.objective, 1.0, 1e-9);
    }
}

TEST_F(Plps, MaximisationKeepsItsSenseSignsAndOffset) {
    // max 3x + 2y + z + 5 with z fixed at 2, x + y + z <= 6, x + 3y + z <= 8, x <= 3:
    // optimum 18 at (3, 1, 2); the presolve folds z into the offset.
    for (bool mip : {false, true}) {
        SCOPED_TRACE(mip ? "mip" : "lp");
        const auto y_type = mip ? bh::lp::var_type::integer : bh::lp::var_type::floating;
        // With lower and upper bound both 2 the column z is a constant: it adds 2 to each of the
        // two rows and 2 to the objective. At (3, 1, 2) both rows are tight, 3 + 1 + 2 = 6 and 3 +
        // 3 + 2 = 8, and the objective is 9 + 2 + 2 + 5 = 18.
        auto s = make_store({{"x", 0, 3, 3}, {"y", 0, 10, 2, y_type}, {"z", 2, 2, 1}},
                            {{"a", -inf, 6, {{0, 1}, {1, 1}, {2, 1}}}, {"b", -inf, 8, {{0, 1}, {1, 3}, {2, 1}}}},
                            true, "maxfix");
        s->set_objective_offset(5);
        ppl::plps_algorithm_impl a;
        const auto r = plps_test::run_roundtrip(a, s);
        ASSERT_EQ(r.status, 10);
        EXPECT_TRUE(r.presolved->get_maximization());
        // Fewer than three columns shows that the presolve removed at least one; the offset check
        // below then tells that z is accounted for.
        EXPECT_LT(r.presolved->get_cols(), 3u);
        // Input signs, and the fixed column's 2 in the offset.
        double largest = 0.0;
        // A maximisation rewritten as a minimisation would have the costs -3 and -2, whose largest
        // is below zero. One positive coefficient is therefore enough to show that the signs are
        // those of the input.
        for (size_t j = 0; j < r.presolved->get_cols(); ++j) largest = std::max(largest, r.presolved->get_objective_coef(j));
        EXPECT_GT(largest, 0.0);
        // The input offset 5 plus cost 1 times the fixed value 2.
        EXPECT_NEAR(r.presolved->get_objective_offset(), 7.0, 1e-12);
        EXPECT_TRUE(r.postsolved);
        EXPECT_TRUE(r.verified);
        EXPECT_NEAR(r.objective, 18.0, 1e-9);
        // z is no longer needed in the reduced model, so its value in the input solution has to be
        // restored by the postsolve.
        EXPECT_NEAR(r.input->get_solution_x(2), 2.0, 1e-12);
    }
    // The warning about differing objective values would appear if sign or offset were lost on the
    // way back. It must be absent for both runs, so the check stands after the loop.
    for (const std::string& m : messages(bh::logs::warning)) EXPECT_FALSE(m.starts_with("Objective value")) << m;
}

TEST_F(Plps, ConversionDropsFreeRowsAndRefusesAnAllDroppedProblem) {
    ClpSimplex p;
    p.setLogLevel(0);
    // Row 0: x + y >= 1; row 1 free; columns x integer in [0, 1], y in [0, 4].
    const CoinBigIndex start[] = {0, 2, 4};
    // CLP takes the matrix by columns: column j owns the entries from start[j] up to but not
    // including start[j + 1], and index holds their rows. Column y therefore has 1 in row 0 and 2
    // in row 1.
    const int index[] = {0, 1, 0, 1};
    const double value[] = {1, 1, 1, 2};
    const double lo[] = {0, 0}, up[] = {1, 4}, obj[] = {1, 2};
    const double left[] = {1, -COIN_DBL_MAX}, right[] = {COIN_DBL_MAX, COIN_DBL_MAX};
    p.loadProblem(2, 2, start, index, value, lo, up, obj, left, right);
    // Marks x as integer. With its bounds [0, 1] the conversion is expected to turn it into a
    // binary column below, while y stays floating.
    p.setInteger(0);
    p.copyNames(std::vector<std::string>{"r0", "r1"}, std::vector<std::string>{"x", "y"});
    ppl::plps_wrapper w;
    auto m = ppl::plps_wrapper_probe::convert(w, p);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(logged("PLPS output model: dropped <1> non-constraining rows (redundant/free) of <2>", bh::logs::info));
    EXPECT_EQ(m->get_rows(), 1u);
    EXPECT_EQ(m->get_cols(), 2u);
    // Of the four cells the two in the free row go with it, but both columns remain.
    EXPECT_EQ(m->get_cells(), 2u);
    EXPECT_EQ(m->get_storage()->get_file_name(), "plps");
    EXPECT_EQ(m->get_storage()->get_var_type(0), bh::lp::var_type::binary);
    EXPECT_EQ(m->get_storage()->get_var_type(1), bh::lp::var_type::floating);
    EXPECT_EQ(m->get_left_border(0), 1.0);
    // CLP's COIN_DBL_MAX has to be translated into the model's own infinity; a plain copy of the
    // number would fail this exact comparison.
    EXPECT_EQ(m->get_right_border(0), inf);

    // rowLower() gives access to the problem's own array, so writing to it opens the left side of
    // row 0 without a reload. Now both rows are free, both are dropped, and an empty model is
    // refused with a null result.
    double* l = p.rowLower();
    l[0] = -COIN_DBL_MAX;
    EXPECT_EQ(ppl::plps_wrapper_probe::convert(w, p), nullptr);
    EXPECT_TRUE(logged("PLPS output model: dropped <2> non-constraining rows (redundant/free) of <2>", bh::logs::info));
    EXPECT_TRUE(logged("Input problem (plps_model) is empty", bh::logs::error));
}

TEST_F(Plps, ColumnKindsSmallCellsAndTheObjectiveCheck) {
    // x semi-integer, y integer, z continuous; the 1e-12 cell is left out.
    auto s = make_store({{"x", 0, 5, 1, bh::lp::var_type::semi_int}, {"y", 0, 5, 2, bh::lp::var_type::integer},
                         {"z", 0, 5, 3}},
                        {{"a", 1, inf, {{0, 1}, {1, 1}, {2, 1e-12}}}, {"b", 2, inf, {{0, 1}, {1, 2}, {2, 1}}},
                         {"c", -inf, 9, {{0, 2}, {1, 1}, {2, 3}}}});
    // Set after the load data is built and before the model is made from it, so the input model
    // knows the scale while the CLP problem does not. The two objectives then differ at the end,
    // which is what the warning check relies on.
    s->set_objective_scale_factor(2.0);
    set({{"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}, {"plps.remove_slack_vars", "false"}});
    ppl::plps_wrapper w;
    ASSERT_TRUE(w.load_from_lp_model(model_of(s, false)));
    auto presolved = w.run_presolver();
    ASSERT_FALSE(w.get_results().empty());
    const ClpSimplex& p = *w.get_results().front()->problem;
    // The semi-integer column goes to CLP as continuous; only the plain integer column y is marked
    // integer.
    EXPECT_FALSE(p.isInteger(0));
    EXPECT_TRUE(p.isInteger(1));
    EXPECT_FALSE(p.isInteger(2));
    // Three rows of three cells make nine; 1e-12 lies below the default min_abs_coeff of 1e-10 and
    // is left out, so eight remain.
    EXPECT_EQ(p.getNumElements(), 8);
    ASSERT_NE(presolved, nullptr);
    const auto solved = plps_test::solve_with_coin(*presolved, 10.0);
    ASSERT_TRUE(solved.finished);
    bh::lp::lp_solution reduced;
    reduced.init(solved.x.size());
    // Repacks the solver's plain vector into the solution type that the postsolve takes, one value
    // for each column of the reduced model.
    for (size_t j = 0; j < solved.x.size(); ++j) reduced.set_x(j, solved.x[j]);
    // The objective scale is not handed over, so the check notices it.
    EXPECT_TRUE(w.run_postsolver(reduced));
    bool warned = false;
    // The message goes on with the values themselves, so only its fixed beginning can be compared.
    for (const std::string& m : messages(bh::logs::warning))
        warned = warned || m.starts_with("Objective value in PLPS problem (");
    EXPECT_TRUE(warned);
    // A solution of another length is refused.
    bh::lp::lp_solution wrong;
    // The length must equal the column count of the reduced model. One value more is refused, and
    // the message names the cycle at index 0, counted from 0.
    wrong.init(solved.x.size() + 1);
    EXPECT_FALSE(w.run_postsolver(wrong));
    EXPECT_TRUE(logged("Presolve result is invalid! (index = 0)", bh::logs::error));
}

// --- verdicts -----------------------------------------------------------------------------------------

TEST_F(Plps, PresolveProvenInfeasibleAndUnboundedAreAnswered) {
    // Both problems can be decided by bounds alone. In the first, x + y reaches at most 2 but has
    // to be 5. In the second, x costs -1, has no upper bound and no row holds it back, so the
    // objective falls without end.
    struct verdict_case {
        const char* what;
        std::shared_ptr<bh::lp::lp_storage> store;
        int status;
        const char* notice;
    } cases[] = {
        // x + y >= 5 with x, y <= 1.
        {"infeasible", make_store({{"x", 0, 1, 1}, {"y", 0, 1, 1}, {"z", 0, 1, 1}},
                                  {{"r", 5, inf, {{0, 1}, {1, 1}}}, {"s", -inf, 1, {{1, 1}, {2, 1}}}}, false, "inf"),
         20, "PLPS presolve: model <inf> is infeasible"},
        // min -x with x unbounded above and only x + y >= 1.
        {"unbounded", make_store({{"x", 0, inf, -1}, {"y", 0, 1, 0}, {"z", 0, 1, 1}},
                                 {{"r", 1, inf, {{0, 1}, {1, 1}}}, {"s", -inf, 1, {{1, 1}, {2, 1}}}}, false, "unb"),
         22, "PLPS presolve: model <unb> is unbounded"},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.what);
        ppl::plps_algorithm_impl a;
        a.set_lp_storage(c.store);
        ASSERT_TRUE(a.init_memory() && a.init());
        EXPECT_EQ(a.app_main(), c.status);
        // The status kept by the object must agree with the return value, since callers may ask
        // for either.
        EXPECT_EQ(static_cast<int>(a.get_result_status()), c.status);
        EXPECT_TRUE(logged(c.notice, bh::logs::notice));
        // A verdict leaves no reduced model behind, so a caller has to look at the status before
        // it uses the pointer.
        EXPECT_EQ(a.get_wrapper().get_presolved_model(), nullptr);
        // Nothing to undo after a verdict.
        EXPECT_FALSE(a.wrapper().run_postsolver(bh::lp::lp_solution()));
        EXPECT_TRUE(logged("Presolve result is invalid! (index = 0)", bh::logs::error));
    }
    // The elapsed seconds stand in the middle of this message and logged() compares ends, so the
    // part that can match is the closing step number.
    EXPECT_TRUE(logged("PLPS presolving detected infeasible problem after", bh::logs::info) ||
                any_ends_with(messages(bh::logs::info), "(step 1)"));
}

// Goes through three runs on one object without initialising it again: no store, a file name but
// no store, and a store that is contradictory in its own data.
TEST_F(Plps, RunWithoutStoreOrWithContradictingBounds) {
    ppl::plps_algorithm_impl a;
    // Initialisation does not need a store. It can be handed over later, as is done further down,
    // and its absence is only reported when the run starts.
    ASSERT_TRUE(a.init_memory() && a.init());
    // A file is not read: the run says so.
    EXPECT_EQ(a.app_main(), 101);
    EXPECT_TRUE(logged("PLPS presolves an LP store and none was given. (101)", bh::logs::error));
    // The name changes nothing but the text of the error, which now mentions the file; the status
    // stays 101.
    a.set_input_lp_file("model.mps");
    EXPECT_EQ(a.app_main(), 101);
    EXPECT_TRUE(logged("PLPS presolves an LP store and none was given: it reads no model file, <model.mps> is not "
                       "read. (101)",
                       bh::logs::error));
    auto s = make_store({{"x", 0, 1, 1}, {"y", 0, 1, 1}}, {{"r", 0, 1, {{0, 1}, {1, 1}}}}, false, "bad");
    // Crosses the bounds of x to [2, 1]. The store notices this only in validate_data(), so the
    // call and the check of its flag come before the run.
    s->set_var_bound_info(0, 2, 1);
    s->validate_data();
    ASSERT_TRUE(s->is_infeasible());
    a.set_lp_storage(s);
    // The answer comes from the store's flag before any presolve, unlike the test on contradictory
    // bounds further down, where the store is not validated and the presolve has to find the
    // conflict.
    EXPECT_EQ(a.app_main(), 20);
    EXPECT_TRUE(logged("Model <bad> is infeasible by its input data (contradictory bounds or borders): solving is not "
                       "started.",
                       bh::logs::notice));
    EXPECT_STREQ(a.get_name(), "Parallel Linear Pre-Solver");
    EXPECT_STREQ(a.get_version(), "3.0.0");
    EXPECT_EQ(a.get_short_name(), "PLPS");
    a.release();
    EXPECT_FALSE(a.is_initialized());
}

TEST_F(Plps, NumbersNoSolverCanTakeAreRefused) {
    ppl::plps_algorithm_impl a;
    ASSERT_TRUE(a.init_memory() && a.init());
    auto s = make_store({{"x", 0, 1, 1}, {"y", 0, 1, 1}}, {{"r", 0, 1, {{0, 1}, {1, 1}}}}, false, "nanny");
    // Ordered comparisons with NaN are false, so this bound does not look crossed. It needs a
    // check of its own, and the answer is the error status 101 and not the verdict 20.
    s->set_var_bound_info(1, 0, std::numeric_limits<double>::quiet_NaN());
    s->validate_data();
    a.set_lp_storage(s);
    EXPECT_EQ(a.app_main(), 101);
    EXPECT_TRUE(logged("Model <nanny> holds numbers that cannot be solved: presolve is not started. (101)",
                       bh::logs::error));
    EXPECT_EQ(a.get_wrapper().get_presolved_model(), nullptr);
}

TEST_F(Plps, ModelThePresolveEmptiesAnswers101) {
    const std::string path = corpus("mip/qoblib-bhS-03-001.lp");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    ppl::plps_algorithm_impl a;
    a.set_lp_storage(read(path));
    ASSERT_TRUE(a.init_memory() && a.init());
    EXPECT_EQ(a.app_main(), 101);
    EXPECT_TRUE(logged("Input problem (qoblib-bhS-03-001_presolved) is empty", bh::logs::error));
    EXPECT_EQ(a.get_wrapper().get_presolved_model(), nullptr);
    // Emptying the model proves nothing about feasibility, so the verdict stays unknown even
    // though the run reports an error status and gives no model.
    EXPECT_EQ(a.get_wrapper().get_presolve_verdict(), result_status::unknown);
}

// --- round trips over the corpus ---------------------------------------------------------------------------

struct known {
    const char* file;
    // The objective of the input model in its own sense of optimisation, with the offset included.
    // The values are rounded, so they are compared through close_to.
    double optimum;
};

// Common checks after a round trip with a published optimum. The fatal ones guard the dereferences
// inside this function and end only this function, not the calling test.
void expect_round_trip(const known& k, const plps_test::roundtrip& r) {
    ASSERT_EQ(r.status, 10);
    ASSERT_NE(r.presolved, nullptr);
    EXPECT_EQ(r.presolved->get_storage()->get_file_name(), "plps");
    EXPECT_TRUE(r.presolved->get_storage()->get_model_name().ends_with("_presolved"));
    EXPECT_TRUE(r.solved);
    EXPECT_TRUE(r.postsolved);
    EXPECT_TRUE(r.verified);
    EXPECT_TRUE(close_to(r.objective, k.optimum)) << r.objective << " vs " << k.optimum;
}

TEST_F(Plps, SmallLpsAndMipsPostsolveToTheirOptima) {
    const known models[] = {
        {"lp/afiro.mps", -464.7531429},   {"lp/sc50a.mps", -64.57507706}, {"lp/kb2.mps", -1749.90013},
        {"lp/netlib-blend.lp", -30.81214985}, {"mip/p0033.mps", 3089},   {"mip/egout.mps", 568.101},
        {"mip/qoblib-farm.lp", 10},       // a maximisation
        {"mip/lseu.mps", 1120},           // presolve leaves it unchanged
        // A values pass alone leaves these off their vertex by up to 1e-4.
        {"lp/pilot4.mps", -2581.13926},   {"lp/cycle.mps", -5.226393025},
    };
    for (const known& k : models) {
        SCOPED_TRACE(k.file);
        // Without the corpus the models of the test copies run.
        const std::string path = corpus(k.file);
        // A missing file is passed over and does not skip the test, because the remaining models
        // are still worth running.
        if (path.empty()) continue;
        auto store = read(path);
        ASSERT_NE(store, nullptr);
        ppl::plps_algorithm_impl a;
        const auto r = plps_test::run_roundtrip(a, store, 60.0);
        expect_round_trip(k, r);
        // Exactly one model of the list is a maximisation. The presolved model must keep the same
        // sense, which the next line compares.
        EXPECT_EQ(r.input->get_maximization(), std::string(k.file) == "mip/qoblib-farm.lp");
        EXPECT_EQ(r.presolved->get_maximization(), r.input->get_maximization());
    }
    // The warnings of all models are collected over the loop, so one differing objective or failed
    // feasibility check in any of them is found here.
    for (const std::string& m : messages(bh::logs::warning)) {
        EXPECT_FALSE(m.starts_with("Objective value in PLPS problem")) << m;
        EXPECT_FALSE(m.starts_with("Postsolve feasibility check")) << m;
    }
    EXPECT_TRUE(logged("PLPS presolving reduced after", bh::logs::info) ||
                any_ends_with(messages(bh::logs::info), "(step 1)"));
    // Both outcomes have to occur at least once, so the list must keep a model that the presolve
    // shrinks and one that it leaves alone; lseu is there for the second.
    bool reduced = false, unchanged = false;
    for (const std::string& m : messages(bh::logs::info)) {
        // Beginning and end are matched separately because the time between them differs from run
        // to run.
        reduced = reduced || (m.starts_with("PLPS presolving reduced after ") && m.ends_with(" seconds (step 1)"));
        unchanged = unchanged || (m.starts_with("PLPS presolving unchanged after ") && m.ends_with(" seconds (step 1)"));
    }
    EXPECT_TRUE(reduced);
    EXPECT_TRUE(unchanged);
    EXPECT_TRUE(logged("<< ------------------------------[ PLPS started - step 1 ]------------------------------ >>",
                       bh::logs::notice));
    EXPECT_TRUE(logged("PLPS presolving is finished: steps(cycles) = 1", bh::logs::info));
}

TEST_F(Plps, ThreeCyclesThatAllReduce) {
    set({{"plps.presolve_cycles", "3"}, {"plps.cycle_threshold", "0"}, {"plps.max_rounds", "0"}});
    // With max_rounds at 0 each cycle makes a single pass, which leaves work for the next one. The
    // threshold 0 lets a new cycle start after any change, so the limit of three cycles is what
    // ends the loop. The models must be able to shrink three times in a row.
    const known models[] = {{"lp/ganges.mps", -109585.7361}, {"lp/shell.mps", 1208825346},
                            {"mip/sample-exmip1.lp", 3.23684211}};
    for (const known& k : models) {
        SCOPED_TRACE(k.file);
        // Without the corpus the models of the test copies run.
        const std::string path = corpus(k.file);
        if (path.empty()) continue;
        ppl::plps_algorithm_impl a;
        const auto r = plps_test::run_roundtrip(a, read(path), 60.0);
        expect_round_trip(k, r);
        const auto& results = a.get_wrapper().get_results();
        // One record per cycle, in the order they ran. The postsolve has to undo all three to
        // arrive at the input model.
        ASSERT_EQ(results.size(), 3u);
        for (const auto& rec : results) EXPECT_EQ(rec->status, ppl::presolve_status::reduced);
        // A second postsolve of the same solution gives the same answer.
        const double first = r.objective;
        bh::lp::lp_solution again;
        again.init(r.presolved->get_cols());
        // Solves the same reduced model again; the round trip does not hand out the reduced
        // solution it used.
        const auto s = plps_test::solve_with_coin(*r.presolved, 60.0);
        for (size_t j = 0; j < s.x.size(); ++j) again.set_x(j, s.x[j]);
        // Repeating the postsolve is allowed: it must not use up or alter the recorded cycles.
        EXPECT_TRUE(a.wrapper().run_postsolver(again));
        EXPECT_TRUE(close_to(r.input->get_objective_value(), first, 1e-9));
    }
    EXPECT_TRUE(logged("PLPS presolving is finished: steps(cycles) = 3", bh::logs::info));
    EXPECT_TRUE(logged("PLPS presolving reduced after", bh::logs::info) ||
                any_ends_with(messages(bh::logs::info), "(step 3)"));
}

// Separates the two limits on repetition: the number of cycles, which defaults to 1, and the
// threshold on the change. Threshold 0 alone must not lead to a second cycle.
TEST_F(Plps, OneCycleByDefaultWhateverTheThreshold) {
    const std::string path = corpus("lp/ganges.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    set({{"plps.cycle_threshold", "0"}, {"plps.max_rounds", "0"}});
    ppl::plps_wrapper w;
    ASSERT_TRUE(w.load_from_lp_model(model_of(read(path))));
    ASSERT_NE(w.run_presolver(), nullptr);
    EXPECT_EQ(w.get_results().size(), 1u);
    // With threshold 0.5 the first cycle of ganges (rows 1309 -> 497) does not
    // halve the columns and non-zeros, so no second cycle runs.
    set({{"plps.presolve_cycles", "3"}, {"plps.cycle_threshold", "0.5"}});
    // The loaded problem can be presolved again without another load, and new parameter values
    // take effect at that call.
    ASSERT_NE(w.run_presolver(), nullptr);
    const auto& rec = *w.get_results().front();
    const double change = ppl::cycle_change(ppl::counts_of(rec.problem.get()), ppl::counts_of(rec.reduced.get()));
    // The expected number is worked out from the counts before and after the first cycle, not
    // written down as a constant, so a CLP that reduces this model by another amount does not
    // break the test as long as the rule is kept.
    EXPECT_EQ(w.get_results().size(), change >= 0.5 ? 2u : 1u);
    EXPECT_TRUE(logged("PLPS presolving is finished: steps(cycles) = 1", bh::logs::info));
}

// Runs the presolve twice on one wrapper with different cycle limits. If the three records of the
// first run stayed in the list, the postsolve would undo cycles that do not belong to the second
// reduced model.
TEST_F(Plps, SecondPresolveKeepsOnlyItsOwnCycles) {
    const std::string path = corpus("mip/sample-exmip1.lp");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    set({{"plps.presolve_cycles", "3"}, {"plps.max_rounds", "0"}});
    ppl::plps_wrapper w;
    auto input = model_of(read(path));
    ASSERT_TRUE(w.load_from_lp_model(input));
    ASSERT_NE(w.run_presolver(), nullptr);
    ASSERT_EQ(w.get_results().size(), 3u);
    set({{"plps.presolve_cycles", "1"}});
    auto presolved = w.run_presolver();
    ASSERT_NE(presolved, nullptr);
    EXPECT_EQ(w.get_results().size(), 1u);
    // Takes the most recent message instead of searching the log, because the message of the first
    // run, with three cycles, is in there too.
    EXPECT_EQ(log_.take_messages(bh::logs::info).back(), "PLPS presolving is finished: steps(cycles) = 1");
    const auto solved = plps_test::solve_with_coin(*presolved, 10.0);
    bh::lp::lp_solution reduced;
    reduced.init(solved.x.size());
    for (size_t j = 0; j < solved.x.size(); ++j) reduced.set_x(j, solved.x[j]);
    // Needs a solution with the length of the second reduced model; the result then lands in
    // input, which the two checks below read.
    EXPECT_TRUE(w.run_postsolver(reduced));
    EXPECT_TRUE(close_to(input->get_objective_value(), 3.23684211));
    EXPECT_TRUE(input->solution_verification(false, 1e-6));
}

// --- contradictory bounds, the infinity, CLP's dual step ----------------------------------------------------

TEST_F(Plps, CycleProvesContradictoryBoundsInfeasible) {
    // x0 + x3 >= 1 and two more rows; the stores are not validated, so only
    // the presolve can find what is wrong.
    const std::vector<row> rows = {{"a", 2, inf, {{1, 1}, {2, 1}, {3, 1}}},
                                   {"b", -inf, 1, {{1, 1}, {2, -1}, {3, 1}}},
                                   {"c", 1, inf, {{0, 1}, {3, 1}}}};
    // Each case leaves x0 or row c without a finite value. A lower side at plus infinity or an
    // upper bound at minus infinity counts as a contradiction just as [2, 1] does; -1e30 tests the
    // edge, since the infinity in use by default is 1e+30.
    struct bounds_case {
        const char* what;
        double lower, upper;  // of x0
        double left;          // of row c
    } cases[] = {
        {"column [2, 1]", 2, 1, 1},
        {"lower bound at the infinity", 1e200, inf, 1},
        {"upper bound at minus the infinity", -inf, -1e30, 1},
        {"row side at the infinity", 0, 4, 1e200},
    };
    for (const bounds_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<row> r = rows;
        // Changes a copy, so the side 1e200 of the last case cannot leak into another one.
        r[2].left = c.left;
        auto s = make_store({{"x0", c.lower, c.upper, 1}, {"x1", 0, 4, 1}, {"x2", 0, 4, 2}, {"x3", 0, 4, 3}}, r);
        // Makes sure that the store has not flagged itself. Otherwise the run would stop at the
        // check of the input data and the presolve would not be tested.
        ASSERT_FALSE(s->is_infeasible());
        ppl::plps_algorithm_impl a;
        EXPECT_EQ(run_on(a, s), 20);
        EXPECT_TRUE(a.get_wrapper().get_results().back()->by_bounds);
        EXPECT_TRUE(logged("PLPS presolve: model <fixture> is infeasible", bh::logs::notice));
    }
    bool said = false;
    for (const std::string& m : messages(bh::logs::info))
        said = said || (m.starts_with("PLPS presolving detected infeasible problem after ") && m.ends_with("(step 1)"));
    EXPECT_TRUE(said);
    // Two columns that the library's presolve removed entirely before.
    auto pair = make_store({{"x", 3, 1, 1}, {"y", 0, 1, 1}}, {{"r", 1, inf, {{0, 1}, {1, 1}}}}, false, "pair");
    ppl::plps_algorithm_impl a;
    // x has the bounds [3, 1]. The status must be the verdict 20, and the next line rules out that
    // the model was merely found empty after the reduction.
    EXPECT_EQ(run_on(a, pair), 20);
    EXPECT_FALSE(logged("Input problem (pair_presolved) is empty", bh::logs::error));
    // Bounds crossed by less than the tolerance are no contradiction.
    ClpSimplex p;
    const CoinBigIndex start[] = {0, 1};
    const int index[] = {0};
    // A single column and row, with the lower bound above the upper bound by 1e-9.
    const double value[] = {1}, lo[] = {1 + 1e-9}, up[] = {1}, obj[] = {1}, left[] = {0}, right[] = {2};
    p.loadProblem(1, 1, start, index, value, lo, up, obj, left, right);
    // The gap of 1e-9 is below the tolerance 1e-6 and so no contradiction, but above 1e-12, where
    // it is one.
    EXPECT_FALSE(ppl::contradictory_bounds(p, 1e-6, true));
    EXPECT_TRUE(ppl::contradictory_bounds(p, 1e-12, true));
}

TEST_F(Plps, TheInfinityDecidesWhatIsInfiniteAndWhatIsRefused) {
    // Magnitudes from the infinity on are infinite bounds and sides.
    auto s = make_store({{"x", 0, 1e25, 1}, {"y", -1e25, 2, 1}}, {{"r", 1, 1e25, {{0, 1}, {1, 1}}}});
    set({{"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}, {"plps.remove_slack_vars", "false"}});
    {
        ppl::plps_wrapper w;
        // Has to be set before the load, which is when the bounds are sorted into finite and
        // infinite. With 1e20 the values of 1e25 are infinite and reach CLP as open sides.
        w.set_infinity(1e20);
        ASSERT_TRUE(w.load_from_lp_model(model_of(s, false)));
        w.run_presolver();
        ASSERT_FALSE(w.get_results().empty());
        const ClpSimplex& p = *w.get_results().front()->problem;
        EXPECT_GE(p.columnUpper()[0], 1e30);
        EXPECT_LE(p.columnLower()[1], -1e30);
        EXPECT_GE(p.rowUpper()[0], 1e30);
    }
    // Below the infinity they are finite, and beyond what the library's
    // presolve takes without aborting: the model is not presolved.
    {
        ppl::plps_wrapper w;
        // The same data with the infinity above it: 1e25 is now a finite bound, but it exceeds the
        // limit of 1e+16 named in the message, so the load is refused. This is reported as a
        // notice, since the model itself is valid.
        w.set_infinity(1e30);
        EXPECT_FALSE(w.load_from_lp_model(model_of(s, false)));
        EXPECT_TRUE(logged("PLPS presolve is skipped for model <fixture>: the upper bound 1e+25 of column <x> reaches "
                           "1e+16, beyond what the presolve takes",
                           bh::logs::notice));
    }
    // A cost or a cell that reaches it cannot be solved.
    struct refused_case {
        // Unlike a bound, a cost or a cell has no meaning at infinity. The size counts and not the
        // sign: 1e308 lies above 1e+30, and -1e30 reaches it exactly.
        const char* what;
        double cost, cell;
        const char* text;
    } cases[] = {
        {"cost", 1e308, 1, "the objective coefficient 1e+308 of column <x>"},
        {"cell", 1, -1e30, "the cell -1e+30 of row 0 and column <x>"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = make_store({{"x", 0, 1, c.cost}, {"y", 0, 1, 1}}, {{"r", 1, inf, {{0, c.cell}, {1, 1}}}}, false, "huge");
        ppl::plps_algorithm_impl a;
        EXPECT_EQ(run_on(a, bad), 101);
        EXPECT_TRUE(logged(std::string("Model <huge> holds numbers that cannot be solved: ") + c.text +
                               " reaches the infinity (1e+30). (101)",
                           bh::logs::error));
        // The same defect is met a second time without the algorithm around it. The wrapper
        // refuses by itself, with its own beginning of the message and the same description of the
        // number.
        ppl::plps_wrapper w;
        EXPECT_FALSE(w.load_from_lp_model(model_of(bad, false)));
        EXPECT_TRUE(logged(std::string("Input LP model is invalid: ") + c.text + " reaches the infinity (1e+30)",
                           bh::logs::error));
    }
}

// min -2x0 - x1 - 3x2 - 4x3 + 4x4 - 5x5 with -5x0 + 2x1 - 3x3 + 5x4 >= -7: CLP's dual step fixes x4 at
// 5, the bound its cost rejects, leaving a reduced optimum of -79.9; the optimum is -93.9 with x4 = -2.
std::shared_ptr<bh::lp::lp_storage> dual_fix_store() {
    // With x4 = 5, x1 = 9 and x3 = 5.5 the row allows x0 up to 6.7, and with x2 = 3.5 and x5 = 9
    // the objective is -13.4 - 9 - 10.5 - 22 + 20 - 45 = -79.9. Lowering x4 to -2 gains 28 and
    // costs 14 through x0, which gives the 14 between the two optima.
    return make_store({{"x0", -3, inf, -2}, {"x1", 0, 9, -1}, {"x2", -0.5, 3.5, -3}, {"x3", -0.5, 5.5, -4},
                       {"x4", -2, 5, 4}, {"x5", -4, 9, -5}},
                      {{"r", -7, inf, {{0, -5}, {1, 2}, {3, -3}, {4, 5}}}}, false, "dualfix");
}

TEST_F(Plps, PostsolveMovesTheDualStepsFixBackToTheOptimum) {
    // Mode 2 runs the dual step and needs the postsolve to repair its fix; mode 1 leaves the step
    // out. Both have to end at the same point.
    for (const char* mode : {"2", "1"}) {
        SCOPED_TRACE(mode);
        set({{"plps.dual_reduct_mode", mode}});
        ppl::plps_algorithm_impl a;
        const auto r = plps_test::run_roundtrip(a, dual_fix_store());
        ASSERT_EQ(r.status, 10);
        EXPECT_TRUE(r.postsolved);
        EXPECT_TRUE(r.verified);
        EXPECT_NEAR(r.objective, -93.9, 1e-9);
        EXPECT_NEAR(r.input->get_solution_x(4), -2.0, 1e-9);
        // x1 = 9, x3 = 5.5 and x4 = -2 turn the row into -5 x0 + 18 - 16.5 - 10 >= -7, so x0 is at
        // most -0.3, and its negative cost drives it to that limit.
        EXPECT_NEAR(r.input->get_solution_x(0), -0.3, 1e-9);
        // Without the dual step the presolved model keeps the optimum itself.
        if (std::string(mode) == "1") {
            EXPECT_GE(r.presolved->get_cols(), 4u);
        }
    }
    // Steps are counted from 0 here, whereas the presolve messages count from 1. The message can
    // only stem from the run with mode 2 if mode 1 has nothing to move, so it is looked for after
    // both.
    EXPECT_TRUE(logged("PLPS postsolve: the undone solution of step 0 was moved to an optimum", bh::logs::info));
    for (const std::string& m : messages(bh::logs::warning)) EXPECT_FALSE(m.starts_with("Objective value")) << m;
}

TEST_F(Plps, VerdictsOfTheDualStepAreChecked) {
    // A status from CLP's presolve is not taken as it comes. The first case has an optimum at c0 =
    // -1, c1 = -1.5, c2 = 4.5, c3 = 2.5, c4 = 4, c5 = -10.5, c6 = 27, where r0 is -3, r1 is 5 and
    // the objective is -2 - 4.5 + 5 - 16 - 54 = -71.5, so the answer has to be 10.
    struct verdict_case {
        const char* what;
        std::shared_ptr<bh::lp::lp_storage> store;
        int status;
    } cases[] = {
        // Optimum -71.5; CLP's dual step calls it infeasible.
        {"feasible", make_store({{"c0", -1, 1, 2}, {"c1", -1.5, -0.5, 3}, {"c2", -inf, 4.5, 0}, {"c3", -2, 2.5, 2},
                                 {"c4", -inf, 4, -4}, {"c5", -inf, 4, 0}, {"c6", -0.5, inf, -2}},
                                {{"r0", -4, -3, {{0, -4}, {2, -3}, {3, -4}, {5, 1}, {6, 1}}},
                                 {"r1", 5, 5, {{0, 4}, {3, 1}, {4, -1}, {5, -1}}},
                                 {"r2", -1, inf, {{1, 1}, {4, 3}}}}),
         10},
        // Infeasible; CLP's presolve calls it unbounded.
        {"infeasible", make_store({{"x0", 0, inf, -3}, {"x1", 0, inf, -2}, {"x2", -1, 1.5, 1}, {"x3", -inf, 4, -5},
                                   {"x4", -2, inf, -3}, {"x5", -0.5, 2, 3}},
                                  {{"r0", 7, 10, {{0, 2}, {3, 5}, {4, 3}}}, {"r1", -5, -4, {{2, 2}, {4, -3}}},
                                   {"r2", 9, inf, {{0, -3}, {2, 2}, {3, -3}, {5, 1}}},
                                   {"r3", -inf, 6, {{0, -2}, {4, -2}}}}),
         20},
        // Unbounded along x3 and x6, which are in no row; CLP's simplex calls it infeasible.
        {"unbounded", make_store({{"x0", 0, 5, 3}, {"x1", -2, 1.5, -4}, {"x2", -1, inf, 3}, {"x3", -1, inf, -2},
                                  {"x4", -2, -1, 1}, {"x5", -0.5, inf, 0}, {"x6", -inf, 0.5, 3}},
                                 {{"r0", 8, 9, {{0, 5}}}}),
         22},
    };
    // The second case can be shown infeasible by hand: r1 limits x4 to 8/3, so r0 needs x3 >= -0.2
    // - 0.4 x0, while r2 needs x3 <= -4/3 - x0. Both together would require a negative x0, which
    // its bound forbids. In the third case x0 = 1.6 satisfies the one row, so the problem is
    // feasible and the free directions decide.
    for (const verdict_case& c : cases) {
        ppl::plps_algorithm_impl a;
        EXPECT_EQ(run_on(a, c.store), c.status) << c.what;
    }
}

// Random LPs with small integral data, some columns and rows open on one side.
std::shared_ptr<bh::lp::lp_storage> random_store(unsigned seed) {
    // The engine's sequence is fixed by the C++ standard, but the results of the distributions are
    // left to the library, so one seed may give another LP elsewhere. Within one build the LP
    // depends on the order of the pick calls: one more or one less changes what follows.
    std::mt19937 g(seed);
    auto pick = [&g](int low, int high) { return std::uniform_int_distribution<int>(low, high)(g); };
    const int n = pick(3, 12), m = pick(2, 8);
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("random");
    for (int j = 0; j < n; ++j) {
        const size_t k = s->add_var(bh::name_string(("x" + std::to_string(j)).c_str()));
        const double lo = pick(0, 3) == 0 ? -inf : pick(-4, 0) * 0.5;
        // The upper bound is drawn as a distance of 0.5 to 5 above the lower bound, or above 0
        // when the lower side is open, so bounds cannot cross. With lo = -1.5 and a draw of 4 the
        // column gets [-1.5, 0.5].
        const double up = pick(0, 3) == 0 ? inf : pick(1, 10) * 0.5 + (lo > -inf ? lo : 0.0);
        s->set_var_bound_info(k, lo, up);
        if (const int c = pick(-5, 5)) s->add_objective_item(k, c);
    }
    // Costs of 0 were not stored above, so the objective is brought to the full number of columns
    // here.
    s->update_objective_size(static_cast<size_t>(n));
    for (int i = 0; i < m; ++i) {
        const size_t r = s->add_row_info(bh::lp::ineq_type::unknown, bh::name_string(("r" + std::to_string(i)).c_str()));
        bool any = false;
        for (int j = 0; j < n; ++j) {
            if (pick(0, 2) != 0) continue;
            const int a = pick(-5, 5);
            // A drawn 0 is replaced by 1, because a stored zero would be a cell without effect.
            s->add_cell(r, static_cast<size_t>(j), a ? a : 1);
            any = true;
        }
        // Keeps rows from being empty: a row that received no cell gets one in a random column.
        if (!any) s->add_cell(r, static_cast<size_t>(pick(0, n - 1)), 1);
        const double b = pick(-10, 10);
        const int kind = pick(0, 2);
        // Kind 0 is b or more, kind 1 is b or less, and kind 2 is a range from b to b + 3 at most,
        // which becomes an equation when 0 is drawn. The last draw happens for kind 2 alone.
        s->set_row_borders(r, kind == 1 ? -inf : b, kind == 0 ? inf : kind == 1 ? b : b + pick(0, 3));
    }
    s->create_ineq_type_by_borders();
    return s;
}

TEST_F(Plps, SeededRandomLpsPostsolveToTheOptimumOfTheInputLp) {
    // Counted so that the floors at the end can show that both kinds of result were really tested
    // and not passed over by the continue statements.
    int optima = 0, verdicts = 0;
    for (unsigned seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE(seed);
        auto store = random_store(seed);
        // CLP's simplex on the input LP, without presolve, is the oracle for
        // LPs with an optimum.
        const auto input = model_of(store, false);
        const plps_test::solved want = plps_test::solve_with_coin(*input, 10.0);
        ppl::plps_algorithm_impl a;
        const auto r = plps_test::run_roundtrip(a, store);
        if (r.status == 20 || r.status == 22) {
            ++verdicts;
            // The comparison is one-sided: a verdict must not be given where CLP found an optimum,
            // but which of the two verdicts it is goes unchecked here.
            EXPECT_FALSE(want.finished) << "a verdict on an LP with the optimum " << want.objective;
            continue;
        }
        if (!want.finished || r.status == 101) continue;  // no optimum, or the presolve emptied the model
        ++optima;
        ASSERT_EQ(r.status, 10);
        EXPECT_TRUE(r.postsolved);
        EXPECT_TRUE(r.verified);
        EXPECT_TRUE(close_to(r.objective, want.objective, 1e-7)) << r.objective << " vs " << want.objective;
    }
    // Without these floors the loop would also succeed if nearly all seeds were skipped. A change
    // to random_store can shift both numbers.
    EXPECT_GE(optima, 60);
    EXPECT_GE(verdicts, 100);
}

// --- the deadline and the stop request -----------------------------------------------------------------------

TEST_F(Plps, PresolveAnswersItsTimeLimitAndTheStopRequest) {
    auto s = make_store({{"x", 0, 4, 1}, {"y", 0, 4, 2}, {"z", 0, 4, 0}},
                        {{"a", 1, inf, {{0, 1}, {1, 1}}}, {"b", -inf, 3, {{0, 1}, {2, 1}}}}, false, "limits");
    // Both limits hold before the first cycle starts. A time limit of 0 has run out at once, and
    // the stop request is made before the algorithm is created.
    struct limit_case {
        const char* what;
        const char* time_limit;
        bool stop;
        const char* cause;
    } cases[] = {{"plps.time_limit 0", "0", false, "the time limit"}, {"stop request", "1e+300", true, "a stop request"}};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        set({{"plps.time_limit", c.time_limit}});
        if (c.stop) log_.services().run_stop.request();
        ppl::plps_algorithm_impl a;
        EXPECT_EQ(run_on(a, s), 102);
        // Stopped before step 1, the presolve has not added a record, so nothing can be
        // postsolved. The flag for a stopped postsolve is separate and stays false.
        EXPECT_TRUE(a.get_wrapper().get_results().empty());
        EXPECT_TRUE(a.get_wrapper().was_stopped());
        EXPECT_FALSE(a.get_wrapper().postsolve_stopped());
        EXPECT_EQ(a.get_wrapper().get_presolve_verdict(), result_status::timeout);
        EXPECT_TRUE(logged(std::string("PLPS presolving stopped by ") + c.cause + " before step 1", bh::logs::info));
        EXPECT_TRUE(logged(std::string("PLPS presolve: model <limits> is not presolved: stopped by ") + c.cause,
                           bh::logs::notice));
        // The request lives in the services and not in the algorithm, so without this it would
        // also stop the runs that follow.
        log_.services().run_stop.clear();
    }
    // The deadline of the caller counts as well; without limits one cycle runs.
    set({{"plps.time_limit", "1e+300"}});
    ppl::plps_wrapper w;
    ASSERT_TRUE(w.load_from_lp_model(model_of(s)));
    // The present moment is already past when the presolve looks at the clock, so this works like
    // an expired limit although plps.time_limit is unlimited.
    w.set_deadline(std::chrono::steady_clock::now());
    EXPECT_EQ(w.run_presolver(), nullptr);
    EXPECT_TRUE(w.was_stopped());
    // The largest time point stands for no deadline. The same wrapper then runs normally without a
    // new load, and its stopped flag is cleared again.
    w.set_deadline(std::chrono::steady_clock::time_point::max());
    EXPECT_NE(w.run_presolver(), nullptr);
    EXPECT_FALSE(w.was_stopped());
    EXPECT_EQ(w.get_results().size(), 1u);
}

// A random sparse LP with a known feasible point, large enough that solving
// it takes the simplex many seconds.
std::shared_ptr<bh::lp::lp_storage> large_store(int n) {
    // The seed is fixed, so both passes of the test use the same LP. The number of columns also
    // serves as the number of rows.
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("large");
    std::vector<double> point(static_cast<size_t>(n)), activity(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        const size_t k = s->add_var(bh::name_string(("x" + std::to_string(j)).c_str()));
        const double up = 1 + 9 * u(g);
        s->set_var_bound_info(k, 0, up);
        // Chooses a point inside the bounds. The row borders are laid around its activities at the
        // end, which makes the LP feasible by construction.
        point[k] = u(g) * up;
        s->add_objective_item(k, (u(g) - 0.5) * 10);
    }
    s->update_objective_size(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s->add_row_info(bh::lp::ineq_type::unknown, bh::name_string(("r" + std::to_string(i)).c_str()));
    for (int j = 0; j < n; ++j) {
        int rows[4];
        // Four different rows for each column; a row already drawn for this column is drawn again.
        // With fewer than four rows the inner loop could not end, so n must be at least 4.
        for (int k = 0; k < 4; ++k) {
            int i;
            do i = static_cast<int>(g() % static_cast<unsigned>(n));
            while (std::find(rows, rows + k, i) != rows + k);
            rows[k] = i;
            const double a = (u(g) - 0.5) * 10;
            s->add_cell(static_cast<size_t>(i), static_cast<size_t>(j), a);
            // Sums up the row values at the chosen point while the cells are added. The borders
            // can therefore be set only after all columns are done.
            activity[static_cast<size_t>(i)] += a * point[static_cast<size_t>(j)];
        }
    }
    for (int i = 0; i < n; ++i) {
        const double t = u(g), v = activity[static_cast<size_t>(i)];
        // For t below 0.4 the row is open to the left with v + u as its right side, below 0.8 it
        // is open to the right from v - u, and otherwise it is the range from v - u to v. The
        // point with activity v fits each form. Each branch draws one number, so the order in
        // which the arguments are evaluated does not change the LP.
        s->set_row_borders(static_cast<size_t>(i), t < 0.4 ? -inf : v - u(g), t < 0.4 ? v + u(g) : t < 0.8 ? inf : v);
    }
    s->create_ineq_type_by_borders();
    return s;
}

TEST_F(Plps, PostsolveOfALargeLpAnswersTheDeadlineAndTheStopRequest) {
    auto store = large_store(20000);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop request" : "deadline");
        ppl::plps_wrapper w;
        // A new input model for each pass, so the solution checked at the end cannot be left over
        // from the pass before.
        auto input = model_of(store, false);
        ASSERT_TRUE(w.load_from_lp_model(input));
        auto presolved = w.run_presolver();
        ASSERT_NE(presolved, nullptr);
        // The lower bounds, far from an optimum: rebuilding a basis from
        // them is a whole solve.
        bh::lp::lp_solution start;
        start.init(presolved->get_cols());
        for (size_t j = 0; j < presolved->get_cols(); ++j) start.set_x(j, presolved->get_lower_limit(j));
        const auto t0 = std::chrono::steady_clock::now();
        // Either limit is set only after the presolve has finished; set earlier, it would stop the
        // presolve, and there would be no reduced model to postsolve.
        if (stop) log_.services().run_stop.request();
        else w.set_deadline(t0 + std::chrono::milliseconds(300));
        // The result is ignored on purpose of this check: a stopped postsolve may leave a point
        // off the optimum or off the rows, and the test is about the time and the complete
        // solution vector.
        w.run_postsolver(start);
        const double seconds = plps_test::seconds_since(t0);
        log_.services().run_stop.clear();
        EXPECT_TRUE(w.postsolve_stopped());
        // The deadline is 0.3 seconds after the start. The wider margin leaves room for undoing
        // the cycles and for slow machines, but is still short of a full solve.
        EXPECT_LT(seconds, 5.0);
        // Every cycle was undone: the input model holds a full solution.
        EXPECT_EQ(input->get_solution().get_x_size(), input->get_cols());
        EXPECT_TRUE(logged(std::string("PLPS postsolve stopped by ") + (stop ? "a stop request" : "the time limit") +
                               ": the solution of model <large> may be off its optimum",
                           bh::logs::warning));
    }
}

TEST_F(Plps, PostsolvedSolutionThatBreaksTheInputIsNoSolution) {
    // Postsolved without rebuilding a basis (the deadline has passed), a
    // point off the reduced rows stays off the input rows.
    auto s = make_store({{"x", 0, 4, 1}, {"y", 0, 4, 2}, {"z", 0, 4, 1}},
                        {{"a", 2, inf, {{0, 1}, {1, 1}, {2, 1}}}, {"b", -inf, 3, {{0, 1}, {1, 2}, {2, -1}}}}, false,
                        "off");
    set({{"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}, {"plps.remove_slack_vars", "false"}});
    ppl::plps_wrapper w;
    auto input = model_of(s);
    ASSERT_TRUE(w.load_from_lp_model(input));
    auto presolved = w.run_presolver();
    ASSERT_NE(presolved, nullptr);
    bh::lp::lp_solution zero;
    // At the origin the row x + y + z >= 2 has the activity 0, so this point violates the input
    // model unless the postsolve moves it.
    zero.init(presolved->get_cols());
    // Expired before the postsolve begins, so no time is left to rebuild a basis and the point is
    // only carried back.
    w.set_deadline(std::chrono::steady_clock::now());
    EXPECT_FALSE(w.run_postsolver(zero));
    EXPECT_TRUE(logged("PLPS postsolve: the solution of model <off> breaks its bounds or rows (tolerance 1e-06)",
                       bh::logs::error));
    // The broken point is written to the input model all the same. A caller has to go by the
    // return value and must not take a filled solution for a valid one.
    EXPECT_FALSE(input->solution_verification(false, 1e-6));
    // With time to rebuild the basis the same point postsolves to the optimum 2.
    w.set_deadline(std::chrono::steady_clock::time_point::max());
    EXPECT_TRUE(w.run_postsolver(zero));
    // x and z cost 1 and y costs 2, so covering the side 2 with x and z alone is cheapest and
    // gives 2.
    EXPECT_NEAR(input->get_objective_value(), 2.0, 1e-9);
}

// --- beside VORN in the manager ------------------------------------------------------------------------

TEST(PlpsManager, PresolveBesideVornWinsTheRunAndLeavesVornsOptimum) {
    // min x + 2y with x + y >= 1, x - y <= 0.5, y <= 0.8: optimum 1.25 at (0.75, 0.25).
    auto store = make_store({{"x", 0, inf, 1}, {"y", 0, 0.8, 2}, {"z", 0, 4, 0}},
                            {{"c1", 1, inf, {{0, 1}, {1, 1}}}, {"c2", -inf, 0.5, {{0, 1}, {1, -1}}},
                             {"c3", -inf, 4, {{0, 1}, {2, 1}}}},
                            false, "pair");
    // This test uses the manager in place of the fixture, so its parameters and messages are its
    // own. The log is read from the captured standard output, which is why the capture starts
    // before init and the log file is switched off.
    bh::base_factory manager;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(manager.init({{"log_file_enable", "false"}}));
    // Has to come between init and run: both algorithms are off or on by these parameters, and the
    // two plps settings limit the presolve to one pass without the dual step.
    ASSERT_TRUE(manager.set_params({{"plps.algorithm_enable", "true"}, {"vorn.algorithm_enable", "true"},
                                    {"plps.max_rounds", "0"}, {"plps.dual_reduct_mode", "0"}}));
    manager.use_witness_interpreter(true);
    manager.set_witness_interpreter(std::make_shared<bh::wit::witness_interpreter>());
    manager.set_input_lp_storage(store);
    const int status = manager.run();
    // Text still held in the C output buffer has to be written out before the capture is read, or
    // the end of the log could be missing.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 10);
    // The presolve hands over a reduced model and no solution. The manager notes that, and the run
    // must still end with status 10.
    EXPECT_NE(out.find("LP solution of algorithm <plps>(5) is empty or invalid."), std::string::npos) << out;
    const auto vorn = manager.get_lp_solution(bh::algorithm_type::vorn);
    ASSERT_NE(vorn, nullptr);
    // The optimum must come from VORN's own entry: at (0.75, 0.25) the first two rows are tight,
    // 0.75 + 0.25 = 1 and 0.75 - 0.25 = 0.5, and the objective is 0.75 + 0.5 = 1.25.
    EXPECT_TRUE(vorn->is_valid());
    EXPECT_NEAR(vorn->get_objective_value(), 1.25, 1e-9);
    ASSERT_EQ(vorn->get_x_size(), 3u);
    EXPECT_NEAR(vorn->get_x(0), 0.75, 1e-9);
    EXPECT_NEAR(vorn->get_x(1), 0.25, 1e-9);
    const auto plps = manager.get_lp_solution(bh::algorithm_type::plps);
    // A missing entry and an invalid one are both accepted; what must not happen is that the
    // presolve is listed with a valid solution.
    EXPECT_TRUE(!plps || !plps->is_valid());
    manager.stop();
}

}  // namespace
