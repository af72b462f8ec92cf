#pragma once
// Dispatcher of the LP model file readers and writers.

namespace bh::vorn {

class lp_parser_system {
public:
    lp_parser_system() = default;
    lp_parser_system(const lp_parser_system&) = delete;
    lp_parser_system& operator=(const lp_parser_system&) = delete;
};

}  // namespace bh::vorn
