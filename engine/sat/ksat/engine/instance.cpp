/*
 * Runs one solver instance on its own thread, from setup to the published result, and frees it
 * afterwards. application_start launches run_application, which sets up state, opens the proof,
 * feeds the parsed literals to ksat_add, searches, checks a model and prints statistics. The
 * atomic status is the outcome seen by other threads, so it is written last, after the proof is
 * released. release waits for the thread before it drops the tables the thread works on.
 */
#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/log.h"
#include "framework/log_manager.h"
#include "framework/memory_check.h"
#include "framework/sysinfo.h"
#include "framework/thread_manager.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/checker.h"
#include "sat/ksat/proof/proof.h"

namespace kis {

// ------------------------------------------------------------ thread

bool ksat_solver::application_start() {
    bh::threads::thread_manager* tm = bh::threads::current_thread_manager();
    // The lambda holds a bare this, so the solver object must outlive the thread.
    bh::threads::bhthread* t = tm->create_thread(thread_name, true, [this]() {
        const uint64_t tid = bh::user_and_system_info::get_cur_thread_id();
        BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Solving thread is started. [tid = %zu] \t[solver id = %d]",
               static_cast<size_t>(tid), static_cast<int32_t>(id));
        bool ok = false;
        // Nothing leaves the thread: an exception would end the process.
        try {
            ok = run_application();
        } catch (const std::bad_alloc&) {
            BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory in the solving thread [solver id = %d]",
                   static_cast<int32_t>(id));
        } catch (const std::out_of_range&) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript [solver id = %d]",
                   static_cast<int32_t>(id));
        } catch (...) {
        }
        if (ok) {
            const int s = status.load();
            BH_LOG(bh::logs::notice, bh::logs::unit_ksat,
                   "Solving thread is finished successfully. [tid = %zu] \t[solver id = %d]. Result = %d (%s)",
                   static_cast<size_t>(tid), static_cast<int32_t>(id), s, sat_status_name(s));
        } else {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Solving failed. [tid = %zu] \t[solver id = %d]",
                   static_cast<size_t>(tid), static_cast<int32_t>(id));
            // Replaces the status only while it is still 0. When run_application has already
            // stored an error the exchange does nothing; it matters when an exception cut the run
            // short before a status was set.
            uint8_t expected = 0;
            status.compare_exchange_strong(expected, static_cast<uint8_t>(bh::result_status::error));
        }
        if (bh::logs::log_manager* lm = bh::logs::current_log_manager()) lm->flush_log_file();
    });
    if (!t) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unable to create thread <%s>", thread_name);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ preparation

bool ksat_solver::init_solver() {
    witness = std::make_shared<bh::wit::witness_data>();
    instance_settings.first = 0;
    instance_settings.second = -1;
    instance_settings.third = 0xffffffffu;
    statistics.init_statistics();
    (void)apply_params();
    // Parameters are applied just before this, since the log level, verbosity, heap check level
    // and search options are read from them.
    log_level = static_cast<int32_t>(param_int(params::log_level));
    if (bh::app_services* s = bh::services())
        s->log_manager.set_unit_verbosity(bh::logs::unit_ksat, static_cast<int>(param_int(params::verbose_level)));
    init_profile();
    // -1 stands for no link, so the queue starts empty.
    queue_first = queue_last = search_cursor = -1;
    frames.clear();
    // Level 0 needs a frame of its own before any decision is made; it starts at the present end
    // of the trail.
    frame root;
    root.trail = static_cast<uint32_t>(trail.size());
    frames.push_back(root);
    watching = true;
    clause* s = static_binary_conflict.get();
    s->size = 2;
    s->set(clause_flags::keep, true);
    score_increment = 1.0;
    first_reducible = last_irredundant = INVALID_LIT;
    checker_init();
    heap = std::make_shared<heap_t>();
    // The heap has its own copy of the check level, so a later change of the parameter does not
    // reach it from here.
    heap->check_level = static_cast<int32_t>(param_int(params::check_level));
    load_search_options();
    return true;
}

// True with an empty file name means there is nothing to write: proof stays unset and the run goes
// on without one. The caller asks only when proof_use is set, so there false means that opening
// the proof failed.
bool ksat_solver::write_proof() {
    if (!proof_use) return false;
    if (instance_settings.proof_file_name.empty()) return true;
    // Any format value from zero up selects binary output, and a negative one selects text.
    const bool binary = static_cast<int32_t>(instance_settings.proof_format) >= 0;
    proof = std::make_shared<proof_t>(this);
    if (!proof) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Failed to create proof.");
        return false;
    }
    const bool ok = proof->init(instance_settings.proof_file_name, binary);
    if (!quiet) print_section("proving");
    return ok;
}

bool ksat_solver::ksat_reserve(uint32_t n) {
    // This is -1 after conversion to uint32_t, which is why the message prints it as signed.
    if (n == 4294967295u) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Negative maximum variable argument = <%d>", static_cast<int32_t>(n));
        return false;
    }
    return ksat_increase_size(n);
}

// Loads the parsed formula by passing its literals, closing zeros included, to ksat_add in order.
// A failure does not return at once: the loading count must be lowered first, since other
// instances may share the store.
bool ksat_solver::init_input() {
    if (!parser) return false;
    std::shared_ptr<bh::sat::cnf_storage> store = parser->get_cnf_storage();
    if (!store) return false;
    print_section("input");
    // The empty formula is taken: every assignment of its variables satisfies
    // it; so is a formula of empty clauses only, over no variables.
    const bool no_clause = store->is_empty_formula();
    if (!no_clause && (store->get_clause_count() == 0 || store->is_empty())) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Parsing information is empty: number of variables or clauses is zero. (vars = %d, clauses = %d)",
               static_cast<int32_t>(store->get_variable_count()), static_cast<int32_t>(store->get_clause_count()));
        return false;
    }
    const int64_t start = bh::now_us();
    const std::vector<int32_t>& lits = store->get_input_lits();
    const uint64_t count = lits.size();
    // Tables are sized for the largest variable seen, not a header count.
    uint32_t largest = 0;
    for (const int32_t l : lits) {
        const uint32_t m = l < 0 ? 0u - static_cast<uint32_t>(l) : static_cast<uint32_t>(l);
        // Literals beyond the supported range do not enlarge the tables; ksat_add refuses them
        // when their turn comes.
        if (m > largest && m <= (1u << 29) - 1) largest = m;
    }
    if (no_clause) largest = static_cast<uint32_t>(std::min<uint64_t>(store->get_variable_count(), (1u << 29) - 1));
    bool ok = true;
    if (!ksat_reserve(largest)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Parsing error: unable to reserve variables! Invalid variable count = <%d>",
               static_cast<int32_t>(store->get_variable_count()));
        ok = false;
    }
    if (ok) {
        // Rounds the arena request up to a power of two: 1000 literals reserve 1024 words, and an
        // empty formula still reserves 1.
        uint64_t words = 1;
        while (words < count) words *= 2;
        (void)arena.reserve(words);
        (void)watch_store.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            if (!ksat_add(lits[i])) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unable to add lit <%d> to store: error in ksat_add.", lits[i]);
                ok = false;
                break;
            }
            // A counter of 0 turns progress lines off and must be tested first, as the remainder
            // by zero is undefined.
            if (input_lits_counter != 0 && i != 0 && i % static_cast<uint64_t>(input_lits_counter) == 0)
                BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "processed input lit variables: %zu of %zu = %.2f %%",
                       static_cast<size_t>(i), static_cast<size_t>(count),
                       count ? 100.0 * static_cast<double>(i) / static_cast<double>(count) : 0.0);
        }
    }
    // The last instance to finish loading may clear the store's literals.
    bool last = !loading_count;
    // fetch_sub returns the count before the subtraction, so 1 identifies the last instance. The
    // acquire-release order makes the other instances' reading of the store complete before it is
    // cleared. The flag keeps run_application from counting this instance again.
    if (loading_count && !loading_counted) {
        loading_counted = true;
        last = loading_count->fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    if (!ok) return false;
    // Twice the variable count is the number of literals.
    if (!inconsistent) ksat_defrag_vectors(2ull * vars);
    if (!quiet)
        BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Completed clauses data input after %.3f (seconds)",
               static_cast<double>(bh::now_us() - start) / 1e6);
    if (last && store->is_cleaning_clauses()) store->clear_clauses();
    return true;
}

// ------------------------------------------------------------ run

bool ksat_solver::run_application() {
    // Each step runs only if the ones before it succeeded, and a failure in any of them publishes
    // the error status and returns false. Once loading is done the function returns true whatever
    // the result, so true means that the run was completed, not that the formula was solved.
    bool ok = init_solver();
    if (ok && proof_use && !write_proof()) ok = false;
    if (ok && !init_input()) {
        release_proof();
        ok = false;
    }
    if (!ok) {
        // An instance that never loads still counts as done loading.
        if (loading_count && !loading_counted) {
            loading_counted = true;
            loading_count->fetch_sub(1, std::memory_order_acq_rel);
        }
        status.exchange(static_cast<uint8_t>(bh::result_status::error));
        return false;
    }
    int result = 0;
    // A forced status skips the search but not what follows it, so a forced 10 still goes through
    // the model check when checking is enabled.
    if (test_forced_status) {
        if (test_forced_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(test_forced_delay_ms));
        result = test_forced_status;
    } else {
        result = static_cast<int>(ksat_solve());
    }
    if (result != 0) {
        print_section("result");
        // A satisfiable answer whose assignment fails the check is turned into 101 before it is
        // printed or published.
        if (result == 10 && check_enabled && !ksat_check_satisfying_assignment()) result = 101;
    }
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Solver (id = %d) exit code = %d (%s)", static_cast<int32_t>(id), result,
           sat_status_name(result));
    ksat_print_statistics();
    print_section("resources");
    release_proof();
    if (result != 10 && result != 20 && debug_mode) {
        // The dump is the section line alone, shown when debug entries of the unit pass.
        bh::app_services* s = bh::services();
        if (s && s->log_manager.is_enabled(bh::logs::debug, bh::logs::unit_ksat, 0)) print_section("dump");
    }
    // The time is stored before the status: a thread that reads the new status with acquire order
    // also sees the matching time, although this store is relaxed.
    published_us.store(bh::now_us(), std::memory_order_relaxed);
    status.exchange(static_cast<uint8_t>(result));
    return true;
}

bh::result_status ksat_solver::ksat_solve() {
    print_section("solving");
    solve_start_seconds = static_cast<uint32_t>(bh::now_us() / 1000000);
    // A literal left on the stack means that the last clause never got its closing zero, so it was
    // never stored.
    if (!clause_stack.empty()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Incomplete clause (terminating zero not added). Clause stack is not empty (size = %d)",
               static_cast<int32_t>(clause_stack.size()));
        return bh::result_status::error;
    }
    // A solver searches once; ksat_add refuses further literals on the same counter.
    if (statistics.get(stat_id::searches) != 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Incremental solving not supported!");
        return bh::result_status::error;
    }
    return ksat_search();
}

// Answers for the variable, not the literal: if variable 5 is true, both 5 and -5 return 5, and if
// it is false both return -5. 0 means an invalid argument, a variable never imported, or one
// without a value.
int32_t ksat_solver::value_of_external_literal(int32_t e) {
    if (!ksat_require_valid_external_internal(e)) return 0;
    const uint32_t mag = e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
    if (mag >= import_table.size()) return 0;
    const uint32_t w = import_table[mag];
    if (!(w & import_bits::imported)) return 0;
    int8_t v = 0;
    if (w & import_bits::eliminated) {
        // Values of eliminated variables are worked out on demand, when the first of them is asked
        // for. Their table entry holds a position in eliminated_values where other variables have
        // a literal.
        if (!extended && !extension_stack.empty()) extend_solution();
        const uint32_t pos = w & import_bits::literal_mask;
        v = pos < eliminated_values.size() ? eliminated_values[pos] : 0;
    } else {
        const uint32_t lit = w & import_bits::literal_mask;
        v = lit < values.size() ? values[lit] : 0;
    }
    if (v == 0) return 0;
    const int32_t a = static_cast<int32_t>(mag);
    return v > 0 ? a : -a;
}

// Fills the witness data even when it is not to be printed. False is therefore not always a
// failure: it is also returned when both outputs are off or n is 0.
bool ksat_solver::print_witness(bh::result_status st, int32_t n) {
    if (!witness) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Ksat witness data was not created [id = %d]", static_cast<int32_t>(id));
        return false;
    }
    bh::wit::witness_data& w = *witness;
    w.reset_data();
    const bool console = read_bool(params::witness_output);
    const bool file = read_bool(params::witness_in_file);
    w.set_log_output(console);
    w.set_file_output(file);
    w.set_binary_format(read_bool(params::witness_binary_format));
    w.set_res_status(st);
    w.set_algorithm_name("ksat");
    if (!w.reserve_witness(n > 0 ? static_cast<uint64_t>(n) : 0)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Not enough memory for the witness of %d variables. [id = %d]", n,
               static_cast<int32_t>(id));
        w.set_res_status(bh::result_status::error);
        return false;
    }
    w.set_variable_count(n > 0 ? static_cast<uint64_t>(n) : 0);
    if (parser && parser->get_cnf_storage()) w.set_input_file_name(parser->get_cnf_storage()->get_model_name());
    for (int32_t i = 1; i <= n; ++i) {
        int32_t v = value_of_external_literal(i);
        // With the witness setting off, a variable without a value is reported as true. For three
        // variables that are true, unset and false the items are 1, 2, -3; with the setting on
        // they are 1, 0, -3.
        if (v == 0 && !instance_settings.witness) v = i;
        w.add_witness_item(v);
    }
    if ((!console && !file) || n == 0) return false;
    return w.print([](const char* line) { BH_LOG(bh::logs::info, bh::logs::unit_ksat, "%s", line); });
}

void ksat_solver::ksat_print_statistics() noexcept {
    if (quiet) return;
    // The level is read again because the parameter may have changed since init_solver.
    log_level = static_cast<int32_t>(param_int(params::log_level));
    if (profile.enabled && param_int(params::profile_level) > 0) {
        print_section("profiling");
        profile.print_profiling_data();
    }
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Number of variables = %d (size = %d)", static_cast<int32_t>(vars),
           static_cast<int32_t>(size));
    if (param_bool(params::statistics_use)) {
        print_section("statistics");
        statistics.print_rows(metrics);
    }
    if (proof_use && proof) print_proof_statistics();
    if (param_int(params::check_level) > 1 && debug_mode) checker_print_statistics(true);
}

void ksat_solver::release() noexcept {
    // The thread ends before anything of its instance goes; one the portfolio
    // joined already is reported missing by the thread manager.
    try {
        // The function is noexcept, so an exception from the wait would end the process if it were
        // not caught here.
        bh::threads::current_thread_manager()->waiting_thread_end(thread_name, false);
    } catch (...) {
    }
    // heap is a shared pointer, so reset alone would leave its contents alive as long as another
    // owner remained.
    if (heap) heap->release();
    heap.reset();
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<assigned>().swap(assigned_records);
    std::vector<uint8_t>().swap(flags);
    std::vector<queue_link>().swap(queue_links);
    std::vector<int8_t>().swap(values);
    std::vector<int8_t>().swap(marks);
    std::vector<watch_block>().swap(watches);
    std::vector<uint32_t>().swap(trail);
    std::vector<frame>().swap(frames);
    std::vector<uint32_t>().swap(clause_stack);
    std::vector<int32_t>().swap(original_literals);
    std::vector<uint32_t>().swap(import_table);
    std::vector<int32_t>().swap(export_table);
    std::vector<int32_t>().swap(extension_stack);
    arena.shrink_to(0, true);
    watch_store.shrink_to(0);
    checker_release();
}

}  // namespace kis
