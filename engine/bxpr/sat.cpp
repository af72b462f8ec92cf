// Satisfiability, equivalence and model iteration over glu::Solver.

#include <stdexcept>
#include <unordered_map>

#include "bxpr/detail.h"
#include "bxpr/expr.h"
#include "bxpr/glu_solver.h"
#include "bxpr/iter.h"

namespace bxpr {

using detail::as_lit;
using detail::as_op;

namespace {

// Numbers the support of a clause form and loads its clauses.
class ClauseLoader {
public:
    // The solver and the map are borrowed and must outlive the loader. The caller keeps using the
    // map after the load to translate solver indices back into variables.
    ClauseLoader(glu::Solver& s, std::map<int32_t, VarPtr>& idx2var) : solver_(s), idx2var_(idx2var) {}

    // Accepts a constant, a literal, an OR of literals, or an operator whose arguments are such
    // clauses. Variables get indices from 0 in support order, and a literal's code is twice its
    // index, plus one when negated: with support {a, b}, a is 0, ~a is 1, b is 2 and ~b is 3.
    // Numbering starts at 0 on each call, so the solver and the map are expected to be empty.
    void load(const ExprPtr& cf) {
        VarSet sup = cf->support();
        int32_t i = 0;
        codes_.reserve(sup.size() * 2);
        for (const auto& v : sup) {
            codes_[v.get()] = 2 * i;  // the variable: positive solver literal
            ExprPtr c = v->invert();
            if (c) codes_[c.get()] = 2 * i + 1;
            idx2var_.emplace(i, v);
            ++i;
        }
        // Creates one solver variable per index before a clause can mention it.
        for (int32_t k = 0; k < i; ++k) solver_.new_var(true, true);

        std::vector<glu::Lit> clause;
        if (cf->kind == BaseExpr::OR) {
            clause_of(*cf, clause);
            solver_.add_clause(clause);
            return;
        }
        if (cf->kind < 16) {
            // a constant or a literal as the whole clause form
            clause.clear();
            if (cf->kind == BaseExpr::ONE) return;
            // For ZERO the clause stays empty, and an empty clause makes the solver unsatisfiable.
            if (cf->is_lit()) clause.push_back(code(cf));
            solver_.add_clause(clause);
            return;
        }
        auto* op = as_op(cf.get());
        if (!op) throw std::runtime_error("expression is not in clause form");
        // The arguments are read as a conjunction, one clause each. ONE adds nothing, while ZERO
        // leaves its clause empty and so makes the whole set unsatisfiable.
        for (const auto& a : op->args) {
            clause.clear();
            if (a->kind == BaseExpr::OR) {
                clause_of(*a, clause);
            } else if (a->is_lit()) {
                clause.push_back(code(a));
            } else if (a->kind == BaseExpr::ONE) {
                continue;
            } else if (a->kind != BaseExpr::ZERO) {
                throw std::runtime_error("expression is not in clause form");
            }
            solver_.add_clause(clause);
        }
    }

private:
    // Appends to the clause without clearing it, so callers must pass an empty vector. A nested
    // operator or constant inside the OR is rejected by the literal check.
    void clause_of(const BaseExpr& e, std::vector<glu::Lit>& clause) {
        auto* op = as_op(&e);
        if (!op) throw std::runtime_error("expression is not in clause form");
        for (const auto& a : op->args) {
            if (!a->is_lit()) throw std::runtime_error("expression is not in clause form");
            clause.push_back(code(a));
        }
    }

    // Finds a literal by node address, not by name. If the address is unknown but its partner is
    // numbered, the lowest bit is flipped: a partner with code 4 gives 5.
    glu::Lit code(const ExprPtr& lit) {
        auto it = codes_.find(lit.get());
        if (it != codes_.end()) return it->second;
        // a literal object that the context does not hold: go through its partner
        if (auto* l = as_lit(lit.get())) {
            ExprPtr partner = lit->invert();
            if (partner) {
                auto pit = codes_.find(partner.get());
                if (pit != codes_.end()) return pit->second ^ 1;
            }
            (void)l;
        }
        detail::throw_removed_variable();
    }

    glu::Solver& solver_;
    std::map<int32_t, VarPtr>& idx2var_;
    std::unordered_map<const BaseExpr*, glu::Lit> codes_;
};

// Auxiliary variables are recognised by the address of the context that made them, which keeps
// them out of the points handed to callers.
bool is_aux(const VarPtr& v, const Context& ctx) { return v->get_ctx() == &ctx; }

}  // namespace

// --------------------------------------------------------------- _sat

SatResult One::_sat() const { return {true, Point{}}; }

SatResult Variable::_sat() const {
    Point p;
    p.emplace(std::static_pointer_cast<const Variable>(self()), one());
    return {true, std::move(p)};
}

// The point binds the variable, not the complement, so ~a is satisfied by a = 0. This needs the
// partner to exist still.
SatResult Complement::_sat() const {
    LitPtr v = partner();
    if (!v || v->kind != VAR) detail::throw_removed_variable();
    Point p;
    p.emplace(std::static_pointer_cast<const Variable>(v), zero());
    return {true, std::move(p)};
}

// The local context owns the auxiliary names, so they cannot clash with the caller's variables. It
// has to live until the model is read, because is_aux compares against its address.
SatResult Operator::_sat() const {
    Context ctx;
    ExprPtr cf = tseytin(ctx, "a");
    if (!cf) detail::throw_removed_variable();
    glu::Solver solver;
    std::map<int32_t, VarPtr> idx2var;
    ClauseLoader(solver, idx2var).load(cf);
    if (solver.solve() != glu::l_True) return {false, std::nullopt};
    Point p;
    const auto& model = solver.model();
    for (const auto& [i, v] : idx2var) {
        if (is_aux(v, ctx)) continue;
        // A variable the model leaves undefined matches neither test and is omitted from the
        // point.
        if (model[i] == glu::l_False)
            p.emplace(v, zero());
        else if (model[i] == glu::l_True)
            p.emplace(v, one());
    }
    return {true, std::move(p)};
}

// Simplifying first means that constants and literals are answered by their own _sat, and only
// what remains an operator reaches the solver.
SatResult BaseExpr::sat() const {
    ExprPtr s = simplify();
    if (!s) detail::throw_removed_variable();
    return s->_sat();
}

// Two expressions are equivalent exactly when no assignment makes their XOR true.
bool BaseExpr::equiv(const ExprPtr& other) const { return !xor_({self(), other})->sat().first; }

// ------------------------------------------------------- sat_iter_init

void Zero::sat_iter_init(sat_iter* it) const { it->init_none(); }
void Unknown::sat_iter_init(sat_iter* it) const { it->init_none(); }
void One::sat_iter_init(sat_iter* it) const { it->init_one(Point{}); }
void Literal::sat_iter_init(sat_iter*) const {}

void Variable::sat_iter_init(sat_iter* it) const {
    Point p;
    p.emplace(std::static_pointer_cast<const Variable>(self()), one());
    it->init_one(std::move(p));
}

void Complement::sat_iter_init(sat_iter* it) const {
    LitPtr v = partner();
    if (!v || v->kind != VAR) detail::throw_removed_variable();
    Point p;
    p.emplace(std::static_pointer_cast<const Variable>(v), zero());
    it->init_one(std::move(p));
}

// Auxiliary variables go into the iterator's own context, since later searches still have to tell
// them apart from the caller's.
void Operator::sat_iter_init(sat_iter* it) const {
    ExprPtr cf = tseytin(it->get_ctx(), "a");
    if (!cf) detail::throw_removed_variable();
    it->init_solver(cf);
}

// ------------------------------------------------------------ sat_iter

sat_iter::sat_iter() : solver(std::make_shared<glu::Solver>()) {}

// The delegated constructor creates the solver first, because sat_iter_init may load clauses into
// it at once. A null expression leaves the initial state untouched.
sat_iter::sat_iter(const ExprPtr& e) : sat_iter() {
    if (e) e->sat_iter_init(this);
}

sat_iter::~sat_iter() = default;

void sat_iter::init_none() {
    valid = false;
    one_shot = false;
    point.clear();
}

void sat_iter::init_one(Point p) {
    valid = true;
    one_shot = true;
    point = std::move(p);
}

// Searches at once, so the first point is ready without a call to next().
void sat_iter::init_solver(const ExprPtr& clause_form) {
    one_shot = false;
    ClauseLoader(*solver, idx2var).load(clause_form);
    search();
}

// Finds one point, then adds a clause that forbids it, so the next solve must differ in at least
// one reported variable. For a = 1, b = 0 the blocking clause is (~a | b). Undefined variables are
// left out of both, so the clause also rules out every completion of the partial point.
void sat_iter::search() {
    point.clear();
    valid = solver->solve() == glu::l_True;
    if (!valid) return;
    const auto& model = solver->model();
    std::vector<glu::Lit> block;
    for (const auto& [i, v] : idx2var) {
        if (is_aux(v, ctx)) continue;
        if (model[i] == glu::l_False) {
            point.emplace(v, zero());
            block.push_back(glu::mk_lit(i, false));
        } else if (model[i] == glu::l_True) {
            point.emplace(v, one());
            block.push_back(glu::mk_lit(i, true));
        }
    }
    // If no caller variable was assigned, the block is empty and the following search finds
    // nothing.
    solver->add_clause(block);
}

// A one-shot iterator ends here after its single point. Otherwise the same solver runs again with
// all the blocking clauses gathered so far.
sat_iter& sat_iter::next() {
    if (one_shot) {
        valid = false;
        point.clear();
    } else {
        search();
    }
    return *this;
}

}  // namespace bxpr
