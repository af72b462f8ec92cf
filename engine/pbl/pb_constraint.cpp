/*
 * Builds pseudo-Boolean constraints, splits them into one-sided halves, sums their weights and
 * renders them as text. Arithmetic that could leave 64 bits runs in 128-bit wide_weight and is
 * checked or printed from there. The print methods share print_text for the wording and log_as for
 * the choice of log level, except that print_geq words an upper bound itself.
 */
#include "pbl/pb_constraint.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pbl/pb_log.h"
#include "pbl/pb_text.h"

namespace PBL {


// Orders by variable, highest first, ignoring sign: 5 and -5 compare as equivalent, so sorting
// puts both literals of a variable next to each other. Widening before abs matters because the
// smallest int32 has no positive int32 counterpart.
bool WeightedLit::comp_variable_des_var(const WeightedLit& a, const WeightedLit& b) {
    return std::abs(static_cast<int64_t>(a.lit)) > std::abs(static_cast<int64_t>(b.lit));
}

void WeightedLit::to_string(std::string& out) const {
    appendf(out, "%" PRId64 "%s%d", weight, weight < 0 ? " ~" : " ", lit);
}

PBConstraint::PBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound)
    : weighted_literals_(literals), comparator(comparator) {
    // LEQ fills only leq and GEQ only geq, the other bound keeping its default 0; BOTH passes the
    // two tests and sets both to the same value, which makes an equality.
    if (comparator != Comparator::LEQ) geq = bound;
    if (comparator != Comparator::GEQ) leq = bound;
}

PBConstraint::PBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq)
    : leq(leq), geq(geq), weighted_literals_(literals), comparator(comparator) {}

void PBConstraint::add_conditionals(std::vector<int32_t> lits) {
    conditionals.insert(conditionals.end(), lits.begin(), lits.end());
}

std::string wide_text(wide_weight v) {
    if (fits_int64(v)) return std::to_string(static_cast<int64_t>(v));
    const bool negative = v < 0;
    // Negating as unsigned wraps around instead of overflowing, so even the smallest 128-bit value
    // yields its correct magnitude.
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    // Digits come out lowest first, hence the insertion at the front. Zero would give an empty
    // string here, but it fits int64 and has already returned above.
    while (u) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return negative ? "-" + digits : digits;
}

namespace {
// Adds the weights of one sign and checks the range only on the final sum, since the wide total
// cannot overflow on the way. Weights 3, -2, 0 and 5 give 8 for positive and -2 otherwise.
int64_t checked_sum(const PBConstraint& c, bool positive) {
    wide_weight s = 0;
    for (const auto& wl : c.get_weighted_literals())
        if ((wl.weight >= 0) == positive) s += wl.weight;
    if (!fits_int64(s)) {
        std::string text;
        c.to_string2(text);
        throw std::overflow_error("c [PBL] error: the " + std::string(positive ? "non-negative" : "negative") +
                                  " weights of " + text + " sum to " + wide_text(s) + ", beyond 64 bits");
    }
    return static_cast<int64_t>(s);
}
}  // namespace

int64_t PBConstraint::get_max_sum() const { return checked_sum(*this, true); }

int64_t PBConstraint::get_min_sum() const { return checked_sum(*this, false); }

// Keeps the upper bound alone, with geq reset to 0. The conditionals are copied separately because
// the constructor does not take them; without that step the half would hold unconditionally.
PBConstraint PBConstraint::get_leq_constraint() const {
    PBConstraint c(weighted_literals_, Comparator::LEQ, leq, 0);
    c.conditionals = conditionals;
    return c;
}

PBConstraint PBConstraint::get_geq_constraint() const {
    PBConstraint c(weighted_literals_, Comparator::GEQ, 0, geq);
    c.conditionals = conditionals;
    return c;
}

void PBConstraint::to_string(std::string& out) const {
    for (const auto& wl : weighted_literals_) appendf(out, "[%d, %" PRId64 "]  ", wl.lit, wl.weight);
}

void PBConstraint::to_string2(std::string& out) const {
    if (comparator == Comparator::BOTH) appendf(out, "%" PRId64 " <= ", geq);
    for (const auto& wl : weighted_literals_) {
        if (wl.weight > 0) out += '+';
        if (wl.weight != 1) appendf(out, "%" PRId64, wl.weight);
        appendf(out, "x%d", wl.lit);
    }
    if (comparator == Comparator::GEQ)
        appendf(out, " >= %" PRId64, geq);
    else
        appendf(out, " <= %" PRId64, leq);
}

// Weights 3 on literal 1 and -2 on literal -4 with LEQ 5 give "3 x1 +-2 -x4 =< 5": the sign of a
// literal goes before the x, the sign of a weight stays with its number.
std::string print_text(const std::vector<WeightedLit>& literals, const std::vector<int32_t>& conditionals,
                       Comparator comparator, int64_t leq, int64_t geq, bool with_conditionals) {
    std::string s;
    if (literals.empty()) return "TRUE";
    if (with_conditionals && !conditionals.empty()) {
        s += "[";
        for (int32_t c : conditionals) s += std::to_string(c) + ",";
        s += "] => ";
    }
    for (size_t i = 0; i < literals.size(); ++i) {
        const auto& wl = literals[i];
        s += std::to_string(wl.weight);
        if (wl.lit >= 0)
            s += " x" + std::to_string(wl.lit);
        else
            s += " -x" + std::to_string(-static_cast<int64_t>(wl.lit));
        if (i + 1 < literals.size()) s += " +";
    }
    switch (comparator) {
        case Comparator::LEQ: s += " =< " + std::to_string(leq); break;
        case Comparator::GEQ: s += " >= " + std::to_string(geq); break;
        case Comparator::BOTH: s += " >= " + std::to_string(geq) + " =< " + std::to_string(leq); break;
    }
    return s;
}

namespace {
void log_as(bool as_error, const std::string& text) {
    if (as_error)
        log_e(text);
    else
        log_i(text);
}
}  // namespace

void PBConstraint::print(bool as_error) const {
    log_as(as_error, print_text(weighted_literals_, conditionals, comparator, leq, geq, true));
}

void PBConstraint::print_nonl(bool as_error) const {
    log_as(as_error, print_text(weighted_literals_, conditionals, comparator, leq, geq, false) + " ");
}

void PBConstraint::print_geq(bool as_error) const {
    if (comparator != Comparator::LEQ) {
        print(false);
        return;
    }
    if (weighted_literals_.empty()) {
        log_as(as_error, "TRUE");
        return;
    }
    // An upper bound is turned into a lower one by negating both sides, the minus signs being
    // written as text: 3 x1 + 2 x2 =< 4 becomes "-3 x1 -2 x2 >= -4 ;".
    std::string s = "-";
    for (size_t i = 0; i < weighted_literals_.size(); ++i) {
        const auto& wl = weighted_literals_[i];
        s += std::to_string(wl.weight);
        if (wl.lit >= 0)
            s += " x" + std::to_string(wl.lit);
        else
            s += " ~x" + std::to_string(-static_cast<int64_t>(wl.lit));
        if (i + 1 < weighted_literals_.size()) s += " -";
    }
    // -leq in wide arithmetic: the negation of the smallest int64 has no int64 form
    s += " >= " + wide_text(-static_cast<wide_weight>(leq)) + " ;";
    log_as(as_error, s);
}

}  // namespace PBL
