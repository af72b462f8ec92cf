#include "pbl/pb2cnf.h"

#include <cmath>
#include <cstddef>
#include <iterator>

#include "pbl/pb_log.h"

namespace PBL {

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
    if (!stats) {
        stats = new statistic();
        owns_statistic = true;
    }
    amo_candidates = {&bdd_seq_amo_encoder, &amo_encoder,        &bimander_amo_encoder, &commander_encoder,
                      &k_product_encoder,   &binary_amo_encoder, &naive_amo_encoder,    &adder_encoder};
    amk_candidates = {&card_encoder, &bdd_encoder, &adder_encoder};
    pb_candidates = {&sorting_networks, &adder_encoder, &bdd_encoder, &binary_merge};
}

PB2CNF::PB2CNF() : PB2CNF(nullptr, nullptr) {}

PB2CNF::~PB2CNF() {
    if (owns_statistic) delete stats;
}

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
        default: break;
    }
}

void PB2CNF::encode_failed(const SimplePBConstraint& s) {
    log_e("c [PBL] error: could not encode a constraint");
    log_e("c [PBL] current constraint: ");
    s.print_nonl(true);
}

void PB2CNF::encode_amo(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    stats->amo_encodings++;
    switch (config->amo_encoder) {
        case PB2CNF_AMO_Encoder::BEST:
            if (!encode_with_best_encoder(amo_candidates, s, formula, aux)) encode_failed(s);
            return;
        case PB2CNF_AMO_Encoder::BDD: bdd_seq_amo_encoder.encode(s, formula, aux); return;
        case PB2CNF_AMO_Encoder::BIMANDER: bimander_amo_encoder.encode(s, formula, aux); return;
        case PB2CNF_AMO_Encoder::COMMANDER: commander_encoder.encode(s, formula, aux); return;
        case PB2CNF_AMO_Encoder::KPRODUCT: k_product_encoder.encode(s, formula, aux); return;
        case PB2CNF_AMO_Encoder::BINARY: binary_amo_encoder.encode(s, formula, aux); return;
        case PB2CNF_AMO_Encoder::PAIRWISE: naive_amo_encoder.encode(s, formula, aux); return;
        default: amo_encoder.encode(s, formula, aux); return;
    }
}

void PB2CNF::encode_amk(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    switch (config->amk_encoder) {
        case PB2CNF_AMK_Encoder::CARD:
            stats->card_encodings++;
            card_encoder.encode(s, formula, aux);
            return;
        case PB2CNF_AMK_Encoder::BDD:
            stats->bdd_gates_encodings++;
            bdd_encoder.encode(s, formula, aux);
            return;
        default:
            if (!encode_with_best_encoder(amk_candidates, s, formula, aux)) encode_failed(s);
            return;
    }
}

void PB2CNF::encode_pb(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    switch (config->pb_encoder) {
        case PB2CNF_PB_Encoder::BDD:
            stats->bdd_gates_encodings++;
            bdd_encoder.encode(s, formula, aux);
            return;
        case PB2CNF_PB_Encoder::SWC: swc_encoder.encode(s, formula, aux); return;
        case PB2CNF_PB_Encoder::SORTINGNETWORKS: sorting_networks.encode(s, formula, aux); return;
        case PB2CNF_PB_Encoder::ADDER:
            stats->adder_encodings++;
            adder_encoder.encode(s, formula, aux);
            return;
        case PB2CNF_PB_Encoder::BINARY_MERGE: encode_binary_merge(s, formula, aux); return;
        default:
            if (!encode_with_best_encoder(pb_candidates, s, formula, aux)) encode_failed(s);
            return;
    }
}

bool PB2CNF::encode_with_best_encoder(const std::vector<Encoder*>& candidates, const SimplePBConstraint& s,
                                      ClauseDatabase& formula, AuxVarManager& aux) {
    if (candidates.empty()) return false;
    Encoder* best = candidates[0];
    int64_t e = best->cost_estimate(s);
    for (size_t i = 1; i < candidates.size(); ++i) {
        const int64_t e2 = candidates[i]->cost_estimate(s);
        if (e2 >= 0 && (e < 0 || e2 < e)) {
            best = candidates[i];
            e = e2;
        }
    }
    if (e < 0) return false;
    best->encode(s, formula, aux);
    return true;
}

void PB2CNF::encode_binary_merge(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux) {
    if (s.get_comparator() != Comparator::BOTH) {
        binary_merge.encode(s, formula, aux);
        return;
    }
    PBConstraint lower(s.get_weighted_literals(), Comparator::GEQ, 0, s.get_geq());
    lower.conditionals = s.get_conditionals();
    encode(lower, formula, aux);
    PBConstraint upper(s.get_weighted_literals(), Comparator::LEQ, s.get_leq(), 0);
    upper.conditionals = s.get_conditionals();
    encode(upper, formula, aux);
}

namespace {
double ceil_log2(int64_t v) { return std::ceil(std::log2(static_cast<double>(v))); }
}  // namespace

bool PB2CNF::encode_with_limit(const SimplePBConstraint& s, ClauseDatabase& formula, AuxVarManager& aux,
                               int32_t limit) {
    if (s.get_type() == PBTYPE::DONTCARE) return true;
    if (limit == 0) return false;
    const int64_t n = s.get_n();
    if (s.get_type() == PBTYPE::AMO) {
        if (3 * n < limit) {
            encode_amo(s, formula, aux);
            return true;
        }
        return false;
    }
    if (s.get_type() == PBTYPE::AMK) {
        const double l = ceil_log2(s.get_leq());
        if (static_cast<double>(limit) > static_cast<double>(n) * l * l) {
            encode_amk(s, formula, aux);
            return true;
        }
        return false;
    }
    clause_store.clear_database();
    aux_record.clear();
    aux.start_remember_returned_variables(aux_record);
    try {
        bdd_encoder.build_bdd(s, clause_store, aux, false, limit);
    } catch (...) {
        aux.stop_rememer_returned_variables();
        throw;
    }
    aux.stop_rememer_returned_variables();
    const double lk = ceil_log2(s.get_leq());
    const int64_t f = static_cast<int64_t>(ceil_log2(s.get_max_weight()) * lk * lk) *
                      (n * (s.get_comparator() == Comparator::BOTH ? 2 : 1));
    bool result;
    if (!bdd_encoder.is_too_big() && static_cast<int64_t>(clause_store.get_clauses()->size()) <= f) {
        stats->bdd_gates_encodings++;
        formula.add_clauses(*clause_store.get_clauses());
        result = true;
    } else {
        aux.free_variables2(aux_record);
        if (f >= limit) return false;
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

void PB2CNF::encode_to_solver(const PBConstraint& c, PBSATSolver& solver, AuxVarManager& aux, int32_t limit) {
    VectorClauseDatabase local(config);
    const SimplePBConstraint s = pre_encoder.pre_encode(c, local);
    const auto& store = *local.get_clauses();
    for (const auto& cl : store) solver.add_clause(cl);
    if (s.get_type() == PBTYPE::DONTCARE) return;
    const size_t before = store.size();
    if (encode_with_limit(s, local, aux, limit)) {
        if (config->print_used_encodings) log_i("c debug: encoded in clauses");
        for (size_t i = before; i < store.size(); ++i) solver.add_clause(store[i]);
        return;
    }
    if (config->print_used_encodings) log_i("c debug: encoded native");
    if (s.get_comparator() == Comparator::BOTH) {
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

void PB2CNF::encode_inc_inital(IncPBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const ConditionalStackGuard guard(formula);
    std::shared_ptr<IncSimplePBConstraint> p = pre_encoder.pre_encode_inc(c, formula);
    switch (p->get_type()) {
        case PBTYPE::DONTCARE: p->set_incremental_data(std::make_shared<IncrementalDontCare>()); break;
        case PBTYPE::AMO: {
            std::vector<int32_t> lits;
            for (const auto& wl : p->get_weighted_literals()) lits.push_back(wl.lit);
            p->set_incremental_data(std::make_shared<AMOIncrementalData>(lits));
            encode_amo(*p, formula, aux);
            break;
        }
        case PBTYPE::AMK:
            if (card_encoder.incremental_cost_estimate(p) < config->max_clauses_per_constraint) {
                stats->card_encodings++;
                card_encoder.encode_incremental(p, formula, aux);
            } else {
                stats->adder_encodings++;
                adder_encoder.encode_incremental(p, formula, aux);
            }
            break;
        case PBTYPE::PB:
            if (config->pb_encoder == PB2CNF_PB_Encoder::ADDER) {
                stats->adder_encodings++;
                adder_encoder.encode_incremental(p, formula, aux);
            } else if (config->pb_encoder == PB2CNF_PB_Encoder::SWC) {
                swc_encoder.encode_incremental(p, formula, aux);
            } else if (swc_encoder.incremental_cost_estimate(p) < config->max_clauses_per_constraint) {
                swc_encoder.encode_incremental(p, formula, aux);
            } else {
                stats->adder_encodings++;
                adder_encoder.encode_incremental(p, formula, aux);
            }
            break;
    }
}

namespace {
bool same_size(size_t a, size_t b) {
    if (a == b) return true;
    log_e("c [PBL] error: size of weights differ from size of literals, can not encode constraint");
    return false;
}
std::vector<WeightedLit> pairs(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals) {
    std::vector<WeightedLit> out;
    out.reserve(literals.size());
    for (size_t i = 0; i < literals.size(); ++i) out.emplace_back(literals[i], weights[i]);
    return out;
}
}  // namespace

int32_t PB2CNF::encode_listed(const PBConstraint& c, const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    VectorClauseDatabase db(config, formula);
    AuxVarManager aux(first_aux_var);
    encode(c, db, aux);
    if (made) {
        Clauses& store = *db.get_clauses();
        made->insert(made->end(), std::make_move_iterator(store.begin() + static_cast<std::ptrdiff_t>(formula.size())),
                     std::make_move_iterator(store.end()));
    }
    return aux.next_var - 1;
}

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

int32_t PB2CNF::encode_both(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t leq,
                            int64_t geq, const Clauses& formula, int32_t first_aux_var, Clauses* made) {
    if (!same_size(weights.size(), literals.size())) return 0;
    return encode_listed(PBConstraint(pairs(weights, literals), Comparator::BOTH, leq, geq), formula, first_aux_var,
                         made);
}

int32_t PB2CNF::encode_at_least_K(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                                  int32_t first_aux_var, Clauses* made) {
    return encode_geq(std::vector<int64_t>(literals.size(), 1), literals, k, formula, first_aux_var, made);
}

int32_t PB2CNF::encode_at_most_k(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                                 int32_t first_aux_var, Clauses* made) {
    return encode_leq(std::vector<int64_t>(literals.size(), 1), literals, k, formula, first_aux_var, made);
}

}  // namespace PBL
