/*
 * Turns flat solver results back into arrays by variable name. For SAT, build_mapping_tables
 * splits names such as "x[1,2]" into block and indexes, apply_sat_witness fills in the values, and
 * get_sat_var_values lays one block out as an array. These steps have to run in that order, and
 * the flags tables_built_ and witness_applied_ guard it. For LP, apply_lp_solution keeps the
 * storage and solution, and get_lp_var_values copies a block's columns out of them.
 */
#include "model/witness_interpreter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/scan_chars.h"
#include "framework/log.h"
#include "model/lp_info.h"

namespace bh::wit {

namespace {

using sat_array = math::mdn_array_t<int8_t>;
using lp_array = math::mdn_array_t<double>;

// The indexes joined by ", ", cut to 194 characters.
us_string join_indexes(const bh_vector<int>& indexes) {
    us_string out;
    num_string n;
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (i) out.append(", ");
        out.append(n.set_int64(indexes[i]));
    }
    return out;
}

// [begin, end) without leading and trailing characters of the set.
template <typename Pred>
void trim(const std::string& s, size_t& begin, size_t& end, Pred pred) noexcept {
    while (begin < end && pred(s[begin])) ++begin;
    while (end > begin && pred(s[end - 1])) --end;
}

// Reads an element from its end backwards: up to 19 digits (stopping before
// one that would overflow), then one optional sign.
int64_t read_index(const std::string& s, size_t begin, size_t end) noexcept {
    // "12" is summed as 2 * 1 + 1 * 10, and "-7" gives -7. Reading stops at the first character
    // that is no digit, so "+5" gives 5 and an element without a final digit gives 0.
    uint64_t value = 0;
    uint64_t scale = 1;
    int digits = 0;
    size_t i = end;
    while (i > begin && digits < 19) {
        const char c = s[i - 1];
        if (c < '0' || c > '9') break;
        const uint64_t add = uint64_t(c - '0') * scale;
        // scale is at most 10^18 and 9 * 10^18 fits in uint64_t, so add itself cannot wrap.
        // Comparing with the room left keeps the sum within int64_t.
        if (add > uint64_t(INT64_MAX) - value) break;
        value += add;
        --i;
        ++digits;
        if (digits < 19) scale *= 10;
    }
    const int64_t v = static_cast<int64_t>(value);
    if (i > begin && s[i - 1] == '-') return -v;
    return v;
}

// Allocation of a value array; null when the shape was refused or memory ran out.
template <typename Array>
std::shared_ptr<Array> make_array(const math::mdn_shape& shape) {
    if (shape.get_item_count() == 0) return nullptr;
    try {
        auto array = std::make_shared<Array>(shape);
        // An array whose data does not match the shape is treated like a failed allocation, so
        // callers have one null test for both.
        if (array->get_data().size() != shape.get_item_count()) return nullptr;
        return array;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

}  // namespace

const message_string& index_node::to_string() const noexcept {
    const us_string joined = join_indexes(indexes);
    return format_message("[%s]<%d>=%d", joined, name_number, static_cast<int>(value));
}

void witness_interpreter::reset_data() {
    var_mapping_.reset();
    clear_maps();
    tables_built_ = false;
    witness_applied_ = false;
    lp_storage_.reset();
    lp_solution_.reset();
}

void witness_interpreter::clear_maps() {
    block_numbers_.clear();
    block_number_by_name_.clear();
    nodes_.clear();
    blocks_.clear();
    auxiliary_names_.clear();
}

void witness_interpreter::set_var_mapping(std::shared_ptr<var_mapping> mapping) {
    var_mapping_ = std::move(mapping);
    // The tables came from the earlier mapping, so apply_sat_witness refuses to work until they
    // are built again.
    tables_built_ = false;
}

bool witness_interpreter::check_auxiliary_var_name(const std::string& name) const noexcept {
    return std::find(auxiliary_names_.begin(), auxiliary_names_.end(), name) != auxiliary_names_.end();
}

bool witness_interpreter::parse_var_name(const std::string& text, std::string& block_name,
                                         std::vector<int64_t>& indexes) {
    block_name.clear();
    indexes.clear();
    // The shortest full form, such as "x[1]", has four characters.
    if (text.size() <= 3) return false;
    size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first >= text.size()) return false;
    const size_t open = text.find('[', first);
    if (open == std::string::npos) return false;
    size_t name_begin = first;
    size_t name_end = open;
    // Blanks around the name and each index do not count: " x [1, 2]" gives the name "x" and the
    // indexes 1 and 2.
    trim(text, name_begin, name_end, is_space);
    if (name_begin == name_end) return false;
    block_name.assign(text, name_begin, name_end - name_begin);

    size_t list_end = text.find(']', open + 1);
    if (list_end == std::string::npos) list_end = text.size() - 1;
    size_t pos = open + 1;
    while (pos < list_end) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos || comma > list_end) comma = list_end;
        size_t b = pos;
        size_t e = comma;
        trim(text, b, e, is_blank);
        // An empty element ends the list and what was read before it stays: "x[1,,3]" gives just
        // 1.
        if (b == e) break;
        indexes.push_back(read_index(text, b, e));
        pos = comma + 1;
    }
    return !indexes.empty();
}

bool witness_interpreter::build_mapping_tables(bool only_main_vars) {
    tables_built_ = false;
    if (!var_mapping_) {
        BH_LOG_CORE(logs::error, "Variable mapping is null.");
        return false;
    }
    std::string block_name;
    std::vector<int64_t> raw;
    bh_vector<int> indexes;
    // Read without the mapping's lock, so no other thread may add names meanwhile. The order of an
    // unordered map is unspecified, and so is which block gets which number.
    for (const auto& [name, serial] : var_mapping_->get_var_map()) {
        if (!parse_var_name(name, block_name, raw)) continue;
        if (only_main_vars && check_auxiliary_var_name(block_name)) continue;
        const int32_t key = static_cast<int32_t>(serial);
        // Key k is looked up at witness element k - 1, so serial 0 has no value to read and its
        // name is left out.
        if (key <= 0) continue;
        if (raw.size() > max_dimension) {
            BH_LOG_CORE(logs::warning,
                        "Witness interpreter: variable <%s> has %zd indexes, more than %zd dimensions. "
                        "The variable is skipped.",
                        name, raw.size(), max_dimension);
            continue;
        }
        indexes.clear();
        bool valid = true;
        for (int64_t v : raw) {
            // The shape keeps index + 1 in 32 bits. A negative index would be
            // placed as index 0, over the element that index 0 names, and more
            // than nine indexes (above) at element 0: such names are skipped.
            if (v < 0 || v >= INT32_MAX) {
                BH_LOG_CORE(logs::warning,
                            "Witness interpreter: variable <%s> has an invalid index (%lld). The variable is skipped.",
                            name, static_cast<long long>(v));
                valid = false;
                break;
            }
            indexes.push_back(static_cast<int>(v));
        }
        if (!valid) continue;

        auto found = block_number_by_name_.find(block_name);
        // 0 stands for a block without a number; real numbers start at 1. size() + 1 is free
        // because single entries are not removed, only the whole map in clear_maps.
        int32_t number = found != block_number_by_name_.end() ? found->second : 0;
        if (number == 0) {
            number = static_cast<int32_t>(block_numbers_.size() + 1);
            block_numbers_[number] = block_name;
            block_number_by_name_[block_name] = number;
        }
        // A refused name is logged inside and the loop goes on, so one bad name does not stop the
        // build.
        add_to_node_map(key, indexes, number, block_name);
    }
    tables_built_ = !nodes_.empty();
    // The nodes may be new and without values, so a witness has to be applied after each build.
    witness_applied_ = false;
    if (tables_built_) {
        BH_LOG_CORE(logs::info,
                    "wit interpreter : Building variable mapping tables was completed successfully (only main vars = "
                    "%s).",
                    only_main_vars ? "true" : "false");
    } else {
        BH_LOG_CORE(logs::error, "wit interpreter : Building variable mapping tables failed.");
    }
    return tables_built_;
}

bool witness_interpreter::add_to_node_map(int key, const bh_vector<int>& indexes, int name_number,
                                          const std::string& name) {
    auto existing = nodes_.find(key);
    // The first name to claim a key keeps it; a later one is reported with both names and does not
    // change its block's shape.
    if (existing != nodes_.end()) {
        const us_string joined = join_indexes(indexes);
        auto stored = block_numbers_.find(existing->second.name_number);
        const std::string stored_name = stored != block_numbers_.end() ? stored->second : std::string();
        BH_LOG_CORE(logs::warning,
                    "Witness interpreter: such key (%d) for var <%s>(%d) with indexes [%s] already found in index "
                    "node map: %s, var(%s)",
                    key, name, name_number, joined, existing->second.to_string(), stored_name);
        return false;
    }
    const bool negative = std::any_of(indexes.begin(), indexes.end(), [](int v) { return v < 0; });
    if (negative || indexes.size() > max_dimension) {
        const us_string joined = join_indexes(indexes);
        BH_LOG_CORE(logs::warning,
                    "Witness interpreter: key (%d) for var <%s> has invalid indexes [%s]. The variable is skipped.",
                    key, name, joined);
        return false;
    }
    nodes_.emplace(key, index_node(indexes, name_number));

    block_record& block = blocks_[name];
    block.keys.push_back(key);
    // A name with more indexes than the block has seen adds dimensions of size 1, which the next
    // step then widens.
    if (block.shape.size() < indexes.size()) block.shape.resize(indexes.size(), 1);
    // Each dimension grows to its largest index plus one: x[0,2] and x[3,1] together give the
    // shape {4, 3}. The caller has already refused INT32_MAX, so the addition cannot overflow.
    for (size_t i = 0; i < indexes.size(); ++i) block.shape[i] = std::max(block.shape[i], indexes[i] + 1);
    return true;
}

void witness_interpreter::drop_values() noexcept {
    // The nodes keep their old values, but with this flag down get_sat_var_values no longer hands
    // them out. The mapping and its tables stay, ready for the next witness.
    witness_applied_ = false;
    lp_storage_.reset();
    lp_solution_.reset();
}

bool witness_interpreter::apply_sat_witness(const std::shared_ptr<witness_data>& witness) {
    // A witness that fails below leaves no values, not those of the last one.
    witness_applied_ = false;
    if (!witness || witness->get_variable_count() == 0 || witness->get_witness().empty()) {
        BH_LOG_CORE(logs::warning, "Witness data is empty");
        return false;
    }
    const std::vector<int32_t>& values = witness->get_witness();
    // The whole witness is checked before a node is touched: element i must be i + 1 or -(i + 1),
    // as the look-up by key below depends on it.
    for (size_t i = 0; i < values.size(); ++i) {
        const int64_t v = values[i];
        if (std::llabs(v) != static_cast<long long>(i + 1)) {
            BH_LOG_CORE(logs::warning, "Witness data is incorrect");
            return false;
        }
    }
    if (!tables_built_) {
        BH_LOG_CORE(logs::info, "Witness interpreter does not have variable mapping tables and cannot use them.");
        return false;
    }
    for (auto& [key, node] : nodes_) {
        if (key >= 1 && static_cast<size_t>(key) <= values.size()) {
            // Variable 5 sits at element 4: a value of -5 there makes the node 0, and 5 makes it
            // 1.
            node.value = values[static_cast<size_t>(key) - 1] > 0 ? 1 : 0;
        } else {
            BH_LOG_CORE(logs::warning, "Key(%d) and index(%d) in index node map {size = %zd} are incorrect.", key,
                        key - 1, values.size());
        }
    }
    const bool all_set =
        !nodes_.empty() && std::all_of(nodes_.begin(), nodes_.end(),
                                       [](const auto& entry) { return entry.second.value == 0 || entry.second.value == 1; });
    if (!all_set) {
        BH_LOG_CORE(logs::warning, "Index node map check is incorrect.");
        return false;
    }
    witness_applied_ = true;
    return true;
}

bool witness_interpreter::apply_lp_solution(const std::shared_ptr<lp::lp_storage>& storage,
                                            const std::shared_ptr<lp::lp_solution>& solution) {
    // A solution that fails below leaves none, not the last one's values.
    lp_storage_.reset();
    lp_solution_.reset();
    // Values belong to columns: testing for rows, cells and an objective as
    // well lost the values of a feasibility LP or a model without rows.
    if (!storage || storage->get_col_count() == 0) {
        BH_LOG_CORE(logs::warning, "LP storage is empty");
        return false;
    }
    if (!solution || !solution->is_valid()) {
        BH_LOG_CORE(logs::warning, "LP solution is empty or invalid");
        return false;
    }
    // A solution with more values than columns is accepted; only a shorter one would leave columns
    // without a value.
    if (solution->get_x_size() < storage->get_col_count()) {
        BH_LOG_CORE(logs::error,
                    "LP solution data(X) is too small: Input LP storage has <%zd> vars, LP solution has <%zd> vars.",
                    storage->get_col_count(), solution->get_x_size());
        return false;
    }
    // Set only after every check has passed, so the two pointers are either both set or both null.
    // The objects are shared, not copied, which is why get_lp_var_values tests them again.
    lp_storage_ = storage;
    lp_solution_ = solution;
    return true;
}

std::shared_ptr<math::mdn_array_t<int8_t>> witness_interpreter::get_sat_var_values(const std::string& name) const {
    if (!witness_applied_) {
        BH_LOG_CORE(logs::error, "Values in index node map were empty or incorrect.");
        return nullptr;
    }
    if (check_auxiliary_var_name(name)) {
        BH_LOG_CORE(logs::warning, "<%s> is auxiliary variable name. No result will be returned.", name);
        return nullptr;
    }
    auto found = blocks_.find(name);
    if (found == blocks_.end()) {
        BH_LOG_CORE(logs::warning, "This variable name <%s> was not found. No result will be returned.", name);
        return nullptr;
    }
    const block_record& block = found->second;

    // Array places of the block's dimensions: the first dimension and every
    // later one larger than 1 (an inner dimension of size 1 only ever holds
    // index 0 and is left out, so that the array keeps the unified form).
    math::mdn_dims_t sizes{1, 1, 1, 1, 1, 1, 1, 1, 1};
    // For each dimension of the block, its position in the array, or -1 when it was left out.
    std::array<int, max_dimension> place{};
    place.fill(-1);
    const size_t dims = block.shape.size() <= max_dimension ? block.shape.size() : 0;
    size_t used = 0;
    for (size_t d = 0; d < dims; ++d) {
        const int32_t size = block.shape[d] > 0 ? block.shape[d] : 1;
        // The shape {4, 1, 3} gives sizes {4, 3, 1, ...} and places {0, -1, 1}. The first
        // dimension is kept even when its size is 1.
        if (d == 0 || size > 1) {
            sizes[used] = static_cast<uint32_t>(size);
            place[d] = static_cast<int>(used++);
        }
    }
    std::shared_ptr<sat_array> array = make_array<sat_array>(math::mdn_shape(sizes));
    if (!array) {
        BH_LOG_CORE(logs::error, "There is not enough memory to create <mdn_array_s8> for <%s> variable.", name);
        return nullptr;
    }
    // -1 marks an element that no variable stands for, which keeps it apart from the values 0 and
    // 1.
    array->set_all(-1);

    const math::mdn_shape& shape = array->get_shape();
    const math::mdn_dims_t& dim_sizes = shape.get_ushape();
    const math::mdn_strides_t& strides = shape.get_strides();
    auto& data = array->get_data();
    size_t count = 0;
    for (int32_t key : block.keys) {
        auto node = nodes_.find(key);
        if (node == nodes_.end()) continue;
        ++count;
        const bh_vector<int>& idx = node->second.indexes;
        // The offset is the sum of index times stride over the kept dimensions: with the places
        // {0, -1, 1}, x[2,0,1] lands at 2 * strides[0] + 1 * strides[1].
        uint64_t offset = 0;
        bool inside = idx.size() <= max_dimension;
        for (size_t d = 0; inside && d < idx.size(); ++d) {
            const uint64_t v = idx[d] > 0 ? static_cast<uint64_t>(idx[d]) : 0;
            if (place[d] < 0) {
                // A dimension that was left out can only hold index 0; another index has no
                // element and the value is not stored.
                inside = v == 0;
                continue;
            }
            const size_t p = static_cast<size_t>(place[d]);
            if (v >= dim_sizes[p]) inside = false;
            else offset += v * static_cast<uint64_t>(strides[p]);
        }
        if (inside && offset < shape.get_item_count()) data[offset] = node->second.value;
    }
    // Gaps are allowed and only warned about: x[0] and x[2] alone make an array of 3 with 2
    // filled, and element 1 stays -1. The array is returned all the same.
    if (count != shape.get_item_count()) {
        BH_LOG_CORE(logs::warning, "Not all elements of mdn_array_t for variable <%s> were filled (%zd of %zd).",
                    name, count, static_cast<size_t>(shape.get_item_count()));
    }
    return array;
}

std::shared_ptr<math::mdn_array_t<double>> witness_interpreter::get_lp_var_values(const std::string& name) const {
    // As when applied: a store with columns has values, rows or not.
    if (!lp_storage_ || lp_storage_->get_col_count() == 0) {
        BH_LOG_CORE(logs::warning, "LP storage is empty (%s)", "get_lp_var_values");
        return nullptr;
    }
    if (!lp_solution_ || !lp_solution_->is_valid()) {
        BH_LOG_CORE(logs::warning, "LP solution is invalid (%s)", "get_lp_var_values");
        return nullptr;
    }
    // A missing name gives the default block, named "invalid_column_name".
    const lp::variable_block_info block = lp_storage_->get_var_block_by_name(name_string(name));
    // An unknown name is recognised here, by the default block being invalid, not by an error from
    // the look-up.
    if (!block.is_valid()) {
        BH_LOG_CORE(logs::warning, "Variable block for <%s> is missing.", name);
        return nullptr;
    }
    std::shared_ptr<lp_array> array = make_array<lp_array>(block.get_shape());
    if (!array) {
        BH_LOG_CORE(logs::error, "There is not enough memory to create <mdn_array_double> for <%s> LP variable.",
                    name);
        return nullptr;
    }
    array->set_all(0.0);
    const size_t first = block.get_initial_shift();
    const size_t n = static_cast<size_t>(block.get_item_count());
    const size_t x_size = lp_solution_->get_x_size();
    // The block takes the n solution values from first on: a shift of 10 and 6 items need at least
    // 16 values. Tested before the copy, so that get_x is not asked for an index past the end.
    if (x_size < first + n) {
        BH_LOG_CORE(logs::error, "Variable block size(%zd) exceeds the number of solution variables (%zd)", first + n,
                    x_size);
        return nullptr;
    }
    auto& data = array->get_data();
    const size_t m = std::min(n, data.size());
    // Values are copied straight through, without strides, so the array's storage order has to be
    // the order of the block's columns.
    for (size_t i = 0; i < m; ++i) data[i] = lp_solution_->get_x(first + i);
    return array;
}

}  // namespace bh::wit
