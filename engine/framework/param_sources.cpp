// Parameter sources (configuration file, name-to-text maps, JSON text) and
// outputs (configuration text and file, JSON text, log listings).

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/scan_chars.h"
#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/file_system.h"
#include "framework/json_box.h"
#include "framework/log.h"
#include "framework/param_manager.h"

namespace bh::store {

namespace {

constexpr size_t listing_chars = 2042;

// The published file service; a private one when no bundle exists (the
// service keeps no state that opening or testing a file needs).
template <typename F>
auto with_file_system(F&& f) {
    if (app_services* s = services()) return f(s->file_system);
    fs::file_system local;
    return f(local);
}

double text_to_double_value(const std::string& text, bool& error) {
    double v = string_to_double(text, error);
    if (v == 1e300) v = std::numeric_limits<double>::infinity();
    else if (v == -1e300) v = -std::numeric_limits<double>::infinity();
    return v;
}

// Full precision, so that a saved text reads back the same value; "inf",
// "-inf" and "nan" for the non-finite values.
std::string double_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

bool param_manager::selected(param id, const param_set& ids, bool all) const {
    if (id == 0) return false;
    return all || ids.count(id) != 0;
}

// --------------------------------------------------------------- text values

bool param_manager::set_value_from_string(param id, const std::string& text) {
    const param_desc& desc = get_param_desc(id);
    if (desc.read_only) {
        BH_LOG_CORE(logs::warning, "Parameter <%s>(%d) has read_only mode.", desc.name, static_cast<int>(id));
        return false;
    }
    bool error = false;
    switch (desc.type) {
        case type_string: return set_string_internal(id, text, false);
        case type_bool: {
            const bool v = string_to_bool(text, error);
            if (!error) return set_bool_internal(id, v, false);
            break;
        }
        case type_int64: {
            const int64_t v = string_to_int64(text, error);
            if (!error) return set_int64_internal(id, v, false);
            break;
        }
        case type_double: {
            const double v = text_to_double_value(text, error);
            if (!error) return set_double_internal(id, v, false);
            break;
        }
        default: return false;
    }
    BH_LOG_CORE(logs::warning, "Parameter <%s>(%d): value <%s> is not a valid <%s>. Value will not be set.", desc.name,
                static_cast<int>(id), text, value_type_name(desc.type));
    return false;
}

bool param_manager::get_value_as_string(param id, std::string& out) const {
    out.clear();
    const param_desc& desc = get_param_desc(id);
    if (desc.name == unknown_param_name) return false;
    switch (desc.type) {
        case type_string: out = get_string(id); return true;
        case type_bool: out = get_bool(id) ? "true" : "false"; return true;
        case type_int64: out = std::to_string(get_int64(id)); return true;
        case type_double: out = double_text(get_double(id)); return true;
        default: return false;
    }
}

// -------------------------------------------------------- configuration file

bool param_manager::load_config_file(const std::string& name) {
    if (&name != &config_file_name_) config_file_name_ = name;
    return parse_config_file();
}

bool param_manager::config_file_exists() const {
    return with_file_system([&](fs::i_file_system& files) { return files.exists(config_file_name_, 0); });
}

bool param_manager::parse_config_file() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    const int outcome = with_file_system([&](fs::i_file_system& files) -> int {
        if (!files.exists(config_file_name_, 0)) return 0;
        std::shared_ptr<fs::i_file> file = files.open_read_file(config_file_name_);
        const uint64_t size = file && file->is_open() ? file->get_file_size() : 0;
        if (size == 0) {
            BH_LOG_CORE(logs::warning, "Unable to open and read CFG file: <%s>", config_file_name_);
            return 0;
        }
        text.assign(static_cast<size_t>(size), '\0');
        if (file->read_buf(text.data(), size) < size || text.empty()) {
            BH_LOG_CORE(logs::warning, "Unable to read all bytes from file: <%s>", config_file_name_);
            return 0;
        }
        return 1;
    });
    if (!outcome) return false;

    raw_params.clear();
    const size_t n = text.size();
    // A UTF-8 byte order mark before the first line is no part of it.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < n) {
        while (pos < n && (text[pos] == '\n' || text[pos] == '\r' || is_blank(text[pos]))) ++pos;
        if (pos >= n) break;
        const size_t begin = pos;
        while (pos < n && text[pos] != '\n' && text[pos] != '\r' && text[pos] != '\0') ++pos;
        const std::string_view line(text.data() + begin, pos - begin);
        // A NUL ends the line like a line feed does.
        while (pos < n && (text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\0')) ++pos;

        if (line.size() < 3 || line[0] == '#' || line[0] == '[' || line.substr(0, 2) == "//") continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;

        size_t name_begin = 0;
        while (name_begin < line.size() && is_blank(line[name_begin])) ++name_begin;
        const size_t name_end = line.find_first_of(" \t=", name_begin);
        if (name_end == std::string_view::npos) continue;
        const std::string_view name = line.substr(name_begin, name_end - name_begin);

        const std::string_view rest = line.substr(eq + 1);
        size_t v = 0;
        while (v < rest.size() && is_blank(rest[v])) ++v;
        if (v >= rest.size()) continue;
        std::string_view value;
        const bool quoted = rest[v] == '"';
        if (quoted) {
            const size_t close = rest.find('"', v + 1);
            value = rest.substr(v + 1, close == std::string_view::npos ? std::string_view::npos : close - v - 1);
        } else {
            const size_t stop = rest.find_first_of(" #\t\r\n", v + 1);
            value = rest.substr(v, stop == std::string_view::npos ? std::string_view::npos : stop - v);
        }
        // "" is the empty text, as save_config_file writes it
        if (name.empty() || (value.empty() && !quoted)) continue;

        std::string name_text(name);
        std::string value_text(value);
        if (name_text.compare(0, 5, "scip_") == 0) {
            raw_params[name_text] = value_text;
            continue;
        }
        const param id = get_inverse_param(name_text);
        if (id == 0) continue;
        if (set_value_from_string(id, value_text)) raw_params[name_text] = value_text;
    }
    config_file_loaded = true;
    return true;
}

// ----------------------------------------------------------------- map source

unsigned param_manager::set_values_from_map(const text_map& values) {
    unsigned count = 0;
    for (const auto& [name, text] : values) {
        const param id = get_inverse_param(name);
        if (id == 0) continue;
        if (set_value_from_string(id, text)) {
            raw_params[name] = text;
            ++count;
        }
    }
    return count;
}

// ---------------------------------------------------------------------- JSON

unsigned param_manager::set_values_from_json(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    json_box box(text);
    if (!box.is_valid() || box.get_text().empty()) {
        BH_LOG_CORE(logs::error,
                    "JSON format parsing error: json box error in <set values from json>. (Message size = %d)",
                    static_cast<int>(text.size()));
        return 0;
    }
    std::vector<std::string> keys;
    box.get_key_list(keys);
    unsigned count = 0;
    for (const std::string& key : keys) {
        const param_map::value_type* found = nullptr;
        for (const auto& entry : descriptors_) {
            if (entry.second.name == key) {
                found = &entry;
                break;
            }
        }
        if (!found) continue;
        const param id = found->first;
        const param_desc& desc = found->second;
        if (desc.read_only) {
            BH_LOG_CORE(logs::warning, "Parameter <%s>(%d) has read_only mode.", desc.name, static_cast<int>(id));
            continue;
        }
        bool stored = false;
        switch (desc.type) {
            case type_bool: {
                bool v = false;
                if (box.get_bool(key, v)) stored = set_bool_internal(id, v, false);
                break;
            }
            case type_int64: {
                int64_t v = 0;
                if (box.get_int64(key, v)) stored = set_int64_internal(id, v, false);
                break;
            }
            case type_double: {
                double v = 0.0;
                if (box.get_double(key, v)) stored = set_double_internal(id, v, false);
                break;
            }
            case type_string: {
                std::string v;
                if (box.get_string(key, v)) stored = set_string_internal(id, v, false);
                break;
            }
            default: break;
        }
        if (stored) ++count;
    }
    box.clear();
    return count;
}

bool param_manager::values_to_json(std::string& out, bool with_descriptions, const param_set& ids, bool all) {
    std::lock_guard<std::mutex> lock(mutex_);
    json_box box;
    for (const auto& [id, desc] : descriptors_) {
        if (!selected(id, ids, all)) continue;
        switch (desc.type) {
            case type_string: box.set_string(desc.name, get_string(id)); break;
            case type_bool: box.set_bool(desc.name, get_bool(id)); break;
            case type_int64: box.set_int64(desc.name, get_int64(id)); break;
            case type_double: box.set_double(desc.name, get_double(id)); break;
            default: break;
        }
        if (with_descriptions) box.set_string(desc.name + "_desc", desc.description);
    }
    box.get_dump(out);
    return !out.empty();
}

bool param_manager::all_values_to_json(std::string& out, bool with_descriptions) {
    return values_to_json(out, with_descriptions, param_set(), true);
}

// ------------------------------------------------------- configuration output

bool param_manager::save_values_in_config_str(std::string& out, const param_set& ids, bool all,
                                              bool with_descriptions) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool appended = false;
    for (const auto& [id, desc] : descriptors_) {
        if (!selected(id, ids, all)) continue;
        std::string value;
        switch (desc.type) {
            case type_string: value = "\"" + get_string(id) + "\""; break;
            case type_bool: value = get_bool(id) ? "true" : "false"; break;
            case type_int64: value = std::to_string(get_int64(id)); break;
            case type_double: value = double_text(get_double(id)); break;
            default:
                BH_LOG_CORE(logs::warning, "Unable to get value for unregistered parameter <%s>(%d)", desc.name,
                            static_cast<int>(id));
                break;
        }
        out += desc.name;
        out += " = ";
        out += value;
        if (with_descriptions) {
            out += "\t# ";
            out += desc.description;
        }
        out += '\n';
        appended = true;
    }
    return appended;
}

bool param_manager::save_config_file(const std::string& name, bool with_descriptions, const param_set& ids,
                                     bool all) {
    std::string text = "# configuration parameters\n";
    const size_t header = text.size();
    if (!save_values_in_config_str(text, ids, all, with_descriptions)) {
        BH_LOG_CORE(logs::warning, "Value map for Config string is empty. Filtered parameter count = <%d>",
                    static_cast<int>(ids.size()));
        return false;
    }
    const int lines = static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(header), text.end(), '\n'));
    return with_file_system([&](fs::i_file_system& files) {
        std::shared_ptr<fs::i_file> file;
        try {
            file = files.open_write_file(name);
        } catch (const std::exception&) {
            file.reset();  // a folder level that cannot be made: reported below
        }
        if (!file || !file->is_open()) {
            BH_LOG_CORE(logs::warning, "Cannot open for writing config file: <%s>", name);
            return false;
        }
        // The close writes the buffered tail: a full disk can show there only.
        if (file->write_buf(text.data(), text.size()) < text.size() || !file->close()) {
            BH_LOG_CORE(logs::error, "Cannot write parameters in config file: <%s>", name);
            return false;
        }
        BH_LOG_CORE(logs::info, "Parameter values (count = %d) have been successfully written to config file: <%s>",
                    lines, name);
        return true;
    });
}

// ------------------------------------------------------------------ listings

std::string param_manager::listing_line(param id, const param_desc& desc, bool with_descriptions) const {
    bool error = false;
    bool changed = false;
    const std::string* text_value = &desc.default_value;
    bool bool_value = false;
    int64_t int_value = 0;
    double double_value = 0.0;
    switch (desc.type) {
        case type_string:
            text_value = &get_string(id);
            changed = *text_value != desc.default_value && !desc.default_value.empty();
            break;
        case type_bool:
            bool_value = get_bool(id);
            changed = bool_value != string_to_bool(desc.default_value, error);
            break;
        case type_int64:
            int_value = get_int64(id);
            changed = int_value != string_to_int64(desc.default_value, error);
            break;
        case type_double:
            double_value = get_double(id);
            changed = !(double_value == text_to_double_value(desc.default_value, error));
            break;
        default: break;
    }
    std::string mark;
    if (changed) mark = "(" + desc.default_value + ")*";
    else if (with_descriptions) mark = "        ";

    char buffer[listing_chars + 1];
    const int shown_id = static_cast<int>(id);
    const char* name = desc.name.c_str();
    switch (desc.type) {
        case type_bool:
            std::snprintf(buffer, sizeof buffer, "[%4d] %-32s = %-10s %s", shown_id, name,
                          bool_value ? "true" : "false", mark.c_str());
            break;
        case type_int64:
            std::snprintf(buffer, sizeof buffer, "[%4d] %-32s = %-10" PRId64 " %s   [%s, %s]", shown_id, name,
                          int_value, mark.c_str(), desc.min_value.c_str(), desc.max_value.c_str());
            break;
        case type_double:
            std::snprintf(buffer, sizeof buffer, "[%4d] %-32s = %-10g %s   [%s, %s]", shown_id, name, double_value,
                          mark.c_str(), desc.min_value.c_str(), desc.max_value.c_str());
            break;
        case type_string:
            std::snprintf(buffer, sizeof buffer, "[%4d] %-32s = %-10s %s", shown_id, name, text_value->c_str(),
                          mark.c_str());
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "[%4d] %-32s = %-10s %s", shown_id, name, "", mark.c_str());
            break;
    }
    std::string line(buffer);
    if (with_descriptions) {
        line += "\t# ";
        line += desc.description;
    }
    if (line.size() > listing_chars) line.resize(listing_chars);
    return line;
}

void param_manager::print_value(param id) const {
    const param_desc& desc = get_param_desc(id);
    if (desc.name == unknown_param_name) return;
    BH_LOG_CORE(logs::info, "%s", listing_line(id, desc, false));
}

void param_manager::print_values(bool with_descriptions) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string rule(100, '-');
    BH_LOG_CORE(logs::info, "Parameter values (count = %d):", static_cast<int>(descriptors_.size()));
    BH_LOG_CORE(logs::info, "%s",
                "[index] <name>                          = <value>    (default_value)*=<changed> [min, max] # "
                "description");
    BH_LOG_CORE(logs::info, "%s", rule);
    for (const auto& [id, desc] : descriptors_) {
        if (id == 0) continue;
        BH_LOG_CORE(logs::info, "%s", listing_line(id, desc, with_descriptions));
    }
    BH_LOG_CORE(logs::info, "%s", rule);
    print_statistics();
}

void param_manager::print_statistics() const {
    BH_LOG_CORE(logs::info,
                "Statistics of Parameter Manager values (amount): key params:[%d], string values:<%d>, int "
                "values:<%d>, bool values:<%d>, double values:<%d>. Last raw params:<%d>",
                static_cast<int>(descriptors_.size()), static_cast<int>(values_.string_count()),
                static_cast<int>(values_.int64_count()), static_cast<int>(values_.bool_count()),
                static_cast<int>(values_.double_count()), static_cast<int>(raw_params.size()));
}

}  // namespace bh::store
