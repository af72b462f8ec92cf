/*
 * Defines the ksat. parameter family as one compile-time table and gives the rest of the program
 * access to it. Each row joins a numeric id, an option name, a default and a help text, and
 * numeric rows add a lower and an upper bound; defaults and bounds are written as text. The table
 * is wrapped in family, through which the functions at the end look up rows, build a map, register
 * the options and read values. Callers such as init_multi_instance and parse_input name a
 * parameter by its id, so the ids and the row order have to agree.
 */
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 2001 + i.
constexpr param_entry table[] = {
    flag(2001, "ksat.algorithm_enable", "false", "Enable/disable Ksat algorithm"),
    integer(2002, "ksat.instance", "1", "1", "32", "SAT solver instance amount"),
    flag(2003, "ksat.one_plus_one_use", "false", "using one_plus_one method"),
    flag(2004, "ksat.and_gates_use", "true", "extract and eliminate and gates"),
    integer(2005, "ksat.backbone", "1", "0", "2", "binary clause backbone (2=eager)"),
    integer(2006, "ksat.backbone_effort", "20", "0", "100000", "effort in per mille"),
    integer(2007, "ksat.backbone_max_rounds", "1000", "1", "2123456789", "maximum backbone rounds"),
    integer(2008, "ksat.backbone_rounds", "100", "1", "2123456789", "backbone rounds limit"),
    flag(2009, "ksat.bump_use", "true", "enable variable bumping"),
    flag(2010, "ksat.bump_reasons_use", "true", "bump reason side literals too"),
    integer(2011, "ksat.bump_reasons_limit", "10", "1", "2123456789", "relative reason literals limit"),
    integer(2012, "ksat.bump_reasons_rate", "10", "1", "2123456789", "decision rate limit"),
    integer(2013, "ksat.check_level", "0", "0", "2", "check level (1) and derived clauses (2)"),
    flag(2014, "ksat.check_vectors_use", "false", "checking vectors (watch_block) content"),
    flag(2015, "ksat.chrono_use", "true", "allow chronological backtracking"),
    integer(2016, "ksat.chrono_levels", "100", "0", "2123456789", "maximum jumped over levels"),
    flag(2017, "ksat.compact_gc_use", "true", "enable compacting garbage collection"),
    integer(2018, "ksat.compact_lim", "10", "0", "100", "compact inactive limit (in percent)"),
    text(2019, "ksat.configuration", "none", "target solver configuration mode (default, basic, plain, sat, unsat)"),
    flag(2020, "ksat.debug_mode_use", "false", "force enable debug mode"),
    integer(2021, "ksat.decay", "50", "1", "200", "per mille scores decay"),
    integer(2022, "ksat.definition_cores", "2", "1", "100", "how many cores"),
    flag(2023, "ksat.definitions_use", "true", "extract general definitions"),
    integer(2024, "ksat.definition_ticks", "1000000", "0", "2123456789", "ksub ticks limits"),
    integer(2025, "ksat.defrag_lim", "75", "50", "100", "usable defragmentation limit in percent"),
    integer(2026, "ksat.defrag_size", "262144", "10", "2123456789", "size defragmentation limit"),
    flag(2027, "ksat.eliminate_use", "true", "bounded variable elimination (BVE)"),
    integer(2028, "ksat.eliminate_bound", "16", "0", "8192", "maximum elimination bound"),
    integer(2029, "ksat.eliminate_clause_limit", "100", "1", "2123456789", "elimination clause size limit"),
    integer(2030, "ksat.eliminate_effort", "100", "0", "2000", "effort in per mille"),
    integer(2031, "ksat.eliminate_init_interval", "500", "0", "2123456789", "initial elimination interval"),
    integer(2032, "ksat.eliminate_interval", "500", "10", "2123456789", "base elimination interval"),
    integer(2033, "ksat.eliminate_occur_limit", "2000", "0", "2123456789", "elimination occurrence limit"),
    integer(2034, "ksat.eliminate_rounds", "2", "1", "10000", "elimination rounds limit"),
    integer(2035, "ksat.ema_fast", "33", "10", "1000000", "fast exponential moving average window"),
    integer(2036, "ksat.ema_slow", "100000", "100", "1000000", "slow exponential moving average window"),
    flag(2037, "ksat.embedded_use", "true", "parse and apply embedded options"),
    flag(2038, "ksat.equivalence_gates_use", "true", "extract and eliminate equivalence gates"),
    flag(2039, "ksat.extract_use", "true", "extract gates in variable elimination"),
    flag(2040, "ksat.force_phase_use", "false", "force initial phase"),
    flag(2041, "ksat.forward_bve_use", "true", "forward subsumption in BVE"),
    integer(2042, "ksat.forward_effort", "100", "0", "1000000", "effort in per mille"),
    integer(2043, "ksat.glob_search_tick_counter", "100000", "0", "10000000", "global search tick counter"),
    flag(2044, "ksat.if_then_else_gates_use", "true", "extract and eliminate if-then-else gates"),
    flag(2045, "ksat.incremental_solv_use", "false", "enable incremental solving"),
    integer(2046, "ksat.input_lits_counter", "1000000", "0", "100000000", "counters of input lits in output (0 = hide)"),
    integer(2047, "ksat.log_level", "1", "0", "5", "logging level (1=on,2=more,3=check,4/5=mem)"),
    flag(2048, "ksat.metrics_use", "false", "Usign metrics for statistics"),
    integer(2049, "ksat.min_effort", "10", "0", "2123456789", "minimum absolute effort in millions"),
    flag(2050, "ksat.minimize_use", "true", "learned clause minimization"),
    integer(2051, "ksat.minimize_depth", "1000", "1", "1000000", "minimization depth"),
    integer(2052, "ksat.minimize_ticks", "1", "0", "1", "count ticks in minimize and shrink"),
    integer(2053, "ksat.mode_init", "1000", "10", "100000000", "initial focused conflicts limit"),
    flag(2054, "ksat.on_fly_strengthen_use", "true", "on-the-fly strengthening"),
    flag(2055, "ksat.phase_use", "true", "initial decision phase"),
    flag(2056, "ksat.phase_saving_use", "true", "enable phase saving"),
    flag(2057, "ksat.probing_use", "true", "enable probing"),
    integer(2058, "ksat.probe_init_interval", "100", "0", "2123456789", "initial probing interval"),
    integer(2059, "ksat.probe_interval", "100", "2", "2123456789", "probing interval"),
    integer(2060, "ksat.profile_level", "0", "0", "4", "profile level"),
    flag(2061, "ksat.promote_use", "true", "promote clauses"),
    flag(2062, "ksat.proof_use", "false", "enable proof (write to file)"),
    flag(2063, "ksat.quiet_mode_use", "false", "disable all messages"),
    flag(2064, "ksat.reduce_use", "true", "learned clause reduction"),
    integer(2065, "ksat.reduce_fraction", "75", "10", "100", "reduce fraction in percent"),
    integer(2066, "ksat.reduce_init_interval", "1000", "2", "100000", "initial reduce interval"),
    integer(2067, "ksat.reduce_interval", "1000", "2", "100000", "base reduce interval"),
    flag(2068, "ksat.reluctant_use", "true", "stable reluctant doubling restarting"),
    integer(2069, "ksat.reluctant_interval", "1024", "2", "32768", "reluctant interval"),
    integer(2070, "ksat.reluctant_limit", "1048576", "0", "1073741824", "reluctant limit (0=unlimited)"),
    flag(2071, "ksat.rephase_use", "true", "reinitialization of decision phases"),
    integer(2072, "ksat.rephase_init_interval", "1000", "10", "100000", "initial rephase interval"),
    integer(2073, "ksat.rephase_interval", "1000", "10", "100000", "base rephase interval"),
    flag(2074, "ksat.restart_use", "true", "enable restarts"),
    integer(2075, "ksat.restart_interval", "1", "1", "10000", "base restart interval"),
    integer(2076, "ksat.restart_margin", "10", "0", "25", "fast/slow margin in percent"),
    real(2077, "ksat.search_time_limit", "86400", "1.0", "1000000.0", "limit time for interrupting Solver algorithm (in seconds)"),
    integer(2078, "ksat.seed", "0", "0", "2123456789", "random seed"),
    integer(2079, "ksat.shrink", "3", "0", "3", "learned clauses (1=bin, 2=lrg, 3=rec)"),
    flag(2080, "ksat.simplify_use", "true", "enable probing and elimination"),
    integer(2081, "ksat.stable_mode", "1", "0", "2", "enable stable search mode"),
    flag(2082, "ksat.statistics_use", "false", "print complete statistics"),
    text(2083, "ksat.statistics_show_type", "", "Sets types of statistics to be displayed"),
    flag(2084, "ksat.substitute_use", "true", "equivalent literal substitution"),
    integer(2085, "ksat.substitute_effort", "10", "1", "1000", "effort in per mille"),
    integer(2086, "ksat.substitute_rounds", "2", "1", "100", "maximum substitution rounds"),
    integer(2087, "ksat.subsume_clause_limit", "1000", "1", "2123456789", "subsumption clause size limit"),
    integer(2088, "ksat.subsume_occur_limit", "1000", "0", "2123456789", "subsumption occurrence limit"),
    flag(2089, "ksat.sweep_use", "true", "enable SAT sweeping"),
    integer(2090, "ksat.sweep_clauses", "1024", "0", "2123456789", "environment clauses"),
    integer(2091, "ksat.sweep_depth", "1", "0", "2123456789", "environment depth"),
    integer(2092, "ksat.sweep_effort", "10", "0", "10000", "effort in per mille"),
    integer(2093, "ksat.sweep_flip_rounds", "1", "0", "2123456789", "flipping rounds"),
    integer(2094, "ksat.sweep_max_clauses", "4096", "2", "2123456789", "maximum environment clauses"),
    integer(2095, "ksat.sweep_max_depth", "2", "1", "2123456789", "maximum environment depth"),
    integer(2096, "ksat.sweep_max_vars", "128", "2", "2123456789", "maximum environment variables"),
    integer(2097, "ksat.sweep_vars", "128", "0", "2123456789", "environment variables"),
    integer(2098, "ksat.target_mode", "1", "0", "2", "target phases (1=stable, 2=focused)"),
    integer(2099, "ksat.tier1", "2", "1", "100", "learned clause tier one glue limit"),
    integer(2100, "ksat.tier2", "6", "1", "1000", "learned clause tier two glue limit"),
    flag(2101, "ksat.tumble_use", "true", "tumbled external indices order"),
    flag(2102, "ksat.univ_cnf_parser_use", "true", "Use universal CNF parser"),
    integer(2103, "ksat.verbose_level", "0", "0", "3", "verbosity level"),
    flag(2104, "ksat.vivify_use", "true", "vivify clauses"),
    integer(2105, "ksat.vivify_effort", "100", "0", "1000", "effort in per mille"),
    integer(2106, "ksat.vivify_irred", "1", "1", "100", "relative irredundant effort"),
    integer(2107, "ksat.vivify_tier1", "3", "1", "100", "relative tier1 effort"),
    integer(2108, "ksat.vivify_tier2", "6", "1", "100", "relative tier2 effort"),
    integer(2109, "ksat.walk_effort", "50", "0", "1000000", "effort in per mille"),
    flag(2110, "ksat.walk_initially_use", "false", "initial local search"),
    flag(2111, "ksat.warm_up_use", "true", "initialize phases by unit propagation"),
    flag(2112, "ksat.witness_output", "false", "witness (answer) output"),
    flag(2113, "ksat.witness_in_file", "false", "witness (answer) is written to file (*.w)"),
    flag(2114, "ksat.witness_binary_format", "false", "witness (answer) in binary format [01]"),};

// The single access point to the table. It sits in an unnamed namespace, so other source files
// reach the rows through the functions below. Being constexpr, it can be examined by the two
// assertions that follow, and a broken table stops the build instead of showing up in a run.
// Lookup, map, registration and reading share this one object, so a new row needs no change in
// them.
constexpr bh::store::param_table family(table);
// The ids run from 2001 to 2114, which makes 114 rows, and params::count has to say the same.
// Appending a row with id 2115 breaks the build until the count is raised to 115; the count and
// the table therefore change together.
static_assert(family.size() == params::count);
// Guards the rule that row i carries id 2001 + i: row 59 is 2060, ksat.profile_level. The size
// check alone would miss two swapped rows, since their number stays 114. A row put in the middle
// shifts every id after it, so the end of the table is the cheaper place for a new one.
static_assert(family.ids_in_order());

}  // namespace

// Gives the description of a parameter rather than a value for the run; the solver front end takes
// its values from the read functions below. The row is handed out as a pointer to const, so a
// caller can inspect it but not alter it through that pointer.
const param_entry* find_param_entry(bh::store::param id) noexcept { return family.find(id); }

// The map is returned by value and belongs to the caller. Changing it cannot alter the rows here,
// because the table is constant.
bh::store::param_map make_param_map() { return family.make_map(); }

// ksat_algorithm_impl::register_params forwards to this function, with the manager supplied by its
// caller. Each name in the table starts with "ksat.", the prefix init_multi_instance also passes
// to parse_pcs_data, so a new row should keep it. Renaming a row changes what the manager is
// offered, while code that reads by id compiles and runs without noticing.
void register_params(bh::store::i_param_manager& manager) { family.register_into(manager); }

// The id does not carry the kind of its row in the signature, so the caller has to pick the reader
// that matches: this one belongs to the flag rows. Three flags steer the front end directly.
// ksat.algorithm_enable is false by default and decides is_enabled, ksat.one_plus_one_use is read
// both when the instances are counted and when they are configured, and ksat.univ_cnf_parser_use
// chooses the DIMACS reader.
bool read_bool(bh::store::param id) { return family.read_bool(id); }
// For the integer rows. The signed 64-bit result matters to callers that subtract: with
// ksat.instance at 2, the term n - 3 in init_multi_instance is -1 and fails its test, where an
// unsigned type would wrap to a huge count. No upper bound in the table exceeds 2123456789, so a
// value within its bounds also fits the int that print_options casts to.
int64_t read_int(bh::store::param id) { return family.read_int(id); }
// For the real rows, of which the table has one: ksat.search_time_limit. It is given in seconds,
// so the default of 86400 is one day and the upper bound of 1000000.0 is about eleven and a half
// days.
double read_double(bh::store::param id) { return family.read_double(id); }
// For the text rows, ksat.configuration and ksat.statistics_show_type. Such a row has a default
// and a help text but no bounds, and the words listed in the help are not a constraint held by the
// table; code that reads the string has to deal with an unknown word itself.
std::string read_string(bh::store::param id) { return family.read_string(id); }

}  // namespace kis
