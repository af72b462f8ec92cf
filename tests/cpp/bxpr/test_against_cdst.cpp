// sat() and equiv() of expressions against CDST on their Tseytin clauses.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "bxpr_test_util.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

using namespace bxpr;
using bxtest::T;

namespace {

// Compares the library's own answers with those of a separate solver, so a mistake in sat() or
// equiv() shows as a disagreement. The shared path is the Tseytin translation, which cdst_sat uses
// to obtain clauses.
class BxprAgainstCdst : public bh::testing::log_capture_test {
protected:
    // Runs before each test body, so the parameters are registered before a cd_solver is made.
    void SetUp() override { cdst::register_params(services().param_manager); }

    // CDST's answer for an expression: its Tseytin clauses, variables numbered
    // in support order from 1.
    bool cdst_sat(const ExprPtr& e) {
        // Auxiliary variables go into a context of their own, away from the one that holds the
        // expression's variables.
        Context aux;
        ExprPtr cf = e->simplify()->tseytin(aux, "t");
        // Constants have no clauses to hand over, so they are answered before the solver is set
        // up.
        if (cf->get_kind() == BaseExpr::ONE) return true;
        if (cf->get_kind() == BaseExpr::ZERO) return false;
        std::map<const BaseExpr*, int> code;
        int n = 0;
        for (const auto& v : cf->support()) {
            ++n;
            code[v.get()] = n;
            // A complement gets the negated number of its variable. Numbers start at 1 because 0
            // ends a clause and has no sign.
            code[v->invert().get()] = -n;
        }
        cdst::cd_solver s;
        s.reset();
        // Literals are passed one at a time, and the closing 0 completes the clause; without it
        // the next clause's literals would join this one.
        auto add_clause = [&](const ExprPtr& c) {
            if (c->is_lit()) {
                s.add(code.at(c.get()));
            } else {
                for (const auto& l : std::static_pointer_cast<const Operator>(c)->get_args()) s.add(code.at(l.get()));
            }
            s.add(0);
        };
        // A formula of one clause comes as a bare literal or a single Or, not wrapped in an And,
        // so its arguments must not be taken for clauses.
        if (cf->is_lit() || cf->get_kind() == BaseExpr::OR) {
            add_clause(cf);
        } else {
            for (const auto& c : std::static_pointer_cast<const Operator>(cf)->get_args()) add_clause(c);
        }
        const int r = s.solve();
        // 10 means satisfiable and 20 unsatisfiable, the usual SAT solver exit codes; another
        // value would mean that the solver gave no answer.
        EXPECT_TRUE(r == 10 || r == 20);
        return r == 10;
    }

    // Recursion ends at depth 0, or earlier with a chance of one in eight, in a variable or its
    // complement. Other levels pick one of eight operators, each with two or three operands one
    // level shallower.
    static ExprPtr random_expr(std::mt19937& rng, const std::vector<VarPtr>& vars, int depth) {
        if (depth == 0 || rng() % 8 == 0) {
            ExprPtr v = vars[rng() % vars.size()];
            return rng() % 2 ? v : ~v;
        }
        auto sub = [&] { return random_expr(rng, vars, depth - 1); };
        switch (rng() % 8) {
            case 0: return or_({sub(), sub(), sub()});
            case 1: return and_({sub(), sub(), sub()});
            case 2: return xor_({sub(), sub()});
            case 3: return eq({sub(), sub()});
            case 4: return impl(sub(), sub());
            case 5: return ite(sub(), sub(), sub());
            case 6: return nor({sub(), sub()});
            default: return nand({sub(), sub(), sub()});
        }
    }

    // Substituting the returned point must reduce the expression to the constant 1, so a point
    // that leaves it undecided fails too.
    void check_point(const ExprPtr& e, const SatResult& r) {
        ASSERT_TRUE(r.second.has_value());
        EXPECT_EQ(e->restrict_(*r.second)->get_kind(), BaseExpr::ONE) << T(e);
    }
};

TEST_F(BxprAgainstCdst, RandomExpressions) {
    std::mt19937 rng(2024);
    int sat_count = 0, unsat_count = 0;
    for (int round = 0; round < 120; ++round) {
        Context ctx;
        // rng() % 61 is 0 to 60, so there are 20 to 80 variables.
        const int n = 20 + static_cast<int>(rng() % 61);
        std::vector<VarPtr> vars;
        for (int i = 0; i < n; ++i) vars.push_back(ctx.get_var("x" + std::to_string(i)));
        // a conjunction of random sub-expressions, so that both answers occur
        ExprVec parts;
        const int k = 2 + static_cast<int>(rng() % 12);
        for (int i = 0; i < k; ++i) parts.push_back(random_expr(rng, vars, 3));
        ExprPtr e = and_(parts);
        const SatResult r = e->sat();
        ASSERT_EQ(r.first, cdst_sat(e)) << T(e);
        if (r.first) {
            ++sat_count;
            check_point(e, r);
        } else {
            ++unsat_count;
        }
        ExprPtr other = random_expr(rng, vars, 3);
        // Negation normal form keeps the meaning, so this answer is known without the solver.
        EXPECT_TRUE(e->equiv(e->to_nnf()));
        // Two expressions are equivalent exactly when their xor has no satisfying assignment,
        // hence the negation.
        ASSERT_EQ(e->equiv(other), !cdst_sat(xor_({e, other}))) << T(e) << " vs " << T(other);
    }
    // Guards the generator: if nearly all rounds had the same answer, the comparison would say
    // little about the other one.
    EXPECT_GT(sat_count, 10);
    EXPECT_GT(unsat_count, 10);
}

TEST_F(BxprAgainstCdst, RandomThreeSatNearThreshold) {
    std::mt19937 rng(77);
    int sat_count = 0, unsat_count = 0;
    for (int round = 0; round < 60; ++round) {
        Context ctx;
        const int n = 20 + static_cast<int>(rng() % 61);
        std::vector<VarPtr> vars;
        for (int i = 0; i < n; ++i) vars.push_back(ctx.get_var("x" + std::to_string(i)));
        // Random 3-SAT turns from mostly satisfiable to mostly unsatisfiable near 4.26 clauses per
        // variable, so both answers are likely. With n = 20 this is 85.2 + 0.5, cut to 85 clauses.
        const int m = static_cast<int>(n * 4.26 + 0.5);
        ExprVec clauses;
        for (int i = 0; i < m; ++i) {
            ExprVec lits;
            // Variables are drawn with replacement, so a clause may repeat a variable or hold it
            // with both signs.
            for (int k = 0; k < 3; ++k) {
                ExprPtr v = vars[rng() % n];
                lits.push_back(rng() % 2 ? v : ~v);
            }
            clauses.push_back(or_(lits));
        }
        ExprPtr e = and_(clauses);
        const SatResult r = e->sat();
        ASSERT_EQ(r.first, cdst_sat(e)) << round;
        if (r.first) {
            ++sat_count;
            check_point(e, r);
        } else {
            ++unsat_count;
        }
    }
    EXPECT_GT(sat_count, 5);
    EXPECT_GT(unsat_count, 5);
}

}  // namespace
