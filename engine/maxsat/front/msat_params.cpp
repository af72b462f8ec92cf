/*
 * Describes the msat. parameters in one compile-time table and answers typed reads of them by id.
 * Each row gives id, name, default as text and help, and the integer and real rows add a lowest
 * and a highest value. The family object wraps the table: make_param_map turns it into descriptors
 * for registration, and the four read functions pass an id straight to it. The reader has to match
 * the kind of row, for example read_int for 4024 but read_bool for 4023. Parameters of other
 * families take a separate path through the registry.
 */
#include "maxsat/front/msat_params.h"


namespace omsat {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 4001 + i.
constexpr bh::store::param_entry table[] = {
    flag(4001, "msat.algorithm_enable", "false", "Enable/disable Msat algorithm"),
    flag(4002, "msat.quiet_mode", "false", "Disable all messages"),
    flag(4003, "msat.profile_status", "false", "Enable/disable global profiling"),
    flag(4004, "msat.linear_search_bmo", "true", "BMO search"),
    flag(4005, "msat.core_g_reinit_solver", "true", "Reinitialise the SAT solver between core guided and linear phase"),
    flag(4006, "msat.core_g_var_resolution", "true", "Do varying resolution"),
    flag(4007, "msat.core_g_var_resolution_cg", "false", "Do varying resolution during core-guided search"),
    flag(4008, "msat.core_g_relax_stratific", "false", "Relax cores before lowering the stratification bound"),
    flag(4009, "msat.core_g_inc_var_resolut", "false",
         "Do varying resolution incrementally, without reinitialising the SAT solver"),
    flag(4010, "msat.prefatory_use", "false", "Using prefatory values of variables (warm variables)"),
    flag(4011, "msat.preprocess_use", "false", "Preprocess the instance prior to search"),
    flag(4012, "msat.preprocess_reconstruct", "false",
         "Reconstruct solutions before computing their costs (only applicable when preprocessing)"),
    flag(4013, "msat.preprocess_minimize", "true", "Minimize solutions locally after preprocessing"),
    flag(4014, "msat.print_soft", "false", "Controls if the unsatified soft clauses are printed at the end"),
    flag(4015, "msat.reset_timer_init_search", "false", "Restart global timer after initial search phase has completed"),
    flag(4016, "msat.univ_wcnf_parser_use", "true", "Use universal WCNF parser"),
    flag(4017, "msat.use_c_solver", "true", "Using CDST SAT solver"),
    flag(4018, "msat.wbo_symmetry", "true", "Symmetry breaking"),
    flag(4019, "msat.witness_output", "false", "Witness (answer) output. Print the found solution (printmodel)"),
    flag(4020, "msat.witness_in_file", "false", "Witness (answer) is written to file (logs/*.wd)"),
    flag(4021, "msat.witness_in_result_file", "false", "Witness (answer) is written to result file: <msat_result.w>"),
    flag(4022, "msat.witness_binary_format", "true", "Witness (answer) in binary format [01]"),
    flag(4023, "msat.witness_hard_in_file", "false",
         "Witness (answer) after hard part unsat check is written to file (logs/*.wd)"),
    integer(4024, "msat.verbose_level", "1", "0", "2", "Verbose level for log messages(0=minimal, 1=more, 2=yet more)"),
    integer(4025, "msat.msat_algorithm_type", "1", "0", "7",
            "Search algorithm (0=wbo, 1=CBLIN, 2=linear-su, 3=msu3, 4=part-msu3, 5=oll, 6=oll_iter, 7=best)"),
    integer(4026, "msat.partition_strategy", "2", "0", "2",
            "Partition strategy (0=sequential, 1=sequential-sorted, 2=binary) (only for unsat-based partition algorithms)"),
    integer(4027, "msat.graph_type", "2", "0", "2",
            "Graph type (0=vig, 1=cvig, 2=res) (only for unsat-based partition algorithms)"),
    integer(4028, "msat.cardinality_encoding", "1", "0", "2",
            "Cardinality encoding (0=cardinality networks, 1=totalizer, 2=modulo totalizer)"),
    integer(4029, "msat.amo_encoding", "0", "0", "1", "AMO encoding (0=Ladder, 1=)"),
    integer(4030, "msat.pb_encoding", "1", "0", "2", "PB encoding (0=SWC, 1=GTE, 2=Adder)"),
    integer(4031, "msat.wbo_formula_type", "0", "0", "1", "Type of formula (0=WCNF, 1=OPB)"),
    integer(4032, "msat.wbo_weight_strategy", "2", "0", "2",
            "Weight strategy (0=none, 1=weight-based, 2=diversity-based)"),
    integer(4033, "msat.wbo_symmetry_limit", "500000", "0", "2000000000",
            "Limit on the number of symmetry breaking clauses"),
    integer(4034, "msat.core_g_linear_strategy", "2", "0", "3",
            "Run sat-unsat search in conjunction with core-guided search (core-boosted search): (0=not at all, 1=first "
            "cores then sat-unsat search 2=only sat-unsat)"),
    integer(4035, "msat.preprocess_min_strategy", "0", "0", "2",
            "Strategy for solution minimization: 1=agressive (all solutions), 2=only the two first in each resolution: "
            "(0=only the best after each resolution)"),
    integer(4036, "msat.weight_scale_level", "6", "1", "10",
            "Base power multiplier (level) for fractional weights of clauses in WCNF"),
    real(4037, "msat.core_g_phase_limit", "2.0", "-1", "2000000000",
         "Time limit for core guided phase (sec): (-1=unlimited)"),
    real(4038, "msat.global_time_limit", "18005.0", "1.0", "864000.0", "Global time limit (sec)."),
    real(4039, "msat.preprocess_build_time", "34.0", "0.1", "6000.0", "Build time (time limit) for preprocessing (sec)"),
    real(4040, "msat.iter_exp_time_factor", "0.0", "0.0", "25.0", "Iteration exponent time limit factor (0.0 .. 25.0)"),
    text(4041, "msat.preprocess_techniques", "[u]#[uvsrgVGc]", "Preprocess techniques used (see documentation)"),
    text(4042, "msat.print_unsat_soft_file", "",
         "Print unsatisfied soft claueses in the solution found (optimal assignment)"),
};
// Built at compile time over the table above, so the rows exist once and serve both registration
// and reading. A new parameter needs a row here and a constant in the header, with count and
// last_id moved along.
constexpr bh::store::param_table family(table);
// Stops the build when table and header drift apart: a forgotten row breaks the size test, and a
// row out of place breaks the order test. Row 23, for instance, has to carry 4001 + 23 = 4024. The
// names are not compared, so two rows whose names were swapped would still pass, and neither is
// last_id.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

// Returns the map by value, built from the table on each call. It describes the parameters and
// their defaults; values in force come from the read functions below.
bh::store::param_map make_param_map() { return family.make_map(); }

// For the flag rows, 4001 to 4023. Their defaults are the texts "true" and "false" in the table.
bool read_bool(bh::store::param id) { return family.read_bool(id); }

// For the integer rows, 4024 to 4036. The result is 64 bits wide, so a caller that stores it in an
// int narrows it; the largest upper bound in the table, 2000000000 for 4033, still fits in 32
// bits.
int64_t read_int(bh::store::param id) { return family.read_int(id); }

// For the real rows, 4037 to 4040. The three time limits among them are in seconds, while 4040 is
// a plain factor.
double read_double(bh::store::param id) { return family.read_double(id); }

// For the text rows, 4041 and 4042, which have no bounds. The string is returned by value, so the
// caller owns it.
std::string read_string(bh::store::param id) { return family.read_string(id); }

// Goes to the registry rather than to family, because the table here knows nothing of ids outside
// 4001 to 4042. The caller supplies the fallback since no default of another family is at hand.
double read_foreign_double(bh::store::param id, double fallback) {
    // The lookup asks for the id together with the double type, and the value is read only from
    // the manager it returns.
    if (bh::store::param_manager* m = bh::store::registry_with(id, bh::store::type_double)) return m->get_double(id);
    // Reached when the lookup gave no manager; the caller cannot tell this from a registered value
    // equal to the fallback.
    return fallback;
}

}  // namespace omsat
