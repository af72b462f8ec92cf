/*
 * Pins down the exact results of the expression library on small hand-built inputs: ids, printed
 * text, null returns, and whether a call hands back the same node or builds a new one. Many tests
 * take variables from a fresh Vars, run one conversion and compare the text that T gives.
 * Comparisons through .get() are stricter, since they demand pointer identity. Context lifetime
 * ties the first tests together: names and partner literals are looked up through the context, so
 * removing a variable or destroying the context turns those lookups into empty text or null.
 */
#include <gtest/gtest.h>

#include "bxpr_test_util.h"

using namespace bxpr;
using bxtest::T;

namespace {

// Gives a test its own context and eight variables. ctx must stay the first member, because
// members are initialised in declaration order and the initialisers below call into it. Ids follow
// that order in steps of two: a is 1, b is 3, z is 15.
struct Vars {
    Context ctx;
    VarPtr a = ctx.get_var("a");
    VarPtr b = ctx.get_var("b");
    VarPtr c = ctx.get_var("c");
    VarPtr d = ctx.get_var("d");
    VarPtr s = ctx.get_var("s");
    VarPtr x = ctx.get_var("x");
    VarPtr y = ctx.get_var("y");
    VarPtr z = ctx.get_var("z");
};

// The ExprPtr parameter converts a VarPtr to the base pointer first, so table rows can write
// N(v.x) for ~ExprPtr(v.x).
ExprPtr N(const ExprPtr& e) { return ~e; }

TEST(BxprContext, IdsNamesAndRemoval) {
    Context ctx;
    auto x = ctx.get_var("x");
    // A new name takes a pair of ids, the even one for the complement and the odd one after it for
    // the variable: x gets 0 and 1, y gets 2 and 3, w gets 4 and 5.
    EXPECT_EQ(x->get_id(), 1);
    EXPECT_EQ(ctx.get_lit(0)->get_kind(), BaseExpr::COMP);
    EXPECT_EQ(ctx.get_lit(1).get(), x.get());
    EXPECT_EQ(ctx.get_var("x").get(), x.get());
    EXPECT_EQ(ctx.get_next_id(), 2);
    auto y = ctx.get_var("y");
    EXPECT_EQ(y->get_id(), 3);
    auto w = ctx.get_var("w");
    std::string out = "=";
    // get_name appends instead of overwriting, and both ids of a pair yield the same name, so ids
    // 2 and 3 turn "=" into "=yy".
    EXPECT_TRUE(ctx.get_name(out, 2));
    EXPECT_TRUE(ctx.get_name(out, 3));
    EXPECT_EQ(out, "=yy");

    EXPECT_TRUE(ctx.remove_var("x"));
    EXPECT_FALSE(ctx.remove_var("x"));
    EXPECT_EQ(ctx.get_lit(0), nullptr);
    EXPECT_EQ(ctx.get_lit(1), nullptr);
    EXPECT_FALSE(ctx.get_name(out, 1));
    // Removed ids are not handed out again. Slots 0 and 1 stay empty, and v takes 6 and 7,
    // following w.
    EXPECT_EQ(ctx.get_var("v")->get_id(), 7);
    EXPECT_EQ(ctx.get_lit(-1), nullptr);
    EXPECT_FALSE(ctx.get_name(out, -1));
    // the removed variable keeps its id, loses its name and its partner
    EXPECT_EQ(x->get_id(), 1);
    EXPECT_EQ(T(x), "");
    EXPECT_EQ(x->invert(), nullptr);
    EXPECT_EQ(T(~ExprPtr(y)), "~y");
}

TEST(BxprContext, DroppedContextActsLikeRemovedVariables) {
    // Declared outside the inner block so that the nodes outlive the context that made them.
    VarPtr x, y;
    ExprPtr nx, e;
    {
        Context ctx;
        x = ctx.get_var("x");
        y = ctx.get_var("y");
        nx = ~ExprPtr(x);
        e = x | nx;
        EXPECT_EQ(x->get_ctx(), &ctx);
    }
    EXPECT_EQ(x->get_ctx(), nullptr);
    EXPECT_EQ(T(x), "");
    // The tilde comes from the literal's kind and the name from the context, so nx still prints
    // its tilde while x prints nothing.
    EXPECT_EQ(T(nx), "~");
    EXPECT_EQ(x->invert(), nullptr);
    EXPECT_EQ(abs_(std::static_pointer_cast<const Literal>(nx)), nullptr);
    EXPECT_EQ(ExprPtr(x)->to_posop().get(), x.get());
    // These three conversions need complements that no context can supply any more: impl(x, y)
    // turns into ~x | y, xor uses both phases of its variables, and nor pushes its negation down
    // to x and y. One missing partner makes the whole result null.
    EXPECT_EQ(impl(x, y)->to_cnf(), nullptr);
    EXPECT_EQ(xor_({x, y})->to_dnf(), nullptr);
    EXPECT_EQ(nor({x, y})->to_posop(), nullptr);
    // The Or already consists of literals and nothing has to be inverted, so a result still comes
    // back, printed with an empty name in both places.
    EXPECT_EQ(T(e->to_cnf()), "Or(, ~)");
    EXPECT_NE((x & y)->to_nnf(), nullptr);
    Context aux;
    EXPECT_EQ((x ^ y)->tseytin(aux, "t"), nullptr);
    // Solving reports the lost context by exception, not by null, and does so for operators, for
    // the iterator's constructor and for a single literal.
    EXPECT_THROW((x ^ y)->sat(), std::runtime_error);
    EXPECT_THROW(sat_iter(x ^ y), std::runtime_error);
    EXPECT_THROW(nx->sat(), std::runtime_error);

    // a literal made without a context
    auto lone = std::make_shared<const Complement>(nullptr, 4);
    EXPECT_EQ(lone->get_ctx(), nullptr);
    EXPECT_EQ(lone->invert(), nullptr);
    EXPECT_EQ(lone->positive_literal(), nullptr);
    EXPECT_EQ(T(lone), "~");
    EXPECT_EQ(lone->support().size(), 0u);
}

TEST(BxprContext, ConstructedLiteralsWithExtremeIdsHaveNoPartner) {
    Context ctx;
    auto x = ctx.get_var("x");
    // In this numbering a complement's partner is id + 1 and a variable's is id - 1. For INT32_MAX
    // and INT32_MIN that step would overflow a signed int, so the expected answer is null.
    auto c_max = std::make_shared<const Complement>(&ctx, INT32_MAX);
    auto v_min = std::make_shared<const Variable>(&ctx, INT32_MIN);
    // Here id + 1 is 0, a slot that is in use by the complement of x. A range check on the partner
    // id alone would therefore return a wrong literal; the negative id itself has to be refused.
    auto c_wrap = std::make_shared<const Complement>(&ctx, -1);  // 2^32 - 1 from Python
    auto v_even = std::make_shared<const Variable>(&ctx, 0);
    EXPECT_EQ(c_max->positive_literal(), nullptr);
    EXPECT_EQ(c_max->invert(), nullptr);
    EXPECT_EQ(v_min->invert(), nullptr);
    EXPECT_EQ(c_wrap->positive_literal(), nullptr);
    EXPECT_EQ(c_wrap->invert(), nullptr);
    EXPECT_EQ(v_even->invert(), nullptr);
    EXPECT_EQ(c_max->support().size(), 0u);
    EXPECT_THROW(c_max->sat(), std::runtime_error);
    // a constructed literal of a held pair reaches the context's partner
    auto c0 = std::make_shared<const Complement>(&ctx, 0);
    // Lookup goes by id and not by object: c0 is a second object with id 0, yet its partner is the
    // x stored at id 1.
    EXPECT_EQ(c0->positive_literal().get(), x.get());
    EXPECT_EQ(c0->get_ctx(), &ctx);
}

TEST(BxprContext, CopySharesLiteralsThatKeepTheirContext) {
    // Held by pointer so that the original can be destroyed while its copy lives on. Both contexts
    // hand out the same x, but x refers back to its creator, so get_ctx becomes null although the
    // copy still exists.
    auto orig = std::make_unique<Context>();
    auto x = orig->get_var("x");
    Context copy(*orig);
    EXPECT_EQ(copy.get_var("x").get(), x.get());
    EXPECT_EQ(copy.get_next_id(), 2);
    orig.reset();
    EXPECT_EQ(x->get_ctx(), nullptr);
    // The copy took over the counter at 2 as well, so y becomes 3 and does not collide with x.
    EXPECT_EQ(copy.get_var("y")->get_id(), 3);
}

TEST(BxprQueries, DepthSizeNormalForms) {
    Vars v;
    auto empty_or = std::make_shared<const Or>(false, ExprVec{});
    // An operator without arguments still counts as one level and one node, and it is a clause
    // because no argument violates the condition.
    EXPECT_EQ(empty_or->depth(), 1u);
    EXPECT_EQ(empty_or->size(), 1u);
    EXPECT_TRUE(empty_or->is_clause());

    // A bare literal such as x passes as a clause of one literal, which makes this CNF. The Or
    // below the And rules out DNF.
    ExprPtr cnf = v.x & (v.y | N(v.z));
    EXPECT_TRUE(cnf->is_cnf());
    EXPECT_FALSE(cnf->is_dnf());
    ExprPtr neither = v.x & (v.y | (v.z & v.d));
    EXPECT_FALSE(neither->is_cnf());
    EXPECT_FALSE(neither->is_dnf());
    // A constant among the arguments spoils both forms, although 0 and 1 on their own each satisfy
    // one of them, as the atoms table below shows.
    ExprPtr with_one = v.x | one();
    EXPECT_FALSE(with_one->is_cnf());
    EXPECT_FALSE(with_one->is_dnf());

    ExprPtr sub = v.a & v.b;
    ExprPtr twice = sub | sub;
    // size counts a shared node once per use: sub has 3 nodes, so the total is 1 + 3 + 3 = 7.
    // degree counts distinct variables, so it stays at 2.
    EXPECT_EQ(twice->size(), 7u);
    EXPECT_EQ(twice->depth(), 2u);
    EXPECT_EQ(twice->degree(), 2u);
    ExprPtr taut = v.x | N(v.x);
    EXPECT_EQ(taut->support(), VarSet({v.x}));
    EXPECT_EQ(taut->degree(), 1u);

    struct Row {
        ExprPtr e;
        bool cnf, dnf;
    };
    // 0 is the disjunction of no terms and 1 the conjunction of no clauses, so each fits one form.
    // X and ? fit neither, and a literal fits both.
    const Row atoms[] = {{zero(), false, true}, {one(), true, false}, {logical(), false, false},
                         {illogical(), false, false}, {v.x, true, true}, {N(v.x), true, true}};
    for (const auto& r : atoms) {
        EXPECT_EQ(r.e->is_cnf(), r.cnf) << T(r.e);
        EXPECT_EQ(r.e->is_dnf(), r.dnf) << T(r.e);
        EXPECT_EQ(r.e->depth(), 0u);
        EXPECT_EQ(r.e->size(), 1u);
    }
}

TEST(BxprQueries, TransformKeepsIdentity) {
    Vars v;
    auto e = std::static_pointer_cast<const Operator>(v.a | v.b);
    // If the callback returns the arguments unchanged, the node itself must come back, so that a
    // caller can detect "nothing changed" by comparing pointers.
    EXPECT_EQ(e->transform([](const ExprPtr& x) { return x; }).get(), e.get());
    ExprPtr c = v.c;
    // One replaced argument forces a new node, which must not be marked simple: the replacement
    // may make further simplification possible.
    ExprPtr changed = e->transform([&](const ExprPtr& x) { return x.get() == v.b.get() ? c : x; });
    ASSERT_EQ(changed->get_kind(), BaseExpr::OR);
    EXPECT_FALSE(std::static_pointer_cast<const Operator>(changed)->get_simple());
    EXPECT_EQ(T(changed), "Or(a, c)");
}

TEST(BxprQueries, BaseClassOperatorsGiveEmptyResults) {
    Vars v;
    // The general operator classes are built directly here, without a concrete class such as Or.
    // They answer with fallbacks: false, an empty name or null.
    auto op = std::make_shared<const Operator>(BaseExpr::OR, false, ExprVec{v.a, v.b});
    auto lat = std::make_shared<const LatticeOperator>(BaseExpr::AND, false, ExprVec{v.a, nor({v.b, v.c})});
    auto negop = std::make_shared<const NegativeOperator>(BaseExpr::NOR, false, ExprVec{v.a, v.b});
    EXPECT_FALSE(op->is_cnf());
    EXPECT_FALSE(op->is_dnf());
    EXPECT_EQ(op->to_cnf(), nullptr);
    EXPECT_EQ(op->simplify(), nullptr);
    EXPECT_EQ(op->invert(), nullptr);
    EXPECT_EQ(op->camel_name(), "");
    EXPECT_EQ(T(op), "(a, b)");
    // The nor argument changes during conversion, which calls for a rebuilt node, and this class
    // gives null for that. In lat_same the arguments are plain variables, nothing changes, and the
    // node itself is returned.
    EXPECT_EQ(lat->to_latop(), nullptr);
    ExprPtr lat_same = std::make_shared<const LatticeOperator>(BaseExpr::AND, false, ExprVec{v.a, v.b});
    EXPECT_EQ(lat_same->to_latop().get(), lat_same.get());
    EXPECT_EQ(negop->simplify(), nullptr);
    EXPECT_EQ(negop->to_binop(), nullptr);
    EXPECT_EQ(negop->to_latop(), nullptr);
    Context aux;
    EXPECT_EQ(negop->tseytin(aux, "t"), nullptr);
    // Binding a replaces an argument and ends in null, while the empty substitution changes
    // nothing and returns op itself.
    EXPECT_EQ(op->restrict_(Point{{v.a, one()}}), nullptr);
    EXPECT_EQ(op->compose(Subst{}).get(), op.get());
    auto simple_op = std::make_shared<const Operator>(BaseExpr::OR, true, ExprVec{v.a});
    EXPECT_EQ(simple_op->simplify().get(), simple_op.get());
    // wrapped in a concrete operator, the empty results propagate instead of crashing
    EXPECT_EQ((v.a | ExprPtr(negop))->to_cnf(), nullptr);
    EXPECT_EQ((v.a & ExprPtr(op))->simplify(), nullptr);
    auto atom = std::make_shared<const Atom>(BaseExpr::OR);
    EXPECT_EQ(atom->invert(), nullptr);
    EXPECT_EQ(atom->compose(Subst{}), nullptr);
    EXPECT_EQ((v.a | ExprPtr(atom))->compose(Subst{{v.a, v.b}}), nullptr);
    EXPECT_EQ(T(v.a | ExprPtr(atom)), "Or(a, )");
}

TEST(BxprConstruct, FactoriesAndConstants) {
    Vars v;
    // The factories do not simplify, but they collapse short lists: no arguments give the
    // operator's identity, one argument gives that argument, and eq of one is 1. From two
    // arguments on a node is built, even for or_({x, x}) or or_({x, 0}).
    EXPECT_EQ(or_({}).get(), zero().get());
    EXPECT_EQ(and_({}).get(), one().get());
    EXPECT_EQ(xor_({}).get(), zero().get());
    EXPECT_EQ(eq({v.x}).get(), one().get());
    EXPECT_EQ(or_({v.x}).get(), v.x.get());
    EXPECT_EQ(and_({v.x}).get(), v.x.get());
    EXPECT_EQ(xor_({v.x}).get(), v.x.get());
    EXPECT_EQ(T(or_({v.x, v.x})), "Or(x, x)");
    EXPECT_EQ(T(or_({v.x, zero()})), "Or(x, 0)");
    EXPECT_EQ(T(nor({v.a, v.b})), "Nor(a, b)");
    EXPECT_EQ(nor({}).get(), one().get());
    EXPECT_EQ(nand({}).get(), zero().get());
    EXPECT_EQ(xnor({}).get(), one().get());
    EXPECT_EQ(neq({v.x}).get(), zero().get());
    EXPECT_EQ(T(neq({v.a, v.b})), "Unequal(a, b)");

    auto imp = std::make_shared<const Implies>(false, v.a, v.b);
    // Implies takes two operands, so the third argument is dropped.
    EXPECT_EQ(T(imp->from_args({v.a, v.b, v.c})), "Implies(a, b)");

    // "At most one" becomes one clause per pair, so three variables give three clauses. With fewer
    // than two there is no pair and the result is 1.
    EXPECT_EQ(T(onehot0({v.a, v.b, v.c})), "And(Or(~a, ~b), Or(~a, ~c), Or(~b, ~c))");
    EXPECT_EQ(T(onehot0({v.a, v.b})), "Or(~a, ~b)");
    EXPECT_EQ(onehot0({v.a}).get(), one().get());
    EXPECT_EQ(onehot0({}).get(), one().get());
    EXPECT_EQ(T(onehot({v.a, v.b})), "And(Or(~a, ~b), Or(a, b))");
    EXPECT_EQ(onehot({v.a}).get(), v.a.get());
    // Exactly one of nothing can never hold, hence 0, whereas onehot0 of nothing is 1.
    EXPECT_EQ(onehot({}).get(), zero().get());
    EXPECT_EQ(T(onehot2({v.a, v.b})), "And(Or(~a, ~b), Or(a, b))");

    auto na = std::static_pointer_cast<const Literal>(N(v.a));
    EXPECT_EQ(abs_(na).get(), v.a.get());
    EXPECT_EQ(abs_(v.a).get(), v.a.get());
    // abs_ finds the variable through the context, so the complement na, still alive here, loses
    // its positive form once a is removed.
    v.ctx.remove_var("a");
    EXPECT_EQ(abs_(na), nullptr);

    EXPECT_EQ(Or::identity().get(), zero().get());
    EXPECT_EQ(Or::dominator().get(), one().get());
    EXPECT_EQ(And::identity().get(), one().get());
    EXPECT_EQ(And::dominator().get(), zero().get());
    EXPECT_EQ(Xor::identity().get(), zero().get());
}

TEST(BxprText, TextsAndNames) {
    Vars v;
    EXPECT_EQ(T(zero()), "0");
    EXPECT_EQ(T(one()), "1");
    EXPECT_EQ(T(logical()), "X");
    EXPECT_EQ(T(illogical()), "?");
    EXPECT_EQ(T(ite(v.s, v.a | N(v.b), one())), "IfThenElse(s, Or(a, ~b), 1)");
    EXPECT_EQ(T(xnor({v.a, v.b})), "Xnor(a, b)");
    EXPECT_EQ(T(nite(v.s, v.a, v.b)), "NotIfThenElse(s, a, b)");
    EXPECT_EQ(T(v.a | (v.b | v.c)), "Or(a, Or(b, c))");
    EXPECT_EQ(T(std::make_shared<const And>(false, ExprVec{})), "And()");

    std::string out = "pre:";
    EXPECT_TRUE(v.a->to_string(out));
    EXPECT_EQ(out, "pre:a");
    Context c2;
    // The return value tells whether there was text to write: a variable with an empty name gives
    // false.
    auto ev = c2.get_var("");
    std::string empty;
    EXPECT_FALSE(ev->to_string(empty));

    EXPECT_EQ(v.a->to_dot(), "graph { rankdir=BT; na [label=\"a\",shape=box]; }");
    ExprPtr na = N(v.a);
    // Dot nodes are keyed by their text, so the shared ~a is declared once, while an edge is
    // written for each use.
    EXPECT_EQ((na & na)->to_dot(),
              "graph { rankdir=BT; n~a [label=\"~a\",shape=box]; nAnd(~a, ~a) [label=\"and\",shape=circle];"
              " n~a -- nAnd(~a, ~a); n~a -- nAnd(~a, ~a); }");
    EXPECT_EQ(xnor({v.a, v.b})->to_dot(),
              "graph { rankdir=BT; na [label=\"a\",shape=box]; nb [label=\"b\",shape=box];"
              " nXnor(a, b) [label=\"~xor\",shape=circle]; na -- nXnor(a, b); nb -- nXnor(a, b); }");
    std::string dot;
    EXPECT_TRUE(zero()->to_dot(dot));
    EXPECT_EQ(dot, "graph { rankdir=BT; n0 [label=\"0\",shape=box]; }");
}

TEST(BxprNegation, InvertAndPositiveForm) {
    Vars v;
    EXPECT_EQ(zero()->invert().get(), one().get());
    EXPECT_EQ(one()->invert().get(), zero().get());
    EXPECT_EQ(logical()->invert().get(), logical().get());
    EXPECT_EQ(illogical()->invert().get(), illogical().get());
    EXPECT_EQ(v.x->invert()->invert().get(), v.x.get());
    auto so = std::make_shared<const Or>(true, ExprVec{v.a, v.b});
    // Inverting an Or flips the kind to Nor, reuses the same argument pointers and carries the
    // simple flag over: true here, false for the unsimplified And below.
    auto inv = std::static_pointer_cast<const Operator>(so->invert());
    EXPECT_EQ(inv->get_kind(), BaseExpr::NOR);
    EXPECT_TRUE(inv->get_simple());
    EXPECT_EQ(inv->get_args()[0].get(), v.a.get());
    EXPECT_FALSE(std::static_pointer_cast<const Operator>((v.a & v.b)->invert())->get_simple());
    EXPECT_EQ(T(ite(v.s, v.a, v.b)->invert()), "NotIfThenElse(s, a, b)");

    struct Row {
        ExprPtr e;
        const char* text;
    };
    // Negations move down to the literals. For xnor and two-way neq, negating one argument is
    // enough to flip the result; three-way neq instead says "not all true and not all false". nite
    // keeps its selector and negates both branches.
    const Row rows[] = {
        {nor({v.a, v.b}), "And(~a, ~b)"},
        {std::make_shared<const Nand>(false, ExprVec{}), "0"},
        {std::make_shared<const Nor>(false, ExprVec{v.a}), "~a"},
        {xnor({v.a, v.b, v.c}), "Xor(~a, b, c)"},
        {neq({v.a, v.b}), "Equal(~a, b)"},
        {impl(v.a, v.b), "Or(~a, b)"},
        {nimpl(v.a, v.b), "And(a, ~b)"},
        {nite(v.s, v.a, v.b), "IfThenElse(s, ~a, ~b)"},
        {impl(nor({v.a, v.b}), v.c), "Or(Or(a, b), c)"},
        {neq({v.a, v.b, v.c}), "And(Or(~a, ~b, ~c), Or(a, b, c))"},
    };
    for (const auto& r : rows) EXPECT_EQ(T(r.e->to_posop()), r.text);

    ExprPtr lits = v.a | v.b;
    EXPECT_EQ(lits->to_posop().get(), lits.get());
    ExprPtr with_nor = v.a | nor({v.b, v.c});
    auto p = std::static_pointer_cast<const Operator>(with_nor->to_posop());
    EXPECT_EQ(p->get_args()[0].get(), v.a.get());
    ExprPtr shared = nand({v.a, v.b});
    auto pp = std::static_pointer_cast<const Operator>((shared & shared)->to_posop());
    // Results are not cached: the shared nand is converted once per use, giving two distinct nodes
    // with equal content.
    EXPECT_NE(pp->get_args()[0].get(), pp->get_args()[1].get());
    ExprPtr nested = v.a | (v.b | v.c);
    // to_posop leaves nesting alone and returns the same node, whereas to_nnf also flattens it.
    EXPECT_EQ(nested->to_posop().get(), nested.get());
    EXPECT_EQ(T(nested->to_nnf()), "Or(a, b, c)");
    auto nite_pos = std::static_pointer_cast<const Operator>(nite(v.s, v.a, v.b)->to_posop());
    EXPECT_FALSE(nite_pos->get_simple());
}

TEST(BxprForms, LatticeAndBinary) {
    Vars v;
    struct Row {
        ExprPtr e;
        const char* bin;
    };
    // Calls the constructor directly because or_ would collapse lists of zero or one argument
    // before to_binop sees them.
    auto Or_ = [](ExprVec a) { return ExprPtr(std::make_shared<const Or>(false, a)); };
    // Lists are split in halves with the smaller half first: five arguments become 2 + 3, and the
    // 3 becomes 1 + 2. For Nor the inner groups stay Or, since the negation may be applied just
    // once, at the top. Equal becomes the And of its pairs.
    const Row bins[] = {
        {or_({v.a, v.b, v.c}), "Or(a, Or(b, c))"},
        {or_({v.a, v.b, v.c, v.d}), "Or(Or(a, b), Or(c, d))"},
        {or_({v.a, v.b, v.c, v.d, v.s}), "Or(Or(a, b), Or(c, Or(d, s)))"},
        {Or_({v.a}), "a"},
        {Or_({}), "0"},
        {std::make_shared<const And>(false, ExprVec{}), "1"},
        {std::make_shared<const Xor>(false, ExprVec{}), "0"},
        {or_({v.a, zero(), v.b}), "Or(a, Or(0, b))"},
        {nor({v.a, v.b, v.c}), "Nor(a, Or(b, c))"},
        {eq({v.a, v.b, v.c}), "And(Equal(a, b), Equal(a, c), Equal(b, c))"},
        {std::make_shared<const Equal>(false, ExprVec{v.a}), "1"},
        {std::make_shared<const Equal>(false, ExprVec{}), "1"},
    };
    for (const auto& r : bins) EXPECT_EQ(T(r.e->to_binop()), r.bin);
    ExprPtr ab = v.a | v.b;
    EXPECT_EQ(ab->to_binop().get(), ab.get());
    ExprPtr eab = eq({v.a, v.b});
    EXPECT_EQ(eab->to_binop().get(), eab.get());

    // The column named bin holds the to_latop text here. The three-way xor expands from the right:
    // b xor c appears once plain beside ~a and once negated, as Nor, beside a.
    const Row lats[] = {
        {impl(v.a, v.b), "Or(~a, b)"},
        {ite(v.s, v.a, v.b), "Or(And(s, a), And(~s, b))"},
        {eq({v.a, v.b}), "Or(And(~a, ~b), And(a, b))"},
        {std::make_shared<const Equal>(false, ExprVec{v.a}), "Or(~a, a)"},
        {xor_({v.a, v.b}), "Or(And(~a, b), And(a, ~b))"},
        {xor_({v.a, v.b, v.c}),
         "Or(And(~a, Or(And(~b, c), And(b, ~c))), And(a, Nor(And(~b, c), And(b, ~c))))"},
        {xnor({v.a, v.b}), "Nor(And(~a, b), And(a, ~b))"},
        {nimpl(v.a, v.b), "Nor(~a, b)"},
        {xor_({v.a, v.b}) | v.c, "Or(Or(And(~a, b), And(a, ~b)), c)"},
    };
    for (const auto& r : lats) EXPECT_EQ(T(r.e->to_latop()), r.bin);
    EXPECT_EQ(ab->to_latop().get(), ab.get());
    auto l = std::static_pointer_cast<const Operator>((xor_({v.a, v.b}) | v.c)->to_latop());
    EXPECT_EQ(l->get_args()[1].get(), v.c.get());
}

TEST(BxprSimplify, Table) {
    Vars v;
    ExprPtr x = v.x, y = v.y, nx = N(v.x);
    // These helpers bypass the factories so that empty and single-argument nodes reach simplify.
    auto Or_ = [](ExprVec a) { return ExprPtr(std::make_shared<const Or>(false, a)); };
    auto And_ = [](ExprVec a) { return ExprPtr(std::make_shared<const And>(false, a)); };
    auto Xor_ = [](ExprVec a) { return ExprPtr(std::make_shared<const Xor>(false, a)); };
    auto Eq_ = [](ExprVec a) { return ExprPtr(std::make_shared<const Equal>(false, a)); };
    ExprPtr e = v.a & v.b;
    struct Row {
        ExprPtr in;
        const char* out;
    };
    // Or and And keep duplicates but collapse on a literal and its complement, also across nested
    // nodes of the same kind; e | ~e stays because e is no literal. ? wins over everything, even
    // 1, while X yields to 1 in an Or and to a complementary pair. Xor cancels equal pairs, so x,
    // y, x leaves y.
    const Row rows[] = {
        {Or_({}), "0"},
        {And_({}), "1"},
        {Or_({x, x}), "Or(x, x)"},
        {And_({x, x}), "And(x, x)"},
        {Or_({x, nx}), "1"},
        {And_({x, nx}), "0"},
        {Or_({x, Or_({y, nx})}), "1"},
        {Or_({e, N(e)}), "Or(And(a, b), Nand(a, b))"},
        {Or_({logical(), x}), "X"},
        {Or_({logical(), one()}), "1"},
        {Or_({one(), logical()}), "1"},
        {Or_({logical(), illogical()}), "?"},
        {Or_({one(), illogical()}), "?"},
        {And_({x, logical(), nx}), "0"},
        {Or_({logical(), x, nx}), "1"},
        {Xor_({x, x}), "0"},
        {Xor_({x, nx}), "1"},
        {Xor_({x, one()}), "~x"},
        {Xor_({one()}), "1"},
        {Xor_({x, y, x}), "y"},
        {Xor_({v.a, xnor({v.b, v.c})}), "Xnor(a, b, c)"},
        {Xor_({logical(), x}), "X"},
        {Eq_({x, nx}), "0"},
        {Eq_({zero(), one()}), "0"},
        {Eq_({zero(), x, y}), "Nor(x, y)"},
        {Eq_({one(), x}), "x"},
        {Eq_({x}), "1"},
        {Eq_({}), "1"},
        {Eq_({x, x}), "Equal(x, x)"},
        {impl(x, x), "1"},
        {impl(nx, x), "x"},
        {impl(x, nx), "~x"},
        {impl(zero(), illogical()), "?"},
        {impl(x, zero()), "~x"},
        {ite(v.s, one(), zero()), "s"},
        {ite(v.s, zero(), one()), "~s"},
        {ite(v.s, x, x), "x"},
        {ite(v.s, v.s, y), "Or(s, y)"},
        {ite(v.s, y, v.s), "And(s, y)"},
        {nor({x, nx}), "0"},
        {neq({x, nx}), "1"},
        {nor({x, y}), "Nor(x, y)"},
        {nand({x, one()}), "~x"},
    };
    for (const auto& r : rows) EXPECT_EQ(T(r.in->simplify()), r.out) << T(r.in);

    EXPECT_EQ(Or_({zero(), x})->simplify().get(), x.get());
    EXPECT_EQ(Xor_({x, y, x})->simplify().get(), y.get());
    auto s = std::static_pointer_cast<const Operator>(Or_({x, x})->simplify());
    EXPECT_TRUE(s->get_simple());
    EXPECT_EQ(s->simplify().get(), s.get());
    // The flag alone decides: a node built as simple is returned as it is, even with a removable 0
    // among its arguments.
    auto marked = std::make_shared<const Or>(true, ExprVec{x, zero()});
    EXPECT_EQ(marked->simplify().get(), marked.get());
    auto nxy = std::static_pointer_cast<const Operator>(nor({x, y})->simplify());
    EXPECT_TRUE(nxy->get_simple());
    EXPECT_EQ(T(xor_s({v.a, v.b})), "Xor(a, b)");
    EXPECT_EQ(T(nor_s({v.a, v.b})), T(nor({v.a, v.b})->simplify()));
    EXPECT_EQ(T(ite_s(v.s, one(), zero())), "s");
    EXPECT_EQ(T(impl_s(one(), v.b)), "b");
    EXPECT_EQ(T(eq_s({x, x})), "Equal(x, x)");
    EXPECT_EQ(T(and_s({x, one(), y})), "And(x, y)");
    EXPECT_EQ(T(or_s2({x, zero()})), "x");
}

// Long lists keep the short lists' answers: a complement anywhere in the list, before or after the list
// grows past the scanned length, decides it; without one every argument stays, duplicates included.
TEST(BxprSimplify, LongListsFindComplementsAnywhere) {
    Context ctx;
    std::vector<VarPtr> vars;
    for (int i = 0; i < 5000; ++i) vars.push_back(ctx.get_var("v" + std::to_string(i)));
    // 31, 32 and 33 lie on both sides of 32, while 1 and 4999 cover a very short and a very long
    // list.
    const size_t positions[] = {1, 31, 32, 33, 4999};
    for (size_t at : positions) {
        // args holds variables 0 to at - 1, followed by the complement of the first or the last of
        // them. For at = 32 that is ~v0 or ~v31 in place 33; for at = 1 both choices coincide.
        for (size_t partner : {size_t(0), at - 1}) {
            ExprVec args(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(at));
            args.push_back(~ExprPtr(vars[partner]));
            EXPECT_EQ(T(or_s(args)), "1") << at << " " << partner;
            EXPECT_EQ(T(and_s(args)), "0") << at << " " << partner;
        }
    }
    ExprVec plain(vars.begin(), vars.end());
    // The repeated v7 must survive, which is why 5001 arguments are expected from 5000 variables.
    plain.push_back(vars[7]);
    auto kept = std::static_pointer_cast<const Operator>(or_s(plain));
    EXPECT_EQ(kept->args.size(), 5001u);
    // The inner And ends with v39, so the contradiction with ~v39 shows up after the nested list
    // has been merged into the outer one.
    ExprVec nested{and_s(ExprVec(vars.begin(), vars.begin() + 40)), ~ExprPtr(vars[39])};
    EXPECT_EQ(T(and_s(nested)), "0");
}

}  // namespace
