// Immutable Boolean expression graphs over the variables of a Context.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bh {
class stop_request;
}

namespace bxpr {

class BaseExpr;
class Atom;
class Constant;
class Known;
class Zero;
class One;
class Unknown;
class Logical;
class Illogical;
class Literal;
class Complement;
class Variable;
class Operator;
class Context;
class Array;
class sat_iter;

using ExprPtr = std::shared_ptr<const BaseExpr>;
using ExprVec = std::vector<ExprPtr>;
using LitPtr = std::shared_ptr<const Literal>;
using VarPtr = std::shared_ptr<const Variable>;
using ConstPtr = std::shared_ptr<const Constant>;

// Partial assignment; substitution; set of variables. Ordered by object address.
using Point = std::map<VarPtr, ConstPtr>;
using Subst = std::map<VarPtr, ExprPtr>;
using VarSet = std::set<VarPtr>;

// Satisfiable flag and, when satisfiable, one satisfying point.
using SatResult = std::pair<bool, std::optional<Point>>;

// Tseytin definition: auxiliary variable and the operator it stands for.
using var2op_p = std::pair<VarPtr, ExprPtr>;

namespace detail {
struct ContextState;
}

// Nodes form an acyclic graph: an operator holds shared pointers to its arguments, and one node
// may sit under several parents. Nothing changes after construction, so a rewrite returns either
// the node itself or new nodes that reuse the untouched parts. An empty ExprPtr is the failure
// value of a rewrite, for instance when a literal's partner has left its context, so callers test
// the result before using it. Many methods go through self(), which needs an owning shared_ptr;
// create nodes with make_shared, not on the stack.
class BaseExpr : public std::enable_shared_from_this<BaseExpr> {
public:
    // The ranges carry meaning for the predicates below: constants lie under 8, literals are 8 and
    // 9, operators start at 16. Among the operators an even value is the negation of the odd value
    // after it, as NOR 16 with OR 17. A new kind has to stay inside the range of its group, or
    // is_atom, is_lit and is_op misjudge it.
    enum Kind : int32_t {
        ZERO = 0,
        ONE = 1,
        LOG = 4,
        ILL = 6,
        COMP = 8,
        VAR = 9,
        NOR = 16,
        OR = 17,
        NAND = 18,
        AND = 19,
        XNOR = 20,
        XOR = 21,
        NEQ = 22,
        EQ = 23,
        NIMPL = 24,
        IMPL = 25,
        NITE = 26,
        ITE = 27,
    };

    explicit BaseExpr(Kind k) : kind(k) {}
    virtual ~BaseExpr() = default;

    // Operator levels on the longest path down: 0 for an atom, 1 for Or(a, b), 2 for And(a, Or(b,
    // c)).
    virtual uint32_t depth() const = 0;
    // Counts a shared node once for each path that reaches it, so this is the size of the
    // expression written out as a tree, not the number of objects in memory.
    virtual uint32_t size() const = 0;
    // A test of shape, not of meaning: One, a literal, an Or of literals and an And of literals
    // and such Ors pass. Zero and an equivalent expression in another shape do not. is_dnf is the
    // mirror image, with Zero passing and One not.
    virtual bool is_cnf() const = 0;
    virtual bool is_dnf() const = 0;
    // An operator flagged as simple returns itself at once; any other one hands the work to
    // simplify_args.
    virtual ExprPtr simplify() const = 0;
    virtual ExprPtr to_binop() const = 0;
    virtual ExprPtr to_cnf() const = 0;
    virtual ExprPtr to_dnf() const = 0;
    virtual ExprPtr to_latop() const = 0;
    virtual ExprPtr to_posop() const = 0;
    // Constants map to constants, literals ask their context for the partner, and operators make
    // the opposite class over the same arguments. Only the literal case can come back empty.
    virtual ExprPtr invert() const = 0;
    virtual ExprPtr tseytin(Context& ctx, const std::string& auxvarname) const = 0;
    // Replaces all variables of the map in one simultaneous step: a replacement is not searched
    // again, so mapping a to b and b to a swaps the two. The result is not simplified.
    virtual ExprPtr compose(const Subst& s) const = 0;
    // Like compose with constants as values, except that each operator on the way up is also
    // simplified.
    virtual ExprPtr restrict_(const Point& p) const = 0;
    // Appends the textual form of the node. The dot output builds its node ids from the same text.
    virtual void op_lsh(std::string& out) const = 0;
    virtual void dot_node(std::string& out) const = 0;
    virtual void dot_edge(std::string& out) const = 0;
    virtual SatResult _sat() const = 0;
    // Adds the variable of this one node and does not descend; support() does the walk over the
    // graph.
    virtual void insert_support_var(VarSet& s) const = 0;
    virtual ExprPtr find_subop(bool& replaced, Context& ctx, const std::string& auxvarname,
                               int32_t& index, std::vector<var2op_p>& defs) const = 0;
    virtual void sat_iter_init(sat_iter* it) const = 0;

    Kind get_kind() const { return kind; }
    bool is_atom() const { return kind < 16; }
    // Clears the low three bits, so 8 to 15 all map to 8: VAR 9 gives 8 and passes, LOG 4 gives 0
    // and OR 17 gives 16, and both fail.
    bool is_lit() const { return (kind & ~7) == 8; }
    bool is_op() const { return kind >= 16; }

    // Shared owner of this node (throws std::bad_weak_ptr when none exists).
    ExprPtr self() const { return shared_from_this(); }

    // A complement contributes its variable, so a and ~a together count once. A complement whose
    // variable has left the context contributes nothing.
    VarSet support() const;
    uint32_t degree() const;
    ExprPtr not_() const { return invert(); }
    // Empty when a rewrite step on the way gives no result.
    ExprPtr to_nnf() const;

    // simplify, then _sat. Throws std::runtime_error when the expression needs
    // a variable that its context no longer holds.
    SatResult sat() const;
    bool equiv(const ExprPtr& other) const;

    ExprPtr expand(const std::vector<VarPtr>& xs) const;
    ExprPtr smoothing(const std::vector<VarPtr>& xs) const;
    ExprPtr consensus(const std::vector<VarPtr>& xs) const;
    ExprPtr derivative(const std::vector<VarPtr>& xs) const;
    // Pairs xs[i] with cs[i]. Surplus entries of the longer list are ignored, and for a variable
    // listed twice the first constant counts.
    ExprPtr restrict2(const std::vector<VarPtr>& xs, const std::vector<ConstPtr>& cs) const;

    // Appends to out; the result says whether out holds any text afterwards.
    bool to_string(std::string& out) const;
    std::string to_string() const;
    std::string to_dot() const;
    bool to_dot(std::string& out) const;

    ExprPtr operator|(const ExprPtr& other) const;
    ExprPtr operator&(const ExprPtr& other) const;
    ExprPtr operator^(const ExprPtr& other) const;
    std::unique_ptr<Array> operator+(const ExprPtr& other) const;
    std::unique_ptr<Array> operator*(uint64_t count) const;

    // Fixed for the life of the node and expected to match its dynamic class, since code elsewhere
    // tests the kind and then casts statically.
    const Kind kind;
};

// ---------------------------------------------------------------- atoms

class Atom : public BaseExpr {
public:
    // Supplies the leaf behaviour. Rewrites that cannot affect a leaf return the node itself,
    // while invert, compose and restrict_ return an empty result here and have to be overridden by
    // the concrete classes.
    explicit Atom(Kind k) : BaseExpr(k) {}

    uint32_t depth() const override;
    uint32_t size() const override;
    bool is_cnf() const override;
    bool is_dnf() const override;
    ExprPtr simplify() const override;
    ExprPtr to_binop() const override;
    ExprPtr to_cnf() const override;
    ExprPtr to_dnf() const override;
    ExprPtr to_latop() const override;
    ExprPtr to_posop() const override;
    ExprPtr invert() const override;
    ExprPtr tseytin(Context& ctx, const std::string& auxvarname) const override;
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    void dot_edge(std::string& out) const override;
    SatResult _sat() const override;
    void insert_support_var(VarSet& s) const override;
    ExprPtr find_subop(bool& replaced, Context& ctx, const std::string& auxvarname,
                       int32_t& index, std::vector<var2op_p>& defs) const override;
    void sat_iter_init(sat_iter* it) const override;
};

// Holds no variable, so substitution and restriction give the constant back unchanged.
class Constant : public Atom {
public:
    explicit Constant(Kind k) : Atom(k) {}
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
};

// A constant with a definite truth value; val has to agree with the kind, as the two subclasses
// ensure by passing both together.
class Known : public Constant {
public:
    Known(Kind k, bool v) : Constant(k), val(v) {}
    bool get_val() const { return val; }
    const bool val;
};

// Counts as a disjunction of no terms, hence as DNF but not as CNF.
class Zero : public Known {
public:
    Zero() : Known(ZERO, false) {}
    bool is_dnf() const override;
    ExprPtr invert() const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    void sat_iter_init(sat_iter* it) const override;
};

// Counts as a conjunction of no clauses, hence as CNF but not as DNF.
class One : public Known {
public:
    One() : Known(ONE, true) {}
    bool is_cnf() const override;
    ExprPtr invert() const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    SatResult _sat() const override;
    void sat_iter_init(sat_iter* it) const override;
};

// Base of the two constants without a truth value. They are neither CNF nor DNF, and each is its
// own inverse.
class Unknown : public Constant {
public:
    explicit Unknown(Kind k) : Constant(k) {}
    void sat_iter_init(sat_iter* it) const override;
};

// Written as X.
class Logical : public Unknown {
public:
    Logical() : Unknown(LOG) {}
    ExprPtr invert() const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
};

// Written as a question mark.
class Illogical : public Unknown {
public:
    Illogical() : Unknown(ILL) {}
    ExprPtr invert() const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
};

// A literal refers to its context weakly: once the context is destroyed (or
// when it was made without one) it behaves like a literal of a removed
// variable: empty name, no partner.
class Literal : public Atom {
public:
    Literal(Kind k, Context* ctx, int32_t id);

    bool is_cnf() const override;
    bool is_dnf() const override;
    ExprPtr invert() const override;
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
    void sat_iter_init(sat_iter* it) const override;

    // The variable of the pair: a variable gives itself even after its context is gone, a
    // complement has to look it up and may give an empty result.
    virtual LitPtr positive_literal() const;

    // The context that made the literal; nullptr once it is gone.
    Context* get_ctx() const;
    int32_t get_id() const { return id; }

    // The literal of the context with the given id, empty when the context
    // is gone or holds none.
    LitPtr ctx_lit(int32_t lit_id) const;
    // Appends the variable's name; false when unavailable.
    bool ctx_name(std::string& out) const;
    // The other literal of the pair (the variable of a complement, the
    // complement of a variable); empty when the context does not hold it.
    LitPtr partner() const;
    // Address of the context state (identity of the context, for ordering).
    const void* ctx_key() const { return state_raw_; }

    // Within a context the complement has the even id n and its variable n + 1, so id >> 1 is the
    // same for both and serves as the key of the name.
    const int32_t id;

private:
    // The one gate to the state: every lookup goes through it and gets nullptr once the state has
    // been destroyed.
    const detail::ContextState* live_state() const;
    // Stays set after the state has died so that ctx_key keeps giving the same value; dereference
    // it only after live_state has returned it. With make_shared, common library implementations
    // keep object and control block in one allocation, so the weak reference below also stops the
    // address from being reused by another context.
    const detail::ContextState* state_raw_ = nullptr;
    // Weak because the state owns the literals through its maps. A shared pointer here would close
    // a cycle, and neither the state nor its literals would ever be freed.
    std::weak_ptr<detail::ContextState> state_;
};

// The negated literal of a variable. It stores no pointer to that variable, so inverting,
// substituting or collecting support each needs a lookup in the context.
class Complement : public Literal {
public:
    Complement(Context* ctx, int32_t id) : Literal(COMP, ctx, id) {}
    ExprPtr invert() const override;
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    SatResult _sat() const override;
    void insert_support_var(VarSet& s) const override;
    void sat_iter_init(sat_iter* it) const override;
    LitPtr positive_literal() const override;
};

// The positive literal. Maps such as Point and Subst use the address of this object as the key, so
// the object itself, not its name, is the variable's identity.
class Variable : public Literal {
public:
    Variable(Context* ctx, int32_t id) : Literal(VAR, ctx, id) {}
    ExprPtr invert() const override;
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    SatResult _sat() const override;
    void insert_support_var(VarSet& s) const override;
    void sat_iter_init(sat_iter* it) const override;
    LitPtr positive_literal() const override;
};

// ------------------------------------------------------------- operators

class Operator : public BaseExpr {
public:
    // Arguments must not be empty pointers: depth, size, the text output and the rewrites
    // dereference them without a test.
    Operator(Kind k, bool simple_, const ExprVec& args_) : BaseExpr(k), simple(simple_), args(args_) {}
    Operator(Kind k, bool simple_, ExprVec&& args_) : BaseExpr(k), simple(simple_), args(std::move(args_)) {}

    bool get_simple() const { return simple; }
    const ExprVec& get_args() const { return args; }
    // Looks at the arguments alone, whatever the operator's own class; true for an empty argument
    // list.
    bool is_clause() const;

    // Rebuilds over f(arg) for every argument; the operator itself when no
    // argument changed; empty when f gave an empty result for any argument.
    ExprPtr transform(const std::function<ExprPtr(const ExprPtr&)>& f) const;

    uint32_t depth() const override;
    uint32_t size() const override;
    bool is_cnf() const override;
    bool is_dnf() const override;
    ExprPtr simplify() const override;
    ExprPtr to_binop() const override;
    ExprPtr to_cnf() const override;
    ExprPtr to_dnf() const override;
    ExprPtr to_latop() const override;
    ExprPtr to_posop() const override;
    ExprPtr invert() const override;
    ExprPtr tseytin(Context& ctx, const std::string& auxvarname) const override;
    ExprPtr compose(const Subst& s) const override;
    ExprPtr restrict_(const Point& p) const override;
    void op_lsh(std::string& out) const override;
    void dot_node(std::string& out) const override;
    void dot_edge(std::string& out) const override;
    SatResult _sat() const override;
    void insert_support_var(VarSet& s) const override;
    ExprPtr find_subop(bool& replaced, Context& ctx, const std::string& auxvarname,
                       int32_t& index, std::vector<var2op_p>& defs) const override;
    void sat_iter_init(sat_iter* it) const override;

    // Name used in the text form, such as Or in Or(a, b).
    virtual std::string camel_name() const;
    // Label used for the node in dot output, with a leading ~ for the negated classes.
    virtual std::string short_name() const;
    // Reached through simplify, and only while the simple flag is false.
    virtual ExprPtr simplify_args() const;
    virtual ExprPtr tseytin_clauses(const VarPtr& x) const;
    // Makes a node of the same class with the simple flag cleared, because new arguments may allow
    // simplifications that the old ones did not.
    virtual ExprPtr from_args(const ExprVec& new_args) const;

    // A promise that simplify has nothing left to do: it returns such a node unexamined. Setting
    // it on a node that could still be reduced makes that node stay unreduced in every later call.
    // The factories pass false.
    const bool simple;
    // Order is significant for the implications (p, q) and the if-then-else classes (s, d1, d0),
    // which read their arguments by position.
    const ExprVec args;
};

// Common base of Or and And, which share one to_latop.
class LatticeOperator : public Operator {
public:
    LatticeOperator(Kind k, bool simple_, const ExprVec& args_) : Operator(k, simple_, args_) {}
    ExprPtr to_latop() const override;
};

// Common base of the six classes that negate another operator: Nor, Nand, Xnor, Unequal,
// NotImplies and NotIfThenElse. They share to_binop, to_latop and simplify_args, and invert leads
// to the positive class.
class NegativeOperator : public Operator {
public:
    NegativeOperator(Kind k, bool simple_, const ExprVec& args_) : Operator(k, simple_, args_) {}
    ExprPtr to_binop() const override;
    ExprPtr to_latop() const override;
    ExprPtr simplify_args() const override;
};

// The overrides that every concrete operator has to declare. Leaving one out would fall back on
// the base version, which returns an empty pointer or string.
#define BXPR_CONCRETE_OP_DECLS                                                 \
    ExprPtr to_cnf() const override;                                          \
    ExprPtr to_dnf() const override;                                          \
    ExprPtr to_posop() const override;                                        \
    ExprPtr invert() const override;                                          \
    std::string camel_name() const override;                                  \
    std::string short_name() const override;                                  \
    ExprPtr tseytin_clauses(const VarPtr& x) const override;                  \
    ExprPtr from_args(const ExprVec& new_args) const override;

class Nor : public NegativeOperator {
public:
    Nor(bool simple_, const ExprVec& args_) : NegativeOperator(NOR, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
};

class Or : public LatticeOperator {
public:
    Or(bool simple_, const ExprVec& args_) : LatticeOperator(OR, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
    bool is_cnf() const override;
    bool is_dnf() const override;
    ExprPtr to_binop() const override;
    ExprPtr simplify_args() const override;
    // The value that leaves a disjunction unchanged, and so the value of an empty one.
    static ConstPtr identity();
    // The value that decides a disjunction by itself: one true argument makes it true.
    static ConstPtr dominator();
};

class Nand : public NegativeOperator {
public:
    Nand(bool simple_, const ExprVec& args_) : NegativeOperator(NAND, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
};

class And : public LatticeOperator {
public:
    And(bool simple_, const ExprVec& args_) : LatticeOperator(AND, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
    bool is_cnf() const override;
    bool is_dnf() const override;
    ExprPtr to_binop() const override;
    ExprPtr simplify_args() const override;
    // The value that leaves a conjunction unchanged, and so the value of an empty one.
    static ConstPtr identity();
    // One false argument makes the conjunction false.
    static ConstPtr dominator();
};

class Xnor : public NegativeOperator {
public:
    Xnor(bool simple_, const ExprVec& args_) : NegativeOperator(XNOR, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
};

class Xor : public Operator {
public:
    Xor(bool simple_, const ExprVec& args_) : Operator(XOR, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
    ExprPtr to_binop() const override;
    ExprPtr to_latop() const override;
    ExprPtr simplify_args() const override;
    // There is no dominator beside it, as no single argument can fix the value of an exclusive or.
    static ConstPtr identity();
};

// The negation of Equal over the whole list, which for three or more arguments is not a test that
// they differ pairwise.
class Unequal : public NegativeOperator {
public:
    Unequal(bool simple_, const ExprVec& args_) : NegativeOperator(NEQ, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
};

class Equal : public Operator {
public:
    Equal(bool simple_, const ExprVec& args_) : Operator(EQ, simple_, args_) {}
    BXPR_CONCRETE_OP_DECLS
    ExprPtr to_binop() const override;
    ExprPtr to_latop() const override;
    ExprPtr simplify_args() const override;
};

class NotImplies : public NegativeOperator {
public:
    // Takes exactly two operands instead of a list; invert reads positions 0 and 1 without a
    // bounds check.
    NotImplies(bool simple_, const ExprPtr& p, const ExprPtr& q) : NegativeOperator(NIMPL, simple_, {p, q}) {}
    BXPR_CONCRETE_OP_DECLS
};

class Implies : public Operator {
public:
    Implies(bool simple_, const ExprPtr& p, const ExprPtr& q) : Operator(IMPL, simple_, ExprVec{p, q}) {}
    BXPR_CONCRETE_OP_DECLS
    ExprPtr to_binop() const override;
    ExprPtr to_latop() const override;
    ExprPtr simplify_args() const override;
};

class NotIfThenElse : public NegativeOperator {
public:
    // Position 0 is the selector s, followed by d1 and d0. Swapping the last two gives a different
    // function.
    NotIfThenElse(bool simple_, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0)
        : NegativeOperator(NITE, simple_, {s, d1, d0}) {}
    BXPR_CONCRETE_OP_DECLS
};

class IfThenElse : public Operator {
public:
    IfThenElse(bool simple_, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0)
        : Operator(ITE, simple_, ExprVec{s, d1, d0}) {}
    BXPR_CONCRETE_OP_DECLS
    ExprPtr to_binop() const override;
    ExprPtr to_latop() const override;
    ExprPtr simplify_args() const override;
};

#undef BXPR_CONCRETE_OP_DECLS

// --------------------------------------------------------------- context

namespace detail {
// Kept in an object of its own, apart from Context, so that literals can refer to it weakly and
// notice when it is gone.
struct ContextState {
    // The Context that holds this state; each constructor sets it, also after copying the maps.
    Context* owner = nullptr;
    // Id of the next complement. It starts at 0 and grows by 2, so it stays even; removal does not
    // lower it, and ids of removed variables are not handed out again.
    int32_t next_id = 0;
    std::map<std::string, VarPtr> vars;
    // Keyed by id >> 1, so one entry serves both literals of a pair: ids 6 and 7 share key 3.
    std::unordered_map<int32_t, std::string> names;
    // Holds both literals of each pair by id. This is what keeps a complement alive while nobody
    // else refers to it.
    std::unordered_map<int32_t, LitPtr> lits;
};
}  // namespace detail

// Owner of variables and their literals. Not synchronised: one thread at a
// time. A copy shares the literal objects, which keep referring to the
// context that made them.
class Context {
public:
    Context();
    // Afterwards both contexts grow separately from the same next id, so the same id can stand for
    // different variables in the two. Use ctx_key together with the id to tell literals apart.
    // Literals taken over from the source lose name and partner when the source is destroyed, even
    // while the copy lives.
    Context(const Context& other);
    Context& operator=(const Context&) = delete;
    ~Context();

    // Asking twice for a name gives the same object until the name is removed.
    VarPtr get_var(const std::string& name);
    // Expressions that hold the variable stay alive, but its literals lose their name and can no
    // longer be inverted.
    bool remove_var(const std::string& name);
    LitPtr get_lit(int32_t id) const;
    bool get_name(std::string& out, int32_t id) const;

    int32_t get_next_id() const { return state_->next_id; }
    const std::map<std::string, VarPtr>& get_vars() const { return state_->vars; }

    // Internal: the state literals refer to.
    const std::shared_ptr<detail::ContextState>& state() const { return state_; }

private:
    std::shared_ptr<detail::ContextState> state_;
};

// ------------------------------------------------------ shared constants

std::shared_ptr<const Zero> zero();
std::shared_ptr<const One> one();
std::shared_ptr<const Logical> logical();
std::shared_ptr<const Illogical> illogical();

// -------------------------------------------------------------- factories
// None of these simplifies.

ExprPtr or_(const ExprVec& args);
// An empty list gives One and a single argument comes back as it is.
ExprPtr and_(const ExprVec& args);
ExprPtr xor_(const ExprVec& args);
// Fewer than two arguments give One.
ExprPtr eq(const ExprVec& args);
// The negated list forms build the positive form and invert it, so nor of the single argument x is
// ~x, not a Nor node.
ExprPtr nor(const ExprVec& args);
ExprPtr nand(const ExprVec& args);
ExprPtr xnor(const ExprVec& args);
ExprPtr neq(const ExprVec& args);
ExprPtr nimpl(const ExprPtr& p, const ExprPtr& q);
ExprPtr impl(const ExprPtr& p, const ExprPtr& q);
ExprPtr nite(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0);
ExprPtr ite(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0);
// An empty argument gives an empty result.
ExprPtr not_(const ExprPtr& x);
ExprPtr onehot0(const ExprVec& args);  // empty list: One
ExprPtr onehot(const ExprVec& args);   // empty list: Zero
LitPtr abs_(const LitPtr& lit);

// The forms taking a braced list copy it into a vector and call the function of the matching name.
ExprPtr or2(std::initializer_list<ExprPtr> args);
ExprPtr nor2(std::initializer_list<ExprPtr> args);
ExprPtr and2(std::initializer_list<ExprPtr> args);
ExprPtr nand2(std::initializer_list<ExprPtr> args);
ExprPtr xor2(std::initializer_list<ExprPtr> args);
ExprPtr xnor2(std::initializer_list<ExprPtr> args);
ExprPtr eq2(std::initializer_list<ExprPtr> args);
ExprPtr neq2(std::initializer_list<ExprPtr> args);
ExprPtr onehot0b(std::initializer_list<ExprPtr> args);
ExprPtr onehot2(std::initializer_list<ExprPtr> args);

// Simplified forms: the factory's result, simplified (negated ones: negation
// first, then simplification).
ExprPtr or_s(const ExprVec& args);
ExprPtr nor_s(const ExprVec& args);
ExprPtr and_s(const ExprVec& args);
ExprPtr nand_s(const ExprVec& args);
ExprPtr xor_s(const ExprVec& args);
ExprPtr xnor_s(const ExprVec& args);
ExprPtr eq_s(const ExprVec& args);
ExprPtr neq_s(const ExprVec& args);
ExprPtr nimpl_s(const ExprPtr& p, const ExprPtr& q);
ExprPtr impl_s(const ExprPtr& p, const ExprPtr& q);
ExprPtr nite_s(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0);
ExprPtr ite_s(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0);

ExprPtr or_s2(std::initializer_list<ExprPtr> args);
ExprPtr nor_s2(std::initializer_list<ExprPtr> args);
ExprPtr and_s2(std::initializer_list<ExprPtr> args);
ExprPtr nand_s2(std::initializer_list<ExprPtr> args);
ExprPtr xor_s2(std::initializer_list<ExprPtr> args);
ExprPtr xnor_s2(std::initializer_list<ExprPtr> args);
ExprPtr eq_s2(std::initializer_list<ExprPtr> args);
ExprPtr neq_s2(std::initializer_list<ExprPtr> args);

// Operators on shared expressions: always a new two-argument node.
ExprPtr operator|(const ExprPtr& a, const ExprPtr& b);
ExprPtr operator&(const ExprPtr& a, const ExprPtr& b);
ExprPtr operator^(const ExprPtr& a, const ExprPtr& b);
ExprPtr operator~(const ExprPtr& x);

// ------------------------------------------------------------ long conversions

// The most clauses (terms) that to_cnf (to_dnf) holds in one list, the
// result's and every intermediate one's.
inline constexpr size_t max_normal_form_terms = 1000000;
// The most literals that those lists hold together.
inline constexpr size_t max_normal_form_literals = 8000000;

// to_cnf and to_dnf past max_normal_form_terms or max_normal_form_literals.
class NormalFormTooLarge : public std::exception {
public:
    const char* what() const noexcept override;
};

// to_cnf and to_dnf when the stop request of the thread's ConversionStopScope is set.
class ConversionInterrupted : public std::exception {
public:
    const char* what() const noexcept override;
};

// The conversions on this thread poll the request while the scope lives.
class ConversionStopScope {
public:
    explicit ConversionStopScope(bh::stop_request& request) noexcept;
    ~ConversionStopScope();
    ConversionStopScope(const ConversionStopScope&) = delete;
    ConversionStopScope& operator=(const ConversionStopScope&) = delete;

private:
    bh::stop_request* outer_;
};

}  // namespace bxpr
