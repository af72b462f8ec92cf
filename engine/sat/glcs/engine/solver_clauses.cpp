/*
 * Keeps clauses watched, propagates assignments through them, learns from conflicts, and prunes,
 * shortens and compacts the clause store. Propagation returns the CRef of a falsified clause;
 * analyze walks the trail backwards from it to a learnt clause, and cancel_until undoes levels and
 * resets qhead. Clauses leave by being marked, with their watchers swept later, and
 * garbage_collect then moves the surviving records and rewrites the references to them. simplify
 * and vivify_all take a conflict as final, so they must run at decision level 0.
 */
#include <algorithm>
#include <new>

#include "framework/log.h"
#include "sat/glcs/engine/gs_solver.h"

namespace glcs {

// ------------------------------------------------------------------ watching

void gs_solver::attach_clause(CRef cr) {
    // A clause is filed under the negation of each of its first two literals, so the list of p
    // holds the clauses in which p becoming true has just falsified a watch. The clause needs at
    // least two literals, and outside level 0 positions 0 and 1 must be the last to become false.
    const Clause c = arena[cr];
    WatchList& ws = c.size() == 2 ? binary_watches : watches;
    ws[neg(c[0])].push_back(Watcher{cr, c[1]});
    ws[neg(c[1])].push_back(Watcher{cr, c[0]});
    stats[c.learnt() ? st::learnt_lits : st::clause_lits] += c.size();
}

// Must run while the clause still has the size and the first two literals it was attached with,
// since these select the lists to look in.
void gs_solver::detach_clause(CRef cr, bool strict) {
    const Clause c = arena[cr];
    WatchList& ws = c.size() == 2 ? binary_watches : watches;
    if (strict) {
        for (int k = 0; k < 2; ++k) {
            auto& list = ws[neg(c[static_cast<uint32_t>(k)])];
            auto it = std::find_if(list.begin(), list.end(), [cr](const Watcher& w) { return w.cref == cr; });
            if (it != list.end()) list.erase(it);
        }
    } else {
        ws.smudge(neg(c[0]));
        ws.smudge(neg(c[1]));
    }
    // Clamped so that the unsigned counter stops at 0 instead of wrapping.
    uint64_t& s = stats[c.learnt() ? st::learnt_lits : st::clause_lits];
    s -= std::min<uint64_t>(s, c.size());
}

bool gs_solver::locked(Clause c) const noexcept {
    // The view carries no CRef, so it is recovered as the record's offset from the arena start;
    // the clause must therefore lie in this arena.
    const CRef cr = static_cast<CRef>(&c.word(0) - arena.memory);
    if (value(c[0]) == l_true && reason(var(c[0])) == cr) return true;
    // Propagation puts the implied literal of a longer clause at position 0 but leaves binary
    // clauses in their order, so for those the second position counts as well.
    return c.size() < 3 && value(c[1]) == l_true && reason(var(c[1])) == cr;
}

void gs_solver::remove_clause(CRef cr) {
    Clause c = arena[cr];
    detach_clause(cr, false);
    // A removed clause must not stay behind as a reason, or later analysis and compaction would
    // follow a freed record. The literal keeps its value.
    if (locked(c)) {
        const Var v = (value(c[0]) == l_true && reason(var(c[0])) == cr) ? var(c[0]) : var(c[1]);
        var_data[static_cast<size_t>(v)].reason = cref_undef;
    }
    c.set_mark(1);
    arena.free_record(cr);
}

// ------------------------------------------------------------------ propagation

namespace {
// Watchers looked ahead by the vivification variant's record fetch.
constexpr std::ptrdiff_t probe_prefetch_ahead = 8;
}  // namespace

// Unit propagation from `qhead`. The vivification variant (Probe) keeps the
// level fields and the counters as they are.
template <bool Probe>
CRef gs_solver::propagate_from() {
    // Watchers of removed clauses have to go first, because the loop below follows a cref without
    // looking at the record's mark.
    if (!watches.dirties.empty()) watches.clean_all(arena);
    if (!binary_watches.dirties.empty()) binary_watches.clean_all(arena);
    CRef confl = cref_undef;
    lbool* const vals = assigns.data();
    lbool* const lvals = lit_values.data();
    VarData* const vdata = var_data.data();
    uint32_t* const mem = arena.memory;
    bh::bh_vector<Watcher>* const long_lists = watches.lists.data();
    const bh::bh_vector<Watcher>* const bin_lists = binary_watches.lists.data();
    bh::bh_vector<Lit>& tr = trail;
    const int32_t lvl = decision_level();
    auto val = [lvals](Lit p) -> lbool { return lvals[p]; };
    auto set = [vals, lvals, vdata, lvl, &tr](Lit p, CRef from) {
        const auto v = static_cast<size_t>(var(p));
        vals[v] = static_cast<lbool>(p & 1);
        lvals[p] = l_true;
        lvals[p ^ 1] = l_false;
        // Vivification assigns without opening a level, so writing one would overwrite the level
        // the search left, which vivify_learnt still reads for its LBD.
        if constexpr (Probe) {
            vdata[v].reason = from;
        } else {
            vdata[v] = VarData{from, lvl};
        }
        tr.push_back(p);
    };
    size_t head = static_cast<size_t>(qhead);
    int64_t count = 0;

    while (head < tr.size()) {
        const Lit p = tr[head++];
        ++count;
        // The lists of the literals next on the trail: headers two ahead,
        // watchers one ahead.
        if (head + 1 < tr.size()) {
            const Lit q = tr[head + 1];
            __builtin_prefetch(bin_lists + q);
            __builtin_prefetch(long_lists + q);
        }
        if (head < tr.size()) {
            const Lit q = tr[head];
            __builtin_prefetch(bin_lists[q].data());
            __builtin_prefetch(long_lists[q].data());
        }

        // Two-literal clauses first; a conflict there returns at once.
        {
            const bh::bh_vector<Watcher>& bws = bin_lists[p];
            const Watcher* b = bws.data();
            const Watcher* const e = b + bws.size();
            for (; b != e; ++b) {
                const Lit other = b->blocker;
                const lbool v = val(other);
                if (v == l_false) {
                    // This exit skips the counter update at the end, so the literals of this call
                    // are not added to propagations.
                    qhead = static_cast<int32_t>(head);
                    return b->cref;
                }
                if (v != l_true) set(other, b->cref);
            }
        }

        bh::bh_vector<Watcher>& ws = long_lists[p];
        Watcher* i = ws.data();
        Watcher* j = i;
        Watcher* const end = i + ws.size();
        const Lit false_lit = neg(p);
        while (i != end) {
            // Vivification runs near level 0, where few blockers are true and
            // nearly every watcher leads to its record: fetch records ahead.
            if constexpr (Probe) {
                if (end - i > probe_prefetch_ahead) __builtin_prefetch(mem + i[probe_prefetch_ahead].cref);
            }
            const Lit blocker = i->blocker;
            if (val(blocker) == l_true) {
                *j++ = *i++;
                continue;
            }
            const CRef cr = i->cref;
            ++i;
            uint32_t* const w = mem + cr;
            Lit* const lits = reinterpret_cast<Lit*>(w + 2);
            // The false literal goes to position 1, the other watch to 0;
            // written without a branch on which of the two it was.
            const Lit first = lits[0] ^ lits[1] ^ false_lit;
            // With watches 4 and 7 and false literal 4, the exclusive or gives 4 ^ 7 ^ 4 = 7, the
            // other watch. After these writes an implied literal stands at position 0, which
            // locked and analyze rely on.
            lits[0] = first;
            lits[1] = false_lit;
            const Watcher wn{cr, first};
            // The blocker is not true: when it is the other watch, so is this.
            if (val(first) == l_true) {
                *j++ = wn;
                continue;
            }
            const uint32_t sz = w[1];
            bool moved = false;
            for (uint32_t k = 2; k < sz; ++k) {
                const Lit q = lits[k];
                if (val(q) != l_false) {
                    lits[1] = q;
                    lits[k] = false_lit;
                    // This cannot be the list being walked: q is not false while neg(p) is, so
                    // neg(q) differs from p. A push here therefore never moves the memory that i
                    // and j point into.
                    long_lists[neg(q)].push_back(wn);
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            *j++ = wn;
            if (val(first) == l_false) {
                // Moving head to the end ends the outer loop. The watchers not yet visited still
                // have to be copied down, or the resize below would drop them.
                confl = cr;
                head = tr.size();
                while (i != end) *j++ = *i++;
            } else {
                set(first, cr);
            }
        }
        ws.resize(static_cast<size_t>(j - ws.data()));
        if (confl != cref_undef) break;
    }
    qhead = static_cast<int32_t>(head);
    if constexpr (!Probe) {
        propagations += static_cast<uint64_t>(count);
        simp_props -= count;
    }
    return confl;
}

CRef gs_solver::propagate() { return propagate_from<false>(); }

// ------------------------------------------------------------------ analysis

void gs_solver::next_stamp() {
    // 0 is the cleared value. After a wrap, old stamps could equal new ones and count as current,
    // so the table is wiped and numbering restarts at 1.
    if (++stamp == 0) {
        std::fill(level_stamps.begin(), level_stamps.end(), 0u);
        stamp = 1;
    }
}

template <typename It>
uint32_t gs_solver::compute_lbd(It begin, It end) {
    // Counts distinct decision levels, level 0 included: literals at levels 5, 5, 3 and 0 give 3.
    next_stamp();
    uint32_t n = 0;
    for (It it = begin; it != end; ++it) {
        const auto l = static_cast<size_t>(level(var(*it)));
        if (level_stamps[l] != stamp) {
            level_stamps[l] = stamp;
            ++n;
        }
    }
    return n;
}

void gs_solver::bump_var(Var v) {
    double& a = activity[static_cast<size_t>(v)];
    a += var_inc;
    // Activities and increment shrink by the same factor, so the order of the variables in the
    // heap stays valid without a rebuild.
    if (a > 1e100) {
        for (double& x : activity) x *= 1e-100;
        var_inc *= 1e-100;
    }
    if (order_heap.contains(v)) order_heap.increase(v);
}

void gs_solver::bump_clause(Clause c) {
    const float a = c.activity() + static_cast<float>(clause_inc);
    c.set_activity(a);
    // Clause activities are floats, hence a far lower bound than for variables. Scaling clause_inc
    // along with them keeps new bumps in proportion to old ones.
    if (a > 1e20f) {
        for (CRef cr : learnts) {
            Clause d = arena[cr];
            if (d.learnt()) d.set_activity(d.activity() * 1e-20f);
        }
        clause_inc *= 1e-20;
    }
}

// Resolves the conflict with the reasons of the current level's literals, latest first, until one
// literal of that level is left. Its negation becomes out_learnt[0]; literals of lower levels are
// collected behind it. Needs a decision level above 0 and a conflict that involves it, otherwise
// the backward walk has nowhere to stop.
void gs_solver::analyze(CRef confl, bh::bh_vector<Lit>& out_learnt, int32_t& out_btlevel, uint32_t& out_lbd) {
    int path_c = 0;
    Lit p = lit_undef;
    out_learnt.clear();
    out_learnt.push_back(lit_undef);
    int64_t index = static_cast<int64_t>(trail.size()) - 1;
    const int32_t dl = decision_level();

    do {
        Clause c = arena[confl];
        // Later rounds skip position 0 as the literal being resolved on. Propagation does not
        // order binary clauses, so the true literal is brought to the front here.
        if (p != lit_undef && c.size() == 2 && value(c[0]) == l_false) std::swap(c[0], c[1]);
        if (c.learnt()) {
            bump_clause(c);
        } else if (!c.seen_once()) {
            c.set_seen_once();
            ++stats[st::first_met];
        }
        if (c.learnt() && c.lbd() >= 3) {
            const uint32_t n = compute_lbd(c.lits(), c.lits() + c.size());
            // Asks for a gain of at least 2: a stored LBD of 6 is replaced by 4 but not by 5.
            if (n + 1 < c.lbd()) {
                if (c.lbd() <= static_cast<uint32_t>(lbd_frozen_clause)) c.set_removable(false);
                if (core_lbd_use && n <= static_cast<uint32_t>(core_lbd_limit)) {
                    c.set_learnt(false);
                    // The clause changes lists and must leave learnts, or reduce_db could delete a
                    // record that core_learnts still names. The search through learnts is linear.
                    learnts.erase(std::remove(learnts.begin(), learnts.end(), confl), learnts.end());
                    core_learnts.push_back(confl);
                    ++stats[st::to_core];
                } else {
                    c.set_lbd(n);
                }
            }
        }
        for (uint32_t j = (p == lit_undef) ? 0 : 1; j < c.size(); ++j) {
            const Lit q = c[j];
            const auto v = static_cast<size_t>(var(q));
            // Level 0 literals are false for good and are left out. The seen flag keeps a variable
            // that occurs in several reasons from being counted twice.
            if (!seen[v] && var_data[v].level > 0) {
                bump_var(var(q));
                unsat_phase[v] = sign(q) ? 1 : -1;
                seen[v] = 1;
                if (var_data[v].level >= dl) {
                    ++path_c;
                    const CRef r = var_data[v].reason;
                    // Kept for a second bump below, once the LBD of the new clause is known.
                    if (r != cref_undef && arena[r].learnt()) last_level_lits.push_back(q);
                } else {
                    out_learnt.push_back(q);
                }
            }
        }
        while (!seen[static_cast<size_t>(var(trail[static_cast<size_t>(index)]))]) --index;
        // The latest marked literal is taken next. Its reason holds only literals assigned before
        // it, so index never has to move forward again.
        p = trail[static_cast<size_t>(index)];
        confl = reason(var(p));
        seen[static_cast<size_t>(var(p))] = 0;
        --path_c;
        --index;
    } while (path_c > 0);
    out_learnt[0] = neg(p);

    // Copied before minimisation, so the flags of literals dropped below are cleared at the end
    // too.
    analyze_toclear.assign(out_learnt.begin(), out_learnt.end());
    size_t i = 1, j = 1;
    if (ccmin_mode == 2) {
        uint32_t abstract = 0;
        // A 32-bit summary of the levels present. Levels 5 and 37 share bit 5, so a set bit may
        // mislead but a clear one proves the level absent.
        for (size_t k = 1; k < out_learnt.size(); ++k) abstract |= 1u << (level(var(out_learnt[k])) & 31);
        for (; i < out_learnt.size(); ++i)
            if (reason(var(out_learnt[i])) == cref_undef || !lit_redundant(out_learnt[i], abstract))
                out_learnt[j++] = out_learnt[i];
    } else if (ccmin_mode == 1) {
        for (; i < out_learnt.size(); ++i) {
            const CRef r = reason(var(out_learnt[i]));
            if (r == cref_undef) {
                out_learnt[j++] = out_learnt[i];
                continue;
            }
            const Clause c = arena[r];
            // In a binary reason the implied literal may come second, so both are tested; the
            // implied one is marked seen and cannot keep the literal by itself.
            for (uint32_t k = c.size() == 2 ? 0 : 1; k < c.size(); ++k) {
                const Var x = var(c[k]);
                if (!seen[static_cast<size_t>(x)] && level(x) > 0) {
                    out_learnt[j++] = out_learnt[i];
                    break;
                }
            }
        }
    } else {
        i = j = out_learnt.size();
    }
    // i - j is the number of literals dropped: from 6 literals with j at 4, 4 remain.
    out_learnt.resize(out_learnt.size() - (i - j));

    if (static_cast<int64_t>(out_learnt.size()) <= size_minim_clause) minimise_with_binaries(out_learnt);

    if (out_learnt.size() == 1) {
        out_btlevel = 0;
    } else {
        // The literal of the highest level below the current one goes second, to be watched. With
        // levels 7, 2, 5, 3 the 5 moves to position 1 and the search returns to level 5, where the
        // clause is unit.
        size_t max_i = 1;
        for (size_t k = 2; k < out_learnt.size(); ++k)
            if (level(var(out_learnt[k])) > level(var(out_learnt[max_i]))) max_i = k;
        std::swap(out_learnt[max_i], out_learnt[1]);
        out_btlevel = level(var(out_learnt[1]));
    }

    out_lbd = compute_lbd(out_learnt.begin(), out_learnt.end());
    for (Lit q : last_level_lits) {
        const CRef r = reason(var(q));
        // Current-level variables implied by a learnt clause with a lower LBD than the new clause
        // get an extra bump.
        if (r != cref_undef && arena[r].lbd() < out_lbd) bump_var(var(q));
    }
    last_level_lits.clear();
    for (Lit q : analyze_toclear) seen[static_cast<size_t>(var(q))] = 0;
}

// Tests whether p follows from the other literals of the learnt clause by walking its reasons with
// an explicit stack. Each path must end in a marked or level 0 literal. On success the new marks
// stay, so later calls can stop at them.
bool gs_solver::lit_redundant(Lit p, uint32_t abstract_levels) {
    analyze_stack.clear();
    analyze_stack.push_back(p);
    const size_t top = analyze_toclear.size();
    while (!analyze_stack.empty()) {
        const Lit q = analyze_stack.back();
        analyze_stack.pop_back();
        const CRef r = reason(var(q));
        if (r == cref_undef) continue;
        Clause c = arena[r];
        if (c.size() == 2 && value(c[0]) == l_false) std::swap(c[0], c[1]);
        if (c.size() < 2) continue;
        for (uint32_t i = 1; i < c.size(); ++i) {
            const Lit x = c[i];
            const auto v = static_cast<size_t>(var(x));
            if (!seen[v] && var_data[v].level > 0) {
                // A decision cannot be explained further, and a level with no literal in the
                // clause cannot lead back to it; either one ends the walk as not redundant.
                if (var_data[v].reason != cref_undef && (abstract_levels & (1u << (var_data[v].level & 31))) != 0) {
                    seen[v] = 1;
                    analyze_stack.push_back(x);
                    analyze_toclear.push_back(x);
                } else {
                    // Undoes just the marks of this call. Those before top belong to the clause or
                    // to earlier successful walks.
                    for (size_t k = top; k < analyze_toclear.size(); ++k)
                        seen[static_cast<size_t>(var(analyze_toclear[k]))] = 0;
                    analyze_toclear.resize(top);
                    return false;
                }
            }
        }
    }
    return true;
}

// Drops literals by resolving with binary clauses that contain out[0]. From (a, not x, b) and (a,
// x) follows (a, b), so not x can go.
void gs_solver::minimise_with_binaries(bh::bh_vector<Lit>& out) {
    const uint32_t n = compute_lbd(out.begin(), out.end());
    if (n > static_cast<uint32_t>(lbd_minim_clause)) return;
    // A new stamp is needed because compute_lbd has just used the same table for levels; here it
    // is indexed by variable.
    next_stamp();
    for (size_t i = 1; i < out.size(); ++i) level_stamps[static_cast<size_t>(var(out[i]))] = stamp;
    int count = 0;
    for (const Watcher& w : binary_watches[neg(out[0])]) {
        const auto v = static_cast<size_t>(var(w.blocker));
        if (level_stamps[v] == stamp && value(w.blocker) == l_true) {
            // Taking the stamp off keeps a repeated binary clause from counting the same literal
            // twice.
            level_stamps[v] = stamp - 1;
            ++count;
        }
    }
    if (count > 0) {
        ++stats[st::bin_minimised];
        size_t l = out.size() - 1;
        // Swaps dropped literals to the tail, then cuts it off. With 5 literals and one dropped at
        // index 2, indices 2 and 4 are swapped and the size becomes 4. --i makes the loop look at
        // the literal swapped in.
        for (size_t i = 1; i < out.size() - static_cast<size_t>(count); ++i) {
            if (level_stamps[static_cast<size_t>(var(out[i]))] != stamp) {
                std::swap(out[i], out[l]);
                --l;
                --i;
            }
        }
        out.resize(out.size() - static_cast<size_t>(count));
    }
}

// Traces p back through the reasons to the decisions behind it and returns p with their negations.
// When all decisions are assumptions, this names the assumptions responsible. The walk stops at
// trail_lim[0], as level 0 literals depend on no assumption.
void gs_solver::analyze_final(Lit p, bh::bh_vector<Lit>& out) {
    out.clear();
    out.push_back(p);
    if (decision_level() == 0) return;
    seen[static_cast<size_t>(var(p))] = 1;
    for (int64_t i = static_cast<int64_t>(trail.size()) - 1; i >= trail_lim[0]; --i) {
        const auto x = static_cast<size_t>(var(trail[static_cast<size_t>(i)]));
        if (!seen[x]) continue;
        const CRef r = var_data[x].reason;
        if (r == cref_undef) {
            out.push_back(neg(trail[static_cast<size_t>(i)]));
        } else {
            const Clause c = arena[r];
            // For a binary reason this may mark x itself again, which is why seen[x] is cleared
            // after the loop and not before.
            for (uint32_t j = c.size() == 2 ? 0 : 1; j < c.size(); ++j)
                if (level(var(c[j])) > 0) seen[static_cast<size_t>(var(c[j]))] = 1;
        }
        seen[x] = 0;
    }
    seen[static_cast<size_t>(var(p))] = 0;
}

// Undoes the levels above lvl and does nothing if already there. With trail_lim {3, 7, 10} and lvl
// 1, the trail is cut to 7 entries and trail_lim to 1.
void gs_solver::cancel_until(int32_t lvl) {
    if (decision_level() <= lvl) return;
    const int64_t last_start = trail_lim.back();
    const int64_t stop = trail_lim[static_cast<size_t>(lvl)];
    lbool* const vals = assigns.data();
    lbool* const lvals = lit_values.data();
    uint8_t* const saved = polarity.data();
    const uint8_t* const user_set = user_polarity.data();
    const uint8_t* const dvar = decision.data();
    const Lit* const tr = trail.data();
    const int32_t ps = phase_saving;
    for (int64_t c = static_cast<int64_t>(trail.size()) - 1; c >= stop; --c) {
        const Lit l = tr[c];
        const Var x = var(l);
        vals[x] = l_undef;
        lvals[2 * static_cast<size_t>(x)] = l_undef;
        lvals[2 * static_cast<size_t>(x) + 1] = l_undef | l_false;
        // At phase_saving 1 the strict comparison leaves out the decision that opened the last
        // level, as it sits exactly at last_start.
        if ((ps > 1 || (ps == 1 && c > last_start)) && !user_set[x]) saved[x] = sign(l) ? 1 : 0;
        if (dvar[x] && !order_heap.contains(x)) order_heap.insert(x);
    }
    // What remains below stop was propagated before the next level was opened, so propagation
    // resumes at the new end.
    qhead = static_cast<int32_t>(stop);
    trail.resize(static_cast<size_t>(stop));
    trail_lim.resize(static_cast<size_t>(lvl));
}

// ------------------------------------------------------------------ reduction

void gs_solver::sort_learnts_activity() {
    const Arena& a = arena;
    std::sort(learnts.begin(), learnts.end(), [&a](CRef x, CRef y) {
        const Clause cx = a[x], cy = a[y];
        // Binary clauses sort last, and two of them compare as equal, which std::sort needs for a
        // valid ordering. Candidates for deletion come first.
        if (cx.size() == 2) return false;
        if (cy.size() == 2) return true;
        return cx.activity() < cy.activity();
    });
}

void gs_solver::sort_learnts_lbd() {
    const Arena& a = arena;
    std::sort(learnts.begin(), learnts.end(), [&a](CRef x, CRef y) {
        const Clause cx = a[x], cy = a[y];
        if (cx.size() == 2) return false;
        if (cy.size() == 2) return true;
        if (cx.lbd() != cy.lbd()) return cx.lbd() > cy.lbd();
        return cx.activity() < cy.activity();
    });
}

// Deletes from the front half of the sorted learnt clauses, sparing those with LBD up to 2,
// binaries, locked clauses and clauses marked not removable. It ends in check_garbage, so CRefs
// held by a caller may be stale afterwards.
void gs_solver::reduce_db() {
    ++stats[st::reductions];
    if (lcm && !core_lbd_use) {
        sort_learnts_activity();
        // Shields the most active tenth: of 2000 clauses, positions 1800 to 1999. The flag is
        // stored in the record, so it survives the sort by LBD that follows.
        for (size_t i = learnts.size() * 90 / 100; i < learnts.size(); ++i) arena[learnts[i]].set_removable(false);
    }
    if (core_lbd_use) {
        sort_learnts_activity();
    } else {
        sort_learnts_lbd();
        if (!learnts.empty()) {
            if (arena[learnts[learnts.size() / 2]].lbd() <= 3) reduce_interval += spec_inc_reduce_db;
            if (arena[learnts.back()].lbd() <= 5) reduce_interval += spec_inc_reduce_db;
        }
    }
    size_t limit = learnts.size() / 2;
    size_t j = 0;
    for (size_t i = 0; i < learnts.size(); ++i) {
        const CRef cr = learnts[i];
        Clause c = arena[cr];
        if (c.lbd() <= 2 || c.size() < 3 || !c.removable()) {
            // A shielded clause does not use up the quota: with 1000 clauses and 10 shielded ones
            // met on the way, the limit moves from 500 to 510.
            if (!c.removable()) ++limit;
        } else if (!locked(c) && i < limit) {
            remove_clause(cr);
            ++stats[st::removed];
            continue;
        }
        // The shield lasts for one reduction; the clause has to earn it again before the next.
        c.set_removable(true);
        learnts[j++] = cr;
    }
    learnts.resize(j);
    check_garbage();
}

// Requires level 0. A literal true at a higher level could become open again, and the clause would
// be missing then.
void gs_solver::remove_satisfied(bh::bh_vector<CRef>& list) {
    size_t j = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const CRef cr = list[i];
        const Clause c = arena[cr];
        bool sat = false;
        for (uint32_t k = 0; k < c.size(); ++k)
            if (value(c[k]) == l_true) {
                sat = true;
                break;
            }
        if (sat) remove_clause(cr);
        else list[j++] = cr;
    }
    list.resize(j);
}

void gs_solver::rebuild_order_heap() {
    bh::bh_vector<Var> vs;
    vs.reserve(static_cast<size_t>(n_vars()));
    // Leaves out assigned variables; cancel_until puts a decision variable back when it becomes
    // open again.
    for (Var v = 0; v < n_vars(); ++v)
        if (decision[static_cast<size_t>(v)] && is_undef(value_var(v))) vs.push_back(v);
    order_heap.build(vs);
}

bool gs_solver::simplify() {
    if (!okay || propagate() != cref_undef) {
        okay = false;
        return false;
    }
    // Skips the pass when nothing new is fixed or too little has been propagated since the last
    // one. simp_props starts at the number of attached literals and falls by one per propagated
    // literal, so 30000 literals buy a pause of 30000 propagations.
    if (static_cast<int32_t>(trail.size()) == simp_assigns || simp_props > 0) return true;
    remove_satisfied(learnts);
    remove_satisfied(core_learnts);
    if (remove_satisfied_flag) remove_satisfied(clauses);
    check_garbage();
    rebuild_order_heap();
    simp_assigns = static_cast<int32_t>(trail.size());
    simp_props = static_cast<int64_t>(stats[st::clause_lits] + stats[st::learnt_lits]);
    return true;
}

// ------------------------------------------------------------------ vivification

CRef gs_solver::vivify_propagate() { return propagate_from<true>(); }

// Works like analyze, but over trial assignments that have no levels. It follows reasons back to
// the trial decisions and collects their negations, which are literals of the clause being
// shortened; reasons gathers the clauses passed through.
void gs_solver::vivify_analyze(CRef confl, bh::bh_vector<Lit>& out, bh::bh_vector<CRef>& reasons, bool true_reason) {
    int path_c = 0;
    Lit p = lit_undef;
    int64_t index = static_cast<int64_t>(trail.size()) - 1;
    do {
        if (confl != cref_undef) {
            reasons.push_back(confl);
            Clause c = arena[confl];
            if (p != lit_undef && c.size() == 2 && value(c[0]) == l_false) std::swap(c[0], c[1]);
            for (uint32_t j = (p != lit_undef || true_reason) ? 1 : 0; j < c.size(); ++j) {
                const auto v = static_cast<size_t>(var(c[j]));
                if (!seen[v]) {
                    seen[v] = 1;
                    ++path_c;
                }
            }
        } else if (p != lit_undef) {
            out.push_back(neg(p));
        }
        if (path_c == 0) break;
        while (index >= 0 && !seen[static_cast<size_t>(var(trail[static_cast<size_t>(index)]))]) --index;
        // Below trail_record lie literals that held before the trial, which add nothing to the
        // result.
        if (index < trail_record) break;
        p = trail[static_cast<size_t>(index)];
        confl = reason(var(p));
        seen[static_cast<size_t>(var(p))] = 0;
        --path_c;
        --index;
    } while (path_c >= 0);
}

// Assumes the negations of the literals one by one and propagates after each. With (a, b, c, d):
// if not a implies not b, b is dropped; if not c then conflicts, (a, c) is enough and d is cut.
// The clause must be detached, or it would take part in its own test.
void gs_solver::vivify_learnt(CRef cr) {
    ++stats[st::vivified];
    trail_record = static_cast<int32_t>(trail.size());
    bool true_reason = false;
    CRef confl = cref_undef;
    bool found = false;
    uint32_t kept = 0;
    Clause c = arena[cr];
    const uint32_t n = c.size();
    for (uint32_t i = 0; i < n; ++i) {
        const Lit l = c[i];
        const lbool b = value(l);
        if (is_undef(b)) {
            const auto v = static_cast<size_t>(var(l));
            // Set without a level or a call to assign; the missing reason is what marks it as a
            // trial decision for vivify_analyze.
            set_true(neg(l));
            var_data[v].reason = cref_undef;
            trail.push_back(neg(l));
            c[kept++] = l;
            confl = vivify_propagate();
            if (confl != cref_undef) {
                found = true;
                break;
            }
        } else if (b == l_true) {
            // The negated literals kept so far imply l, so they form a valid clause together with
            // l, and the rest can go.
            c[kept++] = l;
            true_reason = true;
            confl = reason(var(l));
            found = true;
            break;
        }
    }
    if (kept == 0) kept = n;  // nothing decided: leave the clause as it is
    c.shrink_to(kept);
    if (lcm_update_lbd && kept < c.lbd()) c.set_lbd(kept);

    if (found && !(true_reason && confl == cref_undef)) {
        vivify_learnt_buffer.clear();
        // The implied literal is the last one kept. It belongs to the result but is not a trial
        // decision, so the analysis would not supply it.
        if (true_reason) vivify_learnt_buffer.push_back(c[c.size() - 1]);
        vivify_reasons.clear();
        vivify_analyze(confl, vivify_learnt_buffer, vivify_reasons, true_reason);
        // Analysis may show that some trial decisions played no part; its result is taken only
        // when shorter than what is already kept.
        if (!vivify_learnt_buffer.empty() && vivify_learnt_buffer.size() < c.size()) {
            const auto m = static_cast<uint32_t>(vivify_learnt_buffer.size());
            for (uint32_t k = 0; k < m; ++k) c[k] = vivify_learnt_buffer[k];
            c.shrink_to(m);
            if (lcm_update_lbd) {
                // The levels counted are those the variables last had in the search, as the trial
                // leaves them untouched.
                const uint32_t lb = compute_lbd(vivify_learnt_buffer.begin(), vivify_learnt_buffer.end());
                if (lb < c.lbd()) c.set_lbd(lb);
            }
        }
    }
    // cancel_until cannot undo this because no level was opened. Saved phases and the order heap
    // need no repair: the trial changed neither.
    for (int64_t k = static_cast<int64_t>(trail.size()) - 1; k >= trail_record; --k)
        set_open(var(trail[static_cast<size_t>(k)]));
    qhead = trail_record;
    trail.resize(static_cast<size_t>(trail_record));
}

// Shortens learnt clauses at level 0 and returns false when this proves the formula unsatisfiable.
// Clauses are detached, edited and attached again one at a time, so the others can still propagate
// during each trial.
bool gs_solver::vivify_all() {
    if (!okay || propagate() != cref_undef) {
        okay = false;
        return false;
    }
    remove_satisfied(clauses);
    if (!core_lbd_use) {
        sort_learnts_lbd();
        const size_t total = learnts.size();
        size_t j = 0;
        bool out_of_time = false;
        for (size_t i = 0; i < total; ++i) {
            const CRef cr = learnts[i];
            Clause c = arena[cr];
            if (c.mark() == 1) continue;
            // A spent time limit ends the round; the search reports it.
            if ((i & 63) == 0 && !out_of_time) out_of_time = time_spent();
            if (out_of_time) {
                learnts[j++] = cr;
                continue;
            }
            bool sat = false;
            for (uint32_t k = 0; k < c.size(); ++k)
                if (value(c[k]) == l_true) {
                    sat = true;
                    break;
                }
            if (sat) {
                remove_clause(cr);
                continue;
            }
            // Erased at once rather than lazily, because the record lives on with other literals.
            // It also has to precede the shrink: a clause cut from 3 literals to 2 changes from
            // the long to the binary lists.
            detach_clause(cr, true);
            uint32_t m = 0;
            for (uint32_t k = 0; k < c.size(); ++k)
                if (value(c[k]) != l_false) c[m++] = c[k];
            c.shrink_to(m);
            // The sort puts high LBD first, so the front half is only stripped of false literals;
            // clauses already tried are not tried again.
            if (i < total / 2 || c.vivified()) {
                attach_clause(cr);
                learnts[j++] = cr;
                continue;
            }
            const uint32_t before = c.size();
            vivify_learnt(cr);
            if (c.size() < before) {
                if (c.size() == 2 || c.size() == 3) on_clause_learnt(c);
                ++stats[st::vivify_shortened];
            }
            if (c.size() == 1) {
                const Lit u = c[0];
                if (value(u) == l_false) {
                    okay = false;
                    return false;
                }
                if (is_undef(value(u))) {
                    // Fixed and propagated immediately, because the following clauses are tested
                    // against a fully propagated level 0.
                    assign(u, cref_undef);
                    on_unit_learnt(&u);
                    if (propagate() != cref_undef) {
                        okay = false;
                        return false;
                    }
                }
                // remove_clause is not used here, as the clause is already detached and has one
                // literal left, while detaching reads two.
                c.set_mark(1);
                arena.free_record(cr);
                continue;
            }
            attach_clause(cr);
            learnts[j++] = cr;
            c.set_vivified(true);
        }
        learnts.resize(j);
    }
    check_garbage();
    return true;
}

// ------------------------------------------------------------------ compaction

void gs_solver::check_garbage() {
    if (static_cast<double>(arena.wasted) > static_cast<double>(arena.size) * garbage_frac) garbage_collect();
}

// Copies a record on the first visit and leaves a forwarding address; later visits through other
// references just pick that address up, so shared clauses stay shared.
void gs_solver::relocate(CRef& cr, Arena& to) {
    Clause c = arena[cr];
    if (c.relocated()) {
        cr = c.word(2);
        return;
    }
    const CRef fresh = to.alloc(c.lits(), c.size(), c.learnt());
    if (fresh == cref_undef) throw std::bad_alloc();
    Clause d = to[fresh];
    d.set_mark(c.mark());
    if (c.learnt()) {
        d.set_activity(c.activity());
        d.set_lbd(c.lbd());
        d.set_header((d.header() & ~(hdr::bits_8_10 | hdr::vivified | hdr::removable)) |
                     (c.header() & (hdr::bits_8_10 | hdr::vivified | hdr::removable)));
    } else if (c.seen_once()) {
        d.set_seen_once();
    }
    c.set_header(c.header() | hdr::relocated);
    // This overwrites the first literal of the old record, so it has to follow the copy, and the
    // old literals must not be read afterwards.
    c.word(2) = fresh;
    cr = fresh;
}

void gs_solver::relocate_clauses(Arena& to) {
    // Sweeps out watchers of removed clauses first, or their dead records would be copied into the
    // new arena as well.
    watches.clean_all(arena);
    binary_watches.clean_all(arena);
    for (Var v = 0; v < n_vars(); ++v)
        for (int s = 0; s < 2; ++s) {
            const Lit p = mk_lit(v, s != 0);
            for (Watcher& w : watches[p]) relocate(w.cref, to);
            for (Watcher& w : binary_watches[p]) relocate(w.cref, to);
        }
    // A reason that is neither relocated nor locked stays as it is. None
    // arises: removing a locked clause clears its reason, and a reason's
    // clause keeps the literal it implies first (or second of two).
    for (Lit p : trail) {
        const auto v = static_cast<size_t>(var(p));
        CRef& r = var_data[v].reason;
        if (r == cref_undef) continue;
        const Clause c = arena[r];
        // relocated must be tested first: locked reads the first literal, which the forwarding
        // address has replaced in a moved record.
        if (c.relocated() || locked(c)) relocate(r, to);
    }
    for (CRef& cr : learnts) relocate(cr, to);
    for (CRef& cr : core_learnts) relocate(cr, to);
    for (CRef& cr : clauses) relocate(cr, to);
}

// Moves the live records to a new arena. CRefs and Clause views that relocate_clauses does not
// reach are invalid afterwards, so callers must fetch theirs again.
void gs_solver::garbage_collect() {
    Arena to;
    const uint32_t need = arena.size - arena.wasted;
    // Without room for the live records nothing is moved: the arena keeps
    // its waste and the solver goes on.
    if (!to.capacity(need < 2 ? 2 : need)) return;
    try {
        // The live records fit the room taken: relocation allocates no more.
        relocate_clauses(to);
    } catch (const std::bad_alloc&) {
        // Half-relocated references cannot be trusted: the solver stops.
        failed = true;
        BH_LOG(bh::logs::error, bh::logs::unit_glcs, "Solver <%s>: clause arena compaction failed.", name);
        return;
    }
    to.move_to(arena);
}

}  // namespace glcs
