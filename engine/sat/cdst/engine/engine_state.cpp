// Construction, options, per-variable tables, the score heap and the
// moving-average sets of the engine state.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Builds a clause of size 0 that serves as a sentinel by its address, with a negative id.
Clause make_marker(int32_t id) {
    Clause c;
    std::memset(&c, 0, sizeof c);
    c.id = id;
    return c;
}

Clause external_reason_marker = make_marker(-2);
Clause forced_reason_marker = make_marker(-3);

}  // namespace

// Both point at static objects, not at memory from Clause::allocate, so they must not be passed to
// Clause::release.
Clause* const InternalState::external_reason = &external_reason_marker;
Clause* const InternalState::forced_reason = &forced_reason_marker;

// Header and literals share one block: a clause of 3 literals takes sizeof(Clause) plus 12 bytes.
// Only the header is cleared, so the caller must write the n literals before they are read. A
// failed allocation throws and does not return null.
Clause* Clause::allocate(uint32_t n) {
    void* p = ::operator new(sizeof(Clause) + static_cast<size_t>(n) * sizeof(int32_t));
    auto* c = static_cast<Clause*>(p);
    std::memset(c, 0, sizeof(Clause));
    c->size = n;
    return c;
}

void Clause::release(Clause* c) noexcept { ::operator delete(static_cast<void*>(c)); }

// ---------------------------------------------------------------- heap

bool variable_heap::less(int32_t a, int32_t b) const noexcept {
    const double sa = (*scores_)[static_cast<size_t>(a)];
    const double sb = (*scores_)[static_cast<size_t>(b)];
    // Equal scores are broken by index: the larger variable counts as less, so of 3 and 8 with the
    // same score 3 is popped first. This keeps the order strict and repeatable.
    if (sa < sb) return true;
    if (sa > sb) return false;
    return a > b;
}

// Parents are moved down into the gap and v is written once at its final place. Each move updates
// pos_ too, because push and update_up look a variable up there.
void variable_heap::sift_up(size_t i) {
    const int32_t v = heap_[i];
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        const int32_t p = heap_[parent];
        if (!less(p, v)) break;
        heap_[i] = p;
        pos_[static_cast<size_t>(p)] = static_cast<int32_t>(i);
        i = parent;
    }
    heap_[i] = v;
    pos_[static_cast<size_t>(v)] = static_cast<int32_t>(i);
}

void variable_heap::sift_down(size_t i) {
    const int32_t v = heap_[i];
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        // The better child must be the one that moves up, or it would end up below a smaller
        // sibling.
        if (child + 1 < n && less(heap_[child], heap_[child + 1])) ++child;
        const int32_t c = heap_[child];
        if (!less(v, c)) break;
        heap_[i] = c;
        pos_[static_cast<size_t>(c)] = static_cast<int32_t>(i);
        i = child;
    }
    heap_[i] = v;
    pos_[static_cast<size_t>(v)] = static_cast<int32_t>(i);
}

// A variable already in the heap is left alone; -1 in pos_ stands for absent. The score has to be
// set before the push, since the place is chosen from it at once.
void variable_heap::push(int32_t v) {
    if (static_cast<size_t>(v) >= pos_.size()) pos_.resize(static_cast<size_t>(v) + 1, -1);
    if (pos_[static_cast<size_t>(v)] >= 0) return;
    heap_.push_back(v);
    pos_[static_cast<size_t>(v)] = static_cast<int32_t>(heap_.size() - 1);
    sift_up(heap_.size() - 1);
}

// The heap must not be empty. The last entry fills the gap at the root and sinks from there; when
// v was the only entry, the emptiness test keeps its position at -1.
int32_t variable_heap::pop_top() {
    const int32_t v = heap_.front();
    const int32_t last = heap_.back();
    heap_.pop_back();
    pos_[static_cast<size_t>(v)] = -1;
    if (!heap_.empty()) {
        heap_[0] = last;
        pos_[static_cast<size_t>(last)] = 0;
        if (heap_.size() >= 2) sift_down(0);
    }
    return v;
}

// Restores the order after the score of v has changed in place. The second call starts from
// wherever the first left v, so a lowered score is handled as well as a raised one.
void variable_heap::update_up(int32_t v) {
    if (!contains(v)) return;
    const auto i = static_cast<size_t>(pos_[static_cast<size_t>(v)]);
    sift_up(i);
    sift_down(static_cast<size_t>(pos_[static_cast<size_t>(v)]));
}

// ---------------------------------------------------------------- state

InternalState::InternalState() {
    mode_bits = modes::search;
    bh::app_services* s = bh::services();
    params = s ? &s->param_manager : nullptr;
    start_seconds = static_cast<double>(bh::events::timer::now()) / 1e6;
    levels.push_back({0, 0, 0, INT_MAX});
    params_flag = params ? params->get_status_flag() : false;
    read_options();
    set_search_time_limit(read_double(P::search_time_limit));
}

// Copies the parameters into members, so a parameter changed later shows in them only after
// another call.
void InternalState::read_options() {
    log_sort = read_bool(P::log_sort);
    logging = read_bool(P::log1);
    quiet = read_bool(P::quiet_mode);
    verbose_level = read_int(P::verbose_level);
    if (bh::app_services* s = bh::services()) s->log_manager.set_unit_verbosity(bh::logs::unit_cdst, verbose_level);

    report = read_bool(P::report);
    walk_use = read_bool(P::walk_use);
    flush_use = read_bool(P::flush_use);
    restart = read_bool(P::restart);
    restart_reuse_trail = read_bool(P::restart_reuse_trail);
    rephasing = read_bool(P::rephasing);
    force_phase = read_bool(P::force_phase);
    phase_use = read_bool(P::phase_use);
    probe_use = read_bool(P::probe_use);
    elim_use = read_bool(P::elim_use);
    condition_use = read_bool(P::condition_use);
    compact_use = read_bool(P::compact_use);
    bump_use = read_bool(P::bump_use);
    chrono_use = read_bool(P::chrono_use);
    reducing = read_bool(P::reducing);
    subsume = read_bool(P::subsume);
    inprocessing = read_bool(P::inprocessing);
    vivify = read_bool(P::vivify);
    score = read_bool(P::score);
    minimize = read_bool(P::minimize);
    shrink_reap_use = read_bool(P::shrink_reap);
    bump_reason = read_bool(P::bump_reason);
    otfs_use = read_bool(P::otfs_use);
    block_use = read_bool(P::block_use);
    cover_use = read_bool(P::cover_use);
    eager_subsume = read_bool(P::eager_subsume);
    chrono_always = read_bool(P::chrono_always);
    chrono_reuse_trail = read_bool(P::chrono_reuse_trail);
    stabilize = read_bool(P::stabilize);
    stabilize_only = read_bool(P::stabilize_only);
    elim_limited = read_bool(P::elim_limited);
    instantiate = read_bool(P::instantiate);
    report_all = read_bool(P::report_all);
    vivify_instant = read_bool(P::vivify_instant);
    lrat_use = read_bool(P::lrat_use);
    lrat_external_use = read_bool(P::lrat_external_use);
    check_proof_lrat = read_bool(P::check_proof_lrat);
    probe_hbr = read_bool(P::probe_hbr);

    shrink_count = read_int(P::shrink_count);
    bump_reason_depth = read_int(P::bump_reason_depth);
    reduce_tier1_glue = read_int(P::reduce_tier1_glue);
    reduce_tier2_glue = read_int(P::reduce_tier2_glue);
    radix_sort_limit = read_int(P::radix_sort_limit);
    score_factor = read_int(P::score_factor);
    chrono_level_limit = read_int(P::chrono_level_limit);
    minimize_depth = read_int(P::minimize_depth);
    block_min_clause_limit = read_int(P::block_min_clause_limit);
    block_max_clause_limit = read_int(P::block_max_clause_limit);
    stabilize_factor = read_int(P::stabilize_factor);
    stabilize_interval = read_int(P::stabilize_interval);
    stabilize_max_int = read_int(P::stabilize_max_int);
    subsume_interval = read_int(P::subsume_interval);
    eager_subsume_limit = read_int(P::eager_subsume_limit);
    block_occur_limit = read_int(P::block_occur_limit);
    elim_prod = read_int(P::elim_prod);
    elim_sum = read_int(P::elim_sum);
    elim_clause_limit = read_int(P::elim_clause_limit);
    elim_occur_limit = read_int(P::elim_occur_limit);
    elim_min_eff = read_int(P::elim_min_eff);
    elim_max_eff = read_int(P::elim_max_eff);
    elim_rel_eff = read_int(P::elim_rel_eff);
    elim_bound_min = read_int(P::elim_bound_min);
    elim_bound_max = read_int(P::elim_bound_max);
    elim_rounds = read_int(P::elim_rounds);
    elim_interval = read_int(P::elim_interval);
    vivify_min_eff = read_int(P::vivify_min_eff);
    vivify_max_eff = read_int(P::vivify_max_eff);
    vivify_rel_eff = read_int(P::vivify_rel_eff);
    vivify_redundant_eff = read_int(P::vivify_redundant_eff);
    target_mode = read_int(P::target_mode);
    walk_min_eff = read_int(P::walk_min_eff);
    walk_max_eff = read_int(P::walk_max_eff);
    walk_rel_eff = read_int(P::walk_rel_eff);
}

InternalState::~InternalState() {
    // Clauses go first, while the proof still exists, because free_clauses sends deletions of
    // garbage binary clauses to it.
    free_clauses();
    if (values) {
        // The pointer is centred in its block, so the allocation starts vars_capacity entries
        // before it.
        delete[] (values - vars_capacity);
        values = nullptr;
    }
    global_timer.reset();
    lrat_builder.reset();
    lrat_checker.reset();
    tracer.reset();
    checker.reset();
    proof.reset();
}

// Clauses inside the current arena are not released one by one, as release_arena handles their
// memory as a whole. Size and garbage state are read before the release, since the header goes
// with the clause.
void InternalState::free_clauses() {
    for (Clause* c : clauses) {
        if (!c) continue;
        const size_t bytes = c->bytes();
        collected_bytes += bytes;
        if (c->garbage()) {
            garbage_bytes -= static_cast<int64_t>(bytes);
            garbage_clauses -= 1;
            garbage_literals -= c->size;
            if (proof && c->size == 2) proof->delete_clause_from_clause(*c);
        }
        if (!in_current_arena(c)) Clause::release(c);
    }
    clauses.clear();
    release_arena();
}

void InternalState::init_vars(int32_t new_max) {
    if (max_var >= new_max) return;
    if (level() != 0 && !propagator_connected) backtrack_to_level(0);
    // Variables are used as indices, so the capacity must exceed new_max: a maximum of 10 needs 11
    // entries. This runs before max_var changes, because enlarge uses it to copy the values of the
    // old range.
    if (static_cast<uint64_t>(new_max) >= vars_capacity) enlarge(new_max);
    const int32_t old = max_var;
    max_var = new_max;
    init_queue_range(old, new_max);
    for (int32_t v = old + 1; v <= new_max; ++v) score_heap.push(v);
    const int64_t added = new_max - old;
    vars_total += added;
    vars_unused += added;
    vars_inactive += added;
}

// Estimates the memory for the tables that enlarge grows, with two literal slots per variable. A
// table added there needs its share here, or the reservation test would ask for too little.
uint64_t InternalState::var_table_bytes(uint64_t capacity) noexcept {
    constexpr uint64_t per_lit = sizeof(int32_t) * 2 + sizeof(watch_list) + sizeof(int8_t);
    constexpr uint64_t per_var = sizeof(var_info) + sizeof(queue_link) + sizeof(int64_t) * 2 + sizeof(double) +
                                 sizeof(var_flag_bytes) + sizeof(int32_t) * 5 + sizeof(int8_t) * 7 +
                                 sizeof(int32_t) * 2 + sizeof(level_frame);
    return capacity * (2 * per_lit + per_var);
}

void InternalState::enlarge(int32_t new_max) {
    uint64_t c;
    // Growing by a factor keeps repeated small extensions cheap. A capacity of 100 becomes 140; if
    // new_max is 300, the loop below goes on through 196 and 274 to 384.
    if (vars_capacity > 0) c = static_cast<uint64_t>(std::trunc(static_cast<double>(vars_capacity) * 1.4));
    else c = static_cast<uint64_t>(new_max) + 1;
    // A capacity of 1 (left by compaction) grows by one at least.
    while (static_cast<uint64_t>(new_max) >= c)
        c = std::max(c + 1, static_cast<uint64_t>(std::round(static_cast<double>(c) * 1.4)));
    // Asked before any table changes, so a refusal leaves the state as it was.
    if (!bh::sys::can_reserve(var_table_bytes(c))) throw std::bad_alloc();

    const size_t lits = 2 * c;
    unit_ids.resize(lits, 0);
    probe_literal_table.resize(lits, -1);
    watches.resize(lits);

    var_infos.resize(c, var_info{0, 0, nullptr});
    queue_links.resize(c, queue_link{0, 0});
    bump_stamps.resize(c, 0);
    level_stamps.resize(c, 0);
    scores.resize(c, 0.0);
    var_flags.resize(c, var_flag_bytes{0, flags::new_candidates, 0, 0});
    frozen_counts.resize(c, 0);
    observed_counts.resize(c, 0);
    marks.resize(c, 0);
    variable_table.resize(c, 0);
    forced_phases.resize(c, 0);
    saved_phases.resize(c, static_cast<int8_t>(phase_use ? 1 : -1));
    target_phases.resize(c, 0);
    best_phases.resize(c, 0);
    walk_phases.resize(c, 0);
    rephase_phases.resize(c, 0);

    auto* block = new int8_t[lits];
    std::memset(block, 0, lits);
    // Pointing at the middle lets a signed literal index the table directly: a capacity of 11
    // allows -11 to 10, which covers both signs of variables 1 to 10.
    int8_t* centred = block + c;
    if (values) {
        for (int32_t v = -max_var; v <= max_var; ++v) centred[v] = values[v];
        delete[] (values - vars_capacity);
    }
    values = centred;
    // Changed only after the old block is freed, as the start of that block is computed from the
    // old capacity.
    vars_capacity = c;

    score_heap.reserve(c);
    trail.reserve(c);
    levels.reserve(c);
}

// Stretches an interval for formulas with many clauses per active variable: 8000 irredundant
// clauses over 1000 variables give a ratio of 8 and a factor of 3, so 2000 becomes 6000. Up to a
// ratio of 2 the factor stays 1, which equals log2(2), so there is no jump. The result is at least
// 1.
int64_t InternalState::scale(double x) const {
    double factor = 1.0;
    if (vars_active != 0) {
        const double r = static_cast<double>(irredundant_current) / static_cast<double>(vars_active);
        if (r > 2.0) factor = std::log2(r);
    }
    const double res = std::max(1.0, x * factor);
    return static_cast<int64_t>(res);
}

// ---------------------------------------------------------------- averages

void InternalState::init_averages() {
    average_set& a = averages_current;
    a[avg_jump].init(static_cast<double>(read_int(P::ema_jump)));
    a[avg_level].init(static_cast<double>(read_int(P::ema_level)));
    a[avg_size].init(static_cast<double>(read_int(P::ema_size)));
    a[avg_glue_slow].init(static_cast<double>(read_int(P::ema_glue_slow)));
    a[avg_glue_fast].init(static_cast<double>(read_int(P::ema_glue_fast)));
    a[avg_trail_slow].init(static_cast<double>(read_int(P::ema_trail_slow)));
    a[avg_trail_fast].init(static_cast<double>(read_int(P::ema_trail_fast)));
}

void InternalState::exchange_averages() {
    std::swap(averages_current, averages_saved);
    // On the first exchange the set swapped in still needs its parameters, and init_averages works
    // on the current set, so the swap comes first. Later exchanges bring back the values the other
    // mode left.
    if (average_exchanges == 0) init_averages();
    ++average_exchanges;
}

// ---------------------------------------------------------------- phases of work

void InternalState::start_simplifying(profile_module m, uint32_t bits) {
    // Search runs under two nested profiles, closed from the inside out before simplification
    // opens its own. During preprocessing or inside another technique they are not touched.
    if (!in_preprocessing && !in_technique) {
        stop_profiling(stable_mode ? profile_module::stable : profile_module::unstable);
        stop_profiling(profile_module::search);
        mode_bits &= ~modes::search;
    }
    start_profiling(profile_module::simplify);
    start_profiling(m);
    mode_bits |= bits | modes::simplify;
}

// Undoes start_simplifying in reverse order. The flags in_preprocessing and in_technique must have
// the same values at both calls, or the search profiles would be left stopped or started without
// having been stopped.
void InternalState::stop_simplifying(profile_module m, uint32_t bits) {
    stop_profiling(m);
    stop_profiling(profile_module::simplify);
    mode_bits &= ~(bits | modes::simplify);
    if (!in_preprocessing && !in_technique) {
        start_profiling(profile_module::search);
        start_profiling(stable_mode ? profile_module::stable : profile_module::unstable);
        mode_bits |= modes::search;
    }
}

}  // namespace cdst
