// Local search over the irredundant clauses: from the decision phases a
// broken clause is picked and one of its literals flipped, with a chance
// that falls exponentially with the clauses the flip breaks. The best
// assignment found becomes the saved phases.

#include <cmath>
#include <limits>
#include <vector>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/engine/walker.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
inline constexpr uint8_t flag_active = 1u << 0;

// A zero total yields 0 instead of a division by zero, so the log lines that use it work for an
// empty set of clauses or variables.
double percent(double a, double b) noexcept { return b != 0 ? 100.0 * a / b : 0.0; }
}  // namespace

// Interpolates linearly between the table points: size 3.5 falls between 3 and 4 and gives 2.50 +
// 0.35 * 0.5 = 2.675. Sizes above 7 extend the last segment, so 8 gives 5.10 + 2.30 * 2 = 9.70.
// For sizes from 0 up the result is at least 2.00, which build_score_table needs for its loop to
// end.
double walk_fitted_cb(double size) noexcept {
    static constexpr double xs[] = {0, 3, 4, 5, 6, 7};
    static constexpr double ys[] = {2.00, 2.50, 2.85, 3.70, 5.10, 7.40};
    size_t i = 0;
    while (i + 2 < 6 && !(xs[i] <= size && size <= xs[i + 1])) ++i;
    return ys[i] + (ys[i + 1] - ys[i]) * (size - xs[i]) / (xs[i + 1] - xs[i]);
}

void ksat_solver::run_walker() {
    // The walker stores arena positions in 32-bit references that also carry the WALK_BINARY_SLOT
    // mark. Positions up to 2^31 - 1 leave the top bit of such a reference clear.
    const uint64_t last = last_irredundant != INVALID_LIT ? last_irredundant : arena.size();
    if (last > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        ksat_phase("walk", stat_id::walks, "last irredundant clause refer %u too large", static_cast<uint32_t>(last));
        return;
    }
    const uint64_t irredundant = statistics.get(stat_id::clauses_irredundant);
    if (irredundant >= 2147483648ull) {
        ksat_phase("walk", stat_id::walks, "way too many irredundant clauses %zu", static_cast<size_t>(irredundant));
        return;
    }
    // The walk overwrites values with phases and later puts back the copy it took, so it starts
    // only at level 0 and without a known conflict.
    if (inconsistent || level != 0) return;
    if (param_bool(params::warm_up_use)) warm_up();
    profile.stop_profiling_data(stable ? kis_profile_module::stable : kis_profile_module::focused);
    profile.stop_profiling_data(kis_profile_module::search);
    profile.start_profiling_data(kis_profile_module::simplify);
    profile.start_profiling_data(kis_profile_module::walking);
    walk_round();
    stop_simplifying(kis_profile_module::walking);
}

// During a walk the watch blocks are the walker's occurrence lists: one
// unit per clause slot holding the literal, valued with the slot number.
void ksat_solver::walk_round() {
    // The estimate is checked before the watches are taken apart, so returning here leaves
    // clauses, watches and phases as they were.
    const uint64_t need = arena.size() * 16 * 2 + uint64_t(vars) * 32;
    if (!bh::sys::can_reserve(need)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes for the walker",
               static_cast<size_t>(need));
        return;
    }
    // Counted before the setup, because the number of this walk seeds the random engine and its
    // parity selects the base of the score table.
    statistics.inc(stat_id::walks);
    std::vector<binary_pair> binaries;
    std::vector<binary_triple> redundant;
    // The binary clauses are moved out to local lists since the watch blocks are about to hold
    // slot numbers. Both lists are needed again below to rebuild the binary watches.
    disconnect_and_collect_binaries(&binaries, &redundant);
    watching = false;
    walker w;
    // The walker only points at the local list, and its references hold indices into it. The list
    // must therefore outlive the walk and keep its order until release_walker has run.
    w.binaries = &binaries;
    setup_walker(w);
    w.limit = effort_limit(params::walk_effort, stat_id::walk_steps,
                           2 * (statistics.get(stat_id::clauses_redundant) + statistics.get(stat_id::clauses_irredundant)));
    w.flips = 0;
    w.start_steps = statistics.get(stat_id::walk_steps);
    walking_loop(w);
    // Phases are saved before the release, which clears the flip trail they are read from.
    save_walk_phases(w);
    release_walker(w);
    if (inconsistent) {
        watching = true;
        return;
    }
    // The occurrence units have to leave the watch blocks before real watches go in; a slot number
    // left behind would be read as a watch.
    ksat_flush_large_watches(false);
    watching = true;
    for (const binary_pair& p : binaries) {
        ksat_push_binary_watch(p.lit, p.other, false);
        ksat_push_binary_watch(p.other, p.lit, false);
    }
    for (const binary_triple& t : redundant) push_saved_binary(t);
    watch_large_clauses();
    propagate_from_start();
}

// The order matters: the root values are copied before phases overwrite them, the phases are in
// place before clauses are connected because the counters are computed from values, and the score
// table comes last because it needs the average clause size.
void ksat_solver::setup_walker(walker& w) {
    w.solver = this;
    w.clauses = static_cast<uint32_t>(statistics.get(stat_id::clauses_irredundant));
    // Each walk reseeds with the low 32 bits of its number.
    if (random) random->engine.seed(static_cast<uint32_t>(statistics.get(stat_id::walks)));
    // This copy has two uses: it tells root-satisfied clauses apart from those only true under the
    // phases, and release_walker restores values from it.
    w.saved_values = values;
    import_phases_for_walk();
    w.counters.reserve(w.clauses);
    w.references.reserve(w.clauses);
    const uint32_t b = connect_walk_binaries(w);
    connect_walk_large_clauses(w, b);
    w.initial = w.broken = static_cast<uint32_t>(w.broken_list.size());
    ksat_phase("walk", stat_id::walks, "initially %u unsatisfied irredundant clauses %.0f%% out of %zu", w.broken,
               percent(w.broken, static_cast<double>(statistics.get(stat_id::clauses_irredundant))),
               static_cast<size_t>(statistics.get(stat_id::clauses_irredundant)));
    const size_t slots = w.counters.size();
    // Until here w.size is the sum of the connected literals; from here on it is their average per
    // clause, with 0 when nothing was connected.
    w.size = slots ? w.size / static_cast<double>(slots) : 0.0;
    ksat_phase("walk", stat_id::walks, "average clause size %.2f", w.size);
    w.minimum = w.broken;
    build_score_table(w);
}

// Gives each active variable a starting value, taken from the first nonzero of target phase, saved
// phase and initial phase. Target phases count only in stable mode and with warm-up turned off.
void ksat_solver::import_phases_for_walk() {
    statistics.inc(stat_id::walk_decisions);
    const int8_t initial = param_bool(params::phase_use) ? int8_t(1) : int8_t(-1);
    const bool use_target = stable && !param_bool(params::warm_up_use);
    uint32_t imported = 0, saved = 0;
    for (uint32_t v = 0; v < vars; ++v) {
        if (!(flags[v] & flag_active)) continue;
        int8_t phase = use_target ? target_phases[v] : int8_t(0);
        if (!phase) phase = saved_phases[v];
        if (!phase) phase = initial;
        // The saved phases must equal the starting assignment, because apply_flip_trail later
        // writes only the flipped variables on top of them. Without this step an improved
        // assignment would be mixed with older phases.
        if (phase != saved_phases[v]) {
            saved_phases[v] = phase;
            ++saved;
        }
        // Literal 2v is the positive one and 2v + 1 its negation, which is why lit ^ 1 negates a
        // literal everywhere below.
        values[2 * v] = phase;
        values[2 * v + 1] = static_cast<int8_t>(-phase);
        ++imported;
    }
    ksat_phase("walk", stat_id::walks, "imported %u decision phases %.0f%% (saved %u phases %.0f%%)", imported,
               percent(imported, active), saved, percent(saved, active));
}

// Connects each binary clause whose two literals both have a value. The slot number is the current
// size of the counters, so references and counters must grow in step.
uint32_t ksat_solver::connect_walk_binaries(walker& w) {
    uint32_t slots = 0, broken = 0;
    const std::vector<binary_pair>& list = *w.binaries;
    for (size_t k = 0; k < list.size(); ++k) {
        const uint32_t a = list[k].lit, b = list[k].other;
        if (values[a] == 0 || values[b] == 0) continue;
        const uint32_t slot = static_cast<uint32_t>(w.counters.size());
        // For a binary clause the reference is its index in the list, not an arena position; the
        // mark tells pick_literal which of the two it has.
        w.references.push_back(static_cast<uint32_t>(k) | WALK_BINARY_SLOT);
        push_walk_unit(a, slot);
        push_walk_unit(b, slot);
        walk_counter c;
        // The counter holds the number of true literals, from 0 to 2 here; 0 means the clause is
        // broken.
        c.count = (values[a] > 0 ? 1u : 0u) + (values[b] > 0 ? 1u : 0u);
        push_walk_counter(w, c, slot, broken);
        ++slots;
    }
    ksat_phase("walk", stat_id::walks, "initially %u unsatisfied binary clauses %.0f%% out of %u", broken,
               percent(broken, slots), slots);
    w.size += 2.0 * slots;
    return slots;
}

void ksat_solver::push_walk_unit(uint32_t lit, uint32_t slot) {
    watch_unit u;
    u.value = slot;
    u.flags = watch_flags::valid;
    ksat_push_vectors(watches[lit], u);
}

void ksat_solver::connect_walk_large_clauses(walker& w, uint32_t first_slot) {
    (void)first_slot;
    uint32_t slots = 0, broken = 0;
    const uint64_t end = arena.size();
    const uint64_t last = last_irredundant;
    for (uint64_t r = 0; r < end;) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        // The position moves on before any of the continue statements, so a skipped clause cannot
        // stall the loop.
        r += clause_words(allocated_size(c));
        // Without a last irredundant clause the whole arena is walked.
        if (last != INVALID_LIT && ref > last) break;
        if (c->garbage() || c->redundant()) continue;
        const uint32_t n = c->size;
        bool root_true = false;
        // The saved root values are asked here, since values now also holds the phases and would
        // make clauses look satisfied that a flip can break.
        for (uint32_t i = 0; i < n && !root_true; ++i) root_true = w.saved_values[c->lit(i)] > 0;
        if (root_true) {
            mark_clause_as_garbage(c);
            statistics.add(stat_id::arena_garbage, clause_bytes(allocated_size(c)));
            continue;
        }
        const uint32_t slot = static_cast<uint32_t>(w.counters.size());
        w.references.push_back(ref);
        walk_counter k;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t l = c->lit(i);
            // Literals without a value get no unit and do not count for the average: a clause of
            // five literals with one unassigned adds 4 to w.size.
            if (values[l] == 0) continue;
            push_walk_unit(l, slot);
            w.size += 1;
            if (values[l] > 0) ++k.count;
        }
        push_walk_counter(w, k, slot, broken);
        ++slots;
    }
    ksat_phase("walk", stat_id::walks, "initially %u unsatisfied large clauses %.0f%% out of %u", broken,
               percent(broken, slots), slots);
}

// Tabulates the score base^breaks for each break count. Odd walks fit the base to the average
// clause size, even walks use 1/2.
void ksat_solver::build_score_table(walker& w) {
    const double cb = (statistics.get(stat_id::walks) & 1) ? walk_fitted_cb(w.size) : 2.0;
    const double base = 1.0 / cb;
    w.table.clear();
    double p = 1.0;
    // Runs until the power underflows to zero; with base 1/2 and IEEE subnormals that makes 1075
    // entries. The base must not exceed 1/2: above it the smallest subnormal would round back to
    // itself and the loop would never end.
    while (p != 0.0) {
        w.table.push_back(p);
        p *= base;
    }
    w.exponents = static_cast<uint32_t>(w.table.size());
    // The smallest nonzero power stands in for break counts beyond the table, so that every score
    // stays positive.
    w.epsilon = w.table.empty() ? 0.0 : w.table.back();
    ksat_phase("walk", stat_id::walks, "CB %.2f with inverse %.2f as base", cb, base);
    ksat_phase("walk", stat_id::walks, "table size %u and epsilon %g", w.exponents, w.epsilon);
}

// The termination flags are read before every flip; the clock of the time
// limit and the run's stop hook only before every 256th. Asking them at every
// flip cost 8 to 27% of the flip rate with the time limit and 19 to 73% with
// the limit and a stop hook (bench_ksat_walk on five corpus instances); at
// every 256th flip the difference is within the measure's noise (2%).
void ksat_solver::walking_loop(walker& w) {
    const uint32_t start_minimum = w.minimum;
    // Bounds the trail to about a quarter of the variables; for 100 variables it is 26 flips.
    const size_t trail_limit = vars / 4 + 1;
    bh::app_services* const services = bh::services();
    const bh::stop_request* const run_stop = services ? &services->run_stop : nullptr;
    // Starting at zero makes the first round do the full check; the reset to 255 then gives 255
    // rounds without it.
    uint32_t until_clock = 0;
    while (w.minimum != 0) {
        if (w.start_steps + w.steps >= w.limit) break;
        const bool flagged = terminate_requested.load(std::memory_order_relaxed) ||
                             stop_requested.load(std::memory_order_relaxed) || (run_stop && run_stop->is_requested());
        if (flagged || until_clock-- == 0) {
            until_clock = 255;
            if (check_terminate(18)) break;
        }
        statistics.inc(stat_id::flipped);
        ++w.flips;
        const uint32_t lit = pick_literal(w);
        if (lit == INVALID_LIT) continue;
        // The literal comes from a broken clause and was false, so this is a real flip. The
        // counters follow in the next two calls: clauses with lit gain a true literal, those with
        // its negation lose one.
        values[lit] = 1;
        values[lit ^ 1] = -1;
        make_walk_clauses(w, lit);
        break_walk_clauses(w, lit);
        w.broken = static_cast<uint32_t>(w.broken_list.size());
        // w.best is the length of the trail prefix that leads from the saved phases to the best
        // assignment. After a discard no flips are recorded until the next minimum.
        if (w.best != WALK_TRAIL_DISCARDED) {
            bool append = true;
            if (w.flip_trail.size() >= trail_limit) {
                // With best at 0 the saved phases already hold the minimum, so the trail can go.
                // Otherwise the best prefix is written out and the rest kept: with 26 flips and
                // best 10, 16 remain and best becomes 0.
                if (w.best == 0) {
                    w.flip_trail.clear();
                    w.best = WALK_TRAIL_DISCARDED;
                    append = false;
                } else {
                    apply_flip_trail(w, true);
                }
            }
            if (append) w.flip_trail.push_back(lit);
        }
        // Compared after the append, so that the recorded prefix length includes the flip that
        // reached the minimum.
        if (w.broken < w.minimum) record_walk_minimum(w);
    }
    statistics.add(stat_id::walk_steps, w.steps);
    w.start_steps += w.steps;
    w.steps = 0;
    ksat_phase("walk", stat_id::walks, "%s minimum %u after %zu flips", w.minimum < start_minimum ? "new" : "unchanged",
               w.minimum, static_cast<size_t>(w.flips));
}

// Takes a broken clause by the running flip number, not at random, then draws one of its literals
// with probability proportional to its score.
uint32_t ksat_solver::pick_literal(walker& w) {
    if (w.broken == 0) return INVALID_LIT;
    const uint64_t pos = w.flips % w.broken;
    ++w.flips;
    const uint32_t slot = w.broken_list[pos];
    const uint32_t ref = w.references[slot];
    uint32_t pair[2];
    const clause* c = nullptr;
    uint32_t n;
    if (ref & WALK_BINARY_SLOT) {
        const binary_pair& b = (*w.binaries)[ref & ~WALK_BINARY_SLOT];
        pair[0] = b.lit;
        pair[1] = b.other;
        n = 2;
    } else {
        c = reinterpret_cast<const clause*>(arena.begin() + ref);
        n = c->size;
    }
    const auto lit_at = [&](uint32_t i) { return c ? c->lit(i) : pair[i]; };
    double sum = 0;
    uint32_t last = INVALID_LIT;
    w.scores.clear();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = lit_at(i);
        if (values[l] == 0) continue;
        const watch_block& nb = watches[l ^ 1];
        const watch_unit* const units = watch_store.stack_data.data() + nb.first;
        uint32_t breaks = 0;
        // The negation of l is true now, so a clause holding it with a count of 1 has no other
        // true literal and would break if l were flipped.
        for (uint64_t k = 0; k < nb.size; ++k) breaks += w.counters[units[k].value].count == 1;
        w.steps += nb.size + 1;
        const double score = breaks < w.exponents ? w.table[breaks] : w.epsilon;
        w.scores.push_back(score);
        sum += score;
        // Kept as the fallback for the case that rounding leaves the running sum at or below the
        // threshold to the end.
        last = l;
    }
    if (last == INVALID_LIT) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "pick_literal: picked_lit == INVALID_LIT(%d)", -1);
        return INVALID_LIT;
    }
    uint64_t x1 = 0, x2 = 0;
    if (random) {
        x1 = static_cast<uint32_t>(random->engine());
        x2 = static_cast<uint32_t>(random->engine());
    }
    // Joins the 32 bits of x2 with the upper 21 of x1 to a 53-bit integer and divides by 2^53,
    // giving u in [0, 1). Without a random engine u is 0 and the first literal with a value is
    // picked.
    const double u = static_cast<double>((x2 << 21) + (x1 >> 11)) * (1.0 / 9007199254740992.0);
    // With base 1/2 and break counts 0, 1 and 3 the scores are 1, 0.5 and 0.125, summing to 1.625.
    // For u = 0.7 the threshold is 1.1375; the running sum passes it at 1.5, so the second literal
    // is picked.
    const double threshold = u * sum;
    double running = 0;
    uint32_t picked = last;
    size_t j = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = lit_at(i);
        // Must skip the same literals as the scoring loop, or j would pair a literal with another
        // one's score.
        if (values[l] == 0) continue;
        running += w.scores[j++];
        if (running > threshold) {
            picked = l;
            break;
        }
    }
    w.scores.clear();
    return picked;
}

// Raises the count of each clause containing lit. A clause whose count was 0 leaves the broken
// list in constant time: the last entry moves into its place and takes over its position.
void ksat_solver::make_walk_clauses(walker& w, uint32_t lit) {
    const watch_block& b = watches[lit];
    const watch_unit* const units = watch_store.stack_data.data() + b.first;
    uint64_t moved = 0;
    for (uint64_t k = 0; k < b.size; ++k) {
        walk_counter& c = w.counters[units[k].value];
        if (c.count++ != 0) continue;
        const uint32_t last = w.broken_list.back();
        w.broken_list[c.pos] = last;
        w.counters[last].pos = c.pos;
        w.broken_list.pop_back();
        ++moved;
    }
    w.steps += 1 + b.size + moved;
}

// Lowers the count of each clause containing the negation of lit, and appends those that reach 0
// to the broken list. The pos of a counter is meaningful only while its count is 0.
void ksat_solver::break_walk_clauses(walker& w, uint32_t lit) {
    const watch_block& b = watches[lit ^ 1];
    const watch_unit* const units = watch_store.stack_data.data() + b.first;
    for (uint64_t k = 0; k < b.size; ++k) {
        const uint32_t slot = units[k].value;
        walk_counter& c = w.counters[slot];
        if (--c.count != 0) continue;
        c.pos = static_cast<uint32_t>(w.broken_list.size());
        w.broken_list.push_back(slot);
    }
    w.steps += 1 + b.size;
}

// Replays the first w.best flips onto the saved phases. A variable flipped more than once ends
// with its latest value, so the order of the trail counts.
void ksat_solver::apply_flip_trail(walker& w, bool drop) {
    const size_t n = std::min<size_t>(w.best, w.flip_trail.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t l = w.flip_trail[i];
        saved_phases[l / 2] = (l & 1) ? int8_t(-1) : int8_t(1);
    }
    if (drop) {
        w.flip_trail.erase(w.flip_trail.begin(), w.flip_trail.begin() + static_cast<std::ptrdiff_t>(n));
        // The saved phases now hold the minimum, so the best prefix of the shortened trail is
        // empty.
        w.best = 0;
    }
}

void ksat_solver::record_walk_minimum(walker& w) {
    w.minimum = w.broken;
    // After a discard the trail no longer links the saved phases to the current values, so the
    // whole assignment is copied; the empty trail then starts afresh from it.
    if (w.best == WALK_TRAIL_DISCARDED) {
        for (uint32_t v = 0; v < vars; ++v)
            if (values[2 * v] != 0) saved_phases[v] = values[2 * v];
        w.best = 0;
    } else {
        w.best = static_cast<uint32_t>(w.flip_trail.size());
    }
}

void ksat_solver::save_walk_phases(walker& w) {
    if (w.minimum == w.initial) {
        ksat_phase("walk", stat_id::walks, "no improvement thus keeping saved phases");
        return;
    }
    ksat_phase("walk", stat_id::walks, "saving improved assignment of %u unsatisfied clauses", w.minimum);
    // At 0 or after a discard the saved phases already hold the best assignment, so there is
    // nothing left to replay.
    if (w.best != 0 && w.best != WALK_TRAIL_DISCARDED) apply_flip_trail(w, false);
    statistics.inc(stat_id::walk_improved);
}

void ksat_solver::release_walker(walker& w) {
    if (w.saved_values.empty()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error: walker saved value is empty.");
    } else {
        // Puts the root assignment back in place of the walk's values; the result of the walk
        // survives only in the saved phases.
        values = w.saved_values;
    }
    w.counters.clear();
    w.saved_values.clear();
    w.references.clear();
    w.table.clear();
    w.scores.clear();
    w.broken_list.clear();
    w.flip_trail.clear();
}

}  // namespace kis
