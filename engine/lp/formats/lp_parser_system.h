#pragma once
// Dispatcher of the LP model file readers and writers: one parser object per
// file kind, chosen by the file's extension.

#include <map>
#include <memory>
#include <string>

#include "base/lp_parser_system_fwd.h"
#include "lp/formats/lp_parser_base.h"
#include "model/lp_storage.h"

namespace bh::vorn {

class lp_parser_system {
public:
    lp_parser_system() = default;
    lp_parser_system(const lp_parser_system&) = delete;
    lp_parser_system& operator=(const lp_parser_system&) = delete;

    // One parser object per kind; false when any could not be made.
    bool init();
    bool create_parser(parser_type type);
    // A new store read from the file, or null.
    std::shared_ptr<lp::lp_storage> load_file_data(const std::string& file_name);
    // Writes the store; the kind is used only for an empty file name.
    bool save_to_file(std::shared_ptr<lp::lp_storage> storage, const std::string& file_name, parser_type type);

    // Why a model file cannot be opened ("No such file or directory", "it is
    // a folder"); empty when it can (its reader judges what it holds).
    static std::string unreadable_reason(const std::string& file_name);

    // The kind selected by a file name's extension, or none; the extension
    // (lower-cased) goes to `extension`.
    static parser_type type_of(const std::string& file_name, std::string& extension);

    std::shared_ptr<lp_parser_base> get_parser(parser_type type) const;
    size_t get_parser_count() const noexcept { return parsers_.size(); }

private:
    std::map<parser_type, std::shared_ptr<lp_parser_base>> parsers_;
};

}  // namespace bh::vorn
