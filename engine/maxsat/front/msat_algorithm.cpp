/*
 * Runs one MaxSAT job from input to printed answer. A search engine is chosen once by number at
 * init, and a run without one ends as an error. app_main fixes the deadline and turns memory
 * exhaustion into a status. run_main then loads a clause store or a file into formula_, hands it
 * to the search, and has it prepared, solved and printed. After that handover the formula is
 * reached through search_->formula. The stages share deadline_ and the latched stopped_ flag,
 * which tell a run that was cut short from one that failed.
 */
#include "maxsat/front/msat_algorithm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/timer.h"
#include "maxsat/core/maxsat.h"
#include "maxsat/core/maxsat_formula.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/front/parser_pb.h"
#include "maxsat/search/cblin.h"
#include "maxsat/search/linear_su.h"
#include "maxsat/search/msu3.h"
#include "maxsat/search/oll.h"
#include "maxsat/search/oll_iter.h"
#include "maxsat/search/part_msu3.h"
#include "maxsat/search/wbo.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"

namespace omsat {

namespace {

constexpr auto unit = bh::logs::unit_msat;
// Both app_main and run_main start from this status, so a path that breaks off without setting
// another one reports an error.
constexpr int error_code = static_cast<int>(bh::result_status::error);

// Rounds halves away from zero; 2^64 and above give all ones.
uint64_t round_weight(double w) {
    // Written as a negated comparison so that NaN gives 0 as well, along with zero and negative
    // values.
    if (!(w > 0)) return 0;
    // The constant is 2^64. Casting a double of that size or more to uint64_t is undefined, so
    // this test has to come before the casts below.
    if (w >= 18446744073709551616.0) return all_ones;
    // w + 0.5 rounds up near 2^53: integral weights are taken as they are.
    if (w == std::trunc(w)) return static_cast<uint64_t>(w);
    // Only fractional values get here: 2.5 becomes floor(3.0) = 3 and 2.4 becomes floor(2.9) = 2.
    const double r = std::floor(w + 0.5);
    return r >= 18446744073709551616.0 ? all_ones : static_cast<uint64_t>(r);
}

// The shortest "%g" text that reads back as w.
std::string weight_text(double w) {
    // The longest text, with a sign, 17 digits, a point and an exponent, stays well under 40
    // characters.
    char buffer[40];
    // Seventeen significant digits identify any finite double, so the last round is exact at the
    // latest. 0.1 already stops at 6 digits and prints as "0.1", not as a long expansion.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, w);
        if (std::strtod(buffer, nullptr) == w) break;
    }
    return buffer;
}

// Sparse when the largest index is well above the number of variables used.
constexpr uint64_t sparse_slack = 4096;

}  // namespace

// Replaces the input's variable indexes by dense ones when few of them are used. On success
// inputVarMap is sorted and its position is the new variable: literals over 3 and 900000 give
// nVars = 2, with variable 0 standing for 3 and variable 1 for 900000. When it returns false the
// map is empty, nVars is unchanged and the input's numbering stays in force.
bool msat_algorithm_impl::renumber_sparse_variables(const bh::sat::wcnf_storage& store, MaxSATFormula& f) {
    f.inputVarMap.clear();
    f.inputVarTotal = 0;
    const uint64_t lits = store.get_input_lit_count();
    uint64_t soft_lits = 0;
    for (const bh::sat::soft_clause& s : store.get_soft_clauses()) soft_lits += s.lits.size();
    // Cheap test first: fewer literals than the slack below the largest index.
    if (f.nVars <= sparse_slack || lits + soft_lits >= f.nVars - sparse_slack) return false;
    // Too little memory for the index list is not an error here: the run simply keeps the original
    // numbering.
    if (!bh::sys::can_reserve(static_cast<size_t>(lits + soft_lits) * sizeof(uint32_t))) return false;
    std::vector<uint32_t> used;
    used.reserve(static_cast<size_t>(lits + soft_lits));
    const auto add = [&](int32_t d) {
        // Zeros only end clauses and are skipped. The value is widened before it is negated
        // because the smallest int32_t has no positive counterpart in 32 bits.
        if (d != 0) used.push_back(d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d));
    };
    for (int32_t d : store.get_input_lits()) add(d);
    for (const bh::sat::soft_clause& s : store.get_soft_clauses())
        for (int32_t d : s.lits) add(d);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // The same test as above, now on the exact number of distinct variables: for nVars = 10000,
    // 5903 used variables are renumbered and 5904 are not.
    if (used.size() + sparse_slack >= f.nVars) return false;
    BH_LOG(bh::logs::notice, unit, "Variables renumbered for the search: %zd used of %zd.",
           static_cast<ssize_t>(used.size()), static_cast<ssize_t>(f.nVars));
    // The old count is saved before nVars is overwritten, and the size of the list is read before
    // the list is moved away.
    f.inputVarTotal = f.nVars;
    f.nVars = used.size();
    f.inputVarMap = std::move(used);
    return true;
}

bool msat_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

msat_algorithm_impl::msat_algorithm_impl() { short_name_ = "MSAT"; }

msat_algorithm_impl::~msat_algorithm_impl() {
    formula_.reset();
    search_.reset();
}

const char* msat_algorithm_impl::get_name() const { return "Msat - MaxSAT Solver"; }
const char* msat_algorithm_impl::get_version() const { return "2.0.10"; }
const char* msat_algorithm_impl::get_notice() const { return "Part of the tesmire optimisation engine."; }

void msat_algorithm_impl::register_params(bh::store::i_param_manager& manager) { manager.merge_map(make_param_map()); }

bool msat_algorithm_impl::init_memory() { return algorithm_general::init_memory(); }

// The object counts as initialized only once a search exists, since run_main refuses to start
// without one.
bool msat_algorithm_impl::init() {
    if (create_maxsat_algorithm()) {
        set_initialized(true);
        return true;
    }
    BH_LOG(bh::logs::error, unit, "%s algorithm is not initialized", short_name_.c_str());
    return false;
}

// Maps the configured number to a search class and initializes the new object. An unknown number
// returns before search_ is touched, while a failed allocation goes through the null check below.
bool msat_algorithm_impl::create_maxsat_algorithm() {
    const int64_t type = read_int(params::msat_algorithm_type);
    try {
        switch (type) {
            case 0: search_ = std::make_shared<WBO>(); break;
            case 1: search_ = std::make_shared<CBLIN>(); break;
            case 2: search_ = std::make_shared<LinearSU>(); break;
            case 3: search_ = std::make_shared<MSU3>(); break;
            case 5: search_ = std::make_shared<OLL>(); break;
            case 6: search_ = std::make_shared<OLL_ITER>(); break;
            case 4: search_ = std::make_shared<PartMSU3>(); break;
            default:
                BH_LOG(bh::logs::error, unit, "Error: Invalid algorithm type (%d)", static_cast<int>(type));
                BH_LOG(bh::logs::error, unit, "s UNKNOWN");
                return false;
        }
    } catch (const std::bad_alloc&) {
        // An assignment that throws leaves the previous search in place. Clearing it makes the
        // check below report the failure instead of initializing an old object again.
        search_.reset();
    }
    if (!search_) {
        BH_LOG(bh::logs::error, unit, "SAT Solver creation error. Algorithm type = %d", static_cast<int>(type));
        return false;
    }
    search_->init();
    return true;
}

// After this the object has no search, so init() must succeed again before another run.
void msat_algorithm_impl::release() {
    formula_.reset();
    search_.reset();
    set_initialized(false);
}

// Wraps run_main with what must happen however the run ends: the deadline is set first, memory
// exhaustion becomes an error status, a timer still running is stopped, and the witness is dropped
// unless the status is sat, unsat or optimum. The returned int and result_status_ carry the same
// value.
int msat_algorithm_impl::app_main() {
    result_status_ = bh::result_status::unknown;
    int status = error_code;
    // The global time limit counts the whole run: reading and preparing the input too.
    const int64_t started = bh::events::timer::now();
    const double limit = read_double(params::global_time_limit);
    // The parameter is multiplied by a million to get timer units: a limit of 1.5 puts the
    // deadline 1500000 units after the start. A limit of zero or below stores 0 instead of a
    // moment in time.
    deadline_ = limit > 0 ? started + static_cast<int64_t>(limit * 1e6) : 0;
    // The flag latches, so one left over from an earlier run would make this run count as stopped
    // from the outset.
    stopped_ = false;
    try {
        status = run_main(started);
    } catch (const std::bad_alloc&) {
        // Running out of memory ends the run with an answer, not an exception.
        status = error_code;
        // The large holders of memory are released before the message is logged, because logging
        // may need to allocate too. The search object itself stays, without its two solvers.
        if (search_) {
            search_->cdstSolver.reset();
            search_->glcsSolver.reset();
        }
        formula_.reset();
        drop_read_clauses();
        BH_LOG(bh::logs::error, unit, "Memory ran out during the MaxSAT run: the run ends without an answer.");
    }
    // Also when the preparation failed.
    if (search_ && search_->globalTimer && search_->globalTimer->running) search_->globalTimer->stop();
    // A run without an answer leaves no witness record, as on the other families.
    using rs = bh::result_status;
    const auto answer = static_cast<rs>(status);
    if (answer != rs::sat && answer != rs::unsat && answer != rs::optimum) witness_.reset();
    result_status_ = answer;
    return status;
}

// Frees the clauses the parser read from a file. A store supplied from outside is left untouched,
// which depends on from_store_ having been set by create_maxsat_formula for this run.
void msat_algorithm_impl::drop_read_clauses() {
    if (from_store_ || !cnf_parser_) return;
    if (const std::shared_ptr<bh::sat::cnf_storage> s = cnf_parser_->get_cnf_storage()) s->clear_clauses();
}

// Once a stop has been seen it stays seen for the rest of the run, so callers further up can test
// stopped_ and get the same answer without asking the clock again.
bool msat_algorithm_impl::run_stopped() {
    if (stopped_) return true;
    stopped_ = bh::run_should_end(deadline_);
    return stopped_;
}

// The do/while(false) block lets each stage leave with break, carrying whatever status holds at
// that point. `started` is the clock reading taken before the input was read, needed further down
// to charge that time to the global timer.
int msat_algorithm_impl::run_main(int64_t started) {
    int status = error_code;
    do {
        if (!search_) {
            BH_LOG(bh::logs::error, unit, "%s algorithm running error", short_name_.c_str());
            break;
        }
        if (!cnf_parser_) {
            BH_LOG(bh::logs::error, unit, "WCNF parser is invalid. (%d)", error_code);
            break;
        }
        if (!create_maxsat_formula() || !formula_) {
            // A false result means either a stop or a failure. The latched flag separates them, so
            // a time limit reached while reading is answered as a timeout and not as an error.
            if (stopped_) status = stopped_answer("reading the input");
            break;
        }
        // The search keeps what it needs of the loaded formula: the reader's
        // store is not kept next to it.
        drop_read_clauses();
        if (!search_->formula) search_->setInputFormula(formula_);
        // Set before the preparation, since a failed preparation is judged by
        // search_->runStopped().
        search_->runDeadline = deadline_;
        if (formula_->emptyHardClause) {
            // Nothing to search: no assignment satisfies the hard clauses.
            status = static_cast<int>(bh::result_status::unsat);
            witness_ = search_->witness;
            search_->printAnswer(bh::result_status::unsat);
            if (read_bool(params::witness_in_result_file)) save_witness_result("msat_result.w");
            break;
        }
        // Every search runs under the global time limit: GLCS calls end once
        // "global_timer" is spent (CBLIN restarts it itself); the
        // preprocessor gets no more than what is left of it.
        if (bh::app_services* sv = bh::services()) {
            // The timer is looked up by name first, so a later run in the same process reuses the
            // one already registered.
            std::shared_ptr<bh::events::timer> global = sv->dispatcher.get_timer("global_timer");
            if (!global) global = sv->dispatcher.create_timer("global_timer");
            if (global) {
                const double limit = read_double(params::global_time_limit);
                global->limit = limit > 0 ? static_cast<uint64_t>(limit * 1e6) : 0;
                global->start();
                // Set after start() so that the earlier moment is the one that counts. With a
                // limit of 10000000 units and 4000000 spent on reading, the search has 6000000
                // left.
                global->start_time = started;
                // A search that already holds a timer keeps its own.
                if (!search_->globalTimer) search_->globalTimer = global;
            }
        }
        BH_LOG(bh::logs::notice, unit,
               "----- ------------------------------ [SECTION = preprocess] ----------------------------------------");
        BH_LOG(bh::logs::info, unit, "   Before Preprocessing <mxpr> %s", "(start)");
        search_->formula->print_statistics();
        bh::events::timer watch;
        watch.start();
        // The loaded formula goes to the search: its copies are made from it
        // and it is dropped once they are.
        formula_.reset();
        const bool prepared = search_->prepareSearchFormulas();
        watch.stop();
        if (!prepared && search_->runStopped()) {
            status = stopped_answer("preparing the search formula");
            break;
        }
        if (!prepared) {
            BH_LOG(bh::logs::error, unit, "Preprocessing failed! Setup phase duration = %s", watch.get_duration_text());
            break;
        }
        BH_LOG(bh::logs::info, unit, "    After Preprocessing <mxpr> %s", "(finished)");
        search_->formula->print_statistics();
        BH_LOG(bh::logs::info, unit, "Preprocessing duration = %s", watch.get_duration_text());
        // The limit is tested again although loading has tested it, because preparation may have
        // changed the number of variables or soft clauses. One possible relaxation variable is
        // counted for each soft clause.
        if (search_->formula->nVars + search_->formula->softClauses.size() > max_literal_vars) {
            BH_LOG(bh::logs::error, unit,
                   "The search formula needs %zd variables: a MaxSAT search takes at most %zd. The input is refused.",
                   static_cast<ssize_t>(search_->formula->nVars + search_->formula->softClauses.size()),
                   static_cast<ssize_t>(max_literal_vars));
            break;
        }
        status = static_cast<int>(search_->search());
        // The search budget must not outlive the search.
        if (search_->globalTimer && search_->globalTimer->running) search_->globalTimer->stop();
        BH_LOG(bh::logs::notice, unit,
               "----- ------------------------------ [SECTION = result] --------------------------------------------");
        witness_ = search_->witness;
        search_->printAnswer(static_cast<bh::result_status>(status));
        // An answer whose witness could not be made is reported as the failure it is.
        if (witness_ && witness_->get_res_status() == bh::result_status::error) status = 101;
        if (read_bool(params::witness_in_result_file)) save_witness_result("msat_result.w");
    } while (false);
    return status;
}

// `what` completes the logged sentence after "while", so pass a phrase such as "reading the
// input".
int msat_algorithm_impl::stopped_answer(const char* what) {
    BH_LOG(bh::logs::notice, unit, "The run was stopped while %s (time limit or stop request).", what);
    return static_cast<int>(bh::result_status::timeout);
}

// Builds formula_ from the supplied clause store if there is one, otherwise from the named file.
// On false the reason has either been logged or is a stop recorded in stopped_, and the caller
// relies on that difference.
bool msat_algorithm_impl::create_maxsat_formula() {
    std::shared_ptr<bh::sat::cnf_storage> store = cnf_storage_;
    from_store_ = false;
    if (store) {
        if (!store->check_usable_input()) {
            BH_LOG(bh::logs::error, unit, "CNF storage is empty.");
            return false;
        }
        input_cnf_file_ = store->get_model_name();
        // Giving the store to the parser lets fill_maxsat_formula fetch its clauses from one
        // place, whether they came from a store or a file.
        cnf_parser_->set_cnf_storage(store);
        from_store_ = true;
    } else if (input_cnf_file_.empty()) {
        BH_LOG(bh::logs::error, unit, "WCNF file name is empty");
        return false;
    }
    cnf_parser_->set_cnf_file_name(input_cnf_file_);
    formula_ = MaxSATFormula::create_new_formula(plain_formula);
    if (!formula_) {
        BH_LOG(bh::logs::error, unit, "Max SAT formula creation error");
        return false;
    }
    formula_->fileName = input_cnf_file_;
    const int64_t type = read_int(params::wbo_formula_type);
    // The PB reader writes straight into formula_, so this branch uses neither parse_input nor
    // fill_maxsat_formula. That is why the reader is given the deadline itself and its stop is
    // copied to stopped_.
    if (!from_store_ && type != 0) {
        ParserPB reader;
        reader.watchStop = true;
        reader.stopDeadline = deadline_;
        if (reader.parsePBFormula(input_cnf_file_, formula_)) {
            formula_->format = FORMAT_PB;
            return true;
        }
        if (reader.stopped) {
            stopped_ = true;
            return false;
        }
        BH_LOG(bh::logs::error, unit, "ParserPB cannot read file: <%s>", input_cnf_file_.c_str());
        return false;
    }
    if (!from_store_) {
        if (!parse_input()) {
            if (stopped_) return false;
            BH_LOG(bh::logs::error, unit, "%s formula cannot get data from file: <%s>", short_name_.c_str(),
                   input_cnf_file_.c_str());
            return false;
        }
    } else if (type != 0) {
        // Searched as an empty PB formula, the store's clauses would be left
        // out and the run would answer optimum 0: it is refused instead.
        BH_LOG(bh::logs::error, unit, "OPB input needs a file; the input clause store is not read as OPB.");
        return false;
    }
    if (!cnf_parser_->get_cnf_storage()) {
        BH_LOG(bh::logs::error, unit, "CNF storage is empty.");
        return false;
    }
    const bool ok = fill_maxsat_formula(*formula_);
    if (ok) formula_->format = FORMAT_MAXSAT;
    return ok;
}

// Reads the file into the parser's storage with one of two readers, chosen by a parameter. A stop
// returns early and without error lines, since the caller reports it as a timeout. A read that
// succeeds must still pass final_check().
bool msat_algorithm_impl::parse_input() {
    BH_LOG(bh::logs::notice, unit,
           "----- ------------------------------ [SECTION = parsing] --------------------------------------------");
    bh::events::timer watch;
    watch.start();
    bool ok = false;
    const bool universal = read_bool(params::univ_wcnf_parser_use);
    if (universal) {
        const auto level = static_cast<int32_t>(read_int(params::weight_scale_level));
        cnf_parser_->set_weight_scale_level(level);
        // A storage that exists already is given the level too, so that it and the parser scale
        // weights alike.
        if (auto s = cnf_parser_->get_cnf_storage()) s->set_weight_scale_level(level);
        // The watch is on only during the read, so later use of the same parser is not cut off by
        // this run's deadline.
        cnf_parser_->set_stop_watch(true, deadline_);
        ok = cnf_parser_->parse_cnf_data();
        cnf_parser_->set_stop_watch(false);
        // A stop counts only when the read failed: input read completely just before the deadline
        // is still used.
        if (!ok && cnf_parser_->stopped()) stopped_ = true;
    } else {
        ok = parseMaxSAT_old();
        // A layout the readers do not share is refused, and named after a failed read too.
        if (cnf_parser_->layout_refused()) ok = false;
    }
    watch.stop();
    if (!ok && stopped_) return false;
    BH_LOG(bh::logs::info, unit, "File reading and parsing time = %s", watch.get_duration_text());
    if (ok) return cnf_parser_->final_check();
    if (universal) {
        // The reasons the universal reader gives no entry for: a bad literal
        // (its text is kept when it stops early) and an input without clauses.
        const bh::parse_position& where = cnf_parser_->get_parse_position();
        const std::shared_ptr<bh::sat::cnf_storage> store = cnf_parser_->get_cnf_storage();
        if (!cnf_parser_->get_cnf_text().empty()) {
            if (!where.error_text.empty())
                BH_LOG(bh::logs::error, unit, "WCNF reading stopped: %s", where.get_error_text(false));
        } else if (where.error_text.empty() && store && store->is_empty()) {
            BH_LOG(bh::logs::error, unit, "The input holds no clause: <%s>", cnf_parser_->get_cnf_file_name().c_str());
        }
    }
    BH_LOG(bh::logs::error, unit, "Parsing WCNF storage failed. File: <%s>", cnf_parser_->get_cnf_file_name().c_str());
    return false;
}

// Converts the parser's storage into the search formula. The order matters: variables are numbered
// before any literal is converted, memory is checked before clauses are copied, and the weight
// scale is fixed before soft weights are rounded and summed. Refused input is logged and returns
// false, leaving f partly filled, so the caller must not search it.
bool msat_algorithm_impl::fill_maxsat_formula(MaxSATFormula& f) {
    std::shared_ptr<bh::sat::cnf_storage> plain = cnf_parser_->get_cnf_storage();
    if (!plain) {
        BH_LOG(bh::logs::error, unit, "Input CNF storage is invalid (fill).");
        return false;
    }
    std::shared_ptr<bh::sat::wcnf_storage> store = std::dynamic_pointer_cast<bh::sat::wcnf_storage>(plain);
    // Storage that is not weighted, or not marked as WCNF, is converted first, because the code
    // below needs the separate lists of hard and soft clauses.
    if (!store || store->get_format() != bh::sat::input_sat_format::wcnf) {
        cnf_parser_->check_input_data_format(bh::sat::input_sat_format::wcnf, short_name_);
        store = cnf_parser_->create_wcnf_storage();
        if (!store) {
            BH_LOG(bh::logs::error, unit, "Unable to create WCNF storage (fill).");
            return false;
        }
        cnf_parser_->set_weighted_flag(true);
    }
    BH_LOG(bh::logs::info, unit, " Maxsat formula : After reading input WCNF storage: %s", store->to_string().c_str());

    f.raiseVarCount(store->get_variable_count());
    // Literals beyond the declared count still get their variables.
    f.raiseVarCount(store->get_received_variable_max_value());
    // A few variables under large indexes are renumbered densely: the
    // search's tables then grow with the variables used, not with the
    // largest index, and the witness maps back to the input's numbering.
    const bool renumbered = renumber_sparse_variables(*store, f);
    // Turns an input literal into a search literal. With the map {3, 7, 900000}, -7 is found at
    // position 1 and becomes the negated variable 1. Clause literals are always found, since the
    // map was built from them. Any other value lands on the next larger entry or past the end, so
    // its caller must check the position.
    const auto conv = [&](int32_t d) {
        if (!renumbered) return from_dimacs(d);
        const uint32_t a = d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
        const auto k = static_cast<int32_t>(
            std::lower_bound(f.inputVarMap.begin(), f.inputVarMap.end(), a) - f.inputVarMap.begin());
        return mk_lit(k, d < 0);
    };
    // Every soft clause may get a relaxation variable next to the input's.
    const uint64_t needed = f.nVars + store->get_soft_clause_count();
    // nVars is also tested alone, so that a sum that wrapped around could not slip under the
    // limit.
    if (f.nVars > max_literal_vars || needed > max_literal_vars) {
        BH_LOG(bh::logs::error, unit,
               "The input uses %zd variables and %zd soft clauses: a MaxSAT search takes at most %zd variables "
               "with its relaxation variables. The input is refused.",
               static_cast<ssize_t>(f.nVars), static_cast<ssize_t>(store->get_soft_clause_count()),
               static_cast<ssize_t>(max_literal_vars));
        return false;
    }
    // The formula holds every clause once more: ask before building it.
    size_t soft_lits = 0;
    for (const bh::sat::soft_clause& s : store->get_soft_clauses()) soft_lits += s.lits.size();
    const uint64_t clauses = store->get_hard_clause_count() + store->get_soft_clause_count();
    const size_t bytes = (store->get_input_lit_count() + soft_lits) * sizeof(Lit) +
                         static_cast<size_t>(clauses) * (sizeof(lit_vector) + sizeof(Soft));
    if (!bh::sys::can_reserve(bytes)) {
        BH_LOG(bh::logs::error, unit, "Not enough memory for the MaxSAT formula (%zd bytes).", static_cast<ssize_t>(bytes));
        return false;
    }
    f.hardClauses.reserve(f.hardClauses.size() + static_cast<size_t>(store->get_hard_clause_count()));
    f.softClauses.reserve(f.softClauses.size() + static_cast<size_t>(store->get_soft_clause_count()));
    // One buffer is reused for the hard and then the soft clauses. Hard clauses arrive as one flat
    // list in which 0 ends a clause: 1 -2 0 3 0 gives a clause of two literals and then one of a
    // single literal.
    lit_vector clause;
    uint64_t added = 0;
    for (int32_t d : store->get_input_lits()) {
        if (d != 0) {
            clause.push_back(conv(d));
            continue;
        }
        // The clock is asked once in 4096 clauses, first when 4095 have been added, to keep the
        // check cheap.
        if ((added & 4095u) == 4095u && run_stopped()) return false;
        if (clause.empty()) {
            // No assignment satisfies an empty hard clause.
            if (!f.emptyHardClause)
                BH_LOG(bh::logs::notice, unit, "The hard clauses hold an empty clause: no model satisfies them.");
            f.emptyHardClause = true;
            // Empty clauses are counted as well, otherwise the comparison with the store's hard
            // clause count below would warn about a mismatch.
            ++added;
            continue;
        }
        f.insertHardClause(clause);
        ++added;
        clause.clear();
    }
    if (added != store->get_hard_clause_count())
        BH_LOG(bh::logs::warning, unit, "WCNF: added hard clauses(%d) != hard clauses count(%d)", static_cast<int>(added),
               static_cast<int>(store->get_hard_clause_count()));
    const double limit = store->get_weight_limit();
    const uint64_t exact_limit = store->get_exact_weight_limit();
    // No top weight given: every weighted clause is soft, and a weight that no
    // 64-bit integer holds is refused rather than taken as hard.
    const bool no_top = exact_limit == 0 && limit >= bh::sat::weight_max;
    if (store->get_refused_soft_count() != 0) {
        BH_LOG(bh::logs::error, unit,
               "The clause store refused %zd soft clauses (the first for %s): a weight is a finite number not "
               "below 0 and a literal is not 0. The input is refused.",
               static_cast<ssize_t>(store->get_refused_soft_count()), store->get_first_refusal().c_str());
        return false;
    }
    // Decimal weights are searched as integers: all are multiplied by one
    // power of ten that loses none of them.
    double refused = 0.0;
    // A result of 0 signals failure and leaves the offending weight in `refused`. Weights 0.5 and
    // 1.25, for example, need a factor of 100 to become 50 and 125.
    const double scale = store->exact_weight_scale(refused);
    if (scale == 0.0) {
        BH_LOG(bh::logs::error, unit,
               "The soft weight %s cannot be represented: no power of ten makes it and the other weights "
               "integers below 2^53. The weights are refused.",
               weight_text(refused).c_str());
        return false;
    }
    // The store may have scaled its weights already, so both factors are combined: 10 there and
    // 100 here make 1000.
    f.weightScale = store->get_weight_scale() * scale;
    if (f.weightScale != 1.0)
        BH_LOG(bh::logs::notice, unit, "Soft weights are scaled by %s to integers; costs are given in the input's units.",
               bh::sat::weight_to_string(f.weightScale));
    // Provisional values: the largest weight may belong to a clause that turns out to be hard.
    // Both fields are set again after the loop if any clause stayed soft.
    const uint64_t M = round_weight(store->get_max_weight() * scale);
    f.maxSoftWeight = M;
    // The hard weight starts one below the top. A top of 10 gives 9 unscaled and 999 under a
    // factor of 100. The exact integer top can be used only when nothing is multiplied.
    if (exact_limit != 0 && scale == 1.0) f.hardWeight = exact_limit - 1;
    else f.hardWeight = limit >= bh::sat::weight_max ? all_ones : round_weight(limit * scale - 1.0);
    f.problemType = f.maxSoftWeight != 1 ? 1 : 0;
    // Soft or hard, told apart exactly: an integral weight against an
    // integral top compares as integers, whatever the doubles round to.
    const auto is_soft = [&](const bh::sat::soft_clause& c) {
        if (no_top) return true;
        const double w = c.weight;
        if (c.exact_weight != 0)
            return exact_limit != 0 ? c.exact_weight < exact_limit : static_cast<long double>(c.exact_weight) < limit;
        // Against an integral top, comparing the floor is enough: with a top of 5, a weight of 4.5
        // has floor 4 and is soft, while 5.0 is hard. The first test keeps the cast within the
        // range of 64 bits.
        if (exact_limit != 0) return w < bh::sat::weight_max && static_cast<uint64_t>(std::floor(w)) < exact_limit;
        return w < limit;
    };
    const bool prefatory = read_bool(params::prefatory_use);
    int soft_count = 0;
    uint64_t heaviest = 0;
    const std::vector<bh::sat::soft_clause>& softs = store->get_soft_clauses();
    for (size_t i = 0; i < softs.size(); ++i) {
        if ((i & 4095u) == 4095u && run_stopped()) return false;
        const bh::sat::soft_clause& s = softs[i];
        // A weight of 0 costs nothing when violated. Soft clauses without literals are charged
        // further down from a list of their own.
        if (s.weight == 0 || s.lits.empty()) continue;
        clause.clear();
        for (int32_t d : s.lits) clause.push_back(conv(d));
        // When the largest weight is 1, each clause here stays soft, even if the top is 1 too and
        // is_soft would call it hard.
        if (is_soft(s) || f.maxSoftWeight == 1) {
            // A nonzero exact_weight marks a weight that its double does not hold. It is refused
            // only for a soft clause, because a hard one is stored without its weight.
            if (s.exact_weight != 0) {
                const std::string text = s.exact_weight == all_ones ? std::string("2^64 - 1 or more")
                                                                     : std::to_string(s.exact_weight);
                BH_LOG(bh::logs::error, unit,
                       "Soft clause %zd: the weight %s cannot be held exactly (weights above 2^53 must be "
                       "representable as doubles, and below 2^64): the weights are refused.",
                       static_cast<ssize_t>(i + 1), text.c_str());
                return false;
            }
            const double scaled = s.weight * scale;
            if (!(scaled < bh::sat::weight_max)) {
                BH_LOG(bh::logs::error, unit,
                       "Soft clause %zd has the weight %.17g, which no 64-bit integer holds: the weights are refused.",
                       static_cast<ssize_t>(i + 1), s.weight);
                return false;
            }
            // Rounding removes floating-point noise: 0.07 times 100 comes out slightly above 7 and
            // is stored as 7. A scaled product below 1 is taken as 1, so a clause with a positive
            // weight cannot become free.
            const uint64_t w = scale != 1.0 && scaled < 1.0 ? 1 : round_weight(scaled);
            f.insertSoftClause(w, clause);
            heaviest = std::max(heaviest, w);
            // A single weight beyond the limit sets the sum to all ones instead of being added, so
            // that wraparound cannot hide it from the test below.
            f.sumSoftWeight = w > bh::sat::soft_weight_sum_max ? all_ones : f.sumSoftWeight + w;
            if (f.sumSoftWeight > bh::sat::soft_weight_sum_max) {
                BH_LOG(bh::logs::error, unit,
                       "The soft weights sum beyond %s at soft clause %zd (weight %s): the weights are refused.",
                       bh::sat::weight_to_string(bh::sat::soft_weight_sum_max), static_cast<ssize_t>(i + 1),
                       bh::sat::weight_to_string(s.weight));
                return false;
            }
            ++soft_count;
        } else {
            f.hardClauses.push_back(clause);
        }
    }
    if (store->get_unsatisfiable_soft_count() != 0) {
        uint64_t cost = 0;
        for (double weight : store->get_unsatisfiable_softs()) {
            if (!no_top && !(weight < limit)) {
                // At or above the top weight (given to a store after its
                // clauses): the empty hard clause.
                f.emptyHardClause = true;
                continue;
            }
            const double scaled = weight * scale;
            const uint64_t w = round_weight(scaled);
            // Compared with the room that is left, not by adding first, so nothing can overflow:
            // with a limit of 100, a soft sum of 60 and a cost of 30, a weight of 11 is refused
            // and 10 is accepted.
            if (!(scaled < bh::sat::weight_max) || w > bh::sat::soft_weight_sum_max - f.sumSoftWeight - cost) {
                BH_LOG(bh::logs::error, unit, "The soft weights sum beyond %s with the soft clauses without literals: "
                       "the weights are refused.", bh::sat::weight_to_string(bh::sat::soft_weight_sum_max));
                return false;
            }
            cost += w;
        }
        f.unsatisfiableSoftCost = cost;
        BH_LOG(bh::logs::notice, unit, "%zd soft clauses without literals cost %s in every model.",
               static_cast<ssize_t>(store->get_unsatisfiable_soft_count()), bh::sat::weight_to_string(cost));
    }
    // The summary counts the clauses that stayed soft, not those made hard.
    if (soft_count != 0) {
        f.maxSoftWeight = heaviest;
        f.problemType = heaviest != 1 ? 1 : 0;
    }
    // Soft clauses merged by the searches can weigh up to the sum: the hard
    // weight stays above it (a top of 2 over three equal soft units, say).
    if (f.hardWeight <= f.sumSoftWeight && f.sumSoftWeight < all_ones) f.hardWeight = f.sumSoftWeight + 1;
    if (prefatory) {
        std::vector<int32_t> values = store->get_prefatory_values();
        if (renumbered) {
            // Values of variables that no clause uses have nothing to guide.
            size_t kept = 0;
            for (int32_t v : values) {
                const Lit l = conv(v);
                // conv() may have landed on a neighbour, so the map entry is compared with the
                // value. With the map {3, 900000}, the value 5 finds 900000 and is dropped, while
                // -3 matches and is rewritten as -1. Kept values move to the front of the same
                // vector, which is possible because `kept` never passes the element being read.
                const auto k = static_cast<size_t>(lit_var(l));
                if (k < f.inputVarMap.size() && f.inputVarMap[k] == static_cast<uint32_t>(std::abs(v)))
                    values[kept++] = to_dimacs(l);
            }
            values.resize(kept);
        }
        f.prefatory = values;
        if (!values.empty()) {
            size_t pos = 0, neg = 0;
            // A zero counts as neither positive nor negative, so the two numbers can add up to
            // less than the total logged.
            for (int32_t v : values) (v >= 1 ? pos : neg) += v != 0 ? 1 : 0;
            BH_LOG(bh::logs::info, unit, " Maxsat formula : Number of prefatory values = %zd (positive = %zd; negative = %zd)",
                   static_cast<ssize_t>(values.size()), static_cast<ssize_t>(pos), static_cast<ssize_t>(neg));
        }
    }
    BH_LOG(bh::logs::info, unit, " Maxsat formula : {%s}, added soft clauses = %d", f.to_string(), soft_count);
    store->check_cleaning_clauses();
    // A store or a header of no clauses is the empty formula.
    if (f.hardClauses.empty() && f.softClauses.empty() && !f.emptyHardClause && f.unsatisfiableSoftCost == 0 &&
        !store->is_empty_formula()) {
        BH_LOG(bh::logs::error, unit, "The input holds no clause: <%s>", cnf_parser_->get_cnf_file_name().c_str());
        return false;
    }
    return true;
}

// Writes the status and witness to a file. run_main ignores the returned flag, so failing to save
// does not change the answer of the run.
bool msat_algorithm_impl::save_witness_result(const std::string& file_name) {
    if (file_name.empty()) {
        BH_LOG(bh::logs::warning, unit, "File name for witness result is empty.");
        return false;
    }
    bh::app_services* s = bh::services();
    if (!s) return false;
    try {
        // The old file is removed before the witness is checked, so a run without one does not
        // leave an earlier result that could be taken for its own.
        s->file_system.remove_file(file_name);
    } catch (const std::filesystem::filesystem_error& e) {
        // The write below reports the file that cannot be replaced.
        BH_LOG(bh::logs::warning, unit, "Cannot remove the old witness file <%s>: %s", file_name.c_str(),
               e.code().message().c_str());
    }
    if (!witness_) {
        BH_LOG(bh::logs::error, unit, "Msat witness data for <%s> was not created.", file_name.c_str());
        return false;
    }
    std::string text = bh::format_message("s %s\n", bh::witness_status_name(witness_->get_res_status())).c_str();
    // An empty witness is only worth a warning, and the file is still written. The callback passed
    // here discards what it receives.
    if (!witness_->witness_to_string(text, [](const char*) {}, "v ", false))
        BH_LOG(bh::logs::warning, unit, "Witness is empty.");
    if (!s->file_system.write_str_to_file(file_name, text)) return false;
    BH_LOG(bh::logs::info, unit, "Witness result file successfully saved %s: <%s>",
           witness_->get_binary_format() ? "in binary format[0101]" : "as indices(-1 -2 -3)", file_name.c_str());
    return true;
}

}  // namespace omsat
