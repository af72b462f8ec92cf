/*
 * Gives the solver's parameters fixed numeric ids and declares the lookup, registration and typed
 * reads that take those ids. The ids are consecutive, so membership of the family is a single
 * range test, which options.cpp passes to the registry when it makes a solver's own store. An id
 * carries no type or range itself: options.cpp gets both from the descriptor returned by
 * find_param_entry before it clamps a user value. The bounds and the count at the end of the list
 * are written by hand and have to agree with the ids.
 */
#pragma once
// The ksat. parameter family: 114 parameters with the ids 2001 to 2114
// (43 bool, 68 int64, 1 double, 2 string).

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/param_table.h"

namespace kis {

namespace params {

// Numbering has no gaps. A new parameter goes after the last one, with last_id and count raised
// together: id 2115 would need last_id = 2115 and count = 115.
inline constexpr bh::store::param algorithm_enable = 2001;
inline constexpr bh::store::param instance = 2002;
inline constexpr bh::store::param one_plus_one_use = 2003;
inline constexpr bh::store::param and_gates_use = 2004;
inline constexpr bh::store::param backbone = 2005;
inline constexpr bh::store::param backbone_effort = 2006;
inline constexpr bh::store::param backbone_max_rounds = 2007;
inline constexpr bh::store::param backbone_rounds = 2008;
inline constexpr bh::store::param bump_use = 2009;
inline constexpr bh::store::param bump_reasons_use = 2010;
inline constexpr bh::store::param bump_reasons_limit = 2011;
inline constexpr bh::store::param bump_reasons_rate = 2012;
// An integer level, but apply_params reduces it to a flag: a value above 0 enables checking.
inline constexpr bh::store::param check_level = 2013;
inline constexpr bh::store::param check_vectors_use = 2014;
inline constexpr bh::store::param chrono_use = 2015;
inline constexpr bh::store::param chrono_levels = 2016;
inline constexpr bh::store::param compact_gc_use = 2017;
inline constexpr bh::store::param compact_lim = 2018;
// Text form of the configuration mode, matched without regard to ASCII case. It is consulted only
// while the solver's own mode is still none, so a mode set earlier wins.
inline constexpr bh::store::param configuration = 2019;
// A false value does not guarantee that debug mode is off, because apply_params also turns it on
// when the parameter manager's status flag is set.
inline constexpr bh::store::param debug_mode_use = 2020;
inline constexpr bh::store::param decay = 2021;
inline constexpr bh::store::param definition_cores = 2022;
inline constexpr bh::store::param definitions_use = 2023;
inline constexpr bh::store::param definition_ticks = 2024;
inline constexpr bh::store::param defrag_lim = 2025;
inline constexpr bh::store::param defrag_size = 2026;
inline constexpr bh::store::param eliminate_use = 2027;
inline constexpr bh::store::param eliminate_bound = 2028;
inline constexpr bh::store::param eliminate_clause_limit = 2029;
inline constexpr bh::store::param eliminate_effort = 2030;
inline constexpr bh::store::param eliminate_init_interval = 2031;
inline constexpr bh::store::param eliminate_interval = 2032;
inline constexpr bh::store::param eliminate_occur_limit = 2033;
inline constexpr bh::store::param eliminate_rounds = 2034;
inline constexpr bh::store::param ema_fast = 2035;
inline constexpr bh::store::param ema_slow = 2036;
inline constexpr bh::store::param embedded_use = 2037;
inline constexpr bh::store::param equivalence_gates_use = 2038;
inline constexpr bh::store::param extract_use = 2039;
inline constexpr bh::store::param force_phase_use = 2040;
inline constexpr bh::store::param forward_bve_use = 2041;
inline constexpr bh::store::param forward_effort = 2042;
// Stored as 64 bits but narrowed to int32_t when apply_params copies it to the report interval, so
// its range has to fit there.
inline constexpr bh::store::param glob_search_tick_counter = 2043;
inline constexpr bh::store::param if_then_else_gates_use = 2044;
inline constexpr bh::store::param incremental_solv_use = 2045;
inline constexpr bh::store::param input_lits_counter = 2046;
// apply_params copies this into the solver only in quiet mode, where a positive level gives a
// warning.
inline constexpr bh::store::param log_level = 2047;
inline constexpr bh::store::param metrics_use = 2048;
inline constexpr bh::store::param min_effort = 2049;
// The basic mode forces this to false. The solver keeps its own copy of the flag, taken after the
// mode has been applied.
inline constexpr bh::store::param minimize_use = 2050;
inline constexpr bh::store::param minimize_depth = 2051;
inline constexpr bh::store::param minimize_ticks = 2052;
inline constexpr bh::store::param mode_init = 2053;
inline constexpr bh::store::param on_fly_strengthen_use = 2054;
inline constexpr bh::store::param phase_use = 2055;
inline constexpr bh::store::param phase_saving_use = 2056;
inline constexpr bh::store::param probing_use = 2057;
inline constexpr bh::store::param probe_init_interval = 2058;
inline constexpr bh::store::param probe_interval = 2059;
inline constexpr bh::store::param profile_level = 2060;
inline constexpr bh::store::param promote_use = 2061;
inline constexpr bh::store::param proof_use = 2062;
inline constexpr bh::store::param quiet_mode_use = 2063;
inline constexpr bh::store::param reduce_use = 2064;
// A user value is clamped to the descriptor's range, so that range is what keeps the reduction
// inside its candidate list.
inline constexpr bh::store::param reduce_fraction = 2065;
inline constexpr bh::store::param reduce_init_interval = 2066;
inline constexpr bh::store::param reduce_interval = 2067;
inline constexpr bh::store::param reluctant_use = 2068;
inline constexpr bh::store::param reluctant_interval = 2069;
inline constexpr bh::store::param reluctant_limit = 2070;
inline constexpr bh::store::param rephase_use = 2071;
inline constexpr bh::store::param rephase_init_interval = 2072;
inline constexpr bh::store::param rephase_interval = 2073;
inline constexpr bh::store::param restart_use = 2074;
// Overwritten by three modes: default and unsat write 1, sat writes 50.
inline constexpr bh::store::param restart_interval = 2075;
inline constexpr bh::store::param restart_margin = 2076;
// A double, unlike the integer limits around it, so it is read with the double accessor.
inline constexpr bh::store::param search_time_limit = 2077;
inline constexpr bh::store::param seed = 2078;
inline constexpr bh::store::param shrink = 2079;
inline constexpr bh::store::param simplify_use = 2080;
// Overwritten by every preset: default and sat write 1, while basic, plain and unsat write 0.
inline constexpr bh::store::param stable_mode = 2081;
inline constexpr bh::store::param statistics_use = 2082;
// Free text searched for the words counter, statistic and metric. Several may appear together, and
// a word that is absent switches its kind of output off.
inline constexpr bh::store::param statistics_show_type = 2083;
inline constexpr bh::store::param substitute_use = 2084;
inline constexpr bh::store::param substitute_effort = 2085;
inline constexpr bh::store::param substitute_rounds = 2086;
inline constexpr bh::store::param subsume_clause_limit = 2087;
inline constexpr bh::store::param subsume_occur_limit = 2088;
inline constexpr bh::store::param sweep_use = 2089;
inline constexpr bh::store::param sweep_clauses = 2090;
inline constexpr bh::store::param sweep_depth = 2091;
inline constexpr bh::store::param sweep_effort = 2092;
inline constexpr bh::store::param sweep_flip_rounds = 2093;
inline constexpr bh::store::param sweep_max_clauses = 2094;
inline constexpr bh::store::param sweep_max_depth = 2095;
inline constexpr bh::store::param sweep_max_vars = 2096;
inline constexpr bh::store::param sweep_vars = 2097;
// Overwritten by three modes: default and unsat write 1, sat writes 2.
inline constexpr bh::store::param target_mode = 2098;
inline constexpr bh::store::param tier1 = 2099;
inline constexpr bh::store::param tier2 = 2100;
// The one id whose user override is stored as a bool, with any nonzero value meaning true.
inline constexpr bh::store::param tumble_use = 2101;
inline constexpr bh::store::param univ_cnf_parser_use = 2102;
inline constexpr bh::store::param verbose_level = 2103;
inline constexpr bh::store::param vivify_use = 2104;
inline constexpr bh::store::param vivify_effort = 2105;
inline constexpr bh::store::param vivify_irred = 2106;
inline constexpr bh::store::param vivify_tier1 = 2107;
inline constexpr bh::store::param vivify_tier2 = 2108;
inline constexpr bh::store::param walk_effort = 2109;
inline constexpr bh::store::param walk_initially_use = 2110;
inline constexpr bh::store::param warm_up_use = 2111;
inline constexpr bh::store::param witness_output = 2112;
inline constexpr bh::store::param witness_in_file = 2113;
inline constexpr bh::store::param witness_binary_format = 2114;
// Subtracted by in_family. An id below it gives a negative or wrapped difference, which turns into
// a huge number when compared with the size_t count, so 2000 is rejected without a second test.
inline constexpr bh::store::param first_id = 2001;
// Inclusive upper end, equal to first_id + count - 1, here 2001 + 114 - 1 = 2114.
inline constexpr bh::store::param last_id = 2114;
// Exclusive limit for the offset in in_family: 2114 - 2001 = 113 passes, 2115 - 2001 = 114 does
// not. A count left too small would drop the newest ids from a solver's store.
inline constexpr size_t count = 114;

// The snapshot filter: ids 2001 to 2114.
inline bool in_family(bh::store::param id) noexcept { return id - first_id < count; }

}  // namespace params

using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 2001-2114.
const param_entry* find_param_entry(bh::store::param id) noexcept;

// All 114 descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(bh::store::i_param_manager& manager);

// Typed reads of the registry through the services bundle; without a
// bundle, or while the family is not registered there, the default.
bool read_bool(bh::store::param id);
// Reads the registry, not a solver's own store, so values written there by a configuration mode
// are not what this returns.
int64_t read_int(bh::store::param id);
double read_double(bh::store::param id);
std::string read_string(bh::store::param id);

}  // namespace kis
