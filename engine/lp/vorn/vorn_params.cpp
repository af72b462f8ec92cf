/*
 * Holds the descriptor table of the vorn. family and routes lookup, registration and typed reads
 * through one param_table laid over it. Table and wrapper are constexpr, so the code here keeps no
 * changeable state of its own; the values a user sets live in the registry. A compile-time check
 * ties the table to the id constants of the header. Three parsers at the end turn rule texts, such
 * as those read_string returns, into enum values; they share one lower-casing helper and answer an
 * unknown text with a fallback instead of an error.
 */
#include "lp/vorn/vorn_params.h"

#include <cmath>

namespace bh::vorn {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 301 + i.
constexpr param_entry table[] = {
    flag(301, "vorn.algorithm_enable", "false", "Enable/disable VORN - bounded primal and dual simplex LP solver"),
    flag(302, "vorn.dual_price_prior_norm", "false", "Using prioritization norm-based pricing in dual simplex"),
    flag(303, "vorn.init_devex_col_norms", "true", "Using initialization devex weights with column norms"),
    flag(304, "vorn.linear_parser_verbose_mode", "false", "Enable/disable verbose logging mode for all Linear parsers"),
    flag(305, "vorn.mpsc_out_mps_file_saving", "false", "Enable saving MPS output file from MPSC file"),
    flag(306, "vorn.mps_int_vars_as_binary", "true",
         "Treat integer variables without given upper bound as binary [0,1]"),
    flag(307, "vorn.perturb_costs_in_dual", "false", "Using perturbation costs in dual simplex to avoid cycling"),
    flag(308, "vorn.saving_statistics", "false", "Enable/disable statistics saving"),
    flag(309, "vorn.show_basis", "false", "Show basis in simplex method"),
    flag(310, "vorn.show_input_data", "false", "Show input data in simplex method"),
    flag(311, "vorn.show_result_stat", "false", "Show resulting statistics and solution of simplex method"),
    flag(312, "vorn.show_solution_progress", "true", "Show solving in simplex method"),
    flag(313, "vorn.singleton_col_init_basis", "true", "Using exploit singleton columns when building initial basis"),
    flag(314, "vorn.solution_verify", "false", "Verify (check) solution after solving"),
    flag(315, "vorn.solut_only_non_zeros", "false", "Write only non-zero answer values to solution file"),
    flag(316, "vorn.use_dual_simplex", "true", "Using dual simplex method instead of primal simplex"),
    flag(317, "vorn.use_random_generator", "true", "Using random number generator to solve problem"),
    flag(318, "vorn.use_scaling", "false", "Using scaling for LP model"),
    integer(319, "vorn.basis_refactor_period", "64", "1", "10000",
            "Number of basis updates before forcing a full refactorization"),
    integer(320, "vorn.devex_weight_reset_period", "150", "1", "10000",
            "Number of updates after which devex weights are reset to initial values"),
    integer(321, "vorn.iter_display_frequency", "1000", "1", "1000000",
            "Frequency of displaying solution iterations (1 = every iteration)"),
    integer(322, "vorn.iteration_limit", "1000000000", "1", "1000000000", "Simplex iterations limit"),
    integer(323, "vorn.lu_fact_markow_zlatev_param", "3", "1", "10", "Markowitz-zlatev parameter for LU-factorization"),
    integer(324, "vorn.reoptimization_limit", "64", "1", "10000", "Maximum number of reoptimization cycles allowed"),
    integer(325, "vorn.simplex_random_seed", "25", "0", "1000000000", "Simplex algorithm random seed"),
    integer(326, "vorn.sp_mat_zero_count_limit", "1000", "0", "1000000",
            "Limit of zero cells in sparse matrix at which all these cells are removed (0 = immediately)"),
    integer(327, "vorn.verbose_level", "0", "0", "3", "Verbose level for log messages"),
    real(328, "vorn.constraint_check_tolerance", "1e-4", "1e-20", "1e10",
         "Checking tolerance of constraint and variable bounds"),
    real(329, "vorn.degen_ministep_factor", "0.01", "0.0", "1.0", "Step size factor for handling degenerate pivots"),
    real(330, "vorn.drop_tolerance", "1e-14", "1e-20", "1.0",
         "Threshold for dropping small values during numerical cleanup"),
    real(331, "vorn.dual_feasib_tolerance", "1e-8", "1e-20", "1.0",
         "Tolerance for dual feasibility checks during iterations"),
    real(332, "vorn.dual_small_pivot_threshold", "1e-4", "1e-20", "1.0",
         "Threshold for detecting small pivots in dual simplex"),
    real(333, "vorn.harris_tolerance_ratio", "0.5", "0.0", "1.0", "Ratio parameter for Harris two-pass ratio test"),
    real(334, "vorn.initial_condition_thresholds", "1e50", "1.0", "1e100",
         "Maximum allowed condition number for initial basis"),
    real(335, "vorn.lu_fact_singular_threshold", "1e-10", "1e-20", "1.0",
         "Singular threshold for LU-factorization (Absolute minimum accepted pivot magnitude)"),
    real(336, "vorn.lu_fact_pivot_threshold", "1e-2", "1e-20", "1.0",
         "Pivot threshold for LU-factorization (Relative stability threshold for Markowitz pivot candidates)"),
    real(337, "vorn.min_acceptable_pivot", "1e-6", "1e-20", "1.0",
         "Minimum absolute value for a pivot element to be considered valid"),
    real(338, "vorn.primal_feasib_tolerance", "1e-8", "1e-20", "1.0",
         "Tolerance for primal feasibility checks during iterations"),
    real(339, "vorn.primal_small_pivot_threshold", "1e-6", "1e-20", "1.0",
         "Threshold for detecting small pivots in primal simplex"),
    real(340, "vorn.ratio_test_zero_threshold", "1e-9", "1e-20", "1.0",
         "Threshold for treating a ratio test denominator as zero"),
    real(341, "vorn.recomp_edges_norm_threshold", "100.0", "0.0", "1e10",
         "Threshold for recomputing edge norms from scratch"),
    real(342, "vorn.recomp_reduc_costs_threshold", "1e-8", "1e-20", "1.0",
         "Threshold for recomputing reduced costs from scratch"),
    real(343, "vorn.refactor_threshold", "1e-9", "1e-20", "1.0",
         "Threshold for triggering basis refactorization based on numerical quality"),
    real(344, "vorn.relate_max_cost_perturb", "1e-7", "1e-20", "1.0", "Maximum relative cost perturbation allowed"),
    real(345, "vorn.relat_cost_perturb", "1e-5", "1e-20", "1.0",
         "Relative magnitude of cost perturbation for dual simplex"),
    real(346, "vorn.solut_feasib_tolerance", "1e-6", "1e-20", "1.0",
         "Tolerance for checking if a solution satisfies all constraints"),
    real(347, "vorn.time_limit", "1e300", "0.0", "1e+300", "VORN algorithm time limit (in seconds)"),
    text(348, "vorn.feasibility_rule", "steepest_edge",
         "Pricing rule for selecting entering variable in feasibility phase"),
    text(349, "vorn.initial_basis_rule", "triangular",
         "Algorithm for constructing the initial basis (none, bixby, triang, maros)"),
    text(350, "vorn.optimization_rule", "steepest_edge",
         "Pricing rule for selecting entering variable in optimization phase"),
    text(351, "vorn.update_basis_rule", "product_form", "Method for updating the basis factorization after each pivot"),
    text(352, "vorn.write_solution_prefix", "solut", "Prefix for solution file name (default = <solut>)"),
    text(353, "vorn.write_solution_dir", "", "Folder for output solution file"),
    text(354, "vorn.statistics_prefix", "stat", "Prefix for statistics file name (default = <stat>"),
    text(355, "vorn.statistics_dir", "", "Folder for statistics file"),
};

// The single access point to the table: the lookup, map, registration and read functions below
// each make one call into it, so a change of how the family is stored or read belongs there and
// not in these wrappers.
constexpr store::param_table family(table);
// Stops the build when table and header drift apart. Adding an entry 356, for instance, fails here
// until params::count is raised to 56, and an entry put in the wrong place fails the order check.
// The check covers ids and their number only; that a constant's name fits the text of its entry
// has to be kept by hand.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

// Works on a copy and shifts the 26 ASCII capitals only, so the result does not depend on the
// locale and bytes outside A to Z pass through unchanged: "Forrest_Tomlin" becomes
// "forrest_tomlin".
std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Callers must test the result before using it, since an id of another family yields null here and
// not an error.
const param_entry* find_param_entry(store::param id) noexcept { return family.find(id); }

store::param_map make_param_map() { return family.make_map(); }

// Needs the manager passed in, whereas the reads below take only an id and find the registry
// themselves.
void register_params(store::i_param_manager& manager) { family.register_into(manager); }

// Meant for the flag entries, 301 to 318. Ids of all four value types share the type store::param,
// so the compiler does not notice an id handed to the wrong reader.
bool read_bool(store::param id) { return family.read_bool(id); }

int64_t read_int(store::param id) { return family.read_int(id); }

// The one reader that goes through an _or_infinity form of the family's reads. Replacing that call
// would affect the real parameters 328 to 347 together, among them vorn.time_limit with its
// default of 1e300.
double read_double(store::param id) { return family.read_double_or_infinity(id); }

std::string read_string(store::param id) { return family.read_string(id); }

// Compares the whole lowered text, so "DEVEX" gives devex, while "devex " with a trailing space
// matches nothing and gives steepest_edge.
pricing_rule_kind pricing_rule_of(const std::string& text) noexcept {
    const std::string t = lower(text);
    if (t == "dantzig") return pricing_rule_kind::dantzig;
    if (t == "devex") return pricing_rule_kind::devex;
    // The text "steepest_edge", the default of both vorn.feasibility_rule and
    // vorn.optimization_rule, has no test of its own and arrives here like an unknown text.
    return pricing_rule_kind::steepest_edge;
}

// The fallback here is none and not the kind of the registered default: the default text
// "triangular" gives triangular, but a misspelt "triangle" gives none.
initial_basis_kind initial_basis_of(const std::string& text) noexcept {
    const std::string t = lower(text);
    if (t == "bixby") return initial_basis_kind::bixby;
    // Two spellings are needed: "triangular" is the registered default, "triang" the form that the
    // parameter's description offers.
    if (t == "triangular" || t == "triang") return initial_basis_kind::triangular;
    if (t == "maros") return initial_basis_kind::maros;
    return initial_basis_kind::none;
}

// Each kind other than product_form has a long name and at least one short one, "fts" being a
// second short form of forrest_tomlin. "product_form" itself, the registered default, is not
// tested for and reaches the last line together with unknown texts. A new kind therefore needs its
// test before that line, or its text silently selects product_form.
update_basis_kind update_basis_of(const std::string& text) noexcept {
    const std::string t = lower(text);
    if (t == "middle_product_form" || t == "mpf") return update_basis_kind::middle_product_form;
    if (t == "alternative_product_form" || t == "apf") return update_basis_kind::alternative_product_form;
    if (t == "forrest_tomlin" || t == "ft" || t == "fts") return update_basis_kind::forrest_tomlin;
    return update_basis_kind::product_form;
}

}  // namespace bh::vorn
