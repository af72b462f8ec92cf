#pragma once
// The LP/MIP/QP problem as read from a file or built from expressions, before
// any solver turns it into its own form: rows, columns, the non-zero matrix
// cells in the order added, the objective with an optional quadratic part,
// variable blocks and a map from column name to column index.
//
// Lookups out of range return shared default objects that are constant for
// the process; setters answer false for an index out of range. A store is not
// locked: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/message_ring.h"
#include "math/dense_vector.h"
#include "math/matrix_cell.h"
#include "math/sparse_matrix.h"
#include "base/static_string.h"
#include "model/linear_expression.h"
#include "model/linear_expression_array.h"
#include "model/lp_info.h"
#include "model/lp_solution.h"

namespace bh::lp {

// Map from a name to an index: open addressing with linear probing over
// buckets of 16 bytes that hold a tag (hash bits and the length), the index
// and the key itself when it has at most 8 characters (else the key's entry
// number), so that most look-ups touch one cache line. Keys are also kept in
// one character pool, in insertion order.
class var_name_map {
public:
    // 64-bit FNV-1a over the name's characters (the map places names by key_hash).
    static uint64_t hash(std::string_view name) noexcept {
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : name) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return h;
    }
    // The hash that places names in the map: 8 bytes at a time, each word
    // folded in by one 128-bit product; the length seeds it.
    static uint64_t key_hash(std::string_view name) noexcept {
        const char* p = name.data();
        size_t n = name.size();
        uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(n) * 0xa0761d6478bd642full);
        while (n > 8) {
            h = fold(h ^ load(p, 8), 0xe7037ed1a0b428dbull);
            p += 8;
            n -= 8;
        }
        return fold(h ^ load(p, n), 0x8ebc6af09c88c6e3ull);
    }

    var_name_map() = default;
    var_name_map(const var_name_map& o);
    var_name_map(var_name_map&& o) noexcept;
    var_name_map& operator=(const var_name_map& o);
    var_name_map& operator=(var_name_map&& o) noexcept;
    ~var_name_map() = default;

    size_t size() const noexcept { return offsets_.size(); }
    bool empty() const noexcept { return offsets_.empty(); }
    // Removes every entry and releases the memory.
    void clear() noexcept;
    // Room for n names without growing.
    void reserve(size_t n);

    // The index stored under the name, or no_index.
    size_t find(std::string_view name) const noexcept { return find(name, key_hash(name)); }
    // The same with the name's key_hash given.
    size_t find(std::string_view name, uint64_t h) const noexcept {
        if (offsets_.empty()) return no_index;
        const bucket& b = buckets_[bucket_of(name, h)];
        return b.tag ? b.index : no_index;
    }
    // Enters the name unless present; false when present (the entry is kept
    // and `stored` is its index).
    bool try_insert(std::string_view name, size_t index, size_t& stored) {
        return try_insert(name, key_hash(name), index, stored);
    }
    // The same with the name's key_hash given.
    bool try_insert(std::string_view name, uint64_t h, size_t index, size_t& stored);
    // Enters the name or overwrites its index.
    void insert_or_assign(std::string_view name, size_t index);
    // Starts loading the first bucket of a hash (of `key_hash(name)`) without
    // waiting for it, so that a look-up of the name soon after finds it in the
    // cache. No branch: the compiler drops a prefetch under a condition, and
    // one of an empty map (address 0) does no harm.
    void prefetch(uint64_t h) const noexcept {
        const uintptr_t b = reinterpret_cast<uintptr_t>(buckets_.get()) + home(h) * sizeof(bucket);
        __builtin_prefetch(reinterpret_cast<const void*>(b));
    }

    // Entries in insertion order, k below size().
    std::string_view name_at(size_t k) const noexcept {
        const size_t end = k + 1 < offsets_.size() ? offsets_[k + 1] : keys_.size();
        return std::string_view(keys_.data() + offsets_[k], end - offsets_[k]);
    }
    size_t index_at(size_t k) const noexcept { return find(name_at(k)); }

private:
    static constexpr size_t inline_chars = 8;
    struct bucket {
        uint32_t tag;    // 0: free; else hash bits 8..31 (never all zero) and the length (255: longer)
        uint32_t index;  // the stored index
        uint64_t key;    // the key's characters, or its entry number when longer than 8
    };
    struct table_free {
        void operator()(bucket* p) const noexcept;
    };
    using table = std::unique_ptr<bucket[], table_free>;

    static uint64_t fold(uint64_t a, uint64_t b) noexcept {
        const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    }
    // Up to 8 bytes as one word (zeros beyond n).
    static uint64_t load(const char* p, size_t n) noexcept {
        uint64_t w = 0;
        if (n == 8) {
            std::memcpy(&w, p, 8);
        } else if (n >= 4) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = (static_cast<uint64_t>(a) << 32) | b;
        } else if (n > 0) {
            w = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
                (static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) |
                static_cast<unsigned char>(p[n - 1]);
        }
        return w;
    }
    static uint32_t tag_of(uint64_t h, size_t length) noexcept {
        const uint32_t bits = (static_cast<uint32_t>(h) | 0x100u) & ~0xffu;
        return bits | static_cast<uint32_t>(length < 255 ? length : 255);
    }
    // The characters in memory order, zeros beyond them: two overlapping
    // loads instead of a copy of variable length.
    static uint64_t inline_key(std::string_view name) noexcept {
        const char* p = name.data();
        const size_t n = name.size();
        uint64_t key = 0;
        if (n >= 8) {
            std::memcpy(&key, p, 8);
        } else if (n >= 4) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            key = a | (static_cast<uint64_t>(b) << (8 * (n - 4)));
        } else {
            for (size_t i = 0; i < n; ++i) key |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        }
        return key;
    }
    size_t home(uint64_t h) const noexcept {
        return static_cast<size_t>((static_cast<unsigned __int128>(h) * bucket_count_) >> 64);
    }
    // Bucket holding the name, or the free bucket where it would go.
    size_t bucket_of(std::string_view name, uint64_t h) const noexcept {
        const uint32_t tag = tag_of(h, name.size());
        const bool short_key = name.size() <= inline_chars;
        const uint64_t key = short_key ? inline_key(name) : 0;
        size_t i = home(h);
        for (;;) {
            const bucket& b = buckets_[i];
            if (b.tag == 0) return i;
            if (b.tag == tag) {
                if (short_key ? b.key == key : name_at(static_cast<size_t>(b.key)) == name) return i;
            }
            if (++i == bucket_count_) i = 0;
        }
    }
    std::string_view key_of(const bucket& b) const noexcept;
    void rehash(size_t count);
    static table make_table(size_t count);

    table buckets_;
    size_t bucket_count_ = 0;
    std::vector<uint64_t> offsets_;  // start of each key in keys_, in insertion order
    std::string keys_;
};

class lp_storage {
public:
    using cell_type = math::matrix_cell_t<double>;
    using objective_type = math::vec_t<double>;
    using quad_type = math::sparse_matrix_t<double>;

    lp_storage() = default;
    lp_storage(const lp_storage&) = default;
    lp_storage(lp_storage&&) noexcept = default;
    lp_storage& operator=(const lp_storage&) = default;
    lp_storage& operator=(lp_storage&&) noexcept = default;
    ~lp_storage() = default;

    // --- rows ------------------------------------------------------------------------
    // Appends a row with free borders; its index.
    size_t add_row_info(ineq_type type, const name_string& name);
    bool set_row_info_by_index(size_t i, ineq_type type, const name_string& name);
    // Row i, or the shared default row (empty name, free, unknown).
    const row_info& get_row_info(size_t i) const noexcept;
    const std::vector<row_info>& get_row_infos() const noexcept { return row_infos_; }
    size_t get_row_count() const noexcept { return row_infos_.size(); }
    const name_string& get_row_name(size_t i) const noexcept { return get_row_info(i).get_name(); }
    ineq_type get_ineq_type(size_t i) const noexcept { return get_row_info(i).get_ineq_type(); }
    double get_row_left_border(size_t i) const noexcept { return get_row_info(i).get_left_border(); }
    double get_row_right_border(size_t i) const noexcept { return get_row_info(i).get_right_border(); }
    bool set_row_left_border(size_t i, double x) noexcept;
    bool set_row_right_border(size_t i, double x) noexcept;
    bool set_row_borders(size_t i, double left, double right) noexcept;
    // right - left; 0 out of range.
    double get_row_range(size_t i) const noexcept { return i < row_infos_.size() ? row_infos_[i].get_range() : 0.0; }
    bool is_row_border_fixed(size_t i) const noexcept { return get_row_info(i).is_border_fixed(); }
    // Right-hand side by the row's type (an objective row sets the offset to -x).
    bool set_row_rhs(size_t i, double x) noexcept;
    // Range by the row's type.
    bool set_row_range(size_t i, double r);
    // Every row's type from its borders; false when a row stays unknown.
    bool create_ineq_type_by_borders() noexcept;
    // Cuts the rows to n or appends default rows.
    void resize_row_infos_memory(size_t n) { row_infos_.resize(n); }
    void reserve_rows(size_t n) { row_infos_.reserve(n); }
    // Name of row i, or "row_<i>" beyond the rows.
    name_string get_new_row_name(size_t i) const noexcept;
    // Row (and its cells) from an expression of the store's variable count;
    // its index, or no_index when refused (no row is added then).
    size_t add_row_from_expression(const linear_expression& e, const name_string& name);
    // Every expression as a row: no names, or one name per expression.
    bool add_rows_from_expressions(const linear_expression_array& expressions, const std::vector<std::string>& names);
    bool add_rows_from_expressions(const std::vector<linear_expression>& expressions,
                                   const std::vector<std::string>& names);
    bool add_rows_from_expressions(const std::vector<const linear_expression*>& expressions,
                                   const std::vector<std::string>& names);
    // Why an expression cannot become a row of this store.
    // no_value: a side no value meets (lower border +inf or upper border -inf).
    enum class row_fault : uint8_t { none, no_row_type, nan, too_many_variables, no_value };
    // Walks the expressions in order up to the first one that cannot become a
    // row, growing every smaller variable count to the column count on the
    // way; that expression's position and fault, or {no_index, none}.
    std::pair<size_t, row_fault> prepare_rows(const std::vector<linear_expression*>& expressions) const;

    // --- columns ----------------------------------------------------------------------
    // Appends a column (bounds 0 and +inf, no block, floating); the name map is not touched.
    size_t add_var(const name_string& name);
    bool set_col_name_by_index(size_t i, const name_string& name);
    // Column i, or the shared default column ("invalid_column_name").
    const column_info& get_col_info(size_t i) const noexcept;
    // Column i without a range check.
    column_info& col_info(size_t i) noexcept { return col_infos_[i]; }
    const column_info& col_info(size_t i) const noexcept { return col_infos_[i]; }
    const std::vector<column_info>& get_col_infos() const noexcept { return col_infos_; }
    size_t get_col_count() const noexcept { return col_infos_.size(); }
    const name_string& get_var_name(size_t i) const noexcept { return get_col_info(i).get_name(); }
    var_type get_var_type(size_t i) const noexcept { return get_col_info(i).get_var_type(); }
    double get_lower_var_bound(size_t i) const noexcept { return get_col_info(i).get_lower_var_bound(); }
    double get_upper_var_bound(size_t i) const noexcept { return get_col_info(i).get_upper_var_bound(); }
    bool set_var_bound_info(size_t i, double lower, double upper) noexcept;
    bool set_lower_var_bound(size_t i, double x) noexcept;
    bool set_upper_var_bound(size_t i, double x) noexcept;
    bool set_var_as_free(size_t i) noexcept;
    bool set_var_as_positive(size_t i) noexcept;
    bool set_var_as_negative(size_t i) noexcept;
    bool set_var_as_fixed(size_t i, double x) noexcept;
    // Binary also sets the bounds to 0 and 1.
    bool set_spec_var_type(size_t i, var_type t) noexcept;
    // Type only.
    bool set_var_as_double(size_t i) noexcept;
    bool set_var_as_integer(size_t i) noexcept;
    bool set_var_as_binary(size_t i) noexcept;
    bool set_var_as_semi(size_t i) noexcept;
    bool set_var_as_semi_int(size_t i) noexcept;
    // Cuts the columns to n or appends default columns.
    void resize_col_infos_memory(size_t n) { col_infos_.resize(n); }
    void reserve_columns(size_t n) { col_infos_.reserve(n); }
    // Name of column i, or "var_<i>" beyond the columns.
    name_string get_new_var_name(size_t i) const noexcept;

    // --- variable blocks ---------------------------------------------------------------
    // One column per element, named <name>[i,j,..]; the block index, the index
    // of an existing block of that name, or no_index when refused.
    size_t create_variable_block(const name_string& name, const std::vector<int>& shape, var_type type, double lower,
                                 double upper);
    const std::vector<variable_block_info>& get_var_block_infos() const noexcept { return var_block_infos_; }
    size_t get_var_block_info_count() const noexcept { return var_block_infos_.size(); }
    // Block i, or the shared default block.
    const variable_block_info& get_var_block_info(size_t i) const noexcept;
    // Block i without a range check.
    variable_block_info& var_block_info(size_t i) noexcept { return var_block_infos_[i]; }
    const variable_block_info& var_block_info(size_t i) const noexcept { return var_block_infos_[i]; }
    bool exist_block_name(const name_string& name) const noexcept { return block_map_.find(name.view()) != no_index; }
    // A copy of the block of that name, or a default block.
    variable_block_info get_var_block_by_name(const name_string& name) const noexcept;

    // --- cells ----------------------------------------------------------------------------
    // Appended unless an index is out of range or the value is near zero.
    bool add_mat_cell(const cell_type& cell);
    bool add_cell(size_t row, size_t col, double value) {
        if (row >= row_infos_.size() || col >= col_infos_.size() || is_near_zero(value)) return false;
        cells_.emplace_back(row, col, value);
        update_min_max(value);
        return true;
    }
    const std::vector<cell_type>& get_cells() const noexcept { return cells_; }
    size_t get_cell_count() const noexcept { return cells_.size(); }
    // Room for n cells; never shrinks.
    void reserve_cells(size_t n) { cells_.reserve(n); }
    // Cell i, or the shared default cell.
    const cell_type& get_cell(size_t i) const noexcept;
    size_t get_common_cell_count() const noexcept { return row_infos_.size() * col_infos_.size(); }
    // Removes the cells and releases their memory.
    void clear_cells() noexcept { std::vector<cell_type>().swap(cells_); }
    void check_cleaning_cells() noexcept {
        if (cleaning_cells_) clear_cells();
    }
    bool get_cleaning_cells() const noexcept { return cleaning_cells_; }
    void set_cleaning_cells(bool flag) noexcept { cleaning_cells_ = flag; }

    // --- objective --------------------------------------------------------------------
    const objective_type& get_objective() const noexcept { return objective_; }
    size_t get_objective_count() const noexcept { return objective_.size(); }
    // 0 unless i is below both the column count and the vector's length.
    double get_objective_coef(size_t i) const noexcept {
        return i < col_infos_.size() && i < objective_.size() ? objective_[i] : 0.0;
    }
    // Grows the vector to n with zeros; never shrinks.
    void update_objective_size(size_t n) {
        if (objective_.size() < n) objective_.resize(n, 0.0);
    }
    bool add_objective_item(size_t i, double c);
    // Name, offset and coefficients from the expression; false when it is
    // refused (another variable count) or no coefficient was ever written.
    bool add_objective_from_expression(const linear_expression& e, const name_string& name);
    // The linear part as above, then the quadratic part replaced by the
    // expression's items; false when the expression is refused or has none.
    bool add_objective_from_quad_expression(const quad_expression& q, const name_string& name);
    void init_objective_quad(size_t n) { objective_quad_.init(0, n, n); }
    const quad_type& get_objective_quad() const noexcept { return objective_quad_; }
    size_t get_objective_quad_count() const noexcept { return objective_quad_.get_cell_count(); }
    bool is_objective_quadratic() const noexcept { return !objective_quad_.is_empty(true); }
    double get_objective_quad_item(size_t i, size_t j) const noexcept;
    bool set_objective_quad_item(size_t i, size_t j, double c);
    // Adds c to the item (i, j); a sum that cancels removes it.
    bool add_objective_quad_item(size_t i, size_t j, double c);
    void clear_objective_quad() noexcept { objective_quad_.clear(); }
    double get_objective_offset() const noexcept { return objective_offset_; }
    void set_objective_offset(double x) noexcept { objective_offset_ = x; }
    void add_objective_offset(double x) noexcept { objective_offset_ += x; }
    double get_objective_scale_factor() const noexcept { return objective_scale_factor_; }
    void set_objective_scale_factor(double x) noexcept { objective_scale_factor_ = x; }
    void set_maximization(bool flag) noexcept { maximization_ = flag; }
    bool get_maximization() const noexcept { return maximization_; }
    double get_variable_min() const noexcept { return variable_min; }
    double get_variable_max() const noexcept { return variable_max; }
    void set_variable_min(double x) noexcept { variable_min = x; }
    void set_variable_max(double x) noexcept { variable_max = x; }

    // --- names, file and input solution ---------------------------------------------------
    const std::string& get_file_name() const noexcept { return file_name_; }
    void set_file_name(const std::string& name) { file_name_ = name; }
    // The same as get_file_name / set_file_name.
    const std::string& get_file_path() const noexcept { return file_name_; }
    void set_file_path(const std::string& path) { file_name_ = path; }
    const std::string& get_model_name() const noexcept { return model_name_; }
    void set_model_name(const std::string& name) { model_name_ = name; }
    const std::string& get_objective_name() const noexcept { return objective_name_; }
    void set_objective_name(const std::string& name) { objective_name_ = name; }
    uint64_t get_file_size() const noexcept { return file_size_; }
    void set_file_size(uint64_t n) noexcept { file_size_ = n; }
    bool is_infeasible() const noexcept { return infeasible_; }
    // True when a column's lower bound is above its upper bound or a row's
    // left border above its right one (the store as it is, checked or not).
    bool has_contradictory_limits() const noexcept;

    void set_input_solutionv(const math::vec_t<double>& values, double objective_value);
    void set_input_solution(const lp_solution& solution) { input_solution_ = solution; }
    const lp_solution& get_input_solution() const noexcept { return input_solution_; }
    void clear_input_solution() noexcept { input_solution_.clear(); }

    // Back to an empty problem; file, model and objective names, sense,
    // cleaning-cells flag, file size and input solution stay.
    void reset_data() noexcept;

    // --- checks, name map and statistics -------------------------------------------------------
    // Repairs integer/binary columns and grows the quadratic objective; false
    // when something had to be corrected or the input is infeasible.
    bool validate_data();
    // False, with an error naming the row or column of each of the first
    // findings, when the store holds a number no solver can take: NaN
    // anywhere, an infinite cell, objective coefficient or offset, a lower
    // bound or left border of +infinity, an upper bound or right border of
    // -infinity; an objective offset or scale factor that is not finite.
    // Every LP algorithm asks it before it solves.
    bool check_numeric_data() const;
    // Enters every column name (the first index wins).
    bool build_var_map();
    const var_name_map& get_var_map() const noexcept { return var_map_; }
    // The map itself, for a reader that enters every column name as it adds the column.
    var_name_map& var_map() noexcept { return var_map_; }
    size_t get_var_index_by_full_name(const name_string& name) const noexcept { return var_map_.find(name.view()); }
    // Compares a reader's cell count with cells plus non-zero objective coefficients.
    std::pair<bool, std::string> check_cell_count(int64_t read_cell_count) const;
    bool check_column_infos() const noexcept;
    size_t calc_non_zero_inf_left_border_count() const noexcept;
    size_t calc_non_zero_inf_right_border_count() const noexcept;
    size_t calc_non_zero_objective_cell_count() const noexcept;
    size_t calc_var_bound_count() const noexcept;
    size_t calc_vars_by_type_count(var_type t) const noexcept;
    bool is_mip() const noexcept;
    // The first semi-continuous or semi-integer column (with `off_bounds`, the
    // first whose bounds leave out its value 0, or, with `semi_integer` too,
    // that is semi-integer); the column count when none is.
    size_t find_semi_column(bool off_bounds = false, bool semi_integer = false) const noexcept;
    bool is_empty() const noexcept {
        return row_infos_.empty() || col_infos_.empty() || cells_.empty() || objective_.is_empty();
    }
    // True when the store has rows, columns and cells. Without objective
    // terms it is a feasibility model: the objective is then padded with
    // zeros to one entry per column, so that the store is not empty.
    bool prepare_as_model() {
        if (row_infos_.empty() || col_infos_.empty() || cells_.empty()) return false;
        update_objective_size(col_infos_.size());
        return true;
    }
    const message_string& to_string() const noexcept;
    const message_string& to_string_ex() const noexcept;
    // Records the input model in the profiler unit "input_model".
    bool save_input_statistics() const;

private:
    void update_min_max(double v) noexcept {
        if (v < variable_min) variable_min = v;
        if (v > variable_max) variable_max = v;
    }
    double occupancy() const noexcept;
    // Objective name, offset and coefficients from e; false (and nothing but
    // the name written) for another variable count.
    bool write_objective(const linear_expression& e, const name_string& name);

    std::string file_name_;
    std::string model_name_;
    std::string objective_name_;
    double variable_min = lp_inf;
    double variable_max = -lp_inf;
    double objective_offset_ = 0.0;
    double objective_scale_factor_ = 1.0;
    bool maximization_ = false;
    bool cleaning_cells_ = true;
    bool infeasible_ = false;
    objective_type objective_;
    quad_type objective_quad_;
    std::vector<row_info> row_infos_;
    std::vector<column_info> col_infos_;
    std::vector<variable_block_info> var_block_infos_;
    var_name_map var_map_;
    var_name_map block_map_;
    std::vector<cell_type> cells_;
    uint64_t file_size_ = 0;
    lp_solution input_solution_;
};

// A store with columns but no cells (no rows, or rows of constants only) is a
// model as well, yet the LP model and the solver libraries take none without
// cells: such a store comes back as a copy with one more row, a free one on
// the first column; any other store comes back as it is.
std::shared_ptr<lp_storage> storage_with_cells(const std::shared_ptr<lp_storage>& store);

}  // namespace bh::lp
