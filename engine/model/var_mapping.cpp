/*
 * Keeps a name-to-serial map and, built from it on request, a serial-to-name list. Changing names
 * does not update the list: build_inverse_map has to run again. The methods that change data hold
 * one mutex throughout.
 */
#include "model/var_mapping.h"

#include <cstdio>

namespace bh {

void var_mapping::add_var(const std::string& name, uint64_t serial) {
    std::lock_guard<std::mutex> guard(lock_);
    names_.insert_or_assign(name, serial);
    // The largest serial only rises here; giving a name a smaller serial later does not lower it.
    if (serial > largest_serial_) largest_serial_ = serial;
}

void var_mapping::set_var_map(const name_map& map) {
    std::lock_guard<std::mutex> guard(lock_);
    // Returning on an empty map also keeps size() - 1 below from wrapping round.
    if (map.empty() || &map == &names_) return;
    names_ = map;
    largest_serial_ = map.size() - 1;
}

uint64_t var_mapping::get_serial_count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return names_.size();
}

void var_mapping::clear_data() {
    std::lock_guard<std::mutex> guard(lock_);
    names_.clear();
    inverse_.clear();
    largest_serial_ = 0;
}

bool var_mapping::build_inverse_map() {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t count = names_.size();
    // Serials must start at 0: names at 1, 2 and 3 give count 3 but largest serial 3, and 3 is not
    // 3 + 1.
    if (count == 0 || count != largest_serial_ + 1) return false;
    // A map taken by set_var_map may hold a serial at or past its entry
    // count: such a name has no place in the inverse map, and the map is
    // refused rather than built without it.
    for (const auto& entry : names_)
        if (entry.second >= count) return false;
    inverse_.resize(count);
    for (const auto& entry : names_) inverse_[entry.second] = entry.first;
    return true;
}

bool var_mapping::check_inverse_map() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (inverse_.empty()) return false;
    for (const std::string& name : inverse_)
        if (name.empty()) return false;
    return true;
}

std::pair<bool, std::string> var_mapping::get_var_index_name(uint64_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < inverse_.size()) return {true, inverse_[index]};
    return {false, std::string()};
}

std::string var_mapping::to_string(bool inverse) const {
    std::string out;
    // One line per entry, cut to 194 characters.
    char line[195];
    auto append = [&](int n) {
        // snprintf returns the length the whole text would have had, not what it wrote. For n =
        // 300 the buffer holds 194 characters and the final zero, so 194 are copied and the line
        // end is lost.
        if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    };
    if (inverse) {
        for (size_t i = 0; i < inverse_.size(); ++i)
            append(std::snprintf(line, sizeof line, "%zd = %s\n", static_cast<ssize_t>(i), inverse_[i].c_str()));
    } else {
        for (const auto& entry : names_)
            append(std::snprintf(line, sizeof line, "%s = %zd\n", entry.first.c_str(),
                                 static_cast<ssize_t>(entry.second)));
    }
    return out;
}

}  // namespace bh
