/*
 * Holds the table of the solver's run parameters and gives the rest of the program typed access to
 * it. A row carries an id, a dotted name, a default written as text, limits for the numeric kinds,
 * and a description. The rows are wrapped in one constexpr object, and the functions after it are
 * thin calls into that object, so lookup, registration and reading work from the same ids and
 * names. The readers take an id and no manager, while registration is handed the manager to fill.
 * A separate helper turns a number's text into a double and treats 1e300 as infinity.
 */
#include "lp/linh/linh_params.h"

#include <cmath>

#include "framework/convert.h"

namespace bh::linhg {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 5001 + i.
constexpr param_entry table[] = {
    flag(5001, "linh.algorithm_enable", "false", "Enable/disable Linh algorithm"),
    flag(5002, "linh.use_bh_reader", "true", "Usage BH reader for MPS and LP files"),
    flag(5003, "linh.gap_best_use", "false", "Enable/disable interrupt using GAP-best method"),
    flag(5004, "linh.plps_use", "false", "Enable/disable using improved Parallel Linear PreSolver (PLPS)"),
    flag(5005, "linh.pmip_solver_solo_file", "true", "Enable/disable using individual (solo) file for LINH solver in PMIP mode"),
    flag(5006, "linh.pmip_use_interrupt_cb", "true", "Enable/disable using LINH Interrupt callback for PMIP"),
    flag(5007, "linh.pmip_check_global_obj_val", "true", "Enable/disable use Global objective function value to terminate PMIP node solving"),
    flag(5008, "linh.saving_statistics", "false", "Enable/disable statistics saving into JSON file"),
    flag(5009, "linh.solut_only_non_zeros", "false", "Write only non-zero answer values to solution file"),
    flag(5010, "linh.show_input_data", "false", "Show input data from model or from file"),
    integer(5011, "linh.pmip_threads", "0", "0", "256", "Thread count for Parallel MIP in Linh solver"),
    integer(5012, "linh.pmip_node_limit", "100000000", "2", "100000000", "Parallel MIP node limit in Linh solver"),
    integer(5013, "linh.pmip_iteration_limit", "100000000", "2", "100000000", "LP iteration limit in Linh solver"),
    integer(5014, "linh.pmip_mip_log_iter_limit", "1000000000", "2", "1000000000", "Limit for Linh solver log statistic messages"),
    integer(5015, "linh.pmip_total_iter_limit", "1000000000", "2", "1000000000", "Total LP iteration limit in Linh solver"),
    real(5016, "linh.pmip_gap_threshold", "0.0", "0.0", "1.0", "Gap upper bound value (percent) where to start anti-stalling process"),
    real(5017, "linh.constraint_check_tolerance", "1e-4", "1e-20", "1e10", "Checking tolerance of constraint and variable bounds"),
    text(5018, "linh.pmip_use", "false", "Using Parallel MIP and PMIP controller: <auto>, <true>, <false>"),
    flag(5019, "linh.output_flag", "true", "Output flag"),
    flag(5020, "linh.log_to_console", "true", "Log to console"),
    flag(5021, "linh.timeless_log", "false", "Timeless log"),
    flag(5022, "linh.mip_detect_symmetry", "true", "Mip detect symmetry"),
    flag(5023, "linh.mip_allow_restart", "true", "Mip allow restart"),
    flag(5024, "linh.mip_improving_solution_save", "false", "Mip improving solution save"),
    flag(5025, "linh.mip_improving_solution_report_sparse", "false", "Mip improving solution report sparse"),
    flag(5026, "linh.mip_root_presolve_only", "false", "Mip root presolve only"),
    flag(5027, "linh.mip_heuristic_run_feasibility_jump", "true", "Mip heuristic run feasibility jump"),
    flag(5028, "linh.mip_heuristic_run_local_mip", "false", "Mip heuristic run local mip"),
    flag(5029, "linh.mip_heuristic_run_rins", "true", "Mip heuristic run rins"),
    flag(5030, "linh.mip_heuristic_run_rens", "true", "Mip heuristic run rens"),
    flag(5031, "linh.mip_heuristic_run_root_reduced_cost", "true", "Mip heuristic run root reduced cost"),
    flag(5032, "linh.mip_heuristic_run_zi_round", "false", "Mip heuristic run zi round"),
    flag(5033, "linh.mip_heuristic_run_shifting", "false", "Mip heuristic run shifting"),
    flag(5034, "linh.pdlp_scaling", "true", "Pdlp scaling"),
    flag(5035, "linh.blend_multi_objectives", "true", "Blend multi objectives"),
    flag(5036, "linh.solve_relaxation", "false", "Solve relaxation"),
    flag(5037, "linh.allow_unbounded_or_infeasible", "false", "Allow unbounded or infeasible"),
    flag(5038, "linh.use_implied_bounds_from_presolve", "false", "Use implied bounds from presolve"),
    flag(5039, "linh.lp_presolve_requires_basis_postsolve", "true", "Lp presolve requires basis postsolve"),
    flag(5040, "linh.mps_parser_type_free", "true", "Mps parser type free"),
    flag(5041, "linh.use_warm_start", "true", "Use warm start"),
    flag(5042, "linh.simplex_initial_condition_check", "true", "Simplex initial condition check"),
    flag(5043, "linh.no_unnecessary_rebuild_refactor", "true", "No unnecessary rebuild refactor"),
    flag(5044, "linh.presolve_rule_logging", "false", "Presolve rule logging"),
    flag(5045, "linh.presolve_remove_slacks", "false", "Presolve remove slacks"),
    flag(5046, "linh.use_original_HFactor_logic", "true", "Use original HFactor logic"),
    flag(5047, "linh.less_infeasible_DSE_check", "true", "Less infeasible DSE check"),
    flag(5048, "linh.less_infeasible_DSE_choose_row", "true", "Less infeasible DSE choose row"),
    flag(5049, "linh.run_centring", "false", "Run centring"),
    flag(5050, "linh.verbose_presolve_log", "false", "Verbose presolve log"),
    integer(5051, "linh.debug_level", "0", "0", "3", "Debug level"),
    integer(5052, "linh.log_dev_level", "0", "0", "4", "Log dev level"),
    integer(5053, "linh.random_seed", "0", "0", "2147483647", "Random seed"),
    integer(5054, "linh.threads", "0", "0", "64", "Threads"),
    integer(5055, "linh.user_objective_scale", "0", "-2147483647", "2147483647", "User objective scale"),
    integer(5056, "linh.user_bound_scale", "0", "-2147483647", "2147483647", "User bound scale"),
    integer(5057, "linh.user_cost_scale", "0", "-2147483647", "2147483647", "User cost scale"),
    integer(5058, "linh.analysis_level", "0", "0", "255", "Analysis level"),
    integer(5059, "linh.simplex_strategy", "0", "0", "4", "Simplex strategy"),
    integer(5060, "linh.simplex_scale_strategy", "2", "0", "5", "Simplex scale strategy"),
    integer(5061, "linh.simplex_crash_strategy", "0", "0", "2", "Simplex crash strategy"),
    integer(5062, "linh.simplex_dual_edge_weight_strategy", "-1", "-1", "2", "Simplex dual edge weight strategy"),
    integer(5063, "linh.simplex_primal_edge_weight_strategy", "-1", "-1", "2", "Simplex primal edge weight strategy"),
    integer(5064, "linh.simplex_iteration_limit", "2147483647", "0", "2147483647", "Simplex iteration limit"),
    integer(5065, "linh.simplex_update_limit", "5000", "0", "2147483647", "Simplex update limit"),
    integer(5066, "linh.simplex_min_concurrency", "1", "1", "8", "Simplex min concurrency"),
    integer(5067, "linh.simplex_max_concurrency", "8", "1", "8", "Simplex max concurrency"),
    integer(5068, "linh.glpsol_cost_row_location", "0", "-2", "2147483647", "Glpsol cost row location"),
    integer(5069, "linh.mip_heuristic_local_mip_repeat", "1", "0", "2147483647", "Mip heuristic local mip repeat"),
    integer(5070, "linh.mip_max_nodes", "2147483647", "0", "2147483647", "Mip max nodes"),
    integer(5071, "linh.mip_max_stall_nodes", "2147483647", "0", "2147483647", "Mip max stall nodes"),
    integer(5072, "linh.mip_max_start_nodes", "500", "0", "2147483647", "Mip max start nodes"),
    integer(5073, "linh.mip_lifting_for_probing", "-1", "-1", "2147483647", "Mip lifting for probing"),
    integer(5074, "linh.mip_max_leaves", "2147483647", "0", "2147483647", "Mip max leaves"),
    integer(5075, "linh.mip_max_improving_sols", "2147483647", "1", "2147483647", "Mip max improving sols"),
    integer(5076, "linh.mip_lp_age_limit", "10", "0", "32767", "Mip lp age limit"),
    integer(5077, "linh.mip_pool_age_limit", "30", "0", "1000", "Mip pool age limit"),
    integer(5078, "linh.mip_pool_soft_limit", "10000", "1", "2147483647", "Mip pool soft limit"),
    integer(5079, "linh.mip_pscost_minreliable", "8", "0", "2147483647", "Mip pscost minreliable"),
    integer(5080, "linh.mip_min_cliquetable_entries_for_parallelism", "100000", "0", "2147483647", "Mip min cliquetable entries for parallelism"),
    integer(5081, "linh.mip_report_level", "1", "0", "2", "Mip report level"),
    integer(5082, "linh.pdlp_iteration_limit", "2147483647", "0", "2147483647", "Pdlp iteration limit"),
    integer(5083, "linh.pdlp_e_restart_method", "1", "0", "2", "Pdlp e restart method"),
    integer(5084, "linh.qp_iteration_limit", "2147483647", "0", "2147483647", "Qp iteration limit"),
    integer(5085, "linh.qp_nullspace_limit", "4000", "0", "2147483647", "Qp nullspace limit"),
    integer(5086, "linh.iis_strategy", "0", "0", "1", "Iis strategy"),
    integer(5087, "linh.keep_n_rows", "-1", "-1", "1", "Keep n rows"),
    integer(5088, "linh.cost_scale_factor", "0", "-20", "20", ""),
    integer(5089, "linh.allowed_matrix_scale_factor", "20", "0", "30", "Allowed matrix scale factor"),
    integer(5090, "linh.allowed_cost_scale_factor", "0", "0", "20", "Allowed cost scale factor"),
    integer(5091, "linh.ipm_iteration_limit", "2147483647", "0", "2147483647", "Ipm iteration limit"),
    integer(5092, "linh.ipx_dualize_strategy", "2", "-1", "3", "Ipx dualize strategy"),
    integer(5093, "linh.max_dual_simplex_cleanup_level", "1", "0", "2147483647", "Max dual simplex cleanup level"),
    integer(5094, "linh.max_dual_simplex_phase1_cleanup_level", "2", "0", "2147483647", "Max dual simplex phase1 cleanup level"),
    integer(5095, "linh.simplex_price_strategy", "3", "0", "3", "Simplex price strategy"),
    integer(5096, "linh.simplex_unscaled_solution_strategy", "1", "0", "2", "Simplex unscaled solution strategy"),
    integer(5097, "linh.presolve_reduction_limit", "-1", "-1", "2147483647", "Presolve reduction limit"),
    integer(5098, "linh.restart_presolve_reduction_limit", "-1", "-1", "2147483647", "Restart presolve reduction limit"),
    integer(5099, "linh.presolve_rule_off", "0", "0", "2147483647", "Presolve rule off"),
    integer(5100, "linh.presolve_substitution_maxfillin", "10", "0", "2147483647", "Presolve substitution maxfillin"),
    integer(5101, "linh.max_centring_steps", "5", "0", "2147483647", "Max centring steps"),
    real(5102, "linh.time_limit", "1e+300", "0.0", "1e+300", "Time limit"),
    real(5103, "linh.infinite_cost", "1e20", "1e15", "1e+300", "Infinite cost"),
    real(5104, "linh.infinite_bound", "1e20", "1e15", "1e+300", "Infinite bound"),
    real(5105, "linh.small_matrix_value", "1e-9", "1e-12", "1e+300", "Small matrix value"),
    real(5106, "linh.large_matrix_value", "1e15", "1", "1e+300", "Large matrix value"),
    real(5107, "linh.kkt_tolerance", "1e-7", "1e-10", "1e+300", "Kkt tolerance"),
    real(5108, "linh.primal_feasibility_tolerance", "1e-7", "1e-10", "1e+300", "Primal feasibility tolerance"),
    real(5109, "linh.dual_feasibility_tolerance", "1e-7", "1e-10", "1e+300", "Dual feasibility tolerance"),
    real(5110, "linh.optimality_tolerance", "1e-7", "1e-10", "1e+300", "Optimality tolerance"),
    real(5111, "linh.primal_residual_tolerance", "1e-7", "1e-10", "1e+300", "Primal residual tolerance"),
    real(5112, "linh.dual_residual_tolerance", "1e-7", "1e-10", "1e+300", "Dual residual tolerance"),
    real(5113, "linh.objective_bound", "1e+300", "-1e+300", "1e+300", "Objective bound"),
    real(5114, "linh.objective_target", "-1e+300", "-1e+300", "1e+300", "Objective target"),
    real(5115, "linh.mip_feasibility_tolerance", "1e-6", "1e-10", "1e+300", "Mip feasibility tolerance"),
    real(5116, "linh.mip_heuristic_effort", "0.05", "0.0", "1.0", "Mip heuristic effort"),
    real(5117, "linh.mip_heuristic_local_mip_rel_timeout", "1.0", "0", "86400", "Mip heuristic local mip rel timeout"),
    real(5118, "linh.mip_heuristic_local_mip_abs_timeout", "60.0", "0", "86400", "Mip heuristic local mip abs timeout"),
    real(5119, "linh.mip_heuristic_local_mip_speed_lb", "0.05", "0", "1e+300", "Mip heuristic local mip speed lb"),
    real(5120, "linh.mip_rel_gap", "1e-4", "0.0", "1e+300", "Mip rel gap"),
    real(5121, "linh.mip_abs_gap", "1e-6", "0.0", "1e+300", "Mip abs gap"),
    real(5122, "linh.mip_min_logging_interval", "5.0", "0", "1e+300", "Mip min logging interval"),
    real(5123, "linh.qp_regularization_value", "1e-7", "0", "1e+300", "Qp regularization value"),
    real(5124, "linh.ipm_optimality_tolerance", "1e-8", "1e-12", "1e+300", "Ipm optimality tolerance"),
    real(5125, "linh.pdlp_optimality_tolerance", "1e-7", "1e-12", "1e+300", "Pdlp optimality tolerance"),
    real(5126, "linh.simplex_initial_condition_tolerance", "1e14", "1.0", "1e14", "Simplex initial condition tolerance"),
    real(5127, "linh.rebuild_refactor_solution_error_tolerance", "1e-8", "-1e+300", "1e+300", "Rebuild refactor solution error tolerance"),
    real(5128, "linh.dual_steepest_edge_weight_error_tolerance", "1e+300", "0.0", "1e+300", "Dual steepest edge weight error tolerance"),
    real(5129, "linh.dual_steepest_edge_weight_log_error_threshold", "10.0", "1.0", "1e+300", "Dual steepest edge weight log error threshold"),
    real(5130, "linh.dual_simplex_cost_perturbation_multiplier", "1.0", "0.0", "1e+300", "Dual simplex cost perturbation multiplier"),
    real(5131, "linh.primal_simplex_bound_perturbation_multiplier", "1.0", "0.0", "1e+300", "Primal simplex bound perturbation multiplier"),
    real(5132, "linh.dual_simplex_pivot_growth_tolerance", "1e-9", "1e-12", "1e+300", "Dual simplex pivot growth tolerance"),
    real(5133, "linh.presolve_pivot_threshold", "0.01", "8e-4", "0.5", "Presolve pivot threshold"),
    real(5134, "linh.factor_pivot_threshold", "0.1", "8e-4", "0.5", "Factor pivot threshold"),
    real(5135, "linh.factor_pivot_tolerance", "1e-10", "0.0", "1.0", "Factor pivot tolerance"),
    real(5136, "linh.start_crossover_tolerance", "1e-8", "1e-12", "1e+300", "Start crossover tolerance"),
    real(5137, "linh.centring_ratio_tolerance", "100.0", "0", "1e+300", "Centring ratio tolerance"),
    text(5138, "linh.solver", "auto", "Solver mode: <simplex>, <auto>, <ipm>, <pdlp>. If <simplex>, <ipm>, <pdlp> is chosen then, for a MIP (QP) the integrality constraint (quadratic term) will be ignored"),
    text(5139, "linh.presolve", "auto", "Presolve mode: <auto>, <true>, <false>"),
    text(5140, "linh.parallel", "auto", "Parallel solution"),
    text(5141, "linh.run_crossover", "true", "Run IPM crossover"),
    text(5142, "linh.ranging", "false", "Compute cost, bound, RHS and basic solution ranging"),
    text(5143, "linh.read_solution_file", "", "Input solution file"),
    text(5144, "linh.read_basis_file", "", "Input basis file"),
    text(5145, "linh.write_basis_file", "", "Output basis file"),
    text(5146, "linh.write_model_file", "", "Output model file"),
    text(5147, "linh.write_presolved_model_file", "", "Write presolved model file"),
    text(5148, "linh.simplex_dualize_strategy", "false", "Strategy for dualizing before simplex"),
    text(5149, "linh.simplex_permute_strategy", "false", "Strategy for permuting before simplex"),
    text(5150, "linh.write_solution_prefix", "solut", "Prefix for solution file name (default = <solut>)"),
    text(5151, "linh.write_solution_dir", "", "Folder for output solution file"),
    text(5152, "linh.statistics_prefix", "stat", "Prefix for statistics file name (default = <stat>"),
    text(5153, "linh.statistics_dir", "", "Folder for statistics file"),
};

// Wraps the raw array in the object that the functions below call, so they share one definition of
// the rows. Both the array and this wrapper are constexpr, so they are constant data set up before
// dynamic initialisation, and code running in another unit's static initialisers does not meet a
// half-built table. Numeric rows give the default first, then the lower and the upper limit:
// linh.simplex_max_concurrency reads "8", "1", "8", meaning default 8 within 1 to 8. Swapping
// these texts would still compile, since all of them are strings.
constexpr store::param_table family(table);
// Ties the table to the constants in params at compile time. The rows run from 5001 to 5153, which
// is 5153 - 5001 + 1 = 153 entries, so the build passes with first_id at 5001 and count at 153.
// Adding or dropping a row without changing count stops the build here rather than shifting
// parameters at run time. The order check keeps the rule that an id gives its row's position: 5138
// - 5001 = 137 is the index of linh.solver. Append new rows at the end with the next id, because
// inserting one in the middle renumbers all that follow.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

// Gives the static description of a parameter (name, default text, limits), not the value
// currently set; use the readers below for that. The entry is constant data that the caller
// neither owns nor changes. Ids of this table run from 5001 to 5153, so test the pointer before
// using it when the id may come from another family.
const param_entry* find_param_entry(store::param id) noexcept { return family.find(id); }

// Returns the map by value, so the caller owns the result and can alter it without touching the
// constant table. The content is derived from the same rows that register_params uses, which means
// a new row needs no second list to be kept in step here.
store::param_map make_param_map() { return family.make_map(); }

// Hands the whole family to the manager in one call, so a parameter cannot be registered by itself
// from here. Nothing is returned, so a caller learns of no outcome through this function. The name
// and the default the manager receives come straight from the rows, and editing a default in the
// table therefore changes what gets registered.
void register_params(store::i_param_manager& manager) { family.register_into(manager); }

// Meant for rows declared with flag, which are ids 5001 to 5010 and 5019 to 5050. A default of
// "true" or "false" does not by itself make a row a flag: linh.pmip_use and linh.run_crossover
// look like switches but are text rows and belong to read_string.
bool read_bool(store::param id) { return family.read_bool(id); }

// Meant for rows declared with integer, ids 5011 to 5015 and 5051 to 5101. The return type is 64
// bits wide, yet the limits written in the table stay within -2147483647 to 2147483647, so they
// also fit a 32-bit int. Keep to that range when adding a row if its value is passed on to a
// 32-bit option. Some rows use -1 as their lower limit and default, for example linh.keep_n_rows,
// so callers must not assume a non-negative result.
int64_t read_int(store::param id) { return family.read_int(id); }

// Meant for rows declared with real, ids 5016, 5017 and 5102 to 5137. It goes through the table's
// or-infinity reader, unlike the other readers, because real rows such as linh.time_limit write an
// unlimited value as 1e+300. Callers should be ready for an infinite result, for instance before
// subtracting two values or converting one to an integer.
double read_double(store::param id) { return family.read_double_or_infinity(id); }

// Meant for the text rows, ids 5018 and 5138 to 5153, which hold file names, prefixes, folders and
// mode words. These rows have no limits in the table, so nothing declared there restricts the word
// a caller gets back. Several modes take "auto" besides "true" and "false", which is why they are
// text and not flags; the caller has to compare the words itself.
std::string read_string(store::param id) { return family.read_string(id); }

// Converts the text of a number, such as a row's default, without looking up any parameter, so the
// result does not depend on what is set in the manager. It applies the table's convention that
// 1e300 stands for no limit: "1e+300" from linh.objective_bound gives positive infinity, while
// "1e-7" from linh.kkt_tolerance gives the plain number.
double default_double(const char* text) {
    bool error = false;
    // A null pointer is replaced by an empty text first, so the conversion is never handed null.
    const double v = string_to_double(text ? text : "", error);
    // The test is exact equality, not a threshold: 1e300 becomes HUGE_VAL, but 1e299 or the 1e20
    // of linh.infinite_bound stays finite. A row meant to be unlimited must therefore spell
    // precisely this value. HUGE_VAL is positive infinity on IEEE platforms.
    if (v == 1e300) return HUGE_VAL;
    // The negative side needs its own test, since linh.objective_target has the default "-1e+300"
    // and would otherwise remain a large finite number that does not compare equal to minus
    // infinity.
    if (v == -1e300) return -HUGE_VAL;
    return v;
}

}  // namespace bh::linhg
