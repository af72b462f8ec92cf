#include "framework/param_table.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/app_services.h"

namespace bh::store {

param_manager* registry_with(param id, uint8_t type) noexcept {
    app_services* s = services();
    if (!s || !s->param_manager.has_value(id, type)) return nullptr;
    return &s->param_manager;
}

param_map param_table::make_map() const {
    param_map map;
    for (size_t i = 0; i < count_; ++i) {
        const param_entry& e = entries_[i];
        map.emplace(e.id, param_desc(e.name, e.default_value, e.min_value, e.max_value, e.type, e.description, false));
    }
    return map;
}

void param_table::register_into(i_param_manager& manager) const {
    const param_map map = make_map();
    manager.merge_map(map);
}

bool param_table::read_bool(param id) const {
    if (param_manager* m = registry_with(id, type_bool)) return m->get_bool(id);
    const param_entry* e = find(id);
    return e && std::strcmp(e->default_value, "true") == 0;
}

int64_t param_table::read_int(param id) const {
    if (param_manager* m = registry_with(id, type_int64)) return m->get_int64(id);
    const param_entry* e = find(id);
    return e ? static_cast<int64_t>(std::strtoll(e->default_value, nullptr, 10)) : 0;
}

double param_table::read_double(param id) const {
    if (param_manager* m = registry_with(id, type_double)) return m->get_double(id);
    const param_entry* e = find(id);
    return e ? std::strtod(e->default_value, nullptr) : 0.0;
}

double param_table::read_double_or_infinity(param id) const {
    if (registry_with(id, type_double)) return read_double(id);
    const double v = read_double(id);
    if (v >= 1e300) return HUGE_VAL;
    if (v <= -1e300) return -HUGE_VAL;
    return v;
}

std::string param_table::read_string(param id) const {
    if (param_manager* m = registry_with(id, type_string)) return m->get_string(id);
    const param_entry* e = find(id);
    return e ? std::string(e->default_value) : std::string();
}

}  // namespace bh::store
