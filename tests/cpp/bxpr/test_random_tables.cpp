// Seeded random expressions over up to 8 variables: every rewrite is checked
// against truth tables computed without the library's rewrites.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "bxpr_test_util.h"

using namespace bxpr;
using bxtest::eval;
using bxtest::T;
using bxtest::table;

namespace {

// Draws random expressions, leaves and variable lists from one generator, so each call shifts what
// later calls return. Adding or removing a draw changes everything that follows for that seed. The
// variable list must not be empty.
class Gen {
public:
    Gen(uint32_t seed, const std::vector<VarPtr>& vars) : rng_(seed), vars_(vars) {}

    ExprPtr expr(int depth) {
        // Depth 0 forces a leaf, which ends the recursion. Above that, two draws in ten stop
        // early, so trees come out uneven.
        if (depth == 0 || pick(10) < 2) return leaf();
        const int k = static_cast<int>(pick(12));
        auto list = [&](size_t lo) {
            ExprVec a;
            // Gives lengths from lo to 3: list(0) yields 0 to 3 arguments and list(1) yields 1 to
            // 3.
            const size_t n = lo + pick(4 - lo);
            for (size_t i = 0; i < n; ++i) a.push_back(expr(depth - 1));
            return a;
        };
        switch (k) {
            // Direct constructors let empty and single-argument nodes through, which the factories
            // would collapse.
            case 0: return std::make_shared<const Or>(false, list(0));
            case 1: return std::make_shared<const Nor>(false, list(0));
            case 2: return std::make_shared<const And>(false, list(0));
            case 3: return std::make_shared<const Nand>(false, list(0));
            case 4: return std::make_shared<const Xor>(false, list(0));
            case 5: return std::make_shared<const Xnor>(false, list(1));
            case 6: return std::make_shared<const Equal>(false, list(0));
            case 7: return std::make_shared<const Unequal>(false, list(1));
            case 8: return impl(expr(depth - 1), expr(depth - 1));
            case 9: return nimpl(expr(depth - 1), expr(depth - 1));
            case 10: return ite(expr(depth - 1), expr(depth - 1), expr(depth - 1));
            default: return nite(expr(depth - 1), expr(depth - 1), expr(depth - 1));
        }
    }

    ExprPtr leaf() {
        // Of the 20 values, 0 and 1 give the constants, 2 to 5 a complement and 6 to 19 a plain
        // variable.
        const uint32_t r = pick(20);
        if (r == 0) return zero();
        if (r == 1) return one();
        VarPtr v = vars_[pick(static_cast<uint32_t>(vars_.size()))];
        return r < 6 ? ~ExprPtr(v) : ExprPtr(v);
    }

    std::vector<VarPtr> subset(size_t max) {
        std::vector<VarPtr> out;
        const size_t n = pick(static_cast<uint32_t>(max + 1));
        // Drawn with repetition, so the same variable may appear twice and the result holds 0 to
        // max entries.
        for (size_t i = 0; i < n; ++i) out.push_back(vars_[pick(static_cast<uint32_t>(vars_.size()))]);
        return out;
    }

    // Returns 0 to n - 1; the test for zero avoids a modulo by zero.
    uint32_t pick(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }

private:
    std::mt19937 rng_;
    std::vector<VarPtr> vars_;
};

using Table = std::vector<bool>;

// Row index with the variables of p fixed to their values.
size_t fixed_row(size_t row, const std::vector<VarPtr>& vars, const Point& p) {
    // Bit i of a row is the value of vars[i], and variables missing from p keep their bit. With
    // row 5 (binary 101), fixing vars[1] to 1 gives 7 and fixing vars[0] to 0 gives 4.
    for (size_t i = 0; i < vars.size(); ++i) {
        auto it = p.find(vars[i]);
        if (it == p.end()) continue;
        if (it->second->get_kind() == BaseExpr::ONE)
            row |= size_t{1} << i;
        else
            row &= ~(size_t{1} << i);
    }
    return row;
}

std::vector<Point> points_of(const std::vector<VarPtr>& xs) {
    std::vector<Point> out;
    // A default-constructed iterator marks the end. The points are collected once because the
    // caller walks them again for each row.
    for (points_iter it(xs); it != points_iter(); it.next()) out.push_back(it.get_value());
    return out;
}

TEST(BxprRandomTables, RewritesKeepTheFunction) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Context ctx;
        // Seeds cycle through 1 to 8 variables: seed 7 gives 8 and seed 8 gives 1, so a table has
        // at most 256 rows.
        const size_t nv = 1 + seed % 8;
        std::vector<VarPtr> vars;
        for (size_t i = 0; i < nv; ++i) vars.push_back(ctx.get_var("v" + std::to_string(i)));
        Gen g(seed, vars);
        const size_t rows = size_t{1} << nv;
        for (int n = 0; n < 25; ++n) {
            ExprPtr e = g.expr(1 + static_cast<int>(g.pick(3)));
            const Table t = table(e, vars);
            const std::string what = "seed " + std::to_string(seed) + ": " + T(e);

            using Conv = ExprPtr (BaseExpr::*)() const;
            const std::pair<const char*, Conv> same[] = {
                {"simplify", &BaseExpr::simplify}, {"to_posop", &BaseExpr::to_posop},
                {"to_nnf", &BaseExpr::to_nnf},     {"to_latop", &BaseExpr::to_latop},
                {"to_binop", &BaseExpr::to_binop}, {"to_cnf", &BaseExpr::to_cnf},
                {"to_dnf", &BaseExpr::to_dnf},
            };
            for (const auto& [name, conv] : same) {
                ExprPtr r = ((*e).*conv)();
                // The null check comes first so that a missing result fails with its name instead
                // of reaching table.
                ASSERT_TRUE(r) << name << " " << what;
                ASSERT_EQ(table(r, vars), t) << name << " " << what << " -> " << T(r);
            }
            ExprPtr cnf = e->to_cnf();
            // is_cnf is false for the constant 0, yet 0 is the proper answer for an unsatisfiable
            // e, so it is accepted separately. The same holds for 1 and DNF.
            EXPECT_TRUE(cnf->is_cnf() || cnf->get_kind() == BaseExpr::ZERO) << what << " -> " << T(cnf);
            ExprPtr dnf = e->to_dnf();
            EXPECT_TRUE(dnf->is_dnf() || dnf->get_kind() == BaseExpr::ONE) << what << " -> " << T(dnf);

            Table inv(rows);
            for (size_t r = 0; r < rows; ++r) inv[r] = !t[r];
            ASSERT_EQ(table(e->invert(), vars), inv) << what;

            const std::vector<VarPtr> xs = g.subset(3);
            ASSERT_EQ(table(e->expand(xs), vars), t) << "expand " << what;

            // restrict by a random point: the cofactor
            Point p;
            // If subset repeats a variable, emplace keeps the first value. The expected table
            // reads the same p, so both sides agree.
            for (const auto& v : g.subset(3)) p.emplace(v, g.pick(2) ? ConstPtr(one()) : ConstPtr(zero()));
            Table cof(rows);
            for (size_t r = 0; r < rows; ++r) cof[r] = t[fixed_row(r, vars, p)];
            ASSERT_EQ(table(e->restrict_(p), vars), cof) << "restrict " << what;

            // compose: one variable replaced by a random expression
            VarPtr cv = vars[g.pick(static_cast<uint32_t>(nv))];
            ExprPtr h = g.expr(2);
            ExprPtr composed = e->compose(Subst{{cv, h}});
            const Table th = table(h, vars);
            Table tc(rows);
            for (size_t r = 0; r < rows; ++r) {
                // h is evaluated on the original row, even when it contains cv itself, because the
                // replacement is not substituted again. If cv is vars[0] and h is true in row 2,
                // the expected value is t[3].
                Point at{{cv, th[r] ? ConstPtr(one()) : ConstPtr(zero())}};
                tc[r] = t[fixed_row(r, vars, at)];
            }
            ASSERT_EQ(table(composed, vars), tc) << "compose " << what;

            // smoothing, consensus and derivative from the cofactors on the table
            const std::vector<VarPtr> ys = g.subset(2);
            const std::vector<Point> pts = points_of(ys);
            // Each table starts at the neutral value of its fold: false for or, true for and,
            // false for xor. For ys = {vars[0]}, row 2 combines t[2] and t[3]; if both are true,
            // smoothing and consensus are true and the derivative is false.
            Table sm(rows, false), co(rows, true), de(rows, false);
            for (size_t r = 0; r < rows; ++r) {
                for (const auto& pt : pts) {
                    const bool v = t[fixed_row(r, vars, pt)];
                    sm[r] = sm[r] || v;
                    co[r] = co[r] && v;
                    de[r] = de[r] != v;
                }
            }
            ASSERT_EQ(table(e->smoothing(ys), vars), sm) << "smoothing " << what;
            ASSERT_EQ(table(e->consensus(ys), vars), co) << "consensus " << what;
            ASSERT_EQ(table(e->derivative(ys), vars), de) << "derivative " << what;

            // Tseytin: CNF whose models projected onto the variables are e's
            if (e->is_op()) {
                // A separate context holds the auxiliary variables, so ctx keeps just the
                // variables of the table.
                Context aux;
                ExprPtr ts = e->tseytin(aux, "aux");
                ASSERT_TRUE(ts) << what;
                EXPECT_TRUE(ts->is_cnf() || ts->get_kind() == BaseExpr::ZERO) << what << " -> " << T(ts);
                for (size_t r = 0; r < rows; ++r) {
                    Point at;
                    for (size_t i = 0; i < nv; ++i) at.emplace(vars[i], (r >> i) & 1 ? ConstPtr(one()) : ConstPtr(zero()));
                    // Fixing the original variables leaves the auxiliary ones open, so the rest
                    // must be satisfiable exactly where e is true.
                    ASSERT_EQ(ts->restrict_(at)->sat().first, static_cast<bool>(t[r])) << "tseytin row " << r << " " << what;
                }
            }

            // sat_iter: every model once, nothing else (unlisted variables are free)
            std::vector<int> hits(rows, 0);
            for (sat_iter it(e); it != sat_iter(); it.next()) {
                for (size_t r = 0; r < rows; ++r) {
                    // A row belongs to a model if applying the model does not change it. With two
                    // variables, the model vars[0] = 1 covers rows 1 and 3. Overlapping models
                    // would push a count to 2.
                    if (fixed_row(r, vars, it.get_value()) == r) ++hits[r];
                }
            }
            for (size_t r = 0; r < rows; ++r) ASSERT_EQ(hits[r], t[r] ? 1 : 0) << "sat_iter row " << r << " " << what;

            // sat gives a point that makes e true
            auto sr = e->sat();
            bool any = false;
            for (size_t r = 0; r < rows; ++r) any = any || t[r];
            ASSERT_EQ(sr.first, any) << what;
            if (sr.first) {
                // The point is read only after success, and it must reduce e to the constant 1,
                // not merely to something satisfiable.
                EXPECT_EQ(e->restrict_(*sr.second)->get_kind(), BaseExpr::ONE) << what;
            }
        }
    }
}

}  // namespace
