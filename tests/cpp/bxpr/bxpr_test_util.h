#pragma once
// Helpers of the expression tests: text of an expression, an evaluator that
// does not go through the library's own rewrites, and truth tables.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bxpr/bxpr.h"

namespace bxtest {

using namespace bxpr;

inline std::string T(const ExprPtr& e) { return e ? e->to_string() : std::string("<empty>"); }

inline ExprPtr X(const VarPtr& v) { return v; }

// Value of e under an assignment of variables (by object). Every variable of
// e must be assigned; Logical and Illogical are not evaluated.
inline bool eval(const ExprPtr& e, const std::map<const BaseExpr*, bool>& val) {
    switch (e->kind) {
        case BaseExpr::ZERO: return false;
        case BaseExpr::ONE: return true;
        case BaseExpr::VAR: return val.at(e.get());
        case BaseExpr::COMP: {
            auto v = std::static_pointer_cast<const Literal>(e)->positive_literal();
            return !val.at(v.get());
        }
        default: break;
    }
    const auto& a = std::static_pointer_cast<const Operator>(e)->get_args();
    auto ev = [&](size_t i) { return eval(a[i], val); };
    bool r = false;
    switch (e->kind) {
        case BaseExpr::OR:
        case BaseExpr::NOR:
            r = false;
            for (size_t i = 0; i < a.size(); ++i) r = r || ev(i);
            return e->kind == BaseExpr::OR ? r : !r;
        case BaseExpr::AND:
        case BaseExpr::NAND:
            r = true;
            for (size_t i = 0; i < a.size(); ++i) r = r && ev(i);
            return e->kind == BaseExpr::AND ? r : !r;
        case BaseExpr::XOR:
        case BaseExpr::XNOR:
            r = false;
            for (size_t i = 0; i < a.size(); ++i) r = r != ev(i);
            return e->kind == BaseExpr::XOR ? r : !r;
        case BaseExpr::EQ:
        case BaseExpr::NEQ: {
            bool all_t = true, all_f = true;
            for (size_t i = 0; i < a.size(); ++i) {
                bool x = ev(i);
                all_t = all_t && x;
                all_f = all_f && !x;
            }
            r = all_t || all_f;
            return e->kind == BaseExpr::EQ ? r : !r;
        }
        case BaseExpr::IMPL: return !ev(0) || ev(1);
        case BaseExpr::NIMPL: return ev(0) && !ev(1);
        case BaseExpr::ITE: return ev(0) ? ev(1) : ev(2);
        case BaseExpr::NITE: return !(ev(0) ? ev(1) : ev(2));
        default: throw std::logic_error("cannot evaluate");
    }
}

// Truth table over vars: bit i of the row index is vars[i].
inline std::vector<bool> table(const ExprPtr& e, const std::vector<VarPtr>& vars) {
    const size_t rows = size_t{1} << vars.size();
    std::vector<bool> t(rows);
    std::map<const BaseExpr*, bool> val;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < vars.size(); ++i) val[vars[i].get()] = (r >> i) & 1;
        t[r] = eval(e, val);
    }
    return t;
}

}  // namespace bxtest
