#include "pbl/pre_encoder.h"

#include <algorithm>

namespace PBL {

PreEncoder::PreEncoder(std::shared_ptr<PBConfigClass> config, statistic* stats)
    : config(std::move(config)), stats(stats) {
    if (!this->stats) {
        this->stats = new statistic();
        owns_statistic = true;
    }
}

PreEncoder::~PreEncoder() {
    if (owns_statistic) delete stats;
}

void PreEncoder::remove_at(size_t i) {
    literals[i] = literals.back();
    literals.pop_back();
}

void PreEncoder::load(const std::vector<WeightedLit>& lits, Comparator comp, int64_t c_leq, int64_t c_geq,
                      ClauseDatabase& formula) {
    literals.assign(lits.begin(), lits.end());
    comparator = comp;
    type = PBTYPE::PB;
    all_weights_one = false;
    all_weights_equal = false;
    literal_count = static_cast<int32_t>(literals.size());
    leq = c_leq;
    geq = c_geq;
    max_weight = 0;
    max_sum = 0;
    bound_offset = 0;

    if (comparator == Comparator::GEQ) {
        comparator = Comparator::LEQ;
        leq = -geq;
        for (auto& wl : literals) wl.weight = -wl.weight;
    }

    // Merge repeated and complementary literals: sort by variable, largest first.
    if (literals.size() > 1) {
        std::sort(literals.begin(), literals.end(), WeightedLit::comp_variable_des_var);
        bool any_marked = false;
        std::vector<char>& marked = merge_marks_;
        marked.assign(literals.size(), 0);
        for (size_t i = 1; i < literals.size(); ++i) {
            if (literals[i].lit == literals[i - 1].lit) {
                literals[i].weight += literals[i - 1].weight;
                marked[i - 1] = 1;
                any_marked = true;
            } else if (literals[i].lit == -literals[i - 1].lit) {
                bound_offset -= literals[i - 1].weight;
                literals[i].weight -= literals[i - 1].weight;
                marked[i - 1] = 1;
                any_marked = true;
            }
        }
        if (any_marked) {
            for (size_t i = literals.size(); i-- > 0;)
                if (marked[i]) remove_at(i);
            literal_count = static_cast<int32_t>(literals.size());
        }
    }

    // Signs: drop zero weights, turn negative weights positive.
    for (size_t i = 0; i < literals.size();) {
        WeightedLit& wl = literals[i];
        if (wl.weight == 0) {
            remove_at(i);
            --literal_count;
            continue;
        }
        if (wl.weight < 0) {
            wl.weight = -wl.weight;
            wl.lit = -wl.lit;
            bound_offset += wl.weight;
        }
        ++i;
    }
    leq += bound_offset;
    geq += bound_offset;

    // Heavy literals can never be true.
    all_weights_one = !literals.empty();
    all_weights_equal = !literals.empty();
    first_weight = literals.empty() ? 0 : literals[0].weight;
    for (size_t i = 0; i < literals.size();) {
        const int64_t w = literals[i].weight;
        if (w > leq) {
            formula.add_short_clause(-literals[i].lit, 0);
            remove_at(i);
            --literal_count;
            continue;
        }
        max_sum += w;
        if (w != 1) all_weights_one = false;
        if (w != first_weight) all_weights_equal = false;
        if (w > max_weight) max_weight = w;
        ++i;
    }
    if (first_weight == 0) all_weights_equal = false;
}

void PreEncoder::trivial_cases(ClauseDatabase& formula) {
    if (leq < 0 || (comparator == Comparator::BOTH && (leq < geq || max_sum < geq))) {
        stats->trivial++;
        formula.add_unsat();
        type = PBTYPE::DONTCARE;
    } else if (literals.empty()) {
        stats->trivial++;
        if (comparator == Comparator::BOTH && geq > 0) formula.add_unsat();
        type = PBTYPE::DONTCARE;
        max_weight = 0;
        max_sum = 0;
    } else if (leq == 0) {
        stats->trivial++;
        for (const auto& wl : literals) formula.add_short_clause(-wl.lit, 0);
        literals.clear();
        literal_count = 0;
        max_weight = 0;
        max_sum = 0;
        type = PBTYPE::DONTCARE;
    }
}

SimplePBConstraint PreEncoder::pre_encode(const PBConstraint& c, ClauseDatabase& formula) {
    const std::vector<int32_t>& conds = c.get_conditionals();
    formula.add_conditionals(conds);
    load(c.get_weighted_literals(), c.get_comparator(), c.get_leq(), c.get_geq(), formula);
    trivial_cases(formula);

    auto rewrite = [&](const PBConstraint& next) {
        PBConstraint n(next);
        n.conditionals = conds;
        formula.pop_conditionals(conds.size());
        return pre_encode(n, formula);
    };

    if (type != PBTYPE::DONTCARE) {
        if (comparator == Comparator::BOTH && geq == max_sum) {
            for (const auto& wl : literals) formula.add_short_clause(wl.lit, 0);
            type = PBTYPE::DONTCARE;
            stats->trivial++;
        } else if (max_sum <= leq) {
            if (comparator == Comparator::LEQ) {
                type = PBTYPE::DONTCARE;
                stats->trivial++;
            } else {
                return rewrite(PBConstraint(literals, Comparator::GEQ, 0, geq));
            }
        } else if (literals.size() == 2 && comparator == Comparator::LEQ) {
            scratch_clause.clear();
            scratch_clause.push_back(-literals[0].lit);
            scratch_clause.push_back(-literals[1].lit);
            formula.add_clause(scratch_clause);
            type = PBTYPE::DONTCARE;
            stats->clause++;
        } else {
            if (comparator == Comparator::BOTH) {
                if (max_sum - leq < geq && max_sum - geq < leq) {
                    std::vector<WeightedLit> negated(literals);
                    for (auto& wl : negated) wl.lit = -wl.lit;
                    return rewrite(PBConstraint(negated, Comparator::BOTH, max_sum - geq, max_sum - leq));
                }
                if (geq < 1) comparator = Comparator::LEQ;
            }
            if (comparator == Comparator::BOTH && geq == 1) {
                scratch_clause.clear();
                for (const auto& wl : literals) scratch_clause.push_back(wl.lit);
                formula.add_clause(scratch_clause);
                stats->clause++;
                return rewrite(PBConstraint(literals, Comparator::LEQ, leq, 0));
            }
            if (!all_weights_one) {
                type = PBTYPE::PB;
                stats->pb++;
            } else if (comparator == Comparator::LEQ && literal_count == leq + 1) {
                scratch_clause.clear();
                for (const auto& wl : literals) scratch_clause.push_back(-wl.lit);
                formula.add_clause(scratch_clause);
                type = PBTYPE::DONTCARE;
                stats->clause++;
            } else if (leq == 1) {
                type = PBTYPE::AMO;
                stats->amo++;
            } else {
                type = PBTYPE::AMK;
                stats->amk++;
            }
            std::sort(literals.begin(), literals.end(), WeightedLit::comp_variable_des);
        }
    }

    formula.pop_conditionals(conds.size());
    SimplePBConstraint result = comparator == Comparator::BOTH
                                    ? SimplePBConstraint(max_sum, max_weight, type, literals, Comparator::BOTH, leq, geq)
                                    : SimplePBConstraint(max_sum, max_weight, type, literals, Comparator::LEQ, leq, 0);
    result.conditionals = conds;
    return result;
}

std::shared_ptr<IncSimplePBConstraint> PreEncoder::pre_encode_inc(IncPBConstraint& c, ClauseDatabase& formula) {
    const std::vector<int32_t> conds = c.get_conditionals();
    formula.add_conditionals(conds);
    load(c.get_weighted_literals(), c.get_comparator(), c.get_leq(), c.get_geq(), formula);
    trivial_cases(formula);
    if (type != PBTYPE::DONTCARE) {
        if (!all_weights_one) {
            type = PBTYPE::PB;
            stats->pb++;
        } else if (leq == 1) {
            type = PBTYPE::AMO;
            stats->amo++;
        } else {
            type = PBTYPE::AMK;
            stats->amk++;
        }
        std::sort(literals.begin(), literals.end(), WeightedLit::comp_variable_des);
    }
    formula.pop_conditionals(conds.size());
    if (leq > max_sum) leq = max_sum;
    std::shared_ptr<IncSimplePBConstraint> result;
    if (comparator == Comparator::BOTH) {
        const int64_t lower = std::max<int64_t>(geq, 0);
        result = std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, bound_offset, type, literals,
                                                         Comparator::BOTH, leq, lower);
    } else {
        result = std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, bound_offset, type, literals,
                                                         Comparator::LEQ, leq, 0);
    }
    c.set_inc_simple_pb_constraint(result);
    result->add_conditionals(conds);
    return result;
}

}  // namespace PBL
