#pragma once
// Matrix Market coordinate files: rows, columns and cells (read only).

#include <string>

#include "lp/formats/lp_parser_base.h"

namespace bh::vorn {

class mtx_parser : public lp_parser_base {
public:
    mtx_parser();
    ~mtx_parser() override;

    bool parse_file_data(const std::string& file_name) override;
    // Refused: the format is read only.
    bool save_data_to_file(const std::string& file_name) override;
};

}  // namespace bh::vorn
