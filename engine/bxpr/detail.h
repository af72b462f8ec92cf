// Helpers shared by the expression sources (not part of the public API).
#pragma once

#include <memory>
#include <utility>

#include "bxpr/expr.h"

namespace bxpr::detail {

// Thrown inside a rewrite when a needed result is empty (a literal whose
// partner is gone); the rewrite's entry point turns it into an empty result.
struct missing_partner {};

inline const ExprPtr& nn(const ExprPtr& e) {
    if (!e) throw missing_partner{};
    return e;
}

template <class F>
ExprPtr guarded(F&& f) {
    try {
        return f();
    } catch (const missing_partner&) {
        return {};
    }
}

inline ExprPtr neg(const ExprPtr& e) { return nn(nn(e)->invert()); }

inline const Operator* as_op(const BaseExpr* e) {
    return e && e->kind >= 16 ? dynamic_cast<const Operator*>(e) : nullptr;
}
inline const Literal* as_lit(const BaseExpr* e) {
    return e && e->is_lit() ? dynamic_cast<const Literal*>(e) : nullptr;
}
inline bool is_lit(const ExprPtr& e) { return e && e->is_lit(); }

template <class T, class... A>
ExprPtr mk(A&&... a) {
    return std::make_shared<const T>(std::forward<A>(a)...);
}

// A non-owning key for lookups in maps ordered by address.
inline VarPtr var_key(const Variable* v) { return VarPtr(VarPtr{}, v); }

[[noreturn]] void throw_removed_variable();

}  // namespace bxpr::detail
