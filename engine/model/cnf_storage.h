#pragma once
// Clause stores: plain CNF and weighted CNF problems held in memory, with
// their DIMACS writer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "math/math_common.h"
#include "base/static_string.h"

namespace bh {

class var_mapping;

namespace fs {
class i_file;
}

namespace sat {

class propagator_data;

// The two forms of a clause store.
enum class input_sat_format : uint8_t {
    cnf = 0,
    wcnf = 1,
};

// 2^63: the weight of a hard clause.
inline constexpr double hard_weight = 9223372036854775808.0;
// 2^64: the largest weight, meaning no limit.
inline constexpr double weight_max = 18446744073709551616.0;

// Largest sum of soft weights a MaxSAT run takes: just below 2^63 - 1, the
// top weight that marks hard clauses in the preprocessor.
inline constexpr uint64_t soft_weight_sum_max = 9223372036854775806ull;

// True when the integer weight w is held by a double without rounding.
inline bool weight_held_exactly(uint64_t w) noexcept {
    const double d = static_cast<double>(w);
    return d < weight_max && static_cast<uint64_t>(d) == w;
}

// True when a soft weight can be taken at all: a finite number, not negative.
inline bool weight_acceptable(double w) noexcept { return w >= 0.0 && std::isfinite(w); }

// Text of a clause weight: "hard_weight" for 2^63, "weight_max" for 2^64, an
// integral weight as an integer, any other with "%f"; at most 42 characters.
static_string_t<42> weight_to_string(double weight) noexcept;
// Text of an unsigned weight: "hard_weight" for 2^63 - 1, "weight_max" for
// all ones, the decimal value (signed, "%zd") otherwise.
static_string_t<42> weight_to_string(uint64_t weight) noexcept;

// A weighted clause; the literals carry no terminating 0.
struct soft_clause {
    soft_clause() = default;
    soft_clause(double w, std::vector<int32_t> l) : weight(w), lits(std::move(l)) {}

    double weight = 0.0;
    std::vector<int32_t> lits;
    // The integer weight as given when the double above does not hold it
    // (all ones: 2^64 - 1 or more); 0 when the double is the weight.
    uint64_t exact_weight = 0;
};

// Prefatory literals: at most one per variable, in increasing variable order.
using prefatory_set = std::set<int32_t, bh::abs_less<int32_t>>;

// The clause store of a SAT problem: all hard clauses in one flat literal
// list, each clause closed by a 0. No lock: one thread at a time.
class cnf_storage {
public:
    cnf_storage();
    cnf_storage(const cnf_storage&) = delete;
    cnf_storage& operator=(const cnf_storage&) = delete;

    virtual ~cnf_storage();
    // Plain: hard clauses received; weighted: soft + hard.
    virtual uint64_t get_received_clause_count() const noexcept { return received_clause_count_; }
    // Counts, literals and prefatory set to zero/empty; name, format, flags
    // and propagator data stay.
    virtual void reset_data();
    // Empties the literal list and releases its memory; the counts stay.
    virtual void clear_clauses();
    virtual bool is_empty() const noexcept;
    // No clause was ever put in (not one whose literals were cleared): the
    // empty formula, which every assignment satisfies.
    bool is_empty_formula() const noexcept {
        return input_lits_.empty() && clause_count_ == 0 && get_received_clause_count() == 0;
    }
    // The last clause has no closing 0 (add_int left it open).
    bool last_clause_open() const noexcept { return !input_lits_.empty() && input_lits_.back() != 0; }
    // What a solver can take as its input: a filled store or the empty formula,
    // every clause closed by its 0.
    bool usable_as_input() const noexcept { return (!is_empty() || is_empty_formula()) && !last_clause_open(); }
    // usable_as_input, with an error entry for a last clause left open; a
    // literal outside [-(2^31 - 1), 2^31 - 1] (-2^31) makes it false too.
    bool check_usable_input() const;
    virtual const message_string& to_string() const noexcept;
    virtual void set_weight_scale_level(int32_t level) noexcept;
    virtual bool check_weights_scale();
    // Writes the soft-clause lines; returns the number of lines written.
    virtual uint64_t save_soft_clauses(const std::shared_ptr<fs::i_file>& file) const;

    uint64_t get_variable_count() const noexcept { return variable_count_; }
    void set_variable_count(uint64_t n) noexcept { variable_count_ = n; }
    uint64_t get_clause_count() const noexcept { return clause_count_; }
    void set_clause_count(uint64_t n) noexcept { clause_count_ = n; }
    uint64_t get_received_variable_max_value() const noexcept { return received_variable_max_; }

    // Appends one literal; 0 closes a clause.
    void add_int(int32_t v) {
        input_lits_.push_back(v);
        note_literal(v);
    }
    // Appends the literals and a closing 0; an empty list adds nothing.
    void add_clause(const std::vector<int32_t>& lits);
    // Appends clauses written one after another, each closed by its 0; the
    // last one's 0 may be left out. An empty list adds nothing.
    void add_clauses(const std::vector<int32_t>& lits);
    // Appends the other store's literals (counts announced, prefatory set,
    // propagator data and soft clauses are not merged). False for null.
    bool merge(const std::shared_ptr<cnf_storage>& other);

    const std::vector<int32_t>& get_input_lits() const noexcept { return input_lits_; }
    uint64_t get_input_lit_count() const noexcept { return input_lits_.size(); }
    // Room for n more literals (the reader sizes it from the text).
    void reserve_input_lits(uint64_t n) { input_lits_.reserve(input_lits_.size() + n); }
    // 0 when i is out of range.
    int32_t get_input_lit(uint64_t i) const noexcept { return i < input_lits_.size() ? input_lits_[i] : 0; }

    uint64_t get_prefatory_size() const noexcept { return prefatory_.size(); }
    std::vector<int32_t> get_prefatory_values() const;
    const prefatory_set& get_prefatory_set() const noexcept { return prefatory_; }
    // False when the set already holds a literal of the same variable.
    bool insert_prefatory_value(int32_t v);
    // True only when every insertion succeeded; false for an empty list.
    bool add_prefatory_values(const std::vector<int32_t>& values);
    void clear_prefatory_values() noexcept { prefatory_.clear(); }

    const std::shared_ptr<propagator_data>& get_propagator_data() const noexcept { return propagator_data_; }
    void set_propagator_data(std::shared_ptr<propagator_data> p) noexcept { propagator_data_ = std::move(p); }

    bool is_cleaning_clauses() const noexcept { return cleaning_clauses_; }
    void set_cleaning_clauses(bool on) noexcept { cleaning_clauses_ = on; }
    // clear_clauses when the cleaning flag is set.
    void check_cleaning_clauses() {
        if (cleaning_clauses_) clear_clauses();
    }

    input_sat_format get_format() const noexcept { return format_; }
    const std::string& get_model_name() const noexcept { return model_name_; }
    void set_model_name(const std::string& name) { model_name_ = name; }

    // Compares the announced counts with the received ones; on a mismatch
    // the message says which and the result is false.
    bool check_header_counts(std::string& message) const;

    // Writes the store as DIMACS CNF or WCNF to file_name + ".cnf" / ".wcnf".
    // Every failure answers false with its reason in the log.
    bool save_to_file(const std::string& file_name, input_sat_format format,
                      const std::shared_ptr<var_mapping>& mapping) const;

    // The platform failure (system error code and text naming the file) of
    // the last save_to_file in this thread; code 0 when it had none.
    struct save_failure {
        int code = 0;
        std::string text;
    };
    static const save_failure& last_save_failure() noexcept;

protected:
    // Base construction without init, for derived stores that run it once.
    struct no_init_tag {};
    explicit cnf_storage(no_init_tag) noexcept {}

    // Reads the two flags from the parameters and installs a fresh, empty
    // propagator data.
    void init();

    // Raises the received maximum or counts a clause for one appended literal.
    void note_literal(int32_t v) noexcept {
        if (v == 0) {
            ++received_clause_count_;
        } else {
            const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(int64_t(v)) : uint64_t(v);
            if (a > received_variable_max_) received_variable_max_ = a;
        }
    }
    void raise_variable_max(uint64_t a) noexcept {
        if (a > received_variable_max_) received_variable_max_ = a;
    }

    // The plain text form (a message ring slot).
    const message_string& plain_to_string() const noexcept;

    uint64_t variable_count_ = 0;
    uint64_t clause_count_ = 0;
    uint64_t received_variable_max_ = 0;
    uint64_t received_clause_count_ = 0;
    input_sat_format format_ = input_sat_format::cnf;
    bool cleaning_clauses_ = false;
    bool show_names_ = false;
    std::string model_name_ = "cnf";
    std::vector<int32_t> input_lits_;
    prefatory_set prefatory_;
    std::shared_ptr<propagator_data> propagator_data_;

private:
    // The hard-clause lines; returns the number written. `path` is the file
    // the caller named (the lines may go to a temporary file beside it).
    uint64_t save_hard_clauses(const std::shared_ptr<fs::i_file>& file, const std::string& path, bool weighted,
                               const std::shared_ptr<var_mapping>& mapping) const;
    // The "c pf" line; a short write only ends this step.
    void save_prefatory_line(const std::shared_ptr<fs::i_file>& file) const;
};

// The clause store of a weighted (MaxSAT) problem: hard clauses as in the
// plain store plus soft clauses with their weights.
class wcnf_storage : public cnf_storage {
public:
    wcnf_storage();
    // Takes the plain part of the source (not its propagator data, not its
    // soft clauses); the weighted fields get their defaults.
    explicit wcnf_storage(const cnf_storage& source);
    wcnf_storage(const wcnf_storage& source) : wcnf_storage(static_cast<const cnf_storage&>(source)) {}
    wcnf_storage& operator=(const wcnf_storage&) = delete;

    ~wcnf_storage() override;
    uint64_t get_received_clause_count() const noexcept override { return get_all_clause_count(); }
    void reset_data() override;
    void clear_clauses() override;
    bool is_empty() const noexcept override;
    const message_string& to_string() const noexcept override;
    void set_weight_scale_level(int32_t level) noexcept override { weight_scale_level_ = level; }
    // Scales fractional weights to integers of about the scale level's
    // digits; false when the weights make no sensible range.
    bool check_weights_scale() override;
    // The power of ten check_weights_scale multiplies fractional weights in
    // [mn, mx] by at the level; 1 when they stay as they are.
    static double fractional_scale(double mn, double mx, int32_t level) noexcept;
    // The power of ten a run multiplies the fractional soft weights below the
    // weight limit by: the level's factor (at least 1), raised tenfold until
    // every such weight times it is an integer below 2^53 that gives the
    // weight back. 1 when they are integral; 0 when no factor does, with
    // `refused` the first weight left fractional.
    double exact_weight_scale(double& refused) const noexcept;
    // Multiplies the weights by exact_weight_scale() and rounds them to those
    // integers; false, nothing changed, when no factor exists.
    bool scale_weights_exactly();
    // The factor the weights were multiplied by so far (1 when never scaled).
    double get_weight_scale() const noexcept { return weight_scale_; }
    uint64_t save_soft_clauses(const std::shared_ptr<fs::i_file>& file) const override;

    double get_min_weight() const noexcept { return min_weight_; }
    double get_max_weight() const noexcept { return max_weight_; }
    double get_weight_limit() const noexcept { return weight_limit_; }
    void set_weight_limit(double w) noexcept {
        weight_limit_ = w;
        exact_weight_limit_ = 0;
    }
    // The top weight as the integer it was written as (0: none given, or not
    // an integer); the double above may have rounded it.
    uint64_t get_exact_weight_limit() const noexcept { return exact_weight_limit_; }
    void set_exact_weight_limit(uint64_t w) noexcept {
        weight_limit_ = static_cast<double>(w);
        exact_weight_limit_ = w;
    }
    bool get_fractional_mode() const noexcept { return fractional_mode_; }
    int32_t get_weight_scale_level() const noexcept { return weight_scale_level_; }

    uint64_t get_soft_clause_count() const noexcept { return soft_clauses_.size(); }
    // Soft clauses without literals (a weighted line "5 0"): no assignment
    // satisfies them, so every model pays their weights.
    void add_unsatisfiable_soft(double weight) { unsatisfiable_softs_.push_back(weight); }
    // The sum of their weights.
    double get_unsatisfiable_soft_weight() const noexcept;
    uint64_t get_unsatisfiable_soft_count() const noexcept { return unsatisfiable_softs_.size(); }
    const std::vector<double>& get_unsatisfiable_softs() const noexcept { return unsatisfiable_softs_; }
    uint64_t get_hard_clause_count() const noexcept { return received_clause_count_; }
    uint64_t get_all_clause_count() const noexcept {
        return soft_clauses_.size() + unsatisfiable_softs_.size() + received_clause_count_;
    }
    // A shared empty clause when i is out of range.
    const soft_clause& get_soft_clause(uint64_t i) const noexcept;
    const std::vector<soft_clause>& get_soft_clauses() const noexcept { return soft_clauses_; }

    // Ignores weight 0 and refuses (logged, and counted for the run to
    // refuse the store) a weight that is NaN, negative or infinite and a
    // literal 0; a clause without literals costs its weight in every model;
    // otherwise appends a copy and updates the variable maximum, the weight
    // range and the fractional mode. True when the clause was taken.
    bool insert_soft_clause(const soft_clause& c);
    // Soft clauses refused since the last reset_data, and what the first
    // one was refused for ("the weight -1").
    uint64_t get_refused_soft_count() const noexcept { return refused_softs_; }
    const std::string& get_first_refusal() const noexcept { return first_refusal_; }
    bool add_soft_clause(const std::vector<int32_t>& lits, double weight);
    void add_hard_clause(const std::vector<int32_t>& lits) { add_clause(lits); }
    using cnf_storage::merge;
    bool merge(const std::shared_ptr<wcnf_storage>& other);
    // Empties the soft clauses and releases their memory; weights stay.
    void clear_soft_clauses() noexcept;

private:
    void reset_weights() noexcept;
    void note_refusal(const std::string& what);

    std::vector<soft_clause> soft_clauses_;
    std::vector<double> unsatisfiable_softs_;
    double min_weight_ = weight_max;
    double max_weight_ = 0.0;
    double weight_limit_ = weight_max;
    uint64_t exact_weight_limit_ = 0;
    int32_t weight_scale_level_ = 6;
    bool fractional_mode_ = false;
    double weight_scale_ = 1.0;
    uint64_t refused_softs_ = 0;
    std::string first_refusal_;
};

}  // namespace sat
}  // namespace bh
