// Compilation of a constraint's expression tree into clause templates: the
// foralls records, the Boolean template of a formula, the comparisons
// through their PB encoding, and the clause plans of the whole template.
// Indexes and element references are in template_index.cpp, the generation
// of the clauses per counter combination in template_clauses.cpp, and the
// templates kept across combinations (a template whose numbers read the
// foralls counters) in template_cache.cpp.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <functional>
#include <optional>
#include <set>

#include "encoder/gen/template_index.h"
#include "encoder/parse/compiler.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "pbl/pb2cnf.h"
#include "pbl/pb_config.h"

namespace bh::enc {

using namespace index_eval;

namespace {

using expr_ptr = std::shared_ptr<const bxpr::BaseExpr>;

// Depth-first enumeration of a comprehension's ranges, the first outermost;
// each range is read with the counters of those around it bound (`read`
// fills its record), and `step` runs once per full combination and stops the
// walk by returning false.
template <typename R, typename F>
bool enumerate(const std::vector<expression_ptr>& ranges, size_t at, counter_map& counters, R&& read, F&& step) {
    // All counters are bound here. With no ranges at all the step still runs once.
    if (at == ranges.size()) return step();
    range_data r;
    // A bound that cannot be read ends the whole walk with false, just as a refusing step does, so
    // a caller sees one kind of failure.
    if (!read(ranges[at], counters, r)) return false;
    auto visit = [&](int32_t v) {
        auto it = counters.find(r.name);
        // An inner counter may reuse the name of one bound outside. Its old value is put back
        // after the visit, so in a comprehension over i inside another over i, the outer i is
        // intact when the inner loop ends.
        const std::optional<int32_t> saved = it == counters.end() ? std::nullopt : std::optional<int32_t>(it->second);
        counters[r.name] = v;
        // The next range is read only now, with this value bound, which is what lets an inner
        // bound depend on an outer counter.
        const bool go_on = enumerate(ranges, at + 1, counters, read, step);
        if (saved)
            counters[r.name] = *saved;
        else
            counters.erase(r.name);
        return go_on;
    };
    if (r.kind == 1) {
        // The upper end is excluded. A range such as (2, 2) runs no step and still counts as a
        // success; whether an empty comprehension is acceptable is left to the caller.
        for (int64_t v = r.values[0]; v < r.values[1]; ++v)
            if (!visit(static_cast<int32_t>(v))) return false;
    } else {
        for (int32_t v : r.values)
            if (!visit(v)) return false;
    }
    return true;
}

bool is_literal(const expr_ptr& e) {
    return e && (e->get_kind() == bxpr::BaseExpr::VAR || e->get_kind() == bxpr::BaseExpr::COMP);
}

// Whether a node names an element: an element reference, or a call (of an
// array that is not declared, say) below it.
bool holds_element(const base_expression* node) {
    if (!node) return false;
    // The node counts without a look below it, so a Sum counts as holding an element even if its
    // terms are plain numbers.
    if (node->as_elem_array_expr() || node->as_operation_expr()) return true;
    for (const auto& c : node->expressions)
        if (holds_element(c.get())) return true;
    return false;
}

// The first name of a number that the counters do not bind, or null.
const bh::static_string_t<194>* unbound_name(const base_expression* node, const counter_lookup& counters) {
    // Searches the operands from left to right. The result points into the tree, so it is good
    // only as long as the node is.
    if (!node) return nullptr;
    const bh::static_string_t<194>* name = nullptr;
    if (const math_var* v = node->as_math_var()) name = &v->name;
    // A var_stmt without a name carries a value, not a counter, so it is passed over here;
    // holds_no_value looks at those.
    if (const var_stmt* v = node->as_var_stmt(); v && !v->name.empty()) name = &v->name;
    if (name) return counters.find(*name) ? nullptr : name;
    for (const auto& c : node->expressions)
        if (const auto* n = unbound_name(c.get(), counters)) return n;
    return nullptr;
}

// Whether a number holds the marker of no value or a division.
bool holds_no_value(const base_expression* node) {
    if (!node) return false;
    if (const var_stmt* v = node->as_var_stmt(); v && v->name.empty()) {
        const int32_t* i = std::get_if<int32_t>(&v->value);
        return !i || *i == no_value;
    }
    for (const auto& c : node->expressions)
        if (holds_no_value(c.get())) return true;
    return false;
}

bool holds_division(const base_expression* node) {
    if (!node) return false;
    if (const logic_expr* l = node->as_logic_expr(); l && l->operation == logic_operation::div) return true;
    // A division of numbers needs a second operand; a node marked as one with a single operand
    // does not count.
    if (const math_expr* m = node->as_math_expr(); m && m->operation == math_operation::div && m->expressions.size() > 1)
        return true;
    for (const auto& c : node->expressions)
        if (holds_division(c.get())) return true;
    return false;
}

}  // namespace

void compiler::fail(const std::string& reason) {
    // The first reason is kept, since later failures are often only the consequence of it. Code
    // that takes a failure back, such as the trial of a factor in a product, must clear both the
    // flag and the reason.
    if (!m_failed) m_fail_reason = reason;
    m_failed = true;
}

// Names why eval_int gave no value for a number, so it is meant to be called after such a failure.
// The tests go from the most specific cause to the least: an unbound name, the marker of no value,
// a division, and otherwise a result out of range.
std::string compiler::number_fault(const base_expression* node, const counter_map& counters) {
    if (const bh::static_string_t<194>* name = unbound_name(node, numbers(counters))) {
        // Reached for a foralls counter only while m_forall_values does not bind it, which is
        // during the first attempt of compile(). The flag set here is what makes compile() try
        // again per combination instead of giving up.
        for (const auto& r : m_template_data.ranges)
            if (r.name == *name) {
                // Compiled again once per combination of the counters.
                m_reads_counter_values = true;
                return std::string("counter <") + name->c_str() + "> read as a number";
            }
        // No enclosing sum or foralls line binds it: logged as the pb compiler
        // always has, and the constraint is refused rather than read with 0.
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "m_cur_index_arr.find  get_name(%s) is wrong", name->c_str());
        return std::string("counter <") + name->c_str() + "> in a number is bound nowhere";
    }
    if (holds_no_value(node))
        return "the number 2147483647 (2^31 - 1) is the encoder's mark of no value: numbers run from -2^31 to "
               "2^31 - 2";
    if (holds_division(node)) return "a division in a number (coefficients, constant terms and bounds are integers)";
    return out_of_range_reason;
}

std::string compiler::undeclared_call(const operation_expr* op) const {
    if (m_dictionary) return m_dictionary->undeclared_reason(op->operation_name);
    return "array <" + op->operation_name + "> is not declared";
}

// ---- foralls ----

bool compiler::collect_range_data(const std::vector<expression_ptr>& ranges, std::vector<range_data>& out) {
    // Stops at the first entry that cannot be used and leaves the records read before it in out.
    // Kind 1 is a range given by its two bounds, kind 2 a list of values.
    for (const auto& n : ranges) {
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

// Reads one for clause with the counters bound around it into a record of plain numbers. A list
// without values is refused, while a range of equal bounds has its two numbers and passes as an
// empty one.
bool compiler::comprehension_record(const expression_ptr& n, const counter_map& counters, range_data& d) {
    const range* r = n ? n->as_range() : nullptr;
    if (r) {
        d.kind = r->range_kind;
        d.name = r->name;
        // Bounds may read counters bound around the comprehension and those of its earlier for clauses.
        for (const auto& e : r->elements) {
            if (!e) continue;
            // With a bound like range(0, i) the number of terms changes from one combination to
            // the next, so the recorded programs of the first cannot stand for the others. The
            // flag turns the reuse of templates off.
            if (reads_forall(e.get(), counters)) m_shape_reads_counters = true;
            const std::optional<int32_t> v = eval_int(e.get(), numbers(counters));
            if (!v) {
                fail(number_fault(e.get(), counters));
                return false;
            }
            d.values.push_back(*v);
        }
    }
    if (!r || d.name.empty() || d.values.empty() || (d.kind == 1 && d.values.size() != 2) ||
        (d.kind != 1 && d.kind != 2)) {
        fail("unusable for part");
        return false;
    }
    return true;
}

namespace {

// Whether a foralls entry holds only written numbers.
bool plain_entry(const range& r) {
    range_data d;
    if (!r.get_range_data(d)) return false;
    size_t written = 0;
    for (const auto& e : r.elements) written += e ? 1 : 0;
    // An element that is there but gives no value, such as another counter, makes the two counts
    // differ; the foralls line is then written out row by row.
    return d.values.size() == written;
}

std::string strip_quotes(const std::string& name) {
    // Turns 'i' with its quotes into i, the form in which numbers refer to the counter. A name of
    // two quotes alone is left as it is.
    return name.size() > 2 && name.front() == '\'' && name.back() == '\'' ? name.substr(1, name.size() - 2) : name;
}

}  // namespace

// Fills the counters' records from the foralls line. If the entries hold only written numbers, the
// records are enough and the rows are their product; otherwise expand_foralls writes the rows.
// True says that a foralls line was there, while a rejected entry is reported through m_failed,
// which compile() looks at first.
bool compiler::generate_foralls() {
    bh::events::timer timer;
    timer.start();
    // A second generate_cnf of a kept constraint reads its foralls again.
    m_template_data.ranges.clear();
    m_template_data.rows.clear();
    m_template_data.explicit_rows = false;
    if (!m_mission || !m_mission->foralls) return false;
    const foralls_stmt* fs = m_mission->foralls->as_foralls_stmt();
    if (!fs || fs->foralls.empty()) return false;
    bool plain = true;
    // A missing entry passes this test and is rejected by the loop below, so it gets the same
    // warning as an unusable one.
    for (const auto& r : fs->foralls) plain = plain && (!r || plain_entry(*r));
    if (!plain) return expand_foralls(*fs);
    for (const auto& r : fs->foralls) {
        range_data d;
        const bool valid = r && r->get_range_data(d);
        if (!valid || (d.kind == 1 && d.values.size() != 2)) {
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Compiler [%zd] cannot get data for foralls. %s",
                   static_cast<ssize_t>(m_id), valid ? "" : "(Foralls data is empty)");
            fail("foralls entry rejected");
            continue;
        }
        d.name = strip_quotes(d.name.c_str());
        m_template_data.ranges.push_back(std::move(d));
    }
    timer.stop();
    if (auto metric = own_metric()) metric->time_generated_foralls = static_cast<uint64_t>(timer.elapsed_us());
    return true;
}

bool compiler::expand_foralls(const foralls_stmt& fs) {
    // An entry reads the counters before it ('j': range(0, i)): the
    // combinations are written out row by row, as nested loops give them.
    const size_t width = fs.foralls.size();
    // Collects per counter the values that occur in some row. They become the counter's record at
    // the end, sorted and without repeats.
    std::vector<std::set<int32_t>> taken(width);
    for (const auto& r : fs.foralls) {
        range_data d;
        // Kind 2, a list: what a counter takes may have gaps, so it cannot be given by two bounds.
        d.kind = 2;
        if (r) d.name = strip_quotes(r->name.c_str());
        m_template_data.ranges.push_back(std::move(d));
    }
    constexpr size_t max_rows = size_t(1) << 26;
    std::vector<int32_t> row(width, 0);
    counter_map counters;
    std::vector<int32_t>& rows = m_template_data.rows;
    std::function<bool(size_t)> expand = [&](size_t at) {
        if (at == width) {
            // The width is at least 1 here, as generate_foralls turns away a line without entries.
            // The limit is tested before the row is added.
            if (rows.size() / width >= max_rows) {
                fail("too many counter combinations");
                return false;
            }
            rows.insert(rows.end(), row.begin(), row.end());
            for (size_t k = 0; k < width; ++k) taken[k].insert(row[k]);
            return true;
        }
        const range* r = fs.foralls[at].get();
        const bh::static_string_t<194>& name = m_template_data.ranges[at].name;
        std::vector<int32_t> values;
        for (const auto& e : r ? r->elements : std::vector<expression_ptr>{}) {
            if (!e) continue;
            // Only the counters to the left of this entry are bound, so an entry that reads a
            // later one, or itself, fails here and is named in the message.
            const std::optional<int32_t> v = eval_int(e.get(), counter_lookup{nullptr, &counters, nullptr});
            if (!v) {
                const bh::static_string_t<194>* unbound = unbound_name(e.get(), counter_lookup{nullptr, &counters, nullptr});
                fail(unbound ? std::string("counter <") + unbound->c_str() + "> in the foralls entry of <" +
                                   name.c_str() + "> is not bound before it"
                             : std::string("the foralls entry of <") + name.c_str() + "> has no value");
                return false;
            }
            values.push_back(*v);
        }
        if (!r || name.empty() || (r->range_kind == 1 && values.size() != 2) || (r->range_kind != 1 && r->range_kind != 2)) {
            fail("foralls entry rejected");
            return false;
        }
        auto visit = [&](int32_t v) {
            row[at] = v;
            counters[name] = v;
            const bool go_on = expand(at + 1);
            // Once its values are done the counter is unbound again, so the next value of an outer
            // entry starts with just the outer counters.
            counters.erase(name);
            return go_on;
        };
        if (r->range_kind == 1) {
            for (int64_t v = values[0]; v < values[1]; ++v)
                if (!visit(static_cast<int32_t>(v))) return false;
        } else {
            for (int32_t v : values)
                if (!visit(v)) return false;
        }
        return true;
    };
    if (!expand(0)) {
        m_template_data.rows.clear();
        return true;
    }
    // With i in 0, 1, 2 and j in range(0, i) the rows are 1 0, 2 0 and 2 1. The record of i
    // becomes 1, 2 without the 0, which no row has, and that of j 0, 1. If there is no row, the
    // records are empty and compile() ends early.
    for (size_t k = 0; k < width; ++k) m_template_data.ranges[k].values.assign(taken[k].begin(), taken[k].end());
    // From here on combination_rows copies the rows; a product of the records above would give 1 1
    // as well, which the nested loops do not.
    m_template_data.explicit_rows = true;
    return true;
}
// ---- Boolean templates ----

compiler::expr_ptr compiler::compile_bx_expr(const base_expression* node, counter_map& counters, polarity pol) {
    return get_bx_from_expr(node, counters, pol);
}

// Sends a node of a formula to its compiler and hands on the polarity, which says whether the node
// stands positively, negated or both ways. Only comparisons make use of it in the end, but each
// step between must pass it on correctly. An empty result stands for a failure, with the reason in
// m_fail_reason.
compiler::expr_ptr compiler::get_bx_from_expr(const base_expression* node, counter_map& counters, polarity pol) {
    if (!node) {
        fail("an operand is missing");
        return {};
    }
    switch (node->type) {
        case expression_type::inequality: return compile_inequality(node->as_inequality(), counters, pol);
        case expression_type::bx_expression: return compile_bx_under_foralls(node->as_bx_expr(), counters, pol);
        case expression_type::element_array: return get_bx_from_element_array(node->as_elem_array_expr(), counters, false);
        case expression_type::logic: return get_bx_from_logic(node, counters, pol);
        case expression_type::function: return get_bx_from_operation(node, counters, pol);
        default: break;
    }
    return unsupported_operand(node);
}

compiler::expr_ptr compiler::unsupported_operand(const base_expression* node) {
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "No default parser for bx expressions with num: %d",
           static_cast<int>(node->type));
    fail(std::string("unsupported operand <") + node->get_type_name() + ">");
    return {};
}

compiler::expr_ptr compiler::get_bx_from_logic(const base_expression* node, counter_map& counters, polarity pol) {
    const logic_expr* l = node->as_logic_expr();
    if (l && l->operation == logic_operation::neg && l->expressions.size() == 1) {
        // Below a negation a comparison needs clauses for its opposite direction, hence the
        // flipped polarity; the negation itself is then put around the result.
        expr_ptr c = get_bx_from_expr(l->expressions[0].get(), counters, flipped(pol));
        return c ? bxpr::not_(c) : expr_ptr{};
    }
    fail(std::string("unsupported operator <") + node->get_type_name() + ">");
    return {};
}

compiler::expr_ptr compiler::get_bx_from_operation(const base_expression* node, counter_map& counters, polarity pol) {
    const operation_expr* op = node->as_operation_expr();
    if (op && op->operation == operation_type::ranged && op->expressions.size() == 1)
        return get_bx_from_expr(op->expressions[0].get(), counters, pol);
    if (op && op->operation == operation_type::op_no_set) {
        fail(undeclared_call(op));
        return {};
    }
    return unsupported_operand(node);
}

bool compiler::add_bx_argument(const bx_expr* b, const base_expression* node, counter_map& counters, polarity pol,
                               bxpr::ExprVec& args) {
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
    // The operand's position is the number of operands already collected, so they must be added in
    // their written order. In impl_s(a, b), a arrives with args empty and gets the flipped
    // polarity, then b gets that of the implication.
    expr_ptr e = get_bx_from_expr(node, counters, place(args.size()));
    if (!e) return false;
    args.push_back(std::move(e));
    return true;
}

// Collects the operands of a Boolean function and applies it. They are either written out, two or
// more, or come from a single child: a comprehension that gives one operand per combination, a
// group of expressions, an extracted list, or one plain operand.
compiler::expr_ptr compiler::compile_bx_under_foralls(const bx_expr* b, counter_map& counters, polarity pol) {
    if (!b) return {};
    // The two constants take no operands, so they must be answered before the test for missing
    // ones.
    if (b->bx_function == bx_function_type::ONE) return bxpr::one();
    if (b->bx_function == bx_function_type::ZERO) return bxpr::zero();
    if (b->expressions.empty()) {
        fail(std::string("<") + b->get_type_name() + "> has no operand");
        return {};
    }
    if (b->expressions.size() >= 2) return get_bx_from_arguments(b, counters, pol);
    bxpr::ExprVec args;
    auto add = [&](const base_expression* n) { return add_bx_argument(b, n, counters, pol, args); };
    const base_expression* c = b->expressions[0].get();
    const operation_expr* op = c ? c->as_operation_expr() : nullptr;
    if (op && op->operation == operation_type::ranged && !op->ranges.empty()) {
        if (op->expressions.size() != 1) {
            fail("unusable for part");
            return {};
        }
        const base_expression* body = op->expressions[0].get();
        // The body is compiled once per combination of the comprehension, each time with its
        // counters bound, and each result becomes one operand. An empty comprehension leaves args
        // empty, which apply_bx_function then decides.
        if (!enumerate(op->ranges, 0, counters, reader(), [&] { return add(body); })) return {};
    } else if (op && op->operation == operation_type::ranged) {
        for (const auto& g : op->expressions)
            if (!add(g.get())) return {};
    } else if (c && c->type == expression_type::extract) {
        for (const auto& g : c->expressions)
            if (!add(g.get())) return {};
    } else if (!add(c)) {
        return {};
    }
    return apply_bx_function(b, args);
}

compiler::expr_ptr compiler::get_bx_from_arguments(const bx_expr* b, counter_map& counters, polarity pol) {
    bxpr::ExprVec args;
    for (const auto& c : b->expressions)
        if (!add_bx_argument(b, c.get(), counters, pol, args)) return {};
    return apply_bx_function(b, args);
}

compiler::expr_ptr compiler::apply_bx_function(const bx_expr* b, const bxpr::ExprVec& args) {
    switch (b->bx_function) {
        case bx_function_type::impl_s:
            // A wrong number of operands leaves the switch and ends in the message below it. The
            // count is known only here, because a comprehension may have supplied the operands.
            if (args.size() != 2) break;
            return bxpr::impl_s(args[0], args[1]);
        case bx_function_type::ite_s:
            if (args.size() != 3) break;
            return bxpr::ite_s(args[0], args[1], args[2]);
        // Over an empty comprehension each function is its identity: or and xor
        // false, and and eq (all of no operands agree) true.
        case bx_function_type::or_s: return args.empty() ? bxpr::zero() : bxpr::or_s(args);
        case bx_function_type::xor_s: return args.empty() ? bxpr::zero() : bxpr::xor_s(args);
        case bx_function_type::and_s: return args.empty() ? bxpr::one() : bxpr::and_s(args);
        case bx_function_type::eq_s: return args.empty() ? bxpr::one() : bxpr::eq_s(args);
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

// Handles a Sum that stands as a formula of its own, without a comparison. It takes only a
// comprehension whose body is a plain element; other forms are refused.
compiler::expr_ptr compiler::compile_ranged_sum(const operation_expr* node) {
    if (node && node->operation == operation_type::op_no_set) {
        fail(undeclared_call(node));
        return {};
    }
    const operation_expr* op = node && node->operation == operation_type::sum && node->expressions.size() == 1 &&
                                       node->expressions[0]
                                   ? node->expressions[0]->as_operation_expr()
                                   : nullptr;
    if (!op || op->operation != operation_type::ranged || op->expressions.size() != 1 || !op->expressions[0] ||
        !op->expressions[0]->as_elem_array_expr()) {
        fail("unsupported formula <Sum>");
        return {};
    }
    ranged_const_compiler sum(*this);
    sum.m_result = sum.compile_ranged_consts(op);
    return sum.m_result;
}

ranged_const_compiler::ranged_const_compiler(compiler& owner)
    : m_counter_values(owner.m_bound_counters), m_context(owner.m_context), m_owner(owner) {}

// Walks the comprehension and joins its elements by and_, so the formula asks for each of them.
// For a soft sum to minimise the elements come in negated, which is why compile_template does not
// complement such a formula again.
std::shared_ptr<const bxpr::BaseExpr> ranged_const_compiler::compile_ranged_consts(const operation_expr* op) {
    compiler& o = m_owner;
    bxpr::ExprVec args;
    const elem_array_expr* e = op->expressions[0]->as_elem_array_expr();
    // A soft sum to minimise prefers every element false, as a lone soft element does.
    const bool negate = o.m_type == type_expr::soft && o.m_params.minimization;
    const bool ok = enumerate(op->ranges, 0, m_counter_values, o.reader(), [&] {
        expr_ptr v = o.get_bx_from_element_array(e, m_counter_values, negate);
        if (!v) return false;
        args.push_back(std::move(v));
        return true;
    });
    if (!ok) return {};
    return bxpr::and_(args);
}

// ---- comparisons ----

pb_compiler::pb_compiler(compiler& owner, counter_map& counters)
    : m_aux_manager(owner.m_aux_vars), m_cur_index_arr(counters), m_aux_names(owner.m_template_data.aux_names),
      m_forall_values(owner.m_forall_values), m_owner(owner) {}

// Brings a sum to weights and a constant. The map adds up repeated elements and orders them by
// number, and weights of 0 are then left out: x + 3 - x + 2 * y gives weight 2 for y and the
// constant 3. The caller has to move the constant to the bound.
bool pb_compiler::compile(const base_expression* expr) {
    m_body = expr;
    m_collected.clear();
    m_constant = 0;
    if (!compile_pb_expr(m_body, 1, m_collected, m_constant)) return false;
    m_result.clear();
    for (const auto& [n, w] : m_collected)
        if (w != 0) m_result.emplace_back(n, w);
    return true;
}

// Walks the expression and carries the product of the surrounding factors down as scale, so no
// expanded tree is built. For 3 * (x - 2) the difference is visited with scale 3 and gives weight
// 3 for x and the constant -6. While a program is being recorded, m_record_scale and
// m_record_factors have to follow the same path.
bool pb_compiler::compile_pb_expr(const base_expression* node, int64_t scale, std::map<int32_t, int64_t>& terms,
                                  int64_t& constant) {
    compiler& o = m_owner;
    counter_map& counters = m_cur_index_arr;
    constexpr int64_t limit = int64_t(1) << 40;
    auto add_constant = [&](int64_t v) { return compile_pb_expr_constant(v * scale, constant); };
    if (!node) {
        o.fail("an operand is missing");
        return false;
    }
    if (const elem_array_expr* e = node->as_elem_array_expr()) {
        const int32_t n = o.element_number(e, counters);
        // The answer -1 stands for an element that adds no term and is no error; 0 is a failure.
        // Neither is a usable element number, which is why record_leaf can use 0 for constants.
        if (n == -1) return true;
        if (n == 0) return false;
        o.record_leaf(n, nullptr, 1, counters);
        // Counts the terms given, not those left after merging. So x - x still counts as a sum
        // with terms, while a sum over an empty comprehension does not.
        ++o.m_pb_terms;
        int64_t& w = terms[n];
        w += scale;
        if (w > limit || w < -limit) {
            o.fail("weight out of range");
            return false;
        }
        return true;
    }
    if (node->as_var_stmt() || node->as_math_number() || node->as_math_var() || node->as_math_expr()) {
        std::optional<int32_t> v = eval_int(node, o.numbers(counters));
        if (!v) {
            o.fail(o.number_fault(node, counters));
            return false;
        }
        // The node is recorded as well as its value: if it reads a foralls counter, comparison_key
        // evaluates it again for other rows.
        o.record_leaf(0, node, *v, counters);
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
                    // In a - b - c the scales are 1, -1, -1, and a lone -a gets -1. The record
                    // scale changes its sign in step, because record_leaf sees only that one, and
                    // it is restored before a failure returns.
                    const bool negated = sub && (k > 0 || x.size() == 1);
                    const int64_t s = negated ? -scale : scale;
                    if (negated) o.m_record_scale = -o.m_record_scale;
                    const bool ok = compile_pb_expr(x[k].get(), s, terms, constant);
                    if (negated) o.m_record_scale = -o.m_record_scale;
                    if (!ok) return false;
                }
                return true;
            }
            case logic_operation::power: {
                if (x.size() == 2 && (holds_element(x[0].get()) || holds_element(x[1].get())))
                    return compile_element_power(x[0].get(), x[1].get(), scale, terms, constant);
                // A coefficient such as 2 ** i: both operands are integers.
                std::optional<int32_t> v = eval_logic(l, o.numbers(counters));
                if (!v) {
                    o.fail(o.number_fault(node, counters));
                    return false;
                }
                o.record_leaf(0, node, *v, counters);
                return add_constant(*v);
            }
            case logic_operation::div:
                o.fail("a division in a sum (coefficients and constant terms are integers)");
                return false;
            case logic_operation::multi: {
                if (x.size() != 2) break;
                // One factor must be a number.
                std::string number_reason;
                // Tries each side as the number. A side qualifies if it compiles with scale 1,
                // leaves no element weights and gave at least one term; the other side is then
                // compiled with the scale multiplied by it. Sums of numbers qualify too, so (1 +
                // 2) * x has weight 3.
                for (size_t k = 0; k < 2; ++k) {
                    // A factor that is not a number is tried as the other side.
                    std::map<int32_t, int64_t> t;
                    int64_t c = 0;
                    const bool was_failed = o.m_failed;
                    const bool recording = o.m_recording;
                    const uint64_t given = o.m_pb_terms;  // a trial gives no term of the sum
                    // Recording is off during the trial: its leaves would otherwise appear in the
                    // program beside those of the real pass.
                    o.m_recording = false;
                    const bool factor = compile_pb_expr(x[k].get(), 1, t, c);
                    o.m_recording = recording;
                    const bool gave = o.m_pb_terms != given;
                    o.m_pb_terms = given;
                    if (!factor) {
                        // This failure must not be taken back or hidden by trying the other side,
                        // since compile() answers it with one template per combination.
                        if (o.m_reads_counter_values) return false;
                        if (!was_failed) {
                            // A factor without elements that is no number names the fault.
                            if (number_reason.empty() && !holds_element(x[k].get())) number_reason = o.m_fail_reason;
                            o.m_failed = false;
                            o.m_fail_reason.clear();
                        }
                        continue;
                    }
                    // A factor that gives no term (an empty sum) is no number either.
                    if (!t.empty() || !gave) continue;
                    // The scale is compared with limit divided by the size of the factor, so the
                    // product is formed only once it is known to stay within the limit.
                    if (c > limit || c < -limit || (c != 0 && (scale > limit / (c < 0 ? -c : c) || -scale > limit / (c < 0 ? -c : c)))) {
                        o.fail("weight out of range");
                        return false;
                    }
                    if (!o.m_recording) return compile_pb_expr(x[1 - k].get(), scale * c, terms, constant);
                    // The factor's value follows the counters, or is fixed.
                    const int64_t saved = o.m_record_scale;
                    const bool symbolic = o.reads_forall(x[k].get(), counters);
                    if (symbolic) {
                        // Read again per combination as one number: it must give the same value.
                        const std::optional<int32_t> again = eval_int(x[k].get(), o.numbers(counters));
                        if (!again || *again != c) o.m_shape_reads_counters = true;
                        // While it is on the list, each leaf below the other side copies this
                        // factor into its term, so in i * (x + y) both elements follow i. Nested
                        // products push more factors, and each level removes its own.
                        o.m_record_factors.push_back({x[k].get(), {counters.begin(), counters.end()}});
                    } else {
                        o.m_record_scale *= c;
                    }
                    const bool ok = compile_pb_expr(x[1 - k].get(), scale * c, terms, constant);
                    if (symbolic) o.m_record_factors.pop_back();
                    o.m_record_scale = saved;
                    return ok;
                }
                o.fail(number_reason.empty() ? std::string("a product of two elements") : number_reason);
                return false;
            }
            default: break;
        }
        o.fail(l->operation == logic_operation::none
                 ? std::string("an operator a sum does not take (sums take + - * and ** of numbers)")
                 : std::string("unsupported operator <") + l->get_type_name() + "> in a sum");
        return false;
    }
    if (const operation_expr* op = node->as_operation_expr()) {
        if (op->operation == operation_type::sum && op->ranges.empty()) {
            for (const auto& c : op->expressions)
                if (!compile_pb_expr(c.get(), scale, terms, constant)) return false;
            return true;
        }
        if (op->operation == operation_type::sum || op->operation == operation_type::ranged) {
            if (op->ranges.empty()) {
                for (const auto& c : op->expressions)
                    if (!compile_pb_expr(c.get(), scale, terms, constant)) return false;
                return true;
            }
            if (op->expressions.size() != 1) {
                o.fail("unusable for part");
                return false;
            }
            const base_expression* body = op->expressions[0].get();
            // The terms of all combinations go into the same map, so an element that several of
            // them name gets the sum of its weights.
            return enumerate(op->ranges, 0, counters, o.reader(),
                             [&] { return compile_pb_expr(body, scale, terms, constant); });
        }
    }
    if (node->type == expression_type::extract) {
        for (const auto& c : node->expressions)
            if (!compile_pb_expr(c.get(), scale, terms, constant)) return false;
        return true;
    }
    if (const operation_expr* op = node->as_operation_expr(); op && op->operation == operation_type::op_no_set) {
        o.fail(o.undeclared_call(op));
        return false;
    }
    o.fail(std::string("unsupported term <") + node->get_type_name() + ">");
    return false;
}

// The lookup for numbers read now: the comprehension counters bound at this point together with
// the current row of the foralls. Outside compile_per_combination the second part is empty, so a
// number that reads a foralls counter has no value there.
counter_lookup compiler::numbers(const counter_map& counters) const {
    return counter_lookup{nullptr, &counters, &m_forall_values};
}

bool compiler::reads_forall(const base_expression* node, const counter_map& counters) const {
    // A name that the comprehension counters do not bind is taken as a foralls counter. This holds
    // only while foralls values are set, which the first test makes sure of.
    return !m_forall_values.empty() && unbound_name(node, counter_lookup{nullptr, &counters, nullptr}) != nullptr;
}

bool pb_compiler::compile_element_power(const base_expression* base, const base_expression* exponent, int64_t scale,
                                        std::map<int32_t, int64_t>& terms, int64_t& constant) {
    compiler& o = m_owner;
    counter_map& counters = m_cur_index_arr;
    // For a 0/1 element x: x ** n is x for n >= 1 and 1 for n = 0; b ** x is 1 + (b - 1) x.
    const counter_lookup look = o.numbers(counters);
    auto number = [&](const base_expression* n) {
        // The leaves below record only what this combination's number led to: x, or 1, or a fixed
        // weight. Another row could take another branch, so templates are not reused.
        if (o.reads_forall(n, counters)) o.m_shape_reads_counters = true;
        std::optional<int32_t> v = eval_int(n, look);
        if (!v) o.fail(o.number_fault(n, counters));
        return v;
    };
    const bool element_base = base && base->as_elem_array_expr();
    const bool element_exponent = exponent && exponent->as_elem_array_expr();
    if (element_base && !holds_element(exponent)) {
        const std::optional<int32_t> n = number(exponent);
        if (!n) return false;
        // An element is 0 or 1, and both are unchanged by a power of at least 1, so x ** 3
        // compiles as x.
        if (*n >= 1) return compile_pb_expr(base, scale, terms, constant);
        if (*n == 0) {
            // The element is compiled into a map that is thrown away, with recording off, only to
            // have its indexes judged. The term itself is the constant 1.
            std::map<int32_t, int64_t> unused;
            int64_t none = 0;
            // The element must still exist.
            const bool recording = o.m_recording;
            o.m_recording = false;
            const bool exists = compile_pb_expr(base, 0, unused, none);
            o.m_recording = recording;
            if (!exists) return false;
            o.record_leaf(0, nullptr, 1, counters);
            return compile_pb_expr_constant(scale, constant);
        }
    } else if (element_exponent && !holds_element(base)) {
        const std::optional<int32_t> b = number(base);
        if (!b) return false;
        constexpr int64_t limit = int64_t(1) << 40;
        // 3 ** x becomes 1 + 2x, which is 1 for x = 0 and 3 for x = 1. With b = 1 the weight is 0;
        // the element is still visited and its weight dropped later.
        const int64_t w = int64_t(*b) - 1;
        if (w != 0 && (scale > limit / (w < 0 ? -w : w) || -scale > limit / (w < 0 ? -w : w))) {
            o.fail("weight out of range");
            return false;
        }
        if (!compile_pb_expr_constant(scale, constant)) return false;
        o.record_leaf(0, nullptr, 1, counters);
        const int64_t saved = o.m_record_scale;
        o.m_record_scale *= w;
        const bool ok = compile_pb_expr(exponent, scale * w, terms, constant);
        o.m_record_scale = saved;
        return ok;
    }
    o.fail("a power of an element (a sum takes x ** n for a number n >= 0 and b ** x for a number b)");
    return false;
}

bool pb_compiler::compile_pb_expr_constant(int64_t value, int64_t& constant) {
    compiler& o = m_owner;
    constexpr int64_t limit = int64_t(1) << 40;
    // A constant counts as a term even when it is 0, so a sum of just 0 is accepted as a sum.
    ++o.m_pb_terms;
    constant += value;
    if (constant > limit || constant < -limit) {
        o.fail("constant out of range");
        return false;
    }
    return true;
}

// Turns a comparison into clauses over element numbers and fresh auxiliaries drawn from
// m_aux_vars. The inequality q is read only for the metric. If the encoder reports a failure,
// bad_alloc is thrown, so the missing clauses cannot be taken for a comparison that is true.
std::vector<std::vector<int32_t>> compiler::encode_pb_constraint(const std::vector<PBL::WeightedLit>& lits,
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
    // An equality is given as a lower and an upper bound of the same value.
    PBL::PBConstraint constraint = cmp == PBL::Comparator::BOTH ? PBL::PBConstraint(lits, cmp, bound, bound)
                                                                 : PBL::PBConstraint(lits, cmp, bound);
    PBL::PB2CNF pb2cnf(config);
    const int32_t before = m_aux_vars.get_biggest_returned_aux_var();
    pb2cnf.encode(constraint, db, m_aux_vars);
    // the adder ran out of memory and wrote nothing: the comparison cannot be compiled
    if (pb2cnf.get_failure().failed) throw std::bad_alloc();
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

// A number without a name in aux_names is taken for an auxiliary of the encoding. clauses_to_bx
// gives names to those too, so this has to be asked before the clauses are passed to it.
bool compiler::has_auxiliaries(const std::vector<std::vector<int32_t>>& clauses) const {
    for (const auto& c : clauses)
        for (int32_t l : c)
            if (!m_template_data.aux_names.count(l < 0 ? -l : l)) return true;
    return false;
}

// Builds the conjunction of the clauses over named variables. A number not seen before gets the
// next name pb_<n> and keeps it in aux_names, so its other uses meet the same variable. The names
// count up without gaps, and parse_var later reads n back from them.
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

// Compiles one comparison: it evaluates the right side, gathers the sum, brings the pair to LEQ,
// GEQ or BOTH, and encodes it as the polarity requires. The clauses may need an auxiliary's
// definition, which then goes to m_definitions and not into the result.
compiler::expr_ptr compiler::compile_inequality(const inequality* q, counter_map& counters, polarity pol) {
    if (!q) return {};
    // Unknown kinds have to be refused here, because the switch further down reads whatever is
    // left over as LEQ.
    if (q->type_ineq == inequality_type::none || static_cast<int>(q->type_ineq) > 5) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "In compiler [%zd] unknown inequlity (%d).",
               static_cast<ssize_t>(m_id), static_cast<int>(q->type_ineq));
        fail("unknown comparison");
        return {};
    }
    if (!q->value) {
        fail("the right side of a comparison is not a number");
        return {};
    }
    const std::optional<int32_t> rhs = eval_int(q->value.get(), numbers(counters));
    if (!rhs) {
        const bool empty = q->value->as_math_expr() && q->value->expressions.empty();
        fail(empty ? std::string("the right side of a comparison is not a number")
                   : number_fault(q->value.get(), counters));
        return {};
    }
    if (q->expressions.size() != 1) {
        fail("a comparison without its sum");
        return {};
    }
    if (m_recording) {
        // The program must be there before the sum is compiled, since record_leaf adds to the last
        // one. The scale starts at 1 with no factors for each comparison.
        m_programs.emplace_back();
        m_record_scale = 1;
        m_record_factors.clear();
    }
    const uint64_t given = m_pb_terms;
    pb_compiler side(*this, counters);
    if (!side.compile(q->expressions[0].get())) return {};
    // A sum must give a term: one over an empty comprehension (Sum(*[... for j
    // in range(2, 2)])) alone does not compile.
    if (m_pb_terms == given) {
        fail("a sum that gives no terms (its list of terms must not be empty)");
        return {};
    }
    // Held in 64 bits, so the step for a strict comparison does not overflow at the end of the
    // int32_t range. Over integers, sum > 3 is sum >= 4 and sum < 3 is sum <= 2.
    int64_t bound = *rhs;
    PBL::Comparator cmp = PBL::Comparator::BOTH;
    switch (q->type_ineq) {
        case inequality_type::equal: cmp = PBL::Comparator::BOTH; break;
        case inequality_type::great: cmp = PBL::Comparator::GEQ; bound += 1; break;
        case inequality_type::geq: cmp = PBL::Comparator::GEQ; break;
        case inequality_type::less: cmp = PBL::Comparator::LEQ; bound -= 1; break;
        default: cmp = PBL::Comparator::LEQ; break;
    }
    if (m_recording) {
        comparison_program& program = m_programs.back();
        program.cmp = cmp;
        // Only the step is recorded, here 1, -1 or 0. comparison_key evaluates the right side and
        // the constants anew for each row and adds the step to them.
        program.bound_shift = bound - *rhs;
        program.bound = {q->value.get(), {counters.begin(), counters.end()}};
    }
    // The sum's constant moves to the right: x + y + 2 <= 3 is encoded as x + y <= 1.
    bound -= side.m_constant;
    const std::vector<PBL::WeightedLit>& lits = side.m_result;
    m_template_data.weighted_lits = lits;
    ++m_comparisons;

    // The encoding's auxiliaries make its clauses hold one way: some values of
    // them satisfy the clauses exactly when the comparison holds. That is
    // enough where the comparison stands positively; elsewhere the comparison
    // must be read through its complement, or defined both ways.
    std::vector<std::vector<int32_t>> clauses = encode_pb_constraint(lits, cmp, bound, q);
    if (pol == polarity::positive || !has_auxiliaries(clauses)) return clauses_to_bx(clauses);
    using C = PBL::Comparator;
    if (pol == polarity::negative) {
        // ~(sum <= b) is sum >= b + 1, ~(sum >= b) is sum <= b - 1, ~(sum == b) either of them.
        bxpr::ExprVec parts;
        // ~(sum == 2) is encoded as sum >= 3 or sum <= 1. The not_ around it meets the negation
        // the comparison stands under, so in the end the complement's clauses stand positively,
        // where holding one way is enough.
        if (cmp != C::GEQ) parts.push_back(clauses_to_bx(encode_pb_constraint(lits, C::GEQ, bound + 1, q)));
        if (cmp != C::LEQ) parts.push_back(clauses_to_bx(encode_pb_constraint(lits, C::LEQ, bound - 1, q)));
        return bxpr::not_(parts.size() == 1 ? parts[0] : bxpr::or_(parts));
    }
    // Two-sided: a fresh literal d with d -> comparison and ~d -> complement,
    // both at the top of the template.
    auto define = [&](C side, std::vector<std::vector<int32_t>> holds) {
        std::vector<std::vector<int32_t>> fails =
            encode_pb_constraint(lits, side == C::LEQ ? C::GEQ : C::LEQ, side == C::LEQ ? bound + 1 : bound - 1, q);
        // Drawn after both encodings, so d is not one of their auxiliaries.
        const int32_t d = m_aux_vars.get_variable();
        std::vector<std::vector<int32_t>> both;
        both.reserve(holds.size() + fails.size() + 1);
        for (auto& c : holds) {
            // With ~d added, the comparison's clauses bind only when d is true; the complement's
            // clauses below get d and bind only when it is false. So d is true exactly when the
            // comparison holds.
            c.push_back(-d);
            both.push_back(std::move(c));
        }
        for (auto& c : fails) {
            c.push_back(d);
            both.push_back(std::move(c));
        }
        m_definitions.push_back(clauses_to_bx(both));
        auto it = m_template_data.aux_names.find(d);
        // clauses_to_bx has named d already if it occurs in a clause. If there was none, it still
        // needs a name and a place in the count.
        if (it == m_template_data.aux_names.end())
            it = m_template_data.aux_names.emplace(d, "pb_" + std::to_string(m_template_data.pb_var_count++)).first;
        return expr_ptr(m_context.get_var(it->second));
    };
    if (cmp != C::BOTH) return define(cmp, std::move(clauses));
    // An equality is split into its two halves, each with a defining literal of its own, as the
    // complement of an equality is not a single comparison.
    return bxpr::and_({define(C::LEQ, encode_pb_constraint(lits, C::LEQ, bound, q)),
                       define(C::GEQ, encode_pb_constraint(lits, C::GEQ, bound, q))});
}

// ---- the whole template ----

compiler::expr_ptr compiler::compile_node(const base_expression* node, polarity pol) {
    if (!node) {
        fail("no formula");
        return {};
    }
    // A copy, because a comprehension adds and removes counters while it is walked.
    counter_map counters = m_bound_counters;
    switch (node->type) {
        case expression_type::foralls_stmt: {
            const foralls_stmt* fs = node->as_foralls_stmt();
            return compile_node(fs ? fs->expression.get() : nullptr, pol);
        }
        case expression_type::element_array: return compile_element_array(node->as_elem_array_expr());
        case expression_type::inequality: return compile_inequality(node->as_inequality(), counters, pol);
        case expression_type::bx_expression: return compile_bx_expr(node, counters, pol);
        case expression_type::logic: return get_bx_from_logic(node, counters, pol);
        case expression_type::function: return compile_ranged_sum(node->as_operation_expr());
        default: break;
    }
    fail(std::string("unsupported formula <") + node->get_type_name() + ">");
    return {};
}

bool compiler::comprehension_index_fits(const base_expression* idx, const std::vector<index_op>& code,
                                        const var_specification& block, size_t k, const std::string& name) {
    // Only an index that a comprehension's counter makes and no forall counter
    // reaches is known here; it fails every combination, so the comprehension
    // stops at it rather than running through the rest of its range.
    if (m_compile_iteration < 0 || unbound_name(idx, counter_lookup{nullptr, &m_bound_counters, nullptr}) == nullptr)
        return true;
    // An index that still reads a foralls counter when it is run has no single value yet; it is
    // judged per iteration by the generation.
    for (const index_op& o : code)
        if (o.kind == index_op::counter) return true;
    int32_t v = 0;
    // Only an index with a value outside the dimension stops here. One that cannot be run passes.
    if (!run_index(code, nullptr, v) || (v >= 0 && static_cast<uint64_t>(v) < block.shape.get_dim(k))) return true;
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "Compiling template: invalid index %d for var: %s", v, name);
    fail("unresolved element of <" + name + "> in iteration " + std::to_string(m_compile_iteration));
    return false;
}

// Compiles a formula that is one element. Its existence is judged at once where its indexes are
// written numbers, and the last plan is the one just looked up. The flag passed on makes a soft
// element to minimise come out negated, so it is paid when true.
compiler::expr_ptr compiler::compile_element_array(const elem_array_expr* e) {
    counter_map counters = m_bound_counters;
    expr_ptr v = get_bx_from_element_array(e, counters, m_type == type_expr::soft && m_params.minimization);
    if (!v || !lone_element_exists(m_plans.back())) {
        std::string text = e ? e->name_arr : std::string();
        if (v) {
            text = m_plans.back().text;
        } else if (e) {
            // Without a plan there is no ready text, so the name is put together from the written
            // indexes for the message.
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

// Turns a literal of the finished template into a plan: an element by its variable's id, an
// auxiliary by its name. ~bx_12 gives a negative Tseytin plan with ref 12 and raises bx_var_count
// to at least 13. False means that the variable cannot be numbered.
bool compiler::parse_var(const expr_ptr& e, literal_plan& lp) {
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
    // At most nine digits, so stoi stays within the range of int.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    lp.kind = pb ? literal_plan::pb_aux : literal_plan::bx_aux;
    lp.ref = std::stoi(digits);
    // bx_var_count is the template's count of "bx" variables; numbers with a
    // gap below them must still stay inside the iteration's block
    if (bx && lp.ref + 1 > m_template_data.bx_var_count) m_template_data.bx_var_count = lp.ref + 1;
    return true;
}

// The support names each variable once, so an auxiliary used in many clauses counts as one.
// parse_var raises the count later if the numbers go beyond it.
int32_t compiler::count_bx_vars(const expr_ptr& e) {
    int32_t n = 0;
    std::string text;
    for (const bxpr::VarPtr& v : e->support()) {
        text.clear();
        v->op_lsh(text);
        if (text.size() >= 2 && text[0] == 'b' && text[1] == 'x') ++n;
    }
    return n;
}

// Reads the template as clauses: a conjunction at the top, or a single clause, literal or
// constant. Other shapes give false. It fills the two lists of plans, replaces a contradiction by
// clauses of its own, and puts a soft constraint under a relaxation literal where one failure must
// cost once.
bool compiler::build_clause_plans() {
    const expr_ptr& t = m_template_data.template_expr;
    bxpr::ExprVec clauses;
    auto op = std::dynamic_pointer_cast<const bxpr::Operator>(t);
    if (op && t->get_kind() == bxpr::BaseExpr::AND)
        clauses = op->get_args();
    else
        clauses.push_back(t);
    m_clause_plans.clear();
    m_hard_plans.clear();
    m_always_false = false;
    for (const auto& c : clauses) {
        clause_plan cp;
        const auto kind = c->get_kind();
        // A true clause asks for nothing and leaves no plan, so a template of true alone ends with
        // no clause plans.
        if (kind == bxpr::BaseExpr::ONE) continue;
        if (kind == bxpr::BaseExpr::ZERO) {
            m_always_false = true;
            continue;
        }
        if (is_literal(c)) {
            literal_plan lp;
            if (!parse_var(c, lp)) return false;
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
                if (!parse_var(a, lp)) return false;
                cp.push_back(lp);
            }
            if (holds) continue;
            // An OR whose operands were all false is an empty clause and makes the constraint
            // false. An empty plan must not be stored in its place.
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
        // The auxiliaries counted so far occur in no clause any more, so each iteration's block
        // shrinks to this one. The element plans stay, and check_elements will still look at them,
        // now as unused ones.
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
    if (m_type == type_expr::soft && !m_clause_plans.empty() &&
        (auxiliaries || ((m_comparisons > 0 || m_complemented) && m_clause_plans.size() > 1))) {
        // A soft constraint with auxiliaries, a comparison whose encoding
        // took several clauses, or a complement of several clauses (a
        // formula to minimise, paid once where it holds) is paid once when it
        // fails: its clauses become hard under a relaxation literal r
        // (r -> clause), and r is the soft clause.
        const int32_t r = m_template_data.pb_var_count++;
        m_hard_plans = std::move(m_clause_plans);
        // The clauses {a, b} and {c} become the hard {a, b, ~r} and {c, ~r} with the soft {r}:
        // leaving r false frees them all at the price of one soft clause.
        for (auto& cp : m_hard_plans) cp.push_back({literal_plan::pb_aux, true, r});
        m_clause_plans = {{literal_plan{literal_plan::pb_aux, false, r}}};
    }
    return true;
}

// Drops what belongs to one template before the next is compiled. The foralls records, the rows,
// the offset and clauses already made are kept, which compile_per_combination depends on between
// its combinations.
void compiler::reset_template_state() {
    m_plans.clear();
    m_plan_of_var.clear();
    m_number_of_name.clear();
    m_clause_plans.clear();
    m_hard_plans.clear();
    m_check_plans.clear();
    m_definitions.clear();
    m_comparisons = 0;
    m_always_false = false;
    // The numbering of auxiliaries starts anew, so the names kept by number in aux_names must be
    // cleared in the same step.
    m_aux_vars.reset_aux_vars_to(1);
    template_data& d = m_template_data;
    d.aux_names.clear();
    d.weighted_lits.clear();
    d.template_expr.reset();
    d.pb_var_count = 0;
    d.bx_var_count = 0;
    d.demand = 0;
}

// Sees to the elements that no clause uses, for instance because simplification removed their
// part. It must run after build_clause_plans, whose plans show which are used. Those with written
// indexes are judged here, and those that read a foralls counter go to m_check_plans for the
// generation to test per iteration.
bool compiler::check_elements() {
    std::vector<char> used(m_plans.size(), 0);
    for (const auto* plans : {&m_clause_plans, &m_hard_plans})
        for (const auto& cp : *plans)
            for (const auto& lp : cp)
                if (lp.kind == literal_plan::element) used[static_cast<size_t>(lp.ref)] = 1;
    // A plan that a clause uses is resolved by the generation.
    m_check_plans.clear();
    for (size_t k = 0; k < m_plans.size(); ++k) {
        if (used[k]) continue;
        const element_plan& p = m_plans[k];
        bool counted = false;
        for (const auto& code : p.indexes)
            for (const index_op& o : code) counted = counted || o.kind == index_op::counter;
        if (counted) {
            m_check_plans.push_back(static_cast<int32_t>(k));
        } else if (!lone_element_exists(p)) {
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "Compiling template: invalid index for var: %s", p.text);
            fail("the element <" + p.text + "> does not exist");
            return false;
        }
    }
    return true;
}

// Compiles the constraint into clause plans and works out how many auxiliaries it needs. If the
// only obstacle is a number that reads a foralls counter, the work starts again with one template
// per combination, and the clauses themselves are then made here too. generate_foralls has to run
// before, as its records and rows are read here.
bool compiler::compile() {
    bh::events::timer timer;
    timer.start();
    if (m_failed || !m_mission || !m_mission->formula || !m_ast_checked) {
        if (!m_failed) fail("not parsed");
        return false;
    }
    // A counter without values leaves nothing to compile. The result is false, without a reason
    // being set.
    for (const auto& r : m_template_data.ranges)
        if (r.values.empty()) return false;
    reset_template_state();
    m_bound_counters.clear();
    // Must be false before the attempt: if set after a failure, it decides whether the failure is
    // final.
    m_reads_counter_values = false;
    m_per_combination = false;
    // Without a combination nothing is generated, and no element is judged.
    m_compile_iteration = combination_count(m_template_data) > 0 ? 0 : -1;
    const bool compiled = compile_template();
    m_compile_iteration = -1;
    if (!compiled) {
        if (!m_reads_counter_values) return false;
        // A number reads a counter of the foralls line: one template per combination.
        m_failed = false;
        m_fail_reason.clear();
        return compile_per_combination();
    }
    // A copy of the pointer, so the expression can still be read below whatever happens to the
    // stored one.
    const expr_ptr t = m_template_data.template_expr;
    // Every element the text names exists, also one of a part folded away.
    if (!build_clause_plans()) {
        fail("the template is not in clause form");
        m_template_data.template_expr.reset();
        return false;
    }
    if (!check_elements()) {
        m_template_data.template_expr.reset();
        return false;
    }
    // A template that is true needs no clauses. If elements are left to check, though, the
    // generation still has to run to test them in each iteration, so the template is kept.
    if (t->get_kind() == bxpr::BaseExpr::ONE && m_check_plans.empty()) {
        m_template_data.template_expr.reset();
        return true;
    }
    if (!update_demand()) {
        m_template_data.template_expr.reset();
        return false;
    }
    timer.stop();
    if (const std::shared_ptr<constraint_metric> metric = own_metric()) {
        if (m_metrics->level >= debug) t->op_lsh(metric->template_text);
        metric->time_generated_templates = static_cast<uint64_t>(timer.elapsed_us());
    }
    return true;
}

// Builds the template expression in a fixed order: the formula, its complement where a soft one is
// minimised, simplification, the Tseytin form, and last the definitions of two-sided comparisons.
// Each step takes the result of the one before; build_clause_plans then expects clauses.
bool compiler::compile_template() {
    m_definitions.clear();
    m_comparisons = 0;
    // A soft formula to minimise is paid when it holds: its complement is the
    // soft part. A lone element and a ranged sum take the flag themselves.
    const foralls_stmt* top = m_mission->formula->as_foralls_stmt();
    const base_expression* formula = top ? top->expression.get() : m_mission->formula.get();
    const bool own_flag =
        formula && (formula->type == expression_type::element_array || formula->type == expression_type::function);
    const bool complement = m_type == type_expr::soft && m_params.minimization && !own_flag;
    m_complemented = complement;
    // Under a complement the formula is compiled as negated from the start, so its comparisons are
    // encoded for the not_ that is put around it below.
    expr_ptr t = compile_node(m_mission->formula.get(), complement ? polarity::negative : polarity::positive);
    if (!t || m_failed) {
        if (!m_failed) fail("no template");
        m_template_data.template_expr.reset();
        return false;
    }
    if (complement) {
        t = bxpr::not_(t);
        // Without the Tseytin form the complement must reach clause form by itself.
        if (!m_params.enable_tseytin) t = t->to_nnf();
    }
    if (!m_result_file.empty()) {
        std::string text;
        t->op_lsh(text);
        util::append_text_to_file(m_result_file, text + "\n");
    }
    if (const std::shared_ptr<constraint_metric> metric = own_metric(); metric && m_metrics->level >= debug)
        t->op_lsh(metric->template_non_simply);
    // Done before the Tseytin step, so no auxiliary is spent on parts that simplification removes.
    if (m_params.enable_simplification) t = t->simplify();
    // A formula that is itself a comparison already comes as clauses from its encoder and needs no
    // further auxiliaries.
    if (m_params.enable_tseytin && m_mission->formula->type != expression_type::inequality) {
        t = t->tseytin(m_context, "bx");
        m_template_data.bx_var_count = count_bx_vars(t);
        if (!m_result_file.empty()) {
            std::string text;
            t->op_lsh(text);
            util::append_text_to_file(m_result_file, text + "\n");
        }
    }
    const auto kind = t->get_kind();
    // If the template has become constant, no clause refers to the defining literals any more and
    // the definitions are left out.
    if (!m_definitions.empty() && kind != bxpr::BaseExpr::ONE && kind != bxpr::BaseExpr::ZERO) {
        // The definitions of two-sided comparisons join the template's clauses.
        bxpr::ExprVec parts;
        // The operands of a conjunction are added one by one: build_clause_plans looks for clauses
        // only directly below the top AND, and a nested one would be refused.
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
    m_template_data.template_expr = t;
    return true;
}

// Works out how many auxiliary numbers the constraint takes: the pb and bx ones of one iteration
// times the combinations, so 5 auxiliaries over 12 combinations make 60. The test divides before
// multiplying, so the product cannot pass the int32_t range.
bool compiler::update_demand() {
    const uint64_t combos = combination_count(m_template_data);
    const int64_t per = int64_t(m_template_data.pb_var_count) + m_template_data.bx_var_count;
    if (per > 0 && combos > uint64_t(INT32_MAX) / uint64_t(per)) {
        fail("too many auxiliary variables");
        return false;
    }
    m_template_data.demand = static_cast<int32_t>(per * static_cast<int64_t>(combos));
    return true;
}

}  // namespace bh::enc
