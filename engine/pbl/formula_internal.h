#pragma once
// Formula operators with the node-table switch given by the caller, so that
// network builders read the process-wide configuration once per formula.

#include <cstdint>
#include <string>

#include "pbl/formula.h"

namespace PBL {

bool formula_cache_enabled();
Formula formula_not(const Formula& x, bool use_cache);
Formula formula_and(const Formula& a, const Formula& b, bool use_cache);
Formula formula_or(const Formula& a, const Formula& b, bool use_cache);
// "c flags\nc <32 bits>\nc data\nc <32 bits>\n"
std::string formula_dump(const FormulaClass& f);

// Gates that this thread may still make before the gate constructor throws
// EncodingLimitReached, for the time of the scope; nested scopes keep the
// smaller of the two limits.
class GateBudgetScope {
public:
    explicit GateBudgetScope(int64_t gates);
    ~GateBudgetScope();
    GateBudgetScope(const GateBudgetScope&) = delete;
    GateBudgetScope& operator=(const GateBudgetScope&) = delete;

private:
    int64_t outer_;
    int64_t limit_;
};

}  // namespace PBL
