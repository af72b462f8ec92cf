// Template compiler: counters and indexes. The value, the text and the
// postfix code of an index, and the element references of a template: the
// element's name for its counter values and its plan of index codes, which
// the generation runs per iteration.

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>

#include "encoder/gen/template_index.h"
#include "encoder/parse/compiler.h"
#include "framework/log.h"

namespace bh::enc {

namespace index_eval {

// Integer value of an operator node written in a text: a binary + - * / or
// ** over integer operands, or a unary minus.
std::optional<int32_t> eval_logic(const logic_expr* l, const counter_lookup& counters) {
    const auto& x = l->expressions;
    // Unary minus is taken before the chain below, which needs two or more operands. INT32_MIN is
    // refused because its negation, 2147483648, does not fit in an int32_t.
    if (l->operation == logic_operation::minus && x.size() == 1) {
        std::optional<int32_t> a = eval_int(x[0].get(), counters);
        if (!a || *a == INT32_MIN) return std::nullopt;
        return -*a;
    }
    // Sums and differences may hold more than two operands and fold from the left with the first
    // one kept positive: 10 - 3 - 2 runs through 10, 7 and 5.
    if ((l->operation == logic_operation::plus || l->operation == logic_operation::minus) && x.size() >= 2) {
        int64_t r = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            std::optional<int32_t> a = eval_int(x[k].get(), counters);
            if (!a) return std::nullopt;
            r += k > 0 && l->operation == logic_operation::minus ? -int64_t(*a) : int64_t(*a);
            // The range is tested after each operand, not only at the end, so 2147483647 + 1 + -1
            // has no value although its final sum would fit.
            if (!fits32(r)) return std::nullopt;
        }
        return static_cast<int32_t>(r);
    }
    if (x.size() != 2) return std::nullopt;
    std::optional<int32_t> a = eval_int(x[0].get(), counters);
    // The right operand is evaluated only when the left one has a value, so the single test of b
    // below covers a failure on either side.
    std::optional<int32_t> b = a ? eval_int(x[1].get(), counters) : std::nullopt;
    if (!b) return std::nullopt;
    int64_t r = 0;
    switch (l->operation) {
        case logic_operation::plus: r = int64_t(*a) + *b; break;
        case logic_operation::minus: r = int64_t(*a) - *b; break;
        case logic_operation::multi: r = int64_t(*a) * *b; break;
        case logic_operation::div:
            if (*b == 0) return std::nullopt;
            // Division drops the fraction toward zero, so -7 / 2 gives -3. It is done in 64 bits
            // because INT32_MIN / -1 is 2147483648, which the range test at the end then turns
            // into no value.
            r = int64_t(*a) / *b;
            break;
        case logic_operation::power: {
            // A negative exponent has no integer result here. An exponent of 0 skips the loop and
            // leaves 1, for a base of 0 as well.
            if (*b < 0) return std::nullopt;
            r = 1;
            for (int32_t k = 0; k < *b; ++k) {
                r *= *a;
                if (!fits32(r)) return std::nullopt;
                // Stopping at 0 or 1 keeps a huge exponent cheap for the bases 0, 1 and -1. A base
                // of magnitude 2 or more leaves the 32-bit range within 32 multiplications, so the
                // loop stays short for those too.
                if (r == 0 || r == 1) break;
            }
            // Base -1 breaks out of the loop at its second step with r == 1 whatever the exponent
            // is, so the sign is restored here: (-1)**5 stops at 1 and becomes -1, while (-1)**4
            // stays 1.
            if (r == 1 && *a == -1 && *b % 2) r = -1;
            break;
        }
        default: return std::nullopt;
    }
    if (!fits32(r)) return std::nullopt;
    return static_cast<int32_t>(r);
}

// Integer value of an index or constant node; empty when a counter is not
// bound, an operation is not one of + - * /, a divisor is 0 or a value
// leaves the signed 32-bit range.
std::optional<int32_t> eval_int(const base_expression* node, const counter_lookup& counters) {
    if (!node) return std::nullopt;
    if (const math_number* n = node->as_math_number()) return n->const_value;
    if (const math_var* v = node->as_math_var()) return counters.find(v->name);
    if (const var_stmt* v = node->as_var_stmt()) {
        if (!v->name.empty()) return counters.find(v->name);
        // An unnamed node counts only when it holds an int32_t other than no_value. compile_index
        // applies the same test, so both accept the same literals.
        if (const int32_t* i = std::get_if<int32_t>(&v->value); i && *i != no_value) return *i;
        return std::nullopt;
    }
    if (const logic_expr* l = node->as_logic_expr()) return eval_logic(l, counters);
    const math_expr* m = node->as_math_expr();
    if (!m || m->expressions.empty()) return std::nullopt;
    // With one operand the node passes its operand's value through, and its operation is not
    // consulted. index_text and compile_index treat such a node the same way.
    if (m->expressions.size() == 1) return eval_int(m->expressions[0].get(), counters);
    std::optional<int32_t> first = eval_int(m->expressions[0].get(), counters);
    if (!first) return std::nullopt;
    // The operation is applied from left to right: 20 / 3 / 2 goes 20, 6, 3. The running value is
    // 64-bit and is brought back within 32 bits after each step, so the next product cannot
    // overflow it.
    int64_t r = *first;
    for (size_t k = 1; k < m->expressions.size(); ++k) {
        std::optional<int32_t> a = eval_int(m->expressions[k].get(), counters);
        if (!a) return std::nullopt;
        switch (m->operation) {
            case math_operation::plus: r += *a; break;
            case math_operation::minus: r -= *a; break;
            case math_operation::multiply: r *= *a; break;
            case math_operation::div:
                if (*a == 0) return std::nullopt;
                r /= *a;
                break;
            default: return std::nullopt;
        }
        if (!fits32(r)) return std::nullopt;
    }
    return static_cast<int32_t>(r);
}

// Text of an index: its value when it can be computed now, else its form
// (x(i+1), x(2*(i+1))); an operation inside another is bracketed.
void index_text(const base_expression* node, const counter_lookup& counters, std::string& out, bool nested) {
    // The value is tried at every level of the recursion, so a part that can be computed collapses
    // even inside one that cannot: with i unbound, i+(1+2) is written i+3.
    if (std::optional<int32_t> v = eval_int(node, counters)) {
        out += std::to_string(*v);
        return;
    }
    // eval_int gives no value for a null node, so the null test has to stand before the casts
    // below; such a node adds no text.
    if (!node) return;
    if (const math_var* v = node->as_math_var()) {
        out += v->name.c_str();
        return;
    }
    if (const var_stmt* v = node->as_var_stmt()) {
        out += v->name.c_str();
        return;
    }
    const char* sign = "?";
    const std::vector<expression_ptr>* operands = nullptr;
    if (const logic_expr* l = node->as_logic_expr()) {
        // The table is indexed by the numeric value of the operation, so its order must follow the
        // enumerators of logic_operation. A value past its end is written as "?".
        static const char* const signs[] = {"?", "~", "&", "|", "-", "+", "*", "/", "^"};
        const size_t op = static_cast<size_t>(l->operation);
        sign = op < std::size(signs) ? signs[op] : "?";
        operands = &l->expressions;
    } else if (const math_expr* m = node->as_math_expr()) {
        if (m->expressions.size() == 1) {
            index_text(m->expressions[0].get(), counters, out, nested);
            return;
        }
        // Same scheme as above, but with the order of math_operation, so the two tables are not
        // interchangeable.
        static const char* const signs[] = {"?", "+", "-", "*", "/"};
        const size_t op = static_cast<size_t>(m->operation);
        sign = op < std::size(signs) ? signs[op] : "?";
        operands = &m->expressions;
    } else {
        out += "?";
        return;
    }
    if (nested) out += "(";
    // A lone operand gets its sign in front, as in -i; with several operands the loop puts the
    // sign between them.
    if (operands->size() == 1) out += sign;
    for (size_t k = 0; k < operands->size(); ++k) {
        if (k) out += sign;
        index_text((*operands)[k].get(), counters, out, true);
    }
    if (nested) out += ")";
}

// Multiplies the sizes of the records: a range from 1 to 4 and a list of two values give 3 * 2 =
// 6. No records at all give 1, the single empty combination. A product too large for 64 bits is
// reported as the largest uint64_t, so callers must read that value as "too many".
uint64_t combination_count(const std::vector<range_data>& records) {
    uint64_t n = 1;
    // Kind 1 is a half-open range from values[0] up to but excluding values[1], empty when the
    // bounds meet or cross. The subtraction is done in 64 bits since the distance between two
    // int32_t bounds can exceed INT32_MAX. For other kinds the values themselves are counted.
    for (const auto& r : records) {
        const uint64_t k = r.kind == 1 ? (r.values[1] > r.values[0] ? uint64_t(int64_t(r.values[1]) - r.values[0]) : 0)
                                       : r.values.size();
        if (k == 0) return 0;
        if (n > std::numeric_limits<uint64_t>::max() / k) return std::numeric_limits<uint64_t>::max();
        n *= k;
    }
    return n;
}

// Explicit rows lie flat in one vector with one value per record, so 12 values over 3 records are
// 4 combinations. Without records the result is 0, which also avoids dividing by zero.
uint64_t combination_count(const template_data& layout) {
    if (!layout.explicit_rows) return combination_count(layout.ranges);
    return layout.ranges.empty() ? 0 : layout.rows.size() / layout.ranges.size();
}

}  // namespace index_eval

using namespace index_eval;

namespace {

// Why an index has no code: a counter bound nowhere, or an operation that is not + - * / **.
struct index_fault {
    // With unbound, name holds the counter; with operation, code holds the operation's number. A
    // failure that leaves none is reported by element_name as an unresolved index.
    enum kind_t : uint8_t { none, unbound, operation } kind = none;
    std::string name;
    int code = 0;
};

// Postfix code of an index: counters bound where the element was written
// become numbers, the others name a record of the foralls line (the last of
// that name). False for anything the evaluation cannot read.
bool compile_index(const base_expression* node, const counter_map& bound, const std::vector<range_data>& records,
                   std::vector<index_op>& code, size_t depth, size_t& deepest, index_fault& fault) {
    // depth is the number of values already waiting on the evaluation stack when this node's code
    // starts, so the node needs at least slot depth + 1. Refusing here keeps code deeper than
    // max_index_stack from being produced.
    if (!node || depth >= max_index_stack) return false;
    deepest = std::max(deepest, depth + 1);
    auto name_op = [&](const bh::static_string_t<194>& name) {
        // A bound counter wins over a record of the same name, and its value is frozen into the
        // code as a number.
        auto it = bound.find(name);
        if (it != bound.end()) {
            code.push_back({index_op::number, it->second});
            return true;
        }
        // The search runs from the back so that the last record of a repeated name is the one
        // chosen. The operand stored is the record's position, not a counter value.
        for (size_t k = records.size(); k-- > 0;)
            if (records[k].name == name) {
                code.push_back({index_op::counter, static_cast<int32_t>(k)});
                return true;
            }
        fault = {index_fault::unbound, name.c_str(), 0};
        return false;
    };
    if (const math_number* n = node->as_math_number()) {
        code.push_back({index_op::number, n->const_value});
        return true;
    }
    if (const math_var* v = node->as_math_var()) return name_op(v->name);
    if (const var_stmt* v = node->as_var_stmt()) {
        if (!v->name.empty()) return name_op(v->name);
        const int32_t* i = std::get_if<int32_t>(&v->value);
        if (!i || *i == no_value) return false;
        code.push_back({index_op::number, *i});
        return true;
    }
    if (const logic_expr* l = node->as_logic_expr()) {
        const auto& x = l->expressions;
        if (l->operation == logic_operation::minus && x.size() == 1) {
            // Negation is coded as 0 - x, since the code has only binary operations: -i becomes 0,
            // i, sub. The zero takes a stack slot, hence depth + 1 for the operand.
            code.push_back({index_op::number, 0});
            if (!compile_index(x[0].get(), bound, records, code, depth + 1, deepest, fault)) return false;
            code.push_back({index_op::sub, 0});
            return true;
        }
        index_op::kind_t op;
        switch (l->operation) {
            case logic_operation::plus: op = index_op::add; break;
            case logic_operation::minus: op = index_op::sub; break;
            case logic_operation::multi: op = index_op::mul; break;
            case logic_operation::div: op = index_op::div; break;
            case logic_operation::power: op = index_op::pow; break;
            default:
                fault = {index_fault::operation, {}, static_cast<int>(l->operation)};
                return false;
        }
        // Only + and - may chain; the others need exactly two operands, the same rule as in
        // eval_logic.
        const bool chain = op == index_op::add || op == index_op::sub;
        if (x.size() < 2 || (!chain && x.size() != 2) ||
            !compile_index(x[0].get(), bound, records, code, depth, deepest, fault))
            return false;
        // The running result holds one slot while each further operand is worked out, so those
        // operands start at depth + 1. For example a - b - c becomes a, b, sub, c, sub, and
        // i+(j+(k+1)) reaches four slots.
        for (size_t k = 1; k < x.size(); ++k) {
            if (!compile_index(x[k].get(), bound, records, code, depth + 1, deepest, fault)) return false;
            code.push_back({op, 0});
        }
        return true;
    }
    const math_expr* m = node->as_math_expr();
    if (!m || m->expressions.empty()) return false;
    if (m->expressions.size() == 1)
        return compile_index(m->expressions[0].get(), bound, records, code, depth, deepest, fault);
    index_op::kind_t op;
    switch (m->operation) {
        case math_operation::plus: op = index_op::add; break;
        case math_operation::minus: op = index_op::sub; break;
        case math_operation::multiply: op = index_op::mul; break;
        case math_operation::div: op = index_op::div; break;
        default:
            fault = {index_fault::operation, {}, static_cast<int>(m->operation)};
            return false;
    }
    if (!compile_index(m->expressions[0].get(), bound, records, code, depth, deepest, fault)) return false;
    // Unlike the logic_expr branch, every operation may chain here, matching the left fold in
    // eval_int.
    for (size_t k = 1; k < m->expressions.size(); ++k) {
        if (!compile_index(m->expressions[k].get(), bound, records, code, depth + 1, deepest, fault)) return false;
        code.push_back({op, 0});
    }
    return true;
}

}  // namespace

// ---- element references ----

bool compiler::element_name(const elem_array_expr* node, const counter_map& counters, std::string& name,
                            element_plan& plan, bool* term_dropped) {
    if (!node || !m_dictionary) return false;
    const var_specification* block = m_dictionary->find(node->name_arr.c_str());
    if (!block || node->name_arr.size() > 194) {
        fail(m_dictionary->undeclared_reason(node->name_arr));
        return false;
    }
    // The number of indexes must match the declaration before any index is read, as each position
    // k is later checked against the same dimension of the block.
    if (node->expressions.size() != block->declared_dims) {
        fail("array <" + node->name_arr + "> takes " + std::to_string(block->declared_dims) + " indexes");
        return false;
    }
    // The block is kept as its position in the dictionary, which relies on find returning a
    // pointer into blocks; lone_element_exists uses it to get back to the block.
    plan.block = static_cast<size_t>(block - m_dictionary->blocks.data());
    // Only the given counters are looked up for the text. With i bound to 2, x(i+1) is named x(3);
    // with i left to a record the name stays x(i+1), and the plan carries the code that resolves
    // it.
    counter_lookup look{nullptr, &counters, nullptr};
    name = node->name_arr + "(";
    for (size_t k = 0; k < node->expressions.size(); ++k) {
        if (k) name += ",";
        const base_expression* idx = node->expressions[k].get();
        if (!idx) {
            fail("element index is missing");
            return false;
        }
        index_text(idx, look, name);
        std::vector<index_op> code;
        size_t deepest = 0;
        index_fault fault;
        if (!compile_index(idx, counters, m_template_data.ranges, code, 0, deepest, fault)) {
            std::string reason;
            if (fault.kind == index_fault::unbound) {
                reason = "counter <" + fault.name + "> in an index of <" + node->name_arr + "> is bound nowhere";
            } else if (fault.kind == index_fault::operation) {
                reason = "Unknown operation (" + std::to_string(fault.code) + ") in arr element";
                // element_number passes this flag and turns it into -1. get_bx_from_element_array
                // does not, so there the same operation goes on to fail. An unbound counter fails
                // in both cases.
                if (term_dropped) {
                    // A term of a sum: it adds nothing and the other terms stay.
                    BH_LOG(bh::logs::error, bh::logs::unit_encd, "%s", reason);
                    *term_dropped = true;
                    return false;
                }
            } else {
                fail("unresolved index in an element of <" + node->name_arr + ">");
                return false;
            }
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "%s", reason);
            fail(reason);
            return false;
        }
        // The check reads the code, so it must come before the move into the plan.
        if (!comprehension_index_fits(idx, code, *block, k, node->name_arr)) return false;
        plan.indexes.push_back(std::move(code));
    }
    name += ")";
    plan.text = name;
    return true;
}

// Tells whether an element with constant indexes lies inside its declared block. An index that
// cannot be evaluated counts as not existing, and one with a counter ends the check with true.
bool compiler::lone_element_exists(const element_plan& plan) const {
    // Indexes that hold a counter are resolved per iteration by the generation.
    index_pack idx;
    for (const auto& code : plan.indexes) {
        int32_t v = 0;
        // This scan must precede run_index, which is given no row of counter values here and so
        // can only serve code made of constants.
        for (const index_op& o : code)
            if (o.kind == index_op::counter) return true;
        if (!run_index(code, nullptr, v)) return false;
        idx.push_back(v);
    }
    return m_dictionary->blocks[plan.block].get_inner_serial_index(idx) != no_index;
}

// Returns the element as a variable, negated on request, or an empty pointer when element_name
// fails. Elements with the same text share one variable and one plan; the plan belongs to the
// plain variable, so x(i) and its negation use the same one.
compiler::expr_ptr compiler::get_bx_from_element_array(const elem_array_expr* node, const counter_map& counters,
                                                        bool negate) {
    std::string name;
    element_plan plan;
    if (!element_name(node, counters, name, plan)) return {};
    bxpr::VarPtr var = m_context.get_var(name);
    if (!m_plan_of_var.count(var->id)) {
        // The position is the size of m_plans before the push, so these two lines must keep their
        // order.
        m_plan_of_var.emplace(var->id, static_cast<int32_t>(m_plans.size()));
        m_plans.push_back(std::move(plan));
    }
    expr_ptr e = var;
    return negate ? bxpr::not_(e) : e;
}

// Returns the number of the element, -1 when its term is to be dropped from a sum, and 0 for any
// other failure; callers have to tell these apart before using the result as a variable.
int32_t compiler::element_number(const elem_array_expr* node, const counter_map& counters) {
    std::string name;
    element_plan plan;
    bool dropped = false;
    if (!element_name(node, counters, name, plan, &dropped)) return dropped ? -1 : 0;
    bxpr::VarPtr var = m_context.get_var(name);
    if (!m_plan_of_var.count(var->id)) {
        m_plan_of_var.emplace(var->id, static_cast<int32_t>(m_plans.size()));
        m_plans.push_back(std::move(plan));
    }
    // One number per name: a repeated element gets its earlier number back, and a new one is drawn
    // only on first sight. aux_names keeps the way back from number to text.
    auto it = m_number_of_name.find(name);
    if (it != m_number_of_name.end()) return it->second;
    const int32_t n = m_aux_vars.get_variable();
    m_number_of_name.emplace(name, n);
    m_template_data.aux_names[n] = name;
    return n;
}

}  // namespace bh::enc
