/*
 * Gives each parameter of the linh. family a numeric id and declares the table, registration and
 * read functions that work on these ids. A value is stored in the parameter registry under its id,
 * while the registered name, with the prefix linh. cut off, is the option name linh_wrapper::init
 * hands to the solver library. As init walks the ids with a plain counting loop, the range must
 * stay without holes and the option rows must stay together. register_params has to run on a
 * registry before the read functions can see values set there.
 */
#pragma once
// The linh. parameter family: 153 parameters with the ids 5001 to 5153. The
// system's own switches (5001-5018), one parameter per solver-library option
// (5019-5149) and the names and folders of the output files (5150-5153).

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/param_table.h"

namespace bh::linhg {

namespace params {

// This block lies below first_option_id, so the loop in linh_wrapper::init does not forward it to
// the library. A switch placed here takes effect only where the system's own code reads it.
inline constexpr store::param algorithm_enable = 5001;
inline constexpr store::param use_bh_reader = 5002;
inline constexpr store::param gap_best_use = 5003;
inline constexpr store::param plps_use = 5004;
inline constexpr store::param pmip_solver_solo_file = 5005;
// init_callback_node copies this into callback_pack::enabled. When it is false the callback is
// still registered with the library, but node_callback returns before it reports solutions, polls
// for a stop or checks a limit.
inline constexpr store::param pmip_use_interrupt_cb = 5006;
// Copied into the callback pack together with pmip_use_interrupt_cb. Both are snapshots: a change
// in the registry reaches a pack only at its next init_callback_node.
inline constexpr store::param pmip_check_global_obj_val = 5007;
inline constexpr store::param saving_statistics = 5008;
inline constexpr store::param solut_only_non_zeros = 5009;
inline constexpr store::param show_input_data = 5010;
// Zero means automatic: init then logs the value of std::thread::hardware_concurrency(), which may
// itself be 0 when the number is not known. This is not the library option threads (5054), which
// belongs to a single solver instance.
inline constexpr store::param pmip_threads = 5011;
inline constexpr store::param pmip_node_limit = 5012;
inline constexpr store::param pmip_iteration_limit = 5013;
inline constexpr store::param pmip_mip_log_iter_limit = 5014;
inline constexpr store::param pmip_total_iter_limit = 5015;
inline constexpr store::param pmip_gap_threshold = 5016;
inline constexpr store::param constraint_check_tolerance = 5017;
inline constexpr store::param pmip_use = 5018;
// The library options start here. init sends a value only when it differs from the registered
// default, after resetting the library's options. A registered default that disagrees with the
// library's own would therefore leave the library's value in force without any message, so the two
// must be kept equal.
inline constexpr store::param output_flag = 5019;
inline constexpr store::param log_to_console = 5020;
inline constexpr store::param timeless_log = 5021;
inline constexpr store::param mip_detect_symmetry = 5022;
inline constexpr store::param mip_allow_restart = 5023;
inline constexpr store::param mip_improving_solution_save = 5024;
inline constexpr store::param mip_improving_solution_report_sparse = 5025;
inline constexpr store::param mip_root_presolve_only = 5026;
inline constexpr store::param mip_heuristic_run_feasibility_jump = 5027;
inline constexpr store::param mip_heuristic_run_local_mip = 5028;
inline constexpr store::param mip_heuristic_run_rins = 5029;
inline constexpr store::param mip_heuristic_run_rens = 5030;
inline constexpr store::param mip_heuristic_run_root_reduced_cost = 5031;
inline constexpr store::param mip_heuristic_run_zi_round = 5032;
inline constexpr store::param mip_heuristic_run_shifting = 5033;
inline constexpr store::param pdlp_scaling = 5034;
inline constexpr store::param blend_multi_objectives = 5035;
inline constexpr store::param solve_relaxation = 5036;
inline constexpr store::param allow_unbounded_or_infeasible = 5037;
inline constexpr store::param use_implied_bounds_from_presolve = 5038;
inline constexpr store::param lp_presolve_requires_basis_postsolve = 5039;
inline constexpr store::param mps_parser_type_free = 5040;
// Used in two ways: do_solve_ex reads it to decide whether the model's input solution is seeded,
// and as an option row it is also forwarded by init when it is off its default.
inline constexpr store::param use_warm_start = 5041;
inline constexpr store::param simplex_initial_condition_check = 5042;
inline constexpr store::param no_unnecessary_rebuild_refactor = 5043;
inline constexpr store::param presolve_rule_logging = 5044;
inline constexpr store::param presolve_remove_slacks = 5045;
inline constexpr store::param use_original_HFactor_logic = 5046;
inline constexpr store::param less_infeasible_DSE_check = 5047;
inline constexpr store::param less_infeasible_DSE_choose_row = 5048;
inline constexpr store::param run_centring = 5049;
inline constexpr store::param verbose_presolve_log = 5050;
inline constexpr store::param debug_level = 5051;
inline constexpr store::param log_dev_level = 5052;
inline constexpr store::param random_seed = 5053;
// set_threads writes the same library option with the value 1. Called after init, it overrides
// whatever was configured here, until the next init with a services bundle resets the options.
inline constexpr store::param threads = 5054;
inline constexpr store::param user_objective_scale = 5055;
inline constexpr store::param user_bound_scale = 5056;
inline constexpr store::param user_cost_scale = 5057;
inline constexpr store::param analysis_level = 5058;
inline constexpr store::param simplex_strategy = 5059;
inline constexpr store::param simplex_scale_strategy = 5060;
inline constexpr store::param simplex_crash_strategy = 5061;
inline constexpr store::param simplex_dual_edge_weight_strategy = 5062;
inline constexpr store::param simplex_primal_edge_weight_strategy = 5063;
inline constexpr store::param simplex_iteration_limit = 5064;
inline constexpr store::param simplex_update_limit = 5065;
inline constexpr store::param simplex_min_concurrency = 5066;
inline constexpr store::param simplex_max_concurrency = 5067;
inline constexpr store::param glpsol_cost_row_location = 5068;
inline constexpr store::param mip_heuristic_local_mip_repeat = 5069;
inline constexpr store::param mip_max_nodes = 5070;
inline constexpr store::param mip_max_stall_nodes = 5071;
inline constexpr store::param mip_max_start_nodes = 5072;
inline constexpr store::param mip_lifting_for_probing = 5073;
inline constexpr store::param mip_max_leaves = 5074;
inline constexpr store::param mip_max_improving_sols = 5075;
inline constexpr store::param mip_lp_age_limit = 5076;
inline constexpr store::param mip_pool_age_limit = 5077;
inline constexpr store::param mip_pool_soft_limit = 5078;
inline constexpr store::param mip_pscost_minreliable = 5079;
inline constexpr store::param mip_min_cliquetable_entries_for_parallelism = 5080;
inline constexpr store::param mip_report_level = 5081;
inline constexpr store::param pdlp_iteration_limit = 5082;
inline constexpr store::param pdlp_e_restart_method = 5083;
inline constexpr store::param qp_iteration_limit = 5084;
inline constexpr store::param qp_nullspace_limit = 5085;
inline constexpr store::param iis_strategy = 5086;
inline constexpr store::param keep_n_rows = 5087;
inline constexpr store::param cost_scale_factor = 5088;
inline constexpr store::param allowed_matrix_scale_factor = 5089;
inline constexpr store::param allowed_cost_scale_factor = 5090;
inline constexpr store::param ipm_iteration_limit = 5091;
inline constexpr store::param ipx_dualize_strategy = 5092;
inline constexpr store::param max_dual_simplex_cleanup_level = 5093;
inline constexpr store::param max_dual_simplex_phase1_cleanup_level = 5094;
inline constexpr store::param simplex_price_strategy = 5095;
inline constexpr store::param simplex_unscaled_solution_strategy = 5096;
inline constexpr store::param presolve_reduction_limit = 5097;
inline constexpr store::param restart_presolve_reduction_limit = 5098;
inline constexpr store::param presolve_rule_off = 5099;
inline constexpr store::param presolve_substitution_maxfillin = 5100;
inline constexpr store::param max_centring_steps = 5101;
// The library's own limit, which set_time_limit overwrites for one instance. It is separate from
// callback_pack::time_limit, which node_callback compares with the clock.
inline constexpr store::param time_limit = 5102;
inline constexpr store::param infinite_cost = 5103;
inline constexpr store::param infinite_bound = 5104;
inline constexpr store::param small_matrix_value = 5105;
inline constexpr store::param large_matrix_value = 5106;
inline constexpr store::param kkt_tolerance = 5107;
// set_primal_feasibility_tolerance addresses this option by its text name, not by this id, so a
// renamed descriptor has to be matched by the string in the wrapper. The same holds for
// mip_feasibility_tolerance and the two gaps.
inline constexpr store::param primal_feasibility_tolerance = 5108;
inline constexpr store::param dual_feasibility_tolerance = 5109;
inline constexpr store::param optimality_tolerance = 5110;
inline constexpr store::param primal_residual_tolerance = 5111;
inline constexpr store::param dual_residual_tolerance = 5112;
inline constexpr store::param objective_bound = 5113;
inline constexpr store::param objective_target = 5114;
inline constexpr store::param mip_feasibility_tolerance = 5115;
inline constexpr store::param mip_heuristic_effort = 5116;
inline constexpr store::param mip_heuristic_local_mip_rel_timeout = 5117;
inline constexpr store::param mip_heuristic_local_mip_abs_timeout = 5118;
inline constexpr store::param mip_heuristic_local_mip_speed_lb = 5119;
// Overwritten together with mip_abs_gap by set_mip_gaps, whose arguments come in the order
// absolute, relative, the reverse of the ids here.
inline constexpr store::param mip_rel_gap = 5120;
inline constexpr store::param mip_abs_gap = 5121;
inline constexpr store::param mip_min_logging_interval = 5122;
inline constexpr store::param qp_regularization_value = 5123;
inline constexpr store::param ipm_optimality_tolerance = 5124;
inline constexpr store::param pdlp_optimality_tolerance = 5125;
inline constexpr store::param simplex_initial_condition_tolerance = 5126;
inline constexpr store::param rebuild_refactor_solution_error_tolerance = 5127;
inline constexpr store::param dual_steepest_edge_weight_error_tolerance = 5128;
inline constexpr store::param dual_steepest_edge_weight_log_error_threshold = 5129;
inline constexpr store::param dual_simplex_cost_perturbation_multiplier = 5130;
inline constexpr store::param primal_simplex_bound_perturbation_multiplier = 5131;
inline constexpr store::param dual_simplex_pivot_growth_tolerance = 5132;
inline constexpr store::param presolve_pivot_threshold = 5133;
inline constexpr store::param factor_pivot_threshold = 5134;
inline constexpr store::param factor_pivot_tolerance = 5135;
inline constexpr store::param start_crossover_tolerance = 5136;
inline constexpr store::param centring_ratio_tolerance = 5137;
inline constexpr store::param solver = 5138;
inline constexpr store::param presolve = 5139;
inline constexpr store::param parallel = 5140;
inline constexpr store::param run_crossover = 5141;
inline constexpr store::param ranging = 5142;
inline constexpr store::param read_solution_file = 5143;
inline constexpr store::param read_basis_file = 5144;
inline constexpr store::param write_basis_file = 5145;
inline constexpr store::param write_model_file = 5146;
inline constexpr store::param write_presolved_model_file = 5147;
inline constexpr store::param simplex_dualize_strategy = 5148;
inline constexpr store::param simplex_permute_strategy = 5149;
inline constexpr store::param write_solution_prefix = 5150;
inline constexpr store::param write_solution_dir = 5151;
inline constexpr store::param statistics_prefix = 5152;
inline constexpr store::param statistics_dir = 5153;

// Both ends are inclusive. As the ids have no holes, id - first_id is a row's place in id order:
// 5019 gives 18, the number of switches before the first option.
inline constexpr store::param first_id = 5001;
inline constexpr store::param last_id = 5153;
// The rows copied into every solver instance: one per library option.
inline constexpr store::param first_option_id = 5019;
// A new library option has to go in before this bound moves, and the ids of the file names behind
// it shift with it. Ids stored elsewhere as plain numbers would then point at other rows.
inline constexpr store::param last_option_id = 5149;
// The + 1 counts both ends: 5149 - 5019 + 1 = 131. With the 18 switches in front and the 4 file
// rows behind, this makes 153.
inline constexpr size_t option_count = last_option_id - first_option_id + 1;
// Written out, not derived, so it has to be changed by hand along with last_id: 5153 - 5001 + 1 =
// 153.
inline constexpr size_t count = 153;

}  // namespace params

using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 5001-5153.
const param_entry* find_param_entry(store::param id) noexcept;

// All 153 descriptors keyed by id.
store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(store::i_param_manager& manager);

// Typed reads through the calling thread's services bundle; the registered
// default without a bundle or while the family is not registered there.
bool read_bool(store::param id);
// Gives 64 bits whatever the parameter's use, so a caller that needs a narrower type converts the
// result itself, as init does for pmip_threads when the thread has no services bundle.
int64_t read_int(store::param id);
double read_double(store::param id);
// Returns a copy, so the text stays valid when the registry changes later.
std::string read_string(store::param id);

// A registered double text: exactly 1e300 and -1e300 stand for the infinities.
double default_double(const char* text);

}  // namespace bh::linhg
