/*
 * Holds the descriptors of the glcs. parameters in one compile-time table and answers lookups,
 * registration and typed reads from it. Each entry carries its id, its full name, the default, for
 * numbers the lower and upper bound, and a description; the values are written as text. The
 * functions at the end pass their call on to one param_table built over the entries, so defaults
 * and bounds are stated in a single place. Callers name a parameter by its constant in params, and
 * the ids tie those constants to the entries.
 */
#include "sat/glcs/front/glcs_params.h"


namespace glcs {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 3001 + i.
constexpr param_entry table[] = {
    flag(3001, "glcs.algorithm_enable", "false", "Enable/disable Glcs algorithm"),
    flag(3002, "glcs.quiet_mode", "false", "Disable all messages"),
    flag(3003, "glcs.profile_status", "false", "Enable/disable global profiling"),
    integer(3004, "glcs.verbose_level", "0", "0", "2", "Verbose level for log messages"),
    flag(3005, "glcs.adapt", "true", "Adapt dynamically stategies after conflicts_threshold (1000.000) conflicts"),
    flag(3006, "glcs.core_lbd_use", "false", "Use core-LBD strategy (keep all LBD<=co and remove half of firstreduceDB other learnt clauses [reduce]"),
    flag(3007, "glcs.fix_rand_phase_restart", "false", "Fixes the first 7 levels at random phase"),
    flag(3008, "glcs.force_unsat", "true", "Force the phase for UNSAT"),
    flag(3009, "glcs.glu_reduction", "true", "Strategy to fire clause database reduction (must be false to fire core-LBD strategy)"),
    flag(3010, "glcs.lcm", "true", "Use inprocessing vivify"),
    flag(3011, "glcs.lcm_update_lbd", "false", "Updates LBD when doing LCM"),
    flag(3012, "glcs.luby_restart", "false", "Use the Luby restart sequence"),
    flag(3013, "glcs.no_reused_clauses", "false", "Dont export directly reused clauses [parallel,unstable]"),
    flag(3014, "glcs.peer_sharing", "false", "Peer strategy for sharing clauses (exploratory feature) [parallel,unstable]"),
    flag(3015, "glcs.remove_older", "false", "When the FIFO for exchanging clauses between threads is full, remove older clauses [parallel]"),
    flag(3016, "glcs.rnd_init_act", "false", "Randomize the initial activity"),
    flag(3017, "glcs.show_statistics", "true", "Show solutions statistics"),
    flag(3018, "glcs.univ_cnf_parser_use", "true", "Use universal CNF parser"),
    flag(3019, "glcs.use_asymm", "false", "Shrink clauses by asymmetric branching. [Simp]"),
    flag(3020, "glcs.use_elim", "false", "Perform variable elimination. [Simp]"),
    flag(3021, "glcs.use_rchecks", "true", "Check if a clause is already implied. (costly) [Simp]"),
    flag(3022, "glcs.witness_output", "false", "Witness (answer) output"),
    flag(3023, "glcs.witness_in_file", "false", "Witness (answer) is written to file (*.w)"),
    flag(3024, "glcs.witness_binary_format", "false", "Witness (answer) in binary format [01]"),
    integer(3025, "glcs.ccmin_mode", "2", "0", "2", "Controls conflict clause minimization (0=none, 1=basic, 2=deep)"),
    integer(3026, "glcs.core_lbd_limit", "5", "2", "2000000000", "Core-LBD strategy: all learnt clauses with LBD<=co are permanent [reduce]"),
    integer(3027, "glcs.clause_lim", "20", "-1", "2000000000", "Variables are not eliminated if it produces a resolvent with a length above this limit. -1 means no limit [Simp]"),
    integer(3028, "glcs.fifo_size_core", "100000", "10", "2000000000", "Size of the FIFO structure for exchanging clauses between threads, by threads [parallel]"),
    integer(3029, "glcs.first_reduce_db", "2000", "0", "2000000000", "The number of conflicts before the first reduce DB ,or the size of leernts if the core-LBD strategy is used) [reduce]"),
    integer(3030, "glcs.grow_clauses", "0", "0", "2000000000", "Allow a variable elimination step to grow by a number of clauses. [Simp]"),
    integer(3031, "glcs.inc_reduce_db", "300", "0", "2000000000", "Increment for reduce DB [reduce]"),
    integer(3032, "glcs.lbd_frozen_clause", "30", "0", "2000000000", "Protect clauses if their LBD decrease and is lower than (for one turn) [reduce]"),
    integer(3033, "glcs.lbd_minim_clause", "6", "3", "2000000000", "The min LBD required to minimize clause"),
    integer(3034, "glcs.luby_restart_factor", "100", "1", "2000000000", "Luby restart factor [reduce]"),
    integer(3035, "glcs.max_memory", "20000", "0", "2000000000", "Maximum memory to use (in Mb, 0 for no software limit) [parallel]"),
    integer(3036, "glcs.max_solvers", "4", "0", "48", "Maximum number of core threads to ask for (when nbthreads=0) [parallel]"),
    integer(3037, "glcs.phase_saving", "2", "0", "2", "Controls the level of phase saving (0=none, 1=limited, 2=full)"),
    integer(3038, "glcs.rand_phase_restart", "0", "0", "3", "The amount of randomization for the phase at each restart (0=none, 1=first branch, 2=first branch (no bad clauses), 3=first branch (only initial clauses)"),
    integer(3039, "glcs.rand_seed", "91648253", "0", "2000000000", "Used by the random variable selection"),
    integer(3040, "glcs.restart_inc", "2", "1", "2000000000", "Restart interval increase factor"),
    integer(3041, "glcs.size_lbd_queue", "50", "10", "2000000000", "The size of moving average for LBD [restart]"),
    integer(3042, "glcs.size_minim_clause", "30", "3", "2000000000", "The min size required to minimize clause"),
    integer(3043, "glcs.size_trail_queue", "5000", "10", "2000000000", "The size of moving average for trail [restart]"),
    integer(3044, "glcs.solver_multithreads", "0", "0", "48", "Number of core threads for syrup (0 for automatic) [parallel]"),
    integer(3045, "glcs.spec_inc_reduce_db", "1000", "0", "2000000000", "Special increment for reduce DB [reduce]"),
    integer(3046, "glcs.stats_interval", "5", "0", "10000", "Seconds (real time) between two stats reports [parallel]"),
    integer(3047, "glcs.subsump_lim", "1000", "-1", "2000000000", "Do not check if subsumption against a clause larger than this. -1 means no limit. [Simp]"),
    real(3048, "glcs.clause_decay", "0.999", "0.0", "1.0", "The clause activity decay factor"),
    real(3049, "glcs.garbage_frac", "0.2", "0.0", "2000000000.0", "The fraction of wasted memory allowed before a garbage collection is triggered"),
    real(3050, "glcs.k_restart", "0.8", "0.0", "1.0", "The constant used to force restart"),
    real(3051, "glcs.max_var_decay", "0.95", "0.0", "1.0", "The variable activity decay factor"),
    real(3052, "glcs.r_restart", "1.4", "1.0", "5.0", "The constant used to block restart"),
    real(3053, "glcs.rand_var_freq", "0.0", "0.0", "1.0", "The frequency with which the decision heuristic tries to choose a random variable"),
    real(3054, "glcs.search_time_limit", "3600.0", "1.0", "864000.0", "Time limit for single search (sec) [reduce]"),
    real(3055, "glcs.simp_garbage_frac", "0.5", "0.0", "2000000000.0", "The fraction of wasted memory allowed before a garbage collection is triggered during simplification. [Simp]"),
    real(3056, "glcs.var_decay", "0.8", "0.0", "1.0", "The variable activity decay factor (starting point)"),
};

// Built at compile time, so it is ready before any constructor of a static object runs, and
// nothing can change it at run time. The bounds belong to single entries: nothing in the table
// relates two parameters, such as var_decay with its default of 0.8 and max_var_decay with 0.95.
constexpr bh::store::param_table family(table);
// Breaks the build when the table and the constants in params drift apart in size, first id or
// order. A new parameter therefore goes at the end as 3057, together with its constant and a count
// of 57; last_id is not compared here and has to be raised by hand. Only ids are checked, so a
// name or default put in the wrong entry still compiles. With the ids in order, an id gives its
// position by subtraction: 3037 - 3001 = 36 is the entry of phase_saving.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

// The result refers to constant data that lives as long as the program, so the caller must not
// free it. Test it for null before use when the id may come from another family.
const param_entry* find_param_entry(bh::store::param id) noexcept { return family.find(id); }

// Returned by value, so the caller gets a map object of its own.
bh::store::param_map make_param_map() { return family.make_map(); }

// glcs_algorithm_impl::register_params forwards to this function, so the family reaches a manager
// in the same way through either one.
void register_params(bh::store::i_param_manager& manager) { family.register_into(manager); }

// Meant for the entries made with flag, which are 3001 to 3003 and 3005 to 3024; 3004 lies between
// them but is an integer. parse_input picks its parser with such a read, and while nothing is
// registered it gets the default "true" of univ_cnf_parser_use.
bool read_bool(bh::store::param id) { return family.read_bool(id); }

// For the entries made with integer: 3004 and 3025 to 3047. Keep the result signed, since
// clause_lim and subsump_lim accept -1 for no limit, and an unsigned copy would turn that into a
// huge one. Some zeros are special as well: max_memory takes 0 as no limit and solver_multithreads
// takes it as automatic.
int64_t read_int(bh::store::param id) { return family.read_int(id); }

// For the entries made with real, 3048 to 3056. Their bounds differ: the decay factors stay within
// 0.0 to 1.0, r_restart within 1.0 to 5.0, and search_time_limit counts seconds from 1.0 to
// 864000.0.
double read_double(bh::store::param id) { return family.read_double(id); }

}  // namespace glcs
