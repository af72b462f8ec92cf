/*
 * Defines the encoder's settings as one compile-time table of ids, names, defaults and
 * descriptions, with limits for the integer ones. The parameter table object built over it answers
 * lookups, builds the parameter map, registers the entries with a manager and performs the typed
 * reads. The compiler's start-up parameters are then filled by reading selected settings by id
 * through those same functions. A new setting therefore needs its table entry and its id to be
 * added together.
 */
#include "encoder/front/encoder_params.h"

#include "framework/log.h"

namespace bh::enc {

namespace {

using namespace bh::store::entries;
using bh::store::param_entry;

// In id order: entry i has the id 201 + i.
constexpr param_entry table[] = {
    flag(201, "encd.encoder_enable", "true", "Enable/disable BH encoder"),
    flag(202, "encd.result_to_file", "false", "Saving W/CNF result to file (in <logs> folder)"),
    flag(203, "encd.var_indexes_to_file", "false", "Saving indexes of variables to file (in <logs> folder)"),
    flag(204, "encd.constraint_ids_to_file", "false", "Saving constraint identifiers to file (in <logs> folder)"),
    flag(205, "encd.hard_constr_to_file", "false", "Saving hard constraints to file (in <logs> folder)"),
    flag(206, "encd.soft_constr_to_file", "false", "Saving soft constraints to file (in <logs> folder)"),
    flag(207, "encd.enable_simplification", "false", "Enable/disable formula simplification"),
    flag(208, "encd.enable_tseytin", "true", "Enable/disable Tseytin transformation for formula"),
    flag(209, "encd.debug_mode_use", "false", "Force use of debug mode"),
    flag(210, "encd.show_expression", "false", "Show in log all input expression and foralls"),
    flag(211, "encd.clear_compiles_after_generat", "true", "Clear compiles data after CNF generation"),
    flag(212, "encd.multithreading_auto", "true", "Multithreading in automatic mode"),
    flag(213, "encd.create_aux_var_names", "false", "Creation auxiliary variable names (bx, pb) in CNF comments"),
    flag(214, "encd.metrics_to_log", "false", "Output all metrics to common log"),
    flag(215, "encd.metrics_to_file", "false", "Saving all metrics to metrics file (in <logs> folder)"),
    text(216, "encd.metrics_log_level", "none",
         "Logging level for BH encoder metrics (none, generation_info, generation_detail, generation_deep, debug, "
         "deep_debug)"),
    integer(217, "encd.generate_ast_threads", "1", "1", "64", "Number of threads generating AST"),
    integer(218, "encd.checking_ast_threads", "1", "1", "64", "Number of threads checking AST"),
    integer(219, "encd.generate_forall_threads", "1", "1", "64", "Number of threads generating foralls"),
    integer(220, "encd.generate_template_threads", "1", "1", "64", "Number of threads generating templates"),
    integer(221, "encd.generate_constraint_threads", "1", "1", "64", "Number of threads generating constraints"),
};

// Wraps the table without copying its data into each function below. The assertion stops the build
// if the number of entries, the first id or the id order departs from the params constants, so a
// forgotten or misplaced entry cannot go unnoticed.
constexpr bh::store::param_table family(table);
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

const bh::store::param_entry* find_param_entry(bh::store::param id) noexcept { return family.find(id); }

bh::store::param_map make_param_map() { return family.make_map(); }

void register_params(bh::store::i_param_manager& manager) { family.register_into(manager); }

bool read_bool(bh::store::param id) { return family.read_bool(id); }

int64_t read_int(bh::store::param id) { return family.read_int(id); }

std::string read_string(bh::store::param id) { return family.read_string(id); }

// Takes a copy of the current values, so a setting changed afterwards has no effect on this object
// until it is filled again.
void compiler_init_param::fill_from_param_mng() {
    enable_simplification = read_bool(params::enable_simplification);
    enable_tseytin = read_bool(params::enable_tseytin);
    // The read yields 64 bits. The declared range of 1 to 64 fits easily into the narrower field.
    constraint_threads = static_cast<int32_t>(read_int(params::generate_constraint_threads));
    result_to_file = read_bool(params::result_to_file);
    var_indexes_to_file = read_bool(params::var_indexes_to_file);
    constraint_ids_to_file = read_bool(params::constraint_ids_to_file);
    // There may be no current log manager, in which case the file name is left empty.
    bh::logs::log_manager* lm = bh::logs::current_log_manager();
    log_file_name = lm ? lm->get_log_file_name() : std::string();
    // Logged after the fields are set, so the line shows the values actually held. Booleans are
    // turned into words to match the %s conversions.
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "formula encoder : Simplification = %s; Tseytin = %s; Constraint encoding threads = %d",
           enable_simplification ? "true" : "false", enable_tseytin ? "true" : "false", constraint_threads);
}

}  // namespace bh::enc
