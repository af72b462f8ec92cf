#pragma once
// Formula operators with the node-table switch given by the caller, so that
// network builders read the process-wide configuration once per formula.

#include <string>

#include "pbl/formula.h"

namespace PBL {

bool formula_cache_enabled();
Formula formula_not(const Formula& x, bool use_cache);
Formula formula_and(const Formula& a, const Formula& b, bool use_cache);
Formula formula_or(const Formula& a, const Formula& b, bool use_cache);
// "c flags\nc <32 bits>\nc data\nc <32 bits>\n"
std::string formula_dump(const FormulaClass& f);

}  // namespace PBL
