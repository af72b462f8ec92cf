/*
 * Gives each glcs. parameter a named id and declares the functions that look up, register and read
 * the family. A caller passes a constant from params to the reader that fits the entry's kind, as
 * is_enabled does with algorithm_enable and read_bool. Each constant is named like its table entry
 * without the "glcs." prefix, and its number must be the id of that entry, since the lookup goes
 * by number alone.
 */
#pragma once
// The glcs. parameter family: 56 parameters with the ids 3001 to 3056
// (3001-3024 bool, 3025-3047 int64, 3048-3056 double).

#include <cstddef>
#include <cstdint>

#include "framework/param_table.h"

namespace glcs {

namespace params {

inline constexpr bh::store::param algorithm_enable = 3001;
inline constexpr bh::store::param quiet_mode = 3002;
inline constexpr bh::store::param profile_status = 3003;
// An integer from 0 to 2 although its neighbours are flags, so it is read with read_int.
inline constexpr bh::store::param verbose_level = 3004;
inline constexpr bh::store::param adapt = 3005;
inline constexpr bh::store::param core_lbd_use = 3006;
inline constexpr bh::store::param fix_rand_phase_restart = 3007;
inline constexpr bh::store::param force_unsat = 3008;
inline constexpr bh::store::param glu_reduction = 3009;
inline constexpr bh::store::param lcm = 3010;
inline constexpr bh::store::param lcm_update_lbd = 3011;
inline constexpr bh::store::param luby_restart = 3012;
inline constexpr bh::store::param no_reused_clauses = 3013;
inline constexpr bh::store::param peer_sharing = 3014;
inline constexpr bh::store::param remove_older = 3015;
inline constexpr bh::store::param rnd_init_act = 3016;
inline constexpr bh::store::param show_statistics = 3017;
// Decides in parse_input between the parser's own reader when true and gs_solver::parse_dimacs
// when false.
inline constexpr bh::store::param univ_cnf_parser_use = 3018;
inline constexpr bh::store::param use_asymm = 3019;
inline constexpr bh::store::param use_elim = 3020;
inline constexpr bh::store::param use_rchecks = 3021;
inline constexpr bh::store::param witness_output = 3022;
inline constexpr bh::store::param witness_in_file = 3023;
inline constexpr bh::store::param witness_binary_format = 3024;
// From here to subsump_lim the entries are integers, read with read_int.
inline constexpr bh::store::param ccmin_mode = 3025;
inline constexpr bh::store::param core_lbd_limit = 3026;
inline constexpr bh::store::param clause_lim = 3027;
inline constexpr bh::store::param fifo_size_core = 3028;
inline constexpr bh::store::param first_reduce_db = 3029;
inline constexpr bh::store::param grow_clauses = 3030;
inline constexpr bh::store::param inc_reduce_db = 3031;
inline constexpr bh::store::param lbd_frozen_clause = 3032;
inline constexpr bh::store::param lbd_minim_clause = 3033;
inline constexpr bh::store::param luby_restart_factor = 3034;
inline constexpr bh::store::param max_memory = 3035;
inline constexpr bh::store::param max_solvers = 3036;
inline constexpr bh::store::param phase_saving = 3037;
inline constexpr bh::store::param rand_phase_restart = 3038;
inline constexpr bh::store::param rand_seed = 3039;
inline constexpr bh::store::param restart_inc = 3040;
inline constexpr bh::store::param size_lbd_queue = 3041;
inline constexpr bh::store::param size_minim_clause = 3042;
inline constexpr bh::store::param size_trail_queue = 3043;
inline constexpr bh::store::param solver_multithreads = 3044;
inline constexpr bh::store::param spec_inc_reduce_db = 3045;
inline constexpr bh::store::param stats_interval = 3046;
inline constexpr bh::store::param subsump_lim = 3047;
// From here to the end the entries are real numbers, read with read_double.
inline constexpr bh::store::param clause_decay = 3048;
inline constexpr bh::store::param garbage_frac = 3049;
inline constexpr bh::store::param k_restart = 3050;
inline constexpr bh::store::param max_var_decay = 3051;
inline constexpr bh::store::param r_restart = 3052;
inline constexpr bh::store::param rand_var_freq = 3053;
inline constexpr bh::store::param search_time_limit = 3054;
inline constexpr bh::store::param simp_garbage_frac = 3055;
inline constexpr bh::store::param var_decay = 3056;

// The static_assert beside the table compares this with the id of its first entry.
inline constexpr bh::store::param first_id = 3001;
// Equals first_id + count - 1, that is 3001 + 56 - 1 = 3056, and has to move together with count.
inline constexpr bh::store::param last_id = 3056;
// Must equal the number of table entries, or the build stops.
inline constexpr size_t count = 56;

}  // namespace params

// One descriptor of the family.
using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 3001-3056.
const param_entry* find_param_entry(bh::store::param id) noexcept;

// All 56 descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(bh::store::i_param_manager& manager);

// Typed reads through the services bundle; without a bundle, or while the
// family is not registered there, the registered default.
bool read_bool(bh::store::param id);
// Values are 64 bits wide, and a few parameters use -1 or 0 with a special meaning, so check the
// entry's description before using one as a size.
int64_t read_int(bh::store::param id);
double read_double(bh::store::param id);

}  // namespace glcs
