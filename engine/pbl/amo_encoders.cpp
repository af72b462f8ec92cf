/*
 * Writes clauses that let at most one of a constraint's literals be true, using pairwise, nested,
 * ladder, binary, bimander, commander and product schemes. Weights and the upper bound are not
 * looked at, so the constraint must already be of at-most-one form. An encode call opens with
 * open_frame, which pushes the conditionals and copies the literals, and closes by popping the
 * same number of conditionals. The cost estimates predict clause counts without touching the real
 * formula. Literal lists and groups are members reused between calls, so one encoder object cannot
 * run two encodes at once.
 */
#include "pbl/amo_encoders.h"

#include <cmath>
#include <string>

#include "pbl/pb_log.h"

namespace PBL {

namespace {

// Literals of the constraint into `out`; pushes the conditionals, logs the
// encoder's line and adds the at-least-one clause of an exactly-one constraint.
size_t open_frame(const SimplePBConstraint& c, ClauseDatabase& formula, const PBConfigClass& config,
                  const char* text, std::vector<int32_t>& out, bool exactly_one_clause) {
    // The conditionals go on first so that the at-least-one clause below falls under them too. The
    // returned count is what the caller must pop.
    formula.add_conditionals(c.get_conditionals());
    if (config.print_used_encodings) log_i(text);
    out.clear();
    for (const auto& wl : c.get_weighted_literals()) out.push_back(wl.lit);
    if (exactly_one_clause && c.get_comparator() == Comparator::BOTH && c.get_geq() == 1) formula.add_clause(out);
    return c.get_conditionals().size();
}

// Writes m(m - 1)/2 clauses, 6 for four literals. The test i + 1 < m, unlike i < m - 1, does not
// wrap around for an empty list.
void pairwise(const int32_t* y, size_t m, ClauseDatabase& formula) {
    for (size_t i = 0; i + 1 < m; ++i)
        for (size_t j = i + 1; j < m; ++j) formula.add_short_clause(-y[i], -y[j]);
}

void pairwise(const std::vector<int32_t>& y, ClauseDatabase& formula) { pairwise(y.data(), y.size(), formula); }

// Neighbouring values differ in exactly one bit: 0, 1, 2, 3 become 0, 1, 3, 2. The binary and
// bimander codes rely on this to merge two codes into one.
int32_t gray(int32_t t) { return t ^ (t >> 1); }

// Number of bits needed to tell n things apart: 0 for one, 3 for five.
int32_t ceil_log2(int64_t n) {
    if (n <= 1) return 0;
    return static_cast<int32_t>(std::ceil(std::log2(static_cast<double>(n))));
}

void warn_below(const char* name, int32_t value, int32_t used) {
    log_i(std::string("c warning: ") + name + " " + std::to_string(value) + " is below " + std::to_string(used) +
          ", " + std::to_string(used) + " is used");
}

}  // namespace

// ---------------------------------------------------------------------------
// pairwise

void Naive_amo_encoder::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager&) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with naive amo encoder", literals, true);
    pairwise(literals, formula);
    formula.pop_conditionals(pushed);
}

int64_t Naive_amo_encoder::cost_estimate(const SimplePBConstraint& c) {
    const double n = c.get_n();
    // Gives n(n + 1)/2, a little above the n(n - 1)/2 pairs written: 10 against 6 for n = 4.
    return static_cast<int64_t>(std::floor((n * n + n) * 0.5));
}

// ---------------------------------------------------------------------------
// nested

void AMO_Encoder::encode_intern(std::vector<int32_t>& lits, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t m = lits.size();
    // The cut-off also ends the recursion: splitting three literals would give a part of three
    // again.
    if (m <= 4) {
        pairwise(lits, formula);
        return;
    }
    // The new variable links the halves. A true literal in the first half forces c false, which
    // makes -c true in the second half and so forces all its other literals false; the reverse
    // holds as well.
    const int32_t c = aux.get_variable();
    const size_t half = m / 2;
    std::vector<int32_t> first(lits.begin(), lits.begin() + static_cast<std::ptrdiff_t>(half));
    first.push_back(c);
    std::vector<int32_t> second(lits.begin() + static_cast<std::ptrdiff_t>(half), lits.end());
    second.push_back(-c);
    encode_intern(first, formula, aux);
    encode_intern(second, formula, aux);
}

void AMO_Encoder::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with nested amo encoder", literals, true);
    encode_intern(literals, formula, aux);
    formula.pop_conditionals(pushed);
}

namespace {
// Follows the recursion of encode_intern, whose parts have m/2 + 1 and (m + 1)/2 + 1 literals.
// Five literals split into 3 and 4, giving 3 + 6 = 9 clauses against 10 pairwise. The at-least-one
// clause is not counted.
int64_t nested_count(int64_t m) {
    if (m <= 1) return 0;
    if (m == 2) return 1;
    if (m == 3) return 3;
    if (m == 4) return 6;
    return nested_count(m / 2 + 1) + nested_count((m + 1) / 2 + 1);
}
}  // namespace

int64_t AMO_Encoder::cost_estimate(const SimplePBConstraint& c) { return nested_count(c.get_n()); }

// ---------------------------------------------------------------------------
// ladder

void BDD_Seq_Amo::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with BDD Seq Amo", literals, true);
    const size_t n = literals.size();
    // A single literal needs no clauses, and the index n - 2 below would be out of range.
    if (n >= 2) {
        ladder.clear();
        for (size_t i = 0; i + 1 < n; ++i) ladder.push_back(aux.get_variable());
        const std::vector<int32_t>& x = literals;
        const std::vector<int32_t>& s = ladder;
        // s[i] is true once any of x[0] to x[i] is true: x[i] sets it, it carries on to s[i + 1],
        // and it forbids x[i + 1]. With three literals, x[0] sets s[0] and through it s[1], which
        // rule out x[1] and x[2].
        for (size_t i = 0; i + 2 < n; ++i) {
            formula.add_short_clause(s[i], -x[i]);
            formula.add_short_clause(-s[i], s[i + 1]);
            formula.add_short_clause(-s[i], -x[i + 1]);
        }
        // The last rung has no successor, so its carry clause is left out. That makes 3(n - 2) + 2
        // = 3n - 4 clauses, the figure cost_estimate returns.
        formula.add_short_clause(s[n - 2], -x[n - 2]);
        formula.add_short_clause(-s[n - 2], -x[n - 1]);
    }
    formula.pop_conditionals(pushed);
}

int64_t BDD_Seq_Amo::cost_estimate(const SimplePBConstraint& c) { return 3 * static_cast<int64_t>(c.get_n()) - 4; }

// ---------------------------------------------------------------------------
// binary

void Binary_AMO_Encoder::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with binary amo", literals, true);
    const int32_t n = static_cast<int32_t>(literals.size());
    // An empty list would make k 2 and read a literal that is not there.
    if (n > 0) {
        nBits = ceil_log2(n);
        two_pow_nbits = 1 << nBits;
        // There are 2^nBits codes for n literals, and the spare ones are used up by giving the
        // first literals two codes each. For n = 5 there are 8 codes and k = 6: three literals
        // take the pairs 0-1, 2-3 and 4-5, the last two take 6 and 7.
        k = 2 * (two_pow_nbits - n);
        bits.clear();
        for (int32_t b = 0; b < nBits; ++b) bits.push_back(aux.get_variable());
        size_t li = 0;
        int32_t t = 0;
        while (t < k) {
            const int32_t x = literals[li++];
            const int32_t g0 = gray(t), g1 = gray(t + 1);
            for (int32_t b = 0; b < nBits; ++b) {
                // The bit in which the pair's two codes differ is left free, saving one clause for
                // this literal. The remaining bits still differ from those of every other literal,
                // so two true literals would need opposite values of some bit.
                if (((g0 >> b) & 1) != ((g1 >> b) & 1)) continue;
                formula.add_short_clause(-x, ((g0 >> b) & 1) ? bits[b] : -bits[b]);
            }
            t += 2;
        }
        while (t < two_pow_nbits) {
            const int32_t x = literals[li++];
            const int32_t g = gray(t);
            for (int32_t b = 0; b < nBits; ++b) formula.add_short_clause(-x, ((g >> b) & 1) ? bits[b] : -bits[b]);
            t += 1;
        }
    }
    formula.pop_conditionals(pushed);
}

int64_t Binary_AMO_Encoder::cost_estimate(const SimplePBConstraint& c) {
    const int32_t n = c.get_n();
    // Counts nBits clauses for each literal, so it ignores the savings from paired codes: 15 for n
    // = 5, where encode writes 3 * 2 + 2 * 3 = 12.
    return static_cast<int64_t>(ceil_log2(n) * n);
}

// ---------------------------------------------------------------------------
// bimander

void Bimander_amo_encoding::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with bimander amo", literals, true);
    const int32_t n = static_cast<int32_t>(literals.size());
    // m is the number of groups. The two computed choices give 0 for an empty constraint, which
    // the test below catches.
    switch (config->bimander_m_is) {
        case BIMANDER_M_IS::N_HALF: m = (n + 1) / 2; break;
        case BIMANDER_M_IS::N_SQRT: m = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(n)))); break;
        default:
            m = config->bimander_m;
            if (m < 1) {
                warn_below("bimander_m", m, 1);
                m = 1;
            }
            break;
    }
    if (n > 0 && m > 0) {
        groups.resize(static_cast<size_t>(m));
        for (auto& g : groups) g.clear();
        // Group sizes are recomputed from what is left, so they differ by at most one. Seven
        // literals in three groups give ends 3, 5 and 7, that is sizes 3, 2 and 2.
        int32_t end = (n + m - 1) / m;
        int32_t pos = 0;
        int32_t g = 0;
        while (pos < n) {
            for (; pos < end && pos < n; ++pos) groups[static_cast<size_t>(g)].push_back(literals[pos]);
            ++g;
            // The last group takes all that remains, so pos reaches n before m - g can become 0
            // and divide. With more groups than literals the surplus groups stay empty and add no
            // clauses.
            if (pos < n) end += (n - pos + (m - g) - 1) / (m - g);
        }
        // Pairs exclude each other inside a group; the codes below exclude literals of different
        // groups.
        for (const auto& grp : groups) pairwise(grp, formula);
        nBits = ceil_log2(m);
        two_pow_nbits = 1 << nBits;
        // Same code sharing as in the binary encoder, but a code belongs to a group and is implied
        // by each of its literals. A single group needs no bits and leaves plain pairwise clauses.
        k = 2 * (two_pow_nbits - m);
        bits.clear();
        for (int32_t b = 0; b < nBits; ++b) bits.push_back(aux.get_variable());
        size_t gi = 0;
        int32_t t = 0;
        auto code_clauses = [&](const std::vector<int32_t>& grp, int32_t b, bool one) {
            for (int32_t y : grp) formula.add_short_clause(-y, one ? bits[b] : -bits[b]);
        };
        while (t < k) {
            const auto& grp = groups[gi++];
            const int32_t g0 = gray(t), g1 = gray(t + 1);
            for (int32_t b = 0; b < nBits; ++b)
                if (((g0 >> b) & 1) == ((g1 >> b) & 1)) code_clauses(grp, b, (g0 >> b) & 1);
            t += 2;
        }
        while (t < two_pow_nbits) {
            const auto& grp = groups[gi++];
            const int32_t gc = gray(t);
            for (int32_t b = 0; b < nBits; ++b) code_clauses(grp, b, (gc >> b) & 1);
            t += 1;
        }
    }
    formula.pop_conditionals(pushed);
}

int64_t Bimander_amo_encoding::cost_estimate(const SimplePBConstraint& c) {
    const double n = c.get_n();
    double mm;
    switch (config->bimander_m_is) {
        case BIMANDER_M_IS::N_HALF: mm = std::ceil(n * 0.5); break;
        case BIMANDER_M_IS::N_SQRT: mm = std::ceil(std::sqrt(n)); break;
        default: mm = config->bimander_m < 1 ? 1.0 : static_cast<double>(config->bimander_m); break;
    }
    // Reached with 0 for an empty constraint; returning here avoids the division below.
    if (mm <= 0) return 0;
    const double lg = mm <= 1 ? 0.0 : std::ceil(std::log2(mm));
    // Code clauses plus pairs inside groups. For n = 8 and four groups this is 16 + 8 - 4 = 20,
    // which matches four groups of two: 4 pairs and 16 code clauses.
    return static_cast<int64_t>(lg * n + std::ceil(n * n / (2 * mm)) - std::ceil(n * 0.5));
}

// ---------------------------------------------------------------------------
// commander

commander_encoding::commander_encoding(std::shared_ptr<PBConfigClass> cfg)
    : Encoder(std::move(cfg)), k(config->commander_encoding_k) {}

void commander_encoding::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    // The at-least-one clause is declined here because the last step writes it over whatever
    // literals remain at the top.
    const size_t pushed = open_frame(c, formula, *config, "c encode with command encoder amo", current_literals, false);
    int32_t kk = k;
    if (kk < 2) {
        warn_below("commander_encoding_k", kk, 2);
        // Groups of one would give as many commanders as literals, and the loop would never shrink
        // the list.
        kk = 2;
    }
    // Tells whether a group without a true literal must be reported upwards; on the first level
    // only an exactly-one constraint needs that.
    bool flag = c.get_comparator() == Comparator::BOTH && c.get_geq() == 1;
    const size_t gk = static_cast<size_t>(kk);
    while (current_literals.size() > gk) {
        next_literals.clear();
        group.clear();
        for (size_t i = 0; i < current_literals.size(); ++i) {
            group.push_back(current_literals[i]);
            // Closes a group when it is full or the literals run out: seven literals with k = 3
            // form groups of 3, 3 and 1 and leave three commanders.
            if (i % gk == gk - 1 || i + 1 == current_literals.size()) {
                pairwise(group, formula);
                const int32_t cv = aux.get_variable();
                // The commander literal is -cv, so cv true means that the group is all false. A
                // true member forces -cv, and two such groups clash on the next level.
                next_literals.push_back(-cv);
                if (flag) {
                    group.push_back(cv);
                    // Adds the other direction: if no member is true, cv must be.
                    formula.add_clause(group);
                    group.pop_back();
                }
                for (int32_t y : group) formula.add_short_clause(-cv, -y);
                group.clear();
            }
        }
        current_literals.swap(next_literals);
        // Above the first level exactly one commander may be demanded even for an at-most-one
        // constraint. A first-level group with no true literal can still raise its commander, so
        // no original literal is forced.
        flag = true;
    }
    pairwise(current_literals, formula);
    if (flag) formula.add_clause(current_literals);
    formula.pop_conditionals(pushed);
}

int64_t commander_encoding::cost_estimate(const SimplePBConstraint& c) {
    const double kk = config->commander_encoding_k < 2 ? 2.0 : static_cast<double>(config->commander_encoding_k);
    const double n = c.get_n();
    const double q = 1.0 / kk;
    // Approximates the number of groups over all levels, n/k + n/k^2 and so on, which sums to n/(k
    // - 1). Each is charged k(k - 1)/2 pairs, k links and one long clause. For n = 9 and k = 3
    // that is 4 * 7 = 28.
    const int64_t a = static_cast<int64_t>((n * q) / (1.0 - q));
    const int64_t b = static_cast<int64_t>((kk + 1) * kk * 0.5 + 1);
    return a * b;
}

// ---------------------------------------------------------------------------
// k-product

k_Product::k_Product(std::shared_ptr<PBConfigClass> cfg)
    : Encoder(std::move(cfg)),
      minimum_lit_count_for_splitting(config->k_product_minimum_lit_count_for_splitting),
      k(config->k_product_k) {}

void k_Product::encode_intern(const std::vector<int32_t>& lits, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t m = lits.size();
    // A pair v, -v comes from a dimension of size two below and excludes itself without a clause.
    if (m <= 1 || (m == 2 && lits[0] == -lits[1])) return;
    if (static_cast<int64_t>(m) < minimum_lit_count_for_splitting) {
        pairwise(lits, formula);
        return;
    }
    const int32_t kk = k < 2 ? 2 : k;
    std::vector<std::vector<int32_t>> dims(static_cast<size_t>(kk));
    double x = static_cast<double>(m);
    for (int32_t d = 0; d + 1 < kk; ++d) {
        // Sizes are rounded up, so the grid has at least m cells and no two literals share one.
        // Ten literals in two dimensions give 4 and then ceil(10 / 4) = 3, that is 12 cells.
        const int64_t s = static_cast<int64_t>(std::ceil(std::pow(x, 1.0 / kk)));
        if (s == 2) {
            // One variable in both signs serves as a dimension of two, saving a variable and the
            // clause between them.
            const int32_t v = aux.get_variable();
            dims[d] = {v, -v};
        } else {
            for (int64_t i = 0; i < s; ++i) dims[d].push_back(aux.get_variable());
        }
        x = std::ceil(x / static_cast<double>(s));
    }
    const int64_t last = static_cast<int64_t>(x);
    for (int64_t i = 0; i < last; ++i) dims[kk - 1].push_back(aux.get_variable());
    for (size_t j = 0; j < m; ++j) {
        size_t e = 1;
        for (const auto& dim : dims) {
            // Reads j as a mixed-radix number with one digit per dimension: in the 4 by 3 grid, j
            // = 5 gets coordinates 1 and 1. Two different literals differ in some coordinate, so
            // at most one value per dimension leaves at most one literal.
            formula.add_short_clause(-lits[j], dim[(j / e) % dim.size()]);
            e *= dim.size();
        }
    }
    for (const auto& dim : dims) encode_intern(dim, formula, aux);
}

void k_Product::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t pushed = open_frame(c, formula, *config, "c encode with k-product amo", literals, true);
    if (k < 2) warn_below("k_product_k", k, 2);
    encode_intern(literals, formula, aux);
    formula.pop_conditionals(pushed);
}

int64_t k_Product::cost_estimate(const SimplePBConstraint& c) {
    const double n = c.get_n();
    // For two dimensions a closed formula is used: 2n + 4 sqrt(n) + n^(1/4), which is 50 for n =
    // 16.
    if (config->k_product_k == 2) return static_cast<int64_t>(std::ceil(std::pow(n, 0.25) + (4 * std::sqrt(n) + 2 * n)));
    CountingClauseDatabase counter(config);
    // Other values of k are measured by a trial encoding into a counting database. Its own
    // variable manager keeps the trial from using up variables of the real formula.
    AuxVarManager aux(1000000);
    std::vector<int32_t> lits;
    for (const auto& wl : c.get_weighted_literals()) lits.push_back(wl.lit);
    if (c.get_comparator() == Comparator::BOTH) counter.add_clause(lits);
    encode_intern(lits, counter, aux);
    return counter.clause_count;
}

// ---------------------------------------------------------------------------

void AMOIncrementalData::encode_new_geq(int64_t, ClauseDatabase& formula, AuxVarManager&,
                                        std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    // The bound is ignored: under at most one, the only lower bound left to add is 1, which is
    // this single clause.
    formula.add_clause(literals);
    formula.pop_conditionals(conditionals.size());
}

// The at-most-one clauses are already in the formula, so an upper bound of 1 or more asks for
// nothing new.
void AMOIncrementalData::encode_new_leq(int64_t, ClauseDatabase&, AuxVarManager&, std::vector<int32_t>) {}

}  // namespace PBL
