// The linh. family, the option offers of init, the status and text tables,
// the log routing, the converter and the wrapper over the scripted backend.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "framework/framework_params.h"
#include "lp/linh/hg_bh_converter.h"
#include "lp/linh/linh_params.h"
#include "lp/linh/linh_wrapper.h"
#include "lp/linh/backend/log_bridge.h"
#include "scripted_backend.h"
#include "support/log_capture.h"

namespace {

using namespace bh::linhg;
using bh::testing::any_ends_with;
using bh::testing::log_capture;
// Stands for "no bound" and "no limit" throughout. Parameter texts never spell it: they hold
// 1e+300, and reading such a parameter gives this value.
constexpr double inf = std::numeric_limits<double>::infinity();

// The base of the tests' environments. Nothing hands it to the wrapper, the converter or the log
// bridge, yet their messages land in `log` and they follow the parameters set here, so a test
// builds it before it calls them and keeps it alive to the end.
struct linh_env {
    log_capture log;
    linh_env() {
        bh::register_framework_params(log.services().param_manager);
        register_params(log.services().param_manager);
    }
    bh::store::i_param_manager& pm() { return log.services().param_manager; }
};

// The part may stand anywhere in a text. An empty list gives false, so an EXPECT_FALSE on this
// also holds when nothing was logged at all.
bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// ---- the family ------------------------------------------------------------------------------

TEST(LinhFamily, HasItsRowsInIdOrderWithBlockKinds) {
    linh_env env;
    size_t count = 0;
    // The ids have no gaps: each one from 5001 to 5153 must find an entry, and the entry and the
    // registered descriptor must agree on the name.
    for (bh::store::param id = 5001; id <= 5153; ++id) {
        const param_entry* e = find_param_entry(id);
        // Has to be an ASSERT: the entry is dereferenced right below.
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->id, id);
        EXPECT_EQ(std::string(e->name).rfind("linh.", 0), 0u) << e->name;
        const bh::store::param_desc& d = env.pm().get_param_desc(id);
        EXPECT_EQ(d.name, e->name);
        EXPECT_FALSE(d.read_only);
        // Ids 5001 to 5018 mix their kinds (a switch, a thread count, a gap), so there the entry's
        // own type stands. The kind is pinned from 5019 on, where the blocks follow each other
        // without a hole: bool to 5050, int64 to 5101, double to 5137, text to the end.
        bh::store::value_type want = e->type;
        if (id >= 5019 && id <= 5050) want = bh::store::type_bool;
        if (id >= 5051 && id <= 5101) want = bh::store::type_int64;
        if (id >= 5102 && id <= 5137) want = bh::store::type_double;
        if (id >= 5138) want = bh::store::type_string;
        EXPECT_EQ(e->type, want) << e->name;
        ++count;
    }
    // 5153 - 5001 + 1 = 153. The ids just outside, 5000 and 5154, must find nothing, so a row
    // added at either end shows up here.
    EXPECT_EQ(count, 153u);
    EXPECT_EQ(find_param_entry(5000), nullptr);
    EXPECT_EQ(find_param_entry(5154), nullptr);
}

// Defaults and limits are compared as texts, not as numbers, so the spelling counts: "0.0" for the
// gap threshold but "0" for the thread count, and "1e-4" would not match "0.0001".
TEST(LinhFamily, RowsOfTheTable) {
    linh_env env;
    struct row {
        bh::store::param id;
        const char* name;
        const char* def;
        const char* min;
        const char* max;
    };
    const row rows[] = {
        {5001, "linh.algorithm_enable", "false", "false", "true"},
        {5011, "linh.pmip_threads", "0", "0", "256"},
        {5016, "linh.pmip_gap_threshold", "0.0", "0.0", "1.0"},
        {5017, "linh.constraint_check_tolerance", "1e-4", "1e-20", "1e10"},
        {5018, "linh.pmip_use", "false", "", ""},
        {5046, "linh.use_original_HFactor_logic", "true", "false", "true"},
        {5054, "linh.threads", "0", "0", "64"},
        {5088, "linh.cost_scale_factor", "0", "-20", "20"},
        {5102, "linh.time_limit", "1e+300", "0.0", "1e+300"},
        {5114, "linh.objective_target", "-1e+300", "-1e+300", "1e+300"},
        {5120, "linh.mip_rel_gap", "1e-4", "0.0", "1e+300"},
        {5133, "linh.presolve_pivot_threshold", "0.01", "8e-4", "0.5"},
        {5138, "linh.solver", "auto", "", ""},
        {5146, "linh.write_model_file", "", "", ""},
        {5151, "linh.write_solution_dir", "", "", ""},
        {5153, "linh.statistics_dir", "", "", ""},
    };
    for (const row& r : rows) {
        const bh::store::param_desc& d = env.pm().get_param_desc(r.id);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.default_value, r.def) << r.name;
        EXPECT_EQ(d.min_value, r.min) << r.name;
        EXPECT_EQ(d.max_value, r.max) << r.name;
    }
    EXPECT_EQ(env.pm().get_param_desc(5088).description, "");
    EXPECT_EQ(env.pm().get_param_desc(5018).description, "Using Parallel MIP and PMIP controller: <auto>, <true>, <false>");
    // The descriptor of the time limit holds the text 1e+300, but the value read is infinity;
    // -1e+300 turns into minus infinity the same way. Code that reads these parameters has to test
    // for infinity, not for 1e+300.
    EXPECT_EQ(env.pm().get_double(params::time_limit), inf);
    EXPECT_EQ(env.pm().get_double(params::objective_target), -inf);
    EXPECT_EQ(env.pm().get_double(params::dual_steepest_edge_weight_error_tolerance), inf);
}

// ---- option offers of init ------------------------------------------------------------------

struct offer_case {
    // The full parameter name with its prefix; null leaves all parameters at their defaults, so
    // the case shows what init offers on its own.
    const char* name;
    // Written as text for every kind; the test turns it into the parameter's registered type.
    const char* value;
    int offered;  // number of offers made
    // The name the backend receives, without the "linh." prefix. It is compared, like the kind,
    // only when one offer is expected.
    const char* option;
    const char* kind;
};

class LinhInitOffers : public ::testing::TestWithParam<offer_case> {};

// Sets at most one parameter, runs init on a new wrapper and reads the offers the scripted backend
// recorded. The environment is made in the body, so the cases do not build on each other's
// settings.
TEST_P(LinhInitOffers, OffersOnlyValuesOffTheirDefault) {
    const offer_case& c = GetParam();
    linh_env env;
    if (c.name) {
        const bh::store::param id = env.pm().get_inverse_param(c.name);
        // An id of 0 is taken as no match and ends the case before it is used to look up a
        // descriptor.
        ASSERT_NE(id, 0u) << c.name;
        switch (env.pm().get_param_desc(id).type) {
            // "true" and "yes" switch on, any other text switches off.
            case bh::store::type_bool: env.pm().set_bool(id, std::string(c.value) == "true" || std::string(c.value) == "yes"); break;
            case bh::store::type_int64: env.pm().set_int64(id, std::stoll(c.value)); break;
            // The text 1e+300 is set as infinity, the form in which these parameters are read
            // back. For linh.time_limit that is the default again, so the case expects no offer.
            case bh::store::type_double: env.pm().set_double(id, std::string(c.value) == "1e+300" ? inf : std::stod(c.value)); break;
            default: env.pm().set_string(id, c.value); break;
        }
    }
    // Shared with the wrapper, so that the test can still read the recorded offers after init.
    auto backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w(backend);
    EXPECT_TRUE(w.init(false));
    // Has to be an ASSERT: the first offer is indexed below, which needs the list to hold one.
    ASSERT_EQ(backend->offers.size(), static_cast<size_t>(c.offered));
    if (c.offered == 1) {
        EXPECT_EQ(backend->offers[0].name, c.option);
        EXPECT_EQ(backend->offers[0].kind, c.kind);
    }
}

// Being off the default is needed but not enough: linh.mip_rel_gap at 1e-4 is its default and
// makes no offer, at 0.001 it makes one, while linh.pmip_use at "auto" differs from its default
// "false" and still makes none. The kind is the backend's own: linh.threads is an int64 parameter
// but is offered as "int".
INSTANTIATE_TEST_SUITE_P(
    Cases, LinhInitOffers,
    ::testing::Values(offer_case{nullptr, nullptr, 0, "", ""},
                      offer_case{"linh.mip_rel_gap", "0.001", 1, "mip_rel_gap", "double"},
                      offer_case{"linh.mip_rel_gap", "1e-4", 0, "", ""},
                      offer_case{"linh.time_limit", "1e+300", 0, "", ""},
                      offer_case{"linh.time_limit", "2.5", 1, "time_limit", "double"},
                      offer_case{"linh.write_model_file", "model.mps", 0, "", ""},
                      offer_case{"linh.analysis_level", "0", 0, "", ""},
                      offer_case{"linh.threads", "3", 1, "threads", "int"},
                      offer_case{"linh.presolve", "off", 1, "presolve", "text"},
                      offer_case{"linh.statistics_prefix", "run", 1, "statistics_prefix", "text"},
                      offer_case{"linh.pmip_use", "auto", 0, "", ""},
                      offer_case{"linh.plps_use", "true", 0, "", ""},
                      offer_case{"linh.output_flag", "yes", 0, "", ""},
                      offer_case{"linh.output_flag", "false", 1, "output_flag", "bool"}));

// The warning needs two things at once: a parallel instance and a thread parameter of 0. The three
// inits below take away one or the other in turn.
TEST(LinhInit, AutomaticThreadWarningOnlyForParallelInstances) {
    linh_env env;
    auto backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w(backend);
    // The number is asked from the machine the test runs on, so the expected text holds for any
    // number of cores.
    const std::string text = "Number of MIP threads (LINH wrapper) will be set to " +
                             std::to_string(std::thread::hardware_concurrency()) + " (due to automatic mode)";
    EXPECT_TRUE(w.init(false));
    // Taking the messages also empties the capture, so the next check sees only what the next init
    // logs.
    EXPECT_FALSE(contains(env.log.take_messages(bh::logs::warning), "Number of MIP threads"));
    EXPECT_TRUE(w.init(true));
    EXPECT_TRUE(any_ends_with(env.log.take_messages(bh::logs::warning), text));
    // The warning names a number, but the parameter itself stays 0: the automatic mode is still on
    // for a later init.
    EXPECT_EQ(env.pm().get_int(params::pmip_threads), 0);
    // A number set by the user ends the automatic mode, so the parallel init that follows has
    // nothing to warn about.
    env.pm().set_int64(params::pmip_threads, 4);
    EXPECT_TRUE(w.init(true));
    EXPECT_FALSE(contains(env.log.take_messages(bh::logs::warning), "Number of MIP threads"));
}

// ---- status and text tables ------------------------------------------------------------------

TEST(LinhTables, ModelStatusTextsAndResults) {
    struct row {
        int status;
        const char* text;
        // The result expected when status_of is told that a point exists; the next field is for
        // the call without one. Both agree in every row here, so a point does not change the
        // verdict. If one ever should, only that row has to differ.
        bh::result_status with_values;
        bh::result_status without_values;
    };
    using rs = bh::result_status;
    // The codes run from 0 to 19 without a gap. Less obvious mappings: a bound on the objective
    // counts as infeasible, a reached target as feasible, and the time, iteration and solution
    // limits all as timeout, while a memory limit is an error.
    const row rows[] = {
        {0, "Not_set", rs::unknown, rs::unknown},
        {1, "Load_error", rs::error, rs::error},
        {2, "Model_error", rs::error, rs::error},
        {3, "Presolve_error", rs::error, rs::error},
        {4, "Solve_error", rs::error, rs::error},
        {5, "Postsolve_error", rs::error, rs::error},
        {6, "Model_empty", rs::error, rs::error},
        {7, "Optimal", rs::optimum, rs::optimum},
        {8, "Infeasible", rs::infeasible, rs::infeasible},
        {9, "Primal_infeasible_or_unbounded", rs::infeasible, rs::infeasible},
        {10, "Unbounded", rs::unbounded, rs::unbounded},
        {11, "Bound_on_objective", rs::infeasible, rs::infeasible},
        {12, "Target_for_objective", rs::feasible, rs::feasible},
        {13, "Time_limit", rs::timeout, rs::timeout},
        {14, "Iteration_limit", rs::timeout, rs::timeout},
        {15, "Unknown", rs::unknown, rs::unknown},
        {16, "Solution_limit", rs::timeout, rs::timeout},
        // A stop before the first point is a stop too, not an error.
        {17, "Interrupted_by_callback", rs::timeout, rs::timeout},
        {18, "Memory_limit", rs::error, rs::error},
        {19, "Interrupted_by_solver", rs::unknown, rs::unknown},
    };
    for (const row& r : rows) {
        EXPECT_STREQ(linh_wrapper::model_status_text(r.status), r.text);
        EXPECT_EQ(linh_wrapper::status_of(static_cast<model_status>(r.status), true), r.with_values) << r.status;
        EXPECT_EQ(linh_wrapper::status_of(static_cast<model_status>(r.status), false), r.without_values) << r.status;
    }
    // One past the last code and one below the first: the text lookup takes a plain int and
    // answers a code outside the table with a fixed text.
    EXPECT_STREQ(linh_wrapper::model_status_text(20), "Unrecognised Solver model status");
    EXPECT_STREQ(linh_wrapper::model_status_text(-1), "Unrecognised Solver model status");
    EXPECT_EQ(linh_wrapper::status_of(static_cast<model_status>(42), true), bh::result_status::unknown);
    EXPECT_STREQ(linh_wrapper::call_status_text(0), "OK");
    EXPECT_STREQ(linh_wrapper::call_status_text(1), "Warning");
    EXPECT_STREQ(linh_wrapper::call_status_text(-1), "Error");
    // The call statuses have a fallback text of their own, different from the one for model
    // statuses.
    EXPECT_STREQ(linh_wrapper::call_status_text(7), "Unrecognised LINH Solver status");
}

// ---- log routing -------------------------------------------------------------------------------

TEST(LinhLogBridge, RoutesByTypeAndGate) {
    linh_env env;
    // The default options let ordinary messages through and hold back those flagged as developer
    // messages.
    log_options o;
    // The arguments are formatted as with printf, and one newline at the end is dropped, since a
    // captured message is a line of its own: "plain 1\n" arrives as "plain 1".
    route_library_message(o, log_type::info, false, "plain %d\n", 1);
    // Only one newline goes: of the two here the first stays in the message.
    route_library_message(o, log_type::warning, false, "careful\n\n");
    route_library_message(o, log_type::error, false, "broken");
    route_library_message(o, log_type::detailed, false, "detail");
    route_library_message(o, log_type::verbose, false, "verbose");
    route_library_message(o, log_type::info, true, "developer");
    // Comparing the whole list also shows that the detailed, the verbose and the developer message
    // did not end up at info level.
    EXPECT_EQ(env.log.messages(bh::logs::info), std::vector<std::string>{"plain 1"});
    EXPECT_EQ(env.log.messages(bh::logs::warning), std::vector<std::string>{"careful\n"});
    EXPECT_EQ(env.log.messages(bh::logs::error), std::vector<std::string>{"broken"});
    // At this level developer messages of type info and warning pass, while the detailed one still
    // does not.
    o.log_dev_level = 3;
    // Clears what the first half logged, so that the next comparison can cover all levels at once.
    env.log.take_messages();
    route_library_message(o, log_type::info, true, "developer");
    route_library_message(o, log_type::detailed, true, "detail");
    route_library_message(o, log_type::warning, true, "dev warning");
    EXPECT_EQ(env.log.take_messages(), (std::vector<std::string>{"developer", "dev warning"}));
    // The switch stands above type and level: even an error is dropped.
    o.output_flag = false;
    route_library_message(o, log_type::error, false, "dropped");
    EXPECT_TRUE(env.log.take_messages().empty());
}

TEST(LinhLogBridge, LongTextIsCutAndOutputFlagDropsForwarding) {
    linh_env env;
    log_options o;
    // Well above the length a routed message may have, so the cut must happen.
    const std::string text(5000, 'x');
    route_library_message(o, log_type::info, false, "%s", text.c_str());
    const auto lines = env.log.take_messages(bh::logs::info);
    // One message, not several: the tail is dropped, not carried on in a second line.
    ASSERT_EQ(lines.size(), 1u);
    // The two bounds leave the exact cut point open: some of the room may go to other things, but
    // a message may not exceed 2042 characters or lose much more than it must.
    EXPECT_LE(lines[0].size(), 2042u);
    EXPECT_GE(lines[0].size(), 1900u);
    // Nothing but the text itself: no mark of the cut and no stray bytes at its end.
    EXPECT_EQ(lines[0].find_first_not_of('x'), std::string::npos);
    // This is the parameter, not the field of the same name in `o`, which keeps its default.
    // Switched off, it silences both the inner_log calls and the routed library messages.
    env.pm().set_bool(params::output_flag, false);
    inner_log_i("a");
    inner_log_w("b");
    inner_log_e("c");
    route_library_message(o, log_type::info, false, "d");
    EXPECT_TRUE(env.log.take_messages().empty());
}

// ---- converter ------------------------------------------------------------------------------------

// min 2x0 + 3x1 + x2 + 3 x2^2 + 4 x1 x3 over rows r0: x0 + x1 >= 1, r1: x1 - x2 <= 4; x0 binary.
std::shared_ptr<bh::lp::lp_model> small_model(bool binary, bool quadratic, double offset = 1.5) {
    // Column 3 has no cell in the matrix and no linear cost; it appears only in the product with
    // x1. It thus tests that an empty column is kept.
    const size_t cols = 4;
    auto s = std::make_shared<bh::lp::lp_storage>();
    for (size_t j = 0; j < cols; ++j) s->add_var(bh::name_string("c" + std::to_string(j)));
    s->add_row_info(bh::lp::ineq_type::greater_equal, bh::name_string("r0"));
    s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("r1"));
    s->set_row_borders(0, 1.0, inf);
    s->set_row_borders(1, -inf, 4.0);
    s->add_cell(0, 0, 1.0);
    s->add_cell(0, 1, 1.0);
    s->add_cell(1, 1, 1.0);
    s->add_cell(1, 2, -1.0);
    s->update_objective_size(cols);
    s->add_objective_item(0, 2.0);
    s->add_objective_item(1, 3.0);
    s->add_objective_item(2, 1.0);
    if (binary) {
        s->set_var_as_binary(0);
        // The binary kind and the bounds are set together, so that the column reads as 0 <= x0 <=
        // 1 after the conversion too.
        s->set_var_bound_info(0, 0.0, 1.0);
    }
    if (quadratic) {
        s->init_objective_quad(cols);
        // The store takes the coefficient as it stands in the objective: 3 for 3 x2^2, with no
        // factor of one half. The converter has to make up the difference to the Hessian form.
        s->set_objective_quad_item(2, 2, 3.0);
        // The product is filed with the larger index first, as row 3 and column 1, which is the
        // lower triangle.
        s->set_objective_quad_item(3, 1, 4.0);
    }
    s->set_objective_offset(offset);
    auto m = std::make_shared<bh::lp::lp_model>();
    // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(m->init_from_storage(s, false));
    return m;
}

// Takes the model to the library's form, checks the arrays there, and brings it back, where the
// values must be those small_model put in.
TEST(LinhConverter, ModelToInstanceAndBack) {
    linh_env env;
    auto m = small_model(true, true);
    col_model c;
    ASSERT_TRUE(hg_bh_converter::read_hg_model_from_lp_model(*m, c));
    EXPECT_EQ(c.num_col_, 4);
    EXPECT_EQ(c.num_row_, 2);
    EXPECT_EQ(c.offset_, 1.5);
    ASSERT_EQ(c.integrality_.size(), 4u);
    // There is no binary kind on this side: the column is an integer one, and the upper bound of 1
    // carries the rest.
    EXPECT_EQ(c.integrality_[0], var_kind::integer);
    EXPECT_EQ(c.integrality_[1], var_kind::continuous);
    EXPECT_EQ(c.col_upper_[0], 1.0);
    // Columns 0 to 3 hold 1, 2, 1 and 0 cells, which add up to 0, 1, 3, 4, 4. The empty last
    // column repeats the end.
    EXPECT_EQ(c.a_matrix_.start_, (std::vector<int>{0, 1, 3, 4, 4}));
    EXPECT_EQ(c.hessian_.dim_, 4);
    // 3 x2^2 -> 6 at (2, 2); 4 x1 x3 -> 4 at row 3, column 1.
    EXPECT_EQ(c.hessian_.start_, (std::vector<int>{0, 0, 1, 2, 2}));
    // Ordered by column: column 1 holds row 3, then column 2 holds row 2.
    EXPECT_EQ(c.hessian_.index_, (std::vector<int>{3, 2}));
    // The Hessian stands for 1/2 x'Qx. The square needs twice its coefficient, 1/2 * 6 = 3. The
    // product is stored once but counts for both halves, 1/2 * (4 + 4) = 4, so it keeps its
    // number.
    EXPECT_EQ(c.hessian_.value_, (std::vector<double>{4.0, 6.0}));
    bh::lp::lp_model back;
    ASSERT_TRUE(hg_bh_converter::convert_to_lp_model(c, back));
    EXPECT_EQ(back.get_cols(), 4u);
    // Counts the cells of the constraint matrix only; the two quadratic terms are not among them.
    EXPECT_EQ(back.get_cells(), 4u);
    // The way back halves the diagonal, 6 to 3, and leaves the product at 4. Doing either step on
    // one side only would change the objective with each round trip.
    EXPECT_EQ(back.get_storage()->get_objective_quad_item(2, 2), 3.0);
    EXPECT_EQ(back.get_storage()->get_objective_quad_item(3, 1), 4.0);
    // The store's own validation may call a 0-1 integer column binary.
    EXPECT_NE(back.get_storage()->get_var_type(0), bh::lp::var_type::floating);
    EXPECT_EQ(back.get_storage()->get_var_name(2).to_string(), "c2");
    EXPECT_EQ(back.get_objective_offset(), 1.5);
}

TEST(LinhConverter, EdgeCases) {
    linh_env env;
    // A pure LP gives no integrality list.
    col_model c;
    ASSERT_TRUE(hg_bh_converter::read_hg_model_from_lp_model(*small_model(false, false), c));
    // The list is left empty, not filled with continuous entries, so emptiness is how an LP is
    // told from a MIP.
    EXPECT_TRUE(c.integrality_.empty());
    EXPECT_EQ(c.hessian_.dim_, 0);
    // A square Hessian pair lands in one cell with the warning.
    col_model sq = c;
    // In the square form both halves of a product are stored: 2 at row 1 of column 0 and 2 at row
    // 0 of column 1. Together they give 1/2 * (2 + 2) = 2 for x0 x1, which goes into the single
    // cell (1, 0).
    sq.hessian_.dim_ = 4;
    sq.hessian_.format_ = hessian_format::square;
    sq.hessian_.start_ = {0, 1, 2, 2, 2};
    sq.hessian_.index_ = {1, 0};
    sq.hessian_.value_ = {2.0, 2.0};
    bh::lp::lp_model back;
    ASSERT_TRUE(hg_bh_converter::convert_to_lp_model(sq, back));
    EXPECT_EQ(back.get_storage()->get_objective_quad_item(1, 0), 2.0);
    // Two cells came in and one is stored. For a square Hessian the counts differ by nature, so
    // the conversion only warns and still succeeds.
    EXPECT_TRUE(contains(env.log.take_messages(bh::logs::warning), "input Hg quadratic cells (2) != LP storage non-zero cells (1)"));
    // Halves that cancel leave no cell (the first half alone would be a term of its own).
    for (const double other : {-2.0, -2.0 * (1.0 + 0x1p-53)}) {
        col_model cancel = sq;
        // The halves of the one product now add up to zero.
        cancel.hessian_.value_ = {2.0, other};
        bh::lp::lp_model none;
        ASSERT_TRUE(hg_bh_converter::convert_to_lp_model(cancel, none));
        EXPECT_EQ(none.get_storage()->get_objective_quad_item(1, 0), 0.0) << other;
        // A stored zero would still count as a term and make a linear model look quadratic, so the
        // count and the quadratic flag are checked besides the value.
        EXPECT_EQ(none.get_objective_quad_count(), 0u) << other;
        EXPECT_FALSE(none.get_storage()->is_objective_quadratic()) << other;
        EXPECT_TRUE(contains(env.log.take_messages(bh::logs::warning), "input Hg quadratic cells (1) != LP storage non-zero cells (0)"));
    }
    // No names: refused.
    col_model nameless = c;
    // Only the column names are taken away; columns, rows and cells remain, and the model is still
    // refused as empty.
    nameless.col_names_.clear();
    bh::lp::lp_model other;
    EXPECT_FALSE(hg_bh_converter::convert_to_lp_model(nameless, other));
    EXPECT_TRUE(any_ends_with(env.log.take_messages(bh::logs::error), "Input Hg-model is empty"));
    // A short integrality list leaves every column floating; long names are cut.
    col_model typed = c;
    // One entry for four columns. The list is used whole or not at all, so even column 0, which it
    // does name, becomes floating.
    typed.integrality_ = {var_kind::integer};
    // 300 characters, of which the first 250 are kept.
    typed.col_names_[0] = std::string(300, 'n');
    typed.sense_ = objective_sense::maximize;
    bh::lp::lp_model t;
    ASSERT_TRUE(hg_bh_converter::convert_to_lp_model(typed, t));
    EXPECT_EQ(t.get_storage()->get_var_type(0), bh::lp::var_type::floating);
    EXPECT_EQ(t.get_storage()->get_var_name(0).to_string(), std::string(250, 'n'));
    EXPECT_TRUE(t.get_maximization());
    // Solutions both ways.
    col_solution hs;
    hs.value_valid = true;
    // Two values but only one dual: the lengths need not agree for the conversion to go through.
    hs.col_value = {1.0, 2.0};
    hs.col_dual = {3.0};
    bh::lp::lp_solution ls;
    ASSERT_TRUE(hg_bh_converter::convert_to_lp_solution(hs, ls));
    // The source solution carries a point but no objective value, so the result has infinity there
    // and is not marked valid. Whoever converts has to set both.
    EXPECT_EQ(ls.get_objective_value(), inf);
    EXPECT_FALSE(ls.get_valid());
    ASSERT_TRUE(hg_bh_converter::convert_to_hg_solution(ls, hs));
    // The dual value set above is gone: converting into a used solution clears what the source
    // does not provide, instead of leaving old numbers behind.
    EXPECT_TRUE(hs.col_dual.empty());
    hs.value_valid = false;
    // A solution without valid values is refused, whatever its arrays still hold; on the other
    // side, so is an lp_solution that was never given a size.
    EXPECT_FALSE(hg_bh_converter::convert_to_lp_solution(hs, ls));
    EXPECT_FALSE(hg_bh_converter::convert_to_hg_solution(bh::lp::lp_solution(), hs));
}

TEST(LinhConverter, ModelWithoutStoreGetsDefaultNames) {
    linh_env env;
    bh::lp::lp_model bare;
    // Two rows and three columns, set up directly in the model, so there is no store to take names
    // from.
    ASSERT_TRUE(bare.init_memory(2, 3, false));
    col_model empty;
    // Without cells the model is not converted. The call answers false and logs nothing, so the
    // caller has to look at the result.
    EXPECT_FALSE(hg_bh_converter::read_hg_model_from_lp_model(bare, empty));
    EXPECT_TRUE(env.log.take_messages().empty());
    bare.load_cell_to_constraint_matrix(0, 0, 1.0);
    bare.load_cell_to_constraint_matrix(1, 2, 2.0);
    // Comes after the last cell is loaded and before the conversion, which reads the matrix by
    // columns.
    ASSERT_TRUE(bare.rebuild_constraint_matrix_mesh());
    col_model c;
    ASSERT_TRUE(hg_bh_converter::read_hg_model_from_lp_model(bare, c));
    // The default names count from 0, as the indices do.
    EXPECT_EQ(c.col_names_[2], "var_2");
    EXPECT_EQ(c.row_names_[1], "row_1");
    EXPECT_TRUE(c.integrality_.empty());
    // The middle column has no cell, so its start and end are both 1.
    EXPECT_EQ(c.a_matrix_.start_, (std::vector<int>{0, 1, 1, 2}));
}

// ---- wrapper over the scripted backend ------------------------------------------------------------

struct wrapper_env : linh_env {
    // Declared before the wrapper because members are initialised in this order and the wrapper
    // takes the backend. The test keeps its share to script results and read the call counts.
    std::shared_ptr<lt::scripted_backend> backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w{backend};
    std::shared_ptr<bh::lp::lp_model> model = small_model(false, false);
    wrapper_env() {
        w.init(false);
        // EXPECT, since an ASSERT cannot be used in a constructor.
        EXPECT_TRUE(w.set_lp_model(*model));
    }
    // Scripts what the next solve reports. The objective is given apart from the point, so a test
    // can make the two disagree; for the model of this environment a point x is worth 2 x0 + 3 x1
    // + x2 + 1.5.
    void optimal(std::vector<double> x, double objective) {
        backend->status = model_status::optimal;
        backend->solution.value_valid = true;
        backend->solution.col_value = std::move(x);
        backend->info.objective_function_value = objective;
    }
};

TEST(LinhWrapper, EmptyInstanceIsNotSolved) {
    linh_env env;
    auto backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w(backend);
    EXPECT_FALSE(w.do_solve());
    EXPECT_TRUE(any_ends_with(env.log.messages(bh::logs::warning), "Unable to solve model because LINH model is empty."));
    // The check for an empty model comes before the backend is asked to run, so nothing was
    // started that would need cleaning up.
    EXPECT_EQ(backend->calls["run"], 0);
}

TEST(LinhWrapper, OptimalLpFillsTheMainModel) {
    wrapper_env e;
    // 2 * 1 + 1.5 = 3.5: the objective fits the point, which is why no warning may appear at the
    // end.
    e.optimal({1.0, 0.0, 0.0, 0.0}, 3.5);
    e.backend->info.simplex_iteration_count = 7;
    ASSERT_TRUE(e.w.do_solve());
    const bh::lp::lp_model& m = e.w.get_main_lp_model();
    EXPECT_EQ(m.get_solution_info().result_status, bh::result_status::optimum);
    EXPECT_DOUBLE_EQ(m.get_objective_value(), 3.5);
    // An LP has no gap and no tree bound, so these two stay at "not known" and are not read from
    // the backend's info.
    EXPECT_EQ(m.get_solution_info().solve_gap, inf);
    EXPECT_EQ(m.get_solution_info().dual_bound, -inf);
    EXPECT_EQ(m.get_solution_info().total_iterations, 7u);
    EXPECT_TRUE(e.log.take_messages(bh::logs::warning).empty());
}

TEST(LinhWrapper, MipTakesGapAndBoundAndObjectiveMismatchIsLogged) {
    linh_env env;
    auto backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w(backend);
    // The binary column makes this a MIP, and only then are gap and dual bound taken over.
    auto model = small_model(true, false);
    ASSERT_TRUE(w.set_lp_model(*model));
    backend->status = model_status::time_limit;
    backend->solution.value_valid = true;
    backend->solution.col_value = {1.0, 0.0, 0.0, 0.0};
    // The point is worth 2 * 1 + 1.5 = 3.5, so 3.6 is a deliberate mismatch. It is logged with
    // both numbers, but the solve still counts as done and its status is kept.
    backend->info.objective_function_value = 3.6;
    backend->info.mip_gap = 0.25;
    backend->info.mip_dual_bound = 2.0;
    ASSERT_TRUE(w.do_solve());
    const auto& info = w.get_main_lp_model().get_solution_info();
    EXPECT_EQ(info.result_status, bh::result_status::timeout);
    EXPECT_EQ(info.solve_gap, 0.25);
    EXPECT_EQ(info.dual_bound, 2.0);
    EXPECT_TRUE(any_ends_with(env.log.messages(bh::logs::warning),
                              "Objective function value from LP model (3.500000000) != HG objective value (3.600000000)"));
}

TEST(LinhWrapper, ObjectiveZeroAgainstTinyValueIsAMismatch) {
    wrapper_env e;
    // Without the offset the zero point is worth exactly 0, so one side of the comparison is zero.
    // The model has to be set again, because the environment already loaded the one with offset
    // 1.5.
    e.model = small_model(false, false, 0.0);
    ASSERT_TRUE(e.w.set_lp_model(*e.model));
    // Far below any usual absolute tolerance, and printed with nine decimals it would look like
    // zero, yet it must be reported: a tolerance that scales with the values leaves no room at
    // zero.
    e.optimal({0.0, 0.0, 0.0, 0.0}, 1e-12);
    ASSERT_TRUE(e.w.do_solve());
    EXPECT_TRUE(contains(e.log.take_messages(bh::logs::warning), "!= HG objective value"));
}

TEST(LinhWrapper, StatusesWithoutSolution) {
    struct row {
        model_status status;
        bool valid;
        // Whether the instance is set up as a parallel one. There an infeasible verdict is
        // reported neither as a warning nor as a notice.
        bool pmip;
        bh::result_status expected;
        bool warned;
        bool noticed;  // an infeasible or unbounded verdict is reported at notice level
    };
    const row rows[] = {
        {model_status::infeasible, false, false, bh::result_status::infeasible, false, true},
        {model_status::infeasible, false, true, bh::result_status::infeasible, false, false},
        {model_status::unbounded, false, false, bh::result_status::unbounded, false, true},
        {model_status::interrupt, false, false, bh::result_status::timeout, true, false},
        {model_status::unknown, false, false, bh::result_status::unknown, true, false},
    };
    for (const row& r : rows) {
        wrapper_env e;
        // The environment has already run init(false); this second init settles the mode before
        // the solve.
        e.w.init(r.pmip);
        e.backend->status = r.status;
        e.backend->solution.value_valid = r.valid;
        EXPECT_FALSE(e.w.do_solve());
        // Reads without emptying the capture, so that the notices are still there for the next
        // check.
        EXPECT_EQ(contains(e.log.messages(bh::logs::warning), "Unable to get LP solution from LINH solver <LINH>"),
                  r.warned);
        EXPECT_EQ(contains(e.log.take_messages(bh::logs::notice), "Unable to get LP solution from LINH solver <LINH>"),
                  r.noticed);
        // The main view, rebuilt on asking, keeps the status.
        EXPECT_EQ(e.w.get_main_lp_model().get_solution_info().result_status, r.expected);
    }
    // The counterpart to the rows above: the same interrupt, but with a point. The solve now
    // returns true, while the status remains a timeout.
    wrapper_env e;
    e.backend->status = model_status::interrupt;
    e.backend->solution.value_valid = true;
    e.backend->solution.col_value = {1.0, 0.0, 0.0, 0.0};
    e.backend->info.objective_function_value = 3.5;
    EXPECT_TRUE(e.w.do_solve());
    EXPECT_EQ(e.w.get_main_lp_model().get_solution_info().result_status, bh::result_status::timeout);
    // A run error is reported with its call status.
    e.backend->run_status = call_status::error;
    // The point and the status from the solve before are still scripted; the failed run outweighs
    // them.
    EXPECT_FALSE(e.w.do_solve());
    EXPECT_TRUE(any_ends_with(e.log.take_messages(bh::logs::warning), "LINH solver <LINH> solution status = Error (-1)"));
}

TEST(LinhWrapper, WarmStartLines) {
    wrapper_env e;
    e.optimal({1.0, 0.0, 0.0, 0.0}, 3.5);
    bh::lp::lp_solution start;
    // Sizes the point for the four columns; a value not set afterwards counts as zero in the line
    // checked below.
    start.init(4);
    start.set_x(0, 1.0);
    start.set_x(1, 2.0);
    start.set_x(2, 0.5);
    start.set_objective_value(8.25);
    start.set_valid(true);
    // Four values of which two are zero.
    start.set_x(2, 0.0);
    // The later calls replace the earlier ones, so the start is (1, 2, 0, 0) with objective 2.
    // That gives the "X count = 4, non-zeros = 2, obj = 2.000000" of the log line.
    start.set_objective_value(2.0);
    ASSERT_TRUE(e.model->set_input_solution(start));
    e.backend->set_solution_status = call_status::error;
    // A start the backend refuses costs only the head start: the solve goes on without it and
    // succeeds.
    EXPECT_TRUE(e.w.do_solve_ex(*e.model));
    // Taken over all levels, so the test does not depend on which level each of the three lines
    // uses.
    const auto warnings = e.log.take_messages();
    EXPECT_TRUE(contains(warnings, "LINH warm start: seeding preliminary solution (X count = 4, non-zeros = 2, obj = 2.000000)"));
    EXPECT_TRUE(contains(warnings, "LINH set preliminary solution failed: status = Error (-1)"));
    EXPECT_TRUE(contains(warnings, "LINH warm start: failed to seed preliminary solution; continuing cold"));
    // Off, or an infinite objective: never seeded.
    e.backend->calls.clear();
    // With the parameter off the start is still on the model, but the backend must not be asked to
    // take it.
    e.pm().set_bool(params::use_warm_start, false);
    EXPECT_TRUE(e.w.do_solve_ex(*e.model));
    EXPECT_EQ(e.backend->calls["set_solution"], 0);
    // Switched on again so that the infinite objective is the only reason left for not seeding.
    e.pm().set_bool(params::use_warm_start, true);
    start.set_objective_value(inf);
    e.model->set_input_solution(start);
    EXPECT_TRUE(e.w.do_solve_ex(*e.model));
    EXPECT_EQ(e.backend->calls["set_solution"], 0);
}

TEST(LinhWrapper, PresolvePostsolveAndParallelRule) {
    wrapper_env e;
    e.backend->presolve_status = call_status::error;
    EXPECT_FALSE(e.w.do_presolve(*e.model));
    EXPECT_TRUE(any_ends_with(e.log.take_messages(bh::logs::warning), "LINH presolution status = Error (-1)"));
    e.backend->presolve_status = call_status::ok;
    EXPECT_TRUE(e.w.do_presolve(*e.model));
    // A postsolved MIP on a parallel instance with a point counts as stopped by time.
    auto mip = small_model(true, false);
    ASSERT_TRUE(e.w.set_lp_model(*mip));
    // The parallel mode is the second condition of the rule, besides the MIP loaded just before.
    e.w.init(true);
    // By the status table this would end as unknown. The checks below show timeout instead,
    // because a point is there.
    e.backend->status = model_status::unknown;
    e.backend->solution.value_valid = true;
    e.backend->solution.col_value = {1.0, 0.0, 0.0, 0.0};
    e.backend->info.objective_function_value = 3.5;
    bh::lp::lp_solution s;
    s.init(4);
    EXPECT_TRUE(e.w.do_postsolve(s));
    EXPECT_EQ(e.w.get_main_lp_model().get_solution_info().result_status, bh::result_status::timeout);
    e.backend->postsolve_status = call_status::error;
    // The point is still scripted as valid, but a failed postsolve returns false before it
    // matters.
    EXPECT_FALSE(e.w.do_postsolve(s));
    EXPECT_TRUE(any_ends_with(e.log.take_messages(bh::logs::warning), "LINH solver <LINH> postsolution status = Error (-1)"));
    e.w.set_threads();
    // Looks at the last offer only, since the inits before may have made others. The thread count
    // is offered as 1 although no thread parameter was set.
    EXPECT_EQ(e.backend->offers.back().name, "threads");
    EXPECT_EQ(e.backend->offers.back().value, "1");
}

// ---- node callback ------------------------------------------------------------------------------

struct callback_env : linh_env {
    // Before the wrapper, as it is built from it.
    std::shared_ptr<lt::scripted_backend> backend = std::make_shared<lt::scripted_backend>();
    linh_wrapper w{backend};
    // The wrapper is given the address of this pack and works on it directly: tests change limits
    // after registering and the next callback follows them, and they read the tracked values from
    // here. It must therefore live as long as callbacks can fire.
    callback_pack pack;
    int interrupts_true = 0, interrupts_false = 0;
    std::vector<double> objectives;
    callback_env() {
        // Counts the calls by argument and returns the argument, so a callback asks for a stop
        // only when the wrapper itself has found a limit reached.
        pack.interrupt_fn = [this](bool limit) {
            (limit ? interrupts_true : interrupts_false)++;
            return limit;
        };
        // Does nothing, but has to be set: a pack with a null function here is rejected as
        // invalid.
        pack.improving_solution_fn = [](double) {};
        pack.objective_fn = [this](double v) { objectives.push_back(v); };
        pack.worker_id = 2;
        pack.node_id = 5;
        // Last, once the functions and ids are in the pack; registering also starts the callback
        // types on the backend.
        w.init_callback_node(&pack);
    }
};

TEST(LinhNodeCallback, StartsItsTypesAndTracksObjectives) {
    callback_env e;
    // The order is compared too, not only the set of types.
    EXPECT_EQ(e.backend->started, (std::vector<int>{6, 10, 1, 2, 5, 3}));
    callback_output out;
    out.objective_function_value = 10.0;
    out.mip_dual_bound = 4.0;
    EXPECT_FALSE(e.backend->fire(6, out));
    // Worse than before on both counts for a minimisation: 12 is above 10 and the bound 3 is below
    // 4. Neither may replace the tracked value, so the objective is reported once and the best
    // bound stays 4.
    out.objective_function_value = 12.0;
    out.mip_dual_bound = 3.0;
    EXPECT_FALSE(e.backend->fire(5, out));
    EXPECT_EQ(e.objectives, std::vector<double>{10.0});
    EXPECT_EQ(e.pack.best_dual_bound, 4.0);
    // One question to the interrupt function for each of the two callbacks, both without a limit
    // reached.
    EXPECT_EQ(e.interrupts_false, 2);
    // Type 3 runs only the stall and time checks.
    EXPECT_FALSE(e.backend->fire(3, out));
    EXPECT_EQ(e.interrupts_false, 2);
}

TEST(LinhNodeCallback, IterationLimitAndReset) {
    callback_env e;
    e.pack.lp_iteration_limit = 1000;
    callback_output out;
    // The backend reports the running total, not the iterations since the last call. 600 is under
    // the limit of 1000; the next total of 1200 is over it and asks for a stop.
    out.mip_total_lp_iterations = 600;
    EXPECT_FALSE(e.backend->fire(1, out));
    out.mip_total_lp_iterations = 1200;
    EXPECT_TRUE(e.backend->fire(1, out));
    EXPECT_EQ(e.interrupts_true, 1);
    const auto notices = e.log.take_messages(bh::logs::notice);
    EXPECT_TRUE(any_ends_with(notices, "Interrupt by callback for worker_2^node[id=5]:   <iteration limit> : 1000 < 1200"));
    // The stop also resets the tracking, so a pack used for another node does not start with the
    // iterations or the best objective of this one.
    EXPECT_EQ(e.pack.stalled_lp_iterations, 0u);
    EXPECT_EQ(e.pack.last_lp_iterations, 0);
    EXPECT_EQ(e.pack.best_objective, inf);
}

TEST(LinhNodeCallback, GapThresholdCountsOnlyStalledGaps) {
    callback_env e;
    // High enough that the iteration limit never ends the steps below; only the counting is
    // tested.
    e.pack.lp_iteration_limit = 1000000;
    e.pack.gap_threshold = 0.01;
    callback_output out;
    // Fires one callback with the given total and gap and returns the stalled count after it. The
    // steps build on each other, since the pack keeps the last total and gap.
    auto step = [&](int64_t it, double gap) {
        out.mip_total_lp_iterations = it;
        out.mip_gap = gap;
        e.backend->fire(1, out);
        return e.pack.stalled_lp_iterations;
    };
    EXPECT_EQ(step(100, 0.005), 0u);    // first gap below the threshold: count restarts
    // The increase since the last call is added, 200 - 100 = 100, not the total of 200.
    EXPECT_EQ(step(200, 0.005), 100u);  // same gap: counted
    EXPECT_EQ(step(300, 0.004), 0u);    // moved: restarted
    EXPECT_EQ(step(400, 0.05), 0u);     // at or above the threshold: unchanged
    EXPECT_EQ(step(500, 0.0), 0u);      // zero gap: unchanged
}

TEST(LinhNodeCallback, TimeLimitDisabledAndInvalidPack) {
    callback_env e;
    // No time at all, so the first callback is already over the limit.
    e.pack.time_limit = 0.0;
    callback_output out;
    EXPECT_TRUE(e.backend->fire(5, out));
    EXPECT_TRUE(contains(e.log.take_messages(bh::logs::notice), "<time limit>"));
    e.pack.enabled = false;
    const int before = e.interrupts_false + e.interrupts_true;
    // The time limit is still 0, but a disabled pack skips all checks and does not even call the
    // interrupt function, which the unchanged counts show.
    EXPECT_FALSE(e.backend->fire(5, out));
    EXPECT_EQ(e.interrupts_false + e.interrupts_true, before);
    e.pack.enabled = true;
    e.pack.improving_solution_fn = nullptr;
    // An invalid pack asks for a stop instead of letting the solve run on without control. The
    // time limit would give true as well, so the error text below is what tells the two apart.
    EXPECT_TRUE(e.backend->fire(1, out));
    EXPECT_TRUE(contains(e.log.take_messages(bh::logs::error),
                         "Init callback node error for worker_2^node[id=5]: callback pack is invalid!"));
    // Without a pack there is no worker or node to name, so the message is a general one.
    e.w.init_callback_node(nullptr);
    EXPECT_TRUE(any_ends_with(e.log.take_messages(bh::logs::error), "Interrupt callback pack is invalid!"));
}

TEST(LinhNodeCallback, EnabledFlagsComeFromParameters) {
    callback_env e;
    e.pm().set_bool(params::pmip_use_interrupt_cb, false);
    e.pm().set_bool(params::pmip_check_global_obj_val, false);
    // Registering again copies both parameters into the pack. A flag set by hand therefore lasts
    // only until the next registration.
    e.w.init_callback_node(&e.pack);
    EXPECT_FALSE(e.pack.enabled);
    EXPECT_FALSE(e.pack.check_global_objective);
}

}  // namespace
