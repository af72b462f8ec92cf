/*
 * Checks conversions of expressions to normal forms, substitution, iterators, expansions over
 * variables, and arrays of expressions. Most results are compared as printed text, which pins the
 * order of arguments and whether a result was simplified; comparisons of raw pointers instead pin
 * that the same node came back. Variables belong to a Context that hands out names and ids, and
 * some cases remove one to see what depends on its complement. The last test runs conversions
 * under a stop request and against the size limit.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/stop_request.h"

#include "bxpr_test_util.h"

using namespace bxpr;
using bxtest::T;

namespace {

// Takes the base pointer, so that a VarPtr is converted before the operator applies.
ExprPtr N(const ExprPtr& e) { return ~e; }

class BxprConvert : public ::testing::Test {
protected:
    // Must be declared before the variables, whose initializers call it. Each test gets a new
    // fixture, so ids start afresh and can be compared with fixed numbers.
    Context ctx;
    VarPtr a = ctx.get_var("a");
    VarPtr b = ctx.get_var("b");
    VarPtr c = ctx.get_var("c");
    VarPtr d = ctx.get_var("d");
    VarPtr s = ctx.get_var("s");
    VarPtr x = ctx.get_var("x");
    VarPtr y = ctx.get_var("y");
};

TEST_F(BxprConvert, CnfAndDnfExamples) {
    // Atoms are already in both forms and come back as the same node, not as a copy.
    for (ExprPtr atom : {ExprPtr(zero()), ExprPtr(one()), ExprPtr(logical()), ExprPtr(a), N(a)}) {
        EXPECT_EQ(atom->to_cnf().get(), atom.get());
        EXPECT_EQ(atom->to_dnf().get(), atom.get());
    }
    // A single clause keeps its order b, a, while the clauses of the And below come back with
    // their literals sorted.
    EXPECT_EQ(T((b | a)->to_cnf()), "Or(b, a)");
    EXPECT_EQ(T(((b | a) & c)->to_cnf()), "And(Or(a, b), c)");
    EXPECT_EQ(T(((a & b) | (c & d))->to_cnf()), "And(Or(a, c), Or(a, d), Or(b, c), Or(b, d))");
    // Distribution gives (x | ~x) & (x | y); the first clause is true and drops out.
    EXPECT_EQ(T((x | (N(x) & y))->to_cnf()), "Or(x, y)");
    // Distribution gives x & (x | y), and the wider clause is absorbed by x.
    ExprPtr absorbed = ((x & y) | x)->to_cnf();
    EXPECT_EQ(absorbed.get(), x.get());
    EXPECT_EQ(T((((a | b) & c) | zero())->to_cnf()), "And(Or(a, b), c)");
    EXPECT_EQ(T(xor_({a, b})->to_cnf()), "And(Or(a, b), Or(~a, ~b))");
    EXPECT_EQ(T(xor_({a, b})->to_dnf()), "Or(And(a, ~b), And(~a, b))");
    // One clause for each assignment with an even number of ones, 2^(3-1) = 4: Or(a, b, c), for
    // example, rules out all three being 0.
    EXPECT_EQ(T(xor_({a, b, c})->to_cnf()),
              "And(Or(a, b, c), Or(~a, ~b, c), Or(~a, b, ~c), Or(a, ~b, ~c))");
    EXPECT_EQ(ite(s, one(), zero())->to_cnf().get(), s.get());
    // The nodes are built directly, which gives operators with no argument or just one. Nothing
    // can differ there, so equality is 1 and inequality is 0.
    auto Eq_ = [](ExprVec v) { return ExprPtr(std::make_shared<const Equal>(false, v)); };
    auto Ne_ = [](ExprVec v) { return ExprPtr(std::make_shared<const Unequal>(false, v)); };
    using Conv = ExprPtr (BaseExpr::*)() const;
    for (Conv conv : {Conv(&BaseExpr::to_cnf), Conv(&BaseExpr::to_dnf)}) {
        EXPECT_EQ(T(((*Eq_({a})).*conv)()), "1");
        EXPECT_EQ(T(((*Eq_({})).*conv)()), "1");
        EXPECT_EQ(T(((*Ne_({a})).*conv)()), "0");
        EXPECT_EQ(T(((*Ne_({})).*conv)()), "0");
    }
    // Each ordered pair gives one implication, 3 * 2 = 6 clauses.
    EXPECT_EQ(T(eq({a, b, c})->to_cnf()), "And(Or(~a, b), Or(a, ~b), Or(~a, c), Or(a, ~c), Or(~b, c), Or(b, ~c))");
}

TEST_F(BxprConvert, TseytinExamples) {
    Context aux;
    for (ExprPtr atom : {ExprPtr(a), ExprPtr(zero()), ExprPtr(logical())}) {
        EXPECT_EQ(atom->tseytin(aux, "t").get(), atom.get());
    }
    ExprPtr clause = a | b;
    EXPECT_EQ(clause->tseytin(aux, "t").get(), clause.get());
    ExprPtr cnf = (a | b) & c;
    EXPECT_EQ(cnf->tseytin(aux, "t").get(), cnf.get());
    // Inputs that already are literals, clauses or CNF come back unchanged and use up no auxiliary
    // variable.
    EXPECT_EQ(aux.get_next_id(), 0);

    ExprPtr e = b & xor_({c, d});
    ExprPtr t = e->tseytin(ctx, "t");
    // t_0 stands for the And and t_1 for the Xor. The lone t_0 demands that the whole expression
    // hold; four clauses tie t_1 to c and d, and three tie t_0 to b and t_1.
    EXPECT_EQ(T(t),
              "And(t_0, Or(t_1, c, ~d), Or(~t_1, c, d), Or(~t_1, ~c, ~d), Or(t_1, ~c, d), Or(~t_0, b), "
              "Or(~t_0, t_1), Or(t_0, ~b, ~t_1))");
    EXPECT_TRUE(std::static_pointer_cast<const Operator>(t)->get_simple());
    // The fixture's seven variables took two ids each, 1 to 14, for the variable and its
    // complement, so the first auxiliary one has 15.
    EXPECT_EQ(ctx.get_var("t_0")->get_id(), 15);
    ExprPtr again = e->tseytin(ctx, "t");
    EXPECT_EQ(T(again), T(t));
    // The second run found t_0 and t_1 by name and made nothing new: nine variables with two ids
    // each are 18.
    EXPECT_EQ(ctx.get_next_id(), 18);

    // a name the context holds is taken as the auxiliary variable
    Context pre;
    auto p0 = pre.get_var("p_0");
    auto pa = pre.get_var("a");
    auto pb = pre.get_var("b");
    ExprPtr pt = (pa ^ pb)->tseytin(pre, "p");
    // The auxiliary variable is the caller's own p_0, so a prefix that matches a variable of the
    // expression would tie the two together.
    EXPECT_EQ(std::static_pointer_cast<const Operator>(pt)->get_args()[0].get(), p0.get());

    // the same operator twice gets two variables
    Context two;
    ExprPtr sub = a ^ b;
    ExprPtr tw = (sub & sub)->tseytin(two, "v");
    // One variable for the And and one for each occurrence of the Xor, 3 * 2 = 6 ids, although
    // both arguments are the same node.
    EXPECT_EQ(two.get_next_id(), 6);
    (void)tw;

    // an Or nested in an Xor gets its own variable and n + 1 clauses
    Context nest;
    ExprPtr nx = xor_({a | b, c})->tseytin(nest, "n");
    EXPECT_EQ(T(nx),
              "And(n_0, Or(n_1, ~a), Or(n_1, ~b), Or(~n_1, a, b), Or(n_0, n_1, ~c), Or(~n_0, n_1, c), "
              "Or(~n_0, ~n_1, ~c), Or(n_0, ~n_1, c))");

    struct Row {
        ExprPtr e;
        size_t clauses;
    };
    Context cnt;
    // Clauses that define x as the operator's value; x occurs in none of the rows. An Xor of three
    // needs one per assignment, 2^3 = 8, and a Nor of three needs 3 + 1 = 4.
    const Row rows[] = {{eq({a, b, c}), 8}, {xor_({a, b, c}), 8}, {impl(a, b), 3}, {ite(s, a, b), 5},
                        {nor({a, b, c}), 4}, {neq({a, b, c}), 8}, {nite(s, a, b), 5}, {nimpl(a, b), 3}};
    for (const auto& r : rows) {
        auto op = std::static_pointer_cast<const Operator>(r.e);
        auto cl = std::static_pointer_cast<const Operator>(op->tseytin_clauses(x));
        EXPECT_EQ(cl->get_args().size(), r.clauses) << T(r.e);
        EXPECT_TRUE(op->tseytin(cnt, "k")->is_cnf()) << T(r.e);
    }
}

TEST_F(BxprConvert, Substitution) {
    Point empty;
    ExprPtr e = (a | zero()) & b;
    // Restricting by an empty point still simplifies, whereas composing with an empty map returns
    // the very same node.
    EXPECT_EQ(T(e->restrict_(empty)), T(e->simplify()));
    EXPECT_EQ(e->compose(Subst{}).get(), e.get());

    Point px{{x, one()}};
    struct Row {
        ExprPtr e;
        const char* out;
    };
    const Row rows[] = {{x, "1"}, {N(x), "0"}, {x & y, "y"}, {N(x) | y, "y"}, {xor_({x, y}), "~y"}};
    for (const auto& r : rows) EXPECT_EQ(T(r.e->restrict_(px)), r.out);
    Point p2{{x, zero()}, {y, one()}};
    EXPECT_EQ(T(impl(x, y)->restrict_(p2)), "1");
    EXPECT_EQ(T(ite(x, a, b)->restrict_(p2)), "b");

    Context other;
    auto ox = other.get_var("x");
    // Variables are matched by object and not by name, so the x of another context replaces
    // nothing here.
    Point foreign{{ox, one()}};
    EXPECT_EQ((x & y)->restrict_(foreign)->get_kind(), BaseExpr::AND);
    EXPECT_EQ(x->restrict_(foreign).get(), x.get());

    Subst sab{{x, a & b}};
    // The complement follows its variable: ~x turns into the negation of a & b.
    EXPECT_EQ(T(N(x)->compose(sab)), "Nand(a, b)");
    EXPECT_FALSE(std::static_pointer_cast<const Operator>(N(x)->compose(sab))->get_simple());
    // compose leaves its result unsimplified, so the 0 here and the Xor(y, y) below remain;
    // restrict_ would have reduced them.
    EXPECT_EQ(T((x | zero())->compose(sab)), "Or(And(a, b), 0)");
    Subst sy{{x, y}};
    EXPECT_EQ(T(xor_({x, y})->compose(sy)), "Xor(y, y)");

    // Variables and values are paired up to the end of the shorter list, so a gets no value and is
    // ignored.
    EXPECT_EQ(T((x & y)->restrict2({x, y, a}, {one(), zero()})), "0");
    EXPECT_EQ(T((x & y)->restrict2({x, y}, {one()})), "y");
    // For a repeated variable the first value counts: x = 1 leaves y, while x = 0 would have given
    // 0.
    EXPECT_EQ(T((x & y)->restrict2({x, x}, {one(), zero()})), "y");
}

TEST_F(BxprConvert, IteratorsAndExpansions) {
    ExprPtr oa = a | b;
    std::vector<std::string> seen;
    for (dfs_iter it((oa & a)); it != dfs_iter(); it.next()) seen.push_back(T(it.get_value()));
    // Children come before their parent, and a shared node is visited once: the second a under the
    // And is not repeated.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "Or(a, b)", "And(Or(a, b), a)"}));
    dfs_iter one_var(a);
    EXPECT_EQ(one_var.get_value().get(), a.get());
    one_var.next();
    EXPECT_TRUE(one_var == dfs_iter());
    EXPECT_THROW(one_var.get_value(), std::out_of_range);
    // equality is by the node the walks stand on
    dfs_iter w1(oa & a), w2(oa & a), w3(oa);
    EXPECT_TRUE(w1 == w2);  // both on a
    w2.next();
    EXPECT_TRUE(w1 != w2);  // a and b
    w1.next().next();
    w2.next();
    EXPECT_TRUE(w1 == w2);  // both on the shared Or(a, b)
    w3.next().next();
    // Two walks over different roots are equal here because both stand on the same Or node.
    EXPECT_TRUE(w3 == w1);
    EXPECT_TRUE(w3 != dfs_iter());

    std::vector<std::vector<bool>> counters;
    std::vector<bool> parities;
    for (space_iter it(2); it != space_iter(); it.next()) {
        counters.push_back(it.get_value());
        parities.push_back(it.parity());
    }
    // The lowest position changes fastest. Two variables give three flags, the last of which stays
    // false in all four values.
    EXPECT_EQ(counters, (std::vector<std::vector<bool>>{
                            {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false}}));
    // The parity is true when an odd number of flags is set.
    EXPECT_EQ(parities, (std::vector<bool>{false, true, true, false}));
    int zero_count = 0;
    for (space_iter it(0); it != space_iter(); it.next()) ++zero_count;
    // Zero variables still have one assignment, the empty one.
    EXPECT_EQ(zero_count, 1);
    // The width takes no part in equality; both stand on their first value.
    EXPECT_TRUE(space_iter(2) == space_iter(5));

    std::vector<std::string> pts;
    auto point_text = [&](const Point& p) {
        std::string t;
        for (VarPtr v : {x, y}) {
            auto it = p.find(v);
            if (it != p.end()) t += T(v) + "=" + T(it->second) + " ";
        }
        return t;
    };
    for (points_iter it({x, y}); it != points_iter(); it.next()) pts.push_back(point_text(it.get_value()));
    EXPECT_EQ(pts, (std::vector<std::string>{"x=0 y=0 ", "x=1 y=0 ", "x=0 y=1 ", "x=1 y=1 "}));
    pts.clear();
    for (points_iter it({x, x}); it != points_iter(); it.next()) pts.push_back(point_text(it.get_value()));
    // A repeated variable is not merged: there are still 2^2 steps, and the first position decides
    // the value of x.
    EXPECT_EQ(pts, (std::vector<std::string>{"x=0 ", "x=1 ", "x=0 ", "x=1 "}));

    std::vector<std::string> terms;
    for (terms_iter it(std::vector<VarPtr>{x, y}); it != terms_iter(); it.next()) {
        std::string t;
        for (const auto& l : it.get_value()) t += T(l) + " ";
        terms.push_back(t);
    }
    EXPECT_EQ(terms, (std::vector<std::string>{"~x ~y ", "x ~y ", "~x y ", "x y "}));

    std::vector<std::string> cofs;
    for (cf_iter it(x | y, {x}); it != cf_iter(); it.next()) cofs.push_back(T(it.get_value()));
    // The cofactor for x = 0 comes first and leaves y; x = 1 makes the Or true.
    EXPECT_EQ(cofs, (std::vector<std::string>{"y", "1"}));
    cf_iter end_cf;
    EXPECT_EQ(end_cf.get_value(), nullptr);
    // Stepping this end marker throws, unlike the walks further down that stay at the end.
    EXPECT_THROW(end_cf.next(), std::out_of_range);

    int dom = 0;
    for (domain_iter it(one()); it != domain_iter(); it.next()) ++dom;
    // A constant has no variables, so its domain is the single empty point.
    EXPECT_EQ(dom, 1);
    dom = 0;
    for (domain_iter it(x ^ y); it != domain_iter(); it.next()) ++dom;
    EXPECT_EQ(dom, 4);

    // empty lists give one value; stepping past the end stays at the end
    int empties = 0;
    for (points_iter it(std::vector<VarPtr>{}); it != points_iter(); it.next()) ++empties;
    for (terms_iter it(std::vector<VarPtr>{}); it != terms_iter(); it.next()) ++empties;
    for (cf_iter it(x, {}); it != cf_iter(); it.next()) ++empties;
    EXPECT_EQ(empties, 3);
    space_iter past(1);
    // One variable has two values, so the second step reaches the end and the third has nothing
    // left to do.
    past.next().next().next();
    EXPECT_TRUE(past == space_iter());
    sat_iter done(zero());
    done.next();  // the end marker's empty solver gives one empty point, then ends
    EXPECT_TRUE(done.get_value().empty());
    done.next();
    EXPECT_TRUE(done == sat_iter());
    dfs_iter d(x);
    d.next().next();
    EXPECT_TRUE(d == dfs_iter());

    // a removed variable: its negation is an empty entry, its complement adds nothing to a support
    Context tmp;
    auto q = tmp.get_var("q");
    // The complement is taken before the removal, since afterwards q no longer leads to it.
    ExprPtr nq = ~ExprPtr(q);
    tmp.remove_var("q");
    terms_iter tq(std::vector<VarPtr>{q});
    EXPECT_EQ(tq.get_value()[0], nullptr);
    EXPECT_EQ(nq->support().size(), 0u);
    int dq = 0;
    for (domain_iter it(nq & x); it != domain_iter(); it.next()) ++dq;
    // The support holds x alone, so there are two points and not four.
    EXPECT_EQ(dq, 2);
    // expand needs the complement of q for its terms and gives null without it; smoothing
    // substitutes just the constants and still works.
    EXPECT_EQ(ExprPtr(x & q)->expand({q}), nullptr);
    EXPECT_NE(ExprPtr(x & q)->smoothing({q}), nullptr);

    ExprPtr f = x & y;
    EXPECT_EQ(T(f->expand({})), T(f->restrict_(Point{})));
    // One term per value of x, the literal and its cofactor: x = 0 gives And(~x, 0), and the terms
    // are not simplified.
    EXPECT_EQ(T(f->expand({x})), "Or(And(~x, 0), And(x, y))");
    // The expression does not depend on a, so both cofactors are equal; their Xor is 0 in value
    // but is left as built.
    EXPECT_EQ(T(f->derivative({a})), "Xor(And(x, y), And(x, y))");
    // Smoothing is the Or of the cofactors 0 and y, consensus their And.
    EXPECT_EQ(T(f->smoothing({x})), "y");
    EXPECT_EQ(T(f->consensus({x})), "0");
    EXPECT_EQ(T(xor_({x, y})->derivative({x})), "1");
}

TEST_F(BxprConvert, Arrays) {
    Array empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.to_string(), "()");
    EXPECT_THROW(empty.get_item(0), std::out_of_range);
    EXPECT_THROW(empty.set_item(0, a), std::out_of_range);
    // Sign extension repeats the last item, and an empty array has none.
    EXPECT_THROW(empty.sext(1), std::invalid_argument);
    EXPECT_EQ(empty.get_slice(0, 0).size(), 0u);

    Array xy{x, y};
    EXPECT_EQ(xy.to_string(), "(x, y, )");
    Array abc{a, b, c};
    EXPECT_EQ(abc.get_item(-1).get(), c.get());
    // Indexes beyond either end give the first item and do not wrap: -4 modulo 3 would be index 2,
    // which is c. An empty array has no first item and throws.
    EXPECT_EQ(abc.get_item(3).get(), a.get());
    EXPECT_EQ(abc.get_item(-4).get(), a.get());
    EXPECT_EQ(abc.get_slice(0, 3).size(), 3u);
    // A negative end counts from the back, so the slice runs from 1 to 2 and holds b.
    EXPECT_EQ(abc.get_slice(1, -1).size(), 1u);
    // An end past the size gives an empty slice, not one clamped to three items.
    EXPECT_EQ(abc.get_slice(0, 4).size(), 0u);
    EXPECT_THROW(abc.get_slice(2, 1), std::length_error);

    // Items without a partner in the shorter array pass through unchanged, for And as well, where
    // padding with 0 would have cleared them.
    EXPECT_EQ(abc.or_(Array{d})->to_string(), "(Or(a, d), b, c, )");
    EXPECT_EQ(Array{d}.and_(abc)->to_string(), "(And(d, a), b, c, )");
    // An empty reduction gives the operator's neutral value, 0 for Or and Xor and 1 for And; the
    // negated forms give the opposite.
    EXPECT_EQ(T(empty.or_reduce()), "0");
    EXPECT_EQ(T(empty.and_reduce()), "1");
    EXPECT_EQ(T(empty.xor_reduce()), "0");
    EXPECT_EQ(T(empty.nor_reduce()), "1");
    EXPECT_EQ(T(empty.nand_reduce()), "0");
    EXPECT_EQ(T(empty.xnor_reduce()), "1");
    EXPECT_EQ(T(abc.xor_reduce()), "Xor(a, b, c)");
    EXPECT_EQ(abc.mul(0)->size(), 0u);
    EXPECT_EQ(abc.mul(2)->to_string(), "(a, b, c, a, b, c, )");
    EXPECT_EQ((2 * Array{x})->to_string(), "(x, x, )");
    // The result would need 3 * 2^62 items, so the request is refused before anything is built.
    EXPECT_THROW(abc.mul(uint64_t{1} << 62), std::length_error);
    EXPECT_EQ(Array{x}.zext(2)->to_string(), "(x, 0, 0, )");
    EXPECT_EQ(xy.sext(2)->to_string(), "(x, y, y, y, )");
    EXPECT_EQ(xy.plus(abc)->to_string(), "(x, y, a, b, c, )");

    // The shift distance is the size of the array shifted in. Mind the order of the pairs: lsh
    // returns the result first, while rsh and arsh return the items pushed out first.
    auto [l_res, l_out] = abc.lsh(Array{d});
    EXPECT_EQ(l_res->to_string(), "(d, a, b, )");
    EXPECT_EQ(l_out->to_string(), "(c, )");
    auto [r_out, r_res] = abc.rsh(Array{d});
    EXPECT_EQ(r_out->to_string(), "(a, )");
    EXPECT_EQ(r_res->to_string(), "(b, c, d, )");
    auto [a_out, a_res] = abc.arsh(1);
    EXPECT_EQ(a_out->to_string(), "(a, )");
    // The arithmetic shift refills with copies of the last item, c.
    EXPECT_EQ(a_res->to_string(), "(b, c, c, )");
    // A shift longer than the array is refused and not cut to its size.
    EXPECT_THROW(Array{a}.lsh(xy), std::invalid_argument);
    EXPECT_THROW(Array{a}.rsh(xy), std::invalid_argument);
    EXPECT_THROW(Array{a}.arsh(2), std::invalid_argument);

    // Arrays of different sizes are unequal, not an error.
    EXPECT_FALSE(abc.equiv(xy));
    EXPECT_TRUE(abc.equiv(abc));
    EXPECT_TRUE(empty.equiv(Array{}));
    // Items are compared by meaning, so the order of arguments does not matter.
    EXPECT_TRUE(Array{x & y}.equiv(Array{y & x}));
    // The surplus value has no variable to go with and is ignored.
    EXPECT_EQ((Array{x & y}.restrict2({x, y}, {one(), one(), zero()})->to_string()), "(1, )");
    EXPECT_EQ((Array{x, N(x)}.invert()->to_string()), "(~x, x, )");

    // On variables + joins and * repeats into an array; neither is a Boolean operation.
    EXPECT_EQ((a->operator+(b))->to_string(), "(a, b, )");
    EXPECT_EQ((a->operator*(3))->to_string(), "(a, a, a, )");
    EXPECT_EQ((a->operator*(0))->size(), 0u);

    // a removed variable: rewrites needing its partner give no array
    Context tmp;
    auto q = tmp.get_var("q");
    Array qa{q};
    tmp.remove_var("q");
    // Null here means that an item could not be inverted, so callers must test the pointer before
    // using it.
    EXPECT_EQ(qa.invert(), nullptr);
    EXPECT_THROW(Array{q & x}.equiv(Array{x}), std::runtime_error);
}

}  // namespace

namespace {

// A set stop request ends both conversions, at their first check or within a
// few thousand steps, and the scope's end takes the request away again.
TEST_F(BxprConvert, StopRequestEndsLongConversions) {
    ExprVec vars;
    for (int i = 0; i < 21; ++i) vars.push_back(ctx.get_var("v" + std::to_string(i)));
    const ExprPtr too_wide = xor_(vars);
    // too_wide has already taken all 21 variables; the two expressions below use the first 16.
    vars.resize(16);
    const ExprPtr wide = xor_(vars);
    const ExprPtr product = or_({and_(ExprVec(vars.begin(), vars.begin() + 8)), and_(ExprVec(vars.begin() + 8, vars.end()))});
    bh::stop_request stop;
    // Requested before the scope opens, so the conversions inside meet a request that is already
    // set.
    stop.request();
    {
        const ConversionStopScope scope(stop);
        EXPECT_THROW(wide->to_cnf(), ConversionInterrupted);
        EXPECT_THROW(wide->to_dnf(), ConversionInterrupted);
        EXPECT_THROW(product->to_cnf(), ConversionInterrupted);
    }
    // The request is still set, but the scope has ended and the conversion completes. The size
    // counts nodes: the And, and 8 * 8 = 64 clauses, each an Or with two literals.
    EXPECT_EQ(product->to_cnf()->size(), 1u + 64u * 3u);
    // 2^20 clauses: refused before one is built
    EXPECT_THROW(too_wide->to_cnf(), NormalFormTooLarge);
    // An Xor of 21 variables has 2^20 terms in this form as well.
    EXPECT_THROW(too_wide->to_dnf(), NormalFormTooLarge);
}

}  // namespace
