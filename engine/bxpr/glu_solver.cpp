// Small CDCL solver.

#include "bxpr/glu_solver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/memory_check.h"

namespace glu {

// ------------------------------------------------------------- arena

namespace {
constexpr uint32_t initial_arena_words = 1024 * 1024;
}  // namespace

ClauseArena::ClauseArena() = default;

ClauseArena::~ClauseArena() { std::free(mem_); }

// Ensures room for at least min_cap words and never shrinks. Growth may move the block, so
// pointers from lits() do not survive it, while CRef offsets do.
void ClauseArena::grow_to(uint64_t min_cap) {
    if (min_cap <= cap_) return;
    uint64_t cap = cap_;
    while (cap < min_cap) {
        // Grows by about 5/8 and keeps the step even; the + 2 gets the loop going from a capacity
        // of 0. From 1048576 words the step is 524288 + 131072 + 2, giving 1703938.
        uint64_t delta = ((cap >> 1) + (cap >> 3) + 2) & ~uint64_t{1};
        cap += delta;
    }
    // The step may overshoot the 32-bit range although the request itself fits. In that case the
    // capacity is clamped, and the call fails only if min_cap is out of range too.
    if (cap > 0xFFFFFFFFull) {
        if (min_cap > 0xFFFFFFFFull) throw std::bad_alloc();
        cap = 0xFFFFFFFFull;
    }
    const std::size_t bytes = static_cast<std::size_t>(cap) * sizeof(uint32_t);
    // The memory check is skipped up to 2097152 words (8 MiB), so small arenas do not pay for it.
    if (cap > initial_arena_words * 2ull && !bh::sys::can_reserve(bytes)) throw std::bad_alloc();
    // If realloc fails, the old block stays valid and mem_ still owns it, so throwing here loses
    // nothing.
    void* p = std::realloc(mem_, bytes);
    if (!p) throw std::bad_alloc();
    mem_ = static_cast<uint32_t*>(p);
    cap_ = static_cast<uint32_t>(cap);
}

void ClauseArena::reserve_words(uint32_t words) { grow_to(words); }

// Appends a clause as header, literals and, for learnt clauses, one extra word holding a float
// activity. lits must not point into this same arena, because grow_to may move the block before
// the copy.
CRef ClauseArena::alloc(const Lit* lits, uint32_t n, bool learnt) {
    const uint32_t ex = learnt ? 1 : 0;
    const uint64_t need = uint64_t{header_words} + n + ex;
    const uint64_t end = uint64_t{size_} + need;
    if (end >= 0xFFFFFFFFull) throw std::bad_alloc();
    // The first allocation jumps to at least initial_arena_words, which avoids many tiny growth
    // steps. An arena sized beforehand by reserve_words skips that jump.
    if (end > cap_) grow_to(cap_ ? end : (end > initial_arena_words ? end : initial_arena_words));
    const CRef c = size_;
    uint32_t* w = mem_ + c;
    w[0] = (learnt ? 4u : 0u) | 8u | (ex << 4);
    w[1] = n & 0x1FFFFFu;
    w[2] = 0;
    w[3] = 0;
    std::memcpy(w + header_words, lits, n * sizeof(Lit));
    if (learnt) {
        float zero = 0.0f;
        std::memcpy(w + header_words + n, &zero, sizeof(float));
    }
    size_ = static_cast<uint32_t>(end);
    return c;
}

// Only counts the words as wasted. The clause stays readable until garbage_collect, which
// clean_watches relies on to see its mark.
void ClauseArena::free_clause(CRef c) { wasted_ += words(c); }

// Frees the target's block, hands over this one and leaves the source empty, so its destructor
// frees a null pointer. Source and target must be different arenas.
void ClauseArena::move_to(ClauseArena& to) {
    std::free(to.mem_);
    to.mem_ = mem_;
    to.size_ = size_;
    to.cap_ = cap_;
    to.wasted_ = wasted_;
    mem_ = nullptr;
    size_ = cap_ = wasted_ = 0;
}

// ------------------------------------------------------------- queues

void Solver::BoundedQueue::init(uint32_t n) {
    elems.assign(n, 0);
    max_size = n;
    clear();
}

// Ring buffer with a running sum: first is the next slot to write, last the oldest entry once the
// queue is full. With size 3, pushing 5, 6, 7 gives sum 18; pushing 8 then drops the 5 and gives
// 21.
void Solver::BoundedQueue::push(uint32_t x) {
    if (max_size == 0) return;
    if (count == max_size) {
        sum -= elems[last];
        if (++last == max_size) last = 0;
    } else {
        ++count;
    }
    sum += x;
    elems[first] = x;
    if (++first == max_size) first = 0;
}

void Solver::BoundedQueue::clear() {
    first = last = count = 0;
    sum = 0;
}

// ------------------------------------------------------------ solver

Solver::Solver() : nb_clauses_before_reduce_(first_reduce_db_) {
    stamp_.push_back(0);  // stamps are indexed by variable and by level (up to the variable count)
    lbd_queue_.init(static_cast<uint32_t>(size_lbd_queue_));
    trail_queue_.init(static_cast<uint32_t>(size_trail_queue_));
}

Solver::~Solver() = default;

// Literals are numbered 2 * v and 2 * v + 1, hence two entries per variable in the watch and dirty
// tables.
Var Solver::new_var(bool sign, bool dvar) {
    const Var v = num_vars();
    watches_.emplace_back();
    watches_.emplace_back();
    watches_bin_.emplace_back();
    watches_bin_.emplace_back();
    dirty_.push_back(0);
    dirty_.push_back(0);
    dirty_bin_.push_back(0);
    dirty_bin_.push_back(0);
    assigns_.push_back(l_Undef);
    vardata_.push_back({CRef_Undef, 0});
    activity_.push_back(0.0);
    polarity_.push_back(sign ? 1 : 0);
    decision_.push_back(dvar ? 1 : 0);
    seen_.push_back(0);
    stamp_.push_back(0);
    heap_index_.push_back(-1);
    // A variable is on the trail at most once, so one slot per variable is enough, and propagate
    // can write through a raw pointer without growing the vector.
    trail_.resize(static_cast<size_t>(v) + 1);
    if (dvar) heap_insert(v);
    return v;
}

// The caller must know that p is unassigned; nothing is checked. Storing the sign bit makes p
// evaluate to 0 and its negation to 1 under the XOR that propagate uses. The level is the current
// one, so a decision must open its level first.
void Solver::unchecked_enqueue(Lit p, CRef from) {
    const Var v = p >> 1;
    assigns_[v] = static_cast<lbool>(p & 1);
    vardata_[v].reason = from;
    vardata_[v].level = decision_level();
    trail_[trail_size_++] = p;
}

// Treats current assignments as permanent, so it must run at decision level 0. The caller's vector
// is sorted and shrunk in place.
bool Solver::add_clause(std::vector<Lit>& lits) {
    if (!ok_) return false;
    solver_sort(lits.data(), lits.size(), [](Lit x, Lit y) { return x < y; });
    Lit prev = lit_Undef;
    size_t j = 0;
    for (size_t i = 0; i < lits.size(); ++i) {
        const Lit p = lits[i];
        // Sorting puts a literal next to its negation, so a tautology shows up as neighbours: 4
        // and 5 are the two signs of variable 2. Such a clause, or one already true, need not be
        // stored.
        if (is_true(p) || p == (prev ^ 1)) return true;
        // Drops false literals and duplicates: {4, 4, 7} with nothing assigned becomes {4, 7}.
        if (!is_false(p) && p != prev) lits[j++] = prev = p;
    }
    lits.resize(j);
    if (lits.empty()) {
        ok_ = false;
        return false;
    }
    if (lits.size() == 1) {
        unchecked_enqueue(lits[0], CRef_Undef);
        // A unit clause is not stored. It becomes a top-level assignment, and a conflict while
        // propagating it makes the formula unsatisfiable for good.
        ok_ = propagate() == CRef_Undef;
        return ok_;
    }
    const CRef cr = ca_.alloc(lits.data(), static_cast<uint32_t>(lits.size()), false);
    clauses_.push_back(cr);
    attach_clause(cr);
    return true;
}

// A clause is listed under the negations of its first two literals, so the list of p holds the
// clauses in which p becoming true falsifies a watch. For a binary clause the blocker is the whole
// remaining clause.
void Solver::attach_clause(CRef cr) {
    const Lit* c = ca_.lits(cr);
    const uint32_t n = ca_.csize(cr);
    if (n == 2) {
        watches_bin_[c[0] ^ 1].push_back({cr, c[1]});
        watches_bin_[c[1] ^ 1].push_back({cr, c[0]});
    } else {
        watches_[c[0] ^ 1].push_back({cr, c[1]});
        watches_[c[1] ^ 1].push_back({cr, c[0]});
    }
    if (ca_.learnt(cr))
        learnts_literals_ += n;
    else
        clauses_literals_ += n;
}

// Detaching is lazy: the two lists are flagged and clean_watches filters them later. The flags
// keep a list from being queued twice. The caller has to mark the clause as removed, or its
// watchers would survive the cleaning.
void Solver::detach_clause(CRef cr) {
    const Lit* c = ca_.lits(cr);
    const uint32_t n = ca_.csize(cr);
    auto& dirty = n == 2 ? dirty_bin_ : dirty_;
    auto& dirties = n == 2 ? dirties_bin_ : dirties_;
    for (int k = 0; k < 2; ++k) {
        const Lit w = c[k] ^ 1;
        if (!dirty[w]) {
            dirty[w] = 1;
            dirties.push_back(w);
        }
    }
    if (ca_.learnt(cr))
        learnts_literals_ -= n;
    else
        clauses_literals_ -= n;
}

// Tells whether the clause is the reason for a current assignment. Propagation puts the implied
// literal of a long clause at position 0, but does not reorder binary clauses, so both of their
// positions are checked.
bool Solver::locked(CRef cr) const {
    const Lit* c = ca_.lits(cr);
    if (ca_.csize(cr) == 2) {
        for (int k = 0; k < 2; ++k) {
            if (value(c[k]) == l_True && reason(c[k] >> 1) == cr) return true;
        }
        return false;
    }
    return value(c[0]) == l_True && reason(c[0] >> 1) == cr;
}

void Solver::remove_clause(CRef cr) {
    detach_clause(cr);
    const Lit* c = ca_.lits(cr);
    if (ca_.csize(cr) == 2) {
        for (int k = 0; k < 2; ++k) {
            // The variable may stay assigned after its reason is removed, so the reference is
            // cleared before it can dangle.
            if (value(c[k]) == l_True && reason(c[k] >> 1) == cr) vardata_[c[k] >> 1].reason = CRef_Undef;
        }
    } else if (value(c[0]) == l_True && reason(c[0] >> 1) == cr) {
        vardata_[c[0] >> 1].reason = CRef_Undef;
    }
    ca_.set_mark(cr, 1);
    ca_.free_clause(cr);
}

bool Solver::satisfied(CRef cr) const {
    const Lit* c = ca_.lits(cr);
    const uint32_t n = ca_.csize(cr);
    for (uint32_t i = 0; i < n; ++i) {
        if (value(c[i]) == l_True) return true;
    }
    return false;
}

void Solver::remove_satisfied(std::vector<CRef>& cs) {
    size_t j = 0;
    for (size_t i = 0; i < cs.size(); ++i) {
        if (satisfied(cs[i]))
            remove_clause(cs[i]);
        else
            cs[j++] = cs[i];
    }
    cs.resize(j);
}

// Filters out watchers of clauses with mark 1. It reads the marks through the clause references,
// so it has to run before the arena is replaced.
void Solver::clean_watches() {
    for (Lit p : dirties_) {
        if (!dirty_[p]) continue;
        auto& ws = watches_[p];
        size_t j = 0;
        for (size_t i = 0; i < ws.size(); ++i) {
            if (ca_.mark(ws[i].cref) != 1) ws[j++] = ws[i];
        }
        ws.resize(j);
        dirty_[p] = 0;
    }
    dirties_.clear();
    for (Lit p : dirties_bin_) {
        if (!dirty_bin_[p]) continue;
        auto& ws = watches_bin_[p];
        size_t j = 0;
        for (size_t i = 0; i < ws.size(); ++i) {
            if (ca_.mark(ws[i].cref) != 1) ws[j++] = ws[i];
        }
        ws.resize(j);
        dirty_bin_[p] = 0;
    }
    dirties_bin_.clear();
}

// Takes assigned literals off the trail and enqueues what they imply until the queue is empty or a
// clause is falsified. Returns that clause, or CRef_Undef. Binary clauses go first, as their
// blocker settles them without touching the arena.
CRef Solver::propagate() {
    CRef confl = CRef_Undef;
    int64_t num_props = 0;
    clean_watches();
    // Nothing below grows the assignment, the trail (reserved per variable)
    // or the arena, so their storage is read through local pointers.
    uint8_t* const asg = assigns_.data();
    VarData* const vd = vardata_.data();
    Lit* const trail = trail_.data();
    int32_t trail_size = trail_size_;
    const int32_t dl = decision_level();
    auto val = [asg](Lit q) { return static_cast<lbool>(asg[q >> 1] ^ (q & 1)); };
    auto enqueue = [&](Lit q, CRef from) {
        const Var v = q >> 1;
        asg[v] = static_cast<lbool>(q & 1);
        vd[v].reason = from;
        vd[v].level = dl;
        trail[trail_size++] = q;
    };
    int32_t qhead = qhead_;
    while (qhead < trail_size) {
        const Lit p = trail[qhead++];
        ++num_props;

        // binary clauses
        {
            const auto& wb = watches_bin_[p];
            const Watcher* b = wb.data();
            const Watcher* e = b + wb.size();
            for (; b != e; ++b) {
                const Lit imp = b->blocker;
                const lbool v = val(imp);
                if (v == l_False) {
                    qhead_ = qhead;
                    trail_size_ = trail_size;
                    return b->cref;
                }
                // False was handled above, so a value other than true means unassigned and the
                // literal is implied.
                if (v != l_True) enqueue(imp, b->cref);
            }
        }

        auto& ws = watches_[p];
        // i reads and j writes within the same list, so watchers that stay are compacted in place
        // and moved ones are left out.
        Watcher* i = ws.data();
        Watcher* j = i;
        Watcher* const end = i + ws.size();
        const Lit false_lit = p ^ 1;
        while (i != end) {
            const Lit blocker = i->blocker;
            // A true blocker proves the clause satisfied without loading it from memory.
            if (val(blocker) == l_True) {
                *j++ = *i++;
                continue;
            }
            const CRef cr = i->cref;
            if (i + 1 != end) __builtin_prefetch(ca_.lits(i[1].cref));
            Lit* c = ca_.lits(cr);
            // Moves the falsified watch to position 1, so that c[0] is the literal to imply if no
            // replacement is found. locked and analyze depend on that position.
            if (c[0] == false_lit) {
                c[0] = c[1];
                c[1] = false_lit;
            }
            ++i;
            const Lit first = c[0];
            const Watcher w{cr, first};
            if (first != blocker && val(first) == l_True) {
                *j++ = w;
                continue;
            }
            const uint32_t sz = ca_.csize(cr);
            bool moved = false;
            for (uint32_t k = 2; k < sz; ++k) {
                if (val(c[k]) != l_False) {
                    c[1] = c[k];
                    c[k] = false_lit;
                    // This cannot grow the list being scanned: the new watch is not false, whereas
                    // the literal watched through p is. The pointers i, j and end therefore stay
                    // valid.
                    watches_[c[1] ^ 1].push_back(w);
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            *j++ = w;
            if (val(first) == l_False) {
                confl = cr;
                // Ends the outer loop after a conflict. The unread watchers are still copied
                // below, otherwise they would be lost in the resize.
                qhead = trail_size;
                while (i != end) *j++ = *i++;
            } else {
                enqueue(first, cr);
            }
        }
        ws.resize(static_cast<size_t>(j - ws.data()));
    }
    qhead_ = qhead;
    trail_size_ = trail_size;
    propagations_ += static_cast<uint64_t>(num_props);
    simp_db_props_ -= num_props;
    return confl;
}

// Counts the distinct decision levels among the literals: levels 5, 5, 3 give 2. Raising the
// counter invalidates all older stamps at once, so nothing has to be cleared.
uint32_t Solver::compute_lbd(const Lit* lits, uint32_t n) {
    ++stamp_counter_;
    uint32_t nb = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t l = level(lits[i] >> 1);
        if (stamp_[l] != stamp_counter_) {
            stamp_[l] = stamp_counter_;
            ++nb;
        }
    }
    return nb;
}

void Solver::var_bump(Var v) { var_bump(v, var_inc_); }

void Solver::var_bump(Var v, double inc) {
    if ((activity_[v] += inc) > 1e100) {
        // Scaling all activities and the increment by the same factor keeps their order, so the
        // heap stays valid while overflow is avoided.
        for (auto& a : activity_) a *= 1e-100;
        var_inc_ *= 1e-100;
    }
    // Activity has only grown, so moving up is the only possible repair.
    if (heap_contains(v)) heap_up(heap_index_[v]);
}

void Solver::cla_bump(CRef c) {
    float& a = ca_.activity(c);
    a += static_cast<float>(cla_inc_);
    if (a > 1e20f) {
        for (CRef l : learnts_) ca_.activity(l) *= 1e-20f;
        cla_inc_ *= 1e-20;
    }
}

// Checks whether p follows from other literals of the learnt clause by walking the reasons
// backwards with an explicit stack. p must have a reason. On success the new seen_ marks stay and
// speed up later calls.
bool Solver::lit_redundant(Lit p, uint32_t abstract_levels) {
    analyze_stack_.clear();
    analyze_stack_.push_back(p);
    const size_t top = analyze_toclear_.size();
    while (!analyze_stack_.empty()) {
        const Lit q = analyze_stack_.back();
        analyze_stack_.pop_back();
        const CRef cr = reason(q >> 1);
        Lit* c = ca_.lits(cr);
        const uint32_t sz = ca_.csize(cr);
        // In a binary reason the implied literal can be second; the swap lets the loop below skip
        // it at index 0.
        if (sz == 2 && value(c[0]) == l_False) std::swap(c[0], c[1]);
        for (uint32_t i = 1; i < sz; ++i) {
            const Lit l = c[i];
            const Var v = l >> 1;
            if (!seen_[v] && level(v) > 0) {
                // A literal from a level that does not occur in the clause cannot be resolved
                // away. The mask keeps level modulo 32, so levels 3 and 35 share a bit: a cheap
                // filter that may let a hopeless search go on but never rejects a useful one.
                if (reason(v) != CRef_Undef && ((1u << (level(v) & 31)) & abstract_levels)) {
                    seen_[v] = 1;
                    analyze_stack_.push_back(l);
                    analyze_toclear_.push_back(l);
                } else {
                    // Undoes only the marks made by this call; those of the clause itself and of
                    // earlier successes remain.
                    for (size_t k = top; k < analyze_toclear_.size(); ++k) seen_[analyze_toclear_[k] >> 1] = 0;
                    analyze_toclear_.resize(top);
                    return false;
                }
            }
        }
    }
    return true;
}

// If a binary clause (out[0] or imp) exists and out contains the negation of imp, resolving the
// two removes that literal. The matches are stamped as outdated, swapped to the end and cut off.
void Solver::minimise_with_binaries(std::vector<Lit>& out) {
    const Lit p = out[0] ^ 1;
    ++stamp_counter_;
    for (size_t i = 1; i < out.size(); ++i) stamp_[out[i] >> 1] = stamp_counter_;
    const auto& wb = watches_bin_[p];
    uint32_t nb = 0;
    for (const auto& w : wb) {
        const Lit imp = w.blocker;
        if (stamp_[imp >> 1] == stamp_counter_ && value(imp) == l_True) {
            ++nb;
            stamp_[imp >> 1] = stamp_counter_ - 1;
        }
    }
    if (nb == 0) return;
    size_t l = out.size() - 1;
    for (size_t i = 1; i < out.size() - nb; ++i) {
        if (stamp_[out[i] >> 1] != stamp_counter_) {
            std::swap(out[l], out[i]);
            --l;
            // Looks at the same slot again, since it now holds a literal swapped in from the end.
            // With [a, b, c, d] and b to be dropped, the result is [a, d, c].
            --i;
        }
    }
    out.resize(out.size() - nb);
}

// Resolves the conflict with reasons, walking the trail backwards, until one literal of the
// current level is left. That literal ends up negated in out[0]. Needs a decision level above 0;
// search handles a conflict at level 0 itself.
void Solver::analyze(CRef confl, std::vector<Lit>& out, int32_t& out_bt, uint32_t& out_lbd) {
    int32_t path = 0;
    Lit p = lit_Undef;
    out.clear();
    // Reserves position 0 for the asserting literal, which is known only after the loop.
    out.push_back(lit_Undef);
    int32_t index = trail_size_ - 1;
    last_decision_level_.clear();
    const int32_t dl = decision_level();

    do {
        Lit* c = ca_.lits(confl);
        const uint32_t sz = ca_.csize(confl);
        if (p != lit_Undef && sz == 2 && value(c[0]) == l_False) std::swap(c[0], c[1]);
        if (ca_.learnt(confl)) {
            cla_bump(confl);
            const uint32_t stored = ca_.lbd(confl);
            if (stored > 2) {
                const uint32_t nl = compute_lbd(c, sz);
                // The level count is updated only if it drops by at least 2. If the old one was
                // already low enough, the clause is also protected from the next reduce_db.
                if (nl + 1 < stored) {
                    if (stored <= lb_lbd_frozen_clause_) ca_.set_can_be_del(confl, false);
                    ca_.set_lbd(confl, nl);
                }
            }
        } else if (!ca_.seen(confl)) {
            ca_.set_seen(confl, true);
        }
        for (uint32_t j = (p == lit_Undef) ? 0 : 1; j < sz; ++j) {
            const Lit q = c[j];
            const Var v = q >> 1;
            if (!seen_[v] && level(v) > 0) {
                var_bump(v);
                seen_[v] = 1;
                // Current-level literals are only counted, since they will be resolved away; those
                // from lower levels go into the learnt clause.
                if (level(v) >= dl) {
                    ++path;
                    const CRef r = reason(v);
                    if (r != CRef_Undef && ca_.learnt(r)) last_decision_level_.push_back(q);
                } else {
                    out.push_back(q);
                }
            }
        }
        // Skips trail entries that play no part in the conflict. index ends one below the match,
        // hence the + 1 afterwards.
        while (!seen_[trail_[index--] >> 1]) {
        }
        p = trail_[index + 1];
        confl = reason(p >> 1);
        seen_[p >> 1] = 0;
        --path;
    } while (path > 0);
    out[0] = p ^ 1;

    // recursive minimisation
    analyze_toclear_.assign(out.begin(), out.end());
    uint32_t abstract_levels = 0;
    for (size_t i = 1; i < out.size(); ++i) abstract_levels |= 1u << (level(out[i] >> 1) & 31);
    size_t j = 1;
    for (size_t i = 1; i < out.size(); ++i) {
        if (reason(out[i] >> 1) == CRef_Undef || !lit_redundant(out[i], abstract_levels)) out[j++] = out[i];
    }
    out.resize(j);

    // binary minimisation
    if (out.size() <= lb_size_minimizing_clause_) {
        const uint32_t lbd = compute_lbd(out.data(), static_cast<uint32_t>(out.size()));
        if (lbd <= lb_lbd_minimizing_clause_) minimise_with_binaries(out);
    }

    if (out.size() == 1) {
        out_bt = 0;
    } else {
        size_t max_i = 1;
        for (size_t i = 2; i < out.size(); ++i) {
            if (level(out[i] >> 1) > level(out[max_i] >> 1)) max_i = i;
        }
        // The literal with the highest remaining level becomes the second watch. After the
        // backjump to that level it is the last to have become false, so the watches remain
        // correct on further backtracking.
        std::swap(out[max_i], out[1]);
        out_bt = level(out[1] >> 1);
    }

    out_lbd = compute_lbd(out.data(), static_cast<uint32_t>(out.size()));
    // Gives an extra bump to current-level variables implied by learnt clauses that span fewer
    // levels than the new one.
    for (Lit q : last_decision_level_) {
        const CRef r = reason(q >> 1);
        if (r != CRef_Undef && ca_.lbd(r) < out_lbd) var_bump(q >> 1);
    }
    last_decision_level_.clear();
    for (Lit q : analyze_toclear_) seen_[q >> 1] = 0;
    for (Lit q : out) seen_[q >> 1] = 0;
}

// Undoes assignments above lvl and remembers each sign for the next decision. Reasons are left
// stale, which is why locked checks the value first.
void Solver::cancel_until(int32_t lvl) {
    if (decision_level() <= lvl) return;
    // trail_lim_[lvl] is the trail length at the moment level lvl + 1 was opened.
    const int32_t lim = trail_lim_[lvl];
    for (int32_t c = trail_size_ - 1; c >= lim; --c) {
        const Lit p = trail_[c];
        const Var x = p >> 1;
        assigns_[x] = l_Undef;
        polarity_[x] = static_cast<uint8_t>(p & 1);
        if (decision_[x] && !heap_contains(x)) heap_insert(x);
    }
    qhead_ = lim;
    trail_size_ = lim;
    trail_lim_.resize(static_cast<size_t>(lvl));
}

// Assigned variables are not removed from the heap when they are set, so they are skipped here;
// cancel_until puts them back. Variable 7 with polarity 1 gives literal 15.
Lit Solver::pick_branch_lit() {
    Var next = -1;
    while (next == -1 || assigns_[next] != l_Undef || !decision_[next]) {
        if (heap_.empty()) return lit_Undef;
        next = heap_remove_max();
    }
    return next + next + polarity_[next];
}

// Must be called at level 0, where a true literal satisfies its clause for good.
bool Solver::simplify() {
    if (!ok_) return false;
    if (propagate() != CRef_Undef) {
        ok_ = false;
        return false;
    }
    // Skips the work if no new top-level assignment was made or if the propagation budget, set
    // from the number of literals and used up by propagate, is not yet spent.
    if (trail_size_ == simp_db_assigns_ || simp_db_props_ > 0) return true;
    remove_satisfied(learnts_);
    remove_satisfied(clauses_);
    check_garbage();
    heap_rebuild();
    simp_db_assigns_ = trail_size_;
    simp_db_props_ = static_cast<int64_t>(clauses_literals_ + learnts_literals_);
    return true;
}

// Sorts the least useful learnt clauses to the front and removes from that half. learnts_ must not
// be empty, because learnts_[limit] and back() are read; search checks this.
void Solver::reduce_db() {
    auto& ca = ca_;
    solver_sort(learnts_.data(), learnts_.size(), [&ca](CRef x, CRef y) {
        // Long clauses come before binary ones, then higher level counts, then lower activity.
        const uint32_t sx = ca.csize(x), sy = ca.csize(y);
        if (sx > 2 && sy == 2) return true;
        if (sy > 2 && sx == 2) return false;
        if (sx == 2 && sy == 2) return false;
        const uint32_t lx = ca.lbd(x), ly = ca.lbd(y);
        if (lx != ly) return lx > ly;
        return ca.activity(x) < ca.activity(y);
    });
    size_t limit = learnts_.size() / 2;
    // If even the middle or the best clause has a low level count, the learnt clauses are good,
    // and the next reduction is postponed.
    if (ca_.lbd(learnts_[limit]) <= 3) nb_clauses_before_reduce_ += special_inc_reduce_db_;
    if (ca_.lbd(learnts_.back()) <= 5) nb_clauses_before_reduce_ += special_inc_reduce_db_;
    size_t j = 0;
    for (size_t i = 0; i < learnts_.size(); ++i) {
        const CRef c = learnts_[i];
        if (ca_.lbd(c) > 2 && ca_.csize(c) > 2 && ca_.can_be_del(c) && !locked(c) && i < limit) {
            remove_clause(c);
        } else {
            // A protected clause does not use up a removal slot: with 10 clauses limit starts at 5
            // and one protected clause makes it 6. Protection is then lifted, so it lasts for one
            // pass.
            if (!ca_.can_be_del(c)) ++limit;
            ca_.set_can_be_del(c, true);
            learnts_[j++] = c;
        }
    }
    learnts_.resize(j);
    check_garbage();
}

void Solver::check_garbage() {
    if (static_cast<double>(ca_.wasted()) > static_cast<double>(ca_.size()) * garbage_frac_) garbage_collect();
}

// The first visit copies the clause and leaves a forwarding reference; later visits only follow
// it. All holders of a clause thus end up at the same copy.
void Solver::reloc(CRef& cr, ClauseArena& to) {
    if (ca_.reloced(cr)) {
        cr = ca_.relocation(cr);
        return;
    }
    const bool learnt = ca_.learnt(cr);
    const CRef n = to.alloc(ca_.lits(cr), ca_.csize(cr), learnt);
    to.set_mark(n, ca_.mark(cr));
    to.set_seen(n, ca_.seen(cr));
    if (learnt) {
        to.activity(n) = ca_.activity(cr);
        to.set_lbd(n, ca_.lbd(cr));
        to.set_can_be_del(n, ca_.can_be_del(cr));
    }
    ca_.set_relocation(cr, n);
    cr = n;
}

void Solver::relocate_all(ClauseArena& to) {
    // Watchers of removed clauses have to go first, or the loop below would copy dead clauses into
    // the new arena.
    clean_watches();
    const Var nv = num_vars();
    for (Var v = 0; v < nv; ++v) {
        for (int s = 0; s < 2; ++s) {
            const Lit p = mk_lit(v, s != 0);
            for (auto& w : watches_[p]) reloc(w.cref, to);
            for (auto& w : watches_bin_[p]) reloc(w.cref, to);
        }
    }
    for (int32_t t = 0; t < trail_size_; ++t) {
        const Var v = trail_[t] >> 1;
        CRef& r = vardata_[v].reason;
        // Only reasons of variables on the trail are current. The relocation test comes first, so
        // locked is not asked about a clause that has already moved.
        if (r != CRef_Undef && (ca_.reloced(r) || locked(r))) reloc(r, to);
    }
    for (auto& c : learnts_) reloc(c, to);
    for (auto& c : clauses_) reloc(c, to);
}

// Copies live clauses into an arena sized for them and then replaces the old one. Any CRef kept
// outside the watches, reasons and clause lists is invalid afterwards.
void Solver::garbage_collect() {
    ClauseArena to;
    to.reserve_words(ca_.size() - ca_.wasted());
    relocate_all(to);
    to.move_to(ca_);
}

// Runs until a result or a restart. l_Undef means restart: the trail is back at level 0, and
// learnt clauses and activities are kept.
lbool Solver::search() {
    for (;;) {
        const CRef confl = propagate();
        if (confl != CRef_Undef) {
            ++conflicts_;
            if (conflicts_ % 5000 == 0 && var_decay_ < max_var_decay_) var_decay_ += 0.01;
            if (decision_level() == 0) return l_False;
            trail_queue_.push(static_cast<uint32_t>(trail_size_));
            // An unusually long trail suggests a nearly complete assignment. Clearing the queue
            // delays the restart, since that needs a full queue again.
            if (conflicts_ > lower_bound_for_blocking_restart_ && lbd_queue_.full() &&
                static_cast<double>(trail_size_) > R_ * trail_queue_.avg()) {
                lbd_queue_.clear();
            }
            int32_t bt = 0;
            uint32_t nblevels = 0;
            analyze(confl, learnt_clause_, bt, nblevels);
            lbd_queue_.push(nblevels);
            sum_lbd_ += static_cast<float>(nblevels);
            cancel_until(bt);
            if (learnt_clause_.size() == 1) {
                // After the jump to level 0 the single literal is simply a top-level fact and
                // needs no clause.
                unchecked_enqueue(learnt_clause_[0], CRef_Undef);
            } else {
                const CRef cr =
                    ca_.alloc(learnt_clause_.data(), static_cast<uint32_t>(learnt_clause_.size()), true);
                ca_.set_lbd(cr, nblevels);
                learnts_.push_back(cr);
                attach_clause(cr);
                // Runs after the clause has joined learnts_, so a rescale inside cla_bump covers
                // it too.
                cla_bump(cr);
                unchecked_enqueue(learnt_clause_[0], cr);
            }
            var_decay();
            cla_decay();
        } else {
            // Restarts when recent clauses span more levels than the long-term average allows. If
            // K_ were 0.8, a recent average of 10 against 7 overall would trigger it, as 8 > 7.
            if (lbd_queue_.full() &&
                lbd_queue_.avg() * K_ > static_cast<double>(sum_lbd_ / static_cast<float>(conflicts_))) {
                lbd_queue_.clear();
                cancel_until(0);
                return l_Undef;
            }
            if (decision_level() == 0 && !simplify()) return l_False;
            if (conflicts_ >= static_cast<uint64_t>(cur_restart_) * nb_clauses_before_reduce_ && !learnts_.empty()) {
                // Moves the threshold to the next multiple. With an interval of 2000, conflict
                // 2000 sets cur_restart_ to 2; if the interval then grows to 2300, the next
                // reduction is due at 4600.
                cur_restart_ = static_cast<uint32_t>(conflicts_ / nb_clauses_before_reduce_) + 1;
                reduce_db();
                nb_clauses_before_reduce_ += inc_reduce_db_;
            }
            const Lit next = pick_branch_lit();
            if (next == lit_Undef) return l_True;
            // Opens the level before enqueueing, so the decision is recorded at the new level.
            trail_lim_.push_back(trail_size_);
            unchecked_enqueue(next, CRef_Undef);
        }
    }
}

// Repeats search across restarts. An unsatisfiable result clears ok_, so later calls return
// l_False at once.
lbool Solver::solve() {
    model_.clear();
    if (!ok_) return l_False;
    lbool status = l_Undef;
    while (status == l_Undef) status = search();
    if (status == l_True) {
        // Has to be copied before cancel_until(0) wipes the assignment. Variables not marked for
        // decisions may still be l_Undef here.
        model_.assign(assigns_.begin(), assigns_.end());
    } else {
        ok_ = false;
    }
    cancel_until(0);
    return status;
}

// -------------------------------------------------------------- heap

void Solver::heap_up(int32_t i) {
    const Var x = heap_[i];
    while (i > 0) {
        const int32_t parent = (i - 1) >> 1;
        if (!heap_less(x, heap_[parent])) break;
        heap_[i] = heap_[parent];
        heap_index_[heap_[i]] = i;
        i = parent;
    }
    heap_[i] = x;
    heap_index_[x] = i;
}

void Solver::heap_down(int32_t i) {
    const Var x = heap_[i];
    const int32_t n = static_cast<int32_t>(heap_.size());
    for (;;) {
        int32_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && heap_less(heap_[child + 1], heap_[child])) ++child;
        if (!heap_less(heap_[child], x)) break;
        heap_[i] = heap_[child];
        heap_index_[heap_[i]] = i;
        i = child;
    }
    heap_[i] = x;
    heap_index_[x] = i;
}

void Solver::heap_insert(Var v) {
    heap_index_[v] = static_cast<int32_t>(heap_.size());
    heap_.push_back(v);
    heap_up(heap_index_[v]);
}

// The heap must not be empty.
Var Solver::heap_remove_max() {
    const Var x = heap_[0];
    heap_[0] = heap_.back();
    heap_index_[heap_[0]] = 0;
    // Comes after the line above on purpose: with a single element heap_[0] is x itself, and its
    // index must end as -1.
    heap_index_[x] = -1;
    heap_.pop_back();
    if (heap_.size() > 1) heap_down(0);
    return x;
}

// Keeps only unassigned decision variables. Old indices are reset first, so dropped variables do
// not look as if they were still in the heap.
void Solver::heap_rebuild() {
    for (Var v : heap_) heap_index_[v] = -1;
    heap_.clear();
    const Var nv = num_vars();
    for (Var v = 0; v < nv; ++v) {
        if (decision_[v] && assigns_[v] == l_Undef) {
            heap_index_[v] = static_cast<int32_t>(heap_.size());
            heap_.push_back(v);
        }
    }
    // Heapifies bottom-up from the last node with a child: 10 entries start at index 4. An empty
    // heap starts at -1 and skips the loop.
    for (int32_t i = static_cast<int32_t>(heap_.size()) / 2 - 1; i >= 0; --i) heap_down(i);
}

}  // namespace glu
