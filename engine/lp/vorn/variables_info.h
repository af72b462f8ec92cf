#pragma once
// Kinds, bounds and statuses of the simplex variables (structural columns
// 0..n-1, logical columns n..n+m-1), with the bit sets that the pricing and
// ratio tests read, and the artificial-bound problem of dual phase one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bh::vorn {

class dual_model;

enum class variable_type : uint8_t { free = 0, lower_bounded = 1, upper_bounded = 2, boxed = 3, fixed = 4 };

enum class variable_status : uint8_t { basic = 0, fixed = 1, at_lower = 2, at_upper = 3, free = 4 };

// Packed bit vector of a given length.
class status_bits {
public:
    void resize(size_t count) {
        words_.resize((count + 31) / 32, 0u);
        if (count < size_ && count % 32) words_[count / 32] &= (1u << (count % 32)) - 1u;
        size_ = count;
    }
    size_t size() const noexcept { return size_; }
    bool test(size_t i) const noexcept { return (words_[i >> 5] >> (i & 31)) & 1u; }
    void set(size_t i) noexcept { words_[i >> 5] |= 1u << (i & 31); }
    void reset(size_t i) noexcept { words_[i >> 5] &= ~(1u << (i & 31)); }
    void assign(size_t i, bool on) noexcept { on ? set(i) : reset(i); }
    size_t count() const noexcept;
    // The packed words, bit i of the set in bit i % 32 of word i / 32.
    const uint32_t* words() const noexcept { return words_.data(); }

private:
    std::vector<uint32_t> words_;
    size_t size_ = 0;
};

class variables_info {
public:
    std::vector<variable_type> types;
    std::vector<variable_status> statuses;
    std::vector<double> lower_bounds, upper_bounds;
    std::vector<double> saved_lower_bounds, saved_upper_bounds;
    status_bits can_increase, can_decrease, is_basic, is_boxed_non_basic, is_movable;
    bool in_phase_one = false;

    void resize(size_t count);
    // Bounds of the model's columns and, for row i, [-U_i, -L_i] for logical n+i.
    bool initialize(const std::shared_ptr<dual_model>& model);
    bool compute_variable_types(const std::vector<uint64_t>& indexes);
    bool compute_all_variable_types();
    void set_initial_statuses();
    bool update_to_basic_status(const std::vector<uint64_t>& indexes);
    bool update_to_non_basic_status(const std::vector<uint64_t>& indexes, variable_status status);
    bool update_to_non_basic_status(const std::vector<uint64_t>& indexes, const std::vector<variable_status>& statuses);
    bool transform_to_dual_phase_one_problem(double tolerance, const std::vector<double>& reduced_costs);
    bool transform_to_original_problem(double tolerance, const std::vector<double>& reduced_costs);
    void normalize_statuses();
    std::vector<double> get_bound_ranges() const;

    size_t size() const noexcept { return types.size(); }
    // One variable made basic or nonbasic, the bit sets with it.
    void set_basic_status(size_t j) {
        if (in_phase_one) relax_artificial_bounds(j);
        set_basic(j);
    }
    void set_non_basic_status(size_t j, variable_status status) { set_non_basic(j, status); }
    // Status of a nonbasic variable from its bounds alone.
    variable_status initial_status(size_t j) const noexcept;

private:
    bool type_of(size_t j);
    void set_basic(size_t j);
    void set_non_basic(size_t j, variable_status status);
    void relax_artificial_bounds(const std::vector<uint64_t>& indexes);
    void relax_artificial_bounds(size_t j);
    void statuses_from_costs(double tolerance, const std::vector<double>& d);
};

}  // namespace bh::vorn
