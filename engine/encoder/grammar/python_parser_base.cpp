#include "encoder/grammar/python_parser_base.h"

#include "encoder/grammar/python_lexer_base.h"
#include "framework/log.h"

namespace antlr_pp {

namespace {
void write_error(const char* function, int line, const char* text) {
    bh::logs::log_manager* lm = bh::logs::current_log_manager();
    if (!lm) {
        bh::logs::write_without_manager(bh::logs::error, bh::logs::unit_encd, function, line, text);
        return;
    }
    if (lm->passes(bh::logs::error, bh::logs::unit_encd, 0))
        lm->write(bh::logs::error, bh::logs::unit_encd, 0, function, line, [text]() -> const char* { return text; });
}
}  // namespace

PythonParserBase::PythonParserBase(antlr4::TokenStream* input) : antlr4::Parser(input) {
    removeErrorListeners();
    addErrorListener(&log_error_listener::instance());
}

PythonParserBase::~PythonParserBase() = default;

void PythonParserBase::log_no_viable_alt(const char* function, int line) {
    ++error_path_count;
    if (quiet_error_path) return;
    write_error(function, line, bh::format_message_cstr("NoViableAltException: %s", "No viable alternative"));
}

void PythonParserBase::log_failed_predicate(const char* function, int line, const char* predicate) {
    ++error_path_count;
    if (quiet_error_path) return;
    const std::string text = std::string("failed predicate: ") + predicate + "?";
    write_error(function, line, bh::format_message_cstr("FailedPredicateException: %s", text));
}

}  // namespace antlr_pp
