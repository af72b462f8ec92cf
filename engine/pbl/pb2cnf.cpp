/*
 * Turns a pseudo-Boolean constraint into clauses by normalising it, sorting it into at-most-one,
 * at-most-k or general form, and running an encoder for that form. The encoder is either the
 * configured one or the cheapest by estimate, with the others standing in when it fails. These
 * attempts run inside trial(), which undoes clauses, variables and budgets if the encoder hits the
 * limit or runs out of memory. The first failure is remembered for failure_message(). Other entry
 * points mix clauses with native solver constraints, prepare incremental constraints, or take
 * plain weight and literal lists. The encoders, the scratch store and the variable records are
 * shared members, so one object serves one encoding at a time.
 */
#include "pbl/pb2cnf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <new>
#include <utility>

#include "pbl/formula_internal.h"
#include "pbl/pb_log.h"

namespace PBL {

// A null cfg selects default_config. Members are initialised in the order the class declares them,
// so default_config has to be declared before the members that may take it, and config before the
// encoders built from it.
PB2CNF::PB2CNF(std::shared_ptr<PBConfigClass> cfg, statistic* record)
    : default_config(std::make_shared<PBConfigClass>()),
      clause_store(cfg ? cfg : default_config),
      pre_encoder(cfg ? cfg : default_config, record),
      config(cfg ? cfg : default_config),
      bdd_encoder(config),
      adder_encoder(config),
      amo_encoder(config),
      binary_amo_encoder(config),
      k_product_encoder(config),
      commander_encoder(config),
      naive_amo_encoder(config),
      bimander_amo_encoder(config),
      bdd_seq_amo_encoder(config),
      card_encoder(config),
      sorting_networks(config, {2, 3, 5, 7, 11, 13, 17}),
      binary_merge(config),
      swc_encoder(config),
      stats(record) {
    // Without a caller's record the object allocates one and must delete it. A record passed in
    // stays the caller's, which is why ownership is kept in a flag.
    if (!stats) {
        stats = new statistic();
        owns_statistic = true;
    }
    // These lists hold the addresses of this object's own members, so they are valid only while
    // the object stays where it is. Their order matters too, since equal estimates are tried in
    // list order.
    amo_candidates = {&bdd_seq_amo_encoder, &amo_encoder,        &bimander_amo_encoder, &commander_encoder,
                      &k_product_encoder,   &binary_amo_encoder, &naive_amo_encoder,    &adder_encoder};
    amk_candidates = {&card_encoder, &bdd_encoder, &adder_encoder};
    pb_candidates = {&sorting_networks, &adder_encoder, &bdd_encoder, &binary_merge};
}

PB2CNF::PB2CNF() : PB2CNF(nullptr, nullptr) {}

PB2CNF::~PB2CNF() {
    if (owns_statistic) delete stats;
}

// Scales weights and bounds so that the largest weight becomes approximate_max_value. Weights
// round down and the upper bound rounds up, so an assignment within the old upper bound stays
// within the new one. With a target of 100 and a largest weight of 1000, weight 255 becomes 25 and
// bound 501 becomes 51. The largest weight must not be 0, as it is the divisor.
PBConstraint PB2CNF::approximate(const SimplePBConstraint& s) const {
    const double W = static_cast<double>(s.get_max_weight());
    const double A = static_cast<double>(config->approximate_max_value);
    std::vector<WeightedLit> lits;
    lits.reserve(s.get_weighted_literals().size());
    for (const auto& wl : s.get_weighted_literals())
        lits.emplace_back(wl.lit, static_cast<int64_t>(std::floor(static_cast<double>(wl.weight) / W * A)));
    const int64_t upper = static_cast<int64_t>(std::ceil(static_cast<double>(s.get_leq()) / W * A));
    PBConstraint a = s.get_comparator() == Comparator::BOTH
                         ? PBConstraint(lits, Comparator::BOTH, upper,
                                        static_cast<int64_t>(std::ceil(static_cast<double>(s.get_geq()) / W * A)))
                         : PBConstraint(lits, Comparator::LEQ, upper, 0);
    a.conditionals = s.get_conditionals();
    return a;
}

void PB2CNF::encode(const PBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const ConditionalStackGuard guard(formula);
    // Pre-encoding gets the formula as well, because part of the constraint may already be written
    // as clauses there. What remains in s is all the dispatch below has to handle.
    SimplePBConstraint s = pre_encoder.pre_encode(c, formula);
    if (config->just_approximate) {
        log_i("c warning, approximation is experimental code");
        // a constraint without literals is left as it is
        if (s.get_max_weight() > 0) s = pre_encoder.pre_encode(approximate(s), formula);
    }
    switch (s.get_type()) {
        case PBTYPE::AMO: encode_amo(s, formula, aux); break;
        case PBTYPE::AMK: encode_amk(s, formula, aux); break;
        case PBTYPE::PB: encode_pb(s, formula, aux); break;
        // A DONTCARE constraint ends here, with nothing left to encode.
        default: break;
    }
}

void PB2CNF::encode_failed(const SimplePBConstraint& s) {
    log_e("c [PBL] error: could not encode a constraint");
    log_e("c [PBL] current constraint: ");
    s.print_nonl(true);
}

// Keeps the details of the first failure. Later failures can only turn the limit flag on. The name
// is stored as a pointer, so it must outlive this object; the callers here pass string literals,
// and an empty one when BEST had no single encoder to name.
void PB2CNF::note_failure(const SimplePBConstraint& s, bool limit, const char* encoder) {
    if (failure.failed) {
        failure.limit = failure.limit || limit;
        return;
    }
    failure.failed = true;
    failure.limit = limit;
    failure.encoder = encoder;
    failure.literals = s.get_n();
    failure.max_weight = s.get_max_weight();
    failure.leq = s.get_leq();
    failure.geq = s.get_geq();
    failure.comparator = s.get_comparator();
}

// Runs when memory is short, so it only copies plain values and allocates nothing. It leaves the
// encoder name unset, which is why failure_message() tests the memory flag before it looks at that
// name.
void PB2CNF::note_memory_failure(size_t literals, int64_t max_weight, Comparator comparator, int64_t leq, int64_t geq,
                                 uint64_t clauses) noexcept {
    if (failure.failed) return;
    failure.failed = true;
    failure.memory = true;
    failure.literals = static_cast<int32_t>(literals);
    failure.max_weight = max_weight;
    failure.comparator = comparator;
    failure.leq = leq;
    failure.geq = geq;
    failure.clauses = clauses;
}

// For three literals, largest weight 5 and upper bound 7, the text begins "could not encode a
// constraint of 3 literals (largest weight 5, sum <= 7): ". The reason that follows is chosen in
// the order memory, limit, named encoder, BEST.
std::string PB2CNF::failure_message() const {
    if (!failure.failed) return {};
    std::string text = "could not encode a constraint of " + std::to_string(failure.literals) + " literals (largest weight " +
                       std::to_string(failure.max_weight) + ", ";
    if (failure.comparator == Comparator::BOTH)
        text += std::to_string(failure.geq) + " <= sum <= " + std::to_string(failure.leq);
    else if (failure.comparator == Comparator::GEQ)
        text += "sum >= " + std::to_string(failure.geq);
    else
        text += "sum <= " + std::to_string(failure.leq);
    text += "): ";
    if (failure.memory && failure.clauses)
        text += "its " + std::to_string(failure.clauses) + " clauses need more memory than is available";
    else if (failure.memory)
        text += "its encoding needs more memory than is available";
    else if (failure.limit)
        text += "every encoder that BEST tries needs more than max_clauses_per_constraint = " +
                std::to_string(config->max_clauses_per_constraint) + " clauses or more memory than is available";
    else if (*failure.encoder)
        text += std::string("the ") + failure.encoder + " encoding needs more memory than is available";
    else
        text += "every encoder that BEST tries needs more memory than is available";
    return text;
}

// Runs body as a transaction. On success its clauses and variables stay; on a limit or memory
// failure the state is put back and the reason is returned. Any other exception also puts the
// state back and is then passed on. The budget bounds clauses and gates separately, and a negative
// one adds no limit of its own.
template <class Body>
PB2CNF::TrialResult PB2CNF::trial(ClauseDatabase& formula, AuxVarManager& aux, int64_t budget, Body&& body) {
    // Undoing needs direct access to a clause vector. A database that cannot give it is served
    // through a scratch store, so a failed attempt never touches it.
    auto* store = dynamic_cast<VectorClauseDatabase*>(&formula);
    if (store && !store->clauses) store = nullptr;
    // Any other database gets the clauses once the encoding is complete.
    std::unique_ptr<VectorClauseDatabase> scratch;
    if (!store) {
        scratch = std::make_unique<VectorClauseDatabase>();
        scratch->take_settings_of(formula);
        store = scratch.get();
    }
    ClauseDatabase& target = *store;
    // These values mark the state to return to. They must be read before body runs and before the
    // budget or the variable list is replaced.
    const size_t clauses_before = store->clauses->size();
    const bool unsat_before = target.is_set_to_unsat();
    const size_t conditionals_before = target.get_conditionals().size();
    const int64_t outer_budget = target.get_clause_budget();
    // An inner trial can narrow the budget around it but not widen it. Outer 100 with budget 30
    // gives 30, and outer 20 with budget 30 gives 20.
    const int64_t inner_budget =
        budget < 0 ? outer_budget : outer_budget < 0 ? budget : std::min(outer_budget, budget);
    const int32_t next_before = aux.next_var;
    std::vector<int32_t>* const outer_list = aux.remember_list;
    // If the manager is already recording into trial_vars, this trial runs inside another one. It
    // then appends to the same list and owns only the entries from vars_before on.
    const bool nested = outer_list == &trial_vars;
    const size_t vars_before = nested ? trial_vars.size() : 0;
    if (!nested) {
        trial_vars.clear();
        aux.remember_list = &trial_vars;
    }
    auto give_back = [&] {
        // Shrinking the vector drops the new clauses without asking for memory, which matters when
        // the attempt failed for lack of it.
        store->clauses->resize(clauses_before);
        target.set_unsat_flag(unsat_before);
        target.get_conditionals().resize(conditionals_before);
        target.set_clause_budget(outer_budget);
        // a variable below the first new one came from the free list
        for (size_t i = vars_before; i < trial_vars.size(); ++i)
            if (trial_vars[i] < next_before) aux.free_vars.insert(trial_vars[i]);
        // Resetting next_var gives back the newly numbered variables. They must not go into
        // free_vars as well, or the same number could be handed out twice.
        aux.next_var = next_before;
        trial_vars.resize(vars_before);
        if (!nested) aux.remember_list = outer_list;
    };
    target.set_clause_budget(inner_budget);
    TrialResult result = TrialResult::done;
    try {
        // The gate scope lives inside the try block, so the thread's gate budget is settled before
        // a handler runs.
        const GateBudgetScope gates(budget);
        body(target);
    } catch (const EncodingLimitReached&) {
        result = TrialResult::limit;
    } catch (const std::bad_alloc&) {
        result = TrialResult::memory;
    } catch (...) {
        // The caller gets a clean state even for an error this function does not handle.
        give_back();
        throw;
    }
    if (result != TrialResult::done) {
        give_back();
        return result;
    }
    // Charges the outer budget with what was used. With outer 100, inner 30 and 18 left, 12 were
    // spent and 88 remain.
    target.set_clause_budget(outer_budget < 0 ? -1 : outer_budget - (inner_budget - target.get_clause_budget()));
    if (!nested) {
        // The previous recorder must also learn of the variables taken here, because its owner may
        // want to free them later. A nested trial skips this, since its entries already sit in the
        // enclosing trial's list.
        aux.remember_list = outer_list;
        if (outer_list) outer_list->insert(outer_list->end(), trial_vars.begin(), trial_vars.end());
        trial_vars.clear();
    }
    // The clauses reach the real database only now that the encoding is complete. The
    // unsatisfiable flag is not a clause, so it is carried over separately.
    if (scratch) {
        for (const auto& clause : *scratch->clauses) formula.addClauseIntern(clause);
        if (scratch->is_set_to_unsat()) formula.set_unsat_flag(true);
    }
    return TrialResult::done;
}

// Runs an encoder picked by the configuration, with no clause limit of its own and no substitute.
// On failure the formula is as before, the reason is recorded under name, and the constraint is
// logged.
bool PB2CNF::run_chosen(Encoder& encoder, const char* name, const SimplePBConstraint& s, ClauseDatabase& formula,
                        AuxVarManager& aux) {
    if (trial(formula, aux, -1, [&](ClauseDatabase& d) { encoder.encode(s, d, aux); }) == TrialResult::done)
        return true;
    note_failure(s, false, name);
    encode_failed(s);
    return false;
}

void PB2CNF::encode_amo(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    stats->amo_encodings++;
    switch (config->amo_encoder) {
        case PB2CNF_AMO_Encoder::BEST:
            // The search records its own failure, so only the log output is added here.
            // run_chosen() does both itself.
            if (!encode_with_best_encoder(amo_candidates, s, formula, aux)) encode_failed(s);
            return;
        case PB2CNF_AMO_Encoder::BDD: run_chosen(bdd_seq_amo_encoder, "BDD", s, formula, aux); return;
        case PB2CNF_AMO_Encoder::BIMANDER: run_chosen(bimander_amo_encoder, "bimander", s, formula, aux); return;
        case PB2CNF_AMO_Encoder::COMMANDER: run_chosen(commander_encoder, "commander", s, formula, aux); return;
        case PB2CNF_AMO_Encoder::KPRODUCT: run_chosen(k_product_encoder, "k-product", s, formula, aux); return;
        case PB2CNF_AMO_Encoder::BINARY: run_chosen(binary_amo_encoder, "binary", s, formula, aux); return;
        case PB2CNF_AMO_Encoder::PAIRWISE: run_chosen(naive_amo_encoder, "pairwise", s, formula, aux); return;
        default: run_chosen(amo_encoder, "nested", s, formula, aux); return;
    }
}

void PB2CNF::encode_amk(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    switch (config->amk_encoder) {
        case PB2CNF_AMK_Encoder::CARD:
            stats->card_encodings++;
            run_chosen(card_encoder, "cardinality network", s, formula, aux);
            return;
        case PB2CNF_AMK_Encoder::BDD:
            stats->bdd_gates_encodings++;
            run_chosen(bdd_encoder, "BDD", s, formula, aux);
            return;
        // Any setting other than CARD or BDD lets the estimates decide, and in that case no
        // encoder counter is raised here.
        default:
            if (!encode_with_best_encoder(amk_candidates, s, formula, aux)) encode_failed(s);
            return;
    }
}

void PB2CNF::encode_pb(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    switch (config->pb_encoder) {
        case PB2CNF_PB_Encoder::BDD:
            stats->bdd_gates_encodings++;
            run_chosen(bdd_encoder, "BDD", s, formula, aux);
            return;
        case PB2CNF_PB_Encoder::SWC: run_chosen(swc_encoder, "SWC", s, formula, aux); return;
        case PB2CNF_PB_Encoder::SORTINGNETWORKS: run_chosen(sorting_networks, "sorting network", s, formula, aux); return;
        case PB2CNF_PB_Encoder::ADDER:
            stats->adder_encodings++;
            run_chosen(adder_encoder, "adder", s, formula, aux);
            return;
        // Binary merge has a path of its own because a two-sided constraint is split before it
        // reaches that encoder.
        case PB2CNF_PB_Encoder::BINARY_MERGE: encode_binary_merge(s, formula, aux); return;
        default:
            if (!encode_with_best_encoder(pb_candidates, s, formula, aux)) encode_failed(s);
            return;
    }
}

bool PB2CNF::encode_with_best_encoder(const std::vector<Encoder*>& candidates, const SimplePBConstraint& s,
                                      ClauseDatabase& formula, AuxVarManager& aux) {
    if (candidates.empty()) return false;
    // The candidates with a usable estimate, cheapest first (ties in list
    // order): the first is the one the estimates choose, the others stand in
    // when it cannot be written within the clause limit or the memory.
    constexpr size_t few = 16;
    std::array<std::pair<int64_t, Encoder*>, few> small;
    std::vector<std::pair<int64_t, Encoder*>> many;
    std::pair<int64_t, Encoder*>* order = small.data();
    // The fixed array covers the candidate lists built in the constructor, the longest of which
    // has eight entries. The vector is allocated only for a list of more than 16.
    if (candidates.size() > few) {
        many.resize(candidates.size());
        order = many.data();
    }
    size_t n = 0;
    bool memory = false;
    for (Encoder* e : candidates) {
        // a dry run that cannot get its tables makes its encoder unusable here
        int64_t estimate = -1;
        try {
            estimate = e->cost_estimate(s);
        } catch (const std::bad_alloc&) {
            memory = true;
        }
        // A negative estimate means the encoder cannot be used for this constraint. The same value
        // stands when the dry run ran out of memory.
        if (estimate < 0) continue;
        size_t i = n++;
        // Insertion sort with a strict comparison keeps equal estimates in list order. Estimates
        // 40, 25 and 25 are tried as second, third, first.
        for (; i > 0 && order[i - 1].first > estimate; --i) order[i] = order[i - 1];
        order[i] = {estimate, e};
    }
    bool limit = false;
    for (size_t i = 0; i < n; ++i) {
        Encoder* e = order[i].second;
        // The adder, whose clauses grow with n log(weights), is the fall-back
        // of every list: it stops only when the memory runs out.
        const int64_t budget = e == &adder_encoder ? -1 : config->max_clauses_per_constraint;
        const TrialResult r = trial(formula, aux, budget, [&](ClauseDatabase& d) { e->encode(s, d, aux); });
        // A failed attempt has already been undone by trial(), so the next candidate starts from
        // the same formula and the same variables.
        if (r == TrialResult::done) return true;
        // One limit failure is enough to name the clause limit in the message, even if other
        // candidates ran out of memory.
        limit = limit || r == TrialResult::limit;
    }
    // with no usable estimate it is the clause limit that refuses
    note_failure(s, limit || (n == 0 && !memory), "");
    return false;
}

// A two-sided constraint is split into a lower and an upper half, and each goes through encode()
// again. The halves are therefore normalised and classified anew, and follow the encoder
// configured for their type. The recursion ends there, as a one-sided constraint goes straight to
// run_chosen().
void PB2CNF::encode_binary_merge(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    if (s.get_comparator() != Comparator::BOTH) {
        run_chosen(binary_merge, "binary merge", s, formula, aux);
        return;
    }
    PBConstraint lower(s.get_weighted_literals(), Comparator::GEQ, 0, s.get_geq());
    // Both halves need the conditionals of the whole constraint, as a new PBConstraint is built
    // from the literals and bounds only.
    lower.conditionals = s.get_conditionals();
    encode(lower, formula, aux);
    PBConstraint upper(s.get_weighted_literals(), Comparator::LEQ, s.get_leq(), 0);
    upper.conditionals = s.get_conditionals();
    encode(upper, formula, aux);
}

namespace {
// The argument must be at least 1. The result is 0 for 1, and 3 for both 5 and 8.
double ceil_log2(int64_t v) { return std::ceil(std::log2(static_cast<double>(v))); }
}  // namespace

// Tries to stay within about limit clauses. False tells the caller to use another form, and no
// clause of this constraint has then been added to formula. The at-most-one and at-most-k cases
// are judged by a formula alone, while the general case builds a BDD first and measures it.
bool PB2CNF::encode_with_limit(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux,
                               int32_t limit) {
    if (s.get_type() == PBTYPE::DONTCARE) return true;
    if (limit == 0) return false;
    const int64_t n = s.get_n();
    if (s.get_type() == PBTYPE::AMO) {
        // Estimates three clauses per literal and compares strictly: 10 literals need a limit of
        // at least 31.
        if (3 * n < limit) {
            encode_amo(s, formula, aux);
            return true;
        }
        return false;
    }
    if (s.get_type() == PBTYPE::AMK) {
        // The estimate is n times the squared logarithm of the bound. For 10 literals and bound 4
        // that is 10 * 2 * 2 = 40, so the limit has to be above 40.
        const double l = ceil_log2(s.get_leq());
        if (static_cast<double>(limit) > static_cast<double>(n) * l * l) {
            encode_amk(s, formula, aux);
            return true;
        }
        return false;
    }
    // Both scratch members are emptied on entry, because the early return further down leaves them
    // filled.
    clause_store.clear_database();
    aux_record.clear();
    // The variables of the trial BDD are recorded so that they can be freed if it is rejected.
    // Recording has to stop on an exception too, or the manager would go on writing to aux_record.
    aux.start_remember_returned_variables(aux_record);
    try {
        bdd_encoder.build_bdd(s, clause_store, aux, false, limit);
    } catch (...) {
        aux.stop_rememer_returned_variables();
        throw;
    }
    aux.stop_rememer_returned_variables();
    const double lk = ceil_log2(s.get_leq());
    // Size expected from binary merge, used as the yardstick for the BDD. With 6 literals, largest
    // weight 8 and upper bound 20 it is 3 * 5 * 5 * 6 = 450, or 900 for a two-sided constraint.
    const int64_t f = static_cast<int64_t>(ceil_log2(s.get_max_weight()) * lk * lk) *
                      (n * (s.get_comparator() == Comparator::BOTH ? 2 : 1));
    bool result;
    // The BDD is kept only if it was finished and has no more clauses than that estimate. Its
    // clauses were built in clause_store, so rejecting it leaves formula untouched.
    if (!bdd_encoder.is_too_big() && static_cast<int64_t>(clause_store.get_clauses()->size()) <= f) {
        stats->bdd_gates_encodings++;
        formula.add_clauses(*clause_store.get_clauses());
        result = true;
    } else {
        aux.free_variables2(aux_record);
        if (f >= limit) return false;
        // The configuration object is shared with the encoders, so changing the flag here reaches
        // them without a parameter. It must be put back on every way out, exceptions included, or
        // later constraints would be encoded differently.
        const bool previous = config->use_gac_binary_merge;
        config->use_gac_binary_merge = false;
        try {
            encode_binary_merge(s, formula, aux);
        } catch (...) {
            config->use_gac_binary_merge = previous;
            throw;
        }
        config->use_gac_binary_merge = previous;
        result = true;
    }
    clause_store.clear_database();
    aux_record.clear();
    return result;
}

// Sends a constraint to a solver as clauses if encode_with_limit() accepts it, and as a native
// constraint otherwise. Clauses are collected in a local database first, because the encoders
// write to a database and not to a solver.
void PB2CNF::encode_to_solver(const PBConstraint& c, PBSATSolver& solver, AuxVarManager& aux, int32_t limit) {
    VectorClauseDatabase local(config);
    const SimplePBConstraint s = pre_encoder.pre_encode(c, local);
    const auto& store = *local.get_clauses();
    for (const auto& cl : store) solver.add_clause(cl);
    if (s.get_type() == PBTYPE::DONTCARE) return;
    // The clauses from pre-encoding have already been sent, so only those from this position on
    // are new. store is a reference and sees what is added later.
    const size_t before = store.size();
    if (encode_with_limit(s, local, aux, limit)) {
        if (config->print_used_encodings) log_i("c debug: encoded in clauses");
        for (size_t i = before; i < store.size(); ++i) solver.add_clause(store[i]);
        return;
    }
    if (config->print_used_encodings) log_i("c debug: encoded native");
    if (s.get_comparator() == Comparator::BOTH) {
        // Each half gets half the limit, 500 of 1000 for example, and may still become clauses on
        // its own. The halves are one-sided, so they do not split again. A limit of 1 halves to 0,
        // which encode_with_limit() refuses at once.
        const int32_t half = limit / 2;
        PBConstraint upper(s.get_weighted_literals(), Comparator::LEQ, s.get_leq(), 0);
        upper.conditionals = s.get_conditionals();
        encode_to_solver(upper, solver, aux, half);
        PBConstraint lower(s.get_weighted_literals(), Comparator::GEQ, 0, s.get_geq());
        lower.conditionals = s.get_conditionals();
        encode_to_solver(lower, solver, aux, half);
        return;
    }
    std::vector<int32_t> lits;
    std::vector<int64_t> weights;
    for (const auto& wl : s.get_weighted_literals()) {
        lits.push_back(wl.lit);
        weights.push_back(wl.weight);
    }
    if (s.get_type() == PBTYPE::PB)
        solver.add_pb_leq(lits, weights, s.get_leq(), 0);
    else
        solver.add_at_most_k(lits, static_cast<int32_t>(s.get_leq()));
}

// Makes the first encoding of an incremental constraint and attaches the data that later
// tightenings work with. The fallback is the adder, which runs without a clause limit of its own.
void PB2CNF::encode_inc_inital(IncPBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const ConditionalStackGuard guard(formula);
    std::shared_ptr<IncSimplePBConstraint> p = pre_encoder.pre_encode_inc(c, formula);
    switch (p->get_type()) {
        // Even a constraint with nothing to encode needs data, since tightening treats a null
        // pointer as not encoded yet.
        case PBTYPE::DONTCARE: p->set_incremental_data(std::make_shared<IncrementalDontCare>()); break;
        case PBTYPE::AMO: {
            std::vector<int32_t> lits;
            for (const auto& wl : p->get_weighted_literals()) lits.push_back(wl.lit);
            // The at-most-one encoders are run without incremental support, so the data is built
            // here from the literals alone.
            p->set_incremental_data(std::make_shared<AMOIncrementalData>(lits));
            encode_amo(*p, formula, aux);
            break;
        }
        case PBTYPE::AMK:
            // The estimate is only a forecast, so the limit is passed to the attempt as well. If
            // the attempt breaks it, its clauses are undone and the adder takes over. The counter
            // is raised only once the cardinality encoding has succeeded.
            if (card_encoder.incremental_cost_estimate(p) < config->max_clauses_per_constraint) {
                if (encode_incremental_with(card_encoder, p, formula, aux, config->max_clauses_per_constraint)) {
                    stats->card_encodings++;
                    break;
                }
            }
            stats->adder_encodings++;
            if (!encode_incremental_with(adder_encoder, p, formula, aux, -1)) refuse_incremental(*p, "adder");
            break;
        case PBTYPE::PB:
            if (config->pb_encoder == PB2CNF_PB_Encoder::ADDER) {
                stats->adder_encodings++;
                if (!encode_incremental_with(adder_encoder, p, formula, aux, -1)) refuse_incremental(*p, "adder");
            } else if (config->pb_encoder == PB2CNF_PB_Encoder::SWC) {
                if (!encode_incremental_with(swc_encoder, p, formula, aux, -1)) refuse_incremental(*p, "SWC");
            } else {
                // the counter when it promises to stay below the limit, the adder when it cannot
                if (swc_encoder.incremental_cost_estimate(p) < config->max_clauses_per_constraint &&
                    encode_incremental_with(swc_encoder, p, formula, aux, config->max_clauses_per_constraint))
                    break;
                stats->adder_encodings++;
                if (!encode_incremental_with(adder_encoder, p, formula, aux, -1)) refuse_incremental(*p, "adder");
            }
            break;
    }
}

// Unlike encode(), encode_incremental() gets the shared pointer itself, so the encoder can work on
// the constraint that is tightened later. The result is true only for a completed encoding.
bool PB2CNF::encode_incremental_with(Encoder& encoder, std::shared_ptr<IncSimplePBConstraint>& p,
                                     ClauseDatabase& formula, AuxVarManager& aux, int64_t budget) {
    return trial(formula, aux, budget, [&](ClauseDatabase& d) { encoder.encode_incremental(p, d, aux); }) ==
           TrialResult::done;
}

void PB2CNF::refuse_incremental(const SimplePBConstraint& s, const char* encoder) {
    note_failure(s, false, encoder);
    encode_failed(s);
}

namespace {
bool same_size(size_t a, size_t b) {
    if (a == b) return true;
    log_e("c [PBL] error: size of weights differ from size of literals, can not encode constraint");
    return false;
}
// Indexes weights by the position of the literal, so weights must be at least as long as literals.
// The callers check that with same_size() first.
std::vector<WeightedLit> pairs(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals) {
    std::vector<WeightedLit> out;
    out.reserve(literals.size());
    for (size_t i = 0; i < literals.size(); ++i) out.emplace_back(literals[i], weights[i]);
    return out;
}
}  // namespace

// Encodes on top of the caller's clauses and hands back only the new ones through made, if it is
// given. The result is the highest variable number in use: when next_var ends at 14, it is 13.
int32_t PB2CNF::encode_listed(const PBConstraint& c, const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    VectorClauseDatabase db(config, formula);
    AuxVarManager aux(first_aux_var);
    encode(c, db, aux);
    if (made) {
        // The caller's clauses out of the front, the new ones handed over
        // without a second table of them.
        Clauses& store = *db.get_clauses();
        // formula.size() is the number of clauses the store started with, so erasing that many
        // from the front leaves those made here.
        store.erase(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(formula.size()));
        if (made->empty())
            made->swap(store);
        else
            made->insert(made->end(), std::make_move_iterator(store.begin()), std::make_move_iterator(store.end()));
    }
    return aux.next_var - 1;
}

// A length mismatch is logged and gives 0 without any encoding, and made is left as it was.
int32_t PB2CNF::encode_geq(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t geq,
                           const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    if (!same_size(weights.size(), literals.size())) return 0;
    return encode_listed(PBConstraint(pairs(weights, literals), Comparator::GEQ, 0, geq), formula, first_aux_var, made);
}

int32_t PB2CNF::encode_leq(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t leq,
                           const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    if (!same_size(weights.size(), literals.size())) return 0;
    return encode_listed(PBConstraint(pairs(weights, literals), Comparator::LEQ, leq, 0), formula, first_aux_var,
                         made);
}

// Takes leq before geq, the same order as the PBConstraint constructor. Both are integers, so
// swapped arguments would compile without complaint.
int32_t PB2CNF::encode_both(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t leq,
                            int64_t geq, const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    if (!same_size(weights.size(), literals.size())) return 0;
    return encode_listed(PBConstraint(pairs(weights, literals), Comparator::BOTH, leq, geq), formula, first_aux_var,
                         made);
}

// A count is a sum in which each weight is 1, so at least 2 of 4 literals becomes a sum of four
// unit weights >= 2. Pre-encoding then picks the type.
int32_t PB2CNF::encode_at_least_K(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                                  int32_t first_aux_var, Clauses* made) {
    return encode_geq(std::vector<int64_t>(literals.size(), 1), literals, k, formula, first_aux_var, made);
}

int32_t PB2CNF::encode_at_most_k(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                                 int32_t first_aux_var, Clauses* made) {
    return encode_leq(std::vector<int64_t>(literals.size(), 1), literals, k, formula, first_aux_var, made);
}

}  // namespace PBL
