#pragma once
// Lexer base of constraint texts: produces the structural tokens LINE_BREAK,
// INDENT and DEDENT from line ends, leading blanks and bracket depth, and
// hands out every emitted token in order through a ring of pending tokens.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "antlr4-runtime.h"
#include "encoder/grammar/table_pool.h"

namespace antlr_pp {

class PythonLexerBase : public antlr4::Lexer {
public:
    explicit PythonLexerBase(antlr4::CharStream* input);
    ~PythonLexerBase() override;

    void emit(std::unique_ptr<antlr4::Token> token) override;
    std::unique_ptr<antlr4::Token> nextToken() override;

    void emit_token(size_t type, size_t channel, const std::string& text);
    void handle_spaces();
    void process_new_line(int32_t indent);

protected:
    // Rule actions of the bracket and line-end rules.
    void open_bracket() { ++opened; }
    void close_bracket() {
        if (opened > 0) --opened;
    }
    void handle_new_line();

    int32_t tab_size = 8;
    int32_t opened = 0;
    int32_t first_token_index = 0;
    int32_t last_token_index = 0;
    bool no_token_yet = true;
    int32_t last_token_type = 0;
    int32_t queue_capacity = 32;
    std::vector<int32_t> indents;
    std::vector<std::unique_ptr<antlr4::Token>> token_queue;

private:
    void queue_token(std::unique_ptr<antlr4::Token> token);
};

// Writes every syntax error of a recognizer to the framework log (unit antl).
class log_error_listener final : public antlr4::BaseErrorListener {
public:
    void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offending, size_t line,
                     size_t position, const std::string& message, std::exception_ptr e) override;
    static log_error_listener& instance();
};

// Lexer counterpart of unshared_parser_simulator: DFA edges of the lent
// tables are read and written without the runtime's process-wide locks.
class unshared_lexer_simulator final : public antlr4::atn::LexerATNSimulator {
public:
    using antlr4::atn::LexerATNSimulator::LexerATNSimulator;

protected:
    antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) override;
    using antlr4::atn::LexerATNSimulator::addDFAEdge;
    void addDFAEdge(antlr4::dfa::DFAState* p, size_t t, antlr4::dfa::DFAState* q) override;
};

}  // namespace antlr_pp
