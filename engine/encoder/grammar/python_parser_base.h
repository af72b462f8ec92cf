#pragma once
// Parser base of constraint texts: the language version that the grammar's
// version predicates test, and the logged error path of the rule code.

#include <cstdint>

#include "antlr4-runtime.h"

namespace antlr_pp {

class PythonParserBase : public antlr4::Parser {
public:
    explicit PythonParserBase(antlr4::TokenStream* input);
    ~PythonParserBase() override;

    int32_t version = 3;
    // Records written by the error path below (they reach no error listener).
    size_t error_path_count = 0;
    // While set, the error path only counts (a first, fast parse that is
    // repeated in full when anything went wrong).
    bool quiet_error_path = false;

    bool CheckVersion(int32_t v) const { return version == v; }
    void SetVersion(int32_t v) { version = v; }

    // Rule code that would throw a recognition error of its own logs it here
    // (unit encd, under the rule's qualified name) and returns null.
    void log_no_viable_alt(const char* function, int line);
    void log_failed_predicate(const char* function, int line, const char* predicate);
};

}  // namespace antlr_pp
