/*
 * Keeps a formula as one flat list of literals in which 0 ends a clause, next to the counts the
 * header promised and the counts really received. The weighted store adds soft clauses with their
 * literals, and a separate list of weights for soft clauses without literals, which cost their
 * weight in every model. Clauses arrive through the add and merge methods; the check methods then
 * compare the counts or tell whether a formula is there. Fractional weights are brought to a
 * larger or smaller scale afterwards, either by a rough power of ten or by one that makes them
 * exact integers. Both scalings rewrite the weights in place and multiply the factor into
 * weight_scale_.
 */
#include "model/cnf_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "framework/framework_params.h"
#include "framework/log.h"
#include "base/message_ring.h"
#include "framework/param_manager.h"
#include "model/propagator_data.h"

namespace bh::sat {

namespace {

// Signed 64-bit range of a double: [-2^63, 2^63).
bool fits_int64(double w) noexcept { return w >= -hard_weight && w < hard_weight; }

// Infinity passes this test, since trunc leaves it as it is; NaN fails it, since it equals
// nothing.
bool is_whole(double w) noexcept { return w == std::trunc(w); }

// Reserves room for extra more items; capacity grows geometrically, so that many
// small appends to a large store stay linear overall.
template <typename Vector>
void reserve_more(Vector& v, size_t extra) {
    // With 100 items in a capacity of 100 and 3 more to come, need is 103 but 200 are reserved.
    // Reserving exactly 103 would move the whole store again on nearly every small append.
    const size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

}  // namespace

// 2^63 - 1 is the integer form of the hard weight: as a double it rounds to 2^63, the value of
// hard_weight, so both overloads give the same word.
static_string_t<42> weight_to_string(uint64_t weight) noexcept {
    static_string_t<42> out;
    if (weight == 9223372036854775807ull) {
        out = "hard_weight";
    } else if (weight == ~uint64_t(0)) {
        out = "weight_max";
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%zd", static_cast<ssize_t>(static_cast<int64_t>(weight)));
        out = buffer;
    }
    return out;
}

static_string_t<42> weight_to_string(double weight) noexcept {
    static_string_t<42> out;
    if (weight == hard_weight) {
        out = "hard_weight";
    } else if (weight == weight_max) {
        out = "weight_max";
    } else {
        char buffer[64];
        int n;
        // The range test must come before the cast, because converting a double outside the signed
        // 64-bit range to an integer is undefined behaviour.
        if (is_whole(weight) && fits_int64(weight)) {
            n = std::snprintf(buffer, sizeof buffer, "%zd", static_cast<ssize_t>(static_cast<int64_t>(weight)));
        } else if (is_whole(weight)) {
            // Integral but beyond the 64-bit range: no integer conversion.
            n = std::snprintf(buffer, sizeof buffer, "%.0f", weight);
        } else {
            // Six decimals are kept, so 0.0000001 reads as 0.000000; this touches the text and not
            // the stored weight.
            n = std::snprintf(buffer, sizeof buffer, "%f", weight);
        }
        if (n > 0) out.set(buffer, static_string_t<42>::max_size());
    }
    return out;
}

// ------------------------------------------------------------ cnf_storage

cnf_storage::cnf_storage() { init(); }

cnf_storage::~cnf_storage() = default;

// A failed allocation is logged and leaves propagator_data_ null; the store is still constructed,
// so the pointer can be null afterwards.
void cnf_storage::init() {
    cleaning_clauses_ = store::read_bool(params::cnf_storage_clean_clauses);
    show_names_ = store::read_bool(params::show_var_mapping);
    propagator_data_.reset();
    propagator_data_ = std::shared_ptr<propagator_data>(new (std::nothrow) propagator_data());
    if (!propagator_data_) BH_LOG_CORE(logs::error, "Memory allocation error for propagator_data in CNF storage.");
}

// Clears header counts, received counts, clauses and prefatory values. The format, the flags read
// by init() and the propagator data stay as they are.
void cnf_storage::reset_data() {
    variable_count_ = 0;
    clause_count_ = 0;
    received_variable_max_ = 0;
    received_clause_count_ = 0;
    clear_clauses();
    prefatory_.clear();
}

// Swapping with an empty temporary gives the memory back, which clear() would not do. The received
// counts are not touched here.
void cnf_storage::clear_clauses() { std::vector<int32_t>().swap(input_lits_); }

bool cnf_storage::check_usable_input() const {
    // Only -2^31 raises the maximum past 2^31 - 1: no reader takes it.
    if (received_variable_max_ > uint64_t(std::numeric_limits<int32_t>::max())) {
        BH_LOG_CORE(logs::error,
                    "The input clause store holds the literal -2147483648: a literal lies between -2147483647 and "
                    "2147483647 and is not 0.");
        return false;
    }
    // These two branches just log the reason; the result itself comes from usable_as_input()
    // below.
    if (last_clause_open())
        BH_LOG_CORE(logs::error, "The input clause store ends with a clause without its closing 0 (%zd literals).",
                    static_cast<ptrdiff_t>(input_lits_.size()));
    else if (is_empty() && !is_empty_formula())
        BH_LOG_CORE(logs::error,
                    "The input clause store holds no formula: variable count %zd, clause count %zd, %zd clauses "
                    "received, largest variable %zd.",
                    static_cast<ptrdiff_t>(variable_count_), static_cast<ptrdiff_t>(clause_count_),
                    static_cast<ptrdiff_t>(get_received_clause_count()),
                    static_cast<ptrdiff_t>(received_variable_max_));
    return usable_as_input();
}

// Clauses alone are not enough: with header counts of 0, the list 1 2 0 still counts as empty. The
// exception is an empty clause, seen as a 0 at the front (0) or as two zeros in a row (1 0 0),
// which makes the store non-empty whatever the header counts are.
bool cnf_storage::is_empty() const noexcept {
    if (get_received_clause_count() == 0 || input_lits_.empty()) return true;
    if (variable_count_ != 0 && clause_count_ != 0 && received_variable_max_ != 0) return false;
    // A store whose only clauses are empty has no variables, yet it is an
    // unsatisfiable formula, not a missing one.
    return input_lits_.front() != 0 &&
           std::adjacent_find(input_lits_.begin(), input_lits_.end(),
                              [](int32_t a, int32_t b) { return a == 0 && b == 0; }) == input_lits_.end();
}

const message_string& cnf_storage::plain_to_string() const noexcept {
    return format_message("<%s>{vars=%d; cls=%d; max_var=%d; receiv_cls=%d; input_lits=%zd; prefatory=%zd}",
                          model_name_, static_cast<int>(variable_count_), static_cast<int>(clause_count_),
                          static_cast<int>(received_variable_max_), static_cast<int>(get_received_clause_count()),
                          input_lits_.size(), prefatory_.size());
}

const message_string& cnf_storage::to_string() const noexcept { return plain_to_string(); }

void cnf_storage::set_weight_scale_level(int32_t) noexcept {}

// Plain clauses carry no weights, so there is nothing to scale and the check passes.
bool cnf_storage::check_weights_scale() { return true; }

uint64_t cnf_storage::save_soft_clauses(const std::shared_ptr<fs::i_file>&) const { return 0; }

// An empty vector adds nothing, not an empty clause. A 0 among the literals splits them: 1 0 2
// goes in as 1 0 2 0, which is two clauses.
void cnf_storage::add_clause(const std::vector<int32_t>& lits) {
    if (lits.empty()) return;
    reserve_more(input_lits_, lits.size() + 1);
    for (int32_t v : lits) add_int(v);
    add_int(0);
}

// Takes several clauses in flat form and closes the last one when needed: 1 -2 0 3 is stored as 1
// -2 0 3 0, while a list already ending in 0 gets no second 0, which would read as an empty
// clause.
void cnf_storage::add_clauses(const std::vector<int32_t>& lits) {
    if (lits.empty()) return;
    const bool open = lits.back() != 0;
    reserve_more(input_lits_, lits.size() + (open ? 1 : 0));
    for (int32_t v : lits) add_int(v);
    if (open) add_int(0);
}

bool cnf_storage::merge(const std::shared_ptr<cnf_storage>& other) {
    if (!other) return false;
    // Sizes first: merging a store with itself must not read what it appends.
    const size_t n = other->input_lits_.size();
    // Reading by index rather than by iterator keeps a self-merge valid while the list grows. The
    // other store's header counts and prefatory values are not taken over here.
    reserve_more(input_lits_, n);
    for (size_t i = 0; i < n; ++i) add_int(other->input_lits_[i]);
    return true;
}

std::vector<int32_t> cnf_storage::get_prefatory_values() const {
    return std::vector<int32_t>(prefatory_.begin(), prefatory_.end());
}

bool cnf_storage::insert_prefatory_value(int32_t v) { return prefatory_.insert(v).second; }

bool cnf_storage::add_prefatory_values(const std::vector<int32_t>& values) {
    if (values.empty()) return false;
    bool all = true;
    // The insertion stands before && so that it runs even after a duplicate: 4 4 5 stores 4 and 5
    // and returns false.
    for (int32_t v : values) all = insert_prefatory_value(v) && all;
    return all;
}

// Compares the header with the largest variable received, not with the number of distinct ones: a
// header of 3 variables fits the single clause 1 3 0 although 2 is never used. The match is exact,
// so a larger header count fails too. The message is written on failure alone.
bool cnf_storage::check_header_counts(std::string& message) const {
    if (variable_count_ != received_variable_max_) {
        message = format_message("wrong number of variables: vars from header(%d) != received variable count(%d).",
                                 static_cast<int>(variable_count_), static_cast<int>(received_variable_max_))
                      .c_str();
        return false;
    }
    const uint64_t received = get_received_clause_count();
    if (clause_count_ != received) {
        message = format_message("wrong number of clauses: clauses from header(%d) != received clause count(%zd).",
                                 static_cast<int>(clause_count_), received)
                      .c_str();
        return false;
    }
    return true;
}

// ----------------------------------------------------------- wcnf_storage

wcnf_storage::wcnf_storage() : cnf_storage(no_init_tag{}) {
    model_name_ = "wcnf";
    init();
    format_ = input_sat_format::wcnf;
}

wcnf_storage::wcnf_storage(const cnf_storage& source) : cnf_storage(no_init_tag{}) {
    variable_count_ = source.get_variable_count();
    clause_count_ = source.get_clause_count();
    received_variable_max_ = source.get_received_variable_max_value();
    // The plain received count: a weighted source also counts its soft clauses.
    const auto* weighted = dynamic_cast<const wcnf_storage*>(&source);
    // A weighted source with 10 hard and 4 soft clauses reports 14 received. The soft clauses are
    // not copied, so the new store must start from 10 or its count would include clauses it does
    // not hold.
    received_clause_count_ = weighted ? weighted->get_hard_clause_count() : source.get_received_clause_count();
    format_ = source.get_format();
    cleaning_clauses_ = source.is_cleaning_clauses();
    model_name_ = source.get_model_name();
    input_lits_ = source.get_input_lits();
    prefatory_ = source.get_prefatory_set();
    // The flags are read again from the parameters; a fresh propagator data.
    init();
    format_ = input_sat_format::wcnf;
}

wcnf_storage::~wcnf_storage() = default;

// The minimum starts at the top and the maximum at 0, so the first soft weight sets both: after a
// weight of 3 both are 3. The scale level goes back to 6 as well, so a caller's own level has to
// be set after a reset.
void wcnf_storage::reset_weights() noexcept {
    min_weight_ = weight_max;
    max_weight_ = 0.0;
    weight_limit_ = weight_max;
    exact_weight_limit_ = 0;
    weight_scale_level_ = 6;
    fractional_mode_ = false;
    weight_scale_ = 1.0;
    refused_softs_ = 0;
    first_refusal_.clear();
}

void wcnf_storage::reset_data() {
    cnf_storage::reset_data();
    reset_weights();
    clear_soft_clauses();
}

void wcnf_storage::clear_soft_clauses() noexcept {
    std::vector<soft_clause>().swap(soft_clauses_);
    std::vector<double>().swap(unsatisfiable_softs_);
}

double wcnf_storage::get_unsatisfiable_soft_weight() const noexcept {
    double sum = 0.0;
    for (double w : unsatisfiable_softs_) sum += w;
    return sum;
}

// Weight minimum, maximum, limit and scale survive this call; reset_data() is what restores them.
void wcnf_storage::clear_clauses() {
    cnf_storage::clear_clauses();
    clear_soft_clauses();
}

bool wcnf_storage::is_empty() const noexcept {
    return cnf_storage::is_empty() && soft_clauses_.empty() && unsatisfiable_softs_.empty();
}

const message_string& wcnf_storage::to_string() const noexcept {
    // The first message is still read while the second is formatted, so format_message must not
    // reuse its buffer for the very next call.
    const message_string& first = plain_to_string();
    return format_message("%s,{soft_cls=%zd; min_w=%s; max_w=%s; w_limit=%s}", first, soft_clauses_.size(),
                          weight_to_string(min_weight_), weight_to_string(max_weight_),
                          weight_to_string(weight_limit_));
}

// An index past the end yields a shared empty clause that lives as long as the program. A
// reference to a real clause lasts only until soft_clauses_ grows or is cleared.
const soft_clause& wcnf_storage::get_soft_clause(uint64_t i) const noexcept {
    static const soft_clause empty_clause;
    return i < soft_clauses_.size() ? soft_clauses_[i] : empty_clause;
}

bool wcnf_storage::insert_soft_clause(const soft_clause& c) {
    // A weight of 0 costs nothing, so the clause is dropped without an error or a refusal entry,
    // unlike the other cases that return false.
    if (c.weight == 0.0) return false;
    // An integer the double does not hold is refused by the run for a clause
    // with literals; one without literals keeps only its double.
    const bool inexact = c.lits.empty() && c.exact_weight != 0;
    if (!weight_acceptable(c.weight) || inexact) {
        // An exact weight of all ones would print as the word weight_max, so the double is shown
        // in that case.
        const static_string_t<42> text =
            inexact && c.exact_weight != ~uint64_t(0) ? weight_to_string(c.exact_weight) : weight_to_string(c.weight);
        BH_LOG_CORE(logs::error, "Soft clause weight (%s) is refused: a weight is a finite number not below 0%s.",
                    text, inexact ? " that a double holds" : "");
        note_refusal(std::string("the weight ") + text.c_str());
        return false;
    }
    // A 0 inside would end the clause early in every reader and solver.
    if (std::find(c.lits.begin(), c.lits.end(), 0) != c.lits.end()) {
        BH_LOG_CORE(logs::error, "Soft clause with a literal 0 is not added (%zd literals).",
                    static_cast<ptrdiff_t>(c.lits.size()));
        note_refusal("a literal 0 among " + std::to_string(c.lits.size()) + " literals");
        return false;
    }
    if (c.lits.empty()) {
        // False in every model: it costs its weight, as the line "w 0" of a file.
        add_unsatisfiable_soft(c.weight);
        return true;
    }
    // Everything is taken from c before the append: c may be one of our own.
    const double w = c.weight;
    uint64_t largest = 0;
    for (int32_t v : c.lits) {
        // Negating in unsigned 64 bits avoids the overflow that -2147483648 would cause in 32
        // bits: it gives 2147483648, and -5 gives 5.
        const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(int64_t(v)) : uint64_t(v);
        if (a > largest) largest = a;
    }
    // push_back copies an element of its own vector correctly even when it has to grow, but c may
    // dangle afterwards; the lines below therefore use w and largest.
    soft_clauses_.push_back(c);
    raise_variable_max(largest);
    if (w < min_weight_) min_weight_ = w;
    if (w > max_weight_) max_weight_ = w;
    // One fractional weight switches the mode on for the whole store, and it stays on until
    // reset_weights(). check_weights_scale() does nothing without it.
    if (!is_whole(w)) fractional_mode_ = true;
    return true;
}

// Counts every refusal but keeps the text of the first one only.
void wcnf_storage::note_refusal(const std::string& what) {
    if (refused_softs_++ == 0) first_refusal_ = what;
}

bool wcnf_storage::add_soft_clause(const std::vector<int32_t>& lits, double weight) {
    if (weight == 0.0) return false;
    return insert_soft_clause(soft_clause(weight, lits));
}

bool wcnf_storage::merge(const std::shared_ptr<wcnf_storage>& other) {
    if (!other) return false;
    const size_t lits = other->input_lits_.size();
    const size_t softs = other->soft_clauses_.size();
    reserve_more(input_lits_, lits);
    for (size_t i = 0; i < lits; ++i) add_int(other->input_lits_[i]);
    reserve_more(soft_clauses_, softs);
    // Each soft clause passes the same checks as a new one, which also updates variable maximum
    // and weight range. A refused clause is noted in this store, and the merge still returns true.
    for (size_t i = 0; i < softs; ++i) insert_soft_clause(other->soft_clauses_[i]);
    unsatisfiable_softs_.insert(unsatisfiable_softs_.end(), other->unsatisfiable_softs_.begin(),
                                other->unsatisfiable_softs_.end());
    return true;
}

// Returns a power of ten chosen from the digit counts of the smallest and largest weight; both
// must be above 0 for the logarithms. With level 6, a largest weight of 0.5 gives 10^6, and 250
// has b = 3 and gives 10^3. Weights from 20 to 3e7 have a = 2 and b = 8, a spread of 6, and give
// 10^-2. With 0.5 to 5e15, b is 16 and the factor is 10^-10.
double wcnf_storage::fractional_scale(double mn, double mx, int32_t level_value) noexcept {
    const double level = static_cast<double>(level_value);
    const double a = std::ceil(std::log10(mn));
    const double b = std::ceil(std::log10(mx));
    double e;
    if (b <= 0.0) {
        e = std::fabs(b) + level;
    } else if (b < level) {
        e = level - b;
    } else if (a > 0.0 && b - a <= level) {
        e = -a;
    } else if (b >= 15.0) {
        e = level - b;
    } else {
        return 1.0;
    }
    return std::pow(10.0, e);
}

// Approximate scaling: weights are multiplied but not rounded to integers. False means the range
// is not 0 < minimum < maximum, and nothing was changed.
bool wcnf_storage::check_weights_scale() {
    if (!fractional_mode_) return true;
    const double mn = min_weight_;
    const double mx = max_weight_;
    if (mn <= 0.0 || mx <= 0.0 || mn >= mx) return false;
    const double f = fractional_scale(mn, mx, weight_scale_level_);
    if (f == 1.0) return true;
    min_weight_ *= f;
    max_weight_ *= f;
    // A limit at or above hard_weight is kept unscaled, so that it stays recognisable as that
    // bound.
    if (weight_limit_ < hard_weight) weight_limit_ *= f;
    // The exact integer limit belongs to the unscaled weights and no longer fits; 0 is also its
    // value after a reset.
    exact_weight_limit_ = 0;
    for (double& w : unsatisfiable_softs_) w *= f;
    for (soft_clause& c : soft_clauses_) {
        c.weight *= f;
        // A factor below 1 can push small weights under 1: 20 times 0.01 is 0.2, which is raised
        // to 1 so the clause keeps a noticeable cost.
        if (c.weight < 1.0) c.weight = 1.0;
    }
    weight_scale_ *= f;
    return true;
}

// Finds the factor without changing the store. The result is 1 when no counted weight is
// fractional, and 0 when no factor fits, with the weight that failed in refused. Weights of 0 and
// those at or above weight_limit_ are left out of the search.
double wcnf_storage::exact_weight_scale(double& refused) const noexcept {
    refused = 0.0;
    const auto counted = [this](double w) { return w > 0.0 && w < weight_limit_; };
    double mn = weight_max, mx = 0.0;
    bool fractional = false;
    const auto note = [&](double w) {
        if (!counted(w)) return;
        fractional = fractional || !is_whole(w);
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    };
    for (const soft_clause& c : soft_clauses_) note(c.weight);
    for (double w : unsatisfiable_softs_) note(w);
    if (!fractional) return 1.0;
    double f = fractional_scale(mn, mx, weight_scale_level_);
    // A factor below 1 would lose digits. The negated comparison also catches NaN.
    if (!(f >= 1.0)) f = 1.0;
    // Doubles hold every integer below 2^53; a power of ten that makes one
    // weight an integer does so for every larger power too.
    constexpr double exact_max = 9007199254740992.0;
    const auto exact = [&f](double w) {
        // The test goes there and back because the product itself may be slightly off: 0.07 * 100
        // gives 7.000000000000001, yet 7 / 100 is again the double 0.07.
        const double r = std::nearbyint(w * f);
        return r / f == w;
    };
    const auto settle = [&](double w) {
        if (!counted(w)) return true;
        // With weights 0.12345 and 250 the search starts at 1000, fails there and at 10^4, and
        // stops at 10^5, where 12345 / 10^5 gives the weight back. With 0.00001 beside 1e12 it
        // starts at 1 and is refused at 10^4, since 1e16 exceeds 2^53.
        while (!exact(w)) {
            f *= 10.0;
            if (!(mx * f < exact_max)) {
                refused = w;
                return false;
            }
        }
        return true;
    };
    // settle() tests the bound only after raising f, so the starting factor needs its own test.
    if (!(mx * f < exact_max)) {
        refused = mn;
        return 0.0;
    }
    for (const soft_clause& c : soft_clauses_)
        if (!settle(c.weight)) return 0.0;
    for (double w : unsatisfiable_softs_)
        if (!settle(w)) return 0.0;
    return f;
}

// The factor is settled before any weight changes, so a false result leaves the store as it was.
bool wcnf_storage::scale_weights_exactly() {
    double refused = 0.0;
    const double f = exact_weight_scale(refused);
    if (f == 0.0) return false;
    if (f == 1.0) return true;
    // Weights at the limit (hard ones) are scaled with it, not rounded.
    const double limit = weight_limit_;
    // The old limit is captured by value, because weight_limit_ itself is scaled further down and
    // every weight must be judged against the same bound.
    const auto scaled = [f, limit](double w) { return w > 0.0 && w < limit ? std::nearbyint(w * f) : w * f; };
    for (double& w : unsatisfiable_softs_) w = scaled(w);
    for (soft_clause& c : soft_clauses_) c.weight = scaled(c.weight);
    min_weight_ = scaled(min_weight_);
    max_weight_ = scaled(max_weight_);
    if (weight_limit_ < hard_weight) weight_limit_ *= f;
    exact_weight_limit_ = 0;
    weight_scale_ *= f;
    return true;
}

}  // namespace bh::sat
