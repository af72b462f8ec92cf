/*
 * Turns a constraint's formula line and foralls line into a mission, then checks the counters its
 * ranges bind. parse_python_constraint joins the two texts and hands them to create_mission, which
 * bounds the nesting, lexes and parses, and walks the parse tree with a listener that fills the
 * mission. Errors met on the way are counted in the mission, and parse_python_constraint turns
 * those counts into the recorded failure reason. check_ast needs the formula this leaves behind,
 * so it runs after the parse. nesting_depth and holds_wide_integer scan the raw text and need no
 * grammar.
 */
#include "encoder/parse/compiler.h"

#include <tree/IterativeParseTreeWalker.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "TLexer2.h"
#include "TParser2.h"
#include "encoder/grammar/python_lexer_base.h"
#include "encoder/grammar/text_stream.h"
#include "encoder/parse/analyzer.h"
#include "framework/log.h"
#include "framework/timer.h"

namespace bh::enc {

namespace {

// True when the character before position i (blanks skipped) ends an operand,
// so that a + or - there is binary.
bool follows_operand(const std::string& text, size_t i) {
    // In "a - b" the scan back from the minus meets a, so the minus is binary; in "a * -b" it
    // meets the star, so it is a prefix. A newline is not skipped, so a sign that opens a line
    // counts as a prefix too.
    while (i > 0) {
        const unsigned char c = static_cast<unsigned char>(text[--i]);
        if (c == ' ' || c == '\t') continue;
        return std::isalnum(c) || c == '_' || c == ')' || c == ']' || c == '}' || c == '\'' || c == '"';
    }
    // Nothing but blanks stands before the sign, so it is a prefix.
    return false;
}

}  // namespace

// Looks at each run of digits that stands alone and compares it as text, so that a number of any
// length can be judged without overflowing.
bool holds_wide_integer(const std::string& text) {
    // Characters that make a digit run part of a longer token: the 12 of x12, the parts of 1.5 and
    // of 0x7f are not decimal integers and are passed over.
    auto word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.'; };
    for (size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && word(static_cast<unsigned char>(text[i - 1])))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == text.size() || !word(static_cast<unsigned char>(text[end]))) {
            // Leading zeros do not count towards the length; the last digit stays, so "000" is
            // read as "0".
            size_t first = i;
            while (first + 1 < end && text[first] == '0') ++first;
            const std::string_view digits(text.data() + first, end - first);
            // Looks back over blanks for a minus sign, which allows a magnitude one larger.
            size_t before = i;
            while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
            const bool negative = before > 0 && text[before - 1] == '-';
            // -2^31 is an int32; every other value of ten digits above 2^31 - 1 is not.
            const std::string_view limit = negative ? "2147483648" : "2147483647";
            // Strings of equal length compare in numeric order, so ten digits can be compared as
            // text: 2147483648 passes the limit without a minus and is within it with one. More
            // than ten digits are always too many, fewer always fit.
            if (digits.size() > 10 || (digits.size() == 10 && digits > limit)) return true;
        }
        // Resumes after the whole run, so its later digits are not taken for a new number.
        i = end;
    }
    return false;
}

// Works in one pass over the characters and keeps the largest depth seen. For "a + b * (c - d)"
// the plus and the star give 2, the bracket adds 1 to make 3, and the minus inside gives 4, the
// result. An operator of two characters, such as <= or **, counts twice, so the estimate leans
// high.
size_t nesting_depth(const std::string& text) {
    // Per bracket level: operators that bind looser than + and - (each one
    // nests), whether a chain of sums is open (one level for the whole chain,
    // which the tree builder reads as one node), and the operators that bind
    // tighter within the current term of that chain.
    struct level {
        size_t low = 0;
        size_t additive = 0;
        size_t high = 0;
        size_t depth() const { return low + additive + high; }
    };
    std::vector<level> enclosing;
    // Sum of depth() + 1 over the levels in enclosing, kept up to date at each bracket so that no
    // character needs a walk over the stack.
    size_t enclosing_sum = 0;
    level current;
    size_t deepest = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '(':
            case '[':
            case '{':
                enclosing.push_back(current);
                enclosing_sum += current.depth() + 1;
                current = level{};
                break;
            case ')':
            case ']':
            case '}':
                // A closing bracket without an opening one changes nothing here. The outer level
                // comes back first, because its depth() is the amount that was added when the
                // bracket opened and must now be taken off.
                if (!enclosing.empty()) {
                    current = enclosing.back();
                    enclosing_sum -= current.depth() + 1;
                    enclosing.pop_back();
                }
                break;
            case ',':
            case ':':
            case ';':
                // What follows a separator is a sibling of what came before, so only the current
                // level starts again; the enclosing brackets still count.
                current = level{};
                break;
            case '\n':
                // Inside brackets a line end does not end the expression, so the count goes on
                // there.
                if (enclosing.empty()) current = level{};
                break;
            case '+':
            case '-':
                if (follows_operand(text, i)) {
                    // Set, not incremented: a + b + c stays at one level. The next term starts
                    // here, so the tighter operators of the last term no longer count.
                    current.additive = 1;
                    current.high = 0;
                } else {
                    // Prefix signs nest one inside the other, so each adds a level, as in "- - x".
                    ++current.high;
                }
                break;
            case '*': case '/': case '%': case '~': case '@':
                ++current.high;
                break;
            case '&': case '|': case '^': case '<': case '>': case '=': case '!':
                ++current.low;
                break;
            default:
                // Words are read whole, so that the "in" of "index" is not taken for an operator.
                if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                    size_t end = i;
                    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                        ++end;
                    const std::string_view word(text.data() + i, end - i);
                    if (word == "not" || word == "and" || word == "or" || word == "in" || word == "is" ||
                        word == "if" || word == "else" || word == "lambda" || word == "await")
                        ++current.low;
                    // The loop's own increment then moves to the first character after the word.
                    i = end - 1;
                }
                break;
        }
        if (enclosing_sum + current.depth() > deepest) deepest = enclosing_sum + current.depth();
    }
    return deepest;
}

namespace {

// Pretty printing indents every line by its depth: a tree deeper than this
// (a long chain of sums) is written on one line, so that its text stays
// proportional to its size.
constexpr size_t max_indented_tree_depth = 100;

// Depth in nodes, the root counting as 1; root must not be null. It keeps its own stack because a
// long chain of sums makes the tree as deep as the chain is long, which recursion might not
// survive.
size_t tree_depth(antlr4::tree::ParseTree* root) {
    size_t deepest = 0;
    std::vector<std::pair<antlr4::tree::ParseTree*, size_t>> stack{{root, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (auto* c : node->children) stack.emplace_back(c, depth + 1);
    }
    return deepest;
}

}  // namespace

// Derives a file name for each requested output from the log file name: "run" gives
// "run_result.txt". Without a log file name it returns false if an output was asked for; the id
// and settings are stored by then. Names of outputs not requested are left as they were.
bool compiler::init(size_t id, const compiler_init_param& params) {
    m_id = id;
    m_params = params;
    if (m_params.result_to_file || m_params.var_indexes_to_file || m_params.constraint_ids_to_file) {
        if (m_params.log_file_name.empty()) {
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Log file name is empty! Unable to create file name for result.");
            return false;
        }
        if (m_params.result_to_file) m_result_file = m_params.log_file_name + "_result" + "." + "txt";
        if (m_params.var_indexes_to_file) m_var_indexes_file = m_params.log_file_name + "_var_indexes" + "." + "txt";
        if (m_params.constraint_ids_to_file)
            m_constraint_ids_file = m_params.log_file_name + "_constraint_ids" + "." + "txt";
    }
    return true;
}

// Gives an empty pointer when there is no metrics store or its level is below generation_info, so
// callers test the result before each use.
std::shared_ptr<constraint_metric> compiler::own_metric() const {
    if (!m_metrics || m_metrics->level < generation_info) return {};
    return m_metrics->get_constraint_metric(m_metric_index);
}

// The checks after the parse go from the general to the particular: syntax errors first, then
// numbers too wide, then unsupported elements, then an absent formula. The first that applies sets
// the reason and ends the parse.
bool compiler::parse_python_constraint() {
    bh::events::timer timer;
    timer.start();
    // Written before the parse, so the file also lists constraints that fail it.
    if (!m_constraint_ids_file.empty()) {
        std::string line = bh::format_message("%s ___ %s", m_text, m_foralls).c_str();
        line += "\n";
        util::append_text_to_file(m_constraint_ids_file, line);
    }
    // The line break makes the formula and the foralls line separate statements for the parser.
    const std::string program = m_text + "\n" + m_foralls;
    if (!create_mission(program)) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Mission creation failed for compiler [%zd]",
               static_cast<ssize_t>(m_id));
        return false;
    }
    timer.stop();
    // Covers create_mission as a whole, including the metric texts it writes, and is stored even
    // when a check below fails the constraint.
    if (auto metric = own_metric()) metric->time_generated_ast = static_cast<uint64_t>(timer.elapsed_us());
    // Recovery changes what the text says, so any syntax error fails it.
    if (m_mission->syntax_errors > 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Error constraint parsing: syntax errors (%zd)",
               static_cast<ssize_t>(m_mission->syntax_errors));
        fail("syntax errors (" + std::to_string(m_mission->syntax_errors) + ")");
        return false;
    }
    // The text is scanned only after the reader has refused something, so a wide number alone does
    // not fail the constraint here.
    if ((m_mission->unsupported > 0 || m_mission->analyzer_errors > 0) && holds_wide_integer(program)) {
        // The element the reader could not take is a number past 32 bits: that is the reason.
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Error constraint parsing: a number past 32 bits in <%s>", m_text);
        fail(out_of_range_reason);
        return false;
    }
    if (m_mission->unsupported > 0 || m_mission->analyzer_errors > 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Error constraint parsing: unsupported element in <%s>", m_text);
        if (!m_mission->unsupported_text.empty())
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Unsupported element: <%s>", m_mission->unsupported_text);
        // Names the refused element when the reader recorded its text, otherwise the whole formula
        // line.
        fail("unsupported element <" + (m_mission->unsupported_text.empty() ? m_text : m_mission->unsupported_text) +
             ">");
        return false;
    }
    if (!m_mission->formula) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Error constraint parsing: formulas is empty!");
        fail("no formula in the text");
        return false;
    }
    return true;
}

// Returns true once the text has been parsed and walked, even with syntax errors or unsupported
// elements: those are left as counts in the mission for the caller to judge.
bool compiler::create_mission(const std::string& text) {
    // Must come before the parser, which recurses once per level and could exhaust the stack on a
    // text nested too deeply.
    const size_t depth = nesting_depth(text);
    if (depth > max_nesting_depth) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Constraint text is nested too deeply (%zd levels)",
               static_cast<ssize_t>(depth));
        fail("nested too deeply (" + std::to_string(depth) + " levels)");
        return false;
    }
    antlr_pp::text_stream input;
    if (!input.load(text)) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Constraint text is not valid UTF-8");
        fail("not valid UTF-8");
        return false;
    }
    antlr_pp::TLexer2 lexer(&input);
    antlr4::CommonTokenStream tokens(&lexer);
    auto parser = std::make_shared<antlr_pp::TParser2>(&tokens);
    if (!parser) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unable to create <python_parser>!");
        return false;
    }
    m_mission = std::make_shared<mission>();
    if (!m_mission) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unable to create <mission>!");
        return false;
    }
    // A plain pointer for use during the walk; it is cleared below, before the parser goes.
    m_mission->parser = parser.get();
    m_mission->metrics = m_metrics;
    m_mission->id = m_id;
    m_mission->dictionary = m_dictionary;
    m_aux_vars.reset_aux_vars_to(1);
    auto listener = std::make_shared<main_formula_listener>(m_mission.get());
    if (!listener) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unable to create <main_formula_listener>!");
        return false;
    }
    antlr_pp::TParser2::File_inputContext* tree = parser->file_input();
    // Tokens the parse stopped before are text the constraint would lose.
    if (tokens.LA(1) != antlr4::Token::EOF) m_mission->note_unsupported();
    // Read after file_input, since tokens are lexed and errors counted while the parse runs.
    m_mission->syntax_errors =
        lexer.getNumberOfSyntaxErrors() + parser->getNumberOfSyntaxErrors() + parser->error_path_count;
    if (tree) {
        // A long chain of sums nests the parse tree one level per operator.
        antlr4::tree::IterativeParseTreeWalker walker;
        walker.walk(listener.get(), tree);
    }
    // Done while the parser lives, because toStringTree takes the rule names from it and the
    // parser owns the tree.
    if (auto metric = own_metric()) {
        if (tree) metric->lexical_ast = tree->toStringTree(parser.get(), tree_depth(tree) <= max_indented_tree_depth);
        if (m_mission->formula) {
            metric->logical_ast = m_mission->formula->to_string();
            bst_ptree short_tree;
            m_mission->formula->fill_short_tree(short_tree);
            short_tree.get_dump(metric->logical_ast_short);
        }
    }
    // The mission outlives this call but the parser, its tokens and its tree do not, so nothing
    // kept in the mission may point into them.
    m_mission->parser = nullptr;
    listener.reset();
    parser.reset();
    return true;
}

// Starts with no counter bound and with m_ast_checked cleared, so an earlier success does not
// survive a failed check. The time is stored only on success.
bool compiler::check_ast() {
    bh::events::timer timer;
    timer.start();
    m_ast_checked = false;
    if (!m_mission || !m_mission->formula) return false;
    std::map<std::string, std::string> bindings;
    if (check_ast_formula_same_one_index(m_mission->formula.get(), bindings, true)) {
        timer.stop();
        if (auto metric = own_metric()) metric->time_check_ast = static_cast<uint64_t>(timer.elapsed_us());
        m_ast_checked = true;
        return true;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "Error in the formula for checking the same index: %s",
           m_mission->formula->to_string());
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "Number of error (indexes) = %zd", static_cast<ssize_t>(bindings.size()));
    return false;
}

namespace {

// Keeps the first binding of a counter; a second one is logged with both expressions and changes
// nothing.
void bind_counter(std::map<std::string, std::string>& bindings, const std::string& counter, const std::string& text) {
    auto it = bindings.find(counter);
    if (it != bindings.end()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "In constraint:");
        BH_LOG(bh::logs::warning, bh::logs::unit_encd,
               "range with counter <%s> in expression <%s>, already used in the expression <%s>", counter, text,
               it->second);
        return;
    }
    bindings.emplace(counter, text);
}

}  // namespace

// Walks down the tree with the counters bound on the path so far. A repeated or unused counter is
// only logged and does not make the result false.
bool compiler::check_ast_formula_same_one_index(const base_expression* node, std::map<std::string, std::string>& bindings,
                                                bool check_use) {
    if (!node) return false;
    // Restored on the way out, so a counter is in force only below the node that binds it: two
    // sums side by side may both use i, while a sum over i inside another sum over i is reported.
    const std::map<std::string, std::string> saved = bindings;
    switch (node->type) {
        case expression_type::function: {
            const operation_expr* op = node->as_operation_expr();
            if (!op) return false;
            for (const auto& entry : op->ranges) {
                const range* r = entry ? entry->as_range() : nullptr;
                if (!r) continue;
                // Once a counter is found unused the search stops for the node's other ranges and
                // for everything below it, which keeps one finding from being logged again further
                // down.
                if (check_use) {
                    check_use = is_counter_used(node, r->name);
                    if (!check_use)
                        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "range with counter <%s> not using", r->name.c_str());
                }
                std::string text;
                // A ranged operation is named in the log by the type of its body, any other call
                // by its own type.
                if (op->operation == operation_type::ranged)
                    text = op->expressions.empty() || !op->expressions[0] ? "NULL" : op->expressions[0]->get_type_name();
                else
                    text = node->get_type_name();
                bind_counter(bindings, r->name.c_str(), text);
            }
            break;
        }
        case expression_type::bx_expression: {
            const bx_expr* bx = node->as_bx_expr();
            if (!bx) return false;
            for (const auto& entry : bx->ranges) {
                // Entries of another kind bind no counter here and are passed over.
                if (!entry || entry->type != expression_type::range) continue;
                const range* r = entry->as_range();
                if (!r) {
                    BH_LOG(bh::logs::error, bh::logs::unit_encd, "Vector of range is empty");
                    continue;
                }
                if (check_use) {
                    check_use = is_counter_used(node, r->name);
                    if (!check_use) {
                        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "In constraint:");
                        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "range with counter <%s> not using", r->name.c_str());
                    }
                }
                bind_counter(bindings, r->name.c_str(), node->get_type_name());
            }
            break;
        }
        case expression_type::foralls_stmt: {
            const foralls_stmt* fs = node->as_foralls_stmt();
            if (!fs) return false;
            for (const auto& r : fs->foralls) {
                if (!r) continue;
                if (check_use) {
                    check_use = is_counter_used(node, r->name);
                    if (!check_use)
                        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "range with counter <%s> not using", r->name.c_str());
                }
                bind_counter(bindings, r->name.c_str(), fs->expression ? fs->expression->get_type_name() : "");
            }
            // Runs while the foralls counters are still bound, so a range in the formula that
            // reuses one of their names is reported.
            if (fs->expression) check_ast_formula_same_one_index(fs->expression.get(), bindings, check_use);
            break;
        }
        default:
            break;
    }
    // The children see this node's counters as well as those from above.
    for (const auto& child : node->expressions)
        if (child) check_ast_formula_same_one_index(child.get(), bindings, check_use);
    bindings = saved;
    return true;
}

// Searches everything below node, but not node itself, for a var_stmt or math_var with exactly
// this name, and stops at the first one. A null node counts as using the counter, so it causes no
// warning.
bool compiler::is_counter_used(const base_expression* node, const bh::static_string_t<194>& name) {
    if (!node) return true;
    for (const auto& child : node->expressions) {
        if (!child) continue;
        if (child->type == expression_type::var_stmt)
            if (const var_stmt* v = child->as_var_stmt(); v && v->name == name) return true;
        if (child->type == expression_type::mathem_var)
            if (const math_var* v = child->as_math_var(); v && v->name == name) return true;
        if (is_counter_used(child.get(), name)) return true;
    }
    return false;
}

}  // namespace bh::enc
