// SAT sweeping: for one variable at a time the irredundant clauses around
// it go to the sub-solver, which proves backbone literals and equivalent
// literals; models and flips drop candidates without queries. Proven
// equivalences are substituted into the clauses at once.

#include <algorithm>
#include <cstring>

#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/engine/radix_sort.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/checker.h"

namespace kis {

namespace {

inline constexpr uint8_t flag_active = 1u << 0;
// Marks a variable still to be swept in the current pass. build_queue sets it for a whole queue
// and sweep() clears it as the variable is taken, so a set bit after the loop means an unfinished
// pass.
inline constexpr uint8_t flag_sweep = 1u << 7;
// Serves as end of list in the queue and as terminator of the groups in classes and cores, so it
// can never be a literal there.
inline constexpr uint32_t NONE = INVALID_LIT;

double percent(double a, double b) { return b != 0 ? 100.0 * a / b : 0.0; }

void checker_remove_literals(ksat_solver& s, size_t n, const uint32_t* lits) {
    if (!s.checker_enabled()) return;
    if (!s.checker_import_literals(n, lits)) return;
    // The size is read back from the imported line, not taken from n, because the lookup and the
    // removal work on that line.
    const size_t m = s.checker->line.size();
    if (!s.bucket_redundant(m)) s.remove_line(m);
}

void proof_delete_literals(ksat_solver& s, size_t n, const uint32_t* lits) {
    if (!s.proof_written()) return;
    s.proof_add_literals(n, lits);
    s.proof_delete_line();
}

}  // namespace

// rank is the number of occurrences of both literals of the variable, the sort key for new
// candidates.
struct sweep_candidate {
    uint32_t rank;
    uint32_t variable;
};

// One object serves one sweep() call, in the order prepare, build_queue, then unlink and
// sweep_one_variable repeatedly, report_swept, release. The destructor calls release again, which
// reads owner, so the solver must outlive this object; the second call finds empty vectors and
// counts nothing.
class sweeper_t final : public i_lemma_extractor {
public:
    sweeper_t() = default;
    ~sweeper_t() override { release(); }

    // Called back by the sub-solver during traverse_core_clauses; the clause lands in the core
    // selected by core_target.
    void on_core_clause(bool learned, uint32_t size, const uint32_t* literals) override {
        collect_core_clause(learned, size, literals);
    }

    void prepare(ksat_solver& s);
    uint32_t release();
    uint32_t build_queue();
    uint32_t queue_new_candidates();
    void sweep_one_variable(uint32_t idx);
    void report_swept(uint32_t swept, uint32_t scheduled);

    // queue
    bool queue_empty() const noexcept { return queue_tail == NONE; }
    // A sole element has no neighbour on either side, which is why the head is compared as well.
    bool queued(uint32_t v) const noexcept { return queue_prev[v] != NONE || queue_next[v] != NONE || queue_head == v; }
    void push_tail(uint32_t v);
    void push_head(uint32_t v);
    void unlink(uint32_t v);

    ksat_solver* owner = nullptr;
    // Shared with the sub_solver member of the owner; sweep() resets both holders.
    std::shared_ptr<ksub> sub_solver;
    // True from check level 2 on: lemmas taken from the sub-solver are then checked themselves,
    // not just what follows from them.
    bool check_derived = false;
    // Zero means the variable is outside the environment; otherwise the value is its layer plus
    // one, so the start variable has 1.
    std::vector<uint32_t> depth_of;
    // Union-find over literals. A root is the smallest literal of its group, and the entries for l
    // and its negation are kept complementary.
    std::vector<uint32_t> representative;
    // Links of a doubly linked list indexed by variable, so removal from the middle needs no
    // search.
    std::vector<uint32_t> queue_prev, queue_next;
    uint32_t queue_head = NONE, queue_tail = NONE;
    uint32_t encoded_count = 0;
    uint32_t core_target = 0;
    // Variables in the order they were included, which also makes it the queue of the
    // breadth-first search.
    std::vector<uint32_t> env_vars;
    // References of the clauses carrying the in_environment flag, kept so that reset_environment
    // can take it off again.
    std::vector<uint32_t> env_clauses;
    // Collects one clause for the sub-solver and doubles as output space for the two partition
    // filters. encode_binary and encode_large_clause append without clearing, so each user must
    // leave it empty.
    std::vector<uint32_t> clause_buffer;
    std::vector<uint32_t> backbone_candidates;
    // Groups of literals that may be equivalent, stored flat with NONE after each: 4 6 9 NONE 12
    // 15 NONE holds two groups. Work proceeds from the last group.
    std::vector<uint32_t> classes;
    // Clauses of the last one or two refutations in the same flat layout, one store per direction
    // of an equivalence.
    std::vector<uint32_t> cores[2];
    struct {
        uint64_t ticks = 0;
        uint32_t clauses = 0, depth = 0, vars = 0;
    } limits;

private:
    uint32_t find(uint32_t lit);
    bool ticks_exhausted() const { return owner->statistics.get(stat_id::ksub_ticks) >= limits.ticks; }
    void give_remaining_ticks();
    void include_literal(uint32_t depth, uint32_t lit);
    void encode_binary(uint32_t depth, uint32_t lit, uint32_t other);
    void encode_large_clause(uint32_t depth, uint32_t ref);
    void encode_clause_buffer(uint32_t depth);
    void drop_flippable_backbone();
    void drop_flippable_partition();
    void filter_backbone_by_model();
    void split_classes_by_model();
    void backbone_phase();
    void equivalence_phase();
    void prove_equivalence(uint32_t a, uint32_t b);
    void drop_from_partition(uint32_t lit);
    void remove_from_last_class(uint32_t position);
    void collect_core_clause(bool learned, uint32_t size, const uint32_t* literals);
    void core_of_last_solve(uint32_t target);
    void learn_unit(uint32_t lit);
    // A clause derived in the sweep, to the internal checker.
    void hand_to_checker(size_t k, const uint32_t* lits);
    void add_equivalence_binary(uint32_t a, uint32_t b);
    void reset_environment();
    int query();

public:
    void add_core(int index);
    void retract_core(int index);
    void substitute_literal(uint32_t e, uint32_t r);
};

// ------------------------------------------------------------ queue

void sweeper_t::push_tail(uint32_t v) {
    // The sweep takes variables from the tail, so an entry pushed here is the next one swept.
    queue_prev[v] = queue_tail;
    queue_next[v] = NONE;
    if (queue_tail == NONE)
        queue_head = v;
    else
        queue_next[queue_tail] = v;
    queue_tail = v;
}

void sweeper_t::push_head(uint32_t v) {
    // An entry pushed here is swept after everything already queued.
    queue_next[v] = queue_head;
    queue_prev[v] = NONE;
    if (queue_head == NONE)
        queue_tail = v;
    else
        queue_prev[queue_head] = v;
    queue_head = v;
}

void sweeper_t::unlink(uint32_t v) {
    // v must be in the queue. For a variable outside it both links are NONE, and the code would
    // set head and tail to NONE, losing the whole list.
    const uint32_t p = queue_prev[v], n = queue_next[v];
    if (p == NONE)
        queue_head = n;
    else
        queue_next[p] = n;
    if (n == NONE)
        queue_tail = p;
    else
        queue_prev[n] = p;
    // Resetting the links makes queued() false again, so the variable can be pushed anew.
    queue_prev[v] = queue_next[v] = NONE;
}

// ------------------------------------------------------------ life

void sweeper_t::prepare(ksat_solver& s) {
    sub_solver = ksub::ksub_create(&s);
    s.sub_solver = sub_solver;
    owner = &s;
    if (sub_solver) {
        sub_solver->tracing = s.log_level > 0;
        // The cores read after a refutation need the antecedents, so recording starts before the
        // first clause is added.
        sub_solver->track_antecedents();
    }
    check_derived = s.param_int(params::check_level) > 1;
    depth_of.assign(s.vars, 0);
    representative.resize(2ull * s.vars);
    for (uint32_t l = 0; l < 2 * s.vars; ++l) representative[l] = l;
    queue_prev.assign(s.vars, NONE);
    queue_next.assign(s.vars, NONE);
    queue_head = queue_tail = NONE;
    encoded_count = 0;
    env_vars.clear();
    env_clauses.clear();
    clause_buffer.clear();
    backbone_candidates.clear();
    classes.clear();
    cores[0].clear();
    cores[1].clear();

    // Changes from watched literals to occurrence lists over the irredundant clauses. The search
    // around a variable and the substitution need the clauses of a literal, not just those
    // watching it. sweep() restores the watches at the end.
    s.ksat_flush_large_watches();
    s.watching = false;
    s.occur_irredundant_clauses();

    const uint64_t completed = s.statistics.get(stat_id::sweep_completed);
    const uint32_t shift = static_cast<uint32_t>(std::min<uint64_t>(completed, 32));
    // Doubles the base for each completed sweep: 256 after three gives 2048. It saturates when the
    // shift would lose bits, and the shift itself is held at 32.
    auto shifted = [shift](int64_t base) {
        const uint64_t b = static_cast<uint64_t>(std::max<int64_t>(0, base));
        return b > (~uint64_t(0) >> shift) ? ~uint64_t(0) : b << shift;
    };
    auto cap = [](uint64_t value, int64_t max) {
        return static_cast<uint32_t>(std::min<uint64_t>(value, static_cast<uint64_t>(std::max<int64_t>(0, max))));
    };
    limits.vars = cap(shifted(s.param_int(params::sweep_vars)), s.param_int(params::sweep_max_vars));
    // Depth grows by one per completed sweep while variables and clauses double: a base of 2 after
    // three sweeps is 5, unless the maximum is lower.
    limits.depth = cap(completed + static_cast<uint64_t>(std::max<int64_t>(0, s.param_int(params::sweep_depth))),
                       s.param_int(params::sweep_max_depth));
    limits.clauses = cap(shifted(s.param_int(params::sweep_clauses)), s.param_int(params::sweep_max_clauses));
    limits.ticks = s.effort_limit(params::sweep_effort, stat_id::ksub_ticks, 10ull * (uint64_t(s.active) + 1));
    give_remaining_ticks();
}

void sweeper_t::give_remaining_ticks() {
    if (!sub_solver) return;
    // Turns the absolute limit of this sweep into what is left. It is repeated after each
    // environment, because the sub-solver has used ticks in between; zero is passed once the
    // budget is gone.
    const uint64_t now = owner->statistics.get(stat_id::ksub_ticks);
    sub_solver->set_ticks_limit(limits.ticks > now ? limits.ticks - now : 0);
}

uint32_t sweeper_t::release() {
    uint32_t moved = 0;
    // Counts the active variables merged into another one. This has to happen before the
    // representatives are dropped.
    if (owner) {
        for (uint32_t v = 0; v < owner->vars && 2ull * v < representative.size(); ++v)
            if ((owner->flags[v] & flag_active) && find(2 * v) != 2 * v) ++moved;
    }
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
    drop(depth_of);
    drop(representative);
    drop(queue_prev);
    drop(queue_next);
    drop(env_vars);
    drop(env_clauses);
    drop(clause_buffer);
    drop(backbone_candidates);
    drop(classes);
    drop(cores[0]);
    drop(cores[1]);
    queue_head = queue_tail = NONE;
    sub_solver.reset();
    return moved;
}

// ------------------------------------------------------------ schedule

uint32_t sweeper_t::build_queue() {
    ksat_solver& s = *owner;
    auto qualifies = [&](uint32_t v) {
        if (v >= s.vars || !(s.flags[v] & flag_active)) return false;
        return s.watches[2 * v].size + s.watches[2 * v + 1].size <= limits.clauses;
    };
    uint32_t rescheduled = 0;
    // The schedule was saved from head to tail, so pushing at the tail in that order rebuilds the
    // former queue and keeps its sweeping order.
    for (uint32_t v : s.sweep_schedule)
        if (qualifies(v) && !queued(v)) {
            push_tail(v);
            ++rescheduled;
        }
    s.sweep_schedule.clear();
    // New candidates go in at the head, behind the rescheduled ones, and are swept after them.
    const uint32_t fresh = queue_new_candidates();
    const uint32_t total = rescheduled + fresh;
    uint32_t incomplete = 0;
    for (uint32_t v = queue_head; v != NONE; v = queue_next[v])
        if (s.flags[v] & flag_sweep) ++incomplete;
    s.ksat_phase("sweep", stat_id::sweep, "scheduled %u variables (%u rescheduled %.0f%%, %u incomplete %.0f%%)", total,
                 rescheduled, percent(rescheduled, total), incomplete, percent(incomplete, total));
    // No marked variable in the queue means the previous pass is done. Marking the whole queue
    // opens a new pass, whose progress is then read from the remaining marks.
    if (incomplete == 0)
        for (uint32_t v = queue_head; v != NONE; v = queue_next[v]) s.flags[v] |= flag_sweep;
    return total;
}

uint32_t sweeper_t::queue_new_candidates() {
    ksat_solver& s = *owner;
    std::vector<sweep_candidate> fresh;
    for (uint32_t v = 0; v < s.vars; ++v) {
        if (!(s.flags[v] & flag_active) || (s.flags[v] & flag_sweep) || queued(v)) continue;
        const uint64_t rank = s.watches[2 * v].size + s.watches[2 * v + 1].size;
        if (rank > limits.clauses) continue;
        fresh.push_back({static_cast<uint32_t>(rank), v});
    }
    const size_t n = fresh.size();
    if (n > 1) {
        // Stable radix sort by rank, 8 bits per pass; without scratch memory
        // the candidates stay in index order.
        void* scratch = ksat_malloc(n * sizeof(sweep_candidate));
        if (scratch) {
            radix_sort(fresh.data(), static_cast<sweep_candidate*>(scratch), n,
                       [](const sweep_candidate& c) { return c.rank; });
            ksat_free(scratch);
        }
    }
    // Pushed by rising rank at the head, so the smallest ends nearest the tail: ranks 1, 2, 3 are
    // queued as 3, 2, 1 and swept as 1, 2, 3.
    for (const auto& c : fresh) push_head(c.variable);
    return static_cast<uint32_t>(n);
}

void sweeper_t::report_swept(uint32_t swept, uint32_t scheduled) {
    ksat_solver& s = *owner;
    bool marked = false;
    // A queued variable fixed or eliminated during the sweep leaves the
    // schedule but its mark still says the sweep did not get through.
    for (uint32_t v = queue_head; v != NONE; v = queue_next[v]) {
        if (s.flags[v] & flag_sweep) marked = true;
        if (s.flags[v] & flag_active) s.sweep_schedule.push_back(v);
    }
    // The completed count is what prepare() enlarges the limits by, so they grow when a pass got
    // through and stay when marked variables remain.
    if (s.sweep_schedule.empty() || !marked) s.statistics.inc(stat_id::sweep_completed);
    const uint32_t remain = static_cast<uint32_t>(s.sweep_schedule.size());
    s.ksat_phase("sweep", stat_id::sweep, "swept %u variables (%u remain %.0f%%)", swept, remain,
                 percent(remain, scheduled));
}

// ------------------------------------------------------------ environment

uint32_t sweeper_t::find(uint32_t lit) {
    uint32_t r = lit;
    while (representative[r] != r) r = representative[r];
    // Path compression: the literals on the way are pointed straight at the root, along with their
    // negations, which keeps both polarities complementary. With 9 to 7 to 4, entry 9 becomes 4
    // and entry 8 becomes 5.
    uint32_t l = lit;
    while (representative[l] != r) {
        const uint32_t next = representative[l];
        representative[l] = r;
        representative[l ^ 1u] = r ^ 1u;
        l = next;
    }
    return r;
}

void sweeper_t::include_literal(uint32_t depth, uint32_t lit) {
    // A replaced literal is represented by its root and does not enter on its own.
    if (find(lit) != lit) return;
    const uint32_t v = lit >> 1;
    if (depth_of[v]) return;
    // Stored plus one, so that the start variable at depth 0 still differs from a variable that is
    // absent.
    depth_of[v] = depth + 1;
    env_vars.push_back(v);
}

void sweeper_t::encode_binary(uint32_t depth, uint32_t lit, uint32_t other) {
    // A binary over a replaced literal is skipped, as is one whose partner is already true.
    if (find(lit) != lit || find(other) != other) return;
    if (owner->fixed_value(other) > 0) return;
    const uint32_t d_other = depth_of[other >> 1];
    // The partner lies in an earlier layer, so its list was expanded before and this clause was
    // encoded from there. With equal depths the clause may be added from both sides, which does
    // not change what follows from it.
    if (d_other && d_other < depth_of[lit >> 1]) return;
    clause_buffer.push_back(lit);
    clause_buffer.push_back(other);
    encode_clause_buffer(depth);
}

void sweeper_t::encode_large_clause(uint32_t depth, uint32_t ref) {
    ksat_solver& s = *owner;
    clause* c = s.ksat_dereference_clause(ref);
    // A large clause occurs in the list of each open literal; the flag keeps it from being encoded
    // a second time.
    if (!c || c->garbage() || c->in_environment()) return;
    const uint32_t n = c->size;
    for (uint32_t k = 0; k < n; ++k)
        if (s.fixed_value(c->lit(k)) > 0) {
            s.discard_large_clause(c);
            return;
        }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t l = c->lit(k);
        // No literal is true at this point, so what is left out are the false ones.
        if (s.fixed_value(l) >= 0) clause_buffer.push_back(l);
    }
    env_clauses.push_back(ref);
    c->set(clause_flags::in_environment, true);
    encode_clause_buffer(depth);
}

void sweeper_t::encode_clause_buffer(uint32_t depth) {
    // Including the literals extends env_vars, and that is how the search reaches the next layer.
    for (uint32_t l : clause_buffer) include_literal(depth, l);
    sub_solver->add_clause_with_id(ksub::INVALID, clause_buffer.size(), clause_buffer.data());
    clause_buffer.clear();
    ++encoded_count;
}

void sweeper_t::reset_environment() {
    ksat_solver& s = *owner;
    sub_solver->clear();
    // Tracking is switched on again after the clear, since the next environment needs cores as
    // well.
    sub_solver->track_antecedents();
    for (uint32_t v : env_vars) depth_of[v] = 0;
    env_vars.clear();
    for (uint32_t ref : env_clauses) {
        clause* c = s.ksat_dereference_clause(ref);
        if (c) c->set(clause_flags::in_environment, false);
    }
    env_clauses.clear();
    backbone_candidates.clear();
    classes.clear();
    encoded_count = 0;
    give_remaining_ticks();
}

// ------------------------------------------------------------ one variable

int sweeper_t::query() {
    // Random phases make the models differ from one query to the next, which separates more
    // candidates per satisfiable answer.
    sub_solver->randomize_phases();
    owner->statistics.inc(stat_id::sweep_solved);
    // 10 means satisfiable and 20 unsatisfiable; the callers treat other results as no answer.
    const int res = sub_solver->solve();
    if (res == 10) owner->statistics.inc(stat_id::sweep_sat);
    if (res == 20) owner->statistics.inc(stat_id::sweep_unsat);
    return res;
}

void sweeper_t::core_of_last_solve(uint32_t target) {
    // Must be set before the traversal, because the callback for each clause reads it.
    core_target = target;
    sub_solver->compute_clausal_core(nullptr);
    sub_solver->traverse_core_clauses(this);
}

void sweeper_t::sweep_one_variable(uint32_t idx) {
    ksat_solver& s = *owner;
    // The variable may have been fixed or merged into another one since it was queued.
    if (!(s.flags[idx] & flag_active) || find(2 * idx) != 2 * idx) return;
    s.statistics.inc(stat_id::sweep_variables);
    include_literal(0, 2 * idx);
    uint32_t depth = 1;
    // The first layer consists of the start variable alone.
    size_t position = 0, layer_end = 1;
    bool full = false;
    while (!full && encoded_count < limits.clauses) {
        // A layer has been expanded. The depth rises only if the expansion added variables; if
        // position also meets the new end, the environment is closed and the search stops.
        if (position == layer_end) {
            if (depth >= limits.depth) break;
            layer_end = env_vars.size();
            if (position == layer_end) break;
            ++depth;
        }
        const uint32_t v = env_vars[position];
        for (uint32_t lit = 2 * v; lit <= 2 * v + 1 && !full; ++lit) {
            for (uint64_t i = 0; i < s.watches[lit].size && !full; ++i) {
                const watch_unit u = s.watch_store.get(s.watches[lit].first + i);
                if (u.binary())
                    encode_binary(depth, lit, u.value);
                else
                    encode_large_clause(depth, u.value);
                // Tested after each clause, so the last clause can carry the count beyond the
                // limit.
                full = env_vars.size() >= limits.vars;
            }
        }
        ++position;
    }
    const int res = query();
    // Unsatisfiable without assumptions: the environment contradicts itself, and adding its core
    // derives the empty clause in the owner.
    if (res == 20) {
        core_of_last_solve(0);
        add_core(0);
        retract_core(0);
    } else if (res == 10) {
        // The literals true in this first model are the starting candidates. A literal true in all
        // models is a backbone, and two literals can be equivalent only if they agree here, so
        // they form one class.
        for (uint32_t v : env_vars) {
            if (!(s.flags[v] & flag_active)) continue;
            const int val = sub_solver->value(2 * v);
            if (val == 0) continue;
            const uint32_t lit = val > 0 ? 2 * v : 2 * v + 1;
            backbone_candidates.push_back(lit);
            classes.push_back(lit);
        }
        classes.push_back(NONE);
        backbone_phase();
    }
    reset_environment();
    // Units learned in the sweep are only assigned so far. They are propagated here, once the
    // environment has been taken down.
    if (!s.inconsistent && s.propagated < s.trail.size()) s.propagate_dense();
}

void sweeper_t::backbone_phase() {
    ksat_solver& s = *owner;
    while (!backbone_candidates.empty()) {
        if (s.check_terminate(11) || s.inconsistent || ticks_exhausted()) return;
        drop_flippable_backbone();
        if (s.check_terminate(12) || ticks_exhausted()) return;
        if (backbone_candidates.empty()) break;
        const uint32_t u = backbone_candidates.back();
        backbone_candidates.pop_back();
        if (!(s.flags[u >> 1] & flag_active)) continue;
        // A successful flip gives a model in which u is false, which refutes the candidate without
        // a query.
        if (sub_solver->get_status() == 10 && sub_solver->flip_literal(u)) continue;
        if (sub_solver->get_status() != 0) sub_solver->reset_incremental();
        // If the negation of u cannot hold, the environment implies u; its core then reduces to a
        // unit in add_core.
        sub_solver->assume(u ^ 1u);
        const int res = query();
        if (res == 10) {
            // The new model makes u false and may do the same to other candidates, which are
            // dropped along with it.
            filter_backbone_by_model();
        } else if (res == 20) {
            core_of_last_solve(0);
            add_core(0);
            retract_core(0);
        }
    }
    // Reached when no backbone candidate is left; the early returns above skip the equivalences.
    equivalence_phase();
}

void sweeper_t::equivalence_phase() {
    ksat_solver& s = *owner;
    while (!classes.empty()) {
        if (s.check_terminate(13) || s.inconsistent || ticks_exhausted()) return;
        drop_flippable_partition();
        if (s.check_terminate(14) || ticks_exhausted()) return;
        if (classes.empty()) break;
        // A group needs two literals and its terminator, so fewer than three entries hold no pair.
        if (classes.size() < 3) {
            classes.clear();
            break;
        }
        const size_t n = classes.size();
        // The entries before the final NONE are the last two literals of the last group.
        prove_equivalence(classes[n - 3], classes[n - 2]);
        if (s.inconsistent) return;
    }
}

// ------------------------------------------------------------ candidates

void sweeper_t::drop_flippable_backbone() {
    ksat_solver& s = *owner;
    const int64_t rounds = s.param_int(params::sweep_flip_rounds);
    if (rounds <= 0 || sub_solver->get_status() != 10) return;
    // A flip changes the model, so a literal that was stuck in one round can be flippable in the
    // next. The rounds end when nothing flips, or by the limits.
    for (int64_t round = 1;; ++round) {
        bool flipped = false;
        size_t j = 0;
        for (size_t i = 0; i < backbone_candidates.size(); ++i) {
            const uint32_t lit = backbone_candidates[i];
            if (sub_solver->flip_literal(lit))
                flipped = true;
            else
                backbone_candidates[j++] = lit;
        }
        backbone_candidates.resize(j);
        if (s.check_terminate(9) || s.statistics.get(stat_id::ksub_ticks) > limits.ticks || !flipped ||
            round >= rounds)
            break;
    }
}

void sweeper_t::drop_flippable_partition() {
    ksat_solver& s = *owner;
    const int64_t rounds = s.param_int(params::sweep_flip_rounds);
    if (rounds <= 0 || sub_solver->get_status() != 10) return;
    std::vector<uint32_t>& out = clause_buffer;
    for (int64_t round = 1;; ++round) {
        bool flipped = false;
        out.clear();
        size_t start = 0;
        while (start < classes.size()) {
            size_t end = start;
            while (classes[end] != NONE) ++end;
            const size_t kept_from = out.size();
            bool dropped = false;
            for (size_t i = start; i < end; ++i) {
                // Ends a group early once kept plus unread literals cannot make a pair. In a group
                // of three whose first two flip, 0 + 1 is below 2 at the third, and the group
                // goes.
                if ((out.size() - kept_from) + (end - i) < 2) {
                    dropped = true;
                    break;
                }
                if (sub_solver->flip_literal(classes[i]))
                    flipped = true;
                else
                    out.push_back(classes[i]);
            }
            if (dropped || out.size() - kept_from < 2)
                out.resize(kept_from);
            else
                out.push_back(NONE);
            start = end + 1;
        }
        classes.swap(out);
        // After the swap the buffer holds the old groups and must be emptied before clauses are
        // collected in it again.
        out.clear();
        if (s.check_terminate(10) || s.statistics.get(stat_id::ksub_ticks) > limits.ticks || !flipped ||
            round >= rounds)
            break;
    }
}

void sweeper_t::filter_backbone_by_model() {
    ksat_solver& s = *owner;
    size_t j = 0;
    // Keeps the candidates that are still unassigned in the owner and true in the new model as
    // well.
    for (uint32_t lit : backbone_candidates)
        if (s.values[lit] == 0 && sub_solver->value(lit) > 0) backbone_candidates[j++] = lit;
    backbone_candidates.resize(j);
    if (!classes.empty()) split_classes_by_model();
}

void sweeper_t::split_classes_by_model() {
    ksat_solver& s = *owner;
    std::vector<uint32_t>& out = clause_buffer;
    out.clear();
    size_t start = 0;
    while (start < classes.size()) {
        size_t end = start;
        while (classes[end] != NONE) ++end;
        // Splits each group by value, the true literals first and then the false ones. From 4 6 9
        // with 9 false, 4 6 stays a group, and 9 alone is dropped because it has no partner left.
        // Unassigned or replaced literals go too.
        for (int sign = 1; sign >= -1; sign -= 2) {
            const size_t from = out.size();
            for (size_t i = start; i < end; ++i) {
                const uint32_t lit = classes[i];
                if (find(lit) != lit || s.values[lit] != 0) continue;
                const int val = sub_solver->value(lit);
                if ((sign > 0 && val > 0) || (sign < 0 && val < 0)) out.push_back(lit);
            }
            if (out.size() - from < 2)
                out.resize(from);
            else
                out.push_back(NONE);
        }
        start = end + 1;
    }
    classes.swap(out);
    out.clear();
}

void sweeper_t::remove_from_last_class(uint32_t position) {
    // position is n - 3 or n - 2 (one of the last two literals).
    const size_t n = classes.size();
    // Taking one literal from a pair leaves nothing to compare, so the pair goes with its
    // terminator. The test for n == 3 comes first because n - 4 would lie before the start.
    const bool only_two = n == 3 || classes[n - 4] == NONE;
    if (only_two) {
        classes.resize(n - 3);
        return;
    }
    classes.erase(classes.begin() + position);
}

void sweeper_t::drop_from_partition(uint32_t lit) {
    // Looks at the last two literals only, which is where the pair just proven sits.
    const size_t n = classes.size();
    if (n >= 3 && classes[n - 3] == lit)
        remove_from_last_class(static_cast<uint32_t>(n - 3));
    else if (n >= 3 && classes[n - 2] == lit)
        remove_from_last_class(static_cast<uint32_t>(n - 2));
}

// ------------------------------------------------------------ equivalences

void sweeper_t::prove_equivalence(uint32_t a, uint32_t b) {
    ksat_solver& s = *owner;
    const size_t n = classes.size();
    if (sub_solver->get_status() == 10) {
        // A model in which a changes while b stays separates the two, so the flipped literal
        // leaves the group without a query.
        if (sub_solver->flip_literal(a)) {
            remove_from_last_class(static_cast<uint32_t>(n - 3));
            return;
        }
        if (sub_solver->flip_literal(b)) {
            remove_from_last_class(static_cast<uint32_t>(n - 2));
            return;
        }
    }
    if (sub_solver->get_status() != 0) sub_solver->reset_incremental();
    // Two queries prove the equivalence. Not a with b being impossible gives the clause (a, not
    // b); a with not b being impossible gives (not a, b).
    sub_solver->assume(a ^ 1u);
    sub_solver->assume(b);
    int res = query();
    if (res == 10) {
        filter_backbone_by_model();
        return;
    }
    if (res != 20) return;
    // The core has to be copied out before the reset below prepares the second query.
    core_of_last_solve(0);
    sub_solver->reset_incremental();
    sub_solver->assume(a);
    sub_solver->assume(b ^ 1u);
    res = query();
    if (res != 20) {
        if (res == 10) filter_backbone_by_model();
        // The equivalence needs both directions, so the core of the first one alone is thrown
        // away.
        cores[0].clear();
        return;
    }
    core_of_last_solve(1);
    s.statistics.inc(stat_id::sweep_equivalences);
    // The lemmas of a core are added, the binary that follows from them is derived, and then they
    // are retracted. Retracting earlier would leave the binary without its justification.
    add_core(0);
    if (s.inconsistent) return;
    add_equivalence_binary(a, b ^ 1u);
    retract_core(0);
    add_core(1);
    if (s.inconsistent) return;
    add_equivalence_binary(a ^ 1u, b);
    retract_core(1);
    // The smaller literal represents the pair. For a = 4 and b = 11, entry 11 becomes 4 and entry
    // 10 becomes 5, and both polarities are substituted.
    const uint32_t r = std::min(a, b), e = std::max(a, b);
    representative[e] = r;
    representative[e ^ 1u] = r ^ 1u;
    substitute_literal(e, r);
    substitute_literal(e ^ 1u, r ^ 1u);
    // The representative stays in its group and can still be compared with the other members.
    drop_from_partition(e);
    const uint32_t rv = r >> 1;
    // The representative has taken over clauses, so its surroundings changed; moving it to the
    // tail makes it the next variable swept.
    if ((s.flags[rv] & flag_active) && queue_tail != rv) {
        if (queued(rv)) unlink(rv);
        push_tail(rv);
    }
}

void sweeper_t::hand_to_checker(size_t k, const uint32_t* lits) {
    ksat_solver& s = *owner;
    // Below check level 2 the sub-solver's lemmas stay out of the checker, so
    // what follows from them is stored there unchecked.
    if (!check_derived) s.checker_add_unchecked(k, lits);
    else if (k == 0) s.checker_add_empty();
    else s.checker_add_literals(k, lits);
}

void sweeper_t::add_equivalence_binary(uint32_t a, uint32_t b) {
    ksat_solver& s = *owner;
    const uint32_t lits[2] = {a, b};
    hand_to_checker(2, lits);
    s.proof_add_clause_literals(2, lits);
    uint32_t unused = INVALID_LIT;
    s.new_clause_with_defrag_check(false, false, 0, 2, lits, unused);
}

// ------------------------------------------------------------ cores

void sweeper_t::collect_core_clause(bool learned, uint32_t size, const uint32_t* literals) {
    ksat_solver& s = *owner;
    if (s.inconsistent) return;
    uint32_t open = 0;
    for (uint32_t k = 0; k < size; ++k) {
        const int8_t v = s.fixed_value(literals[k]);
        if (v > 0) return;
        if (v == 0) ++open;
    }
    // An original clause with two or more open literals is known to the owner already. With one or
    // none it amounts to a unit or the empty clause, so it is kept like a lemma.
    if (!learned && open > 1) return;
    std::vector<uint32_t>& store = cores[core_target];
    // False literals are stored too; add_core strips them.
    store.insert(store.end(), literals, literals + size);
    store.push_back(NONE);
}

void sweeper_t::learn_unit(uint32_t lit) {
    ksat_solver& s = *owner;
    hand_to_checker(1, &lit);
    s.proof_add_unit(lit);
    // The literal is only assigned here; propagation waits until sweep_one_variable has finished
    // with the environment.
    s.assign_literal(s.probing, 0, false, false, lit, GIVEN_UNIT_REASON);
    s.statistics.inc(stat_id::sweep_units);
}

void sweeper_t::add_core(int index) {
    ksat_solver& s = *owner;
    if (s.inconsistent) return;
    if (index != 0 && index != 1) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid core index (%d)", index);
        return;
    }
    std::vector<uint32_t>& store = cores[index];
    // Compacts the store in place while adding its clauses. A unit learned from one clause is
    // fixed at once and simplifies the ones after it. What stays are the lemmas with two or more
    // literals, the ones retract_core has to delete.
    size_t w = 0, i = 0;
    while (i < store.size()) {
        const size_t start_w = w;
        bool satisfied = false;
        for (; store[i] != NONE; ++i) {
            const uint32_t l = store[i];
            const int8_t v = s.fixed_value(l);
            if (v > 0) satisfied = true;
            if (v == 0 && !satisfied) store[w++] = l;
        }
        ++i;
        if (satisfied) {
            // Rewinds over the literals copied before the true one was found.
            w = start_w;
            continue;
        }
        const size_t k = w - start_w;
        if (k == 0) {
            hand_to_checker(0, nullptr);
            if (s.proof_written()) s.proof_add_line();
            s.inconsistent = true;
            store.clear();
            return;
        }
        if (k == 1) {
            learn_unit(store[start_w]);
            // The unit is permanent, so it leaves the store and is not retracted later.
            w = start_w;
            continue;
        }
        if (check_derived) s.checker_add_literals(k, store.data() + start_w);
        s.proof_add_clause_literals(k, store.data() + start_w);
        store[w++] = NONE;
    }
    store.resize(w);
}

void sweeper_t::retract_core(int index) {
    ksat_solver& s = *owner;
    if (s.inconsistent || (index != 0 && index != 1)) return;
    std::vector<uint32_t>& store = cores[index];
    if (s.debug_mode && s.proof_use) {
        size_t i = 0;
        while (i < store.size()) {
            size_t end = i;
            while (store[end] != NONE) ++end;
            if (check_derived) checker_remove_literals(s, end - i, store.data() + i);
            proof_delete_literals(s, end - i, store.data() + i);
            i = end + 1;
        }
    }
    store.clear();
}

// ------------------------------------------------------------ substitution

void sweeper_t::substitute_literal(uint32_t e, uint32_t r) {
    ksat_solver& s = *owner;
    // Both literals must be unassigned. If the call for one polarity learned a unit on them, the
    // call for the other does nothing.
    if (s.inconsistent || s.values[e] != 0 || s.values[r] != 0) return;
    // Watches to append to the list of r. They wait until the loop is over, because it addresses
    // the list of e through a start position read once.
    std::vector<watch_unit> moved;
    std::vector<uint32_t>& stack = s.clause_stack;
    const uint64_t first = s.watches[e].first;
    const uint64_t size = s.watches[e].size;
    uint64_t i = 0, j = 0;
    bool stop = false;
    auto unit_at = [&](uint64_t k) -> watch_unit& { return s.watch_store.stack_data[first + k]; };
    // Rewrites the matching watch in the partner's list, so both sides of a binary name the same
    // clause. The kind is compared too, as a literal and a clause reference can have the same
    // number.
    auto redirect = [&](uint32_t list, uint32_t old_value, bool old_binary, const watch_unit& replacement) {
        const watch_block& b = s.watches[list];
        for (uint64_t k = 0; k < b.size; ++k) {
            watch_unit& u = s.watch_store.stack_data[b.first + k];
            if (u.value == old_value && u.binary() == old_binary) {
                u.copy_from(replacement);
                return;
            }
        }
    };
    for (; i < size && !stop; ++i) {
        const watch_unit u = unit_at(i);
        if (u.binary()) {
            const uint32_t o = u.value;
            const int8_t ov = s.fixed_value(o);
            // (e, not r) is one half of the equivalence itself and has to stay; replacing e would
            // make it a tautology. A satisfied binary is left alone as well.
            if (o == (r ^ 1u) || ov > 0) {
                unit_at(j++) = u;
                continue;
            }
            if (ov < 0) {
                unit_at(j++) = u;
                stop = true;
                continue;
            }
            // With e equal to r, the binary (e, r) says no more than the unit e.
            if (o == r) {
                unit_at(j++) = u;
                learn_unit(e);
                stop = true;
                continue;
            }
            const uint32_t now[2] = {r, o}, old[2] = {e, o};
            // The new binary is introduced before the old one is deleted, since it is derived from
            // the old one and the equivalence.
            hand_to_checker(2, now);
            s.proof_add_clause_literals(2, now);
            checker_remove_literals(s, 2, old);
            proof_delete_literals(s, 2, old);
            watch_unit replacement = u;
            replacement.value = r;
            redirect(o, e, true, replacement);
            moved.push_back(u);
            continue;
        }
        clause* c = s.ksat_dereference_clause(u.value);
        if (!c || c->garbage()) {
            unit_at(j++) = u;
            continue;
        }
        stack.clear();
        bool contains_r = false, drop = false;
        const uint32_t n = c->size;
        for (uint32_t k = 0; k < n && !drop; ++k) {
            const uint32_t l = c->lit(k);
            if (l == e || l == r) {
                if (l == r) contains_r = true;
                // e and r both become r, which is entered once: {e, r, x} turns into {r, x}.
                if (std::find(stack.begin(), stack.end(), r) == stack.end()) stack.push_back(r);
                continue;
            }
            // After the replacement the clause would contain r and its negation, so it is dropped
            // as a tautology.
            if (l == (r ^ 1u)) {
                drop = true;
                break;
            }
            const int8_t v = s.fixed_value(l);
            if (v > 0) {
                drop = true;
                break;
            }
            if (v == 0) stack.push_back(l);
        }
        if (drop) {
            s.discard_large_clause(c);
            stack.clear();
            unit_at(j++) = u;
            continue;
        }
        const uint32_t k = static_cast<uint32_t>(stack.size());
        if (k == 0) {
            hand_to_checker(0, nullptr);
            if (s.proof_written()) s.proof_add_line();
            s.inconsistent = true;
            unit_at(j++) = u;
            stop = true;
            stack.clear();
            continue;
        }
        if (k == 1) {
            unit_at(j++) = u;
            learn_unit(stack[0]);
            stop = true;
            stack.clear();
            continue;
        }
        // The rewritten clause is recorded before the old one is removed. The old literals are
        // still read from c here, so c may be overwritten only afterwards.
        hand_to_checker(k, stack.data());
        s.proof_add_clause_literals(k, stack.data());
        if (s.checker_enabled()) s.checker_remove_clause(c);
        if (s.proof_written()) {
            for (uint32_t x = 0; x < n; ++x) s.proof_add_literal(c->lit(x));
            s.proof_delete_line();
        }
        if (!c->redundant())
            for (uint32_t l : stack) s.mark_added_literal(l);
        // A clause down to two literals moves into the watch lists: the other literal's entry is
        // turned into a binary to r, and r receives the counterpart. The proof deletion is already
        // written, so c is just flagged and its bytes are counted.
        if (k == 2) {
            const uint32_t other = stack[0] == r ? stack[1] : stack[0];
            watch_unit bin;
            bin.value = r;
            bin.flags = uint16_t(watch_flags::binary | watch_flags::valid | (c->redundant() ? watch_flags::redundant : 0));
            redirect(other, u.value, false, bin);
            watch_unit to_r = bin;
            to_r.value = other;
            moved.push_back(to_r);
            c->set(clause_flags::garbage, true);
            s.statistics.add(stat_id::arena_garbage, clause_bytes(allocated_size(c)));
            stack.clear();
            continue;
        }
        for (uint32_t x = 0; x < k; ++x) c->set_lit(x, stack[x]);
        if (k < n) {
            c->size = k;
            c->searched = 2;
            // The glue is kept below the size: a clause shortened to 3 literals with glue 4 gets
            // 2.
            if (c->redundant() && !c->keep() && c->glue >= k) s.ksat_promote_clause(c, k - 1);
            // As in the strengthening of clauses, the marker in the last old slot preserves the
            // extent for walks over the arena; an earlier marker remains valid.
            if (!c->shrunken()) {
                c->set(clause_flags::shrunken, true);
                c->set_lit(n - 1, INVALID_LIT);
            }
        }
        // A clause that contained r is already in its list, and a second entry would make it count
        // twice.
        if (!contains_r) moved.push_back(u);
        stack.clear();
    }
    // After a stop the unread entries are kept in the list of e.
    for (; i < size; ++i) unit_at(j++) = unit_at(i);
    s.ksat_resize_vector(s.watches[e], j);
    for (const watch_unit& m : moved) s.ksat_push_vectors(s.watches[r], m);
    stack.clear();
    if (s.debug_mode && s.proof_use && s.checker) s.checker->line.clear();
}

// ------------------------------------------------------------ entry

void ksat_solver::sweep() {
    if (!params || !param_bool(params::sweep_use) || inconsistent) return;
    profile.start_profiling_data(kis_profile_module::sweep);
    statistics.inc(stat_id::sweep);
    const uint64_t equivalences = statistics.get(stat_id::sweep_equivalences);
    const uint64_t units_before = statistics.get(stat_id::sweep_units);
    sweeper_t sweeper;
    sweeper.prepare(*this);
    // Without a sub-solver nothing is scheduled, but the code after the loop still runs, because
    // prepare() has already changed the watch mode.
    const uint32_t scheduled = sweeper.sub_solver ? sweeper.build_queue() : 0;
    uint32_t swept = 0;
    while (sweeper.sub_solver && !sweeper.queue_empty() && !inconsistent) {
        if (check_terminate(15)) break;
        if (statistics.get(stat_id::ksub_ticks) > sweeper.limits.ticks) break;
        const uint32_t v = sweeper.queue_tail;
        sweeper.unlink(v);
        // Cleared before the sweep, so the variable counts as taken in this pass even if the
        // budget runs out inside it.
        flags[v] &= static_cast<uint8_t>(~flag_sweep);
        sweeper.sweep_one_variable(v);
        ++swept;
    }
    const uint64_t found_eq = statistics.get(stat_id::sweep_equivalences) - equivalences;
    const uint64_t found_units = statistics.get(stat_id::sweep_units) - units_before;
    ksat_phase("sweep", stat_id::sweep, "found %zu equivalences and %zu units", found_eq, found_units);
    // Has to precede release(), which empties the queue that the report and the next schedule are
    // read from.
    sweeper.report_swept(swept, scheduled);
    const uint32_t moved = sweeper.release();
    sub_solver.reset();
    if (!inconsistent) {
        flush_large_occurrences();
        watching = true;
        rewatch_large_clauses();
        // Units were assigned while the large clauses had no watches. The trail is therefore
        // propagated from its start over the rebuilt ones.
        propagated = 0;
        clause* conflict = probing ? propagate_ignoring(nullptr, false) : propagate_trail();
        // A conflict at level 0 depends on no decision, so it refutes the formula.
        if (conflict && !inconsistent && level == 0) {
            derive_empty_clause();
        }
        if (!inconsistent) {
            propagated = 0;
            propagate_ignoring(nullptr, true);
        }
    }
    if (!quiet && (found_eq || found_units || verbose_enough(2))) {
        // Merged variables still count as active. The count is lowered for the report alone, so
        // 100 active with 7 merged shows 93, and then it is put back.
        const uint32_t saved = active;
        active = active >= moved ? active - moved : 0;
        progress_report();
        active = saved;
    }
    profile.stop_profiling_data(kis_profile_module::sweep);
}

}  // namespace kis
