#include <string>

#include "framework/log.h"
#include "model/cnf_parser.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/string_buffer.h"

namespace glcs {

bool gs_solver::parse_dimacs() {
    constexpr auto unit = bh::logs::unit_glcs;
    if (!input_parser) return false;
    StringBuffer in(input_parser);
    if (!input_parser->load_cnf_data()) return false;
    const std::shared_ptr<bh::sat::cnf_storage> store = input_parser->get_cnf_storage();
    if (!store) return false;
    store->reset_data();

    for (;;) {
        in.skipWhitespace();
        if (in.at_end() || in.peek() == static_cast<char>(-1)) break;
        const char c = in.peek();
        // Old benchmark files close their clauses with a "%" line.
        if (c == '%') break;
        if (c == 'p') {
            static const char header[] = "p cnf";
            for (int k = 0; k < 5; ++k) {
                if (in.at_end() || in.peek() != header[k]) {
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
            while (!in.at_end() && in.peek() != '\n' && in.peek() != static_cast<char>(-1)) in.advance();
            if (!in.at_end() && in.peek() == '\n') {
                in.advance();
                in.next_line();
            }
        } else {
            for (;;) {
                const int32_t lit = in.parseInt();
                if (in.failed()) return false;
                store->add_int(lit);
                if (lit == 0) break;
            }
        }
    }

    in.parse_position().ok = true;
    std::string message;
    if (!store->check_header_counts(message)) {
        in.parse_position().error_text = message;
        BH_LOG(bh::logs::warning, unit, "DIMACS format parsing warning: %s", message);
        return false;
    }
    return true;
}

}  // namespace glcs
