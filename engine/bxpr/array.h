// Ordered sequences of expressions used as bit vectors (element 0 lowest).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "bxpr/expr.h"

namespace bxpr {

class Array;
using ArrayPtr = std::unique_ptr<Array>;
using ArrayPair = std::pair<ArrayPtr, ArrayPtr>;

// Operations that need a negation a removed (or dead-context) literal cannot
// give return an empty pointer for the whole array. Element access on an empty
// array throws std::out_of_range; sext of an empty array, a shift-in longer
// than the array and an arsh count above the length throw
// std::invalid_argument; lengths beyond the vector maximum and a slice stop
// before its start throw std::length_error("vector too long").
class Array {
public:
    Array() = default;
    explicit Array(const ExprVec& items);
    explicit Array(ExprVec&& items);
    Array(std::initializer_list<ExprPtr> items);

    uint64_t size() const { return items_.size(); }
    const ExprVec& items() const { return items_; }

    const ExprPtr& get_item(int32_t index) const;
    void set_item(int32_t index, const ExprPtr& x);
    // Elements from start up to, not including, stop. A stop equal to the
    // length is the end; a stop above the length counts as 0.
    ExprVec get_slice(int32_t start, int32_t stop) const;

    ExprVec::const_iterator begin() const { return items_.begin(); }
    ExprVec::const_iterator end() const { return items_.end(); }

    std::string to_string() const;

    ArrayPtr invert() const;
    ArrayPtr simplify() const;
    ArrayPtr compose(const Subst& s) const;
    ArrayPtr restrict(const Point& p) const;
    ArrayPtr restrict2(const std::vector<VarPtr>& xs, const std::vector<ConstPtr>& cs) const;
    // Throws std::runtime_error as BaseExpr::sat does.
    bool equiv(const Array& other) const;

    ArrayPtr or_(const Array& other) const;
    ArrayPtr and_(const Array& other) const;
    ArrayPtr xor_(const Array& other) const;
    ArrayPtr plus(const Array& other) const;
    ArrayPtr operator+(const Array& other) const { return plus(other); }
    ArrayPtr mul(uint64_t count) const;
    ArrayPtr operator*(uint64_t count) const { return mul(count); }
    ArrayPtr zext(uint64_t count) const;
    ArrayPtr sext(uint64_t count) const;

    ExprPtr or_reduce() const;
    ExprPtr and_reduce() const;
    ExprPtr xor_reduce() const;
    ExprPtr nor_reduce() const;
    ExprPtr nand_reduce() const;
    ExprPtr xnor_reduce() const;

    ArrayPair lsh(const Array& shift_in) const;  // (result, shifted out)
    ArrayPair rsh(const Array& shift_in) const;  // (shifted out, result)
    ArrayPair arsh(uint64_t count) const;        // (shifted out, result)

private:
    ExprVec items_;
};

ArrayPtr operator*(uint64_t count, const Array& a);

}  // namespace bxpr
