/*
 * Loads whole text files into an input_data object and turns PCS text into parameter units. The
 * three read methods share one template, which takes its log texts from a file_kind and reports
 * failure by returning false. Parsing is a separate step: read_region_from_file has to fill the
 * PCS text before parse_pcs_data can build units from it. The parser looks names up in the
 * parameter manager of the application services, and skips a line it cannot use instead of failing
 * the whole text.
 */
#include "model/input_data.h"

#include <exception>
#include <string_view>

#include "base/scan_chars.h"
#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/file_system.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "math/math_common.h"

namespace bh {

namespace {

// The report texts of one kind of input file.
struct file_kind {
    // Logged as the source of a message, because the reading code is shared and would not tell
    // which method was called.
    const char* origin;
    const char* empty_name;
    // This format and the next two take the path as their single %s; empty_name is logged without
    // an argument.
    const char* cannot_open;
    const char* opened;
    const char* incomplete;
};

// These objects need static storage: read_text_file takes its kind as a reference template
// argument, which cannot bind to a local object.
constexpr file_kind cnf_kind{"bh::input_data::read_cnf_data_from_file", "Input CNF path is empty.",
                             "Unable to open and read CNF file: <%s>", "CNF file opened successfully: <%s>",
                             "Unable to read all data from CNF file: <%s>"};
constexpr file_kind solution_kind{"bh::input_data::read_solution_from_file", "Input Solution path is empty.",
                                  "Unable to open and read solution file: <%s>",
                                  "Solution file opened successfully: <%s>",
                                  "Unable to read all data from solution file: <%s>"};
constexpr file_kind pcs_kind{"bh::input_data::read_region_from_file", "Input PCS path is empty.",
                             "Unable to open and read PCS file: <%s>", "PCS file opened successfully: <%s>",
                             "Unable to read all data from PCS file: <%s>"};

// Reads the whole file into text. The text is emptied once the file is open
// and stays empty when the file could not be read completely. The kind is a
// template argument so that its formats are checked.
template <const file_kind& kind>
bool read_text_file(const std::string& path, std::string& text) {
    // The returns before text.clear() leave the text of an earlier read in place, so false does
    // not imply an empty text.
    if (path.empty()) {
        math::log_core_at(logs::error, kind.origin, __LINE__, kind.empty_name);
        return false;
    }
    app_services* s = services();
    std::shared_ptr<fs::i_file> file = s ? s->file_system.open_read_file(path) : nullptr;
    // A file of size 0 is reported in the same way as one that cannot be opened.
    if (!file || file->get_file_size() == 0) {
        math::log_core_at(logs::warning, kind.origin, __LINE__, kind.cannot_open, path);
        return false;
    }
    math::log_core_at(logs::info, kind.origin, __LINE__, kind.opened, path);
    text.clear();
    bool complete = false;
    try {
        complete = fs::read_whole_file(*file, text);
    } catch (const std::exception&) {
        // A standard exception during the read counts as an incomplete read, so it does not reach
        // the caller.
        complete = false;
    }
    if (!complete) {
        // Swapping with a temporary drops the partial data and also gives up its buffer, which
        // clear() need not do.
        std::string().swap(text);
        math::log_core_at(logs::warning, kind.origin, __LINE__, kind.incomplete, path);
        return false;
    }
    return !text.empty();
}

// Characters between lines; a NUL counts as a line break.
inline bool is_separator(char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

input_data::input_data() : region_(std::make_shared<region_data>()) {}

bool input_data::read_cnf_data_from_file() { return read_text_file<cnf_kind>(cnf_file_name_, cnf_text_); }

bool input_data::read_solution_from_file() {
    return read_text_file<solution_kind>(solution_file_name_, solution_text_);
}

bool input_data::read_region_from_file(const std::string& path) {
    // The name is stored before the read, so it changes even when the read fails.
    pcs_file_name_ = path;
    return read_text_file<pcs_kind>(pcs_file_name_, pcs_text_);
}

// Takes one parameter per line, as in "name {1,2,4} [2]": the values in braces, then the default
// in brackets. With prefix "p." that line is looked up as "p.name".
bool input_data::parse_pcs_data(const std::string& prefix) {
    if (pcs_text_.empty()) {
        BH_LOG_CORE(logs::warning, "PCS data is empty.");
        return false;
    }
    if (!region_) region_ = std::make_shared<region_data>();
    std::vector<region_unit>& units = region_->units;
    // Cleared in place, so holders of the shared region see the new units; empty PCS text returns
    // earlier and leaves the old ones.
    units.clear();

    app_services* s = services();
    const char* text = pcs_text_.data();
    const size_t size = pcs_text_.size();
    size_t pos = 0;
    std::vector<std::string> tokens;
    while (pos < size) {
        while (pos < size && is_separator(text[pos])) ++pos;
        const size_t begin = pos;
        while (pos < size && !is_line_end(text[pos])) ++pos;
        const std::string_view line(text + begin, pos - begin);
        if (line.size() < 3 || line[0] == '#' || line.starts_with("//")) continue;

        size_t name_end = 1;
        while (name_end < line.size() && !is_blank(line[name_end])) ++name_end;
        // A name with nothing after it has no values to offer.
        if (name_end == line.size()) continue;
        // Without the services no name can be resolved, so every line is skipped and the result is
        // false.
        if (!s) continue;
        store::param_manager& pm = s->param_manager;
        const store::param id = pm.get_inverse_param(prefix + std::string(line.substr(0, name_end)));
        if (id == 0) continue;

        // Each search starts behind the previous match, which enforces the order { } [ ]; text
        // between or after the pairs is ignored.
        const size_t open = line.find('{', name_end);
        if (open == std::string_view::npos) continue;
        const size_t close = line.find('}', open + 1);
        if (close == std::string_view::npos) continue;
        const size_t open_default = line.find('[', close + 1);
        if (open_default == std::string_view::npos) continue;
        const size_t close_default = line.find(']', open_default + 1);
        if (close_default == std::string_view::npos) continue;
        if (close == open + 1 || close_default == open_default + 1) continue;
        const std::string_view values_text = line.substr(open + 1, close - open - 1);
        const std::string default_text(line.substr(open_default + 1, close_default - open_default - 1));

        region_unit unit;
        unit.param_id = id;
        bool error = false;
        if (pm.get_param_desc(id).type == store::type_bool) {
            unit.current_value = string_to_bool(default_text, error) ? 1 : 0;
            // The braces must not be empty, but their content is not used for a bool.
            unit.values = {0, 1};
        } else {
            std::string packed;
            packed.reserve(values_text.size());
            // Blanks are removed before splitting, so "{1, 2}" and "{1,2}" give the same tokens.
            for (char c : values_text)
                if (!is_blank(c)) packed.push_back(c);
            unit.current_value = string_to_int64(default_text, error);
            if (!packed.empty()) {
                tokens.clear();
                split_string(packed, tokens);
                unit.values.reserve(tokens.size());
                for (const std::string& token : tokens) unit.values.push_back(string_to_int64(token, error));
            }
        }
        units.push_back(std::move(unit));
    }
    return !units.empty();
}

}  // namespace bh
