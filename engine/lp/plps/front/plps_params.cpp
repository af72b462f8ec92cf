/*
 * Keeps the plps. parameter family as one table fixed at compile time and turns it into lookups, a
 * registration map and typed values. The public functions go through the same constant table
 * object, so a default or limit changed in one row reaches the lookup, the registration and the
 * reads together. Registration has to come before a value set from outside can be read; until then
 * the reads give the defaults of the rows. The last function sits on top of the typed reads and
 * turns raw values into the bundle that the presolve wrapper loads and runs with.
 */
#include "lp/plps/front/plps_params.h"

#include <algorithm>
#include <cmath>

namespace ppl {

namespace {

using namespace bh::store::entries;

// Defaults and limits are text in the rows below, so this limit is text as well. An integer row
// that ends here fits a 32-bit int, although the value itself is read as int64.
constexpr const char* int32_max = "2147483647";

// In id order: entry i has the id 6001 + i.
constexpr param_entry table[] = {
    flag(6001, "plps.algorithm_enable", "false", "Enable/disable PLPS algorithm"),
    flag(6002, "plps.apply_res_immediat_sequent", "true",
         "Presolve run: with one thread, apply reductions immediately"),
    flag(6003, "plps.use_abs_feasibility", "true", "Presolve run: feasibility checks with absolute tolerance"),
    flag(6004, "plps.bound_relax", "false", "Presolve run: relax bounds of implied free columns at the end"),
    flag(6005, "plps.calculate_basis_for_dual", "true",
         "Constraint propagation, dual fix and postsolve: keep a basis for the dual"),
    flag(6006, "plps.constraint_propagat_parall", "true", "Constraint propagation: rows in parallel"),
    flag(6007, "plps.coef_strengthening_parall", "true", "Coefficient strengthening: rows in parallel"),
    flag(6008, "plps.dual_fix_infinity_allowed", "true", "Dual fix: may fix columns to infinity"),
    flag(6009, "plps.dual_fix_parall", "false", "Dual fix: columns in parallel"),
    flag(6010, "plps.implied_integer_parall", "false", "Implied integer detection: rows in parallel"),
    flag(6011, "plps.parall_cols_symmetry_mode", "false", "Parallel column detection: look for symmetries"),
    flag(6012, "plps.verify_veripb", "false", "Presolve run and probing: write a VeriPB proof log"),
    flag(6013, "plps.remove_slack_vars", "true", "Singleton columns and singleton stuffing: remove slack columns"),
    flag(6014, "plps.simple_probing_parall", "false", "Simple probing: rows in parallel"),
    flag(6015, "plps.simple_substitut_parall", "false", "Simple substitution: rows in parallel"),
    flag(6016, "plps.simplify_inequalit_parall", "true", "Simplify inequalities: rows in parallel"),
    flag(6017, "plps.substitut_bin_ints", "true", "Substitution: binary columns by integer columns"),
    flag(6018, "plps.show_stat", "false", "Presolve run: print presolver statistics"),
    flag(6019, "plps.validat_every_postsolv_step", "false",
         "Validate primal or dual solution during after every postsolving step"),
    flag(6020, "plps.clique_merging_enabled", "false", "Clique merging: enabled"),
    integer(6021, "plps.component_max_int", "-1", "-1", int32_max,
            "Presolve run: largest number of integer columns for which disconnected components are solved (-1 off)"),
    integer(6022, "plps.detect_lin_depend", "1", "0", "2",
            "Presolve run: remove linearly dependent equations and free columns (0 off, 1 for LPs, 2 always)"),
    integer(6023, "plps.dual_reduct_mode", "2", "0", "2",
            "Presolve run and presolvers: dual reductions (0 none, 1 only those that never cut off optimal "
            "solutions, 2 all)"),
    integer(6024, "plps.max_fillin_per_substitut", "10", "0", int32_max,
            "Presolve run: estimated fill-in limit of a substitution"),
    integer(6025, "plps.max_shift_per_row", "10", "0", int32_max,
            "Presolve run: non-zeros moved within a row to make room for fill-in"),
    integer(6026, "plps.max_consec_rounds_bound_chan", "500", "-1", int32_max,
            "Presolve rounds: move to the next harder class after this many rounds of bound changes only (-1 off)"),
    integer(6027, "plps.max_rounds", "-1", "-1", int32_max, "Presolve run: round limit (-1 unlimited, 0 clean-up only)"),
    integer(6028, "plps.max_threads", "0", "0", "256", "Presolve run and parallel presolvers: threads (0 automatic)"),
    integer(6029, "plps.presolve_cycles", "1", "1", "10", "Number of presolve cycles"),
    integer(6030, "plps.prob_max_initial_badge_size", "1000", "1", int32_max, "Probing: first badge size"),
    integer(6031, "plps.prob_min_badge_size", "10", "1", int32_max, "Probing: minimum badge size"),
    integer(6032, "plps.prob_max_badge_size", "0", "0", int32_max, "Probing: maximum badge size (0 unlimited)"),
    integer(6033, "plps.weaken_lp_var_bounds", "0", "0", int32_max, "Constraint propagation: bound weakening (LP)"),
    integer(6034, "plps.veri_pb_propagat_mode", "0", "0", "1",
            "VeriPB: proof mode (0 reverse unit propagation, 1 addition in Polish notation)"),
    integer(6035, "plps.random_seed", "0", "0", int32_max, "Presolve run: random seed"),
    integer(6036, "plps.max_reduction_seq", "1000000000", "1", int32_max, "Sequential presolvers: reduction limit"),
    integer(6037, "plps.clique_max_edges_parall", "1000000", "1", int32_max, "Clique merging: edges (parallel)"),
    integer(6038, "plps.clique_max_edges_sequen", "100000", "1", int32_max, "Clique merging: edges (sequential)"),
    integer(6039, "plps.clique_max_clique_size", "100", "1", int32_max, "Clique merging: clique size"),
    integer(6040, "plps.clique_max_greedy_calls", "10000", "1", int32_max, "Clique merging: greedy calls"),
    integer(6041, "plps.clique_max_calls", "1", "1", int32_max, "Clique merging: calls"),
    real(6042, "plps.abort_factor_fast", "8e-4", "0.0", "1.0", "Presolve rounds: abort factor, fast"),
    real(6043, "plps.abort_factor_medium", "8e-4", "0.0", "1.0", "Presolve rounds: abort factor, medium"),
    real(6044, "plps.abort_factor_exhaust", "8e-4", "0.0", "1.0", "Presolve rounds: abort factor, exhaustive"),
    real(6045, "plps.bound_tightening_offset", "1e-4", "-1e+300", "1e+300",
         "Constraint propagation and dual fix: bound offset"),
    real(6046, "plps.compress_factor", "0.85", "0.0", "1.0",
         "Presolve run: compress when fewer than this share of rows or columns is active"),
    real(6047, "plps.cycle_threshold", "0", "0.0", "1.0",
         "Threshold value for changes in number of rows, columns, cells for re-running presolve [0.0, 1.0]"),
    real(6048, "plps.epsilon_tolerance", "1e-9", "0.0", "0.1", "Presolve run: epsilon for equal values"),
    real(6049, "plps.feasibility_tolerance", "1e-6", "0.0", "0.1",
         "Presolve run, constraint propagation and dual fix: feasibility tolerance"),
    real(6050, "plps.huge_value", "1e+8", "0.0", "1e+300",
         "Presolve run: bound value treated as too huge for activity calculations"),
    real(6051, "plps.lp_abort_factor_fast", "1e-2", "0.0", "1.0", "Presolve rounds: LP abort factor, fast"),
    real(6052, "plps.lp_abort_factor_medium", "1e-2", "0.0", "1.0", "Presolve rounds: LP abort factor, medium"),
    real(6053, "plps.lp_abort_factor_exhaust", "1e-2", "0.0", "1.0", "Presolve rounds: LP abort factor, exhaustive"),
    real(6054, "plps.markowitz_tolerance", "0.01", "0.0", "1.0", "Substitution: Markowitz tolerance"),
    real(6055, "plps.min_abs_coeff", "1e-10", "0.0", "0.1",
         "Presolve run: coefficients below this absolute value are set to zero"),
    real(6056, "plps.prob_min_cont_domain_red", "0.3", "0.0", "1.0", "Probing: minimum domain reduction"),
    real(6057, "plps.sparsify_max_scale", "1000.0", "1.0", "1e300", "Sparsify: maximum scale"),
    real(6058, "plps.time_limit", "1e+300", "0.0", "1e+300", "Presolve run and probing: time limit (seconds)"),
    real(6059, "plps.dualinfer_min_bound_red", "0.001", "0.0", "1.0", "Dual inference: minimum bound reduction"),
};

// A constant object needs no start-up code, so code that runs during static initialisation
// elsewhere can already read from it.
constexpr bh::store::param_table family(table);
// Stops the build when the rows and the header's constants drift apart, for example when a row is
// added but the count stays at 59. The check compares ids and the count, not names: a row inserted
// in the middle also needs the id constants after it renumbered by hand, or a constant would
// quietly read its neighbour's value.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

// The descriptor found belongs to this file's static data: callers must not free it, and the
// pointer stays good for the whole run. An id outside the family gives null, so check before use.
const param_entry* find_param_entry(bh::store::param id) noexcept { return family.find(id); }

// The map is returned by value, so the caller may change its own map without touching the table
// behind the reads.
bh::store::param_map make_param_map() { return family.make_map(); }

// Call this once the manager exists and before settings are applied to it, since the ids must be
// known there for a value to be found by the reads.
void register_params(bh::store::i_param_manager& manager) { family.register_into(manager); }

// Meant for the flag rows, ids 6001 to 6020; the id alone does not carry the type, so the caller
// picks the matching function.
bool read_bool(bh::store::param id) { return family.read_bool(id); }

// Meant for the integer rows, ids 6021 to 6041. The result is int64, so a caller that needs an int
// has to narrow it, as the settings below do.
int64_t read_int(bh::store::param id) { return family.read_int(id); }

// Meant for the real rows, ids 6042 to 6059.
double read_double(bh::store::param id) { return family.read_double(id); }

// Takes a snapshot: a parameter changed later does not reach a bundle already handed out. The
// wrapper reads one when it loads a model and another when it starts a run, and then passes that
// second one unchanged to the cycles of the run.
presolve_settings read_presolve_settings() {
    presolve_settings s;
    s.feasibility_tolerance = read_double(params::feasibility_tolerance);
    s.absolute_feasibility = read_bool(params::use_abs_feasibility);
    const int64_t rounds = read_int(params::max_rounds);
    // The clamp works on int64 before the cast, so the cast cannot overflow: 5 stays 5, 0 is
    // raised to 1, and 3000000000 becomes 2147483647. A negative count never reaches the clamp.
    s.passes = rounds < 0 ? 1000 : static_cast<int>(std::clamp<int64_t>(rounds, 1, 2147483647));
    // Modes 0 and 1 both switch the dual step off here; 2 is the first mode that allows it.
    s.dual_step = read_int(params::dual_reduct_mode) >= 2;
    // The row's declared range is 0 to 2, which fits an int without a clamp.
    s.dependency_mode = static_cast<int>(read_int(params::detect_lin_depend));
    // The lower end of the clamp turns a negative limit into 0 instead of passing it on.
    s.substitution = static_cast<int>(std::clamp<int64_t>(read_int(params::max_fillin_per_substitut), 0, 2147483647));
    s.singleton_columns = read_bool(params::remove_slack_vars);
    // The loader compares cell magnitudes with this value while it fills the problem, so a change
    // takes effect with the next load, not with the next run of a loaded problem.
    s.min_abs_coeff = read_double(params::min_abs_coeff);
    s.show_stat = read_bool(params::show_stat);
    // In seconds from the start of a run. The wrapper turns it into a deadline and uses the
    // earlier of that and its own, so the default of 1e+300 in effect leaves the wrapper's
    // deadline in charge.
    s.time_limit = read_double(params::time_limit);
    return s;
}

}  // namespace ppl
