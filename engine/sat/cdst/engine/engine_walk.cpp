// Local-search walk: stochastic flips over the clauses with break-value
// scores; the best assignment found becomes the saved phases.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "framework/random_generator.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/engine/walk.h"

namespace cdst {

namespace P = cdst::params;

// Even rounds use 2.0. Odd rounds interpolate linearly between the table points, so the base rises
// with the average clause size: 3.5 lies in the segment from 3 to 4 and gives 2.5 + 0.35 * 0.5 =
// 2.675.
double walk_base(uint64_t rounds, double average_size) {
    if (rounds % 2 == 0) return 2.0;
    static constexpr double xs[] = {0.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    static constexpr double ys[] = {2.0, 2.5, 2.85, 3.7, 5.1, 7.4};
    // The last segment is the default, so sizes above 6 use it and those above 7 are extrapolated
    // along its slope: 8 gives 5.1 + 2.3 * 2 = 9.7.
    size_t i = 4;
    for (size_t k = 0; k < 4; ++k) {
        if (average_size >= xs[k] && average_size <= xs[k + 1]) {
            i = k;
            break;
        }
    }
    return ys[i] + (ys[i + 1] - ys[i]) * (average_size - xs[i]) / (xs[i + 1] - xs[i]);
}

// walk_round increments walk_rounds before it builds this state, so the seed and the base both
// belong to the new round.
WalkState::WalkState(double average_size, int64_t round_limit, const InternalState& s)
    : rng(std::make_shared<bh::random_generator_impl>(0u)), limit(round_limit) {
    rng->engine.seed(static_cast<uint32_t>(read_int(P::seed)) + static_cast<uint32_t>(s.dyn.walk_rounds));
    const double cb = walk_base(s.dyn.walk_rounds, average_size);
    const double factor = 1.0 / cb;
    double score = 1.0;
    // Entry b holds base^-b, the weight of a literal whose flip breaks b clauses. The loop ends
    // when the next power underflows to zero, which needs a base of at least 2: with a factor
    // above 0.5 the smallest denormal would round back to itself forever.
    for (;;) {
        break_scores.push_back(score);
        const double next = score * factor;
        if (next == 0.0) break;
        score = next;
    }
    // Break counts past the table take this smallest score; it is still positive, so each
    // candidate keeps a nonzero weight.
    last_score = break_scores.back();
}

namespace {

// walk_round applies this test both to the average size and to the clauses it connects, so the
// base fits the clauses walked on.
bool walk_takes_part(const InternalState& s, const Clause* c, bool redundant_too) noexcept {
    if (!c || c->garbage()) return false;
    if (!c->redundant()) return true;
    if (!redundant_too) return false;
    return c->keep() || (static_cast<int64_t>(c->glue) <= s.keep_glue && static_cast<int64_t>(c->size) <= s.keep_size);
}

// Moves lits[k] to position `to`, shifting the literals in between one
// place towards the end.
void move_literal(int32_t* lits, uint32_t k, uint32_t to) noexcept {
    const int32_t lit = lits[k];
    // The ranges overlap, hence memmove. k must not be below to, or the unsigned difference wraps.
    // With k = 3 and to = 1, a b c d becomes a d b c.
    std::memmove(lits + to + 1, lits + to, (k - to) * sizeof(int32_t));
    lits[to] = lit;
}

// walk_minimum is kept outside the WalkState, so a round has to beat the count left by earlier
// rounds before its phases are stored. Variables without a value keep their old phases.
void record_minimum(InternalState& s, int64_t count) {
    s.walk_minimum = count;
    for (int32_t v = 1; v <= s.max_var; ++v) {
        const int8_t value = s.values[v];
        if (!value) continue;
        s.saved_phases[static_cast<size_t>(v)] = value;
        s.walk_minimum_phases[static_cast<size_t>(v)] = value;
    }
}

}  // namespace

// Draws a literal of the broken clause c with probability proportional to its break score. Such a
// clause has a literal of level 2: walk_round checks the initial ones, and one broken later
// contains the negation of the literal just flipped. The result would be 0 only without such a
// literal.
int32_t InternalState::walk_pick_literal(WalkState& ws, Clause* c) {
    double sum = 0.0;
    int32_t* lits = c->literals;
    const uint32_t size = c->size;
    for (uint32_t i = 0; i < size; ++i) {
        const int32_t l = lits[i];
        // Levels 0 and 1 hold root values and assumptions, which must not flip.
        if (vinfo(l).level < 2) continue;
        uint64_t breaks = 0;
        // During the walk a satisfied clause is watched only by the true literal at its position
        // 0, so this list holds just the clauses that making l true could break.
        for (Watch& w : watch_of(-l)) {
            if (values[w.blocking_literal] > 0) continue;
            Clause* d = w.clause;
            int32_t* dl = d->literals;
            uint32_t k = 1;
            while (k < d->size && values[dl[k]] <= 0) ++k;
            if (k < d->size) {
                // Caching the second true literal lets later scans skip this clause as long as
                // that literal stays true.
                w.blocking_literal = dl[k];
                move_literal(dl, k, 1);
            } else {
                ++breaks;
            }
        }
        const double score = breaks < ws.break_scores.size() ? ws.break_scores[breaks] : ws.last_score;
        ws.candidate_scores.push_back(score);
        sum += score;
    }
    const auto n = static_cast<int64_t>(ws.candidate_scores.size());
    ws.ticks += n;
    dyn.walk_ticks += static_cast<uint64_t>(n);

    const uint64_t a = static_cast<uint32_t>(ws.rng->engine());
    const uint64_t b = static_cast<uint32_t>(ws.rng->engine());
    // Joins the 32 bits of b with the upper 21 bits of a into a 53-bit integer and scales it by
    // 2^-53, so u lies in [0, 1).
    const double u = static_cast<double>(b * (uint64_t(1) << 21) + (a >> 11)) * (1.0 / 9007199254740992.0);
    const double threshold = u * sum;

    int32_t chosen = 0;
    double acc = 0.0;
    size_t pos = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const int32_t l = lits[i];
        if (vinfo(l).level < 2) continue;
        // With scores 1, 0.5 and 0.25 and u = 0.6 the threshold is 1.05; the sum reaches 1, then
        // 1.5, so the second literal is chosen. If rounding keeps the sum from passing the
        // threshold, the last candidate stands.
        if (chosen && acc > threshold) break;
        chosen = l;
        acc += ws.candidate_scores[pos++];
    }
    ws.candidate_scores.clear();
    return chosen;
}

// Expects lit to be false. Afterwards broken again holds the walked clauses without a true
// literal, and the others are each in the list of the true literal at their position 0.
void InternalState::walk_flip(WalkState& ws, int32_t lit) {
    values[lit] = 1;
    values[-lit] = -1;

    const double ratio = vars_active ? static_cast<double>(irredundant_current) / static_cast<double>(vars_active) : 0.0;
    const auto step = static_cast<int64_t>(ratio);
    int64_t countdown = 0;
    size_t j = 0;
    for (size_t i = 0; i < ws.broken.size(); ++i) {
        Clause* c = ws.broken[i];
        // One tick pays for step + 1 broken clauses: with step 3, those at index 0, 4, 8 and so on
        // are charged.
        if (countdown == 0) {
            ++ws.ticks;
            ++dyn.walk_ticks;
            countdown = step;
        } else {
            --countdown;
        }
        int32_t* lits = c->literals;
        uint32_t k = 0;
        while (k < c->size && lits[k] != lit) ++k;
        if (k == c->size) {
            ws.broken[j++] = c;
            continue;
        }
        // The other literals of a broken clause are all false, so lit has to become the watched
        // one.
        move_literal(lits, k, 0);
        watch_of(lit).push_back(Watch{c, lits[1], c->size});
    }
    ws.broken.resize(j);
    ++ws.ticks;
    ++dyn.walk_ticks;

    watch_list& falsified = watch_of(-lit);
    // A replacement literal is true while -lit is now false, so the push_back below cannot grow
    // the list being iterated. Each entry moves to another list or to broken, which lets the list
    // be cleared afterwards.
    for (const Watch& w : falsified) {
        Clause* c = w.clause;
        int32_t* lits = c->literals;
        uint32_t k = 1;
        while (k < c->size && values[lits[k]] <= 0) ++k;
        if (k == c->size) {
            ws.broken.push_back(c);
            continue;
        }
        const int32_t found = lits[k];
        // Together with the next two lines this turns -lit b c found into found -lit b c.
        move_literal(lits, k, 1);
        lits[1] = -lit;
        lits[0] = found;
        watch_of(found).push_back(Watch{c, -lit, c->size});
    }
    falsified.clear();
}

// Returns 10 if zero broken clauses were reached, 20 if the root values or the assumptions already
// falsify the problem, else 0.
int32_t InternalState::walk_round(int64_t limit, bool use_previous) {
    if (level() > 0) backtrack_to_level(0);
    if (propagated < trail.size() && !propagate()) {
        learn_empty_clause();
        conflict = nullptr;
        return 20;
    }

    ++dyn.walk_rounds;
    // The walk fills these same lists with one watch per clause, so the ordinary watches must go
    // first; connect_watches rebuilds them at the end.
    clear_watches();
    if (static_cast<int64_t>(stats.fixed_total) > last_collect_fixed) collect_garbage_clauses();
    if (in_local_search) profiles.local_search_mark = true;

    const auto n = static_cast<size_t>(max_var) + 1;
    if (walk_minimum_phases.size() < n) walk_minimum_phases.resize(vars_capacity, 0);
    if (previous_walk_phases.size() < n) previous_walk_phases.resize(vars_capacity, 0);

    const bool redundant_too = read_bool(P::walk_redundant);
    uint64_t literal_sum = 0;
    uint64_t taking_part = 0;
    for (const Clause* c : clauses) {
        if (!walk_takes_part(*this, c, redundant_too)) continue;
        ++taking_part;
        literal_sum += c->size;
    }
    const double average_size =
        taking_part ? static_cast<double>(literal_sum) / static_cast<double>(taking_part) : 0.0;
    WalkState ws(average_size, limit, *this);

    int32_t res = 0;
    bool failed = false;
    // Level 1 is for assumptions, level 2 for the free variables; the level later decides whether
    // a literal may flip.
    levels.push_back(level_frame{0, 0, 0, INT_MAX});
    for (const int32_t a : assumptions) {
        const int8_t v = values[a];
        if (v > 0) continue;
        // This also catches contradicting assumptions: once a is set, the assumption -a reads -1.
        if (v < 0) {
            failed = true;
            break;
        }
        if (var_flags[static_cast<size_t>(lit_var(a))].status != status_active) continue;
        values[a] = 1;
        values[-a] = -1;
        vinfo(a).level = 1;
    }
    if (!failed) {
        levels.push_back(level_frame{0, 0, 0, INT_MAX});
        for (int32_t v = 1; v <= max_var; ++v) {
            if (values[v] || var_flags[static_cast<size_t>(v)].status != status_active) continue;
            const auto vi = static_cast<size_t>(v);
            const int32_t phase =
                use_previous && previous_walk_phases[vi] ? previous_walk_phases[vi] : decision_phase(v, true);
            const int32_t lit = phase * v;
            values[lit] = 1;
            values[-lit] = -1;
            var_infos[vi].level = 2;
        }

        for (Clause* c : clauses) {
            if (!walk_takes_part(*this, c, redundant_too)) continue;
            int32_t* lits = c->literals;
            uint32_t found = 0;
            // The first true literal becomes the watch and a second one the blocking literal,
            // which already shows that flipping the first does not break the clause.
            for (uint32_t k = 0; k < c->size && found < 2; ++k) {
                if (values[lits[k]] <= 0) continue;
                std::swap(lits[k], lits[found]);
                ++found;
            }
            if (found) {
                watch_of(lits[0]).push_back(Watch{c, lits[1], c->size});
                continue;
            }
            bool flippable = false;
            for (const int32_t lit : *c) flippable = flippable || vinfo(lit).level >= 2;
            // All literals are false at level 0 or 1, so no flip can satisfy this clause.
            if (!flippable) {
                failed = true;
                break;
            }
            ws.broken.push_back(c);
        }
    }

    if (failed) {
        res = 20;
    } else {
        auto count = static_cast<int64_t>(ws.broken.size());
        if (count < walk_minimum) record_minimum(*this, count);
        if (!terminated_asynchronously(1)) {
            for (;;) {
                if (ws.broken.empty() || ws.ticks >= ws.limit) break;
                dyn.walk_broken_sum += ws.broken.size();
                ++dyn.walk_flips;
                const uint64_t span = std::min<uint64_t>(ws.broken.size(), INT_MAX);
                const auto index = static_cast<size_t>(bh::random_detail::index_below(ws.rng->engine, span));
                const int32_t lit = walk_pick_literal(ws, ws.broken[index]);
                walk_flip(ws, lit);
                const auto now = static_cast<int64_t>(ws.broken.size());
                if (now < count) {
                    if (now < walk_minimum) record_minimum(*this, now);
                    // count is the lowest number seen in this round, so the result reflects the
                    // best assignment and not the last one.
                    count = now;
                }
                if (terminated_asynchronously(1)) break;
            }
        }
        res = count == 0 ? 10 : 0;
    }

    start_profiling(profile_module::copy);
    // A later round with use_previous starts from this copy. It holds this round's best assignment
    // only if that beat walk_minimum.
    std::copy(saved_phases.begin() + 1, saved_phases.begin() + static_cast<std::ptrdiff_t>(n),
              previous_walk_phases.begin() + 1);
    stop_profiling(profile_module::copy);

    for (int32_t v = 1; v <= max_var; ++v) {
        if (var_flags[static_cast<size_t>(v)].status != status_active) continue;
        // The walk wrote its values without the trail, so they must be cleared by hand.
        values[v] = 0;
        values[-v] = 0;
    }
    levels.resize(1);
    clear_watches();
    connect_watches(false);
    profiles.local_search_mark = false;
    return res;
}

}  // namespace cdst
