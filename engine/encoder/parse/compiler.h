#pragma once
// One compiler per constraint: its texts and settings, the parse of its text
// into a mission (formula tree and foralls tree), and the check of its counters.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "encoder/front/encoder_params.h"
#include "encoder/front/metrics.h"
#include "encoder/front/var_dictionary.h"
#include "encoder/parse/expression.h"
#include "encoder/parse/mission.h"
#include "bxpr/expr.h"
#include "pbl/clause_database.h"
#include "pbl/pb_constraint.h"

namespace bh::enc {

enum class type_expr : uint8_t { hard = 0, soft = 1, target = 2 };

// Why a number of a constraint is refused when it does not fit.
inline constexpr const char* out_of_range_reason = "a number outside the encoder's integers (-2^31 to 2^31 - 2)";

using range_data_store = std::vector<range_data>;

// The compiled template and its working data (filled by the later stages).
struct template_data {
    range_data_store ranges;
    // Counter combinations written out, one row each, when an entry of the
    // foralls line reads the counters before it (the records then list the
    // values each counter takes).
    bool explicit_rows = false;
    std::vector<int32_t> rows;
    int32_t pb_var_count = 0;
    int32_t bx_var_count = 0;
    int32_t offset = 0;
    int32_t demand = 0;
    std::map<int32_t, std::string> aux_names;
    std::vector<PBL::WeightedLit> weighted_lits;
    std::shared_ptr<const bxpr::BaseExpr> template_expr;
};

using counter_map = std::unordered_map<bh::static_string_t<194>, int32_t>;
using index_lookup_list = std::vector<std::pair<bh::static_string_t<194>, int32_t>>;
namespace index_eval {
struct counter_lookup;
}
using counter_lookup_t = index_eval::counter_lookup;

// Global number of auxiliary n of one iteration: every iteration owns
// pb_var_count + bx_var_count numbers, PB auxiliaries first, above the
// declared elements and the constraint's offset.
int64_t aux_var_number(const template_data& layout, uint64_t element_count, int64_t iteration, bool tseytin,
                       int32_t n);
// Mapping name of such an auxiliary: _pbct_aux[id,iteration,n] or _bxpr_aux[...].
std::string aux_var_name(bool tseytin, size_t id, int64_t iteration, int32_t n);

// An element reference of a template: its block and index expressions, with
// the counters that were bound where it was written.
// An index in postfix form: numbers, counters of the foralls line (by their
// record's position) and the operations + - * / **, folded left.
struct index_op {
    enum kind_t : uint8_t { number, counter, add, sub, mul, div, pow } kind = number;
    int32_t value = 0;
};

struct element_plan {
    size_t block = 0;
    std::vector<std::vector<index_op>> indexes;
    std::string text;  // the element reference as the template names it
};

// One literal of a clause template.
struct literal_plan {
    enum kind_t : uint8_t { element, pb_aux, bx_aux, constant_false } kind = element;
    bool negative = false;
    int32_t ref = 0;  // element plan index, or the auxiliary's number
};
using clause_plan = std::vector<literal_plan>;

// Deepest nesting of brackets, prefix operators and operator chains that a
// constraint text may have; deeper texts are refused before parsing. Parser,
// walker and analyzers recurse once per level: an 8 MB worker stack held about
// 7,000 levels in a release build and about 1,100 under AddressSanitizer,
// whose frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t max_nesting_depth = 400;
#else
inline constexpr size_t max_nesting_depth = 2000;
#endif

// Nesting estimate of a text: per bracket level (reset at a comma, colon or
// line end), each operator that binds looser than + and - adds a level, a
// chain of binary + and - adds one level whatever its length (the tree
// builder reads it as one node), and the tighter operators of the chain's
// current term add up.
size_t nesting_depth(const std::string& text);

// Whether a text holds a decimal literal outside the signed 32-bit integers.
bool holds_wide_integer(const std::string& text);

class compiler {
    friend class pb_compiler;
    friend class ranged_const_compiler;
    friend struct generate_constraint_iteration;

public:
    explicit compiler(type_expr type) : m_type(type) {}

    size_t m_id = SIZE_MAX;
    std::string m_text;
    std::string m_foralls;
    std::shared_ptr<var_dictionary> m_dictionary;
    size_t m_metric_index = 0;
    type_expr m_type;
    uint64_t m_weight = 0;
    compiler_init_param m_params;
    bool m_ast_checked = false;
    template_data m_template_data;
    std::shared_ptr<mission> m_mission;
    std::shared_ptr<metrics_store> m_metrics;
    // Generated clauses, each closed by 0 (hard clauses sorted by variable).
    std::vector<int32_t> m_clauses;
    size_t m_clause_count = 0;
    // Hard clauses of a soft constraint: its clauses with auxiliaries, each
    // guarded by the constraint's relaxation literal (sorted, closed by 0).
    std::vector<int32_t> m_hard_clauses;
    // The template is the constant false: a hard constraint makes the model
    // unsatisfiable, a soft one is violated in every iteration.
    bool m_always_false = false;
    std::string m_result_file;
    std::string m_var_indexes_file;
    std::string m_constraint_ids_file;

    bool init(size_t id, const compiler_init_param& params);
    bool parse_python_constraint();
    bool create_mission(const std::string& text);
    bool check_ast();
    bool check_ast_formula_same_one_index(const base_expression* node, std::map<std::string, std::string>& bindings,
                                          bool check_use);
    bool is_counter_used(const base_expression* node, const bh::static_string_t<194>& name);

    // Foralls, template compilation and generation.
    bool generate_foralls();
    // The foralls line's combinations written out, for entries that read earlier counters.
    bool expand_foralls(const foralls_stmt& fs);
    bool compile();
    bool generate_all_constraints();

    // A template whose numbers (coefficients, constant terms, bounds) read a
    // counter of the foralls line is compiled once per combination, with the
    // counters bound here; its clauses are made at compile time, auxiliaries
    // numbered from 0 within the constraint's block, and moved to the block's
    // offset by the generation stage.
    counter_map m_bound_counters;
    // The combination a template is compiled for (-1 outside a compile): an
    // element a comprehension puts outside its block fails it at once.
    int64_t m_compile_iteration = -1;
    bool m_reads_counter_values = false;
    bool m_per_combination = false;
    // Plans with counters that no clause uses (their part was folded away):
    // the generation checks each iteration that their elements exist.
    std::vector<int32_t> m_check_plans;

    // Per combination the foralls counters are read as numbers from here,
    // while element indexes keep them as counters, so that one compiled
    // template serves every combination whose comparisons mean the same.
    index_lookup_list m_forall_values;
    // How the numbers of each comparison follow the counters, recorded while
    // the first combination compiles: a term's weight (or a constant's value)
    // is its fixed coefficient times its factors, each a number node read
    // with the comprehension counters in force where it stood.
    struct number_factor {
        const base_expression* node = nullptr;
        index_lookup_list inner;
    };
    struct program_term {
        int32_t var = 0;  // 0: the constant term
        int64_t coefficient = 0;
        std::vector<number_factor> factors;
    };
    struct comparison_program {
        std::vector<program_term> terms;
        number_factor bound;
        int64_t bound_shift = 0;
        PBL::Comparator cmp = PBL::Comparator::BOTH;
    };
    std::vector<comparison_program> m_programs;
    bool m_recording = false;
    // A counter changes the template's shape (a comprehension's range, a
    // power's exponent): every combination compiles its own template.
    bool m_shape_reads_counters = false;
    int64_t m_record_scale = 1;
    std::vector<number_factor> m_record_factors;
    // Terms (elements and constants) a comparison's sum has given so far.
    uint64_t m_pb_terms = 0;
    counter_lookup_t numbers(const counter_map& counters) const;
    // Whether a number reads a foralls counter (in a per-combination compile).
    bool reads_forall(const base_expression* node, const counter_map& counters) const;
    void record_leaf(int32_t var, const base_expression* node, int64_t value, const counter_map& counters);
    // The canonical form of every comparison in one combination, appended to
    // key; false when a number has no value or leaves the sums' range.
    bool comparison_key(std::vector<int64_t>& key);
    std::vector<std::pair<int32_t, int64_t>> m_key_weights;

    // A constraint that failed at any stage adds no clause; the first reason is kept.
    bool m_failed = false;
    std::string m_fail_reason;
    void fail(const std::string& reason);

    bxpr::Context m_context;
    PBL::AuxVarManager m_aux_vars{1};
    std::vector<element_plan> m_plans;
    std::vector<clause_plan> m_clause_plans;
    // Plans whose clauses are hard whatever the constraint's kind (a soft constraint's relaxed clauses).
    std::vector<clause_plan> m_hard_plans;

    // Records of a list of range nodes, appended to out; false when one gives no usable record.
    static bool collect_range_data(const std::vector<expression_ptr>& ranges, std::vector<range_data>& out);
    // The record of one range of a comprehension, whose bounds are read with
    // the counters in force; fails the constraint with the reason.
    bool comprehension_record(const expression_ptr& range_node, const counter_map& counters, range_data& out);
    auto reader() {
        return [this](const expression_ptr& n, const counter_map& c, range_data& d) { return comprehension_record(n, c, d); };
    }
    // Global number of the element `indexes` of a declared block; no_index when there is none.
    uint64_t get_global_index(size_t block, const index_pack& indexes) const;
    // Global number of a plan's literal variable in an iteration; -1 for an element that does not exist.
    int64_t variable_number(const literal_plan& lp, const int32_t* counters, uint64_t total, size_t iteration,
                            index_pack& idx) const;
    // The variables of e whose text begins with "bx": the Tseytin auxiliaries,
    // and the elements of a declared array whose name begins so.
    static int32_t count_bx_vars(const std::shared_ptr<const bxpr::BaseExpr>& e);

private:
    std::shared_ptr<constraint_metric> own_metric() const;

    using expr_ptr = std::shared_ptr<const bxpr::BaseExpr>;
    // The template of the formula: compiled, simplified and Tseytin-transformed
    // as the settings ask; false when there is none.
    bool compile_template();
    // Auxiliary numbers over all iterations; false when they overflow.
    bool update_demand();
    // Where a subformula stands: under an even number of negations, an odd
    // number, or both (an operand of ^ or Equiv, the condition of IfThenElse).
    enum class polarity : uint8_t { positive, negative, both };
    expr_ptr compile_node(const base_expression* node, polarity pol);
    static polarity flipped(polarity p) {
        return p == polarity::positive ? polarity::negative : p == polarity::negative ? polarity::positive : p;
    }
    expr_ptr compile_bx_expr(const base_expression* node, counter_map& counters, polarity pol);
    expr_ptr get_bx_from_expr(const base_expression* node, counter_map& counters, polarity pol);
    // Logs and records a node kind that no Boolean compilation takes.
    expr_ptr unsupported_operand(const base_expression* node);
    expr_ptr get_bx_from_logic(const base_expression* node, counter_map& counters, polarity pol);
    expr_ptr get_bx_from_operation(const base_expression* node, counter_map& counters, polarity pol);
    expr_ptr compile_bx_under_foralls(const bx_expr* node, counter_map& counters, polarity pol);
    // A Boolean function over two or more operands.
    expr_ptr get_bx_from_arguments(const bx_expr* b, counter_map& counters, polarity pol);
    // Compiles the next operand of a Boolean function into args; false when it gives nothing.
    bool add_bx_argument(const bx_expr* b, const base_expression* node, counter_map& counters, polarity pol,
                         bxpr::ExprVec& args);
    // The Boolean function of b over its compiled operands.
    expr_ptr apply_bx_function(const bx_expr* b, const bxpr::ExprVec& args);
    expr_ptr get_bx_from_element_array(const elem_array_expr* node, const counter_map& counters, bool negate);
    // False (the compile failed) when a comprehension puts index k of an element outside its block.
    bool comprehension_index_fits(const base_expression* idx, const std::vector<index_op>& code,
                                  const var_specification& block, size_t k, const std::string& name);
    // A formula that is one array element.
    expr_ptr compile_element_array(const elem_array_expr* e);
    expr_ptr compile_ranged_sum(const operation_expr* node);
    expr_ptr compile_inequality(const inequality* node, counter_map& counters, polarity pol);
    // Clauses of one comparison through the PB encoding (an empty clause when
    // it can never hold); q names it in the metrics.
    std::vector<std::vector<int32_t>> encode_pb_constraint(const std::vector<PBL::WeightedLit>& lits,
                                                           PBL::Comparator cmp, int64_t bound, const inequality* q);
    // Whether a clause list holds a variable that is not an element.
    bool has_auxiliaries(const std::vector<std::vector<int32_t>>& clauses) const;
    // AND of ORs of a clause list; numbers that are not elements become pb_<n>.
    expr_ptr clauses_to_bx(const std::vector<std::vector<int32_t>>& clauses);
    // Definitions of comparison literals met in two-sided places, conjoined
    // with the template at its top.
    bxpr::ExprVec m_definitions;
    // Comparisons met while compiling the template.
    size_t m_comparisons = 0;
    // The template is the complement of the formula (a soft formula to minimise).
    bool m_complemented = false;
    // With term_dropped, an index operation the element cannot take drops the
    // element as a term of a sum (logged, *term_dropped set) instead of failing.
    bool element_name(const elem_array_expr* node, const counter_map& counters, std::string& name, element_plan& plan,
                      bool* term_dropped = nullptr);
    // 0 when the element cannot be numbered; -1 when it was dropped as a term.
    int32_t element_number(const elem_array_expr* node, const counter_map& counters);
    bool build_clause_plans();
    // The plan of one literal of a template: its element, or its auxiliary
    // pb_<n> or bx_<n>; false for a variable that is neither.
    bool parse_var(const expr_ptr& e, literal_plan& lp);
    // False when a lone element with constant indexes names no element of its block.
    bool lone_element_exists(const element_plan& plan) const;
    // Expansion of the ranges into their combinations, the generation of every
    // combination's clauses and their merge, in combination order.
    bool generate_constraints_by_foralls(const range_data_store& ranges);
    // Iteration metrics of a generated constraint, merged into its metric.
    void record_iterations(constraint_metric& metric, const constraint_iteration_metric& shape,
                           const std::vector<int32_t>& values, size_t width, size_t iterations) const;
    // Clears what compiling a template leaves behind, so that it can run again.
    void reset_template_state();
    // For the plans that no clause uses (their part was folded away): fails
    // for an element with constant indexes that its block does not have, and
    // fills m_check_plans with those that hold counters.
    bool check_elements();
    bool compile_per_combination();
    // Why a number of a sum or comparison has no value (a counter that is not
    // bound, no value, a division, a value out of range); a counter of the
    // foralls line sets m_reads_counter_values.
    std::string number_fault(const base_expression* node, const counter_map& counters);
    // Why a call of a name that is no function fails: its array is not declared.
    std::string undeclared_call(const operation_expr* op) const;
    // Names of auxiliaries made per combination: (combination, Tseytin, number
    // in the template, number within the constraint's block).
    struct combination_aux {
        int64_t iteration;
        bool tseytin;
        int32_t n;
        int64_t number;
    };
    std::vector<combination_aux> m_combination_aux;
    std::map<std::string, int32_t> m_plan_of_name;
    std::map<std::string, int32_t> m_number_of_name;
    std::unordered_map<int32_t, int32_t> m_plan_of_var;
};

// One side of a comparison compiled into weighted literals: a local object of
// the comparison's compilation, over its compiler's auxiliary manager and
// auxiliary-name map (element numbers and texts go into both at once) and the
// counters in force there (bound and restored in place by the enumerations).
class pb_compiler {
public:
    pb_compiler(compiler& owner, counter_map& counters);
    // Compiles one side: m_result holds its terms of non-zero weight (one per
    // variable), m_constant its constant term. False when the side cannot be
    // compiled (the compiler is failed with the reason).
    bool compile(const base_expression* expr);

    PBL::AuxVarManager& m_aux_manager;
    counter_map& m_cur_index_arr;
    std::vector<PBL::WeightedLit> m_result;
    std::map<int32_t, std::string>& m_aux_names;
    // The foralls counters read as numbers in a per-combination compile.
    const index_lookup_list& m_forall_values;
    // The expression compiled.
    const base_expression* m_body = nullptr;
    // Weights gathered per variable over the whole side.
    std::map<int32_t, int64_t> m_collected;
    int64_t m_constant = 0;

private:
    // Weighted terms of one node, scaled, into terms and constant.
    bool compile_pb_expr(const base_expression* node, int64_t scale, std::map<int32_t, int64_t>& terms,
                         int64_t& constant);
    // A power with an element as its base or exponent (0/1 values), as a sum term.
    bool compile_element_power(const base_expression* base, const base_expression* exponent, int64_t scale,
                               std::map<int32_t, int64_t>& terms, int64_t& constant);
    // Adds a value to a sum's constant term; false past the sums' range.
    bool compile_pb_expr_constant(int64_t value, int64_t& constant);

    compiler& m_owner;
};

// A ranged sum used as a whole constraint: the AND of the elements that a
// ranged operation over one element names (a local object of the caller).
class ranged_const_compiler {
public:
    explicit ranged_const_compiler(compiler& owner);
    std::shared_ptr<const bxpr::BaseExpr> compile_ranged_consts(const operation_expr* op);

    // Where the caller keeps the result.
    std::shared_ptr<const bxpr::BaseExpr> m_result;
    // The counters: those bound for the combination compiled, and the ranges' own.
    counter_map m_counter_values;
    bxpr::Context& m_context;

private:
    compiler& m_owner;
};

}  // namespace bh::enc
