#pragma once
// The CDST solver's own reader of DIMACS CNF texts and of solution texts
// ("s" and "v" lines). It reads the texts that the reader record has
// loaded; clause literals go into the record's clause store, solution
// values into the external layer's solution table.

#include <cstdint>
#include <memory>
#include <string>

#include "base/parse_position.h"

namespace bh::sat {
class cnf_parser;
}

namespace cdst {

class cd_solver;

class Parser {
public:
    // Position 0, line number 1.
    Parser(cd_solver& solver, std::shared_ptr<bh::sat::cnf_parser> input);
    // Empties the record's text buffers.
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Loads the CNF text, then parse_dimacs.
    bool init_cnf();
    // Reads the CNF text into the record's clause store and checks the
    // header counts.
    bool parse_dimacs();
    // Loads the solution text, then parse_solution.
    bool init_slt();
    // Reads the solution text into the external layer's solution table.
    bool parse_solution();

private:
    int next_char();
    bool fail(const char* text);
    bool expect_text(const char* expected, int previous, int& ch);
    bool parse_header_number(int& ch, uint32_t& value, const char* name);
    bool parse_literal(int& ch, int32_t& lit, uint32_t& max_var, uint8_t strictness);
    bool parse_dimacs_non_profiled(uint32_t& max_var, uint32_t& clause_count);
    bool parse_solution_non_profiled();
    void prepare_position();

    cd_solver& solver_;
    std::shared_ptr<bh::sat::cnf_parser> input_;
    const std::string* text_ = nullptr;
    // Where the read stands: the offset in line_begin, the start of the
    // current line in pos_in_line (the form of the non-relative error
    // text).
    bh::parse_position position_;
    std::string line_text_;
};

}  // namespace cdst
