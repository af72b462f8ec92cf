#pragma once
// Names of the variables of a clause store by serial number, and back.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bh {

class var_mapping {
public:
    using name_map = std::unordered_map<std::string, uint64_t>;

    var_mapping() = default;
    var_mapping(const var_mapping&) = delete;
    var_mapping& operator=(const var_mapping&) = delete;

    // Enters the name with this serial (replacing an earlier serial of the
    // name) and raises the largest serial. Safe from several threads.
    void add_var(const std::string& name, uint64_t serial);

    // Read without the lock: only while no writer runs.
    const name_map& get_var_map() const noexcept { return names_; }
    // Takes a copy of a non-empty map (largest serial: its entry count - 1);
    // an empty map changes nothing.
    void set_var_map(const name_map& map);

    // Read without the lock: only while no writer runs.
    const std::vector<std::string>& get_inverse_map() const noexcept { return inverse_; }

    uint64_t get_serial_count() const;
    void clear_data();

    // Stores every name at its serial when the serials can be 0 to count - 1
    // (count = largest serial + 1) and none lies at or past count; false
    // otherwise, leaving the inverse map.
    bool build_inverse_map();
    // True when the inverse map holds names and none of them is empty.
    bool check_inverse_map() const;
    // (true, name) for an index below the inverse map's size, else (false, "").
    std::pair<bool, std::string> get_var_index_name(uint64_t index) const;

    // "serial = name" lines of the inverse map, or "name = serial" lines of
    // the name map; no lock.
    std::string to_string(bool inverse) const;

private:
    name_map names_;
    std::vector<std::string> inverse_;
    uint64_t largest_serial_ = 0;
    mutable std::mutex lock_;
};

}  // namespace bh
