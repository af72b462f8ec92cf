// The external literal layer: variable mapping, clause intake, freezing,
// observation and the wrapping of a solve call.

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

// The engine keeps a plain back pointer to this object, while this object shares ownership of the
// engine. A null state is accepted here, but most other methods use internal without a test.
External::External(std::shared_ptr<InternalState> state) : internal(std::move(state)) {
    if (internal) internal->external = this;
    read_options();
}

External::~External() {
    // The back pointer is cleared only if it still names this object, so an External attached
    // later to the same engine keeps its link.
    if (internal && internal->external == this) internal->external = nullptr;
}

void External::read_options() {
    check_internal = read_bool(P::check_internal);
    check_witness = read_bool(P::check_witness);
    check_failed = read_bool(P::check_failed);
    // init_vars reads the options again, so reuses_molten has to mask the option here; otherwise
    // the next growth would undo allow_molten_reuse.
    check_frozen = !reuses_molten && read_bool(P::check_frozen);
    check_assumptions = read_bool(P::check_assumptions);
    lrat_use = read_bool(P::lrat_use);
    lrat_external_use = read_bool(P::lrat_external_use);
}

// Grows both layers together and maps the new external variables to consecutive internal ones. The
// internal count can be ahead, because internalize may add variables there alone. With old 3, n 5
// and new_max 6, the engine grows to 8 and externals 4, 5, 6 map to 6, 7, 8.
void External::init_vars(int32_t new_max) {
    if (max_var >= new_max) return;
    const int32_t old = max_var;
    const int32_t n = internal->max_var;
    // Both layers' tables for the new variables, asked before anything grows.
    const uint64_t added = static_cast<uint64_t>(new_max - old);
    // Per variable, one ext_to_int entry and two ext_unit_ids entries, one for each sign.
    constexpr uint64_t ext_per_var = sizeof(int32_t) * 3;
    if (!bh::sys::can_reserve(added * ext_per_var + InternalState::var_table_bytes(added))) throw std::bad_alloc();
    internal->init_vars(n + new_max - old);
    if (static_cast<uint64_t>(new_max) >= vars_capacity) {
        uint64_t c;
        // Capacity grows by factors of 1.4 until new_max is a valid index. From capacity 11 with
        // new_max 25 the steps are 15, 21, 29. The first capacity is at least 2, from where
        // rounding still makes progress (2 to 3), so the loop ends.
        if (vars_capacity > 0) c = static_cast<uint64_t>(std::trunc(static_cast<double>(vars_capacity) * 1.4));
        else c = static_cast<uint64_t>(new_max) + 1;
        while (static_cast<uint64_t>(new_max) >= c) c = static_cast<uint64_t>(std::round(static_cast<double>(c) * 1.4));
        vars_capacity = c;
        ext_to_int.reserve(c);
        ext_unit_ids.reserve(2 * c);
        chain_marks.reserve(c);
    }
    std::vector<int32_t>& int_to_ext = internal->int_to_ext;
    // Slot 0 stands for literal 0, which makes the tables indexable by variable number.
    // ext_unit_ids needs two such slots because it is indexed by literal.
    if (old == 0 && ext_to_int.empty()) {
        ext_to_int.push_back(0);
        ext_unit_ids.push_back(0);
        ext_unit_ids.push_back(0);
        chain_marks.push_back(false);
        if (int_to_ext.empty()) int_to_ext.push_back(0);
    }
    for (int32_t i = old + 1, j = n + 1; i <= new_max; ++i, ++j) {
        ext_to_int.push_back(j);
        ext_unit_ids.push_back(0);
        ext_unit_ids.push_back(0);
        chain_marks.push_back(false);
        if (int_to_ext.size() <= static_cast<size_t>(j)) int_to_ext.resize(static_cast<size_t>(j) + 1, 0);
        int_to_ext[static_cast<size_t>(j)] = i;
    }
    if (observed_bits.size() < static_cast<size_t>(new_max) + 1) observed_bits.resize(static_cast<size_t>(new_max) + 1, false);
    // The options may have changed since the last growth, and the molten table below is sized only
    // when check_frozen is on.
    read_options();
    if (check_frozen && molten_bits.size() < static_cast<size_t>(new_max) + 1)
        molten_bits.resize(static_cast<size_t>(new_max) + 1, false);
    max_var = new_max;
}

int32_t External::internalize(int32_t elit) {
    if (!elit) return 0;
    const int32_t v = lit_var(elit);
    if (v > max_var) init_vars(v);
    int32_t ilit = external_to_internal(elit, ext_to_int);
    // The variable is within range but has no internal partner, so a fresh one is appended and
    // both maps are set. For elit -4 with n 9, ext_to_int[4] becomes 10, int_to_ext[10] becomes 4
    // and the result is -10.
    if (!ilit) {
        const int32_t n = internal->max_var;
        internal->init_vars(n + 1);
        ext_to_int[static_cast<size_t>(v)] = n + 1;
        std::vector<int32_t>& int_to_ext = internal->int_to_ext;
        if (int_to_ext.size() <= static_cast<size_t>(n) + 1) int_to_ext.resize(static_cast<size_t>(n) + 2, 0);
        int_to_ext[static_cast<size_t>(n) + 1] = v;
        ilit = elit < 0 ? -(n + 1) : n + 1;
    }
    if (check_frozen && is_molten(v)) {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "can not reuse molten literal <%d>", v);
        return 0;
    }
    InternalState& s = *internal;
    // Brings the variable into use and keeps the status counters in step with its flag. Unused and
    // removed variables both count as inactive, so either way inactive drops and active rises;
    // only a removed one counts as reactivated. Active and fixed variables stay as they are.
    var_flag_bytes& f = s.vflags(ilit);
    switch (f.status) {
        case status_unused:
            f.status = status_active;
            --s.vars_unused;
            --s.vars_inactive;
            ++s.vars_active;
            break;
        case status_active:
        case status_fixed:
            break;
        default:
            if (f.status == status_substituted) --s.vars_substituted;
            else if (f.status == status_pure) --s.vars_pure;
            else --s.vars_eliminated;
            f.status = status_active;
            --s.vars_inactive;
            ++s.vars_active;
            ++s.vars_reactivated;
            break;
    }
    // If the negation is a witness on the extension stack, the new use of elit can conflict with
    // flipping that witness. With witness 5, taking in -5 marks -5 as tainted, which
    // restore_eliminated_clauses relies on.
    if (!is_tainted(elit) && is_witness(-elit)) mark_tainted(elit);
    return ilit;
}

void External::mark_tainted(int32_t elit) {
    const uint64_t b = lit_bit(elit);
    // The table grows on demand; is_tainted reads a bit beyond its end as false.
    if (tainted_bits.size() <= b) tainted_bits.resize(b + 1, false);
    tainted_bits[b] = true;
}

bool External::add(int32_t elit) {
    extended = false;
    const bool keep_original = check_internal && (check_witness || check_failed);
    // A molten literal was met earlier in this clause. For 1 -7 3 0 with 7 molten, 1 was already
    // taken, -7 set the flag, 3 is skipped, and the 0 undoes what was gathered so that the next
    // clause starts empty.
    if (dropping_clause) {
        if (elit == 0) {
            // The clause met a molten literal: it is dropped as a whole.
            if (keep_original)
                while (!original_clauses.empty() && original_clauses.back() != 0) original_clauses.pop_back();
            // The marks have to be reset while proof_clause.literals still lists the variables
            // that may carry them.
            if (lrat_use && !lrat_external_use)
                for (const int32_t lit : proof_clause.literals) chain_marks[static_cast<size_t>(lit_var(lit))] = false;
            proof_clause.literals.clear();
            internal->original.clear();
            internal->lrat_chain.clear();
            dropping_clause = false;
        } else if (keep_original) {
            original_clauses.push_back(elit);
        }
        return false;
    }
    if (keep_original) original_clauses.push_back(elit);
    // A zero result means a molten literal only when elit is not 0, since the terminating 0 also
    // maps to 0.
    const int32_t ilit = internalize(elit);
    const bool has_proof = internal->proof != nullptr;
    const bool chains = has_proof && lrat_use && !lrat_external_use;
    if (elit != 0) {
        if (!ilit) {
            dropping_clause = true;
            return false;
        }
        if (has_proof) {
            proof_clause.literals.push_back(elit);
            if (chains) {
                // A literal whose negation is a known unit is false at the root, so that unit's id
                // joins the LRAT chain. The mark keeps a repeated literal from adding the id
                // twice: 3 3 0 with unit -3 of id 12 yields a single 12.
                const int32_t uid = ext_unit_ids[lit_index(-elit)];
                const auto v = static_cast<size_t>(lit_var(elit));
                if (uid && !chain_marks[v]) {
                    chain_marks[v] = true;
                    internal->lrat_chain.push_back(uid);
                }
            }
        }
        internal->add_original_literal(ilit);
    } else {
        if (chains)
            for (const int32_t lit : proof_clause.literals) chain_marks[static_cast<size_t>(lit_var(lit))] = false;
        internal->add_original_literal(0);
        if (has_proof) proof_clause.literals.clear();
    }
    return !internal->terminated_asynchronously(1);
}

// Takes a fast path when nothing needs per-literal care, and otherwise feeds the literals through
// add. Both paths go through release, whose taken flag keeps the callback from running twice.
bool External::add_clauses(const int32_t* lits, size_t count, const std::function<void()>& released) {
    bool taken = false;
    const auto release = [&]() {
        if (!taken && released) released();
        taken = true;
    };
    const auto one_by_one = [&]() {
        bool result = true;
        for (size_t i = 0; i < count; ++i) result = add(lits[i]);
        release();
        return result;
    };
    if (count == 0) {
        release();
        return !internal->terminated_asynchronously(1);
    }
    InternalState& s = *internal;
    const bool keep_original = check_internal && (check_witness || check_failed);
    const bool witnesses = std::find(witness_bits.begin(), witness_bits.end(), true) != witness_bits.end();
    // Each condition rules out something the fast path does not handle: the original record,
    // molten literals, a clause still open, proof output, or a last clause without its 0. Having
    // no witnesses matters because variables are activated below by their positive literal only,
    // which would miss a taint on the negative one.
    const bool plain = !keep_original && !check_frozen && !dropping_clause && !witnesses && s.proof == nullptr &&
                       s.original.empty() && s.terminate_countdown == 0 && !s.defer_watches && lits[count - 1] == 0;
    if (!plain) return one_by_one();
    extended = false;

    // Variables: tables grown once, each variable activated once. The same
    // pass sizes the block of the clauses (duplicates and false literals
    // only make them shorter).
    int32_t top = 0;
    size_t clause_count = 0, block_bytes = 0, length = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t lit = lits[i];
        top = std::max(top, lit_var(lit));
        if (lit) {
            ++length;
            continue;
        }
        // Only clauses of two or more literals need room in the block. For 1 2 0 3 0 -1 2 4 0 the
        // count is 2, with the packed sizes for lengths 2 and 3.
        if (length >= 2) {
            ++clause_count;
            block_bytes += Clause::packed_bytes(length);
        }
        length = 0;
    }
    // After this ext_to_int covers every variable up to top, so the lookups below stay in range.
    if (top > max_var) init_vars(top);
    if (!bh::sys::can_reserve(static_cast<uint64_t>(top) + 1)) throw std::bad_alloc();
    std::vector<uint8_t> seen(static_cast<size_t>(top) + 1, 0);
    for (size_t i = 0; i < count; ++i) seen[static_cast<size_t>(lit_var(lits[i]))] = 1;
    // A variable without an internal one yet is numbered in order of first
    // use: that order is kept by the literal-by-literal path.
    for (int32_t v = 1; v <= top; ++v)
        if (seen[static_cast<size_t>(v)] && !ext_to_int[static_cast<size_t>(v)]) return one_by_one();
    // When each used variable has the same number in both layers, the clause loop can pass
    // literals on without translating them.
    bool identity = true;
    for (int32_t v = 1; v <= top; ++v) {
        if (!seen[static_cast<size_t>(v)]) continue;
        internalize(v);
        identity = identity && ext_to_int[static_cast<size_t>(v)] == v;
    }
    std::vector<uint8_t>().swap(seen);

    // Clauses: taken as add takes them, watched at the end.
    s.begin_deferred_watches();
    // The guard also runs if taking a clause throws, so the engine is not left deferring watches
    // or with an open block. On the normal path it runs after the return value has been computed.
    struct deferred_end {
        InternalState& s;
        ~deferred_end() {
            s.defer_watches = false;
            s.end_original_block();
        }
    } restore{s};
    s.begin_original_block(block_bytes, clause_count);
    // The flags (and, once a unit is in, the values) of a literal a little
    // ahead are fetched early: they are read in the order of the input.
    constexpr size_t ahead = 64;
    // These raw pointers stay usable because all variables were created above. values is indexed
    // by the signed literal, so negative offsets are expected.
    const int8_t* const values = s.values;
    const var_flag_bytes* const vflags = s.var_flags.data();
    uint32_t until_poll = 1u << 12;
    bool running = true;
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            const int32_t next = identity ? lits[i + ahead] : external_to_internal(lits[i + ahead], ext_to_int);
            __builtin_prefetch(vflags + lit_var(next));
            // With an empty trail no literal has a value yet, so there is nothing worth fetching.
            if (!s.trail.empty()) __builtin_prefetch(values + next);
        }
        const int32_t elit = lits[i];
        if (elit) {
            s.add_original_literal(identity ? elit : external_to_internal(elit, ext_to_int));
            continue;
        }
        s.add_original_literal(0);
        // A stop request is polled once per 4096 clause ends, so 10000 clauses are polled twice in
        // the loop. A stop does not cut the loop short: the remaining clauses are still taken, and
        // running stays false to make the result false.
        if (--until_poll == 0) {
            until_poll = 1u << 12;
            running = !s.terminated_asynchronously(1) && running;
        }
    }
    s.end_original_block();
    // From here on lits must not be read, since the callback may have freed it.
    release();
    s.attach_pending_watches();
    return !s.terminated_asynchronously(1) && running;
}

// Only root-level values count; a literal assigned at a higher decision level gives 0, as does an
// unknown or unmapped variable. Unlike internalize, this creates nothing.
int32_t External::fixed(int32_t elit) const {
    const int32_t v = lit_var(elit);
    if (v > max_var || !ext_to_int[static_cast<size_t>(v)]) return 0;
    const int32_t ilit = external_to_internal(elit, ext_to_int);
    const int8_t value = internal->val(ilit);
    if (value && internal->vinfo(ilit).level == 0) return value;
    return 0;
}

bool External::failed(int32_t elit) {
    const int32_t v = lit_var(elit);
    if (v > max_var || !ext_to_int[static_cast<size_t>(v)]) return false;
    const int32_t ilit = external_to_internal(elit, ext_to_int);
    // The failed assumptions are worked out on the first query and then reused while
    // failed_computed stays set.
    if (!internal->failed_computed) {
        internal->compute_failed_assumptions();
        internal->failed_computed = true;
    }
    const uint8_t bit = flags::failed_bits(ilit);
    return (internal->vflags(ilit).assume & bit) != 0;
}

// Freezes are counted, so each needs its own melt. A count of -1 is sticky: neither freeze nor
// melt changes it. For a molten literal internalize gives 0, and only the external count moves.
void External::freeze(int32_t elit) {
    extended = false;
    const int32_t ilit = internalize(elit);
    const auto v = static_cast<size_t>(lit_var(elit));
    if (frozen_counts.size() < v + 1) frozen_counts.resize(v + 1, 0);
    if (frozen_counts[v] != -1) ++frozen_counts[v];
    if (!ilit) return;
    int32_t& count = internal->frozen_counts[static_cast<size_t>(lit_var(ilit))];
    if (count != -1) ++count;
}

// Takes back one freeze in each layer; a melt at count 0 is ignored.
void External::melt(int32_t elit) {
    extended = false;
    const int32_t ilit = internalize(elit);
    const int32_t v = lit_var(elit);
    if (static_cast<size_t>(v) < frozen_counts.size()) {
        int32_t& count = frozen_counts[static_cast<size_t>(v)];
        if (count != -1 && count > 0) {
            // The last count of an observed variable belongs to its observation. After one freeze
            // by the caller and one by observe_variable the count is 2; a first melt lowers it to
            // 1 and a second one only logs the warning.
            if (count == 1 && is_observed(v))
                BH_LOG(bh::logs::warning, bh::logs::unit_cdst,
                       "external variable <%d> is observed, can not be completely molten", v);
            else
                --count;
        }
    }
    if (!ilit) return;
    const auto iv = static_cast<size_t>(lit_var(ilit));
    int32_t& count = internal->frozen_counts[iv];
    if (count != -1 && count > 0) {
        if (!(count == 1 && internal->observed_counts[iv] != 0)) --count;
    }
}

void External::observe_variable(int32_t elit) {
    if (!propagator) return;
    extended = false;
    const auto v = static_cast<size_t>(lit_var(elit));
    if (observed_bits.size() < v + 1) observed_bits.resize(v + 1, false);
    // Observing again is a no-op, so an observation holds exactly one freeze, which
    // unobserve_all_variables gives back.
    if (observed_bits[v]) return;
    freeze(elit);
    observed_bits[v] = true;
    const int32_t ilit = internalize(elit);
    if (ilit) {
        const auto iv = static_cast<size_t>(lit_var(ilit));
        std::vector<int32_t>& counts = internal->observed_counts;
        if (counts.size() < iv + 1) counts.resize(iv + 1, 0);
        if (counts[iv] != -1) ++counts[iv];
    }
    if (!propagator->silent) {
        // A value fixed before the observation is reported at once, as the literal that is true.
        // Observing 6 when -6 holds at the root gives fixed(6) = -1 and reports -6.
        const int32_t value = fixed(elit);
        if (value) propagator->on_assignment(value > 0 ? elit : -elit, true);
    }
}

void External::unobserve_all_variables() {
    extended = false;
    for (int32_t i = 1; i <= max_var; ++i) {
        if (!is_observed(i)) continue;
        const int32_t ilit = internalize(i);
        if (ilit) internal->unobserve_variable(ilit);
        // The bit has to be cleared before melt, which would otherwise refuse to give up the last
        // count of a variable still observed.
        observed_bits[static_cast<size_t>(i)] = false;
        melt(i);
    }
    internal->propagator_notified = 0;
}

bh::result_status External::solve(bool preprocess_only) {
    extended = false;
    // Variables not frozen when the solve starts become molten, and internalize refuses them
    // afterwards. A count of -1 is not 0, so it protects the variable too. Existing marks are
    // kept.
    if (check_frozen) {
        if (molten_bits.size() < static_cast<size_t>(max_var) + 1) molten_bits.resize(static_cast<size_t>(max_var) + 1, false);
        for (int32_t v = 1; v <= max_var; ++v) {
            if (molten_bits[static_cast<size_t>(v)]) continue;
            if (static_cast<size_t>(v) >= frozen_counts.size() || frozen_counts[static_cast<size_t>(v)] == 0)
                molten_bits[static_cast<size_t>(v)] = true;
        }
    }
    const bh::result_status res = internal->solve(preprocess_only);
    InternalState& s = *internal;
    if (s.solve_timer.running) s.solve_timer.stop();
    if (check_internal) {
        if (res == bh::result_status::sat) check_satisfiable();
        else if (res == bh::result_status::unsat && check_failed && !assumptions.empty()) check_failing();
    }
    // The limits apply to a single solve call, so they are reset for the next one. A countdown
    // left above 0 would also keep add_clauses off its fast path.
    s.terminate_countdown = 0;
    if (s.limit_conflicts >= 0) s.limit_conflicts = -1;
    if (s.limit_decisions >= 0) s.limit_decisions = -1;
    s.limit_preprocessing = 0;
    s.limit_localsearch = 0;
    return res;
}

}  // namespace cdst
