/*
 * Reads DIMACS CNF text from the solver's input parser into that parser's CNF storage; no clause
 * reaches the solver's search here. One loop looks at the first character after blanks and picks a
 * header, a comment line, the closing "%" or a clause. Literals go to the storage as signed
 * integers with a 0 after each clause, and the header counts are checked once the text ends. The
 * result is false for a missing parser or storage, a failed load, malformed text, a failed count
 * check or a refused layout.
 */
#include <string>

#include "framework/log.h"
#include "model/cnf_parser.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/string_buffer.h"

namespace glcs {

namespace {

// Up to and over the end of a comment line.
void skip_comment(StringBuffer& in) {
    while (!in.at_end() && in.peek() != '\n' && in.peek() != static_cast<char>(-1)) in.advance();
    // A comment that ends at the end marker instead of a newline leaves the marker in place, so
    // the caller's loop sees it and stops.
    if (!in.at_end() && in.peek() == '\n') {
        in.advance();
        in.next_line();
    }
}

}  // namespace

bool gs_solver::parse_dimacs() {
    constexpr auto unit = bh::logs::unit_glcs;
    if (!input_parser) return false;
    StringBuffer in(input_parser);
    if (!input_parser->load_screened_cnf_data()) return false;
    const std::shared_ptr<bh::sat::cnf_storage> store = input_parser->get_cnf_storage();
    if (!store) return false;
    store->reset_data();

    // The text as read; a layout the readers do not share is refused after it,
    // and named after a failed read too.
    const auto read = [&]() -> bool {
        for (;;) {
            in.skipWhitespace();
            if (in.at_end() || in.peek() == static_cast<char>(-1)) break;
            const char c = in.peek();
            // Old benchmark files close their clauses with a "%" line.
            if (c == '%') break;
            if (c == 'p') {
                // "p", blanks or tabs, "cnf".
                in.advance();
                // At least one blank must follow the "p": "p cnf 3 2" passes, while "pcnf 3 2"
                // leaves blank false and is refused at k = 0.
                const bool blank = !in.at_end() && (in.peek() == ' ' || in.peek() == '\t');
                while (!in.at_end() && (in.peek() == ' ' || in.peek() == '\t')) in.advance();
                static const char word[] = "cnf";
                for (int k = 0; k < 3; ++k) {
                    if (!blank || in.at_end() || in.peek() != word[k]) {
                        BH_LOG(bh::logs::error, unit,
                               "Parsing DIMACS header: instead of <p cnf> there is unexpected char <%c>. __ Info: %s",
                               in.peek(), in.error_info());
                        return false;
                    }
                    in.advance();
                }
                const int32_t vars = in.parseInt();
                const int32_t clauses = in.parseInt();
                if (in.failed()) return false;
                store->set_variable_count(static_cast<uint64_t>(static_cast<int64_t>(vars)));
                store->set_clause_count(static_cast<uint64_t>(static_cast<uint32_t>(clauses)));
                BH_LOG(bh::logs::info, unit, "Parsed header <p cnf %d %u> : variables = %d, clauses = %d ", vars,
                       static_cast<unsigned>(clauses), vars, clauses);
            } else if (c == 'c') {
                skip_comment(in);
            } else {
                for (;;) {
                    // A comment line may stand inside a clause that runs over lines.
                    in.skipWhitespace();
                    if (!in.at_end() && in.peek() == 'c') {
                        skip_comment(in);
                        continue;
                    }
                    const int32_t lit = in.parseInt();
                    if (in.failed()) return false;
                    // The closing 0 is stored too: "1 -2 0" adds 1, -2 and 0.
                    // add_clauses_to_solver relies on these zeros to find where each clause ends.
                    store->add_int(lit);
                    if (lit == 0) break;
                }
            }
        }

        in.parse_position().ok = true;
        std::string message;
        // This check has to wait for the end of the text, since clauses keep arriving until then.
        if (!store->check_header_counts(message)) {
            in.parse_position().error_text = message;
            BH_LOG(bh::logs::warning, unit, "DIMACS format parsing warning: %s", message);
            return false;
        }
        return true;
    };
    const bool ok = read();
    const bool refused = input_parser->layout_refused();
    return ok && !refused;
}

}  // namespace glcs
