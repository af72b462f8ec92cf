#pragma once
// Outcome of an LP, MIP or QP run: one assignment of values to the model's
// columns with its objective value, and the run's status and figures.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "math/dense_vector.h"
#include "base/static_string.h"
#include "model/result_status.h"

namespace bh::lp {

class lp_solution {
public:
    using vector_type = math::vec_t<double>;

    lp_solution() = default;
    lp_solution(const lp_solution&) = default;
    lp_solution(lp_solution&&) noexcept = default;
    lp_solution& operator=(const lp_solution&) = default;
    lp_solution& operator=(lp_solution&&) noexcept = default;

    // x becomes n zeros; not valid, no objective value.
    void init(size_t n);
    // x emptied; not valid, no objective value.
    void clear() noexcept;
    void set(const lp_solution& other);
    // x cut to n entries or lengthened with zeros; flag and objective value stay.
    void resize_x(size_t n) { x_.resize(n, 0.0); }

    size_t get_x_size() const noexcept { return x_.size(); }
    // Entries whose magnitude exceeds 2^-51.
    size_t calc_non_zero_x_count() const noexcept { return x_.get_nonzero_item_count(); }
    vector_type& get_full_x() noexcept { return x_; }
    const vector_type& get_full_x() const noexcept { return x_; }
    // x becomes a copy of v and the flag is set; the objective value stays.
    void set_full_x(const vector_type& v);

    // Unchecked access: i must lie below the length of x.
    double get_x(size_t i) const noexcept { return x_[i]; }
    void set_x(size_t i, double value) noexcept { x_[i] = value; }
    double add_x(size_t i, double value) noexcept { return x_[i] += value; }
    double mul_x(size_t i, double value) noexcept { return x_[i] *= value; }

    // Flag set, x not empty and the objective value is not +infinity.
    bool is_valid() const noexcept {
        return valid_ && !x_.is_empty() && objective_value_ != std::numeric_limits<double>::infinity();
    }
    bool get_valid() const noexcept { return valid_; }
    void set_valid(bool flag) noexcept { valid_ = flag; }
    double get_objective_value() const noexcept { return objective_value_; }
    void set_objective_value(double value) noexcept { objective_value_ = value; }

private:
    vector_type x_;
    double objective_value_ = std::numeric_limits<double>::infinity();
    bool valid_ = false;
};

struct lp_solution_info {
    bh::result_status result_status = bh::result_status::unknown;
    double solving_time = 0.0;  // seconds
    double solve_gap = std::numeric_limits<double>::infinity();
    double dual_bound = -std::numeric_limits<double>::infinity();
    uint64_t total_iterations = 0;

    void reset() noexcept { *this = lp_solution_info(); }
    void set(const lp_solution_info& other) noexcept { *this = other; }
    // One-line text in a message-ring slot.
    const message_string& to_string() const noexcept;
};

}  // namespace bh::lp
