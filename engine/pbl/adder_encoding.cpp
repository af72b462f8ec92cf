/*
 * Turns a bound on a weighted sum of literals into clauses by adding the weights in binary and
 * comparing the resulting digits with the bound. Weight bits are dropped into one bucket per
 * binary position; full and half adders reduce a bucket to a single literal and pass their carries
 * to the next one, so positions must be worked from low to high. The literals left over are the
 * sum's digits, which less_than_or_equal checks against num_to_bits of the bound. The incremental
 * path keeps those digits, so a later bound costs only comparison clauses and no second network.
 */
#include "pbl/adder_encoding.h"

#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_log.h"

namespace PBL {

// A k at or above 2^m - 1 saturates to all ones, which less_than_or_equal turns into no clauses,
// since m digits cannot exceed it. A negative k gives all zeros. For m = 3, k = 5 takes 4, skips 2
// and takes 1, leaving {1, 0, 1}; k = 9 gives {1, 1, 1}.
void AdderEncoding::num_to_bits(std::vector<int32_t>& digits, size_t m, int64_t k) {
    digits.assign(m, 0);
    if (m >= 63) {
        // every bound fits below 2^62
        for (size_t i = 0; i < m; ++i) digits[i] = (i < 63 && k > 0) ? static_cast<int32_t>((k >> i) & 1) : 0;
        return;
    }
    const int64_t all = (int64_t(1) << m) - 1;
    if (k >= all) {
        for (auto& d : digits) d = 1;
        return;
    }
    for (size_t p = m; p-- > 0;) {
        const int64_t b = int64_t(1) << p;
        if (k >= b) {
            digits[p] = 1;
            k -= b;
        }
    }
}

// The sum exceeds the bound exactly when, at the highest position where they differ, the output is
// 1 and the digit 0. Each such position p gets a clause saying that o[p] is false or some higher
// position differs. For bound 5, digits {1, 0, 1}, the single clause is (-o[1], -o[2]), which
// rules out 6 and 7.
void AdderEncoding::less_than_or_equal(const std::vector<int32_t>& o, const std::vector<int32_t>& d,
                                       ClauseDatabase& formula) {
    const size_t m = o.size();
    std::vector<int32_t> clause;
    for (size_t p = 0; p < m; ++p) {
        if (d[p] != 0 || o[p] == 0) continue;
        bool skip = false;
        for (size_t q = p + 1; q < m; ++q)
            if (d[q] == 1 && o[q] == 0) {
                // A constant-false output under a 1 digit already makes the sum smaller above p,
                // so the clause would hold anyway.
                skip = true;
                break;
            }
        if (skip) continue;
        clause.clear();
        for (size_t q = p + 1; q < m; ++q) {
            if (d[q] == 1)
                clause.push_back(-o[q]);
            else if (o[q] != 0)
                clause.push_back(o[q]);
        }
        clause.push_back(-o[p]);
        formula.add_clause(clause);
    }
}

void AdderEncoding::full_adder(int32_t x, int32_t y, int32_t z, size_t i) {
    ClauseDatabase& f = *formula;
    auto add4 = [&](int32_t a, int32_t b, int32_t c3, int32_t d) {
        clause.assign({a, b, c3, d});
        f.add_clause(clause);
    };
    // The first eight clauses make s the parity of the three inputs, the next six make c their
    // majority.
    const int32_t s = aux->get_variable();
    add4(x, y, z, -s);
    add4(x, -y, -z, -s);
    add4(-x, y, -z, -s);
    add4(-x, -y, z, -s);
    add4(-x, -y, -z, s);
    add4(-x, y, z, s);
    add4(x, -y, z, s);
    add4(x, y, -z, s);
    const int32_t c = aux->get_variable();
    f.add_three_clause(y, z, -c);
    f.add_three_clause(x, z, -c);
    f.add_three_clause(x, y, -c);
    f.add_three_clause(-y, -z, c);
    f.add_three_clause(-x, -z, c);
    f.add_three_clause(-x, -y, c);
    buckets[i].push_back(s);
    buckets[i + 1].push_back(c);
    // These six follow from the clauses above and only strengthen unit propagation: s and c both
    // true force all three inputs true, both false force them all false.
    f.add_three_clause(-c, -s, x);
    f.add_three_clause(-c, -s, y);
    f.add_three_clause(-c, -s, z);
    f.add_three_clause(c, s, -x);
    f.add_three_clause(c, s, -y);
    f.add_three_clause(c, s, -z);
}

// Here s is x xor y and c is x and y. As in full_adder, buckets[i + 1] must exist before the call.
void AdderEncoding::half_adder(int32_t x, int32_t y, size_t i) {
    ClauseDatabase& f = *formula;
    const int32_t s = aux->get_variable();
    f.add_three_clause(-x, -y, -s);
    f.add_three_clause(x, y, -s);
    f.add_three_clause(-x, y, s);
    f.add_three_clause(x, -y, s);
    const int32_t c = aux->get_variable();
    f.add_short_clause(x, -c);
    f.add_short_clause(y, -c);
    f.add_three_clause(-x, -y, c);
    buckets[i].push_back(s);
    buckets[i + 1].push_back(c);
}

void AdderEncoding::encode(const SimplePBConstraint& c, ClauseDatabase& db, AuxVarManager& av) {
    if (config->print_used_encodings && !is_incremental) log_i("c encode with adder");
    formula = &db;
    aux = &av;
    outputs.clear();
    const int64_t leq = c.get_leq();
    size_t nbits = 0;
    for (int64_t v = leq; v > 0; v >>= 1) ++nbits;
    buckets.clear();
    for (size_t i = 0; i < nbits; ++i) {
        buckets.emplace_back();
        outputs.push_back(0);
        // Only bits below nbits are placed, so the weights are expected to fit in the bit length
        // of leq: a bound of 5 gives three buckets, and weight 3 goes into buckets 0 and 1.
        for (const auto& wl : c.get_weighted_literals())
            if (i < 63 && ((wl.weight >> i) & 1)) buckets[i].push_back(wl.lit);
    }
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (buckets[i].empty()) continue;
        // Two or more literals in the last bucket produce a carry, so a bucket is appended first,
        // with an output to keep both lists equally long. Three unit weights under bound 1 start
        // with one bucket and end with outputs {s, c}; the digits {1, 0} then yield the clause
        // (-c).
        if (i + 1 == buckets.size() && buckets[i].size() >= 2) {
            buckets.emplace_back();
            outputs.push_back(0);
        }
        // The sum literal returns to the same bucket, so each round removes two literals and the
        // loop leaves one or two.
        while (buckets[i].size() >= 3) {
            const int32_t x = buckets[i].front();
            buckets[i].pop_front();
            const int32_t y = buckets[i].front();
            buckets[i].pop_front();
            const int32_t z = buckets[i].front();
            buckets[i].pop_front();
            full_adder(x, y, z, i);
        }
        if (buckets[i].size() == 2) {
            const int32_t x = buckets[i].front();
            buckets[i].pop_front();
            const int32_t y = buckets[i].front();
            buckets[i].pop_front();
            half_adder(x, y, i);
        }
        outputs[i] = buckets[i].front();
        buckets[i].pop_front();
    }
    const size_t m = buckets.size();
    num_to_bits(digits, m, leq);
    const size_t pushed = c.get_conditionals().size();
    // Pushed after the adders are written, so the conditionals apply to the comparison and not to
    // the network.
    db.add_conditionals(c.get_conditionals());
    if (c.get_comparator() != Comparator::BOTH) {
        less_than_or_equal(outputs, digits, db);
    } else if (c.get_geq() != leq || is_incremental) {
        // The lower bound is checked as an upper bound on the complement: with three digits, sum
        // >= 2 is the same as 7 - sum <= 5. The complement of a constant-false output is true, and
        // t supplies a literal for that.
        const int32_t t = av.get_variable();
        db.add_short_clause(t, 0);
        less_than_or_equal(outputs, digits, db);
        num_to_bits(digits, m, c.get_geq());
        for (auto& d : digits) d = 1 - d;
        for (auto& o : outputs) o = o == 0 ? t : -o;
        less_than_or_equal(outputs, digits, db);
        // Undoes the complement, since encode_incremental stores these outputs; a former 0 comes
        // back as -t.
        for (auto& o : outputs) o = -o;
    } else {
        // With equal bounds each output is simply fixed to its digit. Incremental constraints
        // avoid this branch because fixed outputs would leave no room for a tighter bound.
        for (size_t i = 0; i < m; ++i) {
            if (digits[i] == 1 && outputs[i] == 0) {
                db.add_unsat();
                break;
            }
            if (digits[i] == 1)
                db.add_short_clause(outputs[i], 0);
            else if (outputs[i] != 0)
                db.add_short_clause(-outputs[i], 0);
        }
    }
    db.pop_conditionals(pushed);
    formula = nullptr;
    aux = nullptr;
}

void AdderEncoding::encode_incremental(std::shared_ptr<IncSimplePBConstraint>& c, ClauseDatabase& db,
                                       AuxVarManager& av) {
    if (config->print_used_encodings) log_i("c encode incremental with adder");
    is_incremental = true;
    try {
        encode(*c, db, av);
    } catch (...) {
        // Without the reset a throw would leave later plain encodes on the incremental path.
        is_incremental = false;
        throw;
    }
    c->set_incremental_data(std::make_shared<AdderIncData>(outputs));
    is_incremental = false;
}

int64_t AdderEncoding::incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>&) {
    return config->max_clauses_per_constraint - 1;
}

int64_t AdderEncoding::cost_estimate(const SimplePBConstraint&) { return config->max_clauses_per_constraint - 1; }

// Adds clauses over the stored outputs and no new variables. Earlier comparisons stay in the
// formula, so unconditional bounds can only tighten.
void AdderEncoding::AdderIncData::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager&,
                                                 std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    num_to_bits(digits, outputs.size(), new_leq);
    less_than_or_equal(outputs, digits, formula);
    formula.pop_conditionals(conditionals.size());
}

void AdderEncoding::AdderIncData::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                                                 std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    const int32_t t = aux.get_variable();
    formula.add_short_clause(t, 0);
    num_to_bits(digits, outputs.size(), new_geq);
    for (auto& d : digits) d = 1 - d;
    // Complemented in a copy, because outputs must stay as they are for the next bound.
    std::vector<int32_t> complemented(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) complemented[i] = outputs[i] == 0 ? t : -outputs[i];
    less_than_or_equal(complemented, digits, formula);
    formula.pop_conditionals(conditionals.size());
}

}  // namespace PBL
