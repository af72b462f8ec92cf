/*
 * Carries the solver's ground services: guarded access to clauses in one arena, level and value
 * lookups, verbosity tests, stop checks, profile switching and the arena's growth. A clause
 * reference is a word index into the arena, so it survives a move of the storage, while a clause
 * pointer got from it does not. Debug mode, read once in the constructor, turns on the fuller
 * address check in the dereference methods and the overflow checks of the statistics. Failures are
 * logged or reported through null, false, zero or INVALID_LIT.
 */
#include <cstdint>
#include <cstdlib>
#include <new>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/sysinfo.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/checker.h"
#include "sat/ksat/proof/proof.h"

namespace kis {

// ------------------------------------------------------------ construction

ksat_solver::ksat_solver() : random(std::make_shared<bh::random_generator_impl>()), statistics(this) {
    bh::app_services* s = bh::services();
    debug_mode = s ? s->param_manager.get_status_flag() : false;
    statistics.check_overflow = debug_mode;
}

ksat_solver::~ksat_solver() {
    release();
    sub_solver.reset();
    release_proof();
    proof.reset();
    checker.reset();
}

// A solver without params reads as false, 0, 0.0 or an empty string, so callers need no null test
// of their own.
bool ksat_solver::param_bool(bh::store::param p) const { return params ? params->get_bool(p) : false; }
int64_t ksat_solver::param_int(bh::store::param p) const { return params ? params->get_int64(p) : 0; }
double ksat_solver::param_double(bh::store::param p) const { return params ? params->get_double(p) : 0.0; }
std::string ksat_solver::param_string(bh::store::param p) const {
    return params ? params->get_string(p) : std::string();
}

// ------------------------------------------------------------ clause references

clause* ksat_solver::ksat_unchecked_dereference_clause(uint32_t ref) noexcept {
    // The offset counts arena words, not bytes, and the test covers just the first word; whether
    // the whole clause fits is left to inside_arena.
    if (ref < arena.size()) return reinterpret_cast<clause*>(arena.begin() + ref);
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Clause reference (%d) >= arena size [%zu]. (returned null)",
           static_cast<int32_t>(ref), static_cast<size_t>(arena.size()));
    return nullptr;
}

const clause* ksat_solver::ksat_unchecked_dereference_clause_const(uint32_t ref) const noexcept {
    if (ref < arena.size()) return reinterpret_cast<const clause*>(arena.begin() + ref);
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Clause const reference (%d) >= arena size [%zu]. (returned null)",
           static_cast<int32_t>(ref), static_cast<size_t>(arena.size()));
    return nullptr;
}

namespace {

// The clause's whole storage lies on an 8-byte boundary inside the words in use.
bool inside_arena(const clause_arena& arena, const clause* c) noexcept {
    const auto base = reinterpret_cast<uintptr_t>(arena.begin());
    const auto at = reinterpret_cast<uintptr_t>(c);
    if (at % 8 != 0 || at < base) return false;
    const uint64_t end = base + arena.size() * sizeof(arena_word);
    // The header has to fit before c->size may be read, since that field comes from the clause's
    // own memory.
    if (at + clause::header_bytes > end) return false;
    return at + clause_bytes(c->size) <= end;
}

}  // namespace

clause* ksat_solver::ksat_dereference_clause(uint32_t ref) noexcept {
    if (ref == INVALID_LIT) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reference in dereference clause: ref = <%d>",
               static_cast<int32_t>(ref));
        return nullptr;
    }
    clause* c = ksat_unchecked_dereference_clause(ref);
    // Outside debug mode a null from the unchecked call passes straight through, so callers must
    // still test the result.
    if (!debug_mode) return c;
    if (!c || !inside_arena(arena, c)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error: clause is not in arena: ref = <%d> (returned null)",
               static_cast<int32_t>(ref));
        return nullptr;
    }
    return c;
}

const clause* ksat_solver::ksat_dereference_clause(uint32_t ref) const noexcept {
    if (ref == INVALID_LIT) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reference in dereference clause - const ref = <%d>",
               static_cast<int32_t>(ref));
        return nullptr;
    }
    const clause* c = ksat_unchecked_dereference_clause_const(ref);
    if (!debug_mode) return c;
    if (!c || !inside_arena(arena, c)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Error: clause is not in arena - const ref = <%d> (returned null)", static_cast<int32_t>(ref));
        return nullptr;
    }
    return c;
}

bool ksat_solver::ksat_require_valid_external_internal(int32_t lit) const noexcept {
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow.
    if (lit == 0 || lit == INT32_MIN) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d> (zeror or INT_MIN)", lit);
        return false;
    }
    return true;
}

uint32_t ksat_solver::literal_level(uint32_t lit) const noexcept {
    // Literals 2v and 2v + 1 share variable v, so literal 7 maps to variable 3.
    const uint32_t v = lit / 2;
    if (v >= assigned_records.size()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript: variable <%u> of <%zu> records", v,
               assigned_records.size());
        return 0;
    }
    return assigned_records[v].level;
}

// Gives the literal's value if it was assigned at level 0; a value from a higher level reads as 0,
// the same as unassigned.
int8_t ksat_solver::fixed_value(uint32_t lit) const noexcept {
    if (lit >= values.size()) return 0;
    const int8_t v = values[lit];
    if (v == 0) return 0;
    const uint32_t var = lit / 2;
    if (var >= assigned_records.size()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript: variable <%u> of <%zu> records",
               var, assigned_records.size());
        return 0;
    }
    return assigned_records[var].level == 0 ? v : 0;
}

// ------------------------------------------------------------ messages

void ksat_solver::print_section(const char* name) const noexcept {
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat,
           "------------------------------ %-22s ------------------------------ [id = %d]",
           bh::format_message_cstr("[section = %s]", name), static_cast<int>(id));
}

bool ksat_solver::phase_enabled() noexcept {
    if (quiet) return false;
    log_level = static_cast<int32_t>(param_int(params::log_level));
    if (log_level == 0 && !(params && params->get_int64(params::verbose_level) > 0)) return false;
    return true;
}

bool ksat_solver::verbose_enough(int threshold) noexcept {
    log_level = static_cast<int32_t>(param_int(params::log_level));
    if (quiet) return false;
    // A positive log level counts as verbosity 3 whatever verbose_level says, so threshold 2
    // passes with log_level 1 and verbose_level 0.
    const int64_t effective = log_level > 0 ? 3 : param_int(params::verbose_level);
    return effective >= threshold;
}

void ksat_solver::report() noexcept {
    if (!debug_mode) return;
    (void)bh::user_and_system_info::get_app_ram_size(true);
    if (profile.enabled) profile.update_running();
}

void ksat_solver::report_if_verbose(bool only_verbose) noexcept {
    if (verbose_enough(only_verbose ? 2 : 0)) report();
}

bool ksat_solver::check_terminate(int terminate_mode) noexcept {
    if (terminate_requested.load(std::memory_order_relaxed)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Terminated triggered (bit = %d)", terminate_mode);
        return true;
    }
    // A stop of the portfolio, the search time limit and the run's stop end a
    // long technique at once too: the search loop sees them only between its
    // steps, and an elimination or sweeping round ran on past the limit.
    if (stop_requested.load(std::memory_order_relaxed)) return true;
    // A limit of zero or less, or a negative start, turns the time test off. Both sides are in
    // seconds: with a start of 100 and a limit of 30 the test holds once the clock has passed 130.
    if (search_time_limit > 0 && solve_start_steady >= 0 &&
        static_cast<double>(bh::now_us()) / 1e6 - solve_start_steady > search_time_limit) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Running time of algorithm has exceeded limited time (after %.1f seconds).", search_time_limit);
        // Storing the stop lets later calls return at the earlier stop_requested test, without
        // repeating the warning.
        stop_requested.exchange(1);
        return true;
    }
    bh::app_services* s = bh::services();
    return s && s->run_stop.poll();
}

void ksat_solver::init_profile() noexcept {
    profile.level = static_cast<int32_t>(read_int(params::profile_level));
    profile.enabled = profile.level > 0;
    profile.start_profiling_data(kis_profile_module::total);
}

bool ksat_solver::stop_simplifying(kis_profile_module module) noexcept {
    const bool was_stable = stable;
    double measured = 0.0;
    if (profile.enabled) {
        profile.stop_profiling_data(module);
        profile_data& simplify = profile.data(kis_profile_module::simplify);
        // Books the simplify time up to now and moves start to the same instant, so that this
        // stretch is not counted again from the old start.
        if (simplify.active && profile.timed(simplify)) {
            const double t = profile_system::now();
            measured = t - simplify.start;
            simplify.total += measured;
            simplify.start = t;
        }
        profile.stop_profiling_data(kis_profile_module::simplify);
        profile.start_profiling_data(kis_profile_module::search);
        profile.start_profiling_data(was_stable ? kis_profile_module::stable : kis_profile_module::focused);
    }
    // Seconds become whole microseconds, so 0.25 adds 250000. With profiling off measured stays 0
    // and the method returns false.
    if (measured > 0.0) mode_timer_total += static_cast<uint64_t>(measured * 1000000.0);
    return measured > 0.0;
}

// ------------------------------------------------------------ allocation

void* ksat_malloc(size_t bytes) noexcept {
    void* p = nullptr;
    // A request for zero bytes takes one byte, so null means failure and nothing else.
    if (bh::sys::can_reserve(bytes)) p = std::malloc(bytes ? bytes : 1);
    if (!p) BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes", bytes);
    return p;
}

void ksat_free(void* p) noexcept { std::free(p); }

uint32_t clause_arena::allocate_words(uint64_t count) noexcept {
    const uint64_t old = words_.size();
    // Comparing with the room left avoids an overflow in old + count.
    if (count > max_words - old) return INVALID_LIT;
    const uint64_t need = old + count;
    if (need > words_.capacity()) {
        // Doubling keeps moves rare: with capacity 16 and 10 words in use, a request for 30 needs
        // 40 and goes 16, 32, 64. The cap at max_words still covers need, which was checked above.
        uint64_t cap = words_.capacity() ? words_.capacity() : 16;
        while (cap < need) cap *= 2;
        if (cap > max_words) cap = max_words;
        if (!reserve(cap)) return INVALID_LIT;
    }
    // The capacity is already there, so resize does not move the storage; the reserve above may
    // have, which invalidates clause pointers that callers still hold.
    words_.resize(need, arena_word{});
    return static_cast<uint32_t>(old);
}

uint32_t clause_arena::allocate_clause(uint32_t n) noexcept { return allocate_words(clause_words(n)); }

bool clause_arena::reserve(uint64_t n) noexcept {
    if (n <= words_.capacity()) return true;
    // The max_words test comes first so that the multiplication works on a bounded n.
    if (n > max_words || !bh::sys::can_reserve(n * sizeof(arena_word))) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes",
               static_cast<size_t>(n * sizeof(arena_word)));
        return false;
    }
    try {
        words_.reserve(n);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes",
               static_cast<size_t>(n * sizeof(arena_word)));
        return false;
    }
    return true;
}

// Moves the words to a fresh vector of the wanted capacity, larger or smaller, so both buffers
// exist for a moment. The swap comes last, which leaves words_ untouched on failure.
bool clause_arena::set_capacity(uint64_t n) noexcept {
    if (n == words_.capacity()) return true;
    if (n < words_.size() || n > max_words || !bh::sys::can_reserve(n * sizeof(arena_word))) return false;
    try {
        std::vector<arena_word> moved;
        moved.reserve(n);
        moved.assign(words_.begin(), words_.end());
        words_.swap(moved);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void clause_arena::shrink_to(uint64_t n, bool release) noexcept {
    if (n < words_.size()) words_.resize(n);
    if (release) {
        try {
            // shrink_to_fit may allocate and throw; the failure is swallowed because the arena
            // stays usable with its spare capacity and the method is noexcept.
            words_.shrink_to_fit();
        } catch (...) {
        }
    }
}

}  // namespace kis
