/*
 * Keeps named groups of run values and writes a chosen few of them as one JSON document. Values
 * enter through the unit references handed out by get_stat_unit, under the numeric keys that the
 * name tables below translate for the file. Saving reads those same units twice: once to build the
 * document, and once to take the output name from the input model's LP file text. It therefore
 * needs the input model unit to be filled before the call.
 */
#include "framework/profiler.h"

#include <memory>

#include "framework/app_services.h"
#include "framework/file_system.h"
#include "framework/json_box.h"
#include "framework/log.h"
#include "framework/path_utils.h"

namespace bh::stat {

namespace {

// Indexed by text_key, so the order must follow the enum: key_lp_file is 4 and finds "lp_file".
// The size comes from the enum, so a name left out would leave a null pointer at the end.
constexpr const char* text_names[text_key_count] = {
    "algorithm_name", "cnf_path", "cnf_file", "lp_path", "lp_file", "model_name", "obj_sense",
};

// Same rule for int_key: entry 16 is "solution_result", as key_solution_result is 16.
constexpr const char* int_names[int_key_count] = {
    "file_size",      "rows",           "cols",           "nz_cells",
    "int_vars",       "bin_vars",       "nz_objs",        "nz_quad_objs",
    "nz_lhs",         "nz_rhs",         "var_bounds",     "var_block_infos",
    "solution_nz_input_x", "pmip_threads", "pmip_nodes",  "pmip_best_node",
    "solution_result", "solution_nz_x", "prim_ph1_iters", "prim_ph2_iters",
    "dual_ph1_iters", "dual_ph2_iters", "total_iters",    "cpu_cores",
};

constexpr const char* double_names[double_key_count] = {
    "obj_offet",     "obj_scale",  "min_value", "max_value",  "occupancy",    "solution_time",
    "obj_value",     "solve_gap",  "dual_bound", "mem_max_size", "max_cpu_freq",
};

const char* const input_model_name = "input_model";
const char* const application_name = "application";

// One object serves all failed lookups and clear() does not reset it, so a caller must test valid
// before storing anything in the result.
stat_unit& missing_unit() {
    static stat_unit unit{"stat", false, {}, {}, {}};
    return unit;
}

// The unit's values under the file's keys; null when it has none.
json_box unit_member(const stat_unit& unit) {
    json_box member;
    // Walking the key range instead of the map sets the members in key order, whatever the hash
    // order, and leaves out keys at or above the count, which have no name.
    for (uint32_t k = 0; k < text_key_count; ++k) {
        auto it = unit.text_values.find(k);
        if (it != unit.text_values.end()) member.set_string(text_names[k], it->second);
    }
    for (uint32_t k = 0; k < int_key_count; ++k) {
        auto it = unit.int_values.find(k);
        if (it != unit.int_values.end()) member.set_int64(int_names[k], it->second);
    }
    for (uint32_t k = 0; k < double_key_count; ++k) {
        auto it = unit.double_values.find(k);
        if (it != unit.double_values.end()) member.set_double(double_names[k], it->second);
    }
    return member;
}

}  // namespace

const char* text_key_name(uint32_t key) noexcept { return key < text_key_count ? text_names[key] : ""; }
const char* int_key_name(uint32_t key) noexcept { return key < int_key_count ? int_names[key] : ""; }
const char* double_key_name(uint32_t key) noexcept { return key < double_key_count ? double_names[key] : ""; }

bool profiler::init() { return true; }

void profiler::clear() { units_.clear(); }

stat_unit& profiler::find_stat_unit(const std::string& name) {
    for (stat_unit& unit : units_)
        if (unit.name == name) return unit;
    return missing_unit();
}

stat_unit& profiler::get_stat_unit(const std::string& name) {
    for (stat_unit& unit : units_)
        if (unit.name == name) return unit;
    stat_unit& unit = units_.emplace_back();
    unit.name = name;
    return unit;
}

bool profiler::save_to_file(const std::string& folder, const std::string& prefix, const std::string& unit_name) {
    if (folder.empty()) {
        BH_LOG_CORE(logs::warning, "File path for statistics saving is empty.");
        return false;
    }

    json_box doc;
    for (const stat_unit& unit : units_) {
        // The loop runs over the units, not the wanted names, so a unit_name equal to one of the
        // fixed names adds no second member, and a wanted unit that does not exist is simply left
        // out.
        if (unit.name != input_model_name && unit.name != application_name && unit.name != unit_name) continue;
        doc.add_child(unit.name, unit_member(unit));
    }
    std::string text;
    // A document that cannot be serialised has been reported by the dump.
    if (!doc.get_dump(text)) return false;

    // A missing unit comes back with valid false, and without it there is no text to name the file
    // after.
    const stat_unit& input = find_stat_unit(input_model_name);
    if (!input.valid) {
        BH_LOG_CORE(logs::error, "Unable to get tag <%s> for statistics file.", input_model_name);
        return false;
    }
    std::string lp_file;
    auto it = input.text_values.find(key_lp_file);
    if (it != input.text_values.end()) lp_file = it->second;
    std::string name;
    if (!get_file_name(lp_file, name)) {
        BH_LOG_CORE(logs::warning, "Failed to get file name from path: <%s>", lp_file);
        return false;
    }
    remove_file_extension(name);

    std::string path = folder;
    // The folder is not empty here, so back() is defined. Folder "out", prefix "run1" and name "m"
    // give "out/run1_m.json".
    if (path.back() != '/') path += '/';
    if (!prefix.empty()) {
        path += prefix;
        path += '_';
    }
    path += name;
    path += ".json";

    // Without a published bundle a service of our own does the same.
    app_services* s = services();
    // Declared before the file handle, so it is destroyed after it.
    std::unique_ptr<fs::file_system> local;
    if (!s) local = std::make_unique<fs::file_system>();
    fs::i_file_system& files = s ? static_cast<fs::i_file_system&>(s->file_system) : *local;

    std::shared_ptr<fs::i_file> file = files.open_write_file(path);
    if (!file || !file->is_open()) {
        BH_LOG_CORE(logs::warning, "Failed to open statistics file <%s> for writing", path);
        return false;
    }
    // Flushed here so that a failed write shows before the file is released.
    if (file->write_buf(text.data(), text.size()) != text.size() || !file->flush()) {
        BH_LOG_CORE(logs::error, "Cannot write data in statistics file: <%s>", path);
        return false;
    }
    BH_LOG_CORE(logs::notice, "statistics file : saved in JSON format <%s>", path);
    return true;
}

}  // namespace bh::stat
