#pragma once
// Expression trees of parsed constraint texts: the node classes, their full
// and short JSON forms, the arithmetic nodes with folding, and the counter
// records that range nodes convert into.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/static_string.h"
#include "encoder/front/metrics.h"

namespace antlr4::tree {
class ParseTree;
}

namespace bh::enc {

struct mission;

enum class expression_type : uint32_t {
    none = 0,
    test_empty_atom = 1,
    const_in_arg = 2,
    var_in_arg = 3,
    next_child = 4,
    inequality = 5,
    pb_inequality = 6,
    bx_expression = 7,
    foralls_stmt = 8,
    var_stmt = 9,
    logic = 10,
    function = 11,
    range = 12,
    element_array = 13,
    element_array_with_parent = 14,
    if_op = 15,
    for_formula = 16,
    for_args = 17,
    next_expr = 18,
    mathem_var = 19,
    mathem_number = 20,
    mathem_expr = 21,
    constant = 22,
    extract = 23,
    parent_expr = 24,
};

enum class logic_operation : uint8_t { none = 0, neg, and_, or_, minus, plus, multi, div, power };
enum class operation_type : uint8_t { none = 0, ranged, sum, and_, or_, and_it, op_no_set };
enum class bx_function_type : uint8_t { none = 0, impl_s, or_s, xor_s, and_s, eq_s, ite_s, ONE, ZERO };
enum class inequality_type : uint8_t { none = 0, equal, great, less, leq, geq };
enum class math_operation : uint8_t { none = 0, plus, minus, multiply, div };

const char* to_text(expression_type v);
const char* to_text(logic_operation v);
const char* to_text(operation_type v);
const char* to_text(bx_function_type v);
const char* to_text(inequality_type v);
const char* to_text(math_operation v);

// A counter record: kind 1 bounds, 2 value list, 0 not set.
struct range_data {
    uint8_t kind = 0;
    bh::static_string_t<194> name;
    std::vector<int32_t> values;

    void to_string(std::string& text) const;
};

class range;
class elem_array_expr;
class logic_expr;
class operation_expr;
class bx_expr;
class inequality;
class var_stmt;
class foralls_stmt;
class math_var;
class math_number;
class math_expr;

using expression_ptr = std::shared_ptr<class base_expression>;

class base_expression {
public:
    explicit base_expression(expression_type t = expression_type::test_empty_atom) : type(t) {}
    virtual ~base_expression() = default;

    expression_type type;
    std::vector<expression_ptr> expressions;
    expression_ptr another_call;

    virtual void fill_tree(bst_ptree& tree) const;
    virtual void fill_short_tree(bst_ptree& tree) const;
    std::string to_string() const;
    virtual const char* get_type_name() const { return "base_expression"; }
    virtual expression_ptr evaluate() const { return {}; }

    virtual range* as_range() const { return nullptr; }
    virtual elem_array_expr* as_elem_array_expr() const { return nullptr; }
    virtual logic_expr* as_logic_expr() const { return nullptr; }
    virtual operation_expr* as_operation_expr() const { return nullptr; }
    virtual bx_expr* as_bx_expr() const { return nullptr; }
    virtual inequality* as_inequality() const { return nullptr; }
    virtual var_stmt* as_var_stmt() const { return nullptr; }
    virtual foralls_stmt* as_foralls_stmt() const { return nullptr; }
    virtual math_var* as_math_var() const { return nullptr; }
    virtual math_number* as_math_number() const { return nullptr; }
    virtual math_expr* as_math_expr() const { return nullptr; }

    expression_ptr get_expression(size_t i) const { return expressions[i]; }
    void add_expression(expression_ptr e) { expressions.push_back(std::move(e)); }

protected:
    // The base form of this node: another_call and the children.
    void fill_base_tree(bst_ptree& tree) const;
};

class stmt : public base_expression {
public:
    using base_expression::base_expression;
    bh::static_string_t<194> name;
};

class foralls_stmt : public stmt {
public:
    foralls_stmt() : stmt(expression_type::foralls_stmt) {}
    expression_ptr expression;
    std::vector<std::shared_ptr<range>> foralls;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "formula"; }
    foralls_stmt* as_foralls_stmt() const override { return const_cast<foralls_stmt*>(this); }
};

inline constexpr int32_t no_value = INT32_MAX;

class var_stmt : public stmt {
public:
    var_stmt() : stmt(expression_type::var_stmt) {}
    std::variant<int32_t, std::vector<std::vector<int32_t>>> value{int32_t(0)};

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "var_stmt"; }
    var_stmt* as_var_stmt() const override { return const_cast<var_stmt*>(this); }
};

class range : public base_expression {
public:
    range() : base_expression(expression_type::range) {}
    bh::static_string_t<194> name;
    std::vector<expression_ptr> elements;
    uint8_t range_kind = 0;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "range"; }
    range* as_range() const override { return const_cast<range*>(this); }
    bool get_range_data(range_data& data) const;
};

class elem_array_expr : public base_expression {
public:
    elem_array_expr() : base_expression(expression_type::element_array) {}
    std::string name_arr;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "elem_array_expr"; }
    elem_array_expr* as_elem_array_expr() const override { return const_cast<elem_array_expr*>(this); }
};

class logic_expr : public base_expression {
public:
    logic_expr() : base_expression(expression_type::logic) {}
    logic_operation operation = logic_operation::none;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return to_text(operation); }
    logic_expr* as_logic_expr() const override { return const_cast<logic_expr*>(this); }
};

class operation_expr : public base_expression {
public:
    operation_expr() : base_expression(expression_type::function) {}
    operation_type operation = operation_type::none;
    std::string operation_name;
    std::vector<expression_ptr> ranges;

    void set_operation_name(const std::string& text);
    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return to_text(operation); }
    operation_expr* as_operation_expr() const override { return const_cast<operation_expr*>(this); }
};

class bx_expr : public base_expression {
public:
    bx_expr() : base_expression(expression_type::bx_expression) {}
    bx_function_type bx_function = bx_function_type::none;
    std::vector<expression_ptr> ranges;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return to_text(bx_function); }
    bx_expr* as_bx_expr() const override { return const_cast<bx_expr*>(this); }
};

class inequality : public base_expression {
public:
    inequality() : base_expression(expression_type::inequality) {}
    inequality_type type_ineq = inequality_type::none;
    expression_ptr value;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override;
    inequality* as_inequality() const override { return const_cast<inequality*>(this); }
};

class extract_array : public base_expression {
public:
    extract_array() : base_expression(expression_type::extract) {}

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "extract"; }
};

// Integer arithmetic: names, constants and operations over arguments.
class base_math_arg : public base_expression, public std::enable_shared_from_this<base_math_arg> {
public:
    base_math_arg(expression_type t, mission* m) : base_expression(t), mission_ptr(m) {}
    mission* mission_ptr;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
};

class math_var : public base_math_arg {
public:
    math_var(mission* m, const std::string& text) : base_math_arg(expression_type::mathem_var, m), name(text) {}
    bh::static_string_t<194> name;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "math_var"; }
    expression_ptr evaluate() const override;
    math_var* as_math_var() const override { return const_cast<math_var*>(this); }
};

class math_number : public base_math_arg {
public:
    math_number(mission* m, int32_t v) : base_math_arg(expression_type::mathem_number, m), const_value(v) {}
    int32_t const_value;

    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "math_number"; }
    expression_ptr evaluate() const override;
    math_number* as_math_number() const override { return const_cast<math_number*>(this); }
};

class math_expr : public base_math_arg {
public:
    explicit math_expr(mission* m) : base_math_arg(expression_type::mathem_expr, m) {}
    math_operation operation = math_operation::none;

    // Fills operation and arguments from an expr context of the parse tree.
    bool parse_expr(antlr4::tree::ParseTree* expr_context);
    void fill_tree(bst_ptree& tree) const override;
    void fill_short_tree(bst_ptree& tree) const override;
    const char* get_type_name() const override { return "math_expr"; }
    expression_ptr evaluate() const override;
    math_expr* as_math_expr() const override { return const_cast<math_expr*>(this); }
};

}  // namespace bh::enc
