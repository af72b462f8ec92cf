#pragma once
// Layouts of empty clauses and of the "%" ending that every CNF reader reads
// alike: every 0 ends a clause, so a 0 right after another one is an empty
// clause; the header's clause count takes empty clauses in; and a "%" where
// a clause would start ends the clauses (old benchmark files close theirs
// with a "%" line and a lone 0). A clause may run over several lines.

#include <cstdint>
#include <vector>

namespace bh::testing {

struct dimacs_layout {
    const char* name;
    const char* text;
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
    };
    return rows;
}

}  // namespace bh::testing
