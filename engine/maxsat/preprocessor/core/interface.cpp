/*
 * Renumbers the variables of the reduced instance without gaps, in order of first use, and keeps
 * the mapping in both directions for later calls.
 */
#include "maxsat/preprocessor/core/interface.h"

#include <cstdlib>

namespace mxpr {

int32_t PreprocessorInterface::map_literal(int32_t s) {
    const int32_t v = std::abs(s);
    if (original_to_new.size() < static_cast<size_t>(v)) original_to_new.resize(static_cast<size_t>(v), 0);
    int32_t& entry = original_to_new[static_cast<size_t>(v) - 1];
    // Zero marks a variable without a number. On an empty map, -7 gives variable 7 the number 1
    // and returns -1.
    if (entry == 0) {
        entry = static_cast<int32_t>(new_to_original.size()) + 1;
        new_to_original.push_back(v);
    }
    return s < 0 ? -entry : entry;
}

void PreprocessorInterface::get_preprocessed_instance(std::vector<std::vector<int32_t>>& clauses_out,
                                                      std::vector<int32_t>& labels_out) {
    // A caller may pass output.clauses itself, which is then renumbered in place.
    if (&clauses_out != &output.clauses) clauses_out = output.clauses;
    for (const PreprocessorLabel& l : output.labels) labels_out.push_back(map_literal(to_signed(l.literal)));
    for (std::vector<int32_t>& c : clauses_out)
        for (int32_t& lit : c) {
            const int32_t s = to_signed(lit);
            if (std::abs(s) > max_variable) max_variable = std::abs(s);
            lit = map_literal(s);
        }
}

}  // namespace mxpr
