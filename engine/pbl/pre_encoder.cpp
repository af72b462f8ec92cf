/*
 * Brings a weighted constraint into a normal form with positive weights, one literal per variable
 * and an upper bound, and sorts out what remains to be encoded. load does the arithmetic in wide
 * integers, fit brings the numbers down to 64 bits and fills literals, and trivial_cases settles
 * outcomes that need no encoding. The steps share member state that each load overwrites, so they
 * must run in this order and for one constraint at a time. The two entry points push the
 * constraint's conditionals onto the formula first and pop the same number on every way out.
 */
#include "pbl/pre_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "pbl/pb_log.h"

namespace PBL {

PreEncoder::PreEncoder(std::shared_ptr<PBConfigClass> config, statistic* stats)
    : config(std::move(config)), stats(stats) {
    // The parameter hides the member of the same name, so this-> is needed to reach the member.
    if (!this->stats) {
        this->stats = new statistic();
        owns_statistic = true;
    }
}

PreEncoder::~PreEncoder() {
    if (owns_statistic) delete stats;
}

// Fills the gap with the last entry, so the order is not kept. A loop that calls this must either
// run from the back, or look at index i again without advancing.
void PreEncoder::remove_at(size_t i) {
    wide_[i] = wide_.back();
    wide_.pop_back();
}

void PreEncoder::load(const std::vector<WeightedLit>& lits, Comparator comp, int64_t c_leq, int64_t c_geq,
                      ClauseDatabase&) {
    wide_.clear();
    wide_.reserve(lits.size());
    for (const auto& wl : lits) wide_.push_back({wl.lit, wl.weight});
    comparator = comp;
    type = PBTYPE::PB;
    all_weights_one = false;
    all_weights_equal = false;
    literal_count = static_cast<int32_t>(wide_.size());
    leq = c_leq;
    geq = c_geq;
    max_weight = 0;
    max_sum = 0;
    bound_offset = 0;

    // A sum of at least g is the negated sum of at most -g. 2a + 3b >= 4 becomes -2a - 3b <= -4,
    // and the sign step below makes it 2~a + 3~b <= 1; both weights exceed 1, so a and b are
    // forced true.
    if (comparator == Comparator::GEQ) {
        comparator = Comparator::LEQ;
        leq = -geq;
        for (auto& wl : wide_) wl.weight = -wl.weight;
    }

    // Merge repeated and complementary literals: sort by variable, largest first.
    if (wide_.size() > 1) {
        // Ordering by variable number makes equal and opposite literals neighbours. The widening
        // to 64 bits keeps abs defined for INT32_MIN.
        std::sort(wide_.begin(), wide_.end(), [](const wide_lit& a, const wide_lit& b) {
            return std::abs(static_cast<int64_t>(a.lit)) > std::abs(static_cast<int64_t>(b.lit));
        });
        bool any_marked = false;
        std::vector<char>& marked = merge_marks_;
        marked.assign(wide_.size(), 0);
        // Each merge moves the weight into the later neighbour, so runs of more than two collapse
        // as well. For 3x followed by 2~x, the identity 3x = 3 - 3~x leaves -1~x and shifts the
        // bounds by -3.
        for (size_t i = 1; i < wide_.size(); ++i) {
            if (wide_[i].lit == wide_[i - 1].lit) {
                wide_[i].weight += wide_[i - 1].weight;
                marked[i - 1] = 1;
                any_marked = true;
            } else if (wide_[i].lit == -wide_[i - 1].lit) {
                bound_offset -= wide_[i - 1].weight;
                wide_[i].weight -= wide_[i - 1].weight;
                marked[i - 1] = 1;
                any_marked = true;
            }
        }
        // The merge leaves the literal count as it is: only the zero weights
        // and the heavy literals below lower it.
        if (any_marked)
            for (size_t i = wide_.size(); i-- > 0;)
                if (marked[i]) remove_at(i);
    }

    // Signs: drop zero weights, turn negative weights positive.
    for (size_t i = 0; i < wide_.size();) {
        wide_lit& wl = wide_[i];
        if (wl.weight == 0) {
            remove_at(i);
            --literal_count;
            continue;
        }
        // Uses -w*l = w*~l - w: the literal flips, the weight turns positive and the bounds rise
        // by w.
        if (wl.weight < 0) {
            wl.weight = -wl.weight;
            wl.lit = -wl.lit;
            bound_offset += wl.weight;
        }
        ++i;
    }
    leq += bound_offset;
    geq += bound_offset;

    // Heavy literals can never be true; their unit clauses are written once the weights fit.
    heavy_.clear();
    all_weights_one = !wide_.empty();
    all_weights_equal = !wide_.empty();
    first_weight = wide_.empty() ? 0 : wide_[0].weight;
    for (size_t i = 0; i < wide_.size();) {
        const wide_weight w = wide_[i].weight;
        // All weights are positive by now, so a literal heavier than the bound would break it
        // alone. In 3a + 7b <= 5, b must be false and only 3a <= 5 is left.
        if (w > leq) {
            heavy_.push_back(-wide_[i].lit);
            remove_at(i);
            --literal_count;
            continue;
        }
        // The sum and the maximum cover only the literals that stay.
        max_sum += w;
        if (w != 1) all_weights_one = false;
        if (w != first_weight) all_weights_equal = false;
        if (w > max_weight) max_weight = w;
        ++i;
    }
    if (first_weight == 0) all_weights_equal = false;
}

namespace {
unsigned __int128 gcd_of(unsigned __int128 a, unsigned __int128 b) {
    while (b) {
        const unsigned __int128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Division truncates towards zero, so a remainder needs a correction of 1, here when the signs
// differ: -7 / 2 gives -3 and the floor is -4. ceil_div corrects when they agree: 7 / 2 gives 3
// and becomes 4.
wide_weight floor_div(wide_weight a, wide_weight b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
wide_weight ceil_div(wide_weight a, wide_weight b) { return a / b + ((a % b != 0) && ((a < 0) == (b < 0))); }
}  // namespace

// Returns false only if the numbers are too large and the outcome depends on them. In that case
// neither literals nor the formula has been touched; the unit clauses of the heavy literals are
// written on success only.
bool PreEncoder::fit(ClauseDatabase& formula, bool may_divide) {
    // A one-sided sum w.l <= leq is the sum w.~l >= max_sum - leq, where no
    // weight needs to exceed that bound: heavier weights are cut to it.
    const wide_weight slack = max_sum - leq;
    if (may_divide && max_sum > INT64_MAX && leq >= 0 && slack > 0 && slack < max_weight &&
        (comparator == Comparator::LEQ || geq <= 0)) {
        // Small numbers show the cut: 10a + 3b + 2c <= 13 has the sum 15 and slack 2, so the false
        // literals must weigh at least 2. The weights become 2, 2, 2 with sum 6 and bound 4, which
        // still demands one false literal. A lower bound of 0 or less holds anyway and can be
        // dropped.
        comparator = Comparator::LEQ;
        max_sum = 0;
        max_weight = 0;
        for (auto& wl : wide_) {
            wl.weight = std::min(wl.weight, slack);
            max_sum += wl.weight;
            max_weight = std::max(max_weight, wl.weight);
        }
        leq = max_sum - slack;
        first_weight = wide_.front().weight;
        all_weights_one = std::all_of(wide_.begin(), wide_.end(), [](const wide_lit& wl) { return wl.weight == 1; });
        all_weights_equal = std::all_of(wide_.begin(), wide_.end(),
                                        [this](const wide_lit& wl) { return wl.weight == first_weight; });
    }
    if (may_divide && max_sum > INT64_MAX) {
        // gcd_of(0, w) is w, so starting at 0 leaves the first weight as it is.
        unsigned __int128 g = 0;
        for (const auto& wl : wide_) g = gcd_of(g, static_cast<unsigned __int128>(wl.weight));
        if (g > 1) {
            const auto d = static_cast<wide_weight>(g);
            for (auto& wl : wide_) wl.weight /= d;
            max_sum /= d;
            max_weight /= d;
            first_weight /= d;
            // Only multiples of d can be reached, so the upper bound is rounded down and the lower
            // one up. Weights 6 and 9 with bounds 4 to 10 become 2 and 3 with bounds 2 to 3.
            leq = floor_div(leq, d);
            geq = ceil_div(geq, d);
            all_weights_one = std::all_of(wide_.begin(), wide_.end(), [](const wide_lit& wl) { return wl.weight == 1; });
        }
    }
    // No weight exceeds max_sum, so testing the sum covers them all. The incremental path also
    // passes on the bound shift, which must then fit too.
    const bool fits = max_sum <= INT64_MAX && (may_divide || fits_int64(bound_offset));
    // Outcomes that need no weight: an unsatisfiable bound, all literals false or all true, a bound that always holds.
    const bool both = comparator == Comparator::BOTH;
    const bool settled = leq <= 0 || wide_.empty() || (both && (leq < geq || max_sum <= geq)) ||
                         (!both && max_sum <= leq);
    if (!fits && !settled) return false;
    literals.clear();
    // The cut changes a weight only in a settled constraint, where its value no longer matters.
    for (const auto& wl : wide_) literals.emplace_back(wl.lit, saturated_int64(wl.weight));
    for (const int32_t lit : heavy_) formula.add_short_clause(lit, 0);
    return true;
}

// Logs and throws. Callers pop their conditionals beforehand, so the formula's stack is balanced
// when the exception leaves.
void PreEncoder::refuse(const std::string& text, bool with_offset) const {
    const std::string message = "c [PBL] error: constraint " + text +
                                " needs numbers beyond 64 bits (its weights sum to " + wide_text(max_sum) +
                                (with_offset && !fits_int64(bound_offset) ? ", its bounds shift by " + wide_text(bound_offset) : "") +
                                " after normalisation)";
    log_e(message);
    throw std::overflow_error(message);
}

// Needs literals as filled by fit. DONTCARE tells both callers that nothing is left to encode.
void PreEncoder::trivial_cases(ClauseDatabase& formula) {
    // Positive weights cannot sum to less than 0, nor to more than max_sum, and a lower bound
    // above the upper one leaves no value.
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
    // Pushed before fit, because fit already writes unit clauses that must depend on the
    // conditionals.
    formula.add_conditionals(conds);
    load(c.get_weighted_literals(), c.get_comparator(), c.get_leq(), c.get_geq(), formula);
    if (!fit(formula, true)) {
        formula.pop_conditionals(conds.size());
        std::string text;
        c.to_string2(text);
        refuse(text, false);
    }
    trivial_cases(formula);

    // Starts over with a simpler constraint. The conditionals are popped first because the nested
    // call pushes them again, and that call overwrites the shared members, so its result has to be
    // returned at once.
    auto rewrite = [&](const PBConstraint& next) {
        PBConstraint n(next);
        n.conditionals = conds;
        formula.pop_conditionals(conds.size());
        return pre_encode(n, formula);
    };

    if (type != PBTYPE::DONTCARE) {
        // The lower bound equals the total weight, so every literal must be true; the upper bound
        // is known to be no smaller.
        if (comparator == Comparator::BOTH && geq == max_sum) {
            for (const auto& wl : literals) formula.add_short_clause(wl.lit, 0);
            type = PBTYPE::DONTCARE;
            stats->trivial++;
        } else if (max_sum <= leq) {
            // The upper bound can no longer be broken. A one-sided constraint is done, a two-sided
            // one keeps only its lower bound.
            if (comparator == Comparator::LEQ) {
                type = PBTYPE::DONTCARE;
                stats->trivial++;
            } else {
                return rewrite(PBConstraint(literals, Comparator::GEQ, 0, saturated_int64(geq)));
            }
        } else if (literals.size() == 2 && comparator == Comparator::LEQ) {
            // Either literal alone respects the bound, both together exceed it. So 3a + 4b <= 5 is
            // the single clause ~a or ~b.
            scratch_clause.clear();
            scratch_clause.push_back(-literals[0].lit);
            scratch_clause.push_back(-literals[1].lit);
            formula.add_clause(scratch_clause);
            type = PBTYPE::DONTCARE;
            stats->clause++;
        } else {
            if (comparator == Comparator::BOTH) {
                // Counting the false literals instead gives the bounds max_sum - leq and max_sum -
                // geq, used when both are smaller. Five literals of weight 1 with bounds 3 to 4
                // become their negations with bounds 1 to 2; there 5 - 2 < 1 is false, so it is
                // not flipped back.
                if (max_sum - leq < geq && max_sum - geq < leq) {
                    std::vector<WeightedLit> negated(literals);
                    for (auto& wl : negated) wl.lit = -wl.lit;
                    return rewrite(PBConstraint(negated, Comparator::BOTH, saturated_int64(max_sum - geq),
                                                saturated_int64(max_sum - leq)));
                }
                if (geq < 1) comparator = Comparator::LEQ;
            }
            // With positive integer weights, a sum of at least 1 means that some literal is true,
            // which is one clause. It is added before rewrite pops the conditionals; the upper
            // bound then goes on alone.
            if (comparator == Comparator::BOTH && geq == 1) {
                scratch_clause.clear();
                for (const auto& wl : literals) scratch_clause.push_back(wl.lit);
                formula.add_clause(scratch_clause);
                stats->clause++;
                return rewrite(PBConstraint(literals, Comparator::LEQ, saturated_int64(leq), 0));
            }
            if (!all_weights_one) {
                type = PBTYPE::PB;
                stats->pb++;
            } else if (comparator == Comparator::LEQ && literal_count == leq + 1) {
                // Of n literals at most n - 1 may be true, so one of them must be false: a + b + c
                // <= 2 is ~a or ~b or ~c.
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
    // Past a refusal every weight and bound of a constraint left to encode fits int64; what a
    // settled constraint carries is cut to int64.
    const int64_t sum = saturated_int64(max_sum), heaviest = saturated_int64(max_weight);
    SimplePBConstraint result =
        comparator == Comparator::BOTH
            ? SimplePBConstraint(sum, heaviest, type, literals, Comparator::BOTH, saturated_int64(leq), saturated_int64(geq))
            : SimplePBConstraint(sum, heaviest, type, literals, Comparator::LEQ, saturated_int64(leq), 0);
    // The formula no longer holds the conditionals at this point, so the result carries them on.
    result.conditionals = conds;
    return result;
}

// Unlike pre_encode this never rewrites the constraint or turns it into a clause of several
// literals, and a bound that already holds is still classified and passed on.
std::shared_ptr<IncSimplePBConstraint> PreEncoder::pre_encode_inc(IncPBConstraint& c, ClauseDatabase& formula) {
    const std::vector<int32_t> conds = c.get_conditionals();
    formula.add_conditionals(conds);
    load(c.get_weighted_literals(), c.get_comparator(), c.get_leq(), c.get_geq(), formula);
    // the incremental constraint keeps the caller's bounds: its weights are not divided
    if (!fit(formula, false)) {
        formula.pop_conditionals(conds.size());
        std::string text;
        c.to_string2(text);
        refuse(text, true);
    }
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
    // No sum exceeds max_sum, so a larger upper bound is lowered to it without changing the
    // meaning.
    if (leq > max_sum) leq = max_sum;
    std::shared_ptr<IncSimplePBConstraint> result;
    const int64_t sum = saturated_int64(max_sum), heaviest = saturated_int64(max_weight);
    // Tells the result how far normalisation moved the bounds: 2a - 3b <= 4 becomes 2a + 3~b <= 7
    // with the offset 3.
    const int64_t offset = saturated_int64(bound_offset);
    if (comparator == Comparator::BOTH) {
        // Sums of positive weights are never negative, so a lower bound below 0 is raised to 0.
        const int64_t lower = saturated_int64(std::max<wide_weight>(geq, 0));
        result = std::make_shared<IncSimplePBConstraint>(sum, heaviest, offset, type, literals, Comparator::BOTH,
                                                         saturated_int64(leq), lower);
    } else {
        result = std::make_shared<IncSimplePBConstraint>(sum, heaviest, offset, type, literals, Comparator::LEQ,
                                                         saturated_int64(leq), 0);
    }
    // The constraint and the caller receive the same shared object, not two copies.
    c.set_inc_simple_pb_constraint(result);
    result->add_conditionals(conds);
    return result;
}

}  // namespace PBL
