/*
 * Runs one solve from input to result around a cd_solver. The clauses come from a storage object
 * handed in or from a DIMACS file, and go into the solver after the variables are reserved and an
 * optional propagator is connected. The run then does a single search or, when the solver holds
 * cubes, solves them one after another under assumptions, feeding each refuted cube's core back as
 * a clause. init_memory() has to create the solver before init() and app_main() can use it.
 * Failures and exhausted memory end as an error status, held in result_status_ and returned.
 */
#include "sat/cdst/front/cdst_algorithm.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "base/message_ring.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "model/propagator_data.h"
#include "sat/cdst/propagator/propagator_one.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/solver.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;
constexpr int error_code = static_cast<int>(bh::result_status::error);

// Falls back to a file system object of its own when no shared services exist, so the check also
// works without them.
bool file_readable(const std::string& path) {
    if (bh::app_services* s = bh::services()) return s->file_system.exists(path, 4);
    bh::fs::file_system own;
    return own.exists(path, 4);
}

// A whole of 0 gives 0 instead of a division by zero; 3 of 4 gives 75.
double percent(size_t part, size_t whole) {
    return whole ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

}  // namespace

bool cdst_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

cdst_algorithm_impl::cdst_algorithm_impl() { short_name_ = "CDST"; }

cdst_algorithm_impl::~cdst_algorithm_impl() {
    // The propagator was handed a plain pointer to the solver in app_main, so this reference to it
    // is let go before the solver's.
    propagator_.reset();
    solver_.reset();
}

const char* cdst_algorithm_impl::get_name() const { return "CDST Radically Simplified CDCL SAT Solver"; }
const char* cdst_algorithm_impl::get_version() const { return "1.8.0"; }
const char* cdst_algorithm_impl::get_notice() const { return "Part of the tesmire optimisation engine."; }

void cdst_algorithm_impl::register_params(bh::store::i_param_manager& manager) { cdst::register_params(manager); }

// Replaces any earlier solver with a new one. Exhausted memory is turned into a null pointer, so
// the caller sees false and not an exception, and the old solver is gone in that case too.
bool cdst_algorithm_impl::init_memory() {
    if (!algorithm_general::init_memory()) return false;
    if (solver_) BH_LOG(bh::logs::notice, unit, "Previous <cd_solver> will be destroyed.");
    std::shared_ptr<cd_solver> fresh;
    try {
        fresh = std::make_shared<cd_solver>();
    } catch (const std::bad_alloc&) {
        fresh.reset();
    }
    solver_ = std::move(fresh);
    if (solver_) {
        solver_->set_name(short_name_ + "_algorithm");
        solver_->set_reader(cnf_parser_);
        return true;
    }
    BH_LOG(bh::logs::error, unit, "Memory allocation error for cd_solver!");
    return false;
}

// The return value tells whether the solver was reset; without a solver it is false. The object is
// marked as initialised in either case, so callers need the result.
bool cdst_algorithm_impl::init() {
    parser_kind_ = 1;
    const bool result = solver_ ? solver_->reset() : false;
    set_initialized(true);
    return result;
}

void cdst_algorithm_impl::release() {
    solver_.reset();
    set_initialized(false);
}

// The function-level try turns std::bad_alloc from any step into the error status. Otherwise the
// return value is the solver's result, such as 10 for satisfiable and 20 for unsatisfiable, or the
// error code from fail().
int cdst_algorithm_impl::app_main() try {
    result_status_ = bh::result_status::unknown;
    const auto fail = [this]() {
        result_status_ = bh::result_status::error;
        return error_code;
    };
    if (!solver_ || !cnf_parser_) return fail();
    cd_solver& solver = *solver_;

    // Input: the clause store handed in, else the DIMACS file.
    std::shared_ptr<bh::sat::cnf_storage> store;
    bool usable = false;
    // A store that is handed in takes precedence over the file name, and the parser is pointed at
    // it so that later steps see the same clauses.
    if (cnf_storage_) {
        store = cnf_storage_;
        usable = store->check_usable_input();
        if (usable) {
            input_cnf_file_ = store->get_model_name();
            cnf_parser_->set_cnf_storage(store);
        }
    } else if (!input_cnf_file_.empty() && !file_readable(input_cnf_file_)) {
        BH_LOG(bh::logs::error, unit, "DIMACS input file <%s> does not exist. (%d)", input_cnf_file_, error_code);
        return fail();
    } else {
        usable = parse_input();
        store = cnf_parser_->get_cnf_storage();
        solver.set_input_path(input_cnf_file_);
    }
    // store is still null if the parser produced none; this is tested before usable so that the
    // log names the right cause.
    if (!store) {
        BH_LOG(bh::logs::error, unit, "CNF storage is empty. (%d)", error_code);
        return fail();
    }
    if (!usable) {
        BH_LOG(bh::logs::error, unit, "Failed to parse input CNF file <%s>. (%d)", input_cnf_file_, error_code);
        return fail();
    }

    const std::string solution_file = bh::store::read_string(bh::params::input_solut_file);
    if (!solution_file.empty() && !file_readable(solution_file)) {
        BH_LOG(bh::logs::error, unit, "Solution file <%s> does not exist.", solution_file);
        return fail();
    }
    const bool check_solution = read_bool(params::check_internal);
    if (read_int(params::verbose_level) > 0 && !read_bool(params::quiet_mode)) solver.section("proof tracing");

    // The linear-constraint propagator.
    const bool propagator_use = read_bool(params::extern_propagator_use);
    propagator_.reset();
    if (propagator_use) {
        const std::shared_ptr<bh::sat::propagator_data> data = store->get_propagator_data();
        const auto propagator = std::make_shared<propagator_one>();
        propagator_ = propagator;
        // Without constraint data the propagator object exists but is not connected, and the
        // search runs without it.
        if (data) {
            if (!propagator->init(*data, read_bool(params::propagat_lazy),
                                  static_cast<int>(read_int(params::propagat_freq)))) {
                BH_LOG(bh::logs::warning, unit, "Failed to initialize external propagator");
                return fail();
            }
            solver.connect_external_propagator(propagator_);
            propagator->connect_solver(&solver);
            External& external = *solver.get_external();
            // A variable is observed only if the solver accepts it as a literal in its present
            // state; others are skipped without an error.
            for (const int v : propagator->variables())
                if (solver.require_valid_or_solving_state() && solver.require_valid_lit(v))
                    external.observe_variable(v);
        }
    }

    // The clauses: input clause i gets the id i.
    solver.section("creating clauses");
    if (!solver.reserve_vars(static_cast<int>(store->get_variable_count()))) return fail();
    InternalState& internal = *solver.get_internal();
    const auto clause_count = static_cast<int32_t>(store->get_clause_count());
    // The input clauses take the ids 1 to clause_count. Setting last_clause_id to the count makes
    // later ids start above them: with 100 input clauses the next new id is 101.
    internal.reserved_ids = clause_count;
    internal.last_clause_id = clause_count;
    // The literals of a store this run parsed itself are read once: they go
    // before the watches are attached, not after the search.
    const bool own_store = !cnf_storage_;
    // Captures store by reference, so it may be called only while this function is running. A
    // store owned by the caller is left untouched.
    const std::function<void()> released = [&store, own_store]() {
        if (own_store) store->clear_clauses();
    };
    // A false result alone does not end the run; it does so only when the solver also reports that
    // memory ran out.
    if (!solver.add_clauses(store->get_input_lits(), released) && solver.memory_failed()) return fail();

    // A phase is just the value tried first for a variable, so a bad prefatory value can slow the
    // search but cannot change the answer.
    if (read_bool(params::prefatory_use) && store->get_prefatory_size() > 0) {
        for (int32_t lit : store->get_prefatory_set()) solver.set_phase(lit);
        BH_LOG(bh::logs::info, unit, "Prefatory values (count = %zd) were added to solver (as phases).",
               static_cast<ptrdiff_t>(store->get_prefatory_size()));
    }
    store->check_cleaning_clauses();

    // With a solution file and the internal check both on, the run ends here: the status from
    // reading the solution is the result, and no search is made.
    if (!solution_file.empty() && check_solution) {
        solver.section("parsing solution");
        const bh::result_status r = solver.read_solution(solution_file);
        if (r == bh::result_status::error) {
            BH_LOG(bh::logs::error, unit, "Reading solution error.");
            return fail();
        }
        solver.section("exit");
        result_status_ = r;
        return static_cast<int>(r);
    }

    BH_LOG(bh::logs::info, unit, "%s Solver search time limit = %.1f (sec)", "CDST", internal.search_time_limit);
    int result = 0;
    if (!solver.has_cubes()) {
        solver.section("solving");
        result = solver.solve();
    } else {
        result = static_cast<int>(incremental_cubes());
        if (result == 0 || result == 20)
            BH_LOG(bh::logs::warning, unit, "Failed to read incremental cubes. Result = %d (%s)", result,
                   bh::sat_status_name(static_cast<bh::result_status>(result)));
    }

    solver.print_statistics();
    if (solver.get_state() != static_cast<int32_t>(main_state::DELETING) && solver.require_valid_or_solving_state()) {
        solver.section("resources");
        internal.print_resource_usage();
    }
    solver.section("result");
    witness_ = solver.get_witness();
    BH_LOG(bh::logs::info, unit, "Number of variables = %d", static_cast<int>(store->get_variable_count()));
    // Only a satisfiable result (10) has a model to print.
    if (result == 10) solver.print_witness(bh::result_status::sat);
    result_status_ = static_cast<bh::result_status>(result);
    return result;
} catch (const std::bad_alloc&) {
    // The locals of the function are already destroyed in this handler, so the status is set
    // through the member and not through fail().
    BH_LOG(bh::logs::error, unit, "Memory allocation error during the CDST run. (%d)", error_code);
    result_status_ = bh::result_status::error;
    return error_code;
}

// read_dimacs() works through the parser given to the solver in init_memory(), so the input kind
// and file name must be set on the parser before it is called. Success also needs the parser's
// final check to pass.
bool cdst_algorithm_impl::parse_input() {
    if (!cnf_parser_ || input_cnf_file_.empty()) {
        BH_LOG(bh::logs::error, unit, "Input CNF file is empty.");
        return false;
    }
    solver_->section("parsing input");
    cnf_parser_->set_input_kind(parser_kind_);
    cnf_parser_->set_cnf_file_name(input_cnf_file_);
    if (solver_->read_dimacs()) {
        cnf_parser_->check_input_data_format(bh::sat::input_sat_format::cnf, short_name_);
        return cnf_parser_->final_check();
    }
    BH_LOG(bh::logs::error, unit, "Reading DIMACS file failed: <%s>", input_cnf_file_);
    return false;
}

// Solves the cubes one by one in the same solver, so clauses learned from one help the next. The
// buffer is flat, with a 0 closing each cube. The first satisfiable cube settles the formula and
// ends the loop; unsatisfiable needs each cube to be refuted.
bh::result_status cdst_algorithm_impl::incremental_cubes() {
    cd_solver& solver = *solver_;
    const std::vector<int32_t>& buffer = solver.cubes();
    if (buffer.empty()) return bh::result_status::unknown;
    // Later cubes and the cores added between them reuse variables the
    // solves may eliminate: they are restored, not refused as molten.
    solver.get_external()->allow_molten_reuse();
    const bool report = read_bool(params::report);
    const int verbose = read_int(params::verbose_level);
    const bool quiet = read_bool(params::quiet_mode);
    const bool reporting = report || verbose > 0;
    // Counts closing zeros: 1 -2 0 3 0 holds two cubes. Literals after the last 0 would not form a
    // cube and are not solved.
    const auto total = static_cast<size_t>(std::count(buffer.begin(), buffer.end(), 0));
    if (!reporting) {
        solver.section("incremental solving");
        if (total) BH_LOG(bh::logs::info, unit, "starting to solve <%zu> cubes", total);
        else BH_LOG(bh::logs::info, unit, "no cube to solve");
    }

    size_t solved = 0, satisfiable = 0, unsatisfiable = 0, inconclusive = 0;
    uint64_t total_us = 0;
    int result = 0;
    std::vector<int32_t> cube, core;
    for (int32_t lit : buffer) {
        if (lit != 0) {
            cube.push_back(lit);
            continue;
        }
        // Assumptions are added from the last literal to the first; the core below is collected in
        // the same order.
        for (auto it = cube.rbegin(); it != cube.rend(); ++it) solver.assume(*it);
        ++solved;
        uint64_t start = 0;
        if (!quiet) {
            if (reporting)
                solver.section(bh::format_message_cstr("solving cube %zu / %zu %.0f%%", solved, total,
                                                       percent(solved, total)));
            start = bh::now_us();
        }
        result = solver.solve();
        if (!quiet) {
            const uint64_t elapsed = bh::now_us() - start;
            total_us += elapsed;
            // The average in milliseconds over the cubes solved so far: 3000000 microseconds after
            // 4 cubes give 750.
            const double per_cube = solved ? static_cast<double>(total_us) / 1000.0 / static_cast<double>(solved) : 0.0;
            const std::string text(bh::format_message_cstr("in %.3f sec --> %.0f%% after {%s} at %.0f ms/cube)",
                                                           static_cast<double>(elapsed) / 1e6, percent(solved, total),
                                                           bh::format_duration(total_us), per_cube));
            const char* kind = result == 10 || result == 20 ? "CUBE" : "cube";
            const char* word = result == 10 ? "SATISFIABLE" : result == 20 ? "UNSATISFIABLE" : "inconclusive";
            if (reporting) BH_LOG(bh::logs::info, unit, "%s %zu %s %s", kind, solved, word, text);
            else BH_LOG(bh::logs::info, unit, "%s %zu %-13s %s", kind, solved, word, text);
        }
        if (result == 10) {
            ++satisfiable;
            // Leaves at once, so the solver still holds the model of this cube and the remaining
            // cubes are not tried.
            break;
        }
        if (result == 20) {
            ++unsatisfiable;
            // The core of the cube, in the assumed order, excluded from
            // the formula for the cubes that follow.
            core.clear();
            // failed() refers to the solve just made, so the whole core is collected before the
            // first add() changes the formula.
            for (auto it = cube.rbegin(); it != cube.rend(); ++it)
                if (solver.failed(*it)) core.push_back(*it);
            // For cube 1 -2 3 with 1 and 3 failed, the core is 3 1 and the clause -3 -1 is added,
            // which rules out later cubes that contain both. An empty core means the formula fails
            // without the cube; the clause is then empty and the later cubes fail too.
            for (int32_t failed_lit : core) solver.add(-failed_lit);
            solver.add(0);
        } else {
            ++inconclusive;
        }
        // Must be emptied before the next cube, or its literals would be assumed again.
        cube.clear();
    }

    solver.section("incremental summary");
    // Solved cubes are measured against all cubes, the other counts against the solved ones, as
    // the loop may have ended early.
    BH_LOG(bh::logs::info, unit, "%zu cubes solved %.0f%%", solved, percent(solved, total));
    BH_LOG(bh::logs::info, unit, "%zu cubes inconclusive %.0f%%", inconclusive, percent(inconclusive, solved));
    BH_LOG(bh::logs::info, unit, "%zu cubes unsatisfiable %.0f%%", unsatisfiable, percent(unsatisfiable, solved));
    BH_LOG(bh::logs::info, unit, "%zu cubes satisfiable %.0f%%", satisfiable, percent(satisfiable, solved));
    // result holds the answer of the last cube only. If that is 20 but an earlier cube was
    // inconclusive, the formula is not refuted and the result becomes 0.
    if (result == 20 && inconclusive > 0) result = 0;
    return static_cast<bh::result_status>(result);
}

}  // namespace cdst
