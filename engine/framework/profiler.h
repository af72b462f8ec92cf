#pragma once
// Run statistics: named groups of values under small numeric keys, written
// as one JSON statistics file per run. The profiler takes no lock.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh::stat {

// Keys of the text values.
enum text_key : uint32_t {
    key_algorithm_name = 0,
    key_cnf_path = 1,
    key_cnf_file = 2,
    key_lp_path = 3,
    key_lp_file = 4,
    key_model_name = 5,
    key_obj_sense = 6,
    text_key_count = 7,
};

// Keys of the integer values.
enum int_key : uint32_t {
    key_file_size = 0,
    key_rows = 1,
    key_cols = 2,
    key_nz_cells = 3,
    key_int_vars = 4,
    key_bin_vars = 5,
    key_nz_objs = 6,
    key_nz_quad_objs = 7,
    key_nz_lhs = 8,
    key_nz_rhs = 9,
    key_var_bounds = 10,
    key_var_block_infos = 11,
    key_solution_nz_input_x = 12,
    key_pmip_threads = 13,
    key_pmip_nodes = 14,
    key_pmip_best_node = 15,
    key_solution_result = 16,
    key_solution_nz_x = 17,
    key_prim_ph1_iters = 18,
    key_prim_ph2_iters = 19,
    key_dual_ph1_iters = 20,
    key_dual_ph2_iters = 21,
    key_total_iters = 22,
    key_cpu_cores = 23,
    int_key_count = 24,
};

// Keys of the floating values.
enum double_key : uint32_t {
    key_obj_offet = 0,
    key_obj_scale = 1,
    key_min_value = 2,
    key_max_value = 3,
    key_occupancy = 4,
    key_solution_time = 5,
    key_obj_value = 6,
    key_solve_gap = 7,
    key_dual_bound = 8,
    key_mem_max_size = 9,
    key_max_cpu_freq = 10,
    double_key_count = 11,
};

// Member names of the keys in the statistics file.
const char* text_key_name(uint32_t key) noexcept;
const char* int_key_name(uint32_t key) noexcept;
const char* double_key_name(uint32_t key) noexcept;

// One named group of statistics.
struct stat_unit {
    std::string name;
    // False only for the shared empty unit that stands for a missing name.
    bool valid = true;
    std::unordered_map<uint32_t, int64_t> int_values;
    std::unordered_map<uint32_t, double> double_values;
    std::unordered_map<uint32_t, std::string> text_values;
};

class i_profiler {
public:
    virtual bool init() = 0;
    virtual void clear() = 0;
    virtual stat_unit& find_stat_unit(const std::string& name) = 0;
    virtual stat_unit& get_stat_unit(const std::string& name) = 0;
    virtual bool save_to_file(const std::string& folder, const std::string& prefix, const std::string& unit_name) = 0;
    virtual ~i_profiler() = default;
};

class profiler : public i_profiler {
public:
    profiler() = default;
    profiler(const profiler&) = delete;
    profiler& operator=(const profiler&) = delete;

    // Always true.
    bool init() override;
    // Removes every unit.
    void clear() override;
    // The unit of that name, or the shared empty unit "stat" (valid false).
    stat_unit& find_stat_unit(const std::string& name) override;
    // The unit of that name, appended when missing. The reference stays
    // good only until the next unit is appended.
    stat_unit& get_stat_unit(const std::string& name) override;
    // Writes the units "input_model", "application" and unit_name to
    // <folder>/[<prefix>_]<lp file name without extension>.json.
    bool save_to_file(const std::string& folder, const std::string& prefix, const std::string& unit_name) override;
    ~profiler() override = default;

    const std::vector<stat_unit>& units() const noexcept { return units_; }

private:
    std::vector<stat_unit> units_;
};

}  // namespace bh::stat
