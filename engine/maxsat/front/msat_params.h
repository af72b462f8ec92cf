/*
 * Names the ids of the msat. parameters and declares the functions that read them. Code passes a
 * constant from params to the reader of the matching type, since an id is a bare number that does
 * not carry its type. The ids run without gaps in the same order as the rows of the table in the
 * source file, which checks count and first_id against that table when it is compiled.
 */
#pragma once
// The msat. parameter family: 42 parameters with the ids 4001 to 4042.

#include <cstdint>
#include <string>

#include "framework/param_table.h"

namespace omsat {

namespace params {
// The ids up to witness_hard_in_file (4023) are flags, read with read_bool.
inline constexpr bh::store::param algorithm_enable = 4001;
inline constexpr bh::store::param quiet_mode = 4002;
inline constexpr bh::store::param profile_status = 4003;
inline constexpr bh::store::param linear_search_bmo = 4004;
inline constexpr bh::store::param core_g_reinit_solver = 4005;
inline constexpr bh::store::param core_g_var_resolution = 4006;
inline constexpr bh::store::param core_g_var_resolution_cg = 4007;
inline constexpr bh::store::param core_g_relax_stratific = 4008;
inline constexpr bh::store::param core_g_inc_var_resolut = 4009;
inline constexpr bh::store::param prefatory_use = 4010;
inline constexpr bh::store::param preprocess_use = 4011;
inline constexpr bh::store::param preprocess_reconstruct = 4012;
inline constexpr bh::store::param preprocess_minimize = 4013;
inline constexpr bh::store::param print_soft = 4014;
inline constexpr bh::store::param reset_timer_init_search = 4015;
inline constexpr bh::store::param univ_wcnf_parser_use = 4016;
inline constexpr bh::store::param use_c_solver = 4017;
inline constexpr bh::store::param wbo_symmetry = 4018;
inline constexpr bh::store::param witness_output = 4019;
inline constexpr bh::store::param witness_in_file = 4020;
inline constexpr bh::store::param witness_in_result_file = 4021;
inline constexpr bh::store::param witness_binary_format = 4022;
inline constexpr bh::store::param witness_hard_in_file = 4023;
// From here to weight_scale_level (4036) the parameters are integers for read_int; several of them
// select a strategy by number.
inline constexpr bh::store::param verbose_level = 4024;
inline constexpr bh::store::param msat_algorithm_type = 4025;
inline constexpr bh::store::param partition_strategy = 4026;
inline constexpr bh::store::param graph_type = 4027;
inline constexpr bh::store::param cardinality_encoding = 4028;
inline constexpr bh::store::param amo_encoding = 4029;
inline constexpr bh::store::param pb_encoding = 4030;
inline constexpr bh::store::param wbo_formula_type = 4031;
inline constexpr bh::store::param wbo_weight_strategy = 4032;
// Not to be confused with wbo_symmetry (4018), the flag: this one is the integer limit on the
// number of clauses.
inline constexpr bh::store::param wbo_symmetry_limit = 4033;
inline constexpr bh::store::param core_g_linear_strategy = 4034;
inline constexpr bh::store::param preprocess_min_strategy = 4035;
inline constexpr bh::store::param weight_scale_level = 4036;
// From here to iter_exp_time_factor (4040) the values are doubles. This limit may be -1, which
// means unlimited, so test for that before using it as a duration.
inline constexpr bh::store::param core_g_phase_limit = 4037;
inline constexpr bh::store::param global_time_limit = 4038;
inline constexpr bh::store::param preprocess_build_time = 4039;
inline constexpr bh::store::param iter_exp_time_factor = 4040;
// The last two are strings, read with read_string.
inline constexpr bh::store::param preprocess_techniques = 4041;
inline constexpr bh::store::param print_unsat_soft_file = 4042;

inline constexpr bh::store::param first_id = 4001;
// Has to agree with the other two: 4042 - 4001 + 1 = 42. The check in the source file covers
// first_id and count but not this constant.
inline constexpr bh::store::param last_id = 4042;
inline constexpr size_t count = 42;
}  // namespace params

// All 42 descriptors keyed by id.
bh::store::param_map make_param_map();

// Typed reads through the calling thread's services bundle; the registered
// default when the bundle has no value.
bool read_bool(bh::store::param id);
// 64 bits wide whatever the range of the parameter.
int64_t read_int(bh::store::param id);
double read_double(bh::store::param id);
std::string read_string(bh::store::param id);
// Any registered parameter (another family's) as a double; fallback when absent.
double read_foreign_double(bh::store::param id, double fallback);

}  // namespace omsat
