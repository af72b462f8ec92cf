/*
 * Runs a portfolio of solver instances on one formula and returns the first answer. init must come
 * first: it builds the instances, each with its own configuration. app_main then takes the formula
 * from a ready store or from parse_input, starts the threads, polls them in waiting_for_result and
 * lets abort_all_solvers_except_best stop the rest and fetch the winner's witness. The solvers
 * list is the shared state, and its threads are watched through their status and stop_requested
 * fields.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "framework/thread_manager.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

bool ksat_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

ksat_algorithm_impl::~ksat_algorithm_impl() { release_solvers(); }

// Call this before app_main, which copies the settings into each instance just before its start; a
// later change does not reach running ones. A negative format survives the cast as a large number,
// -1 becoming 4294967295.
void ksat_algorithm_impl::set_proof_output(const std::string& file_name, int32_t format) {
    instance_settings.proof_file_name = file_name;
    instance_settings.proof_format = static_cast<uint32_t>(format);
}

bool ksat_algorithm_impl::init() {
    unsigned int count = 1;
    bh::bh_vector<bh::bh_vector<bh::result_unit>> sets;
    (void)init_multi_instance(count, sets);
    // Every run gets a new portfolio: an earlier run's instances keep their
    // search state and would answer for the new input.
    solvers.clear();
    if (!init_solvers(count, sets)) return false;
    if (!cnf_parser_) return false;
    // The witness of an earlier run must not be taken for an answer to the new input.
    witness_.reset();
    print_options();
    set_initialized(true);
    return true;
}

void ksat_algorithm_impl::print_options() {
    const int64_t level = read_int(params::profile_level);
    if (level > 0)
        BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Profiling system enabled. Profile level = %d", static_cast<int>(level));
    else
        BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Profiling system disabled.");
}

// The return value tells whether parameter sets were generated; init ignores it and relies on
// count and sets. Without the method, or with one instance, count stays 1. For 2 or 3 instances
// count is set and false comes back, as the first three need no set. For 5 instances two sets are
// asked for.
bool ksat_algorithm_impl::init_multi_instance(unsigned int& count, bh::bh_vector<bh::bh_vector<bh::result_unit>>& sets) {
    if (!read_bool(params::one_plus_one_use) || !cnf_parser_) return false;
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Will use <1+1> method");
    bh::app_services* s = bh::services();
    const std::string region_file = s ? s->param_manager.get_string(bh::params::input_pcs_file) : std::string();
    if (!cnf_parser_->read_region_from_file(region_file)) return false;
    if (!cnf_parser_->parse_pcs_data("ksat.")) return false;
    const int64_t n = read_int(params::instance);
    if (n <= 1) return false;
    count = static_cast<unsigned int>(n);
    if (n - 3 <= 0) return false;
    std::shared_ptr<bh::region_data>& region = cnf_parser_->get_region();
    if (!generator.init(region)) return false;
    return generator.generate(sets, static_cast<uint64_t>(n - 3));
}

// Appends to solvers, so the caller clears the list first. On an allocation failure the instances
// made so far remain in it.
bool ksat_algorithm_impl::init_solvers(unsigned int count, const bh::bh_vector<bh::bh_vector<bh::result_unit>>& sets) {
    if (count == 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Number of concurrent instances of <%s> solver is zero!", short_name_);
        return false;
    }
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "Number of concurrent instances of <%s> solver = %d", short_name_,
           static_cast<int>(count));
    const bool one_plus_one = read_bool(params::one_plus_one_use);
    for (unsigned int i = 0; i < count; ++i) {
        std::shared_ptr<ksat_solver> solver;
        try {
            solver = std::make_shared<ksat_solver>();
        } catch (const std::bad_alloc&) {
        }
        if (!solver) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Memory allocation error for <%s> solver!", short_name_);
            return false;
        }
        // Ids start at 1 because 0 stands for "no winner". The thread name carries the id, since
        // threads are later waited for by name.
        solver->id = i + 1;
        solver->thread_name = "ksat_solving_thread_" + std::to_string(i + 1);
        if (i == 0) {
            // Outside the <1+1> method the single instance keeps the mode it was constructed with.
            if (one_plus_one) solver->configuration_mode = configuration_mode::default_mode;
        } else if (i == 1) {
            solver->configuration_mode = configuration_mode::sat;
        } else if (i == 2) {
            solver->configuration_mode = configuration_mode::unsat;
        } else {
            // The fourth instance takes sets[0], the fifth sets[1]. When the sets run out the
            // portfolio ends early and counts as a success: five requested with none generated
            // leaves three.
            if (i - 3 >= sets.size()) return true;
            solver->configuration_mode = configuration_mode::user;
            const auto& set = sets[i - 3];
            solver->parameter_set.assign(set.begin(), set.end());
        }
        solvers.push_back(std::move(solver));
    }
    return true;
}

int ksat_algorithm_impl::app_main() {
    result_status_ = bh::result_status::unknown;
    std::shared_ptr<bh::sat::cnf_storage> store;
    bool good = false;
    if (cnf_storage_) {
        good = cnf_storage_->check_usable_input();
        if (good) {
            input_cnf_file_ = cnf_storage_->get_model_name();
            // The parser gets the ready store too, because the witness step and the variable count
            // below fetch the store from the parser.
            if (cnf_parser_) cnf_parser_->set_cnf_storage(cnf_storage_);
        }
        store = cnf_storage_;
    } else {
        good = parse_input();
        store = cnf_parser_ ? cnf_parser_->get_cnf_storage() : nullptr;
    }
    if (!store) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "CNF storage is empty. (%d)", 101);
        result_status_ = bh::result_status::error;
        return 101;
    }
    if (!good) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Failed to parse input CNF file <%s>. (%d)", input_cnf_file_, 101);
        result_status_ = bh::result_status::error;
        return 101;
    }
    // One counter shared by the whole portfolio, starting at its size. An instance that does not
    // start is taken off further down.
    auto loading = std::make_shared<std::atomic<int32_t>>(static_cast<int32_t>(solvers.size()));
    for (auto& solver : solvers) {
        if (!solver) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "%s solver is null!", short_name_);
            // No instance has id 0, so this stops and waits for the ones already started.
            abort_all_solvers_except_best(0);
            result_status_ = bh::result_status::error;
            return 101;
        }
        solver->parser = cnf_parser_;
        // A copy for each instance, so the suffix added next stays its own: with two instances the
        // proof name "out" becomes "out.1" and "out.2", while a single instance keeps "out".
        solver->instance_settings = instance_settings;
        if (solvers.size() > 1 && !instance_settings.proof_file_name.empty())
            solver->instance_settings.proof_file_name += "." + std::to_string(solver->id);
        solver->loading_count = loading;
        const bool hooked = !before_start || before_start(*solver);
        if (!hooked || !solver->application_start()) {
            if (hooked == false)
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unable to create thread <%s>", solver->thread_name);
            // Never started: it counts as finished without a result.
            loading->fetch_sub(1, std::memory_order_acq_rel);
            // waiting_for_result counts nonzero states as finished; without this store it could
            // wait forever for a thread that does not exist.
            solver->status.exchange(static_cast<uint8_t>(bh::result_status::abort));
        }
    }
    uint32_t best = 0;
    bh::result_status result = waiting_for_result(best);
    // A satisfiable answer without its witness is no answer.
    if (!abort_all_solvers_except_best(best)) result = bh::result_status::error;
    result_status_ = result;
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Number of variables = %d",
           cnf_parser_ && cnf_parser_->get_cnf_storage()
               ? static_cast<int32_t>(cnf_parser_->get_cnf_storage()->get_variable_count())
               : 0);
    return static_cast<int>(result);
}

bh::result_status ksat_algorithm_impl::waiting_for_result(uint32_t& best_id) {
    best_id = 0;
    bh::app_services* services = bh::services();
    bool stopping = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A stop of the run (a caller's interrupt among them, which only this
        // thread can see) ends every instance as a time limit would.
        if (!stopping && services && services->run_stop.poll()) {
            // Latched, so the request is sent once. The loop keeps polling until the instances
            // report, and an answer found meanwhile still wins.
            stopping = true;
            for (const auto& solver : solvers)
                if (solver) solver->stop_requested.exchange(1);
        }
        size_t finished = 0;
        for (const auto& solver : solvers) {
            if (!solver) {
                ++finished;
                continue;
            }
            const uint8_t s = solver->status.load(std::memory_order_acquire);
            // These three states end the wait at once. If two instances answer within the same 100
            // ms pass, the one earlier in the list wins.
            if (s == 10 || s == 20 || s == 21) {
                best_id = solver->id;
                BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Solver (id = %d) finished first with result = %d",
                       static_cast<int32_t>(solver->id), static_cast<int>(s));
                return static_cast<bh::result_status>(s);
            }
            if (s != 0) ++finished;
        }
        // After a stop the result is a timeout whatever the single states say. An empty list gets
        // here on the first pass and yields an error.
        if (finished >= solvers.size()) {
            if (stopping) return bh::result_status::timeout;
            // Only timeouts give a timeout; any error or abort an error.
            bool all_timeout = !solvers.empty();
            for (const auto& solver : solvers)
                if (!solver || solver->status.load() != static_cast<uint8_t>(bh::result_status::timeout)) all_timeout = false;
            return all_timeout ? bh::result_status::timeout : bh::result_status::error;
        }
    }
}

bool ksat_algorithm_impl::abort_all_solvers_except_best(uint32_t best_id) {
    bool delivered = true;
    std::shared_ptr<bh::sat::cnf_storage> store = cnf_parser_ ? cnf_parser_->get_cnf_storage() : nullptr;
    bh::threads::thread_manager* tm = bh::threads::current_thread_manager();
    std::shared_ptr<ksat_solver> best;
    for (const auto& solver : solvers) {
        if (!solver) continue;
        if (solver->id == best_id) {
            best = solver;
            continue;
        }
        solver->stop_requested.exchange(1);
        // Wait for each loser before touching the winner, so that no other instance is still
        // running when the witness is made.
        tm->waiting_thread_end(solver->thread_name, false);
    }
    if (best) {
        tm->waiting_thread_end(best->thread_name, false);
        if (best->status.load() == 10 && store) {
            // Every variable the clauses use, also beyond a smaller declared count.
            const uint64_t n = std::max(store->get_variable_count(), store->get_received_variable_max_value());
            // The larger of declared and used variables, capped to fit the signed 32-bit argument:
            // 3 declared with a literal 5 in the clauses gives 5.
            best->print_witness(bh::result_status::sat, static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX)));
            witness_ = best->witness;
            delivered = witness_ && witness_->get_res_status() == bh::result_status::sat;
        }
    }
    for (const auto& solver : solvers) {
        if (!solver) continue;
        BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Solver (id = %d)%s finished (after abort) with result = %d",
               static_cast<int32_t>(solver->id), solver->id == best_id ? "{best}" : "",
               static_cast<int>(solver->status.load()));
    }
    return delivered;
}

// The result comes from the initialized flag, which is cleared here: true for the first call after
// a successful init, false when called again.
bool ksat_algorithm_impl::release_solvers() {
    solvers.clear();
    return initialized_.exchange(0) != 0;
}

void ksat_algorithm_impl::release() { (void)release_solvers(); }

}  // namespace kis
