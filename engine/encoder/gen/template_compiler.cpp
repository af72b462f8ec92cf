// Compilation of a constraint's expression tree into clause templates, the
// foralls records, and the generation of clauses per counter combination.

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <cstdio>
#include <optional>
#include <set>

#include "encoder/parse/compiler.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_manager.h"
#include "framework/thread_pool.h"
#include "framework/timer.h"
#include "pbl/pb2cnf.h"
#include "pbl/pb_config.h"

namespace bh::enc {

namespace {

using expr_ptr = std::shared_ptr<const bxpr::BaseExpr>;
using lookup_list = std::vector<std::pair<bh::static_string_t<194>, int32_t>>;

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Counter lookup: the innermost binding wins.
struct counter_lookup {
    const lookup_list* inner = nullptr;
    const counter_map* map = nullptr;
    const lookup_list* outer = nullptr;

    std::optional<int32_t> find(const bh::static_string_t<194>& name) const {
        if (inner)
            for (auto it = inner->rbegin(); it != inner->rend(); ++it)
                if (it->first == name) return it->second;
        if (map) {
            auto it = map->find(name);
            if (it != map->end()) return it->second;
        }
        if (outer)
            for (auto it = outer->rbegin(); it != outer->rend(); ++it)
                if (it->first == name) return it->second;
        return std::nullopt;
    }
};

std::optional<int32_t> eval_int(const base_expression* node, const counter_lookup& counters);

// Integer value of an operator node written in a text: a binary + - * / or
// ** over integer operands, or a unary minus.
std::optional<int32_t> eval_logic(const logic_expr* l, const counter_lookup& counters) {
    const auto& x = l->expressions;
    if (l->operation == logic_operation::minus && x.size() == 1) {
        std::optional<int32_t> a = eval_int(x[0].get(), counters);
        if (!a || *a == INT32_MIN) return std::nullopt;
        return -*a;
    }
    if ((l->operation == logic_operation::plus || l->operation == logic_operation::minus) && x.size() >= 2) {
        int64_t r = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            std::optional<int32_t> a = eval_int(x[k].get(), counters);
            if (!a) return std::nullopt;
            r += k > 0 && l->operation == logic_operation::minus ? -int64_t(*a) : int64_t(*a);
            if (!fits32(r)) return std::nullopt;
        }
        return static_cast<int32_t>(r);
    }
    if (x.size() != 2) return std::nullopt;
    std::optional<int32_t> a = eval_int(x[0].get(), counters);
    std::optional<int32_t> b = a ? eval_int(x[1].get(), counters) : std::nullopt;
    if (!b) return std::nullopt;
    int64_t r = 0;
    switch (l->operation) {
        case logic_operation::plus: r = int64_t(*a) + *b; break;
        case logic_operation::minus: r = int64_t(*a) - *b; break;
        case logic_operation::multi: r = int64_t(*a) * *b; break;
        case logic_operation::div:
            if (*b == 0) return std::nullopt;
            r = int64_t(*a) / *b;
            break;
        case logic_operation::power: {
            if (*b < 0) return std::nullopt;
            r = 1;
            for (int32_t k = 0; k < *b; ++k) {
                r *= *a;
                if (!fits32(r)) return std::nullopt;
                if (r == 0 || r == 1) break;
            }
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
        if (const int32_t* i = std::get_if<int32_t>(&v->value); i && *i != no_value) return *i;
        return std::nullopt;
    }
    if (const logic_expr* l = node->as_logic_expr()) return eval_logic(l, counters);
    const math_expr* m = node->as_math_expr();
    if (!m || m->expressions.empty()) return std::nullopt;
    if (m->expressions.size() == 1) return eval_int(m->expressions[0].get(), counters);
    std::optional<int32_t> first = eval_int(m->expressions[0].get(), counters);
    if (!first) return std::nullopt;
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
void index_text(const base_expression* node, const counter_lookup& counters, std::string& out, bool nested = false) {
    if (std::optional<int32_t> v = eval_int(node, counters)) {
        out += std::to_string(*v);
        return;
    }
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
        static const char* const signs[] = {"?", "~", "&", "|", "-", "+", "*", "/", "^"};
        const size_t op = static_cast<size_t>(l->operation);
        sign = op < std::size(signs) ? signs[op] : "?";
        operands = &l->expressions;
    } else if (const math_expr* m = node->as_math_expr()) {
        if (m->expressions.size() == 1) {
            index_text(m->expressions[0].get(), counters, out, nested);
            return;
        }
        static const char* const signs[] = {"?", "+", "-", "*", "/"};
        const size_t op = static_cast<size_t>(m->operation);
        sign = op < std::size(signs) ? signs[op] : "?";
        operands = &m->expressions;
    } else {
        out += "?";
        return;
    }
    if (nested) out += "(";
    if (operands->size() == 1) out += sign;
    for (size_t k = 0; k < operands->size(); ++k) {
        if (k) out += sign;
        index_text((*operands)[k].get(), counters, out, true);
    }
    if (nested) out += ")";
}

// Records of a list of range nodes; false when one gives no usable record.
bool ranges_of(const std::vector<expression_ptr>& nodes, std::vector<range_data>& out) {
    for (const auto& n : nodes) {
        const range* r = n ? n->as_range() : nullptr;
        if (!r) return false;
        range_data d;
        if (!r->get_range_data(d)) return false;
        if (d.kind == 1 && d.values.size() != 2) return false;
        if (d.kind != 1 && d.kind != 2) return false;
        out.push_back(std::move(d));
    }
    return true;
}

// Depth-first enumeration of records, the first outermost; `step` runs once
// per full combination and stops the walk by returning false.
template <typename F>
bool enumerate(const std::vector<range_data>& records, size_t at, counter_map& counters, F&& step) {
    if (at == records.size()) return step();
    const range_data& r = records[at];
    auto visit = [&](int32_t v) {
        auto it = counters.find(r.name);
        const std::optional<int32_t> saved = it == counters.end() ? std::nullopt : std::optional<int32_t>(it->second);
        counters[r.name] = v;
        const bool go_on = enumerate(records, at + 1, counters, step);
        if (saved)
            counters[r.name] = *saved;
        else
            counters.erase(r.name);
        return go_on;
    };
    if (r.kind == 1) {
        for (int64_t v = r.values[0]; v < r.values[1]; ++v)
            if (!visit(static_cast<int32_t>(v))) return false;
    } else {
        for (int32_t v : r.values)
            if (!visit(v)) return false;
    }
    return true;
}

uint64_t combination_count(const std::vector<range_data>& records) {
    uint64_t n = 1;
    for (const auto& r : records) {
        const uint64_t k = r.kind == 1 ? (r.values[1] > r.values[0] ? uint64_t(int64_t(r.values[1]) - r.values[0]) : 0)
                                       : r.values.size();
        if (k == 0) return 0;
        if (n > std::numeric_limits<uint64_t>::max() / k) return std::numeric_limits<uint64_t>::max();
        n *= k;
    }
    return n;
}

constexpr size_t max_index_stack = 32;

// Why an index has no code: a counter bound nowhere, or an operation that is not + - * / **.
struct index_fault {
    enum kind_t : uint8_t { none, unbound, operation } kind = none;
    std::string name;
    int code = 0;
};

// Postfix code of an index: counters bound where the element was written
// become numbers, the others name a record of the foralls line (the last of
// that name). False for anything the evaluation cannot read.
bool compile_index(const base_expression* node, const counter_map& bound, const std::vector<range_data>& records,
                   std::vector<index_op>& code, size_t depth, size_t& deepest, index_fault& fault) {
    if (!node || depth >= max_index_stack) return false;
    deepest = std::max(deepest, depth + 1);
    auto name_op = [&](const bh::static_string_t<194>& name) {
        auto it = bound.find(name);
        if (it != bound.end()) {
            code.push_back({index_op::number, it->second});
            return true;
        }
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
        const bool chain = op == index_op::add || op == index_op::sub;
        if (x.size() < 2 || (!chain && x.size() != 2) ||
            !compile_index(x[0].get(), bound, records, code, depth, deepest, fault))
            return false;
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
    for (size_t k = 1; k < m->expressions.size(); ++k) {
        if (!compile_index(m->expressions[k].get(), bound, records, code, depth + 1, deepest, fault)) return false;
        code.push_back({op, 0});
    }
    return true;
}

// Value of an index code; false for a zero divisor or a value outside the
// signed 32-bit range.
bool run_index(const std::vector<index_op>& code, const int32_t* values, int32_t& out) {
    int64_t stack[max_index_stack + 1];
    size_t sp = 0;
    for (const index_op& o : code) {
        switch (o.kind) {
            case index_op::number: stack[sp++] = o.value; continue;
            case index_op::counter: stack[sp++] = values[o.value]; continue;
            default: break;
        }
        const int64_t b = stack[--sp];
        int64_t& a = stack[sp - 1];
        switch (o.kind) {
            case index_op::add: a += b; break;
            case index_op::sub: a -= b; break;
            case index_op::mul: a *= b; break;
            case index_op::pow: {
                // a ** b for b >= 0; a negative exponent has no integer value.
                if (b < 0) return false;
                int64_t r = 1;
                for (int64_t k = 0; k < b && r != 0 && !(r == 1 && a == 1); ++k) {
                    if (a == -1) {
                        r = b % 2 ? -1 : 1;
                        break;
                    }
                    r *= a;
                    if (!fits32(r)) return false;
                }
                a = r;
                break;
            }
            default:
                if (b == 0) return false;
                a /= b;
                break;
        }
        if (!fits32(a)) return false;
    }
    if (sp != 1) return false;
    out = static_cast<int32_t>(stack[0]);
    return true;
}

bool is_literal(const expr_ptr& e) {
    return e && (e->get_kind() == bxpr::BaseExpr::VAR || e->get_kind() == bxpr::BaseExpr::COMP);
}

}  // namespace

void compiler::fail(const std::string& reason) {
    if (!m_failed) m_fail_reason = reason;
    m_failed = true;
}

// ---- foralls ----

bool compiler::generate_foralls() {
    bh::events::timer timer;
    timer.start();
    if (!m_mission || !m_mission->foralls) return false;
    const foralls_stmt* fs = m_mission->foralls->as_foralls_stmt();
    if (!fs || fs->foralls.empty()) return false;
    for (const auto& r : fs->foralls) {
        range_data d;
        const bool valid = r && r->get_range_data(d);
        if (!valid || (d.kind == 1 && d.values.size() != 2)) {
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Compiler [%zd] cannot get data for foralls. %s",
                   static_cast<ssize_t>(m_id), valid ? "" : "(Foralls data is empty)");
            fail("foralls entry rejected");
            continue;
        }
        std::string name = d.name.c_str();
        if (name.size() > 2 && name.front() == '\'' && name.back() == '\'') d.name = name.substr(1, name.size() - 2);
        m_template_data.ranges.push_back(std::move(d));
    }
    timer.stop();
    if (auto metric = own_metric()) metric->time_generated_foralls = static_cast<uint64_t>(timer.elapsed_us());
    return true;
}

// ---- element references ----

bool compiler::element_name(const elem_array_expr* node, const counter_map& counters, std::string& name,
                            element_plan& plan, bool* term_dropped) {
    if (!node || !m_dictionary) return false;
    const var_specification* block = m_dictionary->find(node->name_arr.c_str());
    if (!block || node->name_arr.size() > 194) {
        fail("array <" + node->name_arr + "> is not declared");
        return false;
    }
    if (node->expressions.size() != block->declared_dims) {
        fail("array <" + node->name_arr + "> takes " + std::to_string(block->declared_dims) + " indexes");
        return false;
    }
    plan.block = static_cast<size_t>(block - m_dictionary->blocks.data());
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
        plan.indexes.push_back(std::move(code));
    }
    name += ")";
    plan.text = name;
    return true;
}

bool compiler::lone_element_exists(const element_plan& plan) const {
    // Indexes that hold a counter are resolved per iteration by the generation.
    bh::bh_vector<int> idx;
    for (const auto& code : plan.indexes) {
        int32_t v = 0;
        for (const index_op& o : code)
            if (o.kind == index_op::counter) return true;
        if (!run_index(code, nullptr, v)) return false;
        idx.push_back(v);
    }
    return m_dictionary->blocks[plan.block].get_inner_serial_index(idx) != no_index;
}

compiler::expr_ptr compiler::get_bx_from_element_array(const elem_array_expr* node, const counter_map& counters,
                                                        bool negate) {
    std::string name;
    element_plan plan;
    if (!element_name(node, counters, name, plan)) return {};
    bxpr::VarPtr var = m_context.get_var(name);
    if (!m_plan_of_var.count(var->id)) {
        m_plan_of_var.emplace(var->id, static_cast<int32_t>(m_plans.size()));
        m_plans.push_back(std::move(plan));
    }
    expr_ptr e = var;
    return negate ? bxpr::not_(e) : e;
}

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
    auto it = m_number_of_name.find(name);
    if (it != m_number_of_name.end()) return it->second;
    const int32_t n = m_aux_vars.get_variable();
    m_number_of_name.emplace(name, n);
    m_template_data.aux_names[n] = name;
    return n;
}

// ---- Boolean templates ----

compiler::expr_ptr compiler::get_bx_from_expr(const base_expression* node, counter_map& counters, polarity pol) {
    if (!node) {
        fail("an operand is missing");
        return {};
    }
    switch (node->type) {
        case expression_type::inequality: return compile_inequality(node->as_inequality(), counters, pol);
        case expression_type::bx_expression: return compile_bx_under_foralls(node->as_bx_expr(), counters, pol);
        case expression_type::element_array: return get_bx_from_element_array(node->as_elem_array_expr(), counters, false);
        case expression_type::logic: {
            const logic_expr* l = node->as_logic_expr();
            if (l && l->operation == logic_operation::neg && l->expressions.size() == 1) {
                expr_ptr c = get_bx_from_expr(l->expressions[0].get(), counters, flipped(pol));
                return c ? bxpr::not_(c) : expr_ptr{};
            }
            fail(std::string("unsupported operator <") + node->get_type_name() + ">");
            return {};
        }
        case expression_type::function: {
            const operation_expr* op = node->as_operation_expr();
            if (op && op->operation == operation_type::ranged && op->expressions.size() == 1)
                return get_bx_from_expr(op->expressions[0].get(), counters, pol);
            break;
        }
        default: break;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "No default parser for bx expressions with num: %d",
           static_cast<int>(node->type));
    fail(std::string("unsupported operand <") + node->get_type_name() + ">");
    return {};
}

compiler::expr_ptr compiler::compile_bx_under_foralls(const bx_expr* b, counter_map& counters, polarity pol) {
    if (!b) return {};
    if (b->bx_function == bx_function_type::ONE) return bxpr::one();
    if (b->bx_function == bx_function_type::ZERO) return bxpr::zero();
    if (b->expressions.empty()) {
        fail(std::string("<") + b->get_type_name() + "> has no operand");
        return {};
    }
    bxpr::ExprVec args;
    // The place of an argument: the antecedent of impl_s is negative, the
    // condition of ite_s and every operand of xor_s and eq_s stand both ways.
    auto place = [&](size_t k) {
        switch (b->bx_function) {
            case bx_function_type::impl_s: return k == 0 ? flipped(pol) : pol;
            case bx_function_type::ite_s: return k == 0 ? polarity::both : pol;
            case bx_function_type::xor_s:
            case bx_function_type::eq_s: return polarity::both;
            default: return pol;
        }
    };
    auto add = [&](const base_expression* n) {
        expr_ptr e = get_bx_from_expr(n, counters, place(args.size()));
        if (!e) return false;
        args.push_back(std::move(e));
        return true;
    };
    if (b->expressions.size() >= 2) {
        for (const auto& c : b->expressions)
            if (!add(c.get())) return {};
    } else {
        const base_expression* c = b->expressions[0].get();
        const operation_expr* op = c ? c->as_operation_expr() : nullptr;
        if (op && op->operation == operation_type::ranged && !op->ranges.empty()) {
            std::vector<range_data> records;
            if (!ranges_of(op->ranges, records) || op->expressions.size() != 1) {
                fail("unusable for part");
                return {};
            }
            const base_expression* body = op->expressions[0].get();
            if (!enumerate(records, 0, counters, [&] { return add(body); })) return {};
        } else if (op && op->operation == operation_type::ranged) {
            for (const auto& g : op->expressions)
                if (!add(g.get())) return {};
        } else if (c && c->type == expression_type::extract) {
            for (const auto& g : c->expressions)
                if (!add(g.get())) return {};
        } else if (!add(c)) {
            return {};
        }
    }
    switch (b->bx_function) {
        case bx_function_type::impl_s:
            if (args.size() != 2) break;
            return bxpr::impl_s(args[0], args[1]);
        case bx_function_type::ite_s:
            if (args.size() != 3) break;
            return bxpr::ite_s(args[0], args[1], args[2]);
        case bx_function_type::or_s: return args.empty() ? bxpr::zero() : bxpr::or_s(args);
        case bx_function_type::xor_s: return args.empty() ? bxpr::zero() : bxpr::xor_s(args);
        case bx_function_type::and_s: return args.empty() ? bxpr::zero() : bxpr::and_s(args);
        case bx_function_type::eq_s: return args.empty() ? bxpr::zero() : bxpr::eq_s(args);
        default:
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "unknown type operation (%d) range generate!",
                   static_cast<int>(b->bx_function));
            fail("unknown Boolean function");
            return {};
    }
    fail(std::string("<") + b->get_type_name() + "> takes " + (b->bx_function == bx_function_type::ite_s ? "3" : "2") +
         " operands, got " + std::to_string(args.size()));
    return {};
}

compiler::expr_ptr compiler::compile_ranged_sum(const operation_expr* node) {
    const operation_expr* op = node && node->operation == operation_type::sum && node->expressions.size() == 1 &&
                                       node->expressions[0]
                                   ? node->expressions[0]->as_operation_expr()
                                   : nullptr;
    if (!op || op->operation != operation_type::ranged || op->expressions.size() != 1 || !op->expressions[0] ||
        !op->expressions[0]->as_elem_array_expr()) {
        fail("unsupported formula <Sum>");
        return {};
    }
    std::vector<range_data> records;
    if (!ranges_of(op->ranges, records)) {
        fail("unusable for part");
        return {};
    }
    bxpr::ExprVec args;
    counter_map counters;
    const elem_array_expr* e = op->expressions[0]->as_elem_array_expr();
    // A soft sum to minimise prefers every element false, as a lone soft element does.
    const bool negate = m_type == type_expr::soft && m_params.minimization;
    const bool ok = enumerate(records, 0, counters, [&] {
        expr_ptr v = get_bx_from_element_array(e, counters, negate);
        if (!v) return false;
        args.push_back(std::move(v));
        return true;
    });
    if (!ok) return {};
    return bxpr::and_(args);
}

// ---- comparisons ----

bool compiler::collect_terms(const base_expression* node, counter_map& counters, int64_t scale,
                             std::map<int32_t, int64_t>& terms, int64_t& constant) {
    constexpr int64_t limit = int64_t(1) << 40;
    auto add_constant = [&](int64_t v) {
        constant += v * scale;
        if (constant > limit || constant < -limit) {
            fail("constant out of range");
            return false;
        }
        return true;
    };
    if (!node) {
        fail("an operand is missing");
        return false;
    }
    if (const elem_array_expr* e = node->as_elem_array_expr()) {
        const int32_t n = element_number(e, counters);
        if (n == -1) return true;
        if (n == 0) return false;
        int64_t& w = terms[n];
        w += scale;
        if (w > limit || w < -limit) {
            fail("weight out of range");
            return false;
        }
        return true;
    }
    if (node->as_var_stmt() || node->as_math_number() || node->as_math_var() || node->as_math_expr()) {
        std::optional<int32_t> v = eval_int(node, counter_lookup{nullptr, &counters, nullptr});
        const var_stmt* vs = node->as_var_stmt();
        const math_var* mv = node->as_math_var();
        const char* counter = vs && !vs->name.empty() ? vs->name.c_str() : mv ? mv->name.c_str() : nullptr;
        if (!v && counter) {
            // A counter used as a term that no enclosing sum binds: the term adds nothing.
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "m_cur_index_arr.find  get_name(%s) is wrong", counter);
            return true;
        }
        if (!v) {
            fail("a term is not a number");
            return false;
        }
        return add_constant(*v);
    }
    if (const logic_expr* l = node->as_logic_expr()) {
        const auto& x = l->expressions;
        switch (l->operation) {
            case logic_operation::minus:
            case logic_operation::plus: {
                if (x.empty()) break;
                // A unary minus negates; a longer chain subtracts every term after the first.
                const bool sub = l->operation == logic_operation::minus;
                for (size_t k = 0; k < x.size(); ++k) {
                    const int64_t s = sub && (k > 0 || x.size() == 1) ? -scale : scale;
                    if (!collect_terms(x[k].get(), counters, s, terms, constant)) return false;
                }
                return true;
            }
            case logic_operation::power: {
                // A coefficient such as 2 ** i: both operands are integers.
                std::optional<int32_t> v = eval_logic(l, counter_lookup{nullptr, &counters, nullptr});
                if (!v) {
                    fail("a power of terms that are not integers");
                    return false;
                }
                return add_constant(*v);
            }
            case logic_operation::multi: {
                if (x.size() != 2) break;
                // One factor must be a number.
                for (size_t k = 0; k < 2; ++k) {
                    // A factor that is not a number is tried as the other side.
                    std::map<int32_t, int64_t> t;
                    int64_t c = 0;
                    const bool was_failed = m_failed;
                    if (!collect_terms(x[k].get(), counters, 1, t, c)) {
                        if (!was_failed) {
                            m_failed = false;
                            m_fail_reason.clear();
                        }
                        continue;
                    }
                    if (!t.empty()) continue;
                    if (c > limit || c < -limit || (c != 0 && (scale > limit / (c < 0 ? -c : c) || -scale > limit / (c < 0 ? -c : c)))) {
                        fail("weight out of range");
                        return false;
                    }
                    return collect_terms(x[1 - k].get(), counters, scale * c, terms, constant);
                }
                fail("a product of two elements");
                return false;
            }
            default: break;
        }
        fail(std::string("unsupported operator <") + l->get_type_name() + "> in a sum");
        return false;
    }
    if (const operation_expr* op = node->as_operation_expr()) {
        if (op->operation == operation_type::sum && op->ranges.empty()) {
            for (const auto& c : op->expressions)
                if (!collect_terms(c.get(), counters, scale, terms, constant)) return false;
            return true;
        }
        if (op->operation == operation_type::sum || op->operation == operation_type::ranged) {
            if (op->ranges.empty()) {
                for (const auto& c : op->expressions)
                    if (!collect_terms(c.get(), counters, scale, terms, constant)) return false;
                return true;
            }
            std::vector<range_data> records;
            if (!ranges_of(op->ranges, records) || op->expressions.size() != 1) {
                fail("unusable for part");
                return false;
            }
            const base_expression* body = op->expressions[0].get();
            return enumerate(records, 0, counters,
                             [&] { return collect_terms(body, counters, scale, terms, constant); });
        }
    }
    if (node->type == expression_type::extract) {
        for (const auto& c : node->expressions)
            if (!collect_terms(c.get(), counters, scale, terms, constant)) return false;
        return true;
    }
    fail(std::string("unsupported term <") + node->get_type_name() + ">");
    return false;
}

std::vector<std::vector<int32_t>> compiler::encode_comparison(const std::vector<PBL::WeightedLit>& lits,
                                                               PBL::Comparator cmp, int64_t bound,
                                                               const inequality* q) {
    std::vector<std::vector<int32_t>> clauses;
    if (lits.empty()) {
        // A sum of constants alone: true adds no clause, false the empty one.
        const bool holds = cmp == PBL::Comparator::LEQ ? 0 <= bound : cmp == PBL::Comparator::GEQ ? 0 >= bound : bound == 0;
        if (!holds) clauses.emplace_back();
        return clauses;
    }
    auto config = std::make_shared<PBL::PBConfigClass>();
    config->pb_encoder = PBL::PB2CNF_PB_Encoder::ADDER;
    PBL::VectorClauseDatabase db(config);
    PBL::PBConstraint constraint = cmp == PBL::Comparator::BOTH ? PBL::PBConstraint(lits, cmp, bound, bound)
                                                                 : PBL::PBConstraint(lits, cmp, bound);
    PBL::PB2CNF pb2cnf(config);
    const int32_t before = m_aux_vars.get_biggest_returned_aux_var();
    pb2cnf.encode(constraint, db, m_aux_vars);
    if (db.get_clauses()) clauses = std::move(*db.get_clauses());
    if (auto metric = own_metric()) {
        auto q_metric = std::make_shared<inequality_metric>();
        bst_ptree tree;
        q->fill_short_tree(tree);
        tree.get_dump(q_metric->expr);
        constraint.to_string2(q_metric->pb_const);
        q_metric->added_pb = m_aux_vars.get_biggest_returned_aux_var() - before;
        metric->ineqs.push_back(std::move(q_metric));
    }
    return clauses;
}

bool compiler::has_auxiliaries(const std::vector<std::vector<int32_t>>& clauses) const {
    for (const auto& c : clauses)
        for (int32_t l : c)
            if (!m_template_data.aux_names.count(l < 0 ? -l : l)) return true;
    return false;
}

compiler::expr_ptr compiler::clauses_to_bx(const std::vector<std::vector<int32_t>>& clauses) {
    bxpr::ExprVec conj;
    conj.reserve(clauses.size());
    for (const auto& c : clauses) {
        bxpr::ExprVec lits_x;
        for (int32_t l : c) {
            const int32_t k = l < 0 ? -l : l;
            auto it = m_template_data.aux_names.find(k);
            std::string name;
            if (it != m_template_data.aux_names.end()) {
                name = it->second;
            } else {
                name = "pb_" + std::to_string(m_template_data.pb_var_count++);
                m_template_data.aux_names.emplace(k, name);
            }
            expr_ptr v = m_context.get_var(name);
            lits_x.push_back(l < 0 ? bxpr::not_(v) : v);
        }
        conj.push_back(bxpr::or_(lits_x));
    }
    return bxpr::and_(conj);
}

compiler::expr_ptr compiler::compile_inequality(const inequality* q, counter_map& counters, polarity pol) {
    if (!q) return {};
    if (q->type_ineq == inequality_type::none || static_cast<int>(q->type_ineq) > 5) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "In compiler [%zd] unknown inequlity (%d).",
               static_cast<ssize_t>(m_id), static_cast<int>(q->type_ineq));
        fail("unknown comparison");
        return {};
    }
    const math_number* rhs = q->value ? q->value->as_math_number() : nullptr;
    if (!rhs) {
        fail("the right side of a comparison is not a number");
        return {};
    }
    if (q->expressions.size() != 1) {
        fail("a comparison without its sum");
        return {};
    }
    std::map<int32_t, int64_t> terms;
    int64_t constant = 0;
    if (!collect_terms(q->expressions[0].get(), counters, 1, terms, constant)) return {};
    int64_t bound = rhs->const_value;
    PBL::Comparator cmp = PBL::Comparator::BOTH;
    switch (q->type_ineq) {
        case inequality_type::equal: cmp = PBL::Comparator::BOTH; break;
        case inequality_type::great: cmp = PBL::Comparator::GEQ; bound += 1; break;
        case inequality_type::geq: cmp = PBL::Comparator::GEQ; break;
        case inequality_type::less: cmp = PBL::Comparator::LEQ; bound -= 1; break;
        default: cmp = PBL::Comparator::LEQ; break;
    }
    bound -= constant;
    std::vector<PBL::WeightedLit> lits;
    for (const auto& [n, w] : terms)
        if (w != 0) lits.emplace_back(n, w);
    m_template_data.weighted_lits = lits;
    ++m_comparisons;

    // The encoding's auxiliaries make its clauses hold one way: some values of
    // them satisfy the clauses exactly when the comparison holds. That is
    // enough where the comparison stands positively; elsewhere the comparison
    // must be read through its complement, or defined both ways.
    std::vector<std::vector<int32_t>> clauses = encode_comparison(lits, cmp, bound, q);
    if (pol == polarity::positive || !has_auxiliaries(clauses)) return clauses_to_bx(clauses);
    using C = PBL::Comparator;
    if (pol == polarity::negative) {
        // ~(sum <= b) is sum >= b + 1, ~(sum >= b) is sum <= b - 1, ~(sum == b) either of them.
        bxpr::ExprVec parts;
        if (cmp != C::GEQ) parts.push_back(clauses_to_bx(encode_comparison(lits, C::GEQ, bound + 1, q)));
        if (cmp != C::LEQ) parts.push_back(clauses_to_bx(encode_comparison(lits, C::LEQ, bound - 1, q)));
        return bxpr::not_(parts.size() == 1 ? parts[0] : bxpr::or_(parts));
    }
    // Two-sided: a fresh literal d with d -> comparison and ~d -> complement,
    // both at the top of the template.
    auto define = [&](C side, std::vector<std::vector<int32_t>> holds) {
        std::vector<std::vector<int32_t>> fails =
            encode_comparison(lits, side == C::LEQ ? C::GEQ : C::LEQ, side == C::LEQ ? bound + 1 : bound - 1, q);
        const int32_t d = m_aux_vars.get_variable();
        std::vector<std::vector<int32_t>> both;
        both.reserve(holds.size() + fails.size() + 1);
        for (auto& c : holds) {
            c.push_back(-d);
            both.push_back(std::move(c));
        }
        for (auto& c : fails) {
            c.push_back(d);
            both.push_back(std::move(c));
        }
        m_definitions.push_back(clauses_to_bx(both));
        auto it = m_template_data.aux_names.find(d);
        if (it == m_template_data.aux_names.end())
            it = m_template_data.aux_names.emplace(d, "pb_" + std::to_string(m_template_data.pb_var_count++)).first;
        return expr_ptr(m_context.get_var(it->second));
    };
    if (cmp != C::BOTH) return define(cmp, std::move(clauses));
    return bxpr::and_({define(C::LEQ, encode_comparison(lits, C::LEQ, bound, q)),
                       define(C::GEQ, encode_comparison(lits, C::GEQ, bound, q))});
}

// ---- the whole template ----

compiler::expr_ptr compiler::compile_node(const base_expression* node) {
    if (!node) {
        fail("no formula");
        return {};
    }
    counter_map counters;
    switch (node->type) {
        case expression_type::foralls_stmt: {
            const foralls_stmt* fs = node->as_foralls_stmt();
            return compile_node(fs ? fs->expression.get() : nullptr);
        }
        case expression_type::element_array: {
            const elem_array_expr* e = node->as_elem_array_expr();
            expr_ptr v = get_bx_from_element_array(e, counters, m_type == type_expr::soft && m_params.minimization);
            if (!v || !lone_element_exists(m_plans.back())) {
                std::string text = e ? e->name_arr : std::string();
                if (v) {
                    text = m_plans.back().text;
                } else if (e) {
                    text += "(";
                    for (size_t k = 0; k < e->expressions.size(); ++k) {
                        if (k) text += ",";
                        index_text(e->expressions[k].get(), counter_lookup{nullptr, &counters, nullptr}, text);
                    }
                    text += ")";
                }
                BH_LOG(bh::logs::error, bh::logs::unit_encd, "Compiling element array: invalid index for var: %s", text);
                fail("the element <" + text + "> does not exist");
                return {};
            }
            return v;
        }
        case expression_type::inequality:
        case expression_type::bx_expression:
        case expression_type::logic: return get_bx_from_expr(node, counters, polarity::positive);
        case expression_type::function: return compile_ranged_sum(node->as_operation_expr());
        default: break;
    }
    fail(std::string("unsupported formula <") + node->get_type_name() + ">");
    return {};
}

bool compiler::build_clause_plans() {
    const expr_ptr& t = m_template_data.template_expr;
    bxpr::ExprVec clauses;
    auto op = std::dynamic_pointer_cast<const bxpr::Operator>(t);
    if (op && t->get_kind() == bxpr::BaseExpr::AND)
        clauses = op->get_args();
    else
        clauses.push_back(t);
    auto literal = [&](const expr_ptr& e, literal_plan& lp) {
        auto lit = std::dynamic_pointer_cast<const bxpr::Literal>(e);
        if (!lit) return false;
        lp.negative = e->get_kind() == bxpr::BaseExpr::COMP;
        bxpr::LitPtr var = lit->positive_literal();
        if (!var) return false;
        auto it = m_plan_of_var.find(var->id);
        if (it != m_plan_of_var.end()) {
            lp.kind = literal_plan::element;
            lp.ref = it->second;
            return true;
        }
        std::string name;
        var->ctx_name(name);
        const bool pb = name.rfind("pb_", 0) == 0;
        const bool bx = name.rfind("bx_", 0) == 0;
        if (!pb && !bx) {
            // Every variable of a template is an element with its plan or an
            // auxiliary pb_<n> or bx_<n>; anything else cannot be numbered.
            if (name.empty())
                BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unknown variable string: <%s>", name);
            else if (name.find('(') == std::string::npos && name.find('_') == std::string::npos)
                BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unknown format variable (%zd)", ssize_t(-1));
            return false;
        }
        const std::string digits = name.substr(3);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        lp.kind = pb ? literal_plan::pb_aux : literal_plan::bx_aux;
        lp.ref = std::stoi(digits);
        if (bx && lp.ref + 1 > m_template_data.bx_var_count) m_template_data.bx_var_count = lp.ref + 1;
        return true;
    };
    m_clause_plans.clear();
    m_hard_plans.clear();
    m_always_false = false;
    m_template_data.bx_var_count = 0;
    for (const auto& c : clauses) {
        clause_plan cp;
        const auto kind = c->get_kind();
        if (kind == bxpr::BaseExpr::ONE) continue;
        if (kind == bxpr::BaseExpr::ZERO) {
            m_always_false = true;
            continue;
        }
        if (is_literal(c)) {
            literal_plan lp;
            if (!literal(c, lp)) return false;
            cp.push_back(lp);
        } else if (kind == bxpr::BaseExpr::OR) {
            auto o = std::dynamic_pointer_cast<const bxpr::Operator>(c);
            if (!o) return false;
            bool holds = false;
            for (const auto& a : o->get_args()) {
                if (a->get_kind() == bxpr::BaseExpr::ZERO) continue;
                if (a->get_kind() == bxpr::BaseExpr::ONE) {
                    holds = true;
                    break;
                }
                literal_plan lp;
                if (!literal(a, lp)) return false;
                cp.push_back(lp);
            }
            if (holds) continue;
            if (cp.empty()) {
                m_always_false = true;
                continue;
            }
        } else {
            return false;
        }
        m_clause_plans.push_back(std::move(cp));
    }
    if (m_always_false) {
        // One auxiliary v per iteration stands for the false clause: a hard
        // constraint gets v and ~v, a soft one the soft v with the hard ~v.
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Constraint [%zd] is always false: %s",
               static_cast<ssize_t>(m_id), m_text);
        m_template_data.pb_var_count = 1;
        m_template_data.bx_var_count = 0;
        const literal_plan v{literal_plan::pb_aux, false, 0};
        const literal_plan not_v{literal_plan::pb_aux, true, 0};
        m_clause_plans = {{v}};
        if (m_type == type_expr::soft)
            m_hard_plans = {{not_v}};
        else
            m_clause_plans.push_back({not_v});
        return true;
    }
    const bool auxiliaries = m_template_data.pb_var_count + m_template_data.bx_var_count > 0;
    if (m_type == type_expr::soft && (auxiliaries || (m_comparisons > 0 && m_clause_plans.size() > 1))) {
        // A soft constraint with auxiliaries, or a comparison whose encoding
        // took several clauses, is paid once when it fails: its clauses
        // become hard under a relaxation literal r (r -> clause), and r is the soft clause.
        const int32_t r = m_template_data.pb_var_count++;
        m_hard_plans = std::move(m_clause_plans);
        for (auto& cp : m_hard_plans) cp.push_back({literal_plan::pb_aux, true, r});
        m_clause_plans = {{literal_plan{literal_plan::pb_aux, false, r}}};
    }
    return true;
}

bool compiler::compile() {
    bh::events::timer timer;
    timer.start();
    if (m_failed || !m_mission || !m_mission->formula || !m_ast_checked) {
        if (!m_failed) fail("not parsed");
        return false;
    }
    for (const auto& r : m_template_data.ranges)
        if (r.values.empty()) return false;
    m_definitions.clear();
    m_comparisons = 0;
    expr_ptr t = compile_node(m_mission->formula.get());
    if (!t || m_failed) {
        if (!m_failed) fail("no template");
        m_template_data.template_expr.reset();
        return false;
    }
    if (!m_result_file.empty()) {
        std::string text;
        t->op_lsh(text);
        util::append_text_to_file(m_result_file, text + "\n");
    }
    const std::shared_ptr<constraint_metric> metric = own_metric();
    if (metric && m_metrics->level >= debug) t->op_lsh(metric->template_non_simply);
    if (m_params.enable_simplification) t = t->simplify();
    if (m_params.enable_tseytin && m_mission->formula->type != expression_type::inequality) {
        t = t->tseytin(m_context, "bx");
        if (!m_result_file.empty()) {
            std::string text;
            t->op_lsh(text);
            util::append_text_to_file(m_result_file, text + "\n");
        }
    }
    const auto kind = t->get_kind();
    if (!m_definitions.empty() && kind != bxpr::BaseExpr::ONE && kind != bxpr::BaseExpr::ZERO) {
        // The definitions of two-sided comparisons join the template's clauses.
        bxpr::ExprVec parts;
        auto add_clauses = [&parts](const expr_ptr& e) {
            auto op = std::dynamic_pointer_cast<const bxpr::Operator>(e);
            if (op && e->get_kind() == bxpr::BaseExpr::AND)
                parts.insert(parts.end(), op->get_args().begin(), op->get_args().end());
            else
                parts.push_back(e);
        };
        add_clauses(t);
        for (const auto& d : m_definitions) add_clauses(d);
        t = bxpr::and_(parts);
    }
    if (t->get_kind() == bxpr::BaseExpr::ONE) {
        m_template_data.template_expr.reset();
        return true;
    }
    m_template_data.template_expr = t;
    if (!build_clause_plans()) {
        fail("the template is not in clause form");
        m_template_data.template_expr.reset();
        return false;
    }
    // Auxiliary numbers over all iterations.
    const uint64_t combos = combination_count(m_template_data.ranges);
    const int64_t per = int64_t(m_template_data.pb_var_count) + m_template_data.bx_var_count;
    if (per > 0 && combos > uint64_t(INT32_MAX) / uint64_t(per)) {
        fail("too many auxiliary variables");
        m_template_data.template_expr.reset();
        return false;
    }
    m_template_data.demand = static_cast<int32_t>(per * static_cast<int64_t>(combos));
    timer.stop();
    if (metric) {
        if (m_metrics->level >= debug) t->op_lsh(metric->template_text);
        metric->time_generated_templates = static_cast<uint64_t>(timer.elapsed_us());
    }
    return true;
}

// ---- generation ----

namespace {

// Clauses of a run of consecutive iterations, each closed by 0; generation of
// the run stops at its first unresolved element.
struct iteration_block {
    std::vector<int32_t> lits;
    std::vector<int32_t> hard;  // clauses that are hard whatever the constraint's kind
    size_t clause_count = 0;
    std::string error;
};

}  // namespace

int64_t aux_var_number(const template_data& layout, uint64_t element_count, int64_t iteration, bool tseytin,
                       int32_t n) {
    const int64_t a = layout.pb_var_count;
    const int64_t b = layout.bx_var_count;
    return (a + b) * iteration + (tseytin ? a : 0) + layout.offset + int64_t(element_count) + n;
}

std::string aux_var_name(bool tseytin, size_t id, int64_t iteration, int32_t n) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%s[%d,%d,%d]", tseytin ? "_bxpr_aux" : "_pbct_aux",
                                     static_cast<int32_t>(id), static_cast<int32_t>(iteration), n);
    return std::string(text, static_cast<size_t>(std::clamp(length, 0, 194)));
}

int64_t compiler::variable_number(const literal_plan& lp, const int32_t* counters, uint64_t total, size_t iteration,
                                  bh::bh_vector<int>& idx) const {
    if (lp.kind != literal_plan::element)
        return aux_var_number(m_template_data, total, int64_t(iteration), lp.kind == literal_plan::bx_aux, lp.ref);
    const element_plan& p = m_plans[static_cast<size_t>(lp.ref)];
    idx.clear();
    for (const auto& code : p.indexes) {
        int32_t v = 0;
        if (!run_index(code, counters, v)) return -1;
        idx.push_back(v);
    }
    const var_specification& block = m_dictionary->blocks[p.block];
    const uint64_t inner = block.get_inner_serial_index(idx);
    return inner == no_index ? -1 : int64_t(block.base_serial + inner);
}

void compiler::record_iterations(constraint_metric& metric, const std::vector<int32_t>& values, size_t width,
                                 size_t iterations) const {
    // Every iteration instantiates the same clause plans: its clause sizes and
    // literal counts are those of the plans. Pairs: elements, Tseytin and PB
    // auxiliaries; the first entry counts positive uses.
    auto shape = std::make_shared<constraint_iteration_metric>();
    for (const auto& cp : m_clause_plans) {
        shape->add_clause_size(static_cast<int32_t>(cp.size()));
        for (const auto& lp : cp) {
            const size_t pair = lp.kind == literal_plan::element ? 0 : lp.kind == literal_plan::bx_aux ? 2 : 4;
            ++shape->var_counters[pair + (lp.negative ? 1 : 0)];
        }
    }
    const bool texts = m_metrics->level >= deep_debug;
    const uint64_t total = m_dictionary->get_element_count();
    bh::bh_vector<int> idx;
    metric.iterations.reserve(metric.iterations.size() + iterations);
    for (size_t it = 0; it < iterations; ++it) {
        auto one = texts ? std::make_shared<constraint_iteration_metric>(*shape) : shape;
        if (texts) {
            const int32_t* counters = values.data() + it * width;
            for (size_t k = 0; k < width; ++k) one->known_indexes[m_template_data.ranges[k].name] = counters[k];
            for (const auto& cp : m_clause_plans) {
                std::string text;
                text.reserve(128);
                for (const auto& lp : cp) {
                    const int64_t g = variable_number(lp, counters, total, it, idx);
                    text += std::to_string(lp.negative ? -g : g);
                    text += "(";
                    if (lp.kind == literal_plan::element)
                        text += m_plans[static_cast<size_t>(lp.ref)].text;
                    else
                        text += (lp.kind == literal_plan::pb_aux ? "pb_" : "bx_") + std::to_string(lp.ref);
                    text += ") ";
                }
                one->iteration.push_back(std::move(text));
            }
        }
        metric.add_iteration(one);
    }
}

bool compiler::generate_all_constraints() {
    bh::events::timer timer;
    timer.start();
    if (m_failed || !m_template_data.template_expr || !m_dictionary) return false;
    const auto& records = m_template_data.ranges;
    for (const auto& r : records)
        if (r.kind == 0) {
            // The foralls stage stores no such record; only a caller's own can be one.
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "Foralls not init. (type == none)");
            fail("a counter without its kind");
            return false;
        }
    for (const auto& r : records)
        if (r.values.empty()) return true;
    if (!m_clauses.empty()) return true;
    const uint64_t combos = combination_count(records);
    if (combos == 0) return false;
    const size_t width = records.size();
    if (combos > (uint64_t(1) << 31) || !bh::sys::can_reserve(combos * (width * sizeof(int32_t) + 64))) {
        fail("too many counter combinations");
        return false;
    }
    // Counter values of every combination, one row each; the last record varies fastest.
    std::vector<int32_t> values(static_cast<size_t>(combos) * width);
    std::vector<int32_t> current(width, 0);
    size_t row = 0;
    std::function<void(size_t)> expand = [&](size_t at) {
        if (at == width) {
            std::copy(current.begin(), current.end(), values.begin() + static_cast<std::ptrdiff_t>(row * width));
            ++row;
            return;
        }
        const range_data& r = records[at];
        if (r.kind == 1)
            for (int64_t v = r.values[0]; v < r.values[1]; ++v) {
                current[at] = static_cast<int32_t>(v);
                expand(at + 1);
            }
        else
            for (int32_t v : r.values) {
                current[at] = v;
                expand(at + 1);
            }
    };
    expand(0);

    const uint64_t total = m_dictionary->get_element_count();
    const auto& blocks = m_dictionary->blocks;
    size_t per_iteration = 0;
    for (const auto& cp : m_clause_plans) per_iteration += cp.size() + 1;
    size_t hard_per_iteration = 0;
    for (const auto& cp : m_hard_plans) hard_per_iteration += cp.size() + 1;

    auto run = [&](size_t first, size_t last, iteration_block& out) {
        out.lits.reserve(out.lits.size() + (last - first) * per_iteration);
        out.hard.reserve(out.hard.size() + (last - first) * hard_per_iteration);
        bh::bh_vector<int> idx;
        for (size_t it = first; it < last; ++it) {
            const int32_t* counters = values.data() + it * width;
            for (size_t k = 0; k < m_hard_plans.size() + m_clause_plans.size(); ++k) {
                const bool extra = k < m_hard_plans.size();
                const clause_plan& cp = extra ? m_hard_plans[k] : m_clause_plans[k - m_hard_plans.size()];
                std::vector<int32_t>& lits = extra ? out.hard : out.lits;
                const bool sorted = extra || m_type == type_expr::hard;
                const size_t start = lits.size();
                for (const auto& lp : cp) {
                    const int64_t g = variable_number(lp, counters, total, it, idx);
                    if (g < 0) {
                        const element_plan& p = m_plans[static_cast<size_t>(lp.ref)];
                        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Invalid var index (%zd)", ssize_t(-1));
                        const char* form = cp.size() == 1
                                               ? (lp.negative ? "Generating constraint iteration (IS_COMP arg): "
                                                              : "Generating constraint iteration (IS_VAR arg): ")
                                               : (lp.negative ? "Generating constraint iteration (IS_COMP): "
                                                              : "Generating constraint iteration (IS_VAR): ");
                        BH_LOG(bh::logs::error, bh::logs::unit_encd, "%sinvalid index for var: %s", form, p.text);
                        out.error = std::string("unresolved element of <") + blocks[p.block].name.c_str() +
                                    "> in iteration " + std::to_string(it);
                        return;
                    }
                    if (g <= 0 || g > INT32_MAX) {
                        out.error = "variable number out of range";
                        return;
                    }
                    lits.push_back(lp.negative ? -static_cast<int32_t>(g) : static_cast<int32_t>(g));
                }
                if (sorted)
                    std::sort(lits.begin() + static_cast<std::ptrdiff_t>(start), lits.end(),
                              [](int32_t a, int32_t b) { return std::abs(a) < std::abs(b); });
                lits.push_back(0);
                if (!extra) ++out.clause_count;
            }
        }
    };

    const size_t iterations = static_cast<size_t>(combos);
    const int32_t n = m_params.constraint_threads;
    size_t clauses = 0;
    if (n <= 1 || iterations < 2) {
        iteration_block out;
        out.lits.swap(m_clauses);
        out.hard.swap(m_hard_clauses);
        run(0, iterations, out);
        if (!out.error.empty()) {
            std::vector<int32_t>().swap(m_clauses);
            std::vector<int32_t>().swap(m_hard_clauses);
            fail(out.error);
            return false;
        }
        m_clauses.swap(out.lits);
        m_hard_clauses.swap(out.hard);
        clauses = out.clause_count;
    } else {
        // Iterations go to the workers in blocks, so that small iterations
        // do not pay for one task each.
        const size_t chunk = std::max<size_t>(1, iterations / (size_t(n) * 8));
        std::vector<iteration_block> parts((iterations + chunk - 1) / chunk);
        // On the shared pool, at most n blocks at once; the waiting thread runs blocks too.
        bh::threads::bhthread_pool& pool = *bh::threads::current_thread_manager()->get_thread_pool();
        pool.reserve(static_cast<uint32_t>(n));
        bh::threads::task_group group(static_cast<uint32_t>(n));
        for (size_t first = 0; first < iterations; first += chunk) {
            const size_t last = std::min(iterations, first + chunk);
            iteration_block* out = &parts[first / chunk];
            pool.add_task("generate_constraint_task_" + std::to_string(first), [&run, first, last, out] {
                run(first, last, *out);
            }, group);
        }
        pool.wait_group(group);
        size_t count = 0;
        size_t hard_count = 0;
        for (const auto& part : parts) {
            if (!part.error.empty()) {
                fail(part.error);
                return false;
            }
            count += part.lits.size();
            hard_count += part.hard.size();
            clauses += part.clause_count;
        }
        m_clauses.reserve(count);
        m_hard_clauses.reserve(hard_count);
        for (auto& part : parts) {
            m_clauses.insert(m_clauses.end(), part.lits.begin(), part.lits.end());
            m_hard_clauses.insert(m_hard_clauses.end(), part.hard.begin(), part.hard.end());
            std::vector<int32_t>().swap(part.lits);
            std::vector<int32_t>().swap(part.hard);
        }
    }
    m_clause_count = clauses;
    if (m_params.create_aux_names && m_dictionary->mapping) {
        // Each auxiliary a clause uses, named once per iteration.
        std::set<std::pair<bool, int32_t>> used;
        for (const auto* plans : {&m_clause_plans, &m_hard_plans})
            for (const auto& cp : *plans)
                for (const auto& lp : cp)
                    if (lp.kind == literal_plan::pb_aux || lp.kind == literal_plan::bx_aux)
                        used.emplace(lp.kind == literal_plan::bx_aux, lp.ref);
        for (size_t it = 0; it < iterations && !used.empty(); ++it)
            for (const auto& [tseytin, number] : used)
                m_dictionary->mapping->add_var(
                    aux_var_name(tseytin, m_id, int64_t(it), number),
                    uint64_t(aux_var_number(m_template_data, total, int64_t(it), tseytin, number)));
    }
    if (auto metric = own_metric()) record_iterations(*metric, values, width, iterations);
    if (!m_var_indexes_file.empty()) {
        std::string line;
        for (const auto& r : records) {
            r.to_string(line);
            line += "; ";
        }
        util::append_text_to_file(m_var_indexes_file, line + "\n");
    }
    timer.stop();
    if (auto metric = own_metric()) metric->time_generated_constraints = static_cast<uint64_t>(timer.elapsed_us());
    // A false template ends its generation with false, its contradiction stored.
    return !m_always_false && !m_clauses.empty();
}

}  // namespace bh::enc
