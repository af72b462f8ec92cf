#pragma once
// Parser base of constraint texts: the language version that the grammar's
// version predicates test, and the logged error path of the rule code.

#include <cstdint>

#include "antlr4-runtime.h"
#include "encoder/grammar/table_pool.h"

namespace antlr_pp {

class PythonParserBase : public antlr4::Parser {
public:
    explicit PythonParserBase(antlr4::TokenStream* input);
    ~PythonParserBase() override;

    int32_t version = 3;
    // Records written by the error path below (they reach no error listener).
    size_t error_path_count = 0;

    bool CheckVersion(int32_t v) const { return version == v; }
    void SetVersion(int32_t v) { version = v; }

    // Rule code that would throw a recognition error of its own logs it here
    // (unit encd, under the rule's qualified name) and returns null.
    void log_no_viable_alt(const char* function, int line);
    void log_failed_predicate(const char* function, int line, const char* predicate);
};

// Prediction over tables that no other recognizer uses meanwhile (the table
// pool lends each set to one recognizer at a time). The runtime guards every
// DFA edge lookup and insertion with process-wide locks, which serialised
// parsers on different threads although they share no table; these two steps
// go without.
class unshared_parser_simulator final : public antlr4::atn::ParserATNSimulator {
public:
    using antlr4::atn::ParserATNSimulator::ParserATNSimulator;

protected:
    antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* previous, size_t t) override;
    antlr4::dfa::DFAState* addDFAEdge(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* from, ssize_t t,
                                      antlr4::dfa::DFAState* to) override;
};

}  // namespace antlr_pp
