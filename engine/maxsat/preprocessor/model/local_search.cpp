// Clause-weighting local search for a cheap model of the instance: dynamic
// clause weights, scores, a stack of improving variables and random walks.

#include <cstdint>
#include <vector>

#include "framework/timer.h"
#include "maxsat/preprocessor/model/problem_instance.h"
#include "sat/glcs/engine/solver_types.h"

namespace mxpr {

namespace {

// Two draws of the per-thread generator: 30 bits. Indexes and probability
// tests take two, as one 15-bit draw reaches neither list positions above
// 32767 nor the ten million steps of a probability; a start bit takes one.
uint32_t draw30() noexcept {
    const auto hi = static_cast<uint32_t>(glcs::rand_draw());
    const auto lo = static_cast<uint32_t>(glcs::rand_draw());
    return (hi << 15) | lo;
}
// An empty range gives 0 instead of a division by zero, but 0 is no valid index into an empty
// list, so callers test for that first.
uint32_t draw_below(size_t n) noexcept { return n == 0 ? 0 : static_cast<uint32_t>(draw30() % n); }
// A probability of 0 never fires, since no draw is below it; 0.01 fires for about the lowest
// 100000 of the ten million values.
bool chance(float p) noexcept { return static_cast<float>(draw30() % 10000000u) * 1e-7f < p; }

// Works on its own copy of the clauses. The constructor copies and tunes, run() calls init() and
// then alternates pick() and flip(), which keep score, sat_count and the position lists in step.
// Variables count from 1 here, so that 0 can mean "none".
class LocalSearch {
public:
    // sense is the value of var that makes the literal true, so it compares directly with
    // value[var]. Each literal is stored twice, under its clause and under its variable.
    struct Lit {
        int32_t clause;
        int32_t var;
        int32_t sense;
    };

    // t0: when the call began; the copy's time decides the neighbour lists.
    LocalSearch(const ProblemInstance& in, int64_t t0) : started(t0) {
        nvars = in.variables;
        var_lits.resize(static_cast<size_t>(nvars) + 1);
        for (int32_t c = 0; c < in.clause_count(); ++c) {
            // Skipping clauses makes the ids here dense and different from the instance's indexes.
            // Empty ones must stay out because pick() reads a literal from whichever clause it
            // draws.
            if (in.is_removed(c) || in.clause(c).lits.empty()) continue;
            const Clause& cl = in.clause(c);
            const auto id = static_cast<int32_t>(base.size());
            // Only the first weight column is read, so the search minimises that one objective.
            const bool hard = cl.weights.empty() || cl.weights[0] == hard_weight;
            base.push_back(hard ? hard_weight : cl.weights[0]);
            lits.emplace_back();
            for (int32_t l : cl.lits) {
                // Instance literal 7 is variable 3 negated; it becomes var 4 with sense 0. Literal
                // 6 becomes var 4 with sense 1.
                const Lit x{id, (l >> 1) + 1, (l & 1) ? 0 : 1};
                lits.back().push_back(x);
                var_lits[static_cast<size_t>(x.var)].push_back(x);
            }
            if (hard) {
                ++hard_count;
            } else {
                ++soft_count;
                total_soft += base.back();
                weighted = weighted || base.back() != 1;
            }
        }
        const double copy_seconds = static_cast<double>(bh::events::timer::now() - t0) / 1e6;
        // The lists cost time and memory that grow with clause length, so a slow or huge copy does
        // without them and flip() walks the clauses instead, reaching the same variables with
        // repeats.
        if (copy_seconds <= 1.0 && base.size() <= 10000000) build_neighbours();
        if (weighted) {
            max_steps = 10000000;
            rwprob = 0.1f;
            smooth_prob = nvars > 2000 ? 0.0001f : 0.01f;
            sample = 15;
            // The test for no soft clauses must come first, as it guards the division.
            const bool big = soft_count == 0 || hard_weight / static_cast<uint64_t>(soft_count) > 10000;
            h_inc = big ? 300 : 3;
            soft_limit = big ? 500 : 0;
        } else {
            max_steps = 200000000;
            rwprob = nvars < 1100 ? 0.0f : 0.091f;
            smooth_prob = nvars < 1100 ? 0.01f : 0.000003f;
            sample = nvars < 1100 ? 15 : 42;
            h_inc = 1;
            soft_limit = nvars < 1100 ? 0 : 400;
        }
    }

    // Returns true only if some visited assignment satisfied all hard clauses; out then holds the
    // cheapest one, and is left untouched otherwise. The seconds run from the constructor's t0,
    // not from this call.
    bool run(const std::vector<bool>& start, std::vector<bool>& out, double seconds) {
        const int64_t t0 = started;
        init(start);
        // One above the worst possible cost, so a first feasible assignment counts as an
        // improvement even if it falsifies every soft clause: with a total of 5, cost 5 is still
        // below 6.
        uint64_t best = total_soft + 1;
        bool found = false;
        for (int64_t j = 1;; ++j) {
            // The check stands before the move, so the start assignment itself is considered, even
            // if the time is already used up.
            if (hard_unsat.empty() && (soft_unsat_weight < best || !found)) {
                // Each improvement sets the limit anew to ten million steps from now. This can
                // also lower it: a first model at step 500 turns 200000000 into 10000500.
                max_steps = j + 10000000;
                if (soft_unsat_weight < best) {
                    found = true;
                    best = soft_unsat_weight;
                    out.assign(static_cast<size_t>(nvars), false);
                    for (int32_t v = 1; v <= nvars; ++v) out[static_cast<size_t>(v - 1)] = value[static_cast<size_t>(v)] != 0;
                }
                if (best == 0) break;
            }
            const int32_t v = pick();
            if (v > 0) {
                flip(v);
                stamp[static_cast<size_t>(v)] = j;
            }
            if (static_cast<double>(bh::events::timer::now() - t0) / 1e6 > seconds || j + 1 >= max_steps) break;
        }
        return found;
    }

private:
    // The distinct other variables of each variable's clauses.
    void build_neighbours() {
        neighbours.assign(static_cast<size_t>(nvars) + 1, {});
        // seen[u] holds the last variable that listed u. As v differs on each round and starts at
        // 1, the array needs no clearing between rounds.
        std::vector<int32_t> seen(static_cast<size_t>(nvars) + 1, 0);
        for (int32_t v = 1; v <= nvars; ++v) {
            auto& out = neighbours[static_cast<size_t>(v)];
            for (const Lit& x : var_lits[static_cast<size_t>(v)])
                for (const Lit& y : lits[static_cast<size_t>(x.clause)])
                    if (y.var != v && seen[static_cast<size_t>(y.var)] != v) {
                        seen[static_cast<size_t>(y.var)] = v;
                        out.push_back(y.var);
                    }
        }
        has_neighbours = true;
    }

    void init(const std::vector<bool>& start) {
        const size_t n = base.size();
        weight.assign(n, 1);
        heavy_soft.clear();
        heavy_hard.clear();
        heavy_pos.assign(n, -1);
        // Hard clauses start at weight 1 and soft ones at their own weight. The heavy lists hold
        // the clauses whose weight is above 1, which are the ones smooth() can still lower.
        for (size_t c = 0; c < n; ++c)
            if (base[c] != hard_weight) {
                weight[c] = base[c];
                if (weight[c] > 1) add_heavy(static_cast<int32_t>(c));
            }
        value.assign(static_cast<size_t>(nvars) + 1, 0);
        for (int32_t v = 1; v <= nvars; ++v) {
            const size_t i = static_cast<size_t>(v - 1);
            // An empty start means random bits; a start that is too short leaves the remaining
            // variables false.
            value[static_cast<size_t>(v)] =
                start.empty() ? static_cast<int8_t>(glcs::rand_draw() % 2) : (i < start.size() && start[i]);
        }
        stamp.assign(static_cast<size_t>(nvars) + 1, 0);
        score.assign(static_cast<size_t>(nvars) + 1, 0);
        sat_count.assign(n, 0);
        sat_var.assign(n, 0);
        unsat_pos.assign(n, -1);
        hard_unsat.clear();
        soft_unsat.clear();
        soft_unsat_weight = 0;
        // A score is the weight a flip would satisfy minus the weight it would break. A variable
        // in one unsatisfied clause of weight 3 that alone satisfies another of weight 1 scores 2.
        // sat_var is meaningful only while sat_count is 1.
        for (size_t c = 0; c < n; ++c) {
            for (const Lit& x : lits[c])
                if (value[static_cast<size_t>(x.var)] == x.sense) {
                    ++sat_count[c];
                    sat_var[c] = x.var;
                }
            if (sat_count[c] == 0) {
                mark_unsat(static_cast<int32_t>(c));
                for (const Lit& x : lits[c]) score[static_cast<size_t>(x.var)] += static_cast<int64_t>(weight[c]);
            } else if (sat_count[c] == 1) {
                score[static_cast<size_t>(sat_var[c])] -= static_cast<int64_t>(weight[c]);
            }
        }
        good.clear();
        good_pos.assign(static_cast<size_t>(nvars) + 1, -1);
        for (int32_t v = 1; v <= nvars; ++v)
            if (score[static_cast<size_t>(v)] >= 1) push_good(v);
    }

    bool hard(int32_t c) const { return base[static_cast<size_t>(c)] == hard_weight; }
    void add_heavy(int32_t c) {
        auto& list = hard(c) ? heavy_hard : heavy_soft;
        heavy_pos[static_cast<size_t>(c)] = static_cast<int32_t>(list.size());
        list.push_back(c);
    }
    // Fills the gap with the last entry, so removal takes constant time but order is lost. The -1
    // must be written last: if c is itself the last entry, the line for the moved entry has just
    // given it position p.
    void drop_heavy(int32_t c) {
        auto& list = hard(c) ? heavy_hard : heavy_soft;
        const int32_t p = heavy_pos[static_cast<size_t>(c)];
        const int32_t last = list.back();
        list[static_cast<size_t>(p)] = last;
        heavy_pos[static_cast<size_t>(last)] = p;
        list.pop_back();
        heavy_pos[static_cast<size_t>(c)] = -1;
    }
    void mark_unsat(int32_t c) {
        auto& list = hard(c) ? hard_unsat : soft_unsat;
        unsat_pos[static_cast<size_t>(c)] = static_cast<int32_t>(list.size());
        list.push_back(c);
        // The cost sums the original weights, not the changing ones, so raise() and smooth() never
        // alter what run() compares.
        if (!hard(c)) soft_unsat_weight += base[static_cast<size_t>(c)];
    }
    void mark_sat(int32_t c) {
        auto& list = hard(c) ? hard_unsat : soft_unsat;
        const int32_t p = unsat_pos[static_cast<size_t>(c)];
        const int32_t last = list.back();
        list[static_cast<size_t>(p)] = last;
        unsat_pos[static_cast<size_t>(last)] = p;
        list.pop_back();
        unsat_pos[static_cast<size_t>(c)] = -1;
        if (!hard(c)) soft_unsat_weight -= base[static_cast<size_t>(c)];
    }
    void push_good(int32_t v) {
        if (good_pos[static_cast<size_t>(v)] >= 0) return;
        good_pos[static_cast<size_t>(v)] = static_cast<int32_t>(good.size());
        good.push_back(v);
    }
    // v must be on the stack, since its position is used as an index unchecked.
    void drop_good(int32_t v) {
        const int32_t p = good_pos[static_cast<size_t>(v)];
        const int32_t last = good.back();
        good[static_cast<size_t>(p)] = last;
        good_pos[static_cast<size_t>(last)] = p;
        good.pop_back();
        good_pos[static_cast<size_t>(v)] = -1;
    }
    bool better(int32_t a, int32_t b) const {
        const int64_t sa = score[static_cast<size_t>(a)], sb = score[static_cast<size_t>(b)];
        // On equal scores the variable flipped longest ago wins, which works against cycling; a
        // stamp of 0, never flipped, beats every other.
        return sa > sb || (sa == sb && stamp[static_cast<size_t>(a)] < stamp[static_cast<size_t>(b)]);
    }

    // Chooses the variable to flip, or 0 if no clause is unsatisfied. While improving variables
    // exist it takes one of them: rarely at random, otherwise the best of all or, on a long stack,
    // the best of a sample drawn with repeats.
    int32_t pick() {
        if (!good.empty()) {
            if (chance(rdprob)) return good[draw_below(good.size())];
            int32_t best = 0;
            if (good.size() < static_cast<size_t>(sample)) {
                for (int32_t v : good)
                    if (best == 0 || better(v, best)) best = v;
            } else {
                for (int32_t k = 0; k < sample; ++k) {
                    const int32_t v = good[draw_below(good.size())];
                    if (best == 0 || better(v, best)) best = v;
                }
            }
            return best;
        }
        // No single flip improves the weighted sum any more, so the weights are changed to reshape
        // it before a move is forced.
        if (chance(smooth_prob) && heavy_hard.size() > 0) smooth();
        else raise();
        // Hard clauses go first. Any variable of an unsatisfied clause will satisfy it, so the
        // flip below makes progress on this clause even when its score is negative.
        int32_t c;
        if (!hard_unsat.empty()) c = hard_unsat[draw_below(hard_unsat.size())];
        else if (!soft_unsat.empty()) c = soft_unsat[draw_below(soft_unsat.size())];
        else return 0;
        const auto& cl = lits[static_cast<size_t>(c)];
        if (chance(rwprob)) return cl[draw_below(cl.size())].var;
        int32_t best = 0;
        for (const Lit& x : cl)
            if (best == 0 || better(x.var, best)) best = x.var;
        return best;
    }

    // Valid only for unsatisfied clauses: there each literal would satisfy the clause, so every
    // one gains the same amount.
    void bump(int32_t c, uint64_t by) {
        for (const Lit& x : lits[static_cast<size_t>(c)]) {
            score[static_cast<size_t>(x.var)] += static_cast<int64_t>(by);
            if (score[static_cast<size_t>(x.var)] > 0) push_good(x.var);
        }
    }
    void raise() {
        for (int32_t c : hard_unsat) {
            // Tested before the increase, so a clause enters the heavy list just once, on leaving
            // weight 1.
            if (weight[static_cast<size_t>(c)] == 1) add_heavy(c);
            weight[static_cast<size_t>(c)] += h_inc;
            bump(c, h_inc);
        }
        for (int32_t c : soft_unsat) {
            // The cap is tested before the step, so a limit of 500 lets a weight climb to 501 and
            // then stay.
            if (weight[static_cast<size_t>(c)] > soft_limit) continue;
            ++weight[static_cast<size_t>(c)];
            if (weight[static_cast<size_t>(c)] == 2 && heavy_pos[static_cast<size_t>(c)] < 0) add_heavy(c);
            bump(c, 1);
        }
    }
    void smooth() {
        const auto ease = [this](std::vector<int32_t>& list, uint64_t by) {
            for (size_t i = 0; i < list.size();) {
                const int32_t c = list[i];
                // Unsatisfied clauses keep their weight, since that pressure is what drives the
                // search to satisfy them.
                if (sat_count[static_cast<size_t>(c)] == 0) {
                    ++i;
                    continue;
                }
                // Lowers the weight by at most its excess over 1: 301 eased by 300 gives 1, and 3
                // eased by 3 gives 1 as well. The subtraction cannot wrap, as listed weights are
                // above 1.
                const uint64_t step = weight[static_cast<size_t>(c)] - 1 < by ? weight[static_cast<size_t>(c)] - 1 : by;
                weight[static_cast<size_t>(c)] -= step;
                if (sat_count[static_cast<size_t>(c)] == 1) {
                    const int32_t v = sat_var[static_cast<size_t>(c)];
                    // Breaking this clause now costs its only satisfying variable less, so that
                    // variable's score rises.
                    score[static_cast<size_t>(v)] += static_cast<int64_t>(step);
                    if (score[static_cast<size_t>(v)] > 0) push_good(v);
                }
                // After a drop another clause sits at index i, so i advances only when the entry
                // stays.
                if (weight[static_cast<size_t>(c)] <= 1) drop_heavy(c);
                else ++i;
            }
        };
        ease(heavy_hard, h_inc);
        ease(heavy_soft, 1);
    }

    void flip(int32_t v) {
        // Saved first because the loop below also changes v's own score on the way; undoing a flip
        // gains exactly what the flip lost, so the final value is -s. A score of 5 becomes -5.
        const int64_t s = score[static_cast<size_t>(v)];
        int8_t& val = value[static_cast<size_t>(v)];
        val = static_cast<int8_t>(1 - val);
        for (const Lit& x : var_lits[static_cast<size_t>(v)]) {
            const auto c = static_cast<size_t>(x.clause);
            const auto w = static_cast<int64_t>(weight[c]);
            if (val == x.sense) {
                ++sat_count[c];
                if (sat_count[c] == 2) {
                    // The variable that satisfied the clause alone is now backed up, so its
                    // penalty for breaking it goes.
                    score[static_cast<size_t>(sat_var[c])] += w;
                } else if (sat_count[c] == 1) {
                    sat_var[c] = v;
                    // The clause went from unsatisfied to satisfied, so no literal can claim its
                    // weight as a gain any longer.
                    for (const Lit& y : lits[c]) score[static_cast<size_t>(y.var)] -= w;
                    mark_sat(x.clause);
                }
            } else {
                --sat_count[c];
                if (sat_count[c] == 1) {
                    // One satisfying literal is left; it must be searched for, and it takes on the
                    // penalty for breaking the clause.
                    for (const Lit& y : lits[c])
                        if (value[static_cast<size_t>(y.var)] == y.sense) {
                            sat_var[c] = y.var;
                            score[static_cast<size_t>(y.var)] -= w;
                            break;
                        }
                } else if (sat_count[c] == 0) {
                    for (const Lit& y : lits[c]) score[static_cast<size_t>(y.var)] += w;
                    mark_unsat(x.clause);
                }
            }
        }
        score[static_cast<size_t>(v)] = -s;
        // Going backwards is what makes removal during the sweep work: the entry moved into slot i
        // comes from a higher slot that was already checked.
        for (size_t i = good.size(); i-- > 0;)
            if (i < good.size() && score[static_cast<size_t>(good[i])] < 1) drop_good(good[i]);
        // Only variables sharing a clause with v can have gained. v itself is left out, so a
        // forced flip is not offered at once for undoing.
        if (has_neighbours) {
            for (const int32_t u : neighbours[static_cast<size_t>(v)])
                if (score[static_cast<size_t>(u)] > 0) push_good(u);
        } else {
            for (const Lit& x : var_lits[static_cast<size_t>(v)])
                for (const Lit& y : lits[static_cast<size_t>(x.clause)])
                    if (y.var != v && score[static_cast<size_t>(y.var)] > 0) push_good(y.var);
        }
        if (score[static_cast<size_t>(v)] > 0 && good_pos[static_cast<size_t>(v)] > 0) drop_good(v);
    }

    int64_t started = 0;
    int32_t nvars = 0;
    bool has_neighbours = false;
    std::vector<std::vector<int32_t>> neighbours;
    std::vector<std::vector<Lit>> lits;
    std::vector<std::vector<Lit>> var_lits;
    // base keeps the original weights for the cost; weight holds the changing ones behind the
    // scores.
    std::vector<uint64_t> base, weight;
    int64_t hard_count = 0, soft_count = 0;
    uint64_t total_soft = 0;
    bool weighted = false;
    int64_t max_steps = 0;
    float rdprob = 0.01f, rwprob = 0.1f, smooth_prob = 0.01f;
    int32_t sample = 15;
    uint64_t h_inc = 1, soft_limit = 0;

    std::vector<int8_t> value;
    std::vector<int64_t> stamp, score;
    // The _pos arrays give each item's index in its list, or -1 if absent; they must change
    // together with the lists.
    std::vector<int32_t> sat_count, sat_var, unsat_pos, good, good_pos, hard_unsat, soft_unsat, heavy_hard,
        heavy_soft, heavy_pos;
    uint64_t soft_unsat_weight = 0;
};

}  // namespace

bool ProblemInstance::local_search(const std::vector<bool>& start, std::vector<bool>& out, double seconds) const {
    // The time limit counts from here, the copy of the instance included.
    LocalSearch ls(*this, bh::events::timer::now());
    std::vector<bool> found;
    if (!ls.run(start, found, seconds)) return false;
    // out is replaced only on success, so a failed search leaves the caller's model intact.
    out.swap(found);
    return true;
}

}  // namespace mxpr
