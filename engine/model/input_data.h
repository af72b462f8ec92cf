#pragma once
// Input files of the SAT algorithms held as whole texts: the problem, a
// solution to check against, and a parameter configuration space (PCS)
// together with the parameter region parsed from it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"

namespace bh {

// One parameter of a region: its registered id, its default value and the
// values it may take, in the order of the region text. A bool parameter
// has the values 0 and 1.
struct region_unit {
    uint32_t param_id = 0;
    int64_t current_value = 0;
    bh_vector<int64_t> values;
};

// The parameters of a region, in file order.
struct region_data {
    std::vector<region_unit> units;
};

class input_data {
public:
    // Empty texts and an empty region.
    input_data();
    input_data(const input_data&) = delete;
    input_data& operator=(const input_data&) = delete;
    virtual ~input_data() = default;

    // Read the file named by the CNF or solution file name into its text;
    // true when the text is not empty afterwards.
    bool read_cnf_data_from_file();
    bool read_solution_from_file();
    // Stores the path as the PCS file name and reads that file.
    bool read_region_from_file(const std::string& path);
    // Rebuilds the region from the PCS text; the prefix goes in front of
    // every parameter name of the text. True when the region has a unit.
    bool parse_pcs_data(const std::string& prefix);

    const std::string& get_cnf_file_name() const noexcept { return cnf_file_name_; }
    void set_cnf_file_name(const std::string& name) { cnf_file_name_ = name; }
    const std::string& get_solution_file_name() const noexcept { return solution_file_name_; }
    void set_solution_file_name(const std::string& name) { solution_file_name_ = name; }
    const std::string& get_pcs_file_name() const noexcept { return pcs_file_name_; }

    const std::string& get_cnf_text() const noexcept { return cnf_text_; }
    const std::string& get_solution_text() const noexcept { return solution_text_; }
    const std::string& get_pcs_text() const noexcept { return pcs_text_; }

    // The region, shared with the parameter generator.
    std::shared_ptr<region_data>& get_region() noexcept { return region_; }

protected:
    std::string cnf_file_name_;
    std::string solution_file_name_;
    std::string pcs_file_name_;
    std::string cnf_text_;
    std::string solution_text_;
    std::string pcs_text_;
    std::shared_ptr<region_data> region_;
};

}  // namespace bh
