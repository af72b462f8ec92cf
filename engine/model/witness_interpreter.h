#pragma once
// Maps solver results back onto the user's named variable blocks as
// n-dimensional arrays. SAT road: the names of a variable mapping ("x[1,2]")
// give each serial number its block and element; a witness then fills the
// elements. LP road: a store's variable blocks and a solution.
//
// No lock: used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bh_vector.h"
#include "math/mdn_array.h"
#include "base/static_string.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "model/var_mapping.h"
#include "model/witness_data.h"

namespace bh::wit {

// One element of a block.
struct index_node {
    bh_vector<int> indexes;  // one index per dimension, from 0
    int32_t name_number = 0;  // block number, from 1; 0 in an empty node
    int8_t value = -1;        // 1 true, 0 false, -1 not set

    index_node() = default;
    index_node(const bh_vector<int>& idx, int32_t number) : indexes(idx), name_number(number) {}

    bool is_empty() const noexcept { return indexes.empty() || name_number == 0; }
    // "[i, j]<block>=value" in a message-ring slot.
    const message_string& to_string() const noexcept;
};

class witness_interpreter {
public:
    // A block: its serial numbers in the order added and, per dimension, the
    // largest index seen plus one.
    struct block_record {
        std::vector<int32_t> keys;
        std::vector<int32_t> shape;
    };

    // Most dimensions a block can have.
    static constexpr size_t max_dimension = 9;

    witness_interpreter() = default;
    witness_interpreter(const witness_interpreter&) = delete;
    witness_interpreter& operator=(const witness_interpreter&) = delete;

    // Back to the empty state.
    void reset_data();
    // Empties the tables and the auxiliary names; the flags stay.
    void clear_maps();

    std::shared_ptr<var_mapping> get_var_mapping() const { return var_mapping_; }
    // Replaces the mapping and clears the tables-built flag (the tables stay).
    void set_var_mapping(std::shared_ptr<var_mapping> mapping);

    void set_auxiliary_vars(const std::vector<std::string>& names) { auxiliary_names_ = names; }
    const std::vector<std::string>& get_auxiliary_vars() const noexcept { return auxiliary_names_; }
    bool check_auxiliary_var_name(const std::string& name) const noexcept;

    bool build_mapping_tables(bool only_main_vars);
    // Enters serial `key` as the element `indexes` of block `name`. Refuses a
    // key already present, a negative index and more than nine indexes.
    bool add_to_node_map(int key, const bh_vector<int>& indexes, int name_number, const std::string& name);

    // Forgets the applied witness and LP solution; the tables stay.
    void drop_values() noexcept;
    bool apply_sat_witness(const std::shared_ptr<witness_data>& witness);
    bool apply_lp_solution(const std::shared_ptr<lp::lp_storage>& storage,
                           const std::shared_ptr<lp::lp_solution>& solution);

    // Values of a block (1, 0, -1 for an element without value); empty on failure.
    std::shared_ptr<math::mdn_array_t<int8_t>> get_sat_var_values(const std::string& name) const;
    std::shared_ptr<math::mdn_array_t<double>> get_lp_var_values(const std::string& name) const;

    // Read access to the tables.
    bool is_tables_built() const noexcept { return tables_built_; }
    bool is_witness_applied() const noexcept { return witness_applied_; }
    const std::map<int32_t, std::string>& get_block_numbers() const noexcept { return block_numbers_; }
    const std::unordered_map<int32_t, index_node>& get_index_node_map() const noexcept { return nodes_; }
    const std::map<std::string, block_record>& get_blocks() const noexcept { return blocks_; }
    const std::shared_ptr<lp::lp_storage>& get_lp_storage() const noexcept { return lp_storage_; }
    const std::shared_ptr<lp::lp_solution>& get_lp_solution() const noexcept { return lp_solution_; }

    // Splits a variable name into block name and indexes ("x[1, 2]" gives x
    // and 1, 2). False for a name that is no block element.
    static bool parse_var_name(const std::string& text, std::string& block_name, std::vector<int64_t>& indexes);

private:
    std::shared_ptr<var_mapping> var_mapping_;
    std::map<int32_t, std::string> block_numbers_;
    std::unordered_map<std::string, int32_t> block_number_by_name_;
    std::unordered_map<int32_t, index_node> nodes_;
    std::map<std::string, block_record> blocks_;
    std::vector<std::string> auxiliary_names_;
    bool tables_built_ = false;
    bool witness_applied_ = false;
    std::shared_ptr<lp::lp_storage> lp_storage_;
    std::shared_ptr<lp::lp_solution> lp_solution_;
};

}  // namespace bh::wit
