#pragma once
// The grammar every DIMACS CNF and WCNF reader of the engine reads by. Each
// reader screens its text with it first: a text the grammar refuses is
// refused by every reader, with the line named, and a text it takes is
// rewritten into its plain form, the one form every reader reads alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh::sat {

struct dimacs_fault {
    uint64_t line = 0;  // 1-based
    std::string what;
};

// A soft clause of weight 0, left out of the plain form: its line, the
// offset of its weight in the text, the weight as written, and the offset
// of its line and the line as written.
struct dimacs_skipped {
    uint64_t line = 0;
    uint64_t pos = 0;
    std::string weight;
    uint64_t line_begin = 0;
    std::string line_text;
};

struct dimacs_grammar {
    // A weighted file may go without a header (the 2022 form).
    bool headerless_weighted = false;
    // The header may count more variables than the largest one used.
    bool larger_variable_count = false;
};

// True when the text keeps to the grammar. Lines end with LF or CR LF;
// before the header only empty lines and comment lines, none starting with
// a blank; the header is "p cnf V C" or "p wcnf V C [top]" with blanks or
// tabs between its fields, and its counts are those of the clauses read;
// literals are decimal integers within 2^31 - 1; every clause ends with its
// 0; weights are not negative. A "%" where a clause would start ends the
// text; a "%" before the header or the first clause of a headerless text
// leaves no formula and is refused. A soft clause of weight 0 is read (the
// header counts it) but left out, and named in skipped; the plain form's
// header then counts the clauses and the variables of what is kept.
// On true the text is rewritten in place into its plain form, line by line:
// the header, then each line that holds clauses, its words one blank apart,
// numbers without leading zeros (an extra 0 after a soft clause dropped),
// each line ended by LF; comment, empty and blank lines left out but for
// the "c pf" lines of prefatory values, whose bytes beyond ASCII become
// '?'; nothing after the "%". On false fault names the first line that
// breaks the grammar and what is wrong, and the text is left part-rewritten.
bool screen_dimacs_text(std::string& text, const dimacs_grammar& grammar, dimacs_fault& fault,
                        std::vector<dimacs_skipped>* skipped = nullptr);

}  // namespace bh::sat
