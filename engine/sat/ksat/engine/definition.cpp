// Definition extraction with the sub-solver: the occurrences of a literal
// and of its negation, each without that literal, are jointly refuted and
// the core's clauses become the gate; a one-sided core fixes a unit.

#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/checker.h"

namespace kis {

// The counter's numeric value picks the entry, so ids must list the statistics in the order of the
// ksub_counter enumerators. A new enumerator needs its entry at the same position.
void ksat_solver::ksub_count(ksub_counter counter, uint64_t amount) noexcept {
    static constexpr stat_id ids[] = {stat_id::ksub_conflicts, stat_id::ksub_decisions, stat_id::ksub_flip,
                                      stat_id::ksub_flipped,   stat_id::ksub_propagations, stat_id::ksub_sat,
                                      stat_id::ksub_solved,    stat_id::ksub_ticks,     stat_id::ksub_unknown,
                                      stat_id::ksub_unsat};
    statistics.add(ids[static_cast<uint8_t>(counter)], amount);
}

void ksat_solver::install_definition_ksub() {
    // With the option off no sub-solver is made. Tracing is taken from log_level at creation, so a
    // later change of the level does not reach an existing sub-solver.
    if (!param_bool(params::definitions_use)) return;
    sub_solver = ksub::ksub_create(this);
    if (sub_solver) sub_solver->tracing = log_level > 0;
}

void ksat_solver::release_definition_ksub() { sub_solver.reset(); }

namespace {

// Removes a clause of internal literals from the checker.
void checker_remove_literals(ksat_solver& s, size_t n, const uint32_t* lits) {
    // The import leaves the clause in the checker's line, and the size is then read from that line
    // rather than from n. Nothing is removed when the import fails or bucket_redundant holds for
    // the line.
    if (!s.checker_enabled()) return;
    if (!s.checker_import_literals(n, lits)) return;
    const size_t m = s.checker->line.size();
    if (!s.bucket_redundant(m)) s.remove_line(m);
}

// Learns the core's lemmas as clauses with the unit literal added, then the
// unit, and deletes the lemmas again.
class lemma_extractor final : public i_lemma_extractor {
public:
    lemma_extractor(ksat_solver& s, uint32_t u, bool check) : solver(s), unit(u), check_derived(check) {}

    void on_core_clause(bool learned, uint32_t size, const uint32_t* literals) override {
        // Clauses that were not learned are the solver's own occurrences with the pivot left out,
        // so they need no derivation.
        if (!learned) return;
        ++lemmas;
        std::vector<uint32_t>& buffer = solver.lemma_buffer;
        if (size > 0) {
            // An offset, not a pointer, because the insertions can reallocate the buffer. Each
            // record is a length followed by the literals, unit first: lemma 4 9 with unit 6 is
            // stored as 3 6 4 9. The unit belongs in it because the sub-solver saw the clauses
            // without that literal, so the lemma alone does not follow from them.
            const size_t start = buffer.size();
            buffer.push_back(size + 1);
            buffer.push_back(unit);
            buffer.insert(buffer.end(), literals, literals + size);
            if (check_derived) solver.checker_add_literals(size + 1, buffer.data() + start + 1);
            if (solver.proof_written()) {
                solver.proof_add_literals(size + 1, buffer.data() + start + 1);
                solver.proof_add_line();
            }
            return;
        }
        // The empty learned clause ends the derivation. The unit has to be learned while its
        // lemmas are still present; only then does the loop delete them, stepping over each record
        // by its length plus one.
        learn_unit();
        size_t i = 0;
        while (i < buffer.size()) {
            const uint32_t n = buffer[i];
            if (check_derived) checker_remove_literals(solver, n, buffer.data() + i + 1);
            if (solver.proof_written()) {
                solver.proof_add_literals(n, buffer.data() + i + 1);
                solver.proof_delete_line();
            }
            i += 1 + n;
        }
        buffer.clear();
    }

    // Can be called twice, by the empty clause and again after the traversal; the flag and the
    // value test keep the unit from being assigned a second time.
    void learn_unit() {
        if (unit_learned || solver.values[unit] != 0) {
            unit_learned = true;
            return;
        }
        unit_learned = true;
        // Without its lemmas in the checker the unit is no RUP step there.
        solver.assign_unit(unit, check_derived);
    }

    ksat_solver& solver;
    uint32_t unit;
    bool check_derived;
    bool unit_learned = false;
    uint64_t lemmas = 0;
};

// The occurrences of the literal (side 0) and of its negation (side 1) as
// their watch blocks stood when the extraction began.
struct definition_extractor {
    uint32_t lit;
    watch_block watches[2];

    const watch_block& get_watch(uint32_t side) const noexcept {
        static const watch_block none{};
        if (side < 2) return watches[side];
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Invalid index <%d> for watches in definition_extractor. (Valid = {0, 1})", static_cast<int32_t>(side));
        return none;
    }
};

}  // namespace

// Returns true when the two sides together are refuted, with the core's watches in gate_clauses[0]
// for lit and gate_clauses[1] for its negation. These are appended to, not cleared, so they should
// be empty on entry. A one-sided core also returns true, with the unit assigned. Any other outcome
// returns false and leaves them unchanged.
bool ksat_solver::find_definition(uint32_t lit) {
    if (!param_bool(params::definitions_use)) return false;
    profile.start_profiling_data(kis_profile_module::definition);
    // Declared right after profiling starts, so every later return stops the timer and empties
    // clause_stack.
    struct on_exit {
        ksat_solver& s;
        ~on_exit() {
            s.profile.stop_profiling_data(kis_profile_module::definition);
            s.clause_stack.clear();
        }
    } guard{*this};
    if (!sub_solver) install_definition_ksub();
    if (!sub_solver) return false;
    ksub& sub = *sub_solver;
    sub.clear();
    // Switched on before any clause is added, since the core is computed from the recorded
    // antecedents.
    sub.track_antecedents();

    const definition_extractor sides{lit, {watches[lit], watches[lit ^ 1u]}};
    uint32_t id = 0;
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t pivot = side == 0 ? sides.lit : (sides.lit ^ 1u);
        const watch_block& b = sides.get_watch(side);
        // Ids run on from side 0 into side 1 and advance even for a skipped clause. An id
        // therefore gives its watch position directly when the core is read back.
        for (uint64_t off = 0; off < b.size; ++off, ++id) {
            const watch_unit u = watch_store.get(b.get_index(off));
            // A binary watch holds just the other literal, so the pivot is already absent and a
            // unit clause is added.
            if (u.binary()) {
                const uint32_t other = u.value;
                sub.add_clause_with_id(id, 1, &other);
                continue;
            }
            const clause* c = ksat_dereference_clause(u.value);
            if (!c) continue;  // reported by the dereference; its id stays unused
            clause_stack.clear();
            for (uint32_t k = 0; k < c->size; ++k) clause_stack.push_back(c->lit(k));
            sub.add_clause_with_id(id, clause_stack.size(), clause_stack.data(), pivot);
        }
    }
    clause_stack.clear();

    statistics.inc(stat_id::definitions_checked);
    // A negative setting is raised to 0 first; cast directly, it would become a huge limit.
    const uint64_t ticks_delta = static_cast<uint64_t>(std::max<int64_t>(0, param_int(params::definition_ticks)));
    sub.set_ticks_limit(ticks_delta);
    // 20 is the customary SAT solver result for unsatisfiable. A model or an exhausted tick limit
    // ends the attempt here.
    if (sub.solve() != 20) return false;
    sub.compute_clausal_core(nullptr);
    const int64_t wanted = param_int(params::definition_cores);
    // Counting starts at 1 for the core already computed: a setting of 3 gives two more rounds,
    // and 1 or less gives none. Each round solves only the previous core in shuffled order, which
    // may lead to a smaller one.
    for (int64_t cores = 1; cores < wanted; ++cores) {
        sub.shrink_to_clausal_core();
        sub.shuffle_clauses();
        // Dividing before comparing keeps the tenfold limit from overflowing; a limit of 1000
        // becomes 10000, and a very large one becomes UNLIMITED.
        sub.set_ticks_limit(ticks_delta > ksub::UNLIMITED / 10 ? ksub::UNLIMITED : 10 * ticks_delta);
        // Only a refutation proves the definition; an aborted solve proves nothing.
        if (sub.solve() != 20) return false;
        sub.compute_clausal_core(nullptr);
    }

    statistics.inc(stat_id::definits_extracted);
    const uint64_t size0 = sides.get_watch(0).size;
    sub.traverse_core_ids([&](uint32_t core_id) {
        // Undoes the numbering used when adding. With three occurrences on side 0, id 1 is offset
        // 1 there and id 4 is offset 1 on side 1. The offsets hold because the blocks were copied
        // before solving.
        const uint32_t side = core_id < size0 ? 0 : 1;
        const uint64_t off = side == 0 ? core_id : core_id - size0;
        const watch_block& b = sides.get_watch(side);
        if (off >= b.size) return;
        gate_clauses[side].push_back(watch_store.get(b.get_index(off)));
    });

    if (gate_clauses[0].empty() || gate_clauses[1].empty()) {
        // If only clauses containing lit were needed, their remainders contradict each other, so
        // lit must be true; with only the other side, its negation must be.
        const uint32_t unit = gate_clauses[0].empty() ? (lit ^ 1u) : lit;
        statistics.inc(stat_id::definition_units);
        // The lemmas are replayed only when a checker or proof needs the derivation; otherwise the
        // unit is assigned directly if it has no value yet.
        if (debug_mode || param_int(params::check_level) > 1 || proof_written()) {
            lemma_extractor extractor(*this, unit, param_int(params::check_level) > 1);
            sub.traverse_core_clauses(&extractor);
            // A core without a learned empty clause still implies the unit.
            extractor.learn_unit();
        } else if (values[unit] == 0) {
            assign_unit(unit);
        }
    }
    gate_statistic = stat_id::definits_eliminated;
    resolve_gate_clauses = true;
    return true;
}

}  // namespace kis
