// Context, literals, shared constants, factories and structural queries.

#include <stdexcept>

#include "bxpr/array.h"
#include "bxpr/detail.h"
#include "bxpr/expr.h"
#include "bxpr/iter.h"

namespace bxpr {

using detail::guarded;
using detail::mk;
using detail::nn;

namespace detail {
// The single place that raises this error, so that all callers report a lost variable with the
// same type and text.
void throw_removed_variable() {
    throw std::runtime_error("expression holds a variable that its context no longer has");
}
}  // namespace detail

// ---------------------------------------------------------------- context

Context::Context() : state_(std::make_shared<detail::ContextState>()) { state_->owner = this; }

// Copies the maps but not the literals in them: both states then hold shared pointers to the same
// objects, whose weak reference still leads to the state of the source.
Context::Context(const Context& other) : state_(std::make_shared<detail::ContextState>(*other.state_)) {
    // The copied state still names the source as its owner, so this has to be overwritten.
    state_->owner = this;
}

// Releases the state with its maps. Literals held by expressions survive, and find their weak
// reference expired once nobody else holds the state.
Context::~Context() = default;

// Creates the pair of literals for a new name. In a fresh context "a" gets complement 0 and
// variable 1, "b" gets 2 and 3.
VarPtr Context::get_var(const std::string& name) {
    auto& st = *state_;
    auto it = st.vars.find(name);
    // Handing out the existing object matters: points, substitutions and variable sets compare
    // addresses, so a second object for the same name would count as a different variable.
    if (it != st.vars.end()) return it->second;
    const int32_t cid = st.next_id;
    // The complement takes the even id. partner() steps from one literal to the other by adding or
    // subtracting 1 and depends on this order.
    auto comp = std::make_shared<const Complement>(this, cid);
    auto var = std::make_shared<const Variable>(this, cid + 1);
    st.next_id = cid + 2;
    st.vars[name] = var;
    // For cid 2 the key is 1, the same that id 3 of the variable gives. The lookups use the same
    // shift.
    st.names[static_cast<int32_t>(static_cast<uint32_t>(cid) >> 1)] = name;
    st.lits[cid] = comp;
    st.lits[cid + 1] = var;
    return var;
}

bool Context::remove_var(const std::string& name) {
    auto& st = *state_;
    auto it = st.vars.find(name);
    if (it == st.vars.end()) return false;
    // Read before the erase, which invalidates the iterator.
    const int32_t vid = it->second->id;
    st.vars.erase(it);
    // vid is the odd id of the variable. With vid 3 the name under key 1 and the literals 2 and 3
    // go.
    st.names.erase(static_cast<int32_t>(static_cast<uint32_t>(vid - 1) >> 1));
    st.lits.erase(vid - 1);
    st.lits.erase(vid);
    // next_id stays as it is, so asking for the same name again creates a new pair, unrelated to
    // the literals that older expressions still hold.
    return true;
}

LitPtr Context::get_lit(int32_t id) const {
    auto it = state_->lits.find(id);
    return it == state_->lits.end() ? LitPtr{} : it->second;
}

// Accepts either id of a pair and appends the bare variable name, without a mark for a complement.
// On failure out is left untouched.
bool Context::get_name(std::string& out, int32_t id) const {
    auto it = state_->names.find(static_cast<int32_t>(static_cast<uint32_t>(id) >> 1));
    if (it == state_->names.end()) return false;
    out += it->second;
    return true;
}

// --------------------------------------------------------------- literals

Literal::Literal(Kind k, Context* ctx, int32_t id_) : Atom(k), id(id_) {
    // Without a context both members keep their defaults, and an empty weak pointer counts as
    // expired, so the lookups fail in the same way as after the context's destruction.
    if (ctx) {
        state_raw_ = ctx->state().get();
        state_ = ctx->state();
    }
}

// The returned pointer does not keep the state alive. It is good for immediate use on the one
// thread that works with the context, not for storing.
const detail::ContextState* Literal::live_state() const { return state_.expired() ? nullptr : state_raw_; }

Context* Literal::get_ctx() const {
    auto* st = live_state();
    return st ? st->owner : nullptr;
}

// Searches the context that made this literal, which after a copy may differ from the context the
// caller got it from.
LitPtr Literal::ctx_lit(int32_t lit_id) const {
    auto* st = live_state();
    if (!st) return {};
    auto it = st->lits.find(lit_id);
    return it == st->lits.end() ? LitPtr{} : it->second;
}

bool Literal::ctx_name(std::string& out) const {
    auto* st = live_state();
    if (!st) return false;
    auto it = st->names.find(static_cast<int32_t>(static_cast<uint32_t>(id) >> 1));
    if (it == st->names.end()) return false;
    out += it->second;
    return true;
}

// -------------------------------------------------------- shared constants

std::shared_ptr<const Zero> zero() {
    // Built on first use and shared from then on; the language makes the initialisation of a
    // function-local static thread-safe. The other constants work alike.
    static const std::shared_ptr<const Zero> c = std::make_shared<const Zero>();
    return c;
}
std::shared_ptr<const One> one() {
    static const std::shared_ptr<const One> c = std::make_shared<const One>();
    return c;
}
std::shared_ptr<const Logical> logical() {
    static const std::shared_ptr<const Logical> c = std::make_shared<const Logical>();
    return c;
}
std::shared_ptr<const Illogical> illogical() {
    static const std::shared_ptr<const Illogical> c = std::make_shared<const Illogical>();
    return c;
}

ConstPtr Or::identity() { return zero(); }
ConstPtr Or::dominator() { return one(); }
ConstPtr And::identity() { return one(); }
ConstPtr And::dominator() { return zero(); }
ConstPtr Xor::identity() { return zero(); }

// --------------------------------------------------------------- factories

ExprPtr or_(const ExprVec& args) {
    // Agrees with Or::identity: no argument is true.
    if (args.empty()) return zero();
    // A single argument needs no operator around it, so this factory makes nodes with at least two
    // arguments. An empty pointer passes through here as well.
    if (args.size() == 1) return args[0];
    return mk<Or>(false, args);
}
ExprPtr and_(const ExprVec& args) {
    // The empty conjunction is true, the opposite of or_.
    if (args.empty()) return one();
    if (args.size() == 1) return args[0];
    return mk<And>(false, args);
}
ExprPtr xor_(const ExprVec& args) {
    if (args.empty()) return zero();
    if (args.size() == 1) return args[0];
    return mk<Xor>(false, args);
}
ExprPtr eq(const ExprVec& args) {
    // Unlike in the other list factories, a single argument is not returned: it has nothing to
    // differ from, so the answer is One.
    if (args.size() < 2) return one();
    return mk<Equal>(false, args);
}
// Lets failures travel through nested factory calls without a test at each step. The result can
// also be empty for a literal whose partner is gone.
static ExprPtr inv_or_empty(const ExprPtr& e) { return e ? e->invert() : ExprPtr{}; }
ExprPtr nor(const ExprVec& args) { return inv_or_empty(or_(args)); }
// nand of an empty list inverts One and gives Zero.
ExprPtr nand(const ExprVec& args) { return inv_or_empty(and_(args)); }
ExprPtr xnor(const ExprVec& args) { return inv_or_empty(xor_(args)); }
// With fewer than two arguments eq gives One, so this gives Zero.
ExprPtr neq(const ExprVec& args) { return inv_or_empty(eq(args)); }
// Built directly instead of by inverting impl, since the operand count is fixed and no short list
// needs special treatment.
ExprPtr nimpl(const ExprPtr& p, const ExprPtr& q) { return mk<NotImplies>(false, p, q); }
ExprPtr impl(const ExprPtr& p, const ExprPtr& q) { return mk<Implies>(false, p, q); }
ExprPtr nite(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return mk<NotIfThenElse>(false, s, d1, d0); }
ExprPtr ite(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return mk<IfThenElse>(false, s, d1, d0); }
ExprPtr not_(const ExprPtr& x) { return inv_or_empty(x); }

ExprPtr operator~(const ExprPtr& x) { return inv_or_empty(x); }
ExprPtr operator|(const ExprPtr& a, const ExprPtr& b) { return or_({a, b}); }
ExprPtr operator&(const ExprPtr& a, const ExprPtr& b) { return and_({a, b}); }
ExprPtr operator^(const ExprPtr& a, const ExprPtr& b) { return xor_({a, b}); }

// Builds the "not both" clause for every pair of inputs: a, b, c give (~a | ~b), (~a | ~c), (~b |
// ~c). The number grows with the square of the input count. extra reserves room for clauses that
// the caller adds.
static ExprVec pair_clauses(const ExprVec& xs, size_t extra) {
    ExprVec clauses;
    const size_t n = xs.size();
    // For 4 inputs and extra 1 this reserves 4 * 3 / 2 + 1 = 7. The inner test keeps n - 1 from
    // wrapping when n is 0.
    clauses.reserve(n * (n ? n - 1 : 0) / 2 + extra);
    for (size_t i = 0; i < n; ++i) {
        // Each input is inverted anew for every pair; for a literal that yields the shared
        // partner, for an operator a separate node each time.
        for (size_t j = i + 1; j < n; ++j) clauses.push_back((~xs[i]) | (~xs[j]));
    }
    return clauses;
}

// With none or one input there is no pair, and and_ of the empty list gives One.
ExprPtr onehot0(const ExprVec& args) { return and_(pair_clauses(args, 0)); }

ExprPtr onehot(const ExprVec& args) {
    ExprVec clauses = pair_clauses(args, 1);
    // The pair clauses allow at most one true input; this one demands at least one. For a and b
    // the result is And(Or(~a, ~b), Or(a, b)). For an empty list or_ gives Zero, which is then the
    // sole clause and so the result; a single input likewise comes back unchanged.
    clauses.push_back(or_(args));
    return and_(clauses);
}

LitPtr abs_(const LitPtr& lit) { return lit ? lit->positive_literal() : LitPtr{}; }

ExprPtr or2(std::initializer_list<ExprPtr> a) { return or_(ExprVec(a)); }
ExprPtr nor2(std::initializer_list<ExprPtr> a) { return nor(ExprVec(a)); }
ExprPtr and2(std::initializer_list<ExprPtr> a) { return and_(ExprVec(a)); }
ExprPtr nand2(std::initializer_list<ExprPtr> a) { return nand(ExprVec(a)); }
ExprPtr xor2(std::initializer_list<ExprPtr> a) { return xor_(ExprVec(a)); }
ExprPtr xnor2(std::initializer_list<ExprPtr> a) { return xnor(ExprVec(a)); }
ExprPtr eq2(std::initializer_list<ExprPtr> a) { return eq(ExprVec(a)); }
ExprPtr neq2(std::initializer_list<ExprPtr> a) { return neq(ExprVec(a)); }
ExprPtr onehot0b(std::initializer_list<ExprPtr> a) { return onehot0(ExprVec(a)); }
ExprPtr onehot2(std::initializer_list<ExprPtr> a) { return onehot(ExprVec(a)); }

// Passes an empty factory result on, so the simplified forms report failure in the same way as the
// plain ones.
static ExprPtr simp(const ExprPtr& e) { return e ? e->simplify() : ExprPtr{}; }
ExprPtr or_s(const ExprVec& a) { return simp(or_(a)); }
// The negation comes first, so simplify sees the Nor node rather than the Or.
ExprPtr nor_s(const ExprVec& a) { return simp(nor(a)); }
ExprPtr and_s(const ExprVec& a) { return simp(and_(a)); }
ExprPtr nand_s(const ExprVec& a) { return simp(nand(a)); }
ExprPtr xor_s(const ExprVec& a) { return simp(xor_(a)); }
ExprPtr xnor_s(const ExprVec& a) { return simp(xnor(a)); }
ExprPtr eq_s(const ExprVec& a) { return simp(eq(a)); }
ExprPtr neq_s(const ExprVec& a) { return simp(neq(a)); }
ExprPtr nimpl_s(const ExprPtr& p, const ExprPtr& q) { return simp(nimpl(p, q)); }
ExprPtr impl_s(const ExprPtr& p, const ExprPtr& q) { return simp(impl(p, q)); }
ExprPtr nite_s(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return simp(nite(s, d1, d0)); }
ExprPtr ite_s(const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return simp(ite(s, d1, d0)); }
ExprPtr or_s2(std::initializer_list<ExprPtr> a) { return simp(or2(a)); }
ExprPtr nor_s2(std::initializer_list<ExprPtr> a) { return simp(nor2(a)); }
ExprPtr and_s2(std::initializer_list<ExprPtr> a) { return simp(and2(a)); }
ExprPtr nand_s2(std::initializer_list<ExprPtr> a) { return simp(nand2(a)); }
ExprPtr xor_s2(std::initializer_list<ExprPtr> a) { return simp(xor2(a)); }
ExprPtr xnor_s2(std::initializer_list<ExprPtr> a) { return simp(xnor2(a)); }
ExprPtr eq_s2(std::initializer_list<ExprPtr> a) { return simp(eq2(a)); }
ExprPtr neq_s2(std::initializer_list<ExprPtr> a) { return simp(neq2(a)); }

// ------------------------------------------------------ BaseExpr helpers

VarSet BaseExpr::support() const {
    VarSet s;
    // Starts from self(), so the node must have a shared owner, and the iterator shares ownership
    // during the walk.
    dfs_iter it(self());
    while (!it.at_end()) {
        // Operators add nothing, and the set absorbs a variable met more than once, also when met
        // through its complement.
        it.get_value()->insert_support_var(s);
        it.next();
    }
    return s;
}

// Walks the whole graph on each call; keep the result when it is needed repeatedly.
uint32_t BaseExpr::degree() const { return static_cast<uint32_t>(support().size()); }

// Chains to_latop, to_posop and simplify, each working on the result of the step before. An empty
// result of the first two ends the chain, because the next call would dereference it.
ExprPtr BaseExpr::to_nnf() const {
    ExprPtr l = to_latop();
    if (!l) return {};
    ExprPtr p = l->to_posop();
    if (!p) return {};
    return p->simplify();
}

// Gives an unsimplified node that shares this object; an operand equal to this one is not merged.
ExprPtr BaseExpr::operator|(const ExprPtr& other) const { return or_({self(), other}); }
ExprPtr BaseExpr::operator&(const ExprPtr& other) const { return and_({self(), other}); }
ExprPtr BaseExpr::operator^(const ExprPtr& other) const { return xor_({self(), other}); }

std::unique_ptr<Array> BaseExpr::operator+(const ExprPtr& other) const {
    return Array({self()}).plus(Array({other}));
}

std::unique_ptr<Array> BaseExpr::operator*(uint64_t count) const { return Array({self()}).mul(count); }

// -------------------------------------------------------------------- atoms

uint32_t Atom::depth() const { return 0; }
uint32_t Atom::size() const { return 1; }
// Holds for the X and ? constants and, in one of the two tests, for Zero and One; literals
// override both tests.
bool Atom::is_cnf() const { return false; }
bool Atom::is_dnf() const { return false; }
// A leaf is already in every one of these forms, so the conversions below return the same object
// and callers can detect "no change" by comparing pointers.
ExprPtr Atom::simplify() const { return self(); }
ExprPtr Atom::to_binop() const { return self(); }
ExprPtr Atom::to_cnf() const { return self(); }
ExprPtr Atom::to_dnf() const { return self(); }
ExprPtr Atom::to_latop() const { return self(); }
ExprPtr Atom::to_posop() const { return self(); }
// An empty result marks "not provided at this level". Each concrete constant and literal class
// overrides it.
ExprPtr Atom::invert() const { return {}; }
ExprPtr Atom::tseytin(Context&, const std::string&) const { return self(); }
ExprPtr Atom::compose(const Subst&) const { return {}; }
ExprPtr Atom::restrict_(const Point&) const { return {}; }
void Atom::op_lsh(std::string&) const {}
void Atom::dot_node(std::string&) const {}
void Atom::dot_edge(std::string&) const {}
// Zero, X and ? keep this answer: an undetermined constant counts as not satisfiable.
SatResult Atom::_sat() const { return {false, std::nullopt}; }
void Atom::insert_support_var(VarSet&) const {}
// Leaves replaced, index and defs alone, since a leaf needs no auxiliary variable.
ExprPtr Atom::find_subop(bool&, Context&, const std::string&, int32_t&, std::vector<var2op_p>&) const {
    return self();
}
void Atom::sat_iter_init(sat_iter*) const {}

ExprPtr Constant::compose(const Subst&) const { return self(); }
ExprPtr Constant::restrict_(const Point&) const { return self(); }

bool Zero::is_dnf() const { return true; }
ExprPtr Zero::invert() const { return one(); }
bool One::is_cnf() const { return true; }
ExprPtr One::invert() const { return zero(); }
// The negation of an undetermined value is just as undetermined, so inverting twice is still the
// identity.
ExprPtr Logical::invert() const { return self(); }
ExprPtr Illogical::invert() const { return self(); }

// A lone literal is one clause with one literal and equally one term, so both tests hold.
bool Literal::is_cnf() const { return true; }
bool Literal::is_dnf() const { return true; }
ExprPtr Literal::invert() const { return {}; }
ExprPtr Literal::compose(const Subst&) const { return {}; }
ExprPtr Literal::restrict_(const Point&) const { return {}; }
LitPtr Literal::positive_literal() const { return {}; }

// Complement 6 looks for id 7 and expects a variable; variable 7 looks for id 6 and expects a
// complement.
LitPtr Literal::partner() const {
    // Unsigned, because a literal can be constructed with any id, and stepping past the end of the
    // int32_t range would be undefined in signed arithmetic.
    uint32_t other;
    Kind want;
    if (kind == COMP) {
        other = static_cast<uint32_t>(id) + 1u;
        want = VAR;
    } else if (kind == VAR) {
        other = static_cast<uint32_t>(id) - 1u;
        want = COMP;
    } else {
        return {};
    }
    LitPtr l = ctx_lit(static_cast<int32_t>(other));
    // The kind is compared because a literal constructed by hand need not follow the even and odd
    // scheme: a variable with id 4 would find 3, which is another variable, and must not take it
    // for its complement.
    return l && l->kind == want ? l : LitPtr{};
}

ExprPtr Complement::invert() const { return partner(); }
LitPtr Complement::positive_literal() const { return partner(); }
ExprPtr Variable::invert() const { return partner(); }
// Needs no context, in contrast to the complement's version above.
LitPtr Variable::positive_literal() const { return std::static_pointer_cast<const Literal>(self()); }

void Variable::insert_support_var(VarSet& s) const { s.insert(std::static_pointer_cast<const Variable>(self())); }

// Stores the context's own Variable object, the same address that a direct use of the variable
// inserts, so the set holds it once.
void Complement::insert_support_var(VarSet& s) const {
    LitPtr v = partner();
    if (v && v->kind == VAR) s.insert(std::static_pointer_cast<const Variable>(v));
}

// ------------------------------------------------------------- operators

bool Operator::is_clause() const {
    // Constants are not literals, so Or(a, 1) is no clause; an empty pointer fails the test too.
    for (const auto& a : args) {
        if (!detail::is_lit(a)) return false;
    }
    return true;
}

// The common core of compose and restrict_. It visits arguments once per occurrence and remembers
// nothing, so a shared subexpression is rewritten again for each parent and may come out as
// separate copies.
ExprPtr Operator::transform(const std::function<ExprPtr(const ExprPtr&)>& f) const {
    ExprVec out(args.size());
    size_t changed = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        out[i] = f(args[i]);
        // Stops at once; f is not called for the remaining arguments.
        if (!out[i]) return {};
        // Compares addresses, so a new node counts as a change even if it is equal in content.
        if (out[i].get() != args[i].get()) ++changed;
    }
    // Returning the node itself keeps its simple flag and its sharing with other expressions; a
    // rebuilt copy would lose both.
    if (changed == 0) return self();
    return from_args(out);
}

uint32_t Operator::depth() const {
    uint32_t d = 0;
    for (const auto& a : args) {
        uint32_t ad = a->depth();
        if (ad > d) d = ad;
    }
    // An operator without arguments has depth 1.
    return d + 1;
}

uint32_t Operator::size() const {
    uint32_t s = 1;
    // Heavily shared graphs can have a tree size beyond 32 bits, in which case the sum wraps
    // around. The recursion takes time in proportion to the tree size, not to the number of nodes.
    for (const auto& a : args) s += a->size();
    return s;
}

bool Operator::is_cnf() const { return false; }
bool Operator::is_dnf() const { return false; }
ExprPtr Operator::simplify() const { return simple ? self() : simplify_args(); }
// This and the empty results below are fallbacks for a class that provides no version of its own;
// the concrete operators override them directly or through their intermediate base.
ExprPtr Operator::simplify_args() const { return {}; }
ExprPtr Operator::to_binop() const { return {}; }
ExprPtr Operator::to_cnf() const { return {}; }
ExprPtr Operator::to_dnf() const { return {}; }
ExprPtr Operator::to_latop() const { return {}; }
ExprPtr Operator::to_posop() const { return {}; }
ExprPtr Operator::invert() const { return {}; }
std::string Operator::camel_name() const { return {}; }
std::string Operator::short_name() const { return {}; }
ExprPtr Operator::tseytin_clauses(const VarPtr&) const { return {}; }
ExprPtr Operator::from_args(const ExprVec&) const { return {}; }
void Operator::insert_support_var(VarSet&) const {}

// True when e is an operator of kind k whose arguments are all literals. e must not be empty, as
// its kind is read without a test.
static bool all_lits_of_kind(const ExprPtr& e, BaseExpr::Kind k) {
    if (e->kind != k) return false;
    auto* op = detail::as_op(e.get());
    return op && op->is_clause();
}

// An Or of literals is a CNF with a single clause, and the And below is a DNF with a single term.
bool Or::is_cnf() const { return is_clause(); }
bool And::is_dnf() const { return is_clause(); }

// And(a, Or(b, ~c)) passes. And(a, And(b, c)) does not, as nested conjunctions are not flattened
// for the test, nor does a conjunction that contains a constant.
bool And::is_cnf() const {
    for (const auto& a : args) {
        if (detail::is_lit(a)) continue;
        if (!all_lits_of_kind(a, OR)) return false;
    }
    return true;
}

// The dual test: Or(a, And(b, ~c)) passes, Or(a, Or(b, c)) does not.
bool Or::is_dnf() const {
    for (const auto& a : args) {
        if (detail::is_lit(a)) continue;
        if (!all_lits_of_kind(a, AND)) return false;
    }
    return true;
}

// from_args
ExprPtr Nor::from_args(const ExprVec& a) const { return mk<Nor>(false, a); }
ExprPtr Or::from_args(const ExprVec& a) const { return mk<Or>(false, a); }
ExprPtr Nand::from_args(const ExprVec& a) const { return mk<Nand>(false, a); }
ExprPtr And::from_args(const ExprVec& a) const { return mk<And>(false, a); }
ExprPtr Xnor::from_args(const ExprVec& a) const { return mk<Xnor>(false, a); }
ExprPtr Xor::from_args(const ExprVec& a) const { return mk<Xor>(false, a); }
ExprPtr Unequal::from_args(const ExprVec& a) const { return mk<Unequal>(false, a); }
ExprPtr Equal::from_args(const ExprVec& a) const { return mk<Equal>(false, a); }
// at() throws std::out_of_range when the list is too short, instead of reading past its end;
// surplus entries are ignored.
ExprPtr NotImplies::from_args(const ExprVec& a) const { return mk<NotImplies>(false, a.at(0), a.at(1)); }
ExprPtr Implies::from_args(const ExprVec& a) const { return mk<Implies>(false, a.at(0), a.at(1)); }
ExprPtr NotIfThenElse::from_args(const ExprVec& a) const {
    return mk<NotIfThenElse>(false, a.at(0), a.at(1), a.at(2));
}
ExprPtr IfThenElse::from_args(const ExprVec& a) const { return mk<IfThenElse>(false, a.at(0), a.at(1), a.at(2)); }

// invert: the dual class over the same arguments with the same flag
ExprPtr Nor::invert() const { return mk<Or>(simple, args); }
// Or(a, b) becomes Nor(a, b): the arguments are left as they are, so no literal needs its partner
// and the inversion succeeds even for removed variables. Copying the flag means that a simple node
// is taken to stay simple under negation.
ExprPtr Or::invert() const { return mk<Nor>(simple, args); }
ExprPtr Nand::invert() const { return mk<And>(simple, args); }
ExprPtr And::invert() const { return mk<Nand>(simple, args); }
ExprPtr Xnor::invert() const { return mk<Xor>(simple, args); }
ExprPtr Xor::invert() const { return mk<Xnor>(simple, args); }
ExprPtr Unequal::invert() const { return mk<Equal>(simple, args); }
ExprPtr Equal::invert() const { return mk<Unequal>(simple, args); }
ExprPtr NotImplies::invert() const { return mk<Implies>(simple, args[0], args[1]); }
ExprPtr Implies::invert() const { return mk<NotImplies>(simple, args[0], args[1]); }
ExprPtr NotIfThenElse::invert() const { return mk<IfThenElse>(simple, args[0], args[1], args[2]); }
ExprPtr IfThenElse::invert() const { return mk<NotIfThenElse>(simple, args[0], args[1], args[2]); }

// ------------------------------------------------------------ substitution

ExprPtr Variable::compose(const Subst& s) const {
    // var_key wraps the raw pointer without owning it. That suffices because the map orders its
    // keys by address, and it spares a self() call for the lookup.
    auto it = s.find(detail::var_key(this));
    // An empty pointer stored in the map is returned as it is, and makes the enclosing transform
    // fail.
    return it == s.end() ? self() : it->second;
}

ExprPtr Variable::restrict_(const Point& p) const {
    auto it = p.find(detail::var_key(this));
    if (it == p.end()) return self();
    return it->second;
}

// The map is keyed by variables, so the partner is looked up first and its replacement inverted:
// with a mapped to Or(b, c), ~a becomes Nor(b, c).
ExprPtr Complement::compose(const Subst& s) const {
    LitPtr v = partner();
    if (v && v->kind == VAR) {
        auto it = s.find(detail::var_key(static_cast<const Variable*>(v.get())));
        if (it != s.end()) return it->second ? it->second->invert() : ExprPtr{};
    }
    // Also reached when the variable is gone from its context; the literal then stays in the
    // expression unchanged.
    return self();
}

ExprPtr Complement::restrict_(const Point& p) const {
    LitPtr v = partner();
    if (v && v->kind == VAR) {
        auto it = p.find(detail::var_key(static_cast<const Variable*>(v.get())));
        // With a = 1 this inverts One and gives Zero; with a = X the result is X.
        if (it != p.end()) return it->second ? it->second->invert() : ExprPtr{};
    }
    return self();
}

ExprPtr Operator::compose(const Subst& s) const {
    return transform([&s](const ExprPtr& a) { return a->compose(s); });
}

// Inner operators are restricted and simplified before their parent is rebuilt, so each simplify
// call starts from reduced arguments. For Or(a, b) at a = 0 the rebuilt node is Or(0, b), which
// the next line passes on.
ExprPtr Operator::restrict_(const Point& p) const {
    ExprPtr t = transform([&p](const ExprPtr& a) { return a->restrict_(p); });
    // Runs also when no argument changed, so restricting by an empty point still simplifies the
    // expression.
    return t ? t->simplify() : ExprPtr{};
}

ExprPtr BaseExpr::restrict2(const std::vector<VarPtr>& xs, const std::vector<ConstPtr>& cs) const {
    Point p;
    // The shorter list sets the number of pairs, so neither index runs past its end.
    const size_t n = xs.size() < cs.size() ? xs.size() : cs.size();
    // emplace leaves an existing key alone, hence the first constant given for a variable wins.
    for (size_t i = 0; i < n; ++i) p.emplace(xs[i], cs[i]);
    return restrict_(p);
}

// ------------------------------------------------------------------- text

void Zero::op_lsh(std::string& out) const { out += '0'; }
void One::op_lsh(std::string& out) const { out += '1'; }
void Logical::op_lsh(std::string& out) const { out += 'X'; }
void Illogical::op_lsh(std::string& out) const { out += '?'; }
// Writes nothing when the name is unavailable; the complement below then writes a bare ~.
void Variable::op_lsh(std::string& out) const { ctx_name(out); }
void Complement::op_lsh(std::string& out) const {
    out += '~';
    ctx_name(out);
}

// Recursive, giving text such as Or(a, And(b, ~c)). A shared subexpression is written out in full
// at each place it occurs.
void Operator::op_lsh(std::string& out) const {
    out += camel_name();
    out += '(';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        args[i]->op_lsh(out);
    }
    out += ')';
}

// The node id is the letter n followed by the node's text, so variable a gives na with label a.
// dot_edge builds its ids in the same way, and the two must stay in step, or edges would refer to
// ids that no node statement declares.
static void dot_node_of(const BaseExpr& e, std::string& out, const std::string& label, const char* shape) {
    out += " n";
    e.op_lsh(out);
    out += " [label=\"";
    out += label;
    out += "\",shape=";
    out += shape;
    out += "];";
}

static std::string text_of(const BaseExpr& e) {
    std::string s;
    e.op_lsh(s);
    return s;
}

void Zero::dot_node(std::string& out) const { dot_node_of(*this, out, "0", "box"); }
void One::dot_node(std::string& out) const { dot_node_of(*this, out, "1", "box"); }
void Logical::dot_node(std::string& out) const { dot_node_of(*this, out, "X", "box"); }
void Illogical::dot_node(std::string& out) const { dot_node_of(*this, out, "?", "box"); }
void Variable::dot_node(std::string& out) const { dot_node_of(*this, out, text_of(*this), "box"); }
void Complement::dot_node(std::string& out) const { dot_node_of(*this, out, text_of(*this), "box"); }
void Operator::dot_node(std::string& out) const { dot_node_of(*this, out, short_name(), "circle"); }

void Operator::dot_edge(std::string& out) const {
    // Computed once before the loop, because it writes out the whole subexpression and is needed
    // for every edge.
    const std::string me = text_of(*this);
    for (const auto& a : args) {
        out += " n";
        a->op_lsh(out);
        // Edges run from argument to operator. Together with rankdir=BT in the graph header this
        // draws the arguments below the operator that uses them.
        out += " -- n";
        out += me;
        out += ';';
    }
}

bool BaseExpr::to_string(std::string& out) const {
    // Holds a shared owner for the duration of the call, so the node cannot vanish while it is
    // being written.
    ExprPtr keep = self();
    keep->op_lsh(out);
    return !out.empty();
}

std::string BaseExpr::to_string() const {
    std::string s;
    to_string(s);
    return s;
}

bool BaseExpr::to_dot(std::string& out) const {
    ExprPtr keep = self();
    out += "graph { rankdir=BT;";
    // Two separate walks, so that all node statements with their labels and shapes precede the
    // first edge.
    for (dfs_iter it(keep); !it.at_end(); it.next()) it.get_value()->dot_node(out);
    for (dfs_iter it(keep); !it.at_end(); it.next()) it.get_value()->dot_edge(out);
    out += " }";
    return !out.empty();
}

std::string BaseExpr::to_dot() const {
    std::string s;
    to_dot(s);
    return s;
}

// names
#define BXPR_NAMES(cls, camel, shortn)                          \
    std::string cls::camel_name() const { return camel; }      \
    std::string cls::short_name() const { return shortn; }
// The first string goes into the text form and the second into dot labels. Each negated class
// takes the label of its positive partner with ~ in front.
BXPR_NAMES(Nor, "Nor", "~or")
BXPR_NAMES(Or, "Or", "or")
BXPR_NAMES(Nand, "Nand", "~and")
BXPR_NAMES(And, "And", "and")
BXPR_NAMES(Xnor, "Xnor", "~xor")
BXPR_NAMES(Xor, "Xor", "xor")
BXPR_NAMES(Unequal, "Unequal", "~eq")
BXPR_NAMES(Equal, "Equal", "eq")
BXPR_NAMES(NotImplies, "NotImplies", "~impl")
BXPR_NAMES(Implies, "Implies", "impl")
BXPR_NAMES(NotIfThenElse, "NotIfThenElse", "~ite")
BXPR_NAMES(IfThenElse, "IfThenElse", "ite")
#undef BXPR_NAMES

}  // namespace bxpr
