// Iterators and the expansions built on them.

#include <stdexcept>

#include "bxpr/detail.h"
#include "bxpr/expr.h"
#include "bxpr/iter.h"

namespace bxpr {

using detail::as_op;

// ------------------------------------------------------------- dfs_iter

dfs_iter::dfs_iter(const ExprPtr& root) {
    if (!root) return;
    stack.push_back(root);
    colors.emplace(root, 0);
    // Steps onto the first node at once, since an iterator with an empty current counts as being
    // at its end.
    next();
}

const ExprPtr& dfs_iter::get_value() const {
    if (!current) throw std::out_of_range("iterator is at its end");
    return current;
}

// Colors are 0 for not yet expanded, 1 for arguments pushed, 2 for returned. An operator stays on
// the stack below its arguments and is returned when it surfaces again with color 1: for and(x, y)
// the order is x, y, and.
dfs_iter& dfs_iter::next() {
    while (!stack.empty()) {
        ExprPtr t = stack.back();
        auto cit = colors.find(t);
        int32_t& color = cit->second;
        if (color == 0) {
            auto* op = as_op(t.get());
            if (!op) {
                color = 2;
                stack.pop_back();
                current = std::move(t);
                return *this;
            }
            color = 1;
            // Pushed in reverse so that the first argument ends up on top and is visited first.
            for (auto it = op->args.rbegin(); it != op->args.rend(); ++it) {
                if (!*it) continue;
                stack.push_back(*it);
                // emplace leaves an existing color alone, so a shared node that was already
                // returned keeps 2, and its extra stack entry is dropped below.
                colors.emplace(*it, 0);
            }
            continue;
        }
        if (color == 1) {
            color = 2;
            stack.pop_back();
            current = std::move(t);
            return *this;
        }
        stack.pop_back();
    }
    current.reset();
    return *this;
}

// ----------------------------------------------------------- space_iter

space_iter& space_iter::next() {
    // Binary increment with bit 0 fastest; the loop includes index width so that the last carry
    // lands in the end flag. Width 2 runs 00, 10, 01, 11 (bit 0 first), then sets counter[2].
    // Width 0 gives one empty assignment before the end.
    for (uint64_t i = 0; i <= width; ++i) {
        counter[i] = !counter[i];
        if (counter[i]) break;
    }
    return *this;
}

bool space_iter::parity() const {
    bool p = false;
    for (uint64_t i = 0; i < width; ++i) p ^= counter[i];
    return p;
}

// ---------------------------------------------------------- points_iter

points_iter::points_iter(const std::vector<VarPtr>& vs) : it(vs.size()), vars(vs) {
    for (const auto& v : vars) point.emplace(v, zero());
}

points_iter& points_iter::next() {
    point.clear();
    // The step that reaches the end leaves the value bits at 0, so the point is then all zeros
    // again; only at_end() tells it from the first.
    it.next();
    const auto& bits = it.get_value();
    for (size_t j = 0; j < vars.size(); ++j) {
        if (bits[j])
            point.emplace(vars[j], one());
        else
            point.emplace(vars[j], zero());
    }
    return *this;
}

// ----------------------------------------------------------- terms_iter

terms_iter::terms_iter(const ExprVec& items) : it(items.size()), lits(items) { fill(); }

terms_iter::terms_iter(const std::vector<VarPtr>& vars) : it(vars.size()), lits(vars.begin(), vars.end()) { fill(); }

terms_iter::terms_iter(const std::vector<LitPtr>& ls) : it(ls.size()), lits(ls.begin(), ls.end()) { fill(); }

void terms_iter::fill() {
    term.clear();
    term.reserve(lits.size());
    const auto& bits = it.get_value();
    for (size_t j = 0; j < lits.size(); ++j) {
        if (bits[j])
            term.push_back(lits[j]);
        else
            term.push_back(lits[j] ? lits[j]->invert() : ExprPtr{});
    }
}

terms_iter& terms_iter::next() {
    it.next();
    fill();
    return *this;
}

// ---------------------------------------------------------- domain_iter

domain_iter::domain_iter(const ExprPtr& e) {
    if (e) support = e->support();
    // The set's order fixes the bit order. A null or constant-like expression with empty support
    // still yields one empty point.
    it = points_iter(std::vector<VarPtr>(support.begin(), support.end()));
}

domain_iter& domain_iter::next() {
    it.next();
    return *this;
}

// -------------------------------------------------------------- cf_iter

cf_iter::cf_iter(const ExprPtr& f, const std::vector<VarPtr>& vars) : expr(f), it(vars) {
    if (expr) cofactor = expr->restrict_(it.get_value());
}

cf_iter& cf_iter::next() {
    if (!expr) throw std::out_of_range("iterator is at its end");
    it.next();
    cofactor = expr->restrict_(it.get_value());
    return *this;
}

// ------------------------------------------------------------ expansions

ExprPtr BaseExpr::expand(const std::vector<VarPtr>& xs) const {
    // Both iterators count over the same xs in step, so each minterm meets the cofactor at its own
    // point. For xs = {a} this gives or(and(~a, f at a=0), and(a, f at a=1)).
    ExprPtr f = self();
    terms_iter ti(xs);
    points_iter pi(xs);
    ExprPtr cof = f->restrict_(pi.get_value());
    ExprVec parts;
    while (!ti.at_end() && !pi.at_end()) {
        if (!cof) return {};
        ExprVec t;
        t.reserve(xs.size() + 1);
        for (const auto& l : ti.get_value()) {
            if (!l) return {};
            t.push_back(l);
        }
        t.push_back(cof);
        parts.push_back(and_(t));
        ti.next();
        pi.next();
        // Also runs after the last step, on the wrapped point; the loop then exits without using
        // that result.
        cof = f->restrict_(pi.get_value());
    }
    return or_(parts);
}

// For f = and(a, b) and xs = {a} the cofactors are equivalent to 0 and b, so or_ gives b, and_
// gives 0 and xor_ gives b. One empty cofactor makes the whole result empty.
static ExprPtr combine_cofactors(const ExprPtr& f, const std::vector<VarPtr>& xs,
                                 ExprPtr (*combine)(const ExprVec&)) {
    ExprVec cofs;
    for (cf_iter it(f, xs); !it.at_end(); it.next()) {
        if (!it.get_value()) return {};
        cofs.push_back(it.get_value());
    }
    ExprPtr c = combine(cofs);
    return c ? c->simplify() : ExprPtr{};
}

ExprPtr BaseExpr::smoothing(const std::vector<VarPtr>& xs) const { return combine_cofactors(self(), xs, or_); }
ExprPtr BaseExpr::consensus(const std::vector<VarPtr>& xs) const { return combine_cofactors(self(), xs, and_); }
ExprPtr BaseExpr::derivative(const std::vector<VarPtr>& xs) const { return combine_cofactors(self(), xs, xor_); }

}  // namespace bxpr
