// Iterators over nodes, bit spaces, points, terms, cofactors and models.
// Each: default constructor = end iterator; next() advances and returns *this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bxpr/expr.h"

namespace glu {
class Solver;
}

namespace bxpr {

// Distinct nodes, arguments (first to last) before their operator.
class dfs_iter {
public:
    dfs_iter() = default;
    explicit dfs_iter(const ExprPtr& root);

    // Equal when both stand on the same node object (both empty at the end).
    bool operator==(const dfs_iter& other) const { return current.get() == other.current.get(); }
    bool operator!=(const dfs_iter& other) const { return !(*this == other); }
    // Throws std::out_of_range("iterator is at its end") at the end.
    const ExprPtr& get_value() const;
    dfs_iter& next();
    bool at_end() const { return !current; }

private:
    std::map<ExprPtr, int32_t> colors;
    ExprVec stack;
    ExprPtr current;
};

// Counter over all assignments of n bits; bit n is the end flag.
class space_iter {
public:
    space_iter() : width(0), counter(1, true) {}
    explicit space_iter(uint64_t n) : width(n), counter(n + 1, false) {}

    bool operator==(const space_iter& other) const { return counter.back() == other.counter.back(); }
    bool operator!=(const space_iter& other) const { return !(*this == other); }
    const std::vector<bool>& get_value() const { return counter; }
    space_iter& next();
    bool parity() const;
    bool at_end() const { return counter.back(); }
    uint64_t get_width() const { return width; }

private:
    uint64_t width;
    std::vector<bool> counter;
};

class points_iter {
public:
    points_iter() = default;
    explicit points_iter(const std::vector<VarPtr>& vars);

    bool operator==(const points_iter& other) const { return it == other.it; }
    bool operator!=(const points_iter& other) const { return !(*this == other); }
    const Point& get_value() const { return point; }
    points_iter& next();
    bool at_end() const { return it.at_end(); }

private:
    space_iter it;
    std::vector<VarPtr> vars;
    Point point;
};

// Minterms: item itself where its bit is 1, its negation where 0. A negation
// that is unavailable (removed variable) is an empty entry.
class terms_iter {
public:
    terms_iter() = default;
    explicit terms_iter(const ExprVec& items);
    explicit terms_iter(const std::vector<VarPtr>& vars);
    explicit terms_iter(const std::vector<LitPtr>& lits);

    bool operator==(const terms_iter& other) const { return it == other.it; }
    bool operator!=(const terms_iter& other) const { return !(*this == other); }
    const ExprVec& get_value() const { return term; }
    terms_iter& next();
    bool at_end() const { return it.at_end(); }

private:
    void fill();
    space_iter it;
    ExprVec lits;
    ExprVec term;
};

class domain_iter {
public:
    domain_iter() = default;
    explicit domain_iter(const ExprPtr& e);

    bool operator==(const domain_iter& other) const { return it == other.it; }
    bool operator!=(const domain_iter& other) const { return !(*this == other); }
    const Point& get_value() const { return it.get_value(); }
    domain_iter& next();
    bool at_end() const { return it.at_end(); }

private:
    VarSet support;
    points_iter it;
};

class cf_iter {
public:
    cf_iter() = default;
    cf_iter(const ExprPtr& f, const std::vector<VarPtr>& vars);

    bool operator==(const cf_iter& other) const { return it == other.it; }
    bool operator!=(const cf_iter& other) const { return !(*this == other); }
    // Empty on an end iterator made without arguments.
    const ExprPtr& get_value() const { return cofactor; }
    // Throws std::out_of_range("iterator is at its end") without a function.
    cf_iter& next();
    bool at_end() const { return it.at_end(); }

private:
    ExprPtr expr;
    points_iter it;
    ExprPtr cofactor;
};

// Satisfying points of an expression. Construction throws
// std::runtime_error when the expression needs a variable that its context
// no longer holds.
class sat_iter {
public:
    sat_iter();
    explicit sat_iter(const ExprPtr& e);
    ~sat_iter();
    sat_iter(const sat_iter&) = delete;
    sat_iter& operator=(const sat_iter&) = delete;

    bool operator==(const sat_iter& other) const { return valid == other.valid; }
    bool operator!=(const sat_iter& other) const { return !(*this == other); }
    const Point& get_value() const { return point; }
    sat_iter& next();
    bool at_end() const { return !valid; }

    // Used by BaseExpr::sat_iter_init.
    void init_none();
    void init_one(Point p);
    // Loads an expression in clause form (Tseytin output over this
    // iterator's context) and searches the first point.
    void init_solver(const ExprPtr& clause_form);
    Context& get_ctx() { return ctx; }

private:
    void search();

    Context ctx;
    std::map<int32_t, VarPtr> idx2var;
    std::shared_ptr<glu::Solver> solver;
    bool valid = false;
    Point point;
    bool one_shot = false;
};

}  // namespace bxpr
