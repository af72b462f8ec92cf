/*
 * Handles the parser's recognition errors and its prediction cache: errors of the rule code are
 * formatted, counted in error_path_count and written by write_error, while syntax errors go to the
 * listener shared with the lexer. The simulator stores each computed DFA edge under the key by
 * which it later looks the edge up.
 */
#include "encoder/grammar/python_parser_base.h"

#include "encoder/grammar/python_lexer_base.h"
#include "framework/log.h"

namespace antlr_pp {

namespace {
void write_error(const char* function, int line, const char* text) {
    // Without a current manager there is no filter to ask, so the record goes straight to the
    // fallback writer.
    bh::logs::log_manager* lm = bh::logs::current_log_manager();
    if (!lm) {
        bh::logs::write_without_manager(bh::logs::error, bh::logs::unit_encd, function, line, text);
        return;
    }
    if (lm->passes(bh::logs::error, bh::logs::unit_encd, 0))
        lm->write(bh::logs::error, bh::logs::unit_encd, 0, function, line, [text](bh::logs::entry_text&) -> const char* { return text; });
}
}  // namespace

PythonParserBase::PythonParserBase(antlr4::TokenStream* input) : antlr4::Parser(input) {
    removeErrorListeners();
    addErrorListener(&log_error_listener::instance());
}

PythonParserBase::~PythonParserBase() = default;

void PythonParserBase::log_no_viable_alt(const char* function, int line) {
    ++error_path_count;
    write_error(function, line, bh::format_message_cstr("NoViableAltException: %s", "No viable alternative"));
}

void PythonParserBase::log_failed_predicate(const char* function, int line, const char* predicate) {
    ++error_path_count;
    const std::string text = std::string("failed predicate: ") + predicate + "?";
    write_error(function, line, bh::format_message_cstr("FailedPredicateException: %s", text));
}

antlr4::dfa::DFAState* unshared_parser_simulator::getExistingTargetState(antlr4::dfa::DFAState* previous, size_t t) {
    // Null means that no edge is known yet, and the runtime then computes the target.
    const auto it = previous->edges.find(t);
    return it == previous->edges.end() ? nullptr : it->second;
}

antlr4::dfa::DFAState* unshared_parser_simulator::addDFAEdge(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* from,
                                                           ssize_t t, antlr4::dfa::DFAState* to) {
    if (to == nullptr) return nullptr;
    // The state already in the DFA when there is an equal one.
    to = addDFAState(dfa, to);
    // EOF arrives as -1, which passes this signed test and is stored under the largest size_t; an
    // unsigned comparison would drop that edge.
    if (from == nullptr || t > static_cast<ssize_t>(atn.maxTokenType)) return to;
    // The key is the token type as getExistingTargetState receives it (EOF included).
    from->edges[static_cast<size_t>(t)] = to;
    return to;
}

}  // namespace antlr_pp
