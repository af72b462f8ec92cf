#pragma once
// The plps. parameter family: 59 parameters with the ids 6001 to 6059
// (6001-6020 bool, 6021-6041 int64, 6042-6059 double).

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/param_table.h"

namespace ppl {

namespace params {

using bh::store::param;

inline constexpr param algorithm_enable = 6001;
inline constexpr param apply_res_immediat_sequent = 6002;
inline constexpr param use_abs_feasibility = 6003;
inline constexpr param bound_relax = 6004;
inline constexpr param calculate_basis_for_dual = 6005;
inline constexpr param constraint_propagat_parall = 6006;
inline constexpr param coef_strengthening_parall = 6007;
inline constexpr param dual_fix_infinity_allowed = 6008;
inline constexpr param dual_fix_parall = 6009;
inline constexpr param implied_integer_parall = 6010;
inline constexpr param parall_cols_symmetry_mode = 6011;
inline constexpr param verify_veripb = 6012;
inline constexpr param remove_slack_vars = 6013;
inline constexpr param simple_probing_parall = 6014;
inline constexpr param simple_substitut_parall = 6015;
inline constexpr param simplify_inequalit_parall = 6016;
inline constexpr param substitut_bin_ints = 6017;
inline constexpr param show_stat = 6018;
inline constexpr param validat_every_postsolv_step = 6019;
inline constexpr param clique_merging_enabled = 6020;
inline constexpr param component_max_int = 6021;
inline constexpr param detect_lin_depend = 6022;
inline constexpr param dual_reduct_mode = 6023;
inline constexpr param max_fillin_per_substitut = 6024;
inline constexpr param max_shift_per_row = 6025;
inline constexpr param max_consec_rounds_bound_chan = 6026;
inline constexpr param max_rounds = 6027;
inline constexpr param max_threads = 6028;
inline constexpr param presolve_cycles = 6029;
inline constexpr param prob_max_initial_badge_size = 6030;
inline constexpr param prob_min_badge_size = 6031;
inline constexpr param prob_max_badge_size = 6032;
inline constexpr param weaken_lp_var_bounds = 6033;
inline constexpr param veri_pb_propagat_mode = 6034;
inline constexpr param random_seed = 6035;
inline constexpr param max_reduction_seq = 6036;
inline constexpr param clique_max_edges_parall = 6037;
inline constexpr param clique_max_edges_sequen = 6038;
inline constexpr param clique_max_clique_size = 6039;
inline constexpr param clique_max_greedy_calls = 6040;
inline constexpr param clique_max_calls = 6041;
inline constexpr param abort_factor_fast = 6042;
inline constexpr param abort_factor_medium = 6043;
inline constexpr param abort_factor_exhaust = 6044;
inline constexpr param bound_tightening_offset = 6045;
inline constexpr param compress_factor = 6046;
inline constexpr param cycle_threshold = 6047;
inline constexpr param epsilon_tolerance = 6048;
inline constexpr param feasibility_tolerance = 6049;
inline constexpr param huge_value = 6050;
inline constexpr param lp_abort_factor_fast = 6051;
inline constexpr param lp_abort_factor_medium = 6052;
inline constexpr param lp_abort_factor_exhaust = 6053;
inline constexpr param markowitz_tolerance = 6054;
inline constexpr param min_abs_coeff = 6055;
inline constexpr param prob_min_cont_domain_red = 6056;
inline constexpr param sparsify_max_scale = 6057;
inline constexpr param time_limit = 6058;
inline constexpr param dualinfer_min_bound_red = 6059;

inline constexpr param first_id = 6001;
inline constexpr param last_id = 6059;
inline constexpr size_t count = 59;

}  // namespace params

using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 6001-6059.
const param_entry* find_param_entry(bh::store::param id) noexcept;

// All 59 descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(bh::store::i_param_manager& manager);

// Typed reads through the published services bundle; the registered default
// without a bundle or while the family is not registered there.
bool read_bool(bh::store::param id);
int64_t read_int(bh::store::param id);
double read_double(bh::store::param id);

// The settings of one presolve cycle, read from the family.
struct presolve_settings {
    double feasibility_tolerance = 1e-6;
    bool absolute_feasibility = true;  // plps.use_abs_feasibility
    int passes = 1000;          // plps.max_rounds: -1 gives 1000, 0 gives 1
    // plps.dual_reduct_mode 2: CLP's dual step may cut off every optimum of
    // the input, so mode 1 (only reductions that never do) leaves it out.
    bool dual_step = true;
    int dependency_mode = 1;    // plps.detect_lin_depend: 0 off, 1 without integer columns, 2 always
    int substitution = 10;      // plps.max_fillin_per_substitut
    bool singleton_columns = true;  // plps.remove_slack_vars
    double min_abs_coeff = 1e-10;
    bool show_stat = false;
    double time_limit = std::numeric_limits<double>::infinity();  // plps.time_limit, seconds of a presolve run
};
presolve_settings read_presolve_settings();

}  // namespace ppl
