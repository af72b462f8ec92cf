/*
 * Keeps a queue of finished tokens between the ANTLR lexer and its caller, because one rule match
 * may produce several tokens while the runtime returns one per call. Tokens enter through emit,
 * which stores a copy at the newest end of the ring, and leave through nextToken at the oldest
 * end. Line ends and leading blanks reach process_new_line, which compares the new width with the
 * indents stack and queues the structural tokens. At the end of input nextToken closes the levels
 * still open before the runtime's EOF token is queued.
 */
#include "encoder/grammar/python_lexer_base.h"

#include "framework/log.h"

namespace antlr_pp {

namespace {
constexpr size_t type_indent = 1;
constexpr size_t type_dedent = 2;
constexpr size_t type_line_break = 3;
constexpr size_t type_newline = 98;
constexpr size_t type_ws = 99;

bool ends_line_or_comment(size_t c) { return c == '\n' || c == '\f' || c == '\r' || c == '#'; }
}  // namespace

PythonLexerBase::PythonLexerBase(antlr4::CharStream* input) : antlr4::Lexer(input) {
    token_queue.resize(static_cast<size_t>(queue_capacity));
    removeErrorListeners();
    addErrorListener(&log_error_listener::instance());
}

PythonLexerBase::~PythonLexerBase() = default;

void PythonLexerBase::emit(std::unique_ptr<antlr4::Token> token) {
    // The runtime takes ownership of the token and holds just the latest one, so the ring gets its
    // own copy; without it, tokens emitted earlier in the same match would be lost.
    auto copy = std::make_unique<antlr4::CommonToken>(token.get());
    antlr4::Lexer::emit(std::move(token));
    no_token_yet = false;
    last_token_type = static_cast<int32_t>(copy->getType());
    queue_token(std::move(copy));
}

void PythonLexerBase::queue_token(std::unique_ptr<antlr4::Token> token) {
    // An empty oldest slot means an empty ring: the token then goes into that slot and neither
    // index moves.
    if (token_queue[static_cast<size_t>(first_token_index)]) {
        last_token_index = (last_token_index + 1) % queue_capacity;
        if (last_token_index == first_token_index) {
            // Full: double the ring; the run from the oldest slot to the old
            // end moves to the top, so the order of the pending tokens stays.
            const int32_t old_capacity = queue_capacity;
            // With capacity 32 and both indexes at 5, slots 5 to 31 move to 37 to 63,
            // first_token_index becomes 37, and the freed slot 5 takes the new token behind 0 to
            // 4.
            token_queue.resize(static_cast<size_t>(old_capacity) * 2);
            for (int32_t i = old_capacity - 1; i >= first_token_index; --i)
                token_queue[static_cast<size_t>(i + old_capacity)] = std::move(token_queue[static_cast<size_t>(i)]);
            first_token_index += old_capacity;
            queue_capacity = old_capacity * 2;
        }
    }
    token_queue[static_cast<size_t>(last_token_index)] = std::move(token);
}

std::unique_ptr<antlr4::Token> PythonLexerBase::nextToken() {
    if (_input->LA(1) == antlr4::Token::EOF && !indents.empty()) {
        const auto& newest = token_queue[static_cast<size_t>(last_token_index)];
        if (!newest || newest->getType() != type_line_break) emit_token(type_line_break, antlr4::Token::DEFAULT_CHANNEL, "");
        while (!indents.empty()) {
            emit_token(type_dedent, antlr4::Token::DEFAULT_CHANNEL, "");
            indents.pop_back();
        }
    }
    auto next = antlr4::Lexer::nextToken();
    auto& oldest = token_queue[static_cast<size_t>(first_token_index)];
    if (!oldest) return next;
    auto result = std::move(oldest);
    // With one token left the indexes stay together, and the emptied slot marks the ring as empty.
    if (first_token_index != last_token_index) first_token_index = (first_token_index + 1) % queue_capacity;
    return result;
}

void PythonLexerBase::emit_token(size_t type, size_t channel, const std::string& text) {
    const size_t index = _input->index();
    // For an empty text the stop index lies one before the start, which the stream reads as an
    // empty interval.
    auto token = getTokenFactory()->create({this, _input}, type, text, channel, index - text.size(), index - 1,
                                           getLine(), getCharPositionInLine());
    emit(std::move(token));
}

void PythonLexerBase::handle_new_line() {
    emit_token(type_newline, antlr4::Token::HIDDEN_CHANNEL, getText());
    const size_t c = _input->LA(1);
    // A following blank leaves the decision to handle_spaces, which measures the width of the
    // indentation.
    if (c != ' ' && c != '\t' && opened == 0 && !ends_line_or_comment(c)) process_new_line(0);
}

void PythonLexerBase::handle_spaces() {
    const size_t c = _input->LA(1);
    const std::string text = getText();
    if ((no_token_yet || last_token_type == static_cast<int32_t>(type_newline)) && opened == 0 &&
        !ends_line_or_comment(c)) {
        int32_t indent = 0;
        for (char ch : text) {
            // A tab moves to the next multiple of tab_size: two blanks and a tab give 8, a tab and
            // a blank give 9.
            if (ch == '\t')
                indent += tab_size - (indent % tab_size);
            else
                ++indent;
        }
        process_new_line(indent);
    }
    emit_token(type_ws, antlr4::Token::HIDDEN_CHANNEL, text);
}

void PythonLexerBase::process_new_line(int32_t indent) {
    emit_token(type_line_break, antlr4::Token::DEFAULT_CHANNEL, "");
    const int32_t previous = indents.empty() ? 0 : indents.back();
    if (indent > previous) {
        indents.push_back(indent);
        emit_token(type_indent, antlr4::Token::DEFAULT_CHANNEL, "");
    } else {
        // With indents 4 and 8, a width of 4 gives one DEDENT and a width of 0 gives two.
        while (!indents.empty() && indents.back() > indent) {
            emit_token(type_dedent, antlr4::Token::DEFAULT_CHANNEL, "");
            indents.pop_back();
        }
    }
}

void log_error_listener::syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t position,
                                     const std::string& message, std::exception_ptr) {
    BH_LOG(bh::logs::error, bh::logs::unit_antl, "[line %zu, pos %zu] msg: %s", line, position, message);
}

log_error_listener& log_error_listener::instance() {
    static log_error_listener listener;
    return listener;
}

// Edges are kept for the characters up to MAX_DFA_EDGE only; others stay in the ATN.
antlr4::dfa::DFAState* unshared_lexer_simulator::getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) {
    // EOF is the largest size_t and ends here too; null sends the runtime to the ATN.
    if (t > MAX_DFA_EDGE) return nullptr;
    const auto it = s->edges.find(t - MIN_DFA_EDGE);
    return it == s->edges.end() ? nullptr : it->second;
}

void unshared_lexer_simulator::addDFAEdge(antlr4::dfa::DFAState* p, size_t t, antlr4::dfa::DFAState* q) {
    if (t > MAX_DFA_EDGE) return;
    p->edges[t - MIN_DFA_EDGE] = q;
}

}  // namespace antlr_pp
