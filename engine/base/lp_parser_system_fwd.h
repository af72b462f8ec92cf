#pragma once
// Forward declaration of the dispatcher of the LP model file readers and writers,
// defined with the readers (lp/formats/lp_parser_system.h). The algorithms hold it by pointer.

namespace bh::vorn {

class lp_parser_system;

}  // namespace bh::vorn
