// Arrays of expressions.

#include <stdexcept>

#include "bxpr/array.h"

namespace bxpr {

namespace {

// Largest element count a vector of shared expressions may hold.
constexpr uint64_t max_items = (uint64_t{1} << 60) - 1;

[[noreturn]] void too_long() { throw std::length_error("vector too long"); }

// Testing b first keeps max_items - b from wrapping round. Once both tests pass, the sum is at
// most max_items, so the addition cannot overflow either.
uint64_t checked_sum(uint64_t a, uint64_t b) {
    if (b > max_items || a > max_items - b) too_long();
    return a + b;
}

// Negative indexes count from the end, and an index still out of range becomes 0 instead of an
// error. With n = 4, -1 gives 3, while 4 and -5 both give 0. Callers must rule out n = 0 first,
// since 0 is then no valid index either.
size_t norm_index(int32_t k, size_t n) {
    int64_t i = k < 0 ? int64_t{k} + static_cast<int64_t>(n) : int64_t{k};
    if (i < 0 || static_cast<uint64_t>(i) >= n) i = 0;
    return static_cast<size_t>(i);
}

void require_items(const ExprVec& v) {
    if (v.empty()) throw std::out_of_range("array is empty");
}

// Applies f to every element, but one null element or one null result makes the whole result a
// null pointer; what was collected so far is dropped.
ArrayPtr mapped(const ExprVec& items, const auto& f) {
    ExprVec out;
    out.reserve(items.size());
    for (const auto& x : items) {
        ExprPtr y = x ? f(x) : ExprPtr{};
        if (!y) return {};
        out.push_back(std::move(y));
    }
    return std::make_unique<Array>(std::move(out));
}

// Combines the elements both arrays have and copies the rest of the longer one unchanged, without
// applying op to it. With lengths 3 and 5, elements 0 to 2 are combined and 3 and 4 are copied,
// even for and_.
ArrayPtr elementwise(const ExprVec& a, const ExprVec& b, ExprPtr (*op)(const ExprVec&)) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    const size_t m = a.size() < b.size() ? a.size() : b.size();
    ExprVec out;
    out.reserve(n);
    for (size_t i = 0; i < m; ++i) out.push_back(op({a[i], b[i]}));
    const ExprVec& longer = a.size() > b.size() ? a : b;
    for (size_t i = m; i < n; ++i) out.push_back(longer[i]);
    return std::make_unique<Array>(std::move(out));
}

ExprPtr negated(const ExprPtr& e) { return e ? e->invert() : ExprPtr{}; }

}  // namespace

Array::Array(const ExprVec& items) : items_(items) {}
Array::Array(ExprVec&& items) : items_(std::move(items)) {}
Array::Array(std::initializer_list<ExprPtr> items) : items_(items) {}

const ExprPtr& Array::get_item(int32_t index) const {
    // Must come before norm_index, which would give index 0 for an empty vector.
    require_items(items_);
    return items_[norm_index(index, items_.size())];
}

void Array::set_item(int32_t index, const ExprPtr& x) {
    require_items(items_);
    items_[norm_index(index, items_.size())] = x;
}

ExprVec Array::get_slice(int32_t start, int32_t stop) const {
    const size_t n = items_.size();
    // The two ends are handled differently: a start equal to the length falls back to 0, while a
    // stop equal to the length is kept. With 4 elements, (1, -1) gives elements 1 and 2, (1, 4)
    // gives 1 to 3, (0, 9) gives nothing, and (1, 9) throws because the stop becomes 0 and lies
    // before the start.
    const size_t b = n ? norm_index(start, n) : 0;
    int64_t e = stop < 0 ? int64_t{stop} + static_cast<int64_t>(n) : int64_t{stop};
    if (e < 0 || static_cast<uint64_t>(e) > n) e = 0;
    if (static_cast<size_t>(e) < b) too_long();
    return ExprVec(items_.begin() + static_cast<std::ptrdiff_t>(b), items_.begin() + e);
}

std::string Array::to_string() const {
    std::string s = "(";
    for (const auto& x : items_) {
        // A null element prints as nothing but keeps its separator, so positions can still be
        // counted. The separator also follows the last element, as in "(a, b, )".
        if (x) x->op_lsh(s);
        s += ", ";
    }
    s += ')';
    return s;
}

ArrayPtr Array::invert() const {
    return mapped(items_, [](const ExprPtr& x) { return x->invert(); });
}

ArrayPtr Array::simplify() const {
    return mapped(items_, [](const ExprPtr& x) { return x->simplify(); });
}

ArrayPtr Array::compose(const Subst& s) const {
    return mapped(items_, [&s](const ExprPtr& x) { return x->compose(s); });
}

ArrayPtr Array::restrict(const Point& p) const {
    return mapped(items_, [&p](const ExprPtr& x) { return x->restrict_(p); });
}

ArrayPtr Array::restrict2(const std::vector<VarPtr>& xs, const std::vector<ConstPtr>& cs) const {
    Point p;
    // Pairs variables with constants by position; what is left over in the longer list is ignored.
    const size_t n = xs.size() < cs.size() ? xs.size() : cs.size();
    for (size_t i = 0; i < n; ++i) p.emplace(xs[i], cs[i]);
    return restrict(p);
}

bool Array::equiv(const Array& other) const {
    if (items_.size() != other.items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i) {
        // Two expressions are equivalent exactly when no assignment makes their xor true. This
        // costs up to one solver run per element and stops at the first difference.
        if (bxpr::xor_({items_[i], other.items_[i]})->sat().first) return false;
    }
    return true;
}

ArrayPtr Array::or_(const Array& other) const { return elementwise(items_, other.items_, bxpr::or_); }
ArrayPtr Array::and_(const Array& other) const { return elementwise(items_, other.items_, bxpr::and_); }
ArrayPtr Array::xor_(const Array& other) const { return elementwise(items_, other.items_, bxpr::xor_); }

ArrayPtr Array::plus(const Array& other) const {
    ExprVec out;
    out.reserve(checked_sum(items_.size(), other.items_.size()));
    out.insert(out.end(), items_.begin(), items_.end());
    out.insert(out.end(), other.items_.begin(), other.items_.end());
    return std::make_unique<Array>(std::move(out));
}

ArrayPtr Array::mul(uint64_t count) const {
    const uint64_t n = items_.size();
    if (count == 0 || n == 0) return std::make_unique<Array>();
    // Dividing instead of multiplying keeps the test itself from overflowing; n is not 0 here
    // because of the return above.
    if (count > max_items / n) too_long();
    ExprVec out;
    out.reserve(count * n);
    for (uint64_t k = 0; k < count; ++k) out.insert(out.end(), items_.begin(), items_.end());
    return std::make_unique<Array>(std::move(out));
}

ArrayPtr operator*(uint64_t count, const Array& a) { return a.mul(count); }

ArrayPtr Array::zext(uint64_t count) const {
    ExprVec out;
    out.reserve(checked_sum(items_.size(), count));
    out.insert(out.end(), items_.begin(), items_.end());
    // Element 0 is the lowest bit, so zeros added at the end are high bits and the unsigned value
    // stays the same.
    out.insert(out.end(), count, zero());
    return std::make_unique<Array>(std::move(out));
}

ArrayPtr Array::sext(uint64_t count) const {
    if (items_.empty()) throw std::invalid_argument("sext of an empty array");
    ExprVec out;
    out.reserve(checked_sum(items_.size(), count));
    out.insert(out.end(), items_.begin(), items_.end());
    // Repeats the top element, the sign bit of a two's complement number; the copies share one
    // expression.
    out.insert(out.end(), count, items_.back());
    return std::make_unique<Array>(std::move(out));
}

ExprPtr Array::or_reduce() const { return bxpr::or_(items_); }
ExprPtr Array::and_reduce() const { return bxpr::and_(items_); }
ExprPtr Array::xor_reduce() const { return bxpr::xor_(items_); }
ExprPtr Array::nor_reduce() const { return negated(or_reduce()); }
ExprPtr Array::nand_reduce() const { return negated(and_reduce()); }
ExprPtr Array::xnor_reduce() const { return negated(xor_reduce()); }

// The shift-in enters at the low end and the top k elements fall out. Shifting (a, b, c, d) with
// (x, y) gives the result (x, y, a, b) and the shifted-out part (c, d).
ArrayPair Array::lsh(const Array& t) const {
    const size_t n = items_.size(), k = t.items_.size();
    if (k > n) throw std::invalid_argument("shift-in longer than the array");
    ExprVec result(t.items_.begin(), t.items_.end());
    result.insert(result.end(), items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n - k));
    ExprVec out(items_.begin() + static_cast<std::ptrdiff_t>(n - k), items_.end());
    return {std::make_unique<Array>(std::move(result)), std::make_unique<Array>(std::move(out))};
}

// The lowest k elements fall out and the shift-in is appended at the top: (a, b, c, d) with (x, y)
// gives (a, b) shifted out and (c, d, x, y) as the result. The pair order is the reverse of lsh.
ArrayPair Array::rsh(const Array& t) const {
    const size_t n = items_.size(), k = t.items_.size();
    if (k > n) throw std::invalid_argument("shift-in longer than the array");
    ExprVec out(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(k));
    ExprVec result(items_.begin() + static_cast<std::ptrdiff_t>(k), items_.end());
    result.insert(result.end(), t.items_.begin(), t.items_.end());
    return {std::make_unique<Array>(std::move(out)), std::make_unique<Array>(std::move(result))};
}

ArrayPair Array::arsh(uint64_t k) const {
    const size_t n = items_.size();
    if (k > n) throw std::invalid_argument("shift count above the array length");
    // Needed before items_.back() below, which is undefined on an empty vector; k can only be 0
    // here.
    if (n == 0) return {std::make_unique<Array>(), std::make_unique<Array>()};
    // A right shift whose shift-in is k copies of the top element: (a, b, c, d) with k = 2 gives
    // (a, b) shifted out and (c, d, d, d) as the result.
    return rsh(Array(ExprVec(static_cast<size_t>(k), items_.back())));
}

}  // namespace bxpr
