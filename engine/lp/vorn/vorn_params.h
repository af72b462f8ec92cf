/*
 * Gives the rest of the program compile-time ids for the vorn. parameters, so a read names a
 * constant and not a text. A caller passes such an id to the reader of the matching type and gets
 * the current value or the registered default. For the rule parameters the string then goes
 * through one of the three parsers at the end, which yields the enum value to switch on. The
 * family has to be registered through register_params before values set in the registry can be
 * seen by the reads.
 */
#pragma once
// The vorn. parameter family: 55 parameters with the ids 301 to 355
// (301-318 bool, 319-327 int64, 328-347 double, 348-355 string).

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/param_table.h"

namespace bh::vorn {

namespace params {

// Each constant must equal the id of the table entry with the same name after the vorn. prefix.
// Two swapped values would still compile and make reads return another parameter's value.
inline constexpr store::param algorithm_enable = 301;
inline constexpr store::param dual_price_prior_norm = 302;
inline constexpr store::param init_devex_col_norms = 303;
inline constexpr store::param linear_parser_verbose_mode = 304;
inline constexpr store::param mpsc_out_mps_file_saving = 305;
inline constexpr store::param mps_int_vars_as_binary = 306;
inline constexpr store::param perturb_costs_in_dual = 307;
inline constexpr store::param saving_statistics = 308;
inline constexpr store::param show_basis = 309;
inline constexpr store::param show_input_data = 310;
inline constexpr store::param show_result_stat = 311;
inline constexpr store::param show_solution_progress = 312;
inline constexpr store::param singleton_col_init_basis = 313;
inline constexpr store::param solution_verify = 314;
inline constexpr store::param solut_only_non_zeros = 315;
inline constexpr store::param use_dual_simplex = 316;
inline constexpr store::param use_random_generator = 317;
inline constexpr store::param use_scaling = 318;
inline constexpr store::param basis_refactor_period = 319;
inline constexpr store::param devex_weight_reset_period = 320;
inline constexpr store::param iter_display_frequency = 321;
// The default, 1000000000, is also the top of the allowed range, so this limit can be lowered but
// not raised.
inline constexpr store::param iteration_limit = 322;
inline constexpr store::param lu_fact_markow_zlatev_param = 323;
inline constexpr store::param reoptimization_limit = 324;
inline constexpr store::param simplex_random_seed = 325;
inline constexpr store::param sp_mat_zero_count_limit = 326;
inline constexpr store::param verbose_level = 327;
inline constexpr store::param constraint_check_tolerance = 328;
inline constexpr store::param degen_ministep_factor = 329;
inline constexpr store::param drop_tolerance = 330;
inline constexpr store::param dual_feasib_tolerance = 331;
inline constexpr store::param dual_small_pivot_threshold = 332;
inline constexpr store::param harris_tolerance_ratio = 333;
inline constexpr store::param initial_condition_thresholds = 334;
// An absolute floor for pivots, default 1e-10. The next id is a relative threshold, default 1e-2,
// so the two values are not interchangeable.
inline constexpr store::param lu_fact_singular_threshold = 335;
inline constexpr store::param lu_fact_pivot_threshold = 336;
inline constexpr store::param min_acceptable_pivot = 337;
inline constexpr store::param primal_feasib_tolerance = 338;
inline constexpr store::param primal_small_pivot_threshold = 339;
inline constexpr store::param ratio_test_zero_threshold = 340;
inline constexpr store::param recomp_edges_norm_threshold = 341;
inline constexpr store::param recomp_reduc_costs_threshold = 342;
inline constexpr store::param refactor_threshold = 343;
inline constexpr store::param relate_max_cost_perturb = 344;
inline constexpr store::param relat_cost_perturb = 345;
inline constexpr store::param solut_feasib_tolerance = 346;
// In seconds; the default 1e300 is also the upper end of the range and amounts to no limit in
// practice.
inline constexpr store::param time_limit = 347;
inline constexpr store::param feasibility_rule = 348;
inline constexpr store::param initial_basis_rule = 349;
inline constexpr store::param optimization_rule = 350;
inline constexpr store::param update_basis_rule = 351;
inline constexpr store::param write_solution_prefix = 352;
inline constexpr store::param write_solution_dir = 353;
inline constexpr store::param statistics_prefix = 354;
inline constexpr store::param statistics_dir = 355;

// These three move together: count is last_id - first_id + 1, here 355 - 301 + 1 = 55. The source
// file checks first_id and count against the table at compile time.
inline constexpr store::param first_id = 301;
inline constexpr store::param last_id = 355;
inline constexpr size_t count = 55;

}  // namespace params

// One descriptor of the family.
using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 301-355.
const param_entry* find_param_entry(store::param id) noexcept;

// All 55 descriptors keyed by id.
store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(store::i_param_manager& manager);

// Typed reads through the published services bundle; the registered default
// without a bundle or while the family is not registered there.
bool read_bool(store::param id);
// For ids 319 to 327.
int64_t read_int(store::param id);
// For ids 328 to 347.
double read_double(store::param id);
// For ids 348 to 355.
std::string read_string(store::param id);

// Rule texts, compared without regard to case; an unknown text gives the
// fallback of each rule.
enum class pricing_rule_kind : uint8_t { dantzig = 0, steepest_edge = 1, devex = 2 };
// Value 0 is also what an unknown text gives, so none does not prove that the user asked for it.
enum class initial_basis_kind : uint8_t { none = 0, bixby = 1, triangular = 2, maros = 3 };
enum class update_basis_kind : uint8_t {
    product_form = 0,
    middle_product_form = 1,
    alternative_product_form = 2,
    forrest_tomlin = 3
};
// Suits both the feasibility and the optimization rule, whose parameters share the same default
// text.
pricing_rule_kind pricing_rule_of(const std::string& text) noexcept;
initial_basis_kind initial_basis_of(const std::string& text) noexcept;
update_basis_kind update_basis_of(const std::string& text) noexcept;

}  // namespace bh::vorn
