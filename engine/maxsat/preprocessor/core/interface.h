#pragma once
// The one door of the MaxSAT front end to the preprocessor: fill, run,
// read the smaller instance back, and map models back to the input.

#include <cstdint>
#include <vector>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

class PreprocessorInterface {
public:
    PreprocessorInterface() = default;
    PreprocessorInterface(const PreprocessorInterface&) = delete;
    PreprocessorInterface& operator=(const PreprocessorInterface&) = delete;

    std::vector<uint64_t> get_removed_weight() const { return preprocessor.trace.removed_weight; }
    // The MaxSAT front end's view of the same list: the removed weight per
    // objective column as signed 64-bit values (the bits unchanged).
    std::vector<int64_t> get_trace() const {
        const std::vector<uint64_t>& w = preprocessor.trace.removed_weight;
        return std::vector<int64_t>(w.begin(), w.end());
    }
    void get_preprocessed_instance(std::vector<std::vector<int32_t>>& clauses_out, std::vector<int32_t>& labels_out);
    int32_t map_literal(int32_t s);
    // model: signed literals in the preprocessor's numbering; see Trace::reconstruct.
    bool reconstruct(const std::vector<int32_t>& model, int32_t n, int32_t k, std::vector<int32_t>& out) const {
        return preprocessor.trace.reconstruct(model, n, k, out);
    }

    int32_t max_variable = 0;
    int32_t original_max_variable = 0;
    Preprocessor preprocessor;
    PreprocessorOutput output;
    int64_t top_weight = 0;
    bool preprocessed = false;
    bool use_definitions = false;
    bool use_label_sharing = false;
    int32_t growth_limit = 0;
    int32_t growth_balance = 0;
    PreprocessorSettings settings;
    std::vector<int32_t> new_to_original;
    std::vector<int32_t> original_to_new;
};

// Signed form of an internal literal and back.
inline int32_t to_signed(int32_t lit) noexcept { return (lit & 1) ? -((lit >> 1) + 1) : (lit >> 1) + 1; }
inline int32_t from_signed(int32_t s) noexcept { return s < 0 ? 2 * (-s - 1) + 1 : 2 * (s - 1); }

}  // namespace mxpr
