#pragma once
// Weighted literals and pseudo-Boolean constraints.

#include <cstdint>
#include <string>
#include <vector>

namespace PBL {

// Weight sums and shifted bounds: two int64 weights or bounds never overflow it.
using wide_weight = __int128;

inline bool fits_int64(wide_weight v) noexcept { return v >= INT64_MIN && v <= INT64_MAX; }
// The value, or the nearest int64 when it lies outside.
inline int64_t saturated_int64(wide_weight v) noexcept {
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<int64_t>(v);
}
std::string wide_text(wide_weight v);

class WeightedLit {
public:
    WeightedLit() = default;
    WeightedLit(int32_t lit, int64_t weight) : lit(lit), weight(weight) {}
    WeightedLit(const WeightedLit&) = default;
    WeightedLit& operator=(const WeightedLit&) = default;
    virtual ~WeightedLit() = default;

    int32_t lit = 0;
    int64_t weight = 0;

    // Literal only; the weight takes no part.
    bool operator<(const WeightedLit& o) const { return lit < o.lit; }
    bool operator>(const WeightedLit& o) const { return lit > o.lit; }
    bool operator==(const WeightedLit& o) const { return lit == o.lit; }
    bool operator!=(const WeightedLit& o) const { return lit != o.lit; }

    static bool comp_variable_asc(const WeightedLit& a, const WeightedLit& b) { return a.weight < b.weight; }
    static bool comp_variable_des(const WeightedLit& a, const WeightedLit& b) { return a.weight > b.weight; }
    static bool comp_variable_des_var(const WeightedLit& a, const WeightedLit& b);

    // Appends "<weight> <lit>", or "<weight> ~<lit>" for a negative weight.
    void to_string(std::string& out) const;
};

enum class Comparator : int32_t { LEQ = 0, GEQ = 1, BOTH = 2 };

class PBConstraint {
public:
    PBConstraint() = default;
    PBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound);
    PBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq);
    PBConstraint(const PBConstraint&) = default;
    PBConstraint& operator=(const PBConstraint&) = default;
    virtual ~PBConstraint() = default;

    virtual void print_geq(bool as_error) const;
    virtual void print(bool as_error) const;
    virtual void print_nonl(bool as_error) const;

    int64_t get_leq() const { return leq; }
    void set_leq(int64_t v) { leq = v; }
    int64_t get_geq() const { return geq; }
    void set_geq(int64_t v) { geq = v; }
    Comparator get_comparator() const { return comparator; }
    void set_comparator(Comparator c) { comparator = c; }
    std::vector<WeightedLit>& get_weighted_literals() { return weighted_literals_; }
    const std::vector<WeightedLit>& get_weighted_literals() const { return weighted_literals_; }
    std::vector<WeightedLit>& weighted_literals() { return weighted_literals_; }
    const std::vector<WeightedLit>& weighted_literals() const { return weighted_literals_; }
    std::vector<int32_t>& get_conditionals() { return conditionals; }
    const std::vector<int32_t>& get_conditionals() const { return conditionals; }
    int32_t get_n() const { return static_cast<int32_t>(weighted_literals_.size()); }

    void add_conditional(int32_t lit) { conditionals.push_back(lit); }
    void add_conditionals(std::vector<int32_t> lits);
    void clear_conditionals() { conditionals.clear(); }

    // Sum of the non-negative weights; sum of the negative weights. A sum
    // outside int64 throws std::overflow_error naming the constraint.
    int64_t get_max_sum() const;
    int64_t get_min_sum() const;

    PBConstraint get_leq_constraint() const;
    PBConstraint get_geq_constraint() const;

    // Appends "[lit, weight]  " per weighted literal.
    void to_string(std::string& out) const;
    // Appends the inequality, e.g. "1 <= +3x1+x-2-2x4 <= 5".
    void to_string2(std::string& out) const;

    int64_t leq = 0;
    int64_t geq = 0;

protected:
    // Named with a trailing underscore: weighted_literals() is the accessor.
    std::vector<WeightedLit> weighted_literals_;

public:
    Comparator comparator = Comparator::LEQ;
    std::vector<int32_t> conditionals;
};

// Text of print / print_nonl without logging (shared with the incremental constraint).
std::string print_text(const std::vector<WeightedLit>& literals, const std::vector<int32_t>& conditionals,
                       Comparator comparator, int64_t leq, int64_t geq, bool with_conditionals);

}  // namespace PBL
