/*
 * Runs one GLCS solve from input to result. The expected order is init_memory, which makes the
 * solver and hands it the parser, then init for its parameters, then app_main. app_main takes a
 * storage supplied from outside or parses the input file, copies variables and clauses into the
 * solver, solves once and keeps the status and witness. The CNF storage is the meeting point: both
 * parsing routes fill it and add_clauses_to_solver reads it. Failures are logged and come back as
 * false, or as the error status from app_main.
 */
#include "sat/glcs/front/glcs_algorithm.h"

#include <new>
#include <string>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/timer.h"
#include "model/cnf_parser.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/glcs_params.h"

namespace glcs {

namespace {

constexpr auto unit = bh::logs::unit_glcs;
constexpr int error_code = static_cast<int>(bh::result_status::error);

}  // namespace

// The registered default is false, so the algorithm stays off until the parameter is set.
bool glcs_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

glcs_algorithm_impl::glcs_algorithm_impl() { short_name_ = "GLCS"; }

glcs_algorithm_impl::~glcs_algorithm_impl() { solver_.reset(); }

const char* glcs_algorithm_impl::get_name() const { return "Glcs - simple CDCL SAT Solver"; }
const char* glcs_algorithm_impl::get_version() const { return "4.2.1"; }
const char* glcs_algorithm_impl::get_notice() const { return "Part of the tesmire optimisation engine."; }

// The glcs:: qualifier is needed: a plain register_params here would find this member function
// first and call itself without end.
void glcs_algorithm_impl::register_params(bh::store::i_param_manager& manager) { glcs::register_params(manager); }

bool glcs_algorithm_impl::init_memory() {
    if (!algorithm_general::init_memory()) return false;
    if (solver_) BH_LOG(bh::logs::notice, unit, "Previous <gs_solver> will be destroyed.");
    std::shared_ptr<gs_solver> fresh;
    try {
        fresh = std::make_shared<gs_solver>(short_name_ + "_algorithm");
    } catch (const std::bad_alloc&) {
        fresh.reset();
    }
    // A failed allocation leaves fresh null, so the previous solver is dropped in that case as
    // well and solver_ never keeps a stale one.
    solver_ = std::move(fresh);
    if (!solver_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for gs_solver!");
        return false;
    }
    // parse_dimacs reads through this pointer, so cnf_parser_ has to be set before init_memory
    // runs; a parser assigned to cnf_parser_ later would not reach the solver.
    solver_->input_parser = cnf_parser_;
    return true;
}

bool glcs_algorithm_impl::init() {
    if (!solver_) {
        BH_LOG(bh::logs::error, unit, "gs_solver is not initialized");
        return false;
    }
    const bool result = solver_->init_parameters();
    set_initialized(true);
    return result;
}

void glcs_algorithm_impl::release() {
    // After this, init and app_main fail on the null solver until init_memory has made a new one.
    // Anyone who still holds the shared pointer from get_solver keeps the old solver alive.
    solver_.reset();
    set_initialized(false);
}

bool glcs_algorithm_impl::parse_input() {
    if (!cnf_parser_ || input_cnf_file_.empty()) {
        BH_LOG(bh::logs::error, unit, "CNF file name is empty");
        return false;
    }
    // Both readers below work through cnf_parser_, so the file name must be set before either of
    // them starts.
    cnf_parser_->set_cnf_file_name(input_cnf_file_);
    BH_LOG(bh::logs::notice, unit,
           "----- ------------------------------ [SECTION = parsing] -------------------------------------------");
    bh::events::timer t;
    t.start();
    bool ok = false;
    // The parameter defaults to true, which picks the universal parser. Only the other route needs
    // solver_, and a null solver there counts as a failed parse.
    if (read_bool(params::univ_cnf_parser_use)) ok = cnf_parser_->parse_cnf_data();
    else ok = solver_ && solver_->parse_dimacs();
    t.stop();
    BH_LOG(bh::logs::info, unit, "Parsing is finished. Parsing duration = %s",
           bh::format_duration(static_cast<uint64_t>(t.stop_time - t.start_time)));
    if (ok) {
        cnf_parser_->check_input_data_format(bh::sat::input_sat_format::cnf, short_name_);
        // A successful read is not yet success: final_check has the last word on the result.
        return cnf_parser_->final_check();
    }
    BH_LOG(bh::logs::error, unit, "Parsing DIMACS file failed: <%s>", input_cnf_file_);
    return false;
}

bool glcs_algorithm_impl::add_clauses_to_solver(const std::shared_ptr<bh::sat::cnf_storage>& store) {
    if (!store || !store->usable_as_input()) {
        BH_LOG(bh::logs::warning, unit, "Input CNF storage is empty: %s",
               store ? store->to_string().c_str() : "<null>");
        return false;
    }
    if (!solver_) {
        BH_LOG(bh::logs::error, unit, "gs_solver is missing!");
        return false;
    }
    gs_solver& solver = *solver_;
    // Variables up to the larger of the header count and the largest seen:
    // a clause must never name a variable the solver lacks.
    const uint64_t header_vars = store->get_variable_count();
    const uint64_t seen_vars = store->get_received_variable_max_value();
    // With a header of 3 variables and a clause that uses variable 5, five variables are made.
    // With a header of 10 and the same clause, ten are made, so unused variables exist in the
    // solver too.
    const uint64_t vars = header_vars > seen_vars ? header_vars : seen_vars;
    // Past max_var_index a literal no longer fits a Lit.
    const uint64_t limit = static_cast<uint64_t>(max_var_index);
    if (vars > limit) {
        BH_LOG(bh::logs::error, unit, "Too many variables: %zu (at most %zu). (%d)", static_cast<size_t>(vars),
               static_cast<size_t>(limit), error_code);
        return false;
    }
    const uint64_t clause_count = store->get_clause_count();
    // A rough estimate of 96 bytes a variable and 8 for each literal and clause. For 1000
    // variables, 12000 literals and 4000 clauses it gives 96000 + 96000 + 32000 = 224000 bytes.
    // The check comes before the first reservation, so a refusal leaves the solver untouched.
    const uint64_t bytes = vars * 96 + store->get_input_lit_count() * 8 + clause_count * 8;
    if (!bh::sys::can_reserve(static_cast<size_t>(bytes))) {
        BH_LOG(bh::logs::error, unit, "Not enough memory for %zu variables and %zu clauses. (%d)",
               static_cast<size_t>(vars), static_cast<size_t>(clause_count), error_code);
        return false;
    }
    solver.reserve_vars(vars);
    // Room for the clauses that arrived at most: a header count of up to
    // 2^64 that no clause backs would overflow the reservation.
    solver.reserve_clauses(clause_count < store->get_received_clause_count() ? clause_count
                                                                             : store->get_received_clause_count());
    // Variables must exist before the clauses that name them. The loop stops at the first failure
    // instead of trying the remaining ones.
    for (uint64_t i = 0; i < vars && !solver.is_failed(); ++i) solver.new_var(true, true);
    if (solver.is_failed()) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error while creating %zu variables. (%d)",
               static_cast<size_t>(vars), error_code);
        return false;
    }
    bh::bh_vector<Lit> clause;
    for (int32_t x : store->get_input_lits()) {
        if (x != 0) {
            // Widened before negation, because the negative of the smallest int32_t does not fit
            // in 32 bits.
            const int64_t a = x < 0 ? -static_cast<int64_t>(x) : x;
            // Variable numbers start at 1 in the storage and at 0 in a Lit, whose lowest bit is
            // the sign: 1 becomes 0, -1 becomes 1, 3 becomes 4 and -3 becomes 5.
            clause.push_back(static_cast<Lit>(2 * (a - 1) + (x < 0 ? 1 : 0)));
            continue;
        }
        if (clause.empty()) {
            // The empty clause: the solver takes it as the contradiction it is.
            BH_LOG(bh::logs::notice, unit, "Input CNF storage holds an empty clause: the formula is unsatisfiable.");
            solver.add_clause_internal(clause);
            continue;
        }
        solver.add_clause_internal(clause);
        clause.clear();
        if (solver.is_failed()) {
            BH_LOG(bh::logs::error, unit, "Memory allocation error while adding clauses. (%d)", error_code);
            return false;
        }
    }
    store->check_cleaning_clauses();
    return true;
}

int glcs_algorithm_impl::app_main() try {
    result_status_ = bh::result_status::unknown;
    const auto fail = [this]() {
        result_status_ = bh::result_status::error;
        return error_code;
    };
    if (!solver_) {
        BH_LOG(bh::logs::error, unit, "gs_solver is missing!");
        return fail();
    }
    std::shared_ptr<bh::sat::cnf_storage> store;
    bool read = false;
    // A supplied storage wins over the input file, which is then not read. Its model name replaces
    // the file name, and the parser is pointed at the same storage so that both agree.
    if (cnf_storage_) {
        store = cnf_storage_;
        read = store->check_usable_input();
        if (read) {
            input_cnf_file_ = store->get_model_name();
            if (cnf_parser_) cnf_parser_->set_cnf_storage(store);
        }
    } else {
        read = parse_input();
        store = cnf_parser_ ? cnf_parser_->get_cnf_storage() : nullptr;
    }
    // Tested before read, so that a missing storage gets its own message even when parsing failed
    // as well.
    if (!store) {
        BH_LOG(bh::logs::error, unit, "CNF storage is empty. (%d)", error_code);
        return fail();
    }
    if (!read) {
        BH_LOG(bh::logs::error, unit, "Failed to parse input CNF file <%s>. (%d)", input_cnf_file_, error_code);
        return fail();
    }
    if (!add_clauses_to_solver(store)) return fail();

    gs_solver& solver = *solver_;
    // Limits and assumptions left on the solver would restrict this run, so both are cleared
    // before solving.
    solver.clear_budgets();
    solver.assumptions.clear();
    const bh::result_status status = solver.solve_(true, false);
    result_status_ = status;
    BH_LOG(bh::logs::notice, unit,
           "----- ------------------------------ [SECTION = result] --------------------------------------------");
    BH_LOG(bh::logs::info, unit, "%s solving total time = %.3f (sec)", short_name_, solver.last_solve_seconds);
    witness_ = solver.witness;
    solver.printStats();
    if (status == bh::result_status::sat) solver.print_model(bh::result_status::sat);
    // The return value is the same status as result_status_, as a number; the error paths keep the
    // two equal in the same way.
    return static_cast<int>(status);
} catch (const std::bad_alloc&) {
    // Out of memory ends the run with the error status, not an exception.
    BH_LOG(bh::logs::error, unit, "Memory allocation error during the GLCS run. (%d)", error_code);
    // The fail helper is a local of the function body and out of scope in this handler, so the
    // status is set by hand.
    result_status_ = bh::result_status::error;
    return error_code;
}

}  // namespace glcs
