#pragma once
// The tree builder: a listener that reads each statement of a constraint text
// (the formula line and the "Foralls:" line) into the mission, and the
// analyzers that turn the parse tree of a formula into an expression tree.

#include <memory>
#include <vector>

#include "TParser2.h"
#include "TParser2BaseListener.h"
#include "encoder/parse/expression.h"
#include "encoder/parse/mission.h"

namespace bh::enc {

using antlr_pp::TParser2;
using parse_node = antlr4::tree::ParseTree;

class base_analyzer {
public:
    explicit base_analyzer(mission* m) : mission_ptr(m) {}

    mission* mission_ptr;

    void parse_statement(TParser2::StmtContext* ctx);
    bool is_foralls_statement(TParser2::StmtContext* ctx);
    TParser2::Assign_partContext* find_assign_part(TParser2::StmtContext* ctx);
    TParser2::AtomContext* find_statement_atom(TParser2::StmtContext* ctx);
    TParser2::DictorsetmakerContext* find_foralls_dict(TParser2::Assign_partContext* ctx);
    bool parse_foralls(TParser2::DictorsetmakerContext* ctx, std::vector<std::shared_ptr<range>>& foralls);
    std::shared_ptr<range> parse_range_value(TParser2::TestContext* ctx);
    bool parse_range_call(TParser2::TrailerContext* ctx, range& r);
    bool parse_range_list(TParser2::Testlist_compContext* ctx, range& r);
    void parse_formula_statement(TParser2::StmtContext* ctx);
    expression_ptr build_formula(TParser2::StmtContext* ctx);
    expression_type classify_test_list(parse_node* ctx);

protected:
    // Counts an element the builder cannot read, named by the source text of
    // at. Forms that would be dropped or read as something else (a generator
    // argument's for clause, -1 in a list read as 1, a nested for that gives
    // nothing, a second subscript) fail the constraint with the element named
    // instead of compiling to clauses that say something other than the text.
    void note_unsupported(parse_node* at = nullptr) const;
    // A math_expr bound to the mission, parsed from the first expression down
    // the node's first-child chain.
    std::shared_ptr<math_expr> math_parse(parse_node* node) const;
    // The evaluated bound of a range argument; counts a bound that is not a
    // number, or with names allowed (a comprehension's range, read when it is
    // compiled) one that is no arithmetic of names and numbers.
    expression_ptr read_bound(parse_node* argument, bool names = false) const;
};

// First context of a kind in pre-order (the node itself first, children left
// to right), or null.
TParser2::TestlistContext* find_first_testlist(parse_node* node);
TParser2::ExprContext* find_first_expr(parse_node* node);
TParser2::ComparisonContext* find_first_comparison(parse_node* node);
TParser2::NameContext* find_first_name(parse_node* node);
TParser2::Comp_iterContext* find_first_comp_iter(parse_node* node);

class main_formula_listener : public base_analyzer, public antlr_pp::TParser2BaseListener {
public:
    explicit main_formula_listener(mission* m) : base_analyzer(m) {}
    ~main_formula_listener() override = default;

    void enterStmt(TParser2::StmtContext* ctx) override;
};

class expression_analyzer : public base_analyzer {
public:
    using base_analyzer::base_analyzer;

    expression_ptr parse_expression(parse_node* node);
    expression_type classify(parse_node* node);
    std::shared_ptr<bx_expr> parse_bx_expr(parse_node* node);
    expression_ptr parse_for_expression(parse_node* node);
    expression_ptr parse_for_args(parse_node* node);
    expression_ptr parse_formula_pb(parse_node* node);
    inequality_type parse_comparator(parse_node* node);
    expression_ptr parse_function_call(parse_node* node);
    expression_ptr parse_element_array_with_parent(parse_node* node);
    expression_ptr parse_element_array(parse_node* node);
    expression_ptr parse_logic_expression(parse_node* node);
    expression_ptr parse_variable(parse_node* node);
    expression_ptr parse_constant(parse_node* node);
    expression_ptr parse_list_display(parse_node* node);
    std::shared_ptr<range> parse_iterable(parse_node* node);
    std::shared_ptr<range> parse_range_keyword(parse_node* node);
    void collect_int_list(TParser2::AtomContext* atom, std::vector<int32_t>& values);

private:
    expression_ptr parse_additive_chain(TParser2::ExprContext* e);
    // Bounds of a range(...) call trailer into r; false when none were stored.
    bool read_range_bounds(TParser2::TrailerContext* trailer, range& r);
};

class inequality_formula_analyzer : public base_analyzer {
public:
    using base_analyzer::base_analyzer;

    expression_ptr parse_comparison(TParser2::ComparisonContext* ctx);
};

}  // namespace bh::enc
