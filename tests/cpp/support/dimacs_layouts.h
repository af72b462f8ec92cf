#pragma once
// Layouts that every CNF reader reads alike or refuses alike. Every 0 ends
// a clause, so a 0 right after another one is an empty clause; the header's
// clause count takes empty clauses in; and a "%" where a clause would start
// ends the clauses (old benchmark files close theirs with a "%" line and a
// lone 0). A clause may run over several lines, with comment lines between.
// Common layouts are read (blanks and tabs in the header, CR LF, comment
// lines anywhere); others are refused on every reader.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bh::testing {

struct dimacs_layout {
    const char* name;
    std::string text;
    bool ok;                    // read, and the header counts match
    std::vector<int32_t> lits;  // the literal list of a good read
};

inline const std::vector<dimacs_layout>& dimacs_layouts() {
    static const std::vector<dimacs_layout> rows = {
        {"0 0 after a clause", "p cnf 2 2\n1 2 0 0\n", true, {1, 2, 0, 0}},
        {"three zeros after a clause", "p cnf 2 3\n1 2 0 0 0\n", true, {1, 2, 0, 0, 0}},
        {"0 0 on a line of its own", "p cnf 2 3\n1 2 0\n0 0\n", true, {1, 2, 0, 0, 0}},
        {"a line that starts with 0", "p cnf 2 3\n1 2 0\n0 -1 0\n", true, {1, 2, 0, 0, -1, 0}},
        {"a lone 0", "p cnf 2 2\n1 2 0\n0\n", true, {1, 2, 0, 0}},
        {"a count without the empty clause", "p cnf 2 1\n1 2 0 0\n", false, {}},
        {"% and a lone 0", "p cnf 2 1\n1 2 0\n%\n0\n", true, {1, 2, 0}},
        {"% as the last line", "p cnf 2 1\n1 2 0\n%", true, {1, 2, 0}},
        {"nothing after % is read", "p cnf 2 1\n1 2 0\n%\n0\n-1 0\n-2 0\n", true, {1, 2, 0}},
        {"% after a clause on its line", "p cnf 2 1\n1 2 0 %\n0\n", true, {1, 2, 0}},
        {"% 0 on one line", "p cnf 2 1\n1 2 0\n% 0\n", true, {1, 2, 0}},
        {"the 0 after % is no clause", "p cnf 2 2\n1 2 0\n%\n0\n", false, {}},
        {"0 0 before %", "p cnf 2 2\n1 2 0 0\n%\n0\n", true, {1, 2, 0, 0}},
        // A clause may run over lines, short ones too.
        {"a clause over short lines", "p cnf 2 2\n1\n2 0\n-2 0\n", true, {1, 2, 0, -2, 0}},
        {"a short line ends a clause", "p cnf 3 2\n1 2\n3\n0\n-3 0\n", true, {1, 2, 3, 0, -3, 0}},
        {"a lone -1 then its 0", "p cnf 2 2\n-1\n0\n1 2 0\n", true, {-1, 0, 1, 2, 0}},
        // Read on every reader.
        {"blanks in the header", "p  cnf   2  2  \n1 2 0\n-1 0\n", true, {1, 2, 0, -1, 0}},
        {"tabs in the header", "p\tcnf\t2\t2\t\n1 2 0\n-1 0\n", true, {1, 2, 0, -1, 0}},
        {"CR LF", "c x\r\np cnf 2 2\r\n1 2 0\r\n-1 0\r\n", true, {1, 2, 0, -1, 0}},
        {"a comment line inside a clause", "p cnf 2 2\n1\nc x\n2 0\nc y\n-1 0\n", true, {1, 2, 0, -1, 0}},
        {"comments and blank lines anywhere", "c a\n\np cnf 2 1\n\nc b\n1\t2 0\n\nc end", true, {1, 2, 0}},
        {"blanks before literals", "p cnf 2 2\n  1 2 0\n\t-1 0 \n", true, {1, 2, 0, -1, 0}},
        {"no line feed at the end", "p cnf 2 1\n1 2 0", true, {1, 2, 0}},
        {"no clauses", "p cnf 0 0\n", true, {}},
        {"only an empty clause", "p cnf 0 1\n0\n", true, {0}},
        {"the largest variable", "p cnf 2147483647 1\n2147483647 -1 0\n", true, {2147483647, -1, 0}},
        // Refused on every reader.
        {"no header", "1 0\n-1 0\n", false, {}},
        {"no header after a comment", "c x\n1 0\n-1 0\n", false, {}},
        {"no header after an empty line", "\n1 0\n-1 0\n", false, {}},
        {"comments only", "c one\nc two\n", false, {}},
        {"a byte order mark", "\xEF\xBB\xBFp cnf 1 2\n1 0\n-1 0\n", false, {}},
        {"P CNF", "P CNF 1 2\n1 0\n-1 0\n", false, {}},
        {"p CNF", "p CNF 1 2\n1 0\n-1 0\n", false, {}},
        {"a header field too many", "p cnf 2 2 2\n-2 0\n2 0\n", false, {}},
        {"a blank before the header", " p cnf 1 2\n1 0\n-1 0\n", false, {}},
        {"a blank before a comment before the header", "  c x\np cnf 1 2\n1 0\n-1 0\n", false, {}},
        {"a second header", "p cnf 1 2\n1 0\np cnf 1 1\n-1 0\n", false, {}},
        {"CR line ends", "p cnf 1 2\r1 0\r-1 0\r", false, {}},
        {"a CR inside the clauses", "p cnf 2 1\n1\r2 0\n", false, {}},
        {"a plus sign", "p cnf 1 2\n+1 0\n-1 0\n", false, {}},
        {"a NUL byte", std::string("p cnf 1 2\n1 0\n\0-1 0\n", 20), false, {}},
        {"a form feed", "p cnf 1 2\n1 0\n\f-1 0\n", false, {}},
        {"a vertical tab", "p cnf 1 2\n1 0\n\v-1 0\n", false, {}},
        {"a comment after literals", "p cnf 1 2\n1 0 c x\n-1 0\n", false, {}},
        {"a # comment", "p cnf 1 2\n# x\n1 0\n-1 0\n", false, {}},
        {"a // comment", "p cnf 1 2\n// x\n1 0\n-1 0\n", false, {}},
        {"the last clause without its 0", "p cnf 2 1\n1 2 0\n-1\n", false, {}},
        {"the last clause without its 0, counted", "p cnf 2 2\n1 2 0\n-1\n", false, {}},
        {"a word after the clauses", "p cnf 1 2\n1 0\n-1 0\nxyz\n", false, {}},
        {"a letter after a literal", "p cnf 1 2\n1 0\n-1x 0\n", false, {}},
        {"h in a plain file", "p cnf 1 2\nh 1 0\n-1 0\n", false, {}},
        {"a literal beyond 2^31 - 1", "p cnf 2147483648 1\n2147483648 0\n", false, {}},
    };
    return rows;
}

// WCNF layouts, read alike or refused alike by both MaxSAT readers: the hard
// literals, the soft clauses and the weight of the soft clauses without
// literals (which every model pays) of a good read.
struct wcnf_layout {
    const char* name;
    std::string text;
    bool ok;
    std::vector<int32_t> hard;
    std::vector<std::pair<double, std::vector<int32_t>>> soft;
    double unsatisfiable = 0.0;
};

inline const std::vector<wcnf_layout>& wcnf_layouts() {
    static const std::vector<wcnf_layout> rows = {
        {"a 2022 file", "h 1 2 0\n3 -1 0\n", true, {1, 2, 0}, {{3, {-1}}}},
        {"an old file", "p wcnf 2 2 9\n9 1 2 0\n3 -1 0\n", true, {1, 2, 0}, {{3, {-1}}}},
        {"an empty soft clause", "h 1 0\n3 -1 0\n5 0\n", true, {1, 0}, {{3, {-1}}}, 5},
        {"empty soft clauses in an old file", "p wcnf 1 4 9\n9 1 0\n3 -1 0\n5 0\n2 0 0\n", true, {1, 0}, {{3, {-1}}}, 7},
        {"an empty clause at the top weight", "p wcnf 1 2 5\n5 0\n3 -1 0\n", true, {0}, {{3, {-1}}}},
        {"blanks and tabs", "p  wcnf\t1 2\t9\n9  1 0\n\t3 -1 0\n", true, {1, 0}, {{3, {-1}}}},
        {"CR LF and comments", "c a\r\nh 1 0\r\nc b\r\n3 -1 0\r\nc end", true, {1, 0}, {{3, {-1}}}},
        {"h glued to a literal", "h1 0\n3 -1 0\n", false, {}, {}},
        {"a byte order mark", "\xEF\xBB\xBFh 1 0\n3 -1 0\n", false, {}, {}},
        {"upper-case H", "H 1 0\n3 -1 0\n", false, {}, {}},
        {"h alone on a line", "h\n1 0\n3 -1 0\n", false, {}, {}},
        {"a negative weight", "h 1 0\n-3 -1 0\n", false, {}, {}},
        {"a negative weight in an old file", "p wcnf 1 2 100\n-3 1 0\n5 -1 0\n", false, {}, {}},
        {"weight 2^64 + 3 in an old file", "p wcnf 1 2 100\n18446744073709551619 1 0\n5 -1 0\n", false, {}, {}},
        {"weight 2^64", "h 1 0\n18446744073709551616 -1 0\n", false, {}, {}},
        {"a plus sign on a weight", "h 1 0\n+3 -1 0\n", false, {}, {}},
        {"a soft clause without its 0", "h 1 0\n3 -1\n", false, {}, {}},
        {"a literal after a soft clause's 0", "h 1 0\n3 -1 0 1 0\n", false, {}, {}},
        {"an upper-case header", "P WCNF 1 2 9\n9 1 0\n3 -1 0\n", false, {}, {}},
        {"a second header", "p wcnf 1 2 9\np wcnf 1 2 9\n9 1 0\n3 -1 0\n", false, {}, {}},
        {"CR line ends", "h 1 0\r3 -1 0\r", false, {}, {}},
        {"a NUL byte", std::string("h 1 0\n\0" "3 -1 0\n", 14), false, {}, {}},
        {"comments only", "c x\nc y\n", false, {}, {}},
        {"% after a weighted clause on its line", "h 1 0\n3 -1 0 %\nh -1 0\n", false, {}, {}},
    };
    return rows;
}

}  // namespace bh::testing
