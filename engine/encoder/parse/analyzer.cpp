/*
 * Walks the ANTLR tree of a constraint text and turns it into the expression objects that the
 * mission keeps as its foralls and its formula. Each statement enters through parse_statement,
 * which sends a Foralls annotation to parse_foralls and a formula to build_formula. From there
 * parse_expression asks classify for the form of a node, calls the matching parse method, and is
 * called back by it for the operands. Bounds, subscripts and right-hand sides go through math_expr
 * instead. What cannot be read is noted or counted on the mission, and the result is null or
 * shortened.
 */
#include "encoder/parse/analyzer.h"

#include <algorithm>
#include <cctype>

#include "framework/convert.h"
#include "framework/log.h"

namespace bh::enc {

namespace {

using antlr4::tree::TerminalNode;

// Looks at direct children only and accepts a null node, so calls can be chained without a test at
// each step. The first match in source order wins.
template <typename T>
T* first_of(parse_node* node) {
    if (!node) return nullptr;
    for (auto* c : node->children)
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

// Depth-first, pre-order, the node itself first; iterative, so deep trees
// cannot exhaust the stack.
template <typename T>
T* find_first(parse_node* node) {
    if (!node) return nullptr;
    std::vector<parse_node*> stack{node};
    while (!stack.empty()) {
        parse_node* n = stack.back();
        stack.pop_back();
        if (auto* t = dynamic_cast<T*>(n)) return t;
        // Children go on the stack from right to left, so the leftmost one is taken next and the
        // first match is the first in source order.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

// The first ExprContext down the chain of first children.
TParser2::ExprContext* first_expr_chain(parse_node* node) {
    // Unlike find_first, this follows child 0 alone: a node that opens with a token, such as a
    // bracket or a star, ends the walk with null instead of yielding an expression further in.
    while (node) {
        if (auto* e = dynamic_cast<TParser2::ExprContext*>(node)) return e;
        if (node->children.empty()) return nullptr;
        node = node->children[0];
    }
    return nullptr;
}

// Checks the node's own tokens and not those of nested nodes, so an operator inside an operand or
// a bracket does not count as the node's operator.
bool has_token(parse_node* node, size_t type) {
    if (!node) return false;
    for (auto* c : node->children)
        if (auto* t = dynamic_cast<TerminalNode*>(c))
            if (t->getSymbol()->getType() == type) return true;
    return false;
}

std::string name_token_text(TParser2::NameContext* name) {
    return name && name->NAME() ? name->NAME()->getText() : std::string();
}

// The expression of a test: first logical_test, its comparison, its expr.
TParser2::ExprContext* test_expr(TParser2::TestContext* test) {
    // Null for a written comparison such as a == b, because its comparison node holds two
    // comparisons and no expression of its own.
    auto* lt = test ? test->logical_test(0) : nullptr;
    auto* cmp = lt ? lt->comparison() : nullptr;
    return cmp ? cmp->expr() : nullptr;
}

// A decimal literal of an atom, with the minus sign written before it.
bool atom_decimal(TParser2::AtomContext* atom, int32_t& value, bool& unreadable) {
    unreadable = false;
    auto* number = first_of<TParser2::NumberContext>(atom);
    auto* integer = number ? first_of<TParser2::IntegerContext>(number) : nullptr;
    if (!integer) return false;
    // An integer in another notation is reported as unreadable, which tells it apart from an atom
    // that holds no integer at all.
    if (!integer->DECIMAL_INTEGER()) {
        unreadable = true;
        return false;
    }
    bool error = false;
    // The sign joins the digits before the conversion: -2147483648 fits a signed 32-bit value,
    // while its digits alone do not.
    value = bh::string_to_int((atom->MINUS() ? "-" : "") + integer->DECIMAL_INTEGER()->getText(), error);
    if (error) {
        unreadable = true;
        return false;
    }
    return true;
}

bool is_number(const expression_ptr& e) { return e && e->as_math_number(); }

bool skippable(const antlr4::Token* t, bool at_end) {
    if (t->getChannel() != antlr4::Token::DEFAULT_CHANNEL) return true;
    const size_t type = t->getType();
    // The line end and EOF belong to the statement's token interval and carry no meaning, so they
    // may follow the expression but not stand before it.
    return at_end && (type == TParser2::LINE_BREAK || type == antlr4::Token::EOF);
}

// True when the node's own tokens are those of its first expression: nothing
// of the node (a comparison, a not/and/or, a conditional, a second element
// or statement) lies outside the expression that the analyzers read. A
// leading * or ** of a call argument belongs to the argument form.
bool covered_by_first_expr(parse_node* node, TParser2* parser) {
    auto* e = find_first_expr(node);
    // The search starts with the node itself, so an expression node comes back as e and counts as
    // covered; its operators are read by the parse methods.
    if (!e || e == node || !parser) return true;
    auto* stream = parser->getTokenStream();
    // Intervals are token indexes, both ends included. In "a and b" the first expression is a; the
    // token "and" lies behind it and makes the second loop return false.
    const auto outer = node->getSourceInterval();
    const auto inner = e->getSourceInterval();
    if (outer.a < 0 || inner.a < 0) return true;
    ssize_t i = outer.a;
    if (dynamic_cast<TParser2::ArgumentContext*>(node) && (has_token(node, TParser2::STAR) || has_token(node, TParser2::POWER)))
        ++i;
    for (; i < inner.a; ++i)
        if (!skippable(stream->get(static_cast<size_t>(i)), false)) return false;
    for (ssize_t j = inner.b + 1; j <= outer.b; ++j)
        if (!skippable(stream->get(static_cast<size_t>(j)), true)) return false;
    return true;
}

}  // namespace

TParser2::TestlistContext* find_first_testlist(parse_node* node) { return find_first<TParser2::TestlistContext>(node); }
TParser2::ExprContext* find_first_expr(parse_node* node) { return find_first<TParser2::ExprContext>(node); }
TParser2::ComparisonContext* find_first_comparison(parse_node* node) {
    return find_first<TParser2::ComparisonContext>(node);
}
TParser2::NameContext* find_first_name(parse_node* node) { return find_first<TParser2::NameContext>(node); }
TParser2::Comp_iterContext* find_first_comp_iter(parse_node* node) {
    return find_first<TParser2::Comp_iterContext>(node);
}

void base_analyzer::note_unsupported(parse_node* at) const {
    if (!mission_ptr) return;
    std::string text;
    auto* rule = dynamic_cast<antlr4::ParserRuleContext*>(at);
    antlr4::Token* start = rule ? rule->getStart() : nullptr;
    antlr4::Token* stop = rule ? rule->getStop() : nullptr;
    antlr4::CharStream* input = mission_ptr->parser && mission_ptr->parser->getTokenStream()
                                    ? mission_ptr->parser->getTokenStream()->getTokenSource()->getInputStream()
                                    : nullptr;
    // The source text keeps the blanks that getText of the tree leaves out. A token with empty
    // text has its stop one before its start, and at position 0 that wraps to INVALID_INDEX; such
    // a node falls back to the tree text.
    if (start && stop && input && start->getStartIndex() <= stop->getStopIndex() &&
        stop->getStopIndex() != INVALID_INDEX)
        text = input->getText(antlr4::misc::Interval(start->getStartIndex(), stop->getStopIndex()));
    else if (at)
        text = at->getText();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    mission_ptr->note_unsupported(text);
}

// ---- statements ----

void main_formula_listener::enterStmt(TParser2::StmtContext* ctx) {
    // The copy holds the base part alone and works on the same mission, so the results of each
    // statement land there and not in the listener.
    base_analyzer copy(*this);
    copy.parse_statement(ctx);
}

std::shared_ptr<math_expr> base_analyzer::math_parse(parse_node* node) const {
    auto m = std::make_shared<math_expr>(mission_ptr);
    // A node without an expression at its start leaves m empty; parse_range_list and
    // parse_element_array test expressions.empty() to detect that.
    if (auto* e = first_expr_chain(node)) m->parse_expr(e);
    return m;
}

expression_ptr base_analyzer::read_bound(parse_node* argument, bool names) const {
    expression_ptr bound = math_parse(argument)->evaluate();
    // With names set, a bound may stay symbolic, as in range(i + 1) where i is an earlier counter;
    // without it a bound must already be a number. A bound that fails the test is noted and still
    // returned, and it may be null.
    const bool arithmetic = bound && (bound->as_math_var() || (bound->as_math_expr() && !bound->expressions.empty()));
    if (!is_number(bound) && !(names && arithmetic)) note_unsupported(argument);
    return bound;
}

// Each step that does not fit gives null, so a compound statement or one without an assign part
// yields null. is_foralls_statement takes that as the sign that the statement is no Foralls.
TParser2::Assign_partContext* base_analyzer::find_assign_part(TParser2::StmtContext* ctx) {
    auto* simple = first_of<TParser2::Simple_stmtContext>(ctx);
    auto* expr_stmt = simple ? dynamic_cast<TParser2::Expr_stmtContext*>(simple->small_stmt(0)) : nullptr;
    return expr_stmt ? first_of<TParser2::Assign_partContext>(expr_stmt) : nullptr;
}

TParser2::AtomContext* base_analyzer::find_statement_atom(TParser2::StmtContext* ctx) {
    auto* simple = first_of<TParser2::Simple_stmtContext>(ctx);
    auto* expr_stmt = simple ? dynamic_cast<TParser2::Expr_stmtContext*>(simple->small_stmt(0)) : nullptr;
    auto* star = expr_stmt ? expr_stmt->testlist_star_expr() : nullptr;
    if (!star || star->children.empty()) return nullptr;
    parse_node* first = star->children[0];
    if (first->children.empty()) return nullptr;
    auto* test = dynamic_cast<TParser2::TestContext*>(first->children[0]);
    auto* e = test_expr(test);
    if (!e) return nullptr;
    // With a NOT_OP in front, the atom sits in the operand. An expression joined by a binary
    // operator has no atom of its own and gives null, which parse_statement notes.
    if (e->NOT_OP()) e = e->expr(0);
    return e ? e->atom() : nullptr;
}

bool base_analyzer::is_foralls_statement(TParser2::StmtContext* ctx) {
    if (!find_assign_part(ctx)) return false;
    auto* atom = find_statement_atom(ctx);
    auto* name = atom ? first_of<TParser2::NameContext>(atom) : nullptr;
    return name && name->getText() == "Foralls";
}

TParser2::DictorsetmakerContext* base_analyzer::find_foralls_dict(TParser2::Assign_partContext* ctx) {
    auto* test = first_of<TParser2::TestContext>(ctx);
    auto* e = test_expr(test);
    auto* atom = e ? e->atom() : nullptr;
    return atom ? first_of<TParser2::DictorsetmakerContext>(atom) : nullptr;
}

void base_analyzer::parse_statement(TParser2::StmtContext* ctx) {
    if (!mission_ptr) return;
    if (is_foralls_statement(ctx)) {
        auto node = std::make_shared<foralls_stmt>();
        auto* assign = find_assign_part(ctx);
        auto* dict = find_foralls_dict(assign);
        if (assign && dict) {
            parse_foralls(dict, node->foralls);
        } else {
            // Only the annotated form with an empty display ("Foralls: {}") carries no ranges by right.
            auto* e = test_expr(first_of<TParser2::TestContext>(assign));
            // The atom {} has exactly two children, its braces. Anything longer, or a trailer
            // behind it, means that something was written which was not read.
            auto* atom = e && e->trailer().empty() ? e->atom() : nullptr;
            if (!atom || !atom->OPEN_BRACE() || atom->children.size() != 2) note_unsupported(assign);
        }
        mission_ptr->foralls = node;
        return;
    }
    auto* atom = find_statement_atom(ctx);
    if (!atom) {
        note_unsupported(ctx);
        return;
    }
    // An atom of one bare token, unlike a name or a number, which have nodes of their own, is
    // passed over without a note.
    if (atom->children.size() == 1 && dynamic_cast<antlr4::tree::TerminalNode*>(atom->children[0])) return;
    parse_formula_statement(ctx);
}

bool base_analyzer::parse_foralls(TParser2::DictorsetmakerContext* ctx, std::vector<std::shared_ptr<range>>& foralls) {
    const auto tests = ctx->test();
    // Keys and values alternate in tests: "i: range(4), j: [1, 2]" gives four entries, and the
    // loop reads pairs 0-1 and 2-3. With an odd count the problem is noted here, and the loop
    // leaves out the last test.
    if (tests.size() % 2 != 0 || (tests.empty() && !ctx->children.empty())) note_unsupported(ctx);
    if (!ctx->expr().empty() || ctx->comp_for()) note_unsupported(ctx);
    for (size_t i = 0; i + 1 < tests.size(); i += 2) {
        auto* key_expr = test_expr(tests[i]);
        auto* key_atom = key_expr ? key_expr->atom() : nullptr;
        std::shared_ptr<range> r = parse_range_value(tests[i + 1]);
        if (!key_atom) {
            note_unsupported(tests[i]);
            continue;
        }
        if (!r) {
            note_unsupported(tests[i + 1]);
            // The counter keeps its place with a range that has no elements, so its name stays in
            // foralls although its value could not be read.
            r = std::make_shared<range>();
            r->range_kind = 1;
        }
        r->name = key_atom->getText();
        foralls.push_back(r);
    }
    return true;
}

std::shared_ptr<range> base_analyzer::parse_range_value(TParser2::TestContext* ctx) {
    auto* lt = ctx ? ctx->logical_test(0) : nullptr;
    auto* cmp = lt && !lt->children.empty() ? dynamic_cast<TParser2::ComparisonContext*>(lt->children[0]) : nullptr;
    auto* e = cmp ? cmp->expr() : nullptr;
    if (!e) return {};
    // range_kind 1 holds two bounds from a call, range_kind 2 the listed values. The trailer is
    // tested first because a call also has an atom, its callee.
    if (auto* trailer = first_of<TParser2::TrailerContext>(e)) {
        auto r = std::make_shared<range>();
        r->range_kind = 1;
        if (!parse_range_call(trailer, *r)) note_unsupported(e);
        return r;
    }
    auto* atom = e->atom();
    if (atom && atom->testlist_comp()) {
        auto r = std::make_shared<range>();
        r->range_kind = 2;
        parse_range_list(atom->testlist_comp(), *r);
        return r;
    }
    return {};
}

bool base_analyzer::parse_range_call(TParser2::TrailerContext* ctx, range& r) {
    if (!ctx || ctx->children.empty()) return false;
    // The arguments are found by position: child 0 of the trailer holds them, and child 1 of that,
    // behind the opening bracket, is the list. range() has the closing bracket there, so the cast
    // fails and the call is refused.
    parse_node* args = ctx->children[0];
    if (args->children.size() < 2) return false;
    auto* list = dynamic_cast<TParser2::ArglistContext*>(args->children[1]);
    if (!list || list->children.empty()) return false;
    // Bounds may read the counters of the entries before (read when the foralls are expanded).
    if (list->children.size() == 1) {
        r.elements = {std::make_shared<math_number>(mission_ptr, 0), read_bound(list->children[0], true)};
        return true;
    }
    // Commas are children too, so three children are two arguments: range(2, 6) gives 2 and 6,
    // while range(4) above gives 0 and 4. A third argument makes five children and is refused.
    if (list->children.size() == 3) {
        r.elements = {read_bound(list->children[0], true), read_bound(list->children[2], true)};
        return true;
    }
    return false;
}

bool base_analyzer::parse_range_list(TParser2::Testlist_compContext* ctx, range& r) {
    if (!ctx) return false;
    if (!ctx->star_expr().empty() || ctx->comp_for()) note_unsupported(ctx);
    for (auto* test : ctx->test()) {
        if (!test) continue;
        auto m = math_parse(test);
        if (m->expressions.empty()) note_unsupported(test);
        r.elements.push_back(m);
    }
    return true;
}

void base_analyzer::parse_formula_statement(TParser2::StmtContext* ctx) {
    expression_ptr tree = build_formula(ctx);
    // A null tree is noted, yet the formula node is still stored, with a null expression; code
    // that reads it has to allow for that.
    if (!tree) note_unsupported(ctx);
    auto node = std::make_shared<foralls_stmt>();
    node->expression = tree;
    mission_ptr->formula = node;
}

expression_ptr base_analyzer::build_formula(TParser2::StmtContext* ctx) {
    auto* list = find_first_testlist(ctx);
    if (!list) return {};
    // Here foralls_stmt is the marker that classify_test_list returns for a plain expression, not
    // a Foralls statement. A bare comparison such as a == b is therefore refused as a whole
    // formula.
    if (classify_test_list(list) != expression_type::foralls_stmt) return {};
    return std::make_shared<expression_analyzer>(mission_ptr)->parse_expression(ctx);
}

expression_type base_analyzer::classify_test_list(parse_node* ctx) {
    if (!ctx) return expression_type::none;
    // The first test that decides ends the search. a == b nests comparison nodes inside a
    // comparison and gives inequality; a alone has an expression there and gives foralls_stmt.
    for (auto* child : ctx->children) {
        auto* test = dynamic_cast<TParser2::TestContext*>(child);
        if (!test || test->children.empty()) continue;
        auto* lt = dynamic_cast<TParser2::Logical_testContext*>(test->children[0]);
        if (!lt || lt->children.empty()) continue;
        auto* cmp = dynamic_cast<TParser2::ComparisonContext*>(lt->children[0]);
        if (!cmp || cmp->children.empty()) continue;
        if (dynamic_cast<TParser2::ComparisonContext*>(cmp->children[0])) return expression_type::inequality;
        if (dynamic_cast<TParser2::ExprContext*>(cmp->children[0])) return expression_type::foralls_stmt;
    }
    return expression_type::none;
}

// ---- expressions ----

expression_ptr expression_analyzer::parse_expression(parse_node* node) {
    const expression_type kind = classify(node);
    switch (kind) {
        case expression_type::bx_expression: case expression_type::pb_inequality: case expression_type::function:
        case expression_type::element_array: case expression_type::element_array_with_parent:
        case expression_type::logic: case expression_type::extract: case expression_type::for_formula:
        case expression_type::parent_expr:
            // These kinds are parsed from the node's first expression, so text outside it would
            // vanish from the result without a trace; the coverage test makes sure that it is
            // noted.
            if (!covered_by_first_expr(node, mission_ptr ? mission_ptr->parser : nullptr)) note_unsupported(node);
            break;
        default: break;
    }
    expression_ptr result;
    switch (kind) {
        case expression_type::const_in_arg: {
            auto* arg = dynamic_cast<TParser2::ArgumentContext*>(node);
            result = parse_constant(arg ? test_expr(arg->test(0)) : nullptr);
            break;
        }
        case expression_type::var_in_arg: {
            auto* arg = dynamic_cast<TParser2::ArgumentContext*>(node);
            auto* e = arg ? test_expr(arg->test(0)) : nullptr;
            auto* atom = e ? e->atom() : nullptr;
            const std::string name = name_token_text(atom ? first_of<TParser2::NameContext>(atom) : nullptr);
            if (!name.empty()) {
                auto v = std::make_shared<var_stmt>();
                v->name = name;
                result = v;
            }
            break;
        }
        case expression_type::next_child: {
            auto* atom = first_of<TParser2::AtomContext>(node);
            TParser2::ExprContext* inner = nullptr;
            // Takes the first child of the atom that contains an expression at any depth, which
            // steps over the opening bracket. Without one, inner stays null and the recursive call
            // ends with a note.
            if (atom)
                for (auto* c : atom->children)
                    if ((inner = find_first_expr(c))) break;
            result = parse_expression(inner);
            break;
        }
        case expression_type::inequality:
            result = inequality_formula_analyzer(mission_ptr).parse_comparison(find_first_comparison(node));
            break;
        case expression_type::pb_inequality: result = parse_formula_pb(node); break;
        case expression_type::bx_expression: result = parse_bx_expr(node); break;
        case expression_type::var_stmt: result = parse_variable(node); break;
        case expression_type::logic: result = parse_logic_expression(node); break;
        case expression_type::function: result = parse_function_call(node); break;
        case expression_type::element_array: result = parse_element_array(node); break;
        case expression_type::element_array_with_parent: result = parse_element_array_with_parent(node); break;
        case expression_type::for_formula: result = parse_for_expression(node); break;
        case expression_type::for_args: result = parse_for_args(node); break;
        case expression_type::next_expr: result = parse_expression(first_of<TParser2::ExprContext>(node)); break;
        case expression_type::constant: result = parse_constant(node); break;
        case expression_type::extract: result = parse_list_display(node); break;
        case expression_type::parent_expr: {
            parse_node* holder = dynamic_cast<TParser2::ExprContext*>(node) ? node : find_first_expr(node);
            auto* atom = first_of<TParser2::AtomContext>(holder);
            auto* list = atom ? atom->testlist_comp() : nullptr;
            // Brackets around one expression only group it, while (a, b) would lose b; that is
            // noted and the first element is read.
            if (list && list->test().size() + list->star_expr().size() > 1) note_unsupported(list);
            result = parse_expression(list ? test_expr(list->test(0)) : nullptr);
            break;
        }
        // range, if_op and none have no case and leave the result null, so they are noted below.
        // parse_function_call takes its range arguments out before it comes here.
        default: break;
    }
    // An empty list argument is the one form that may yield null without a note.
    if (!result && kind != expression_type::test_empty_atom) note_unsupported(node);
    return result;
}

// The first match wins, so the order of the tests is part of the result. bx.or_s(...) must be
// recognised before the calls, for instance, because test 7 would take it for a function of the
// name bx.
expression_type expression_analyzer::classify(parse_node* node) {
    if (!node) return expression_type::none;
    auto* arg = dynamic_cast<TParser2::ArgumentContext*>(node);
    auto* expr_node = dynamic_cast<TParser2::ExprContext*>(node);
    // 1. an empty list argument
    if (arg) {
        auto* e = test_expr(arg->test(0));
        auto* atom = e ? e->atom() : nullptr;
        if (atom && atom->children.size() == 2 && atom->OPEN_BRACKET() && atom->CLOSE_BRACKET())
            return expression_type::test_empty_atom;
    }
    // 2, 3. names
    if (dynamic_cast<TParser2::NameContext*>(node)) return expression_type::var_stmt;
    if (expr_node && node->children.size() <= 1 && expr_node->atom() && expr_node->atom()->name())
        return expression_type::var_stmt;
    // 4. a single literal or name as a call argument
    if (arg && arg->test().size() == 1) {
        // A keyword argument holds two tests and does not get here. The expression must have a
        // single child, so f(3) and f(x) match while f(x(0)) and f(x + 1) go on to the tests
        // below.
        auto* lt = arg->test(0)->logical_test(0);
        parse_node* first = lt && !lt->children.empty() ? lt->children[0] : nullptr;
        auto* e = first && !first->children.empty() ? dynamic_cast<TParser2::ExprContext*>(first->children[0]) : nullptr;
        if (e && e->children.size() == 1) {
            auto* atom = e->atom();
            auto* number = atom ? first_of<TParser2::NumberContext>(atom) : nullptr;
            if (number && number->integer()) return expression_type::const_in_arg;
            if (atom && first_of<TParser2::NameContext>(atom)) return expression_type::var_in_arg;
        }
    }
    // 5. a written comparison
    if (classify_test_list(node) == expression_type::inequality) return expression_type::inequality;
    auto* e = find_first_expr(node);
    auto* e_atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    // 6. bx.f(...)
    if (e && e->children.size() == 2 && e_atom == e->children[0] && dynamic_cast<TParser2::TrailerContext*>(e->children[1]) &&
        e_atom->name() && e_atom->name()->getText() == "bx")
        return expression_type::bx_expression;
    // 7. calls and subscripts of a name
    if (e_atom && first_of<TParser2::NameContext>(e_atom)) {
        auto* trailer = first_of<TParser2::TrailerContext>(e);
        auto* args = trailer ? trailer->arguments() : nullptr;
        if (args) {
            if (args->OPEN_PAREN()) {
                const bh::static_string_t<194> name(first_of<TParser2::NameContext>(e_atom)->getText());
                // A name found in the dictionary makes a(0) an element of an array; a call of
                // another name is an operation, with FormulaPB set apart. Later trailers such as
                // .to_bx() have no say, as the first one alone is looked at.
                if (mission_ptr && mission_ptr->dictionary && mission_ptr->dictionary->find(name.c_str()))
                    return expression_type::element_array_with_parent;
                if (std::string(name.c_str()) == "FormulaPB") return expression_type::pb_inequality;
                return expression_type::function;
            }
            if (args->OPEN_BRACKET()) return expression_type::element_array;
        }
    }
    // 8. operators
    if (e)
        // MOD too: an operation without a meaning here, which the compilation names
        for (size_t t : {TParser2::AND_OP, TParser2::OR_OP, TParser2::NOT_OP, TParser2::ADD, TParser2::MINUS,
                         TParser2::STAR, TParser2::DIV, TParser2::POWER, TParser2::MOD})
            if (has_token(e, t)) return expression_type::logic;
    // 9. a wrapped expression
    if (expr_node && node->children.size() == 1 && dynamic_cast<TParser2::ExprContext*>(node->children[0]))
        return expression_type::next_expr;
    // 10. a parenthesised or listed plain expression
    if (expr_node) {
        auto* atom = first_of<TParser2::AtomContext>(node);
        auto* list = atom ? atom->testlist_comp() : nullptr;
        if (list && test_expr(list->test(0))) return expression_type::parent_expr;
    } else if (e && e->children.size() == 1 && e_atom && e_atom->OPEN_PAREN()) {
        // An operand in brackets, (a[0]) or (a(0).to_bx()): read as what it
        // holds. The modelling package brackets operands so; read as nothing,
        // its constraints would be refused.
        auto* list = e_atom->testlist_comp();
        if (list && !list->comp_for() && test_expr(list->test(0))) return expression_type::parent_expr;
    }
    // 11, 12. list displays and comprehensions
    if (e_atom && e_atom->OPEN_BRACKET() && e_atom->testlist_comp() && !e_atom->testlist_comp()->test().empty())
        return e_atom->testlist_comp()->comp_for() ? expression_type::for_formula : expression_type::extract;
    // 13, 14. comprehension clauses
    if (dynamic_cast<TParser2::Comp_forContext*>(node)) return expression_type::for_args;
    if (auto* iter = find_first_comp_iter(node); iter && iter->IF()) return expression_type::if_op;
    // 15. a keyword range argument
    if (arg && arg->children.size() == 3) {
        // Child 2 is the value behind the equals sign, so i=range(4) gives range here, and
        // parse_range_keyword reads the counter's name from child 0.
        auto* name = find_first_name(arg->children[2]);
        if (name_token_text(name) == "range") return expression_type::range;
    }
    // 16. a single arithmetic operand (a throwaway parse that counts nothing)
    {
        auto probe = std::make_shared<math_expr>(nullptr);
        if (auto* pe = first_expr_chain(node)) probe->parse_expr(pe);
        // A single operand counts as a constant here, but parse_constant is stricter: it accepts a
        // decimal integer and returns null for anything else.
        if (probe->expressions.size() == 1) return expression_type::constant;
    }
    // 17. an atom holding an expression
    if (expr_node) {
        auto* atom = first_of<TParser2::AtomContext>(node);
        if (atom)
            for (auto* c : atom->children)
                if (find_first_expr(c)) return expression_type::next_child;
    }
    return expression_type::none;
}

std::shared_ptr<bx_expr> expression_analyzer::parse_bx_expr(parse_node* node) {
    auto* e = find_first_expr(node);
    if (!e || e->children.size() != 2) return {};
    auto* trailer = dynamic_cast<TParser2::TrailerContext*>(e->children[1]);
    if (!trailer || !trailer->name()) return {};
    std::string fn = trailer->name()->getText();
    // The table below is in lower case, so bx.Or_S and bx.or_s name the same function. tolower
    // needs the cast, because a negative char is outside its range.
    for (char& c : fn) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto node_out = std::make_shared<bx_expr>();
    static const std::pair<const char*, bx_function_type> known[] = {
        {"impl_s", bx_function_type::impl_s}, {"or_s", bx_function_type::or_s},   {"xor_s", bx_function_type::xor_s},
        {"and_s", bx_function_type::and_s},   {"eq_s", bx_function_type::eq_s},   {"ite_s", bx_function_type::ite_s},
        {"one", bx_function_type::ONE},       {"zero", bx_function_type::ZERO}};
    bool found = false;
    for (const auto& [text, value] : known)
        if (fn == text) {
            node_out->bx_function = value;
            found = true;
        }
    // An unknown name is logged and counted but the node is still built, so the arguments are
    // parsed and their own problems get noted too.
    if (!found) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unknown bx_expression!   %s", fn);
        if (mission_ptr) ++mission_ptr->analyzer_errors;
    }
    auto* args = trailer->arguments();
    auto* list = args ? args->arglist() : nullptr;
    // Empty brackets give a node without operands, as in bx.one(), while a call whose arguments
    // all failed returns null further down and is noted as a whole.
    if (!list) return node_out;
    for (auto* a : list->argument())
        if (expression_ptr r = parse_expression(a)) node_out->expressions.push_back(r);
    if (node_out->expressions.empty()) return {};
    return node_out;
}

// Reads FormulaPB(left, comparator, right), where left is a formula, right is arithmetic and the
// comparator is written like pb.LEQ. One missing part makes the whole result null, and
// parse_expression then notes the call.
expression_ptr expression_analyzer::parse_formula_pb(parse_node* node) {
    auto result = std::make_shared<inequality>();
    auto* e = find_first_expr(node);
    if (!e) return {};
    const auto trailers = e->trailer();
    if (trailers.empty() || !trailers[0]) return {};
    auto* last = trailers.back();
    // With a single trailer, last is the call itself and has no dot. In FormulaPB(...).to_bx() it
    // is the conversion, whose name is kept in another_call.
    if (last->DOT() && last->name() && !last->name()->getText().empty()) {
        auto call = std::make_shared<operation_expr>();
        call->set_operation_name(last->name()->getText());
        result->another_call = call;
    }
    auto* args = trailers[0]->arguments();
    auto* list = args ? args->arglist() : nullptr;
    if (!list) return {};
    const auto arguments = list->argument();
    if (arguments.size() != 3 || !arguments[0] || !arguments[1] || !arguments[2]) return {};
    expression_ptr left = expression_analyzer(mission_ptr).parse_expression(arguments[0]);
    expression_ptr right = math_parse(arguments[2])->evaluate();
    const inequality_type cmp = parse_comparator(arguments[1]);
    if (cmp == inequality_type::none || !left || !right) return {};
    result->type_ineq = cmp;
    result->expressions.push_back(left);
    result->value = right;
    return result;
}

inequality_type expression_analyzer::parse_comparator(parse_node* node) {
    auto* e = find_first_expr(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    if (!atom) return inequality_type::none;
    const auto trailers = e->trailer();
    if (trailers.empty()) return inequality_type::none;
    auto* last = trailers.back();
    if (!last->DOT() || atom->children.empty() || last->children.empty()) return inequality_type::none;
    auto analyzer = std::make_shared<expression_analyzer>(mission_ptr);
    // The name nodes themselves are passed, not an expression around them, because parse_variable
    // makes a math_var of a name node and a var_stmt of an expression, and the test below asks for
    // a math_var.
    expression_ptr first = analyzer->parse_expression(atom->children[0]);
    expression_ptr second = analyzer->parse_expression(last->children.back());
    const math_var* a = first ? first->as_math_var() : nullptr;
    const math_var* b = second ? second->as_math_var() : nullptr;
    if (!a || !b || std::string(a->name.c_str()) != "pb") return inequality_type::none;
    const std::string which = b->name.c_str();
    if (which == "BOTH") return inequality_type::equal;
    if (which == "LEQ") return inequality_type::leq;
    if (which == "GEQ") return inequality_type::geq;
    return inequality_type::none;
}

expression_ptr expression_analyzer::parse_function_call(parse_node* node) {
    auto* e = find_first_expr(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    auto* name = atom ? first_of<TParser2::NameContext>(atom) : nullptr;
    const std::string call = name ? name->getText() : std::string();
    if (call.empty() || e->trailer().empty()) return {};
    auto result = std::make_shared<operation_expr>();
    result->set_operation_name(call);
    // Trailers are read from left to right: a dotted one names a further call and replaces one
    // named before, a plain one adds arguments. A call with empty brackets has no list and makes
    // the result null.
    for (auto* trailer : e->trailer()) {
        if (trailer->DOT()) {
            auto* n = first_of<TParser2::NameContext>(trailer);
            if (n && !n->getText().empty()) {
                auto other = std::make_shared<operation_expr>();
                other->set_operation_name(n->getText());
                result->another_call = other;
            }
            continue;
        }
        auto* args = trailer->children.empty() ? nullptr : dynamic_cast<TParser2::ArgumentsContext*>(trailer->children[0]);
        auto* list = args ? first_of<TParser2::ArglistContext>(args) : nullptr;
        if (!list) return {};
        for (auto* a : list->argument()) {
            // A generator argument without brackets: its for clause would be lost.
            if (a->comp_for()) note_unsupported(a);
            const expression_type kind = classify(a);
            if (kind == expression_type::test_empty_atom) continue;
            if (kind == expression_type::range) {
                if (auto r = parse_range_keyword(a))
                    result->ranges.push_back(r);
                else
                    note_unsupported(a);
                continue;
            }
            // An argument that gives null has been noted by parse_expression and is left out, so
            // expressions may be shorter than the written list.
            if (expression_ptr r = parse_expression(a)) result->expressions.push_back(r);
        }
    }
    return result;
}

expression_ptr expression_analyzer::parse_element_array_with_parent(parse_node* node) {
    expression_ptr call = parse_function_call(node);
    // op points into the object that call owns, so call has to live until the copies below are
    // made.
    const operation_expr* op = call ? call->as_operation_expr() : nullptr;
    if (!op) return {};
    if (!op->ranges.empty()) note_unsupported(node);
    // One index call, then only the element's own conversions .to_pb() and
    // .to_bx() without arguments, which name the element itself.
    auto* e = find_first_expr(node);
    const auto trailers = e ? e->trailer() : std::vector<TParser2::TrailerContext*>{};
    // Trailer 0 is the index call and is skipped. a(0).to_bx() passes, while a(0)(1),
    // a(0).to_bx(2) and a(0).size() are noted.
    for (size_t k = 1; k < trailers.size(); ++k) {
        auto* t = trailers[k];
        const std::string conversion = t->DOT() && t->name() ? t->name()->getText() : std::string();
        auto* args = t->arguments();
        if ((conversion != "to_pb" && conversion != "to_bx") || !args || !args->OPEN_PAREN() || args->arglist())
            note_unsupported(e);
    }
    auto result = std::make_shared<elem_array_expr>();
    result->name_arr = op->operation_name;
    result->expressions = op->expressions;
    return result;
}

expression_ptr expression_analyzer::parse_element_array(parse_node* node) {
    auto* e = find_first_expr(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    auto* name = atom ? first_of<TParser2::NameContext>(atom) : nullptr;
    const std::string text = name ? name->getText() : std::string();
    if (text.empty()) return {};
    const auto trailers = e->trailer();
    auto* args = trailers.empty() ? nullptr : first_of<TParser2::ArgumentsContext>(trailers[0]);
    auto* list = args ? args->subscriptlist() : nullptr;
    if (!list || list->subscript().empty()) return {};
    // In a[0][1] the second subscript has no place in the node, so it is noted; a[0, 1] is the
    // form for two indexes.
    if (trailers.size() > 1) note_unsupported(trailers[1]);
    auto result = std::make_shared<elem_array_expr>();
    result->name_arr = text;
    for (auto* s : list->subscript()) {
        if (s->COLON() || s->ELLIPSIS()) note_unsupported(s);
        // The index stays an unevaluated math_expr, since it may contain counters, as in a[i + 1],
        // whose values are not known here.
        auto m = math_parse(s);
        if (m->expressions.empty()) note_unsupported(s);
        result->expressions.push_back(m);
    }
    return result;
}

namespace {

// The additive operator of a binary a + b or a - b, else 0.
size_t additive_operator(TParser2::ExprContext* e) {
    // Three children with an expression in front mean a binary form; a unary -a has two and gives
    // 0, which leaves it to parse_logic_expression.
    if (!e || e->children.size() != 3 || !dynamic_cast<TParser2::ExprContext*>(e->children[0])) return 0;
    auto* t = dynamic_cast<TerminalNode*>(e->children[1]);
    const size_t type = t ? t->getSymbol()->getType() : 0;
    return type == TParser2::ADD || type == TParser2::MINUS ? type : 0;
}

}  // namespace

// A chain of sums and differences, which the parser nests to the left one
// level per operator, becomes one node: the sum of its terms, or the first
// term minus the others, with a unary minus on each subtracted term of a
// mixed chain. Its depth no longer grows with its length.
expression_ptr expression_analyzer::parse_additive_chain(TParser2::ExprContext* e) {
    // For a - b + c, nested as (a - b) + c, the walk down child 0 collects c with ADD, b with
    // MINUS and a with 0; reversed, that is the written order.
    std::vector<std::pair<size_t, TParser2::ExprContext*>> terms;
    for (TParser2::ExprContext* at = e; at;) {
        const size_t op = additive_operator(at);
        if (!op) {
            terms.emplace_back(0, at);
            break;
        }
        terms.emplace_back(op, static_cast<TParser2::ExprContext*>(at->children[2]));
        at = static_cast<TParser2::ExprContext*>(at->children[0]);
    }
    std::reverse(terms.begin(), terms.end());
    bool all_add = true;
    bool all_sub = true;
    // The first term has no operator and is skipped. The caller has checked for an operator, so
    // there are at least two terms, and all_add and all_sub cannot both hold.
    for (size_t k = 1; k < terms.size(); ++k) {
        all_add = all_add && terms[k].first == TParser2::ADD;
        all_sub = all_sub && terms[k].first == TParser2::MINUS;
    }
    auto result = std::make_shared<logic_expr>();
    result->operation = all_sub ? logic_operation::minus : logic_operation::plus;
    result->expressions.reserve(terms.size());
    for (const auto& [op, term] : terms) {
        expression_ptr r = parse_expression(term);
        if (!r) continue;
        // a - b + c becomes plus(a, minus(b), c). In a pure difference such as a - b - c the
        // node's own minus already applies to the terms behind the first.
        if (!all_add && !all_sub && op == TParser2::MINUS) {
            auto negated = std::make_shared<logic_expr>();
            negated->operation = logic_operation::minus;
            negated->expressions.push_back(std::move(r));
            r = std::move(negated);
        }
        result->expressions.push_back(std::move(r));
    }
    return result;
}

expression_ptr expression_analyzer::parse_logic_expression(parse_node* node) {
    auto* e = find_first_expr(node);
    if (!e) return {};
    // Binary + and - leave here, so the ADD and MINUS entries below serve the unary forms.
    if (additive_operator(e)) return parse_additive_chain(e);
    auto result = std::make_shared<logic_expr>();
    static const std::pair<size_t, logic_operation> ops[] = {
        {TParser2::AND_OP, logic_operation::and_}, {TParser2::OR_OP, logic_operation::or_},
        {TParser2::NOT_OP, logic_operation::neg},  {TParser2::MINUS, logic_operation::minus},
        {TParser2::ADD, logic_operation::plus},    {TParser2::DIV, logic_operation::div},
        {TParser2::STAR, logic_operation::multi},  {TParser2::POWER, logic_operation::power}};
    // The first operator in table order wins. MOD is not in the table, so its node keeps the
    // operation that logic_expr starts with.
    for (const auto& [token, op] : ops)
        if (has_token(e, token)) {
            result->operation = op;
            break;
        }
    for (auto* c : e->children)
        if (auto* sub = dynamic_cast<TParser2::ExprContext*>(c))
            if (expression_ptr r = parse_expression(sub)) result->expressions.push_back(r);
    return result;
}

// The node's kind decides the result's type: a name node gives a math_var, as parse_comparator
// needs, and an expression holding just a name gives a var_stmt.
expression_ptr expression_analyzer::parse_variable(parse_node* node) {
    if (auto* name = dynamic_cast<TParser2::NameContext*>(node)) {
        const std::string text = name->getText();
        if (text.empty()) return {};
        return std::make_shared<math_var>(mission_ptr, text);
    }
    auto* e = dynamic_cast<TParser2::ExprContext*>(node);
    if (e && e->children.size() <= 1 && e->atom() && e->atom()->name()) {
        const std::string text = name_token_text(e->atom()->name());
        if (text.empty()) return {};
        auto v = std::make_shared<var_stmt>();
        v->name = text;
        return v;
    }
    return {};
}

expression_ptr expression_analyzer::parse_constant(parse_node* node) {
    auto* e = dynamic_cast<TParser2::ExprContext*>(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    int32_t value = 0;
    bool unreadable = false;
    // A name, a non-decimal literal or one whose conversion fails gives null here, and
    // parse_expression turns that into a note.
    if (!atom || !atom_decimal(atom, value, unreadable)) return {};
    auto v = std::make_shared<var_stmt>();
    v->value = value;
    return v;
}

expression_ptr expression_analyzer::parse_list_display(parse_node* node) {
    auto* e = find_first_expr(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    if (!atom || !atom->OPEN_BRACKET() || !atom->testlist_comp()) return {};
    if (!atom->testlist_comp()->star_expr().empty()) note_unsupported(atom);
    auto result = std::make_shared<extract_array>();
    for (auto* t : atom->testlist_comp()->test())
        if (expression_ptr r = parse_expression(t)) result->expressions.push_back(r);
    return result;
}

// Turns [a(i) for i in range(3)] into a ranged operation whose one operand is the body a(i) and
// whose ranges come from the for clauses.
expression_ptr expression_analyzer::parse_for_expression(parse_node* node) {
    auto* e = find_first_expr(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    if (!atom || !atom->OPEN_BRACKET() || !atom->testlist_comp()) return {};
    auto* list = atom->testlist_comp();
    const auto tests = list->test();
    if (tests.size() != 1) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unknown operation! (%zd)", static_cast<ssize_t>(tests.size()));
        if (mission_ptr) ++mission_ptr->analyzer_errors;
        return {};
    }
    auto* body_expr = find_first_expr(tests[0]);
    if (!body_expr) return {};
    expression_ptr body = parse_expression(body_expr);
    expression_ptr clauses = parse_expression(list->comp_for());
    if (!body || !clauses) return {};
    auto result = std::make_shared<operation_expr>();
    result->operation = operation_type::ranged;
    result->expressions.push_back(body);
    for (const auto& r : clauses->expressions)
        if (r && r->type == expression_type::range) result->ranges.push_back(r);
    return result;
}

expression_ptr expression_analyzer::parse_for_args(parse_node* node) {
    auto* ctx = dynamic_cast<TParser2::Comp_forContext*>(node);
    if (!ctx || ctx->children.empty() || !ctx->exprlist() || !ctx->logical_test()) return {};
    const std::string loop = name_token_text(find_first_name(ctx->exprlist()));
    if (loop.empty()) return {};
    // One counter per clause is read; with "for i, j in ..." the clause is noted and i alone is
    // kept.
    if (ctx->exprlist()->expr().size() > 1) note_unsupported(ctx);
    std::shared_ptr<range> first = parse_iterable(find_first_expr(ctx->logical_test()));
    if (!first) return {};
    first->name = loop;
    auto result = std::make_shared<base_expression>(expression_type::range);
    result->expressions.push_back(first);
    if (auto* iter = first_of<TParser2::Comp_iterContext>(ctx)) {
        if (auto* nested = iter->comp_for()) {
            // The nested clause returns its own ranges, which are appended behind this one: "for i
            // in range(2) for j in range(3)" gives i, then j. A failure in an inner clause makes
            // the whole chain null.
            expression_ptr more = parse_for_args(nested);
            if (!more) return {};
            for (const auto& r : more->expressions) result->expressions.push_back(r);
        } else if (iter->IF()) {
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "unknown situation!");
            if (mission_ptr) ++mission_ptr->analyzer_errors;
            return {};
        }
    }
    return result;
}

bool expression_analyzer::read_range_bounds(TParser2::TrailerContext* trailer, range& r) {
    auto* args = trailer && !trailer->children.empty() ? dynamic_cast<TParser2::ArgumentsContext*>(trailer->children[0])
                                                       : nullptr;
    auto* list = args && args->children.size() >= 2 ? dynamic_cast<TParser2::ArglistContext*>(args->children[1]) : nullptr;
    if (!list) return false;
    const auto arguments = list->argument();
    // Both counts are tested so that a stray comma is refused: range(5) has one argument and one
    // child, range(5,) has two children. range(5) gives the bounds 0 and 5, range(1, 5) gives 1
    // and 5; a step makes three arguments and returns false.
    if (arguments.size() == 1 && list->children.size() == 1) {
        r.elements = {std::make_shared<math_number>(mission_ptr, 0), read_bound(arguments[0], true)};
        return true;
    }
    if (arguments.size() == 2 && list->children.size() == 3) {
        r.elements = {read_bound(arguments[0], true), read_bound(arguments[1], true)};
        return true;
    }
    return false;
}

// Apart from the word range without a call, which gives null, an iterable returns a range object
// even when it cannot be read and is noted; parse_for_args can then still attach the counter's
// name.
std::shared_ptr<range> expression_analyzer::parse_iterable(parse_node* node) {
    auto* e = dynamic_cast<TParser2::ExprContext*>(node);
    auto* atom = e ? first_of<TParser2::AtomContext>(e) : nullptr;
    auto r = std::make_shared<range>();
    if (!atom) {
        note_unsupported(node);
        r->range_kind = 2;
        return r;
    }
    if (auto* name = first_of<TParser2::NameContext>(atom)) {
        const std::string text = name->getText();
        if (text == "range") {
            const auto trailers = e->trailer();
            if (trailers.empty()) return {};
            r->range_kind = 1;
            if (!read_range_bounds(trailers[0], *r)) note_unsupported(e);
            return r;
        }
        if (!text.empty()) {
            // Iterating over a name: no constant values to count with.
            note_unsupported(e);
            r->range_kind = 1;
            // The second bound is null, so code that reads the elements has to test for it.
            r->elements = {std::make_shared<math_var>(mission_ptr, text), nullptr};
            return r;
        }
    }
    r->range_kind = 2;
    std::vector<int32_t> values;
    // Order and repeated values are kept: [3, 1, 3] gives three elements.
    collect_int_list(atom, values);
    for (int32_t v : values) r->elements.push_back(std::make_shared<math_number>(mission_ptr, v));
    return r;
}

void expression_analyzer::collect_int_list(TParser2::AtomContext* atom, std::vector<int32_t>& values) {
    auto* list = atom ? atom->testlist_comp() : nullptr;
    if (!list) {
        note_unsupported(atom);
        return;
    }
    if (!list->star_expr().empty() || list->comp_for()) note_unsupported(list);
    for (auto* test : list->test()) {
        if (!test) continue;
        auto* lt = test->logical_test(0);
        auto* cmp = first_of<TParser2::ComparisonContext>(lt);
        auto* e = first_of<TParser2::ExprContext>(cmp);
        auto* element = first_of<TParser2::AtomContext>(e);
        int32_t value = 0;
        bool unreadable = false;
        // One child means an atom without operator or trailer, so 1 + 2 is noted and left out, and
        // atom_decimal turns names away.
        if (element && e->children.size() == 1 && atom_decimal(element, value, unreadable))
            values.push_back(value);
        else
            note_unsupported(test);
    }
}

std::shared_ptr<range> expression_analyzer::parse_range_keyword(parse_node* node) {
    auto* arg = dynamic_cast<TParser2::ArgumentContext*>(node);
    if (!arg || arg->children.size() != 3) return {};
    // For i=range(2, 5), child 0 leads down to the name i and child 2 is the call.
    parse_node* n = arg->children[0];
    TParser2::NameContext* name = nullptr;
    while (n && !(name = dynamic_cast<TParser2::NameContext*>(n))) n = n->children.empty() ? nullptr : n->children[0];
    const std::string text = name_token_text(name);
    if (text.empty()) return {};
    auto r = std::make_shared<range>();
    r->range_kind = 1;
    r->name = text;
    auto* e = first_expr_chain(arg->children[2]);
    auto* atom = e ? e->atom() : nullptr;
    auto* callee = atom && !atom->children.empty() ? dynamic_cast<TParser2::NameContext*>(atom->children[0]) : nullptr;
    const auto trailers = e ? e->trailer() : std::vector<TParser2::TrailerContext*>{};
    // The tests run left to right, so trailers[0] is read after the check for an empty list. A
    // value that is not a readable range call is noted, but the named range is still returned,
    // without bounds.
    if (name_token_text(callee) != "range" || trailers.empty() || !read_range_bounds(trailers[0], *r))
        note_unsupported(arg);
    return r;
}

// Builds an inequality with the left side as a formula and the right side as evaluated arithmetic:
// x == 3 gives x with equal and the value 3. A null at any step makes the result null, and
// parse_expression notes the comparison.
expression_ptr inequality_formula_analyzer::parse_comparison(TParser2::ComparisonContext* ctx) {
    if (!ctx) return {};
    inequality_type kind = inequality_type::none;
    if (has_token(ctx, TParser2::EQUALS))
        kind = inequality_type::equal;
    else if (has_token(ctx, TParser2::GREATER_THAN))
        kind = inequality_type::great;
    else if (has_token(ctx, TParser2::LESS_THAN))
        kind = inequality_type::less;
    // Just ==, > and < are matched; a comparison with another operator has none of these tokens
    // and is refused.
    if (kind == inequality_type::none) return {};
    const auto operands = ctx->comparison();
    if (operands.size() != 2) return {};
    // In a chain such as a < b < c one operand is itself a comparison without an expression of its
    // own, so this test or the one on the right side refuses it.
    auto* left_expr = operands[0]->expr();
    if (!left_expr) return {};
    expression_ptr left = std::make_shared<expression_analyzer>(mission_ptr)->parse_expression(left_expr);
    if (!left) return {};
    auto* right_expr = operands[1]->expr();
    if (!right_expr) return {};
    auto m = std::make_shared<math_expr>(mission_ptr);
    m->parse_expr(right_expr);
    expression_ptr right = m->evaluate();
    if (!right) return {};
    auto result = std::make_shared<inequality>();
    result->type_ineq = kind;
    result->expressions.push_back(left);
    result->value = right;
    return result;
}

}  // namespace bh::enc
