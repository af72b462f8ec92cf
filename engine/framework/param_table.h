#pragma once
// The parameter table of an algorithm family: descriptors in id order from
// the family's first id, registered in one merge and read through the calling
// thread's services bundle.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/param_manager.h"

namespace bh::store {

// One descriptor of a family.
struct param_entry {
    param id;
    const char* name;
    value_type type;
    const char* default_value;
    const char* min_value;
    const char* max_value;
    const char* description;
};

// Descriptor builders for the family tables.
namespace entries {

constexpr param_entry flag(param id, const char* name, const char* value, const char* description) {
    return {id, name, type_bool, value, "false", "true", description};
}
constexpr param_entry integer(param id, const char* name, const char* value, const char* min_value,
                              const char* max_value, const char* description) {
    return {id, name, type_int64, value, min_value, max_value, description};
}
constexpr param_entry real(param id, const char* name, const char* value, const char* min_value,
                           const char* max_value, const char* description) {
    return {id, name, type_double, value, min_value, max_value, description};
}
constexpr param_entry text(param id, const char* name, const char* value, const char* description) {
    return {id, name, type_string, value, "", "", description};
}

}  // namespace entries

class param_table {
public:
    template <size_t N>
    constexpr explicit param_table(const param_entry (&entries)[N]) noexcept : entries_(entries), count_(N) {}

    constexpr size_t size() const noexcept { return count_; }

    // True when entry i has the id of the first entry plus i.
    constexpr bool ids_in_order() const noexcept {
        for (size_t i = 0; i < count_; ++i)
            if (entries_[i].id != entries_[0].id + i) return false;
        return true;
    }

    // The descriptor of an id; null outside the family.
    const param_entry* find(param id) const noexcept {
        if (count_ == 0 || id < entries_[0].id || id - entries_[0].id >= count_) return nullptr;
        return &entries_[id - entries_[0].id];
    }

    // All descriptors keyed by id.
    param_map make_map() const;
    // Registers the family through one merge_map of the registry.
    void register_into(i_param_manager& manager) const;

    // Typed reads through the services bundle; without a bundle, or while the
    // family is not registered there, the registered default.
    bool read_bool(param id) const;
    int64_t read_int(param id) const;
    double read_double(param id) const;
    // As read_double, with defaults of 1e300 and beyond taken as the infinities.
    double read_double_or_infinity(param id) const;
    std::string read_string(param id) const;

private:
    const param_entry* entries_;
    size_t count_;
};

// The registry of the calling thread's bundle when it holds a value of that
// id and type; else null.
param_manager* registry_with(param id, uint8_t type) noexcept;

}  // namespace bh::store
