/*
 * Renders constraint expression nodes as property trees and as text, and turns parsed arithmetic
 * into math_expr nodes that can be folded to a single number. A node has a full form, fill_tree,
 * and a compact one, fill_short_tree; composite nodes reach their children through form_array, so
 * one call at the root walks the whole expression. math_expr::parse_expr must run before evaluate,
 * because it fills the operation and expressions that evaluate reads. Text it cannot represent is
 * reported to the mission through note_unsupported, not through the return value.
 */
#include "encoder/parse/expression.h"

#include "TParser2.h"
#include "base/message_ring.h"
#include "encoder/parse/mission.h"
#include "framework/convert.h"
#include "framework/log.h"

namespace bh::enc {

namespace {

// Indexed by the numeric value of expression_type, so the order must match the enum, and the bound
// 25 in to_text must change together with the number of entries.
const char* const expression_names[] = {
    "none", "test_empty_atom", "const_in_arg", "var_in_arg", "next_child", "inequality", "pb_inequality",
    "bx_expression", "foralls_stmt", "var_stmt", "logic", "function", "range", "element_array",
    "element_array_with_parent", "if_op", "for_formula", "for_args", "next_expr", "mathem_var", "mathem_number",
    "mathem_expr", "constant", "extract", "parent_expr"};

// An array of the forms of the set nodes; null when none is set.
template <typename Ptr>
bst_ptree form_array(const std::vector<Ptr>& nodes, bool full) {
    bst_ptree arr;
    for (const auto& n : nodes) {
        // Null nodes are skipped, so a position in the result can differ from the position in
        // nodes: {a, null, b} gives two entries.
        if (!n) continue;
        bst_ptree one;
        if (full)
            n->fill_tree(one);
        else
            n->fill_short_tree(one);
        arr.push_back(one);
    }
    return arr;
}

// Callers use this to leave a key out altogether; a vector holding only null pointers counts as
// unset, just like an empty one.
template <typename Ptr>
bool any_set(const std::vector<Ptr>& nodes) {
    for (const auto& n : nodes)
        if (n) return true;
    return false;
}

// "ranges_str": name to range text of every range that converts; null when none does.
template <typename Ptr>
void put_ranges_text(bst_ptree& tree, const std::vector<Ptr>& ranges) {
    bst_ptree texts;
    for (const auto& r : ranges) {
        const range* rg = r ? r->as_range() : nullptr;
        if (!rg) continue;
        range_data data;
        if (!rg->get_range_data(data)) continue;
        // A fresh string for each range, because to_string appends to what it is given.
        std::string text;
        data.to_string(text);
        texts.set_string(data.name.c_str(), text);
    }
    tree.add_child("ranges_str", texts);
}

void put_value(bst_ptree& tree, const var_stmt& v) {
    // The value is either one number or a table of rows; the table is written as an array of
    // arrays, one inner array per row.
    if (const int32_t* i = std::get_if<int32_t>(&v.value)) {
        tree.set_int64("value", *i);
        return;
    }
    bst_ptree rows;
    for (const auto& row : std::get<std::vector<std::vector<int32_t>>>(v.value)) {
        bst_ptree cells;
        for (int32_t x : row) {
            bst_ptree cell;
            cell.set_int64("", x);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    tree.add_child("value", rows);
}

}  // namespace

const char* to_text(expression_type v) {
    // The unsigned cast turns a negative value into a large one, so the single upper bound check
    // rejects both ends.
    const auto i = static_cast<uint32_t>(v);
    return i < 25 ? expression_names[i] : "none";
}

const char* to_text(logic_operation v) {
    static const char* const names[] = {"none", "neg", "and", "or", "minus", "plus", "multi", "div", "power"};
    const auto i = static_cast<uint32_t>(v);
    // An out-of-range value gives text formatted at run time that shows the number, for example
    // unknow[12], instead of a table entry.
    return i < 9 ? names[i] : bh::format_message_cstr("unknow[%d]", static_cast<int>(i));
}

const char* to_text(operation_type v) {
    static const char* const names[] = {"", "ranged", "sum", "and", "or", "and_it", "op_no_set"};
    const auto i = static_cast<uint32_t>(v);
    return i < 7 ? names[i] : "";
}

const char* to_text(bx_function_type v) {
    static const char* const names[] = {"none", "impl_s", "or_s", "xor_s", "and_s", "eq_s", "ite_s", "ONE", "ZERO"};
    const auto i = static_cast<uint32_t>(v);
    return i < 9 ? names[i] : "unknown";
}

const char* to_text(inequality_type v) {
    static const char* const names[] = {"none", "equal", "great", "less", "leq", "geq"};
    const auto i = static_cast<uint32_t>(v);
    return i < 6 ? names[i] : bh::format_message_cstr("unknown[%d]", static_cast<int>(i));
}

const char* to_text(math_operation v) {
    static const char* const names[] = {"none", "plus", "minus", "multiply", "div"};
    const auto i = static_cast<uint32_t>(v);
    return i < 5 ? names[i] : "";
}

// Appends to text without clearing it. With name i, kind 1 and values {0, 7} it adds "i=range(0,
// 7)"; kind 2 with {1, 3, 5} adds "i=range[1, 3, 5]". Any other combination stops after "i=range",
// for instance kind 1 with a single value.
void range_data::to_string(std::string& text) const {
    text += name.c_str();
    text += "=range";
    if (kind == 1 && !name.empty() && values.size() == 2) {
        text += bh::format_message("(%d, %d)", values[0], values[1]).c_str();
    } else if (kind == 2 && !name.empty() && !values.empty()) {
        text += "[";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) text += ", ";
            text += std::to_string(values[i]);
        }
        text += "]";
    }
}

// ---- base_expression ----

void base_expression::fill_base_tree(bst_ptree& tree) const {
    // The chained call is written in its full form under its own key, so a chain of calls nests
    // one level deeper with each link.
    if (another_call) {
        bst_ptree call;
        another_call->fill_tree(call);
        tree.add_child("another_call", call);
    }
    if (any_set(expressions)) tree.add_child("expressions", form_array(expressions, true));
}

void base_expression::fill_tree(bst_ptree& tree) const { fill_base_tree(tree); }

// The compact form leaves out another_call and writes children in their compact form too.
void base_expression::fill_short_tree(bst_ptree& tree) const {
    if (any_set(expressions)) tree.add_child("base_expression", form_array(expressions, false));
}

std::string base_expression::to_string() const {
    bst_ptree tree;
    fill_tree(tree);
    std::string text;
    tree.get_dump(text);
    return text;
}

// ---- foralls_stmt ----

void foralls_stmt::fill_tree(bst_ptree& tree) const {
    if (expression) {
        bst_ptree e;
        expression->fill_tree(e);
        tree.add_child("expression", e);
    }
    if (any_set(foralls)) tree.add_child("foralls", form_array(foralls, true));
}

void foralls_stmt::fill_short_tree(bst_ptree& tree) const {
    if (expression) {
        bst_ptree e;
        expression->fill_short_tree(e);
        tree.add_child("expression", e);
    }
    // Tests for an empty vector rather than any_set, so "ranges_str" is present even when no range
    // converts to text.
    if (!foralls.empty()) put_ranges_text(tree, foralls);
}

// ---- var_stmt ----

void var_stmt::fill_tree(bst_ptree& tree) const {
    tree.set_string("name", name.c_str());
    put_value(tree, *this);
}

void var_stmt::fill_short_tree(bst_ptree& tree) const { put_value(tree, *this); }

// ---- range ----

void range::fill_tree(bst_ptree& tree) const {
    tree.set_string("type", "for");
    tree.set_string("name", name.c_str());
    // Kind 1 holds its two bounds by position: elements[0] is the start, elements[1] the end. Kind
    // 2 is a list of elements. Anything else writes just the type and the name.
    if (range_kind == 1 && elements.size() == 2) {
        if (elements[0]) {
            bst_ptree first;
            elements[0]->fill_tree(first);
            // With no second element the first is not a lower bound, so it goes under
            // "array_values" instead of "begin".
            tree.add_child(elements[1] ? "begin" : "array_values", first);
        }
        if (elements[1]) {
            bst_ptree second;
            elements[1]->fill_tree(second);
            tree.add_child("end", second);
        }
    } else if (range_kind == 2) {
        tree.add_child("arr_range_el", form_array(elements, true));
    }
}

// Appends the full form as one array entry instead of setting keys on the caller's tree.
void range::fill_short_tree(bst_ptree& tree) const {
    bst_ptree own;
    fill_tree(own);
    tree.push_back(own);
}

// Collects literal numbers only; nothing is evaluated. For kind 1 with elements 0 and a variable,
// values becomes {0} and the result is true, and to_string then prints no bounds because it wants
// exactly two values. All of data is reset first, so one object can be reused between calls.
bool range::get_range_data(range_data& data) const {
    data.kind = 0;
    data.name = "";
    data.values.clear();
    data.name = name;
    data.kind = range_kind;
    for (const auto& e : elements) {
        if (!e) continue;
        if (e->type == expression_type::mathem_expr) {
            // A lone literal parsed by math_expr::parse_expr sits as the first child of a
            // math_expr, so the number is looked for one level down.
            if (!e->expressions.empty() && e->expressions[0])
                if (const math_number* n = e->expressions[0]->as_math_number()) data.values.push_back(n->const_value);
        } else if (e->type == expression_type::mathem_number) {
            if (const math_number* n = e->as_math_number()) data.values.push_back(n->const_value);
        }
    }
    return data.kind != 0 && !data.name.empty() && !data.values.empty();
}

// ---- elem_array_expr ----

void elem_array_expr::fill_tree(bst_ptree& tree) const {
    tree.add_child("indexes", form_array(expressions, true));
    tree.set_string("type", to_text(type));
    tree.set_string("name_arr", name_arr);
}

void elem_array_expr::fill_short_tree(bst_ptree& tree) const {
    // With no indexes the tree is left untouched and just a warning is logged.
    if (expressions.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Expressions is empty (fill_short_tree).");
        return;
    }
    std::string text = name_arr + "[";
    for (size_t i = 0; i < expressions.size(); ++i) {
        if (i) text += ",";
        // An index that is no var_stmt, holds a table, or equals no_value leaves its slot blank
        // but keeps the comma, so positions stay readable: x with indexes 1, unset and 3 becomes
        // "x[1,,3]".
        const var_stmt* v = expressions[i] ? expressions[i]->as_var_stmt() : nullptr;
        const int32_t* value = v ? std::get_if<int32_t>(&v->value) : nullptr;
        if (value && *value != no_value) text += std::to_string(*value);
    }
    text += "]";
    tree.set_string("elem_array", text);
}

// ---- logic_expr, operation_expr, bx_expr, inequality, extract_array ----

void logic_expr::fill_tree(bst_ptree& tree) const {
    bst_ptree base;
    // The shared part goes into its own subtree, which keeps its keys apart from the type and
    // operand keys set below.
    fill_base_tree(base);
    tree.add_child("base", base);
    tree.set_string("type", to_text(type));
    tree.set_string("operand", to_text(operation));
}

void logic_expr::fill_short_tree(bst_ptree& tree) const {
    if (any_set(expressions)) tree.add_child(to_text(operation), form_array(expressions, false));
}

// The match is case-sensitive, and the original text is kept even when it maps to op_no_set, so
// fill_tree still shows which name was given. This setter never yields ranged.
void operation_expr::set_operation_name(const std::string& text) {
    operation_name = text;
    if (text == "Sum")
        operation = operation_type::sum;
    else if (text == "AndIt")
        operation = operation_type::and_it;
    else
        operation = operation_type::op_no_set;
}

void operation_expr::fill_tree(bst_ptree& tree) const {
    bst_ptree base;
    fill_base_tree(base);
    tree.add_child("base", base);
    tree.set_string("type", to_text(type));
    tree.set_string("operation_name", operation_name);
    if (any_set(ranges)) tree.add_child("ranges", form_array(ranges, true));
}

void operation_expr::fill_short_tree(bst_ptree& tree) const {
    if (!expressions.empty() && operation == operation_type::ranged && !ranges.empty()) put_ranges_text(tree, ranges);
    // No any_set test here: the operation key is written even when there are no arguments, with an
    // empty array below it.
    tree.add_child(to_text(operation), form_array(expressions, false));
}

void bx_expr::fill_tree(bst_ptree& tree) const {
    bst_ptree base;
    fill_base_tree(base);
    tree.add_child("base", base);
    tree.set_string("type", to_text(type));
    tree.set_string("bx_fun_name", to_text(bx_function));
}

void bx_expr::fill_short_tree(bst_ptree& tree) const {
    if (!ranges.empty()) put_ranges_text(tree, ranges);
    if (any_set(expressions)) tree.add_child(to_text(bx_function), form_array(expressions, false));
}

// Gives the same text that fill_short_tree uses as its key, for example enquality_leq, so the two
// must be changed together.
const char* inequality::get_type_name() const {
    return bh::format_message_cstr("enquality_%s", to_text(type_ineq));
}

void inequality::fill_tree(bst_ptree& tree) const {
    bst_ptree base;
    fill_base_tree(base);
    tree.add_child("base", base);
    tree.set_string("type", to_text(type));
    tree.set_string("type_ineq", to_text(type_ineq));
    bst_ptree v;
    // The "value" key is added even when value is unset; its subtree is then empty.
    if (value) value->fill_tree(v);
    tree.add_child("value", v);
}

void inequality::fill_short_tree(bst_ptree& tree) const {
    if (any_set(expressions))
        tree.add_child(std::string("enquality_") + to_text(type_ineq), form_array(expressions, false));
}

void extract_array::fill_tree(bst_ptree& tree) const {
    bst_ptree base;
    fill_base_tree(base);
    tree.add_child("base", base);
    tree.set_string("type", to_text(type));
}

void extract_array::fill_short_tree(bst_ptree& tree) const {
    if (any_set(expressions)) tree.add_child("extract", form_array(expressions, false));
}

// ---- arithmetic ----

void base_math_arg::fill_tree(bst_ptree& tree) const { tree.set_string("base_math_arg", to_text(type)); }

void base_math_arg::fill_short_tree(bst_ptree& tree) const { fill_tree(tree); }

void math_var::fill_tree(bst_ptree& tree) const { tree.set_string("variable", name.c_str()); }

void math_var::fill_short_tree(bst_ptree& tree) const { tree.set_string("math_var", name.c_str()); }

// A variable cannot be reduced, so it evaluates to itself. The caller gets this very node, not a
// copy, and the cast removes the const that this const method puts on it. shared_from_this
// requires that the node is already owned by a shared_ptr.
expression_ptr math_var::evaluate() const {
    return std::const_pointer_cast<base_math_arg>(shared_from_this());
}

void math_number::fill_tree(bst_ptree& tree) const {
    tree.set_int64("const_value", const_value);
    bst_ptree base;
    // The qualified call picks the base form, which writes the type; an unqualified one would call
    // this method again without end.
    base_math_arg::fill_tree(base);
    tree.add_child("base_math_arg", base);
}

void math_number::fill_short_tree(bst_ptree& tree) const { tree.set_int64("math_number", const_value); }

expression_ptr math_number::evaluate() const {
    return std::const_pointer_cast<base_math_arg>(shared_from_this());
}

void math_expr::fill_tree(bst_ptree& tree) const {
    tree.set_string("operation", to_text(operation));
    tree.add_child("args", form_array(expressions, true));
}

void math_expr::fill_short_tree(bst_ptree& tree) const {
    if (any_set(expressions))
        tree.add_child(std::string("math_") + to_text(operation), form_array(expressions, false));
}

// Folds bottom-up: each argument is evaluated first, then the operation is applied if all results
// are numbers. A plus over (2 multiply 3) and 4 gets 6 and 4 from its arguments and returns a new
// math_number 10.
expression_ptr math_expr::evaluate() const {
    // parse_expr wraps a lone name or literal in a math_expr with one child and no operation; this
    // branch unwraps it, so parents see the variable or number itself.
    if (expressions.size() == 1) {
        const expression_ptr& a = expressions[0];
        if (!a) return {};
        if (a->as_math_var()) return a->evaluate();
        if (a->as_math_number()) return a;
        return {};
    }
    std::vector<expression_ptr> kept;
    for (const auto& a : expressions) {
        if (!a) continue;
        if (expression_ptr r = a->evaluate()) kept.push_back(std::move(r));
    }
    // Starts false for an empty list, which guarantees that kept[0] exists in the minus and div
    // cases below.
    bool all_numbers = !kept.empty();
    for (const auto& r : kept) all_numbers = all_numbers && r->as_math_number();
    // One variable anywhere stops the folding, and the node is returned unchanged: in x + 2 * 3
    // the product is not replaced by 6 in the returned tree.
    if (!all_numbers) return std::const_pointer_cast<base_math_arg>(shared_from_this());
    // Signed 32-bit arithmetic that wraps.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    int32_t result = 0;
    switch (operation) {
        case math_operation::plus:
            // The sum is formed in 64 bits, where two 32-bit operands cannot overflow, and then
            // cut back: 2147483647 + 1 becomes -2147483648.
            for (const auto& r : kept) result = wrap(int64_t(result) + r->as_math_number()->const_value);
            break;
        case math_operation::minus:
            // Subtraction is left-associative and starts from the first operand instead of 0: 10,
            // 3, 2 gives 5.
            result = kept[0]->as_math_number()->const_value;
            for (size_t i = 1; i < kept.size(); ++i) result = wrap(int64_t(result) - kept[i]->as_math_number()->const_value);
            break;
        case math_operation::multiply:
            result = 1;
            for (const auto& r : kept) result = wrap(int64_t(result) * r->as_math_number()->const_value);
            break;
        case math_operation::div:
            result = kept[0]->as_math_number()->const_value;
            for (size_t i = 1; i < kept.size(); ++i) {
                const int32_t d = kept[i]->as_math_number()->const_value;
                // Integer division by zero is undefined, so a zero divisor is passed over and
                // result stays as it was: 7, 0, 2 ends as 3.
                if (d == 0) continue;
                // INT32_MIN / -1 has no 32-bit result: it wraps like the other operations.
                result = wrap(int64_t(result) / d);
            }
            break;
        // Several numbers without a known operation have no value, so the result is an empty
        // pointer.
        default:
            return {};
    }
    return std::make_shared<math_number>(mission_ptr, result);
}

namespace {

using antlr_pp::TParser2;

// Decimal literal text to a value; false when it does not fit 32 bits.
bool read_decimal(const std::string& text, int32_t& value) {
    bool error = false;
    value = bh::string_to_int(text, error);
    return !error;
}

}  // namespace

// Text that cannot become an argument (an operator other than + - * /, a
// number that is no 32-bit decimal, True or False, a list or a string) marks
// the constraint unsupported: left out, it would change a bound or a value
// without a word (5 % 2 as empty, 2147483648 as 0).
bool math_expr::parse_expr(antlr4::tree::ParseTree* node) {
    // False means only that the node is no expression or has no children. Unsupported text still
    // returns true, so callers must look at the mission's mark as well.
    auto* ctx = dynamic_cast<TParser2::ExprContext*>(node);
    if (!ctx || ctx->children.empty()) return false;
    // Two or more children mean an operator with its operands; a single child is an atom, handled
    // further down.
    if (ctx->children.size() >= 2) {
        // getToken looks at direct children only, so an operator deeper in an operand is not
        // picked up: for a + b * c the root sees just the plus.
        if (ctx->getToken(TParser2::ADD, 0))
            operation = math_operation::plus;
        else if (ctx->getToken(TParser2::MINUS, 0))
            operation = math_operation::minus;
        else if (ctx->getToken(TParser2::STAR, 0))
            operation = math_operation::multiply;
        else if (ctx->getToken(TParser2::DIV, 0))
            operation = math_operation::div;
        else
            operation = math_operation::none;
        // The cast filters out the operator tokens, leaving operands in source order, which minus
        // and div depend on.
        for (auto* child : ctx->children) {
            if (auto* e = dynamic_cast<TParser2::ExprContext*>(child)) {
                auto arg = std::make_shared<math_expr>(mission_ptr);
                arg->parse_expr(e);
                expressions.push_back(arg);
            }
        }
        if (operation == math_operation::none && mission_ptr) mission_ptr->note_unsupported();
        return true;
    }
    auto* primary = dynamic_cast<TParser2::AtomContext*>(ctx->children[0]);
    if (!primary || primary->children.empty()) return true;
    if (auto* name = dynamic_cast<TParser2::NameContext*>(primary->children[0])) {
        // Names without a NAME token, such as True and False, have no variable to stand for them
        // and mark the constraint.
        if (auto* token = name->NAME())
            expressions.push_back(std::make_shared<math_var>(mission_ptr, token->getText()));
        else if (mission_ptr)
            mission_ptr->note_unsupported();
        return true;
    }
    if (auto* number = primary->number()) {
        // A minus sign written before a literal belongs to it: -5 is the
        // number -5, not an atom without arguments that drops the bound.
        const bool negative = primary->MINUS() != nullptr;
        auto* integer = number->integer();
        int32_t value = 0;
        // The sign is joined to the digits before conversion, because -2147483648 fits 32 bits
        // while 2147483648 alone does not.
        if (integer && integer->DECIMAL_INTEGER() &&
            read_decimal((negative ? "-" : "") + integer->DECIMAL_INTEGER()->getText(), value)) {
            expressions.push_back(std::make_shared<math_number>(mission_ptr, value));
        } else if (mission_ptr) {
            mission_ptr->note_unsupported();
        }
        return true;
    }
    // Past names and numbers, only a parenthesized expression can still be an argument.
    if (!primary->OPEN_PAREN()) {
        if (mission_ptr) mission_ptr->note_unsupported();
        return true;
    }
    auto* list = primary->testlist_comp();
    // Empty parentheses add no argument and do not mark the constraint.
    if (!list || list->children.empty()) return true;
    auto* test = dynamic_cast<TParser2::TestContext*>(list->children[0]);
    if (!test) return true;
    // Steps down the grammar levels between the parentheses and the arithmetic inside them; each
    // may be absent, hence the null checks.
    auto* logical = test->logical_test(0);
    auto* comparison = logical ? logical->comparison() : nullptr;
    auto* inner = comparison ? comparison->expr() : nullptr;
    // Parses into this same node, so parentheses add no level: (a + b) sets plus and two arguments
    // here. A nested math_expr would be a sole child that evaluate does not unwrap.
    if (inner) parse_expr(inner);
    return true;
}

}  // namespace bh::enc
