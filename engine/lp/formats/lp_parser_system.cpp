/*
 * Keeps one reader/writer object per model file kind in a map and routes each load or save to the
 * one picked by file extension. init fills the map through create_parser and has to run first,
 * since get_parser yields null for a kind that was never created. A load runs the parser, takes
 * the store it built, completes and validates it, and hands it to the caller. A save lends the
 * caller's store to the parser for the length of one write. The parser objects are shared by
 * successive calls and carry the store as state between steps.
 */
#include "lp/formats/lp_parser_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/log.h"
#include "framework/path_utils.h"
#include "lp/formats/bhlp_parser.h"
#include "lp/formats/ibm_lp_parser.h"
#include "lp/formats/mps_parser.h"
#include "lp/formats/mpsc_parser.h"
#include "lp/formats/mtx_parser.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;

// Turns an allocation failure into a null pointer, which create_parser reports; any other
// exception from a constructor passes through.
template <typename T>
std::shared_ptr<lp_parser_base> make_parser() {
    try {
        return std::make_shared<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

bool lp_parser_system::create_parser(parser_type type) {
    std::shared_ptr<lp_parser_base> parser;
    switch (type) {
        case parser_type::mtx:
            parser = make_parser<mtx_parser>();
            break;
        case parser_type::mps:
            parser = make_parser<mps_parser>();
            break;
        case parser_type::mpsc:
            parser = make_parser<mpsc_parser>();
            break;
        case parser_type::lp:
            parser = make_parser<ibm_lp_parser>();
            break;
        case parser_type::bhlp:
            parser = make_parser<bhlp_parser>();
            break;
        default:
            break;
    }
    if (!parser) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s> parser!", parser_type_to_string(type));
        return false;
    }
    // Assignment replaces a parser already held for this type; a caller that got the old one from
    // get_parser keeps it alive through its own pointer.
    parsers_[type] = std::move(parser);
    return true;
}

bool lp_parser_system::init() {
    bool ok = true;
    // The values 0 to 4 of parser_type are the real file kinds, so the count doubles as the loop
    // bound. create_parser stands left of && so that the remaining kinds are still tried after one
    // fails.
    for (size_t k = 0; k < parser_type_count; ++k) ok = create_parser(static_cast<parser_type>(k)) && ok;
    if (!ok) {
        BH_LOG(logs::error, unit, "Unable to create %d LP parsers!", static_cast<int>(parser_type_count));
        return false;
    }
    return !parsers_.empty();
}

std::shared_ptr<lp_parser_base> lp_parser_system::get_parser(parser_type type) const {
    auto it = parsers_.find(type);
    return it == parsers_.end() ? nullptr : it->second;
}

// Returns an empty string when the file can be opened for reading, otherwise the cause as text.
std::string lp_parser_system::unreadable_reason(const std::string& file_name) {
    if (file_name.empty()) return "the name is empty";
    struct stat info {};
    if (::stat(file_name.c_str(), &info) != 0) return std::strerror(errno);
    // Checked before fopen because opening a folder with "rb" can succeed on POSIX systems.
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    std::FILE* f = std::fopen(file_name.c_str(), "rb");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    return {};
}

// Leaves the extension in the caller's string even when the result is none, so that the error
// messages can show it. "qps" shares the MPS parser.
parser_type lp_parser_system::type_of(const std::string& file_name, std::string& extension) {
    extension.clear();
    get_file_extension(file_name, extension);
    if (extension == "mtx") return parser_type::mtx;
    if (extension == "mps" || extension == "qps") return parser_type::mps;
    if (extension == "mpsc") return parser_type::mpsc;
    if (extension == "lp") return parser_type::lp;
    if (extension == "bhlp") return parser_type::bhlp;
    return parser_type::none;
}

std::shared_ptr<lp::lp_storage> lp_parser_system::load_file_data(const std::string& file_name) {
    if (file_name.empty()) {
        BH_LOG(logs::warning, unit, "Input LP file name is empty! (Parser system)");
        return nullptr;
    }
    std::string extension;
    const parser_type type = type_of(file_name, extension);
    if (type == parser_type::none) {
        BH_LOG(logs::error, unit, "Such LP parser for extension <%s> was not created.", extension);
        return nullptr;
    }
    std::shared_ptr<lp_parser_base> parser = get_parser(type);
    if (!parser) {
        BH_LOG(logs::error, unit, "This LP parser for extension <%s>(%d) was not found!", extension,
               static_cast<int>(type));
        return nullptr;
    }
    // The store is fetched even after a failed read, so that the log can show how far the read
    // got.
    const bool read = parser->parse_file_data(file_name);
    std::shared_ptr<lp::lp_storage> storage = parser->get_lp_storage();
    if (read && storage) {
        if (storage->is_empty()) {
            BH_LOG(logs::error, unit, "Failed load data from file <%s>. LP storage is empty", file_name);
            // A text that parses but yields an empty store counts as a failed load.
            return nullptr;
        }
        // The MPS and LP readers enter every column in the name map as they
        // read; the other readers leave it to be built here.
        if (storage->get_var_map().size() != storage->get_col_count() && !storage->build_var_map()) {
            BH_LOG(logs::error, unit, "Failed build variable map of LP storage from file: <%s>", file_name);
            return nullptr;
        }
        storage->validate_data();
        BH_LOG(logs::notice, unit, "     LP storage : %s", storage->to_string_ex());
        // Statistics are optional: a failure here is logged and the load still succeeds.
        if (read_bool_param(format_params::saving_statistics, false)) {
            const bool saved = storage->save_input_statistics();
            BH_LOG(logs::info, unit, "statistics data : of LP storage has been %s filled in.",
                   saved ? "successfully" : "unsuccessfully");
        }
        // The parser stays in the map after this call, so without the reset it would go on sharing
        // the store with the caller.
        parser->reset_lp_storage();
        return storage;
    }
    if (storage) BH_LOG(logs::notice, unit, "     LP storage : %s", storage->to_string_ex());
    BH_LOG(logs::error, unit, "Failed parse data from <%s>(%d) file: <%s>", extension, static_cast<int>(type),
           file_name);
    return nullptr;
}

// A non-empty file name decides the format by its extension and overrides the type argument:
// "a.lp" with type mps is written as LP. The type counts only when the name is empty.
bool lp_parser_system::save_to_file(std::shared_ptr<lp::lp_storage> storage, const std::string& file_name,
                                    parser_type type) {
    if (!storage || storage->is_empty()) {
        BH_LOG(logs::error, unit, "LP storage for saving file <%s> is empty!", file_name);
        return false;
    }
    std::string extension;
    std::string target;
    if (!file_name.empty()) {
        type = type_of(file_name, extension);
        if (type == parser_type::none) {
            BH_LOG(logs::error, unit, "Such LP parser for extension <%s> was not created.", extension);
            return false;
        }
        target = file_name;
    } else {
        // Refuses unknown (5) and none (6), which have no parser and no usable extension.
        if (static_cast<uint8_t>(type) >= parser_type_count) {
            BH_LOG(logs::error, unit, "File name to save is empty and parser type is unknown!");
            return false;
        }
        extension = parser_type_to_string(type);
        target = storage->get_file_name();
        if (target.empty()) {
            BH_LOG(logs::error, unit, "File name from LP storage is empty!");
            return false;
        }
        // The store's own file name gets the extension of the chosen type: "model.mps" saved as lp
        // becomes "model.lp".
        remove_file_extension(target);
        target += ".";
        target += extension;
    }
    std::shared_ptr<lp_parser_base> parser = get_parser(type);
    if (!parser) {
        BH_LOG(logs::error, unit, "Such LP parser for extension <%s>(%d) was not found!", extension,
               static_cast<int>(type));
        return false;
    }
    storage->validate_data();
    BH_LOG(logs::info, unit, "     LP storage : was saved - %s", storage->to_string_ex());
    parser->set_lp_storage(storage);
    const bool saved = parser->save_data_to_file(target);
    // Done whether or not the write succeeded, so the parser keeps no share of the caller's store.
    parser->reset_lp_storage();
    return saved;
}

}  // namespace bh::vorn
