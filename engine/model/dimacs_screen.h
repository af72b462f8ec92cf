#pragma once
// The layout every DIMACS CNF and WCNF reader of the engine reads alike.
// Each reader screens its text with it first, so that a file one reader
// would take differently from another is refused by all of them.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh::sat {

struct dimacs_fault {
    uint64_t line = 0;  // 1-based
    std::string what;
};

// True when the text keeps to the shared layout. Lines end with LF or CR LF;
// before the header only empty lines and comment lines; the header is
// "p cnf V C" or "p wcnf V C [top]" with blanks or tabs between its fields;
// literals are decimal integers within 2^31 - 1; every clause ends with its
// 0. headerless_weighted allows a weighted file without a header. On false
// fault names the first line that breaks the layout and what is wrong.
bool screen_dimacs_text(std::string_view text, bool headerless_weighted, dimacs_fault& fault);

}  // namespace bh::sat
