#include "framework/param_manager.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/log.h"

namespace bh::store {

namespace {

const std::string& empty_text() {
    static const std::string text;
    return text;
}

// Returned for lookups made before init registered the placeholder.
const param_desc& builtin_placeholder() {
    static const param_desc desc(unknown_param_name, "", "min", "max", type_string, "description", true);
    return desc;
}

inline bool is_unknown(const param_desc& desc) noexcept { return desc.name == unknown_param_name; }

// Bound and default texts of double parameters: 1e300 and -1e300 mean the
// infinities. Conversion errors are ignored here.
double text_to_double_bound(const std::string& text) {
    bool error = false;
    double v = string_to_double(text, error);
    if (v == 1e300) v = std::numeric_limits<double>::infinity();
    else if (v == -1e300) v = -std::numeric_limits<double>::infinity();
    return v;
}

// Brings a new value into [lo, hi], with a warning at either bound. A value
// that compares with nothing (NaN) is refused as a failed conversion is, so
// the old value stays.
template <typename T>
bool clamp_to_range(param id, const param_desc& desc, T& value, T lo, T hi) {
    constexpr bool real = std::is_floating_point_v<T>;
    if constexpr (real) {
        if (std::isnan(value)) {
            BH_LOG_CORE(logs::warning, "Parameter <%s>(%d): value <%f> is not a valid <%s>. Value will not be set.",
                        desc.name, static_cast<int>(id), value, value_type_name(type_double));
            return false;
        }
    }
    if (value < lo) {
        if constexpr (real)
            BH_LOG_CORE(logs::warning,
                        "Setting <double> parameter <%s>: value <%f> is less than minimum <%f>. Value will be equal "
                        "to minimum.",
                        desc.name, value, lo);
        else
            BH_LOG_CORE(logs::warning,
                        "Setting <int> parameter <%s>: value <%zd> is less than minimum <%zd>. Value will be equal to "
                        "minimum.",
                        desc.name, value, lo);
        value = lo;
    }
    if (value > hi) {
        if constexpr (real)
            BH_LOG_CORE(logs::warning,
                        "Setting <double> parameter <%s>: value <%f> is greater than maximum <%f>. Value will be "
                        "equal to maximum.",
                        desc.name, value, hi);
        else
            BH_LOG_CORE(logs::warning,
                        "Setting <int> parameter <%s>: value <%zd> is greater than maximum <%zd>. Value will be equal "
                        "to maximum.",
                        desc.name, value, hi);
        value = hi;
    }
    return true;
}

// Name for the store's reports: the published registry's descriptor.
const char* registered_name(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_param_desc(id).name.c_str() : unknown_param_name;
}

}  // namespace

const char* value_type_name(uint8_t type) noexcept {
    switch (type) {
        case type_string: return "string";
        case type_bool: return "boolean";
        case type_int64: return "integer";
        case type_double: return "double";
        default: return "unknown_type";
    }
}

// ---------------------------------------------------------------- param_store

const std::string* param_store::find_string(param id) const noexcept {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

const bool* param_store::find_bool(param id) const noexcept {
    auto it = bools_.find(id);
    return it == bools_.end() ? nullptr : &it->second;
}

const int64_t* param_store::find_int64(param id) const noexcept {
    auto it = ints_.find(id);
    return it == ints_.end() ? nullptr : &it->second;
}

const double* param_store::find_double(param id) const noexcept {
    auto it = doubles_.find(id);
    return it == doubles_.end() ? nullptr : &it->second;
}

const std::string& param_store::get_string(param id) const {
    if (const std::string* v = find_string(id)) return *v;
    BH_LOG_CORE(logs::warning, "String value with name <%s>(%d) does not exist!", registered_name(id),
                static_cast<int>(id));
    return empty_text();
}

bool param_store::get_bool(param id) const {
    if (const bool* v = find_bool(id)) return *v;
    BH_LOG_CORE(logs::warning, "Boolean value with name <%s>(%d) does not exist!", registered_name(id),
                static_cast<int>(id));
    return false;
}

int64_t param_store::get_int64(param id) const {
    if (const int64_t* v = find_int64(id)) return *v;
    BH_LOG_CORE(logs::warning, "Integer value with name <%s>(%d) does not exist!", registered_name(id),
                static_cast<int>(id));
    return 0;
}

double param_store::get_double(param id) const {
    if (const double* v = find_double(id)) return *v;
    BH_LOG_CORE(logs::warning, "Double value with name <%s>(%d) does not exist!", registered_name(id),
                static_cast<int>(id));
    return 0.0;
}

bool param_store::has_value(param id, uint8_t type) const noexcept {
    switch (type) {
        case type_string: return strings_.count(id) != 0;
        case type_bool: return bools_.count(id) != 0;
        case type_int64: return ints_.count(id) != 0;
        case type_double: return doubles_.count(id) != 0;
        default: return false;
    }
}

void param_store::copy_values(const param_store& source, const param_filter& filter) {
    constexpr param framework_last = 28;
    auto wanted = [&](param id) { return id <= framework_last || (filter && filter(id)); };
    for (const auto& [id, v] : source.strings_)
        if (wanted(id)) strings_[id] = v;
    for (const auto& [id, v] : source.bools_)
        if (wanted(id)) bools_[id] = v;
    for (const auto& [id, v] : source.ints_)
        if (wanted(id)) ints_[id] = v;
    for (const auto& [id, v] : source.doubles_)
        if (wanted(id)) doubles_[id] = v;
}

// -------------------------------------------------------------- registration

bool param_manager::init() {
    const param_desc& placeholder = builtin_placeholder();
    descriptors_[0] = placeholder;
    values_.set_string(0, empty_text());
    set_inverse_value_for(0, placeholder);
    return true;
}

bool param_manager::merge_map(const param_map& map) {
    bool all_added = true;
    for (const auto& [id, desc] : map) {
        if (descriptors_.count(id)) {
            BH_LOG_CORE(logs::warning, "Such key(%d) already exists in map. Value<%s> will not be added.",
                        static_cast<int>(id), desc.name);
            all_added = false;
            continue;
        }
        const param_desc& stored = descriptors_.emplace(id, desc).first->second;
        if (!set_default_value_for(id, stored)) all_added = false;
        if (!set_inverse_value_for(id, stored)) all_added = false;
    }
    return all_added;
}

bool param_manager::set_default_value_for(param id, const param_desc& desc) {
    bool error = false;
    switch (desc.type) {
        case type_string: return set_string_internal(id, desc.default_value, false);
        case type_bool: return set_bool_internal(id, string_to_bool(desc.default_value, error), false);
        case type_int64: return set_int64_internal(id, string_to_int64(desc.default_value, error), false);
        case type_double: return set_double_internal(id, text_to_double_bound(desc.default_value), false);
        default:
            BH_LOG_CORE(logs::warning, "Unable to set default value for unregistered parameter: id: <%d>, name: <%s>",
                        static_cast<int>(id), desc.name);
            return false;
    }
}

bool param_manager::set_inverse_value_for(param id, const param_desc& desc) {
    if (inverse_params.emplace(desc.name, id).second) return true;
    BH_LOG_CORE(logs::warning, "Such key(%s) already exists in inverse map. Value<%d> will not be added.", desc.name,
                static_cast<int>(id));
    return false;
}

// ------------------------------------------------------------------- lookups

const param_desc& param_manager::get_param_desc(param id) const {
    if (id != 0) {
        auto it = descriptors_.find(id);
        if (it != descriptors_.end()) return it->second;
        BH_LOG_CORE(logs::warning, "Unregistered parameter: <%d>", static_cast<int>(id));
    } else {
        BH_LOG_CORE(logs::warning, "Unknown parameter: <%d>", static_cast<int>(id));
    }
    auto it = descriptors_.find(0);
    return it != descriptors_.end() ? it->second : builtin_placeholder();
}

const std::string& param_manager::get_param_name(param id) const {
    const param_desc& desc = get_param_desc(id);
    if (!is_unknown(desc)) return desc.name;
    BH_LOG_CORE(logs::warning, "Unable to get name for unknown parameter: <%d>", static_cast<int>(id));
    return empty_text();
}

param param_manager::get_inverse_param(const std::string& name) const {
    auto it = inverse_params.find(name);
    if (it != inverse_params.end()) return it->second;
    BH_LOG_CORE(logs::warning, "Unregistered parameter: %s", name);
    return 0;
}

bool param_manager::has_value(param id, uint8_t type) const {
    const param_desc& desc = get_param_desc(id);
    if (desc.type != type || is_unknown(desc)) return false;
    return values_.has_value(id, type);
}

const param_desc* param_manager::checked_desc(param id, uint8_t type, bool quiet) const {
    const param_desc& desc = get_param_desc(id);
    if (desc.type == type && !is_unknown(desc)) return &desc;
    if (!quiet)
        BH_LOG_CORE(logs::warning, "This parameter <%s>(%d) is missing in map of <%s>.", desc.name,
                    static_cast<int>(id), value_type_name(type));
    return nullptr;
}

// ------------------------------------------------------------------- getters

const std::string& param_manager::get_string(param id) const {
    const param_desc* desc = checked_desc(id, type_string, false);
    if (!desc) return empty_text();
    if (const std::string* v = values_.find_string(id)) return *v;
    BH_LOG_CORE(logs::warning, "String value with name <%s>(%d) does not exist!", desc->name, static_cast<int>(id));
    return empty_text();
}

bool param_manager::get_bool(param id) const {
    const param_desc* desc = checked_desc(id, type_bool, false);
    if (!desc) return false;
    if (const bool* v = values_.find_bool(id)) return *v;
    BH_LOG_CORE(logs::warning, "Boolean value with name <%s>(%d) does not exist!", desc->name, static_cast<int>(id));
    return false;
}

int64_t param_manager::get_int64(param id) const {
    const param_desc* desc = checked_desc(id, type_int64, false);
    if (!desc) return 0;
    if (const int64_t* v = values_.find_int64(id)) return *v;
    BH_LOG_CORE(logs::warning, "Integer value with name <%s>(%d) does not exist!", desc->name, static_cast<int>(id));
    return 0;
}

double param_manager::get_double(param id) const {
    const param_desc* desc = checked_desc(id, type_double, false);
    if (!desc) return 0.0;
    if (const double* v = values_.find_double(id)) return *v;
    BH_LOG_CORE(logs::warning, "Double value with name <%s>(%d) does not exist!", desc->name, static_cast<int>(id));
    return 0.0;
}

// ------------------------------------------------------------------- setters

const param_desc* param_manager::check_setting_param(param id, uint8_t type, bool check_read_only) const {
    const param_desc& desc = get_param_desc(id);
    if (desc.type != type || is_unknown(desc)) {
        BH_LOG_CORE(logs::warning, "This setting parameter <%s>(%d) is missing in map of <%s>.", desc.name,
                    static_cast<int>(id), value_type_name(type));
        return nullptr;
    }
    if (check_read_only && desc.read_only) {
        BH_LOG_CORE(logs::warning, "Parameter <%s>(%d) has <read_only> mode.", desc.name, static_cast<int>(id));
        return nullptr;
    }
    return &desc;
}

bool param_manager::set_string_internal(param id, const std::string& value, bool check_read_only) {
    const param_desc* found = check_setting_param(id, type_string, check_read_only);
    if (!found) return false;
    const param_desc& desc = *found;
    // Text parameters name files among others: a NUL would cut the name short.
    if (value.find('\0') != std::string::npos) {
        BH_LOG_CORE(logs::warning,
                    "Setting <string> parameter <%s>: value <%s> holds a NUL character. Value will not be set.",
                    desc.name, value.c_str());
        return false;
    }
    // A configuration file holds a text value in quotes on a line of its own:
    // a line end would start another setting there, a quote would end it.
    if (value.find_first_of("\n\r\"") != std::string::npos) {
        BH_LOG_CORE(logs::warning,
                    "Setting <string> parameter <%s>: value <%s> holds a line end or a quote, which a "
                    "configuration file cannot hold. Value will not be set.",
                    desc.name, value);
        return false;
    }
    // Byte-wise comparison (unsigned bytes, a proper prefix first).
    if (value.compare(desc.min_value) < 0) {
        BH_LOG_CORE(logs::warning,
                    "Setting <string> parameter <%s>: value <%s> is less than minimum <%s>. Value will not be set.",
                    desc.name, value, desc.min_value);
        return false;
    }
    values_.set_string(id, value);
    return true;
}

bool param_manager::set_bool_internal(param id, bool value, bool check_read_only) {
    if (!check_setting_param(id, type_bool, check_read_only)) return false;
    values_.set_bool(id, value);
    return true;
}

bool param_manager::set_int64_internal(param id, int64_t value, bool check_read_only) {
    const param_desc* found = check_setting_param(id, type_int64, check_read_only);
    if (!found) return false;
    bool error = false;
    const int64_t lo = string_to_int64(found->min_value, error);
    const int64_t hi = string_to_int64(found->max_value, error);
    if (!clamp_to_range(id, *found, value, lo, hi)) return false;
    values_.set_int64(id, value);
    return true;
}

bool param_manager::set_double_internal(param id, double value, bool check_read_only) {
    const param_desc* found = check_setting_param(id, type_double, check_read_only);
    if (!found) return false;
    const double lo = text_to_double_bound(found->min_value);
    const double hi = text_to_double_bound(found->max_value);
    if (!clamp_to_range(id, *found, value, lo, hi)) return false;
    values_.set_double(id, value);
    return true;
}

bool param_manager::reset_value(param id) {
    return set_default_value_for(id, get_param_desc(id));
}

void param_manager::reset_all_values() {
    for (const auto& [id, desc] : descriptors_) {
        // The placeholder takes no value through the setters; its text is
        // stored directly, as init does.
        if (id == 0) values_.set_string(0, empty_text());
        else set_default_value_for(id, desc);
    }
}

std::shared_ptr<param_store> param_manager::make_param_store_copy(const param_filter& filter) const {
    auto copy = std::make_shared<param_store>();
    copy->copy_values(values_, filter);
    return copy;
}

// ------------------------------------------------------------- free readers

const std::string& read_string(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_string(id) : empty_text();
}

bool read_bool(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_bool(id) : false;
}

int32_t read_int(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_int(id) : 0;
}

uint32_t read_uint(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_uint(id) : 0u;
}

int64_t read_int64(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_int64(id) : 0;
}

double read_double(param id) {
    app_services* s = services();
    return s ? s->param_manager.get_double(id) : 0.0;
}

}  // namespace bh::store
