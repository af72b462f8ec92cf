// The parallel MIP's parts over toy instances: limits, node splits and keys,
// tree states and closing, node results, branch counts and the worker faults.

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/memory_check.h"
#include "framework/thread_manager.h"
#include "pmip_fixture.h"

namespace bh::vorn::pmip {
// Lets a test book results by hand and then take the final verdict from process_result, without
// going through a whole run.
struct scheduler_probe {
    static result_status finish(pm_scheduler& s) { return s.process_result(); }
};
}  // namespace bh::vorn::pmip

namespace {

using namespace pt;

// verify_limits corrects the record in place: threads go into 2 to 256, the time limit up to 1 s,
// the node limit up to 3, both iteration limits up to 5 and the gap into 0 to 1. The seventh case
// breaks four of these at once, so each field has to be corrected independently of the others.
TEST(PmipLimits, NormalisesEveryFieldAndAlwaysLogsTheSummary) {
    struct row_case {
        uint32_t threads;
        double time;
        uint64_t nodes, iters, total;
        double gap;
        uint32_t want_threads;
        double want_time;
        uint64_t want_nodes, want_iters, want_total;
        double want_gap;
        const char* message;
    } cases[] = {
        {1, 5, 10, 10, 10, 0.5, 2, 5, 10, 10, 10, 0.5, "Number of MIP threads (currently 1) will be set to 2 (it is minimum)"},
        {300, 5, 10, 10, 10, 0.5, 256, 5, 10, 10, 10, 0.5, "Number of MIP threads (currently 300) will be set to 256 (it is maximum)"},
        {256, 5, 10, 10, 10, 0.5, 256, 5, 10, 10, 10, 0.5, nullptr},
        {4, 0.5, 10, 10, 10, 0.5, 4, 1.0, 10, 10, 10, 0.5, "Node time limit (currently 0.500) cannot be less than 1 sec."},
        {4, 0.0, 10, 10, 10, 0.5, 4, 1.0, 10, 10, 10, 0.5, "Node time limit (currently 0.000) cannot be less than 1 sec."},
        {4, -1.0, 10, 10, 10, 0.5, 4, 1.0, 10, 10, 10, 0.5, "Node time limit (currently -1.000) cannot be less than 1 sec."},
        {4, 1.0, 2, 0, 4, -0.2, 4, 1.0, 3, 5, 5, 0.0, "Node limit (currently 2) cannot be less than 3."},
        {4, 1.0, 3, 5, 5, 1.7, 4, 1.0, 3, 5, 5, 1.0, nullptr},
    };
    for (const row_case& c : cases) {
        // A new env for each case gives an empty log, which the message count below depends on.
        env e;
        work_desc w;
        w.thread_count = c.threads;
        w.time_limit = c.time;
        w.node_limit = c.nodes;
        w.iteration_limit = c.iters;
        w.total_iteration_limit = c.total;
        w.gap_threshold = c.gap;
        pm_controller::verify_limits(w);
        EXPECT_EQ(w.thread_count, c.want_threads);
        EXPECT_EQ(w.time_limit, c.want_time);
        EXPECT_EQ(w.node_limit, c.want_nodes);
        EXPECT_EQ(w.iteration_limit, c.want_iters);
        EXPECT_EQ(w.total_iteration_limit, c.want_total);
        EXPECT_EQ(w.gap_threshold, c.want_gap);
        // A case without a message must log the summary and nothing else. The last case is one of
        // these although its gap drops from 1.7 to 1.0, so that correction adds no message of its
        // own.
        const auto msgs = e.log.messages();
        if (c.message) { EXPECT_TRUE(contains(msgs, c.message)) << c.message; }
        else EXPECT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(contains(msgs, "  gap threshold : ")) << "summary line";
    }
}

// Zero threads asks for the automatic mode, which still ends inside the limits of 2 and 256.
TEST(PmipLimits, AutomaticThreadsAndTheCallersRecordIsKept) {
    env e;
    work_desc w;
    w.thread_count = 0;
    pm_controller::verify_limits(w);
    // The standard lets this return 0 when the count is not known; the expected value is then 2,
    // and the message about the minimum has to appear as well.
    const unsigned hw = std::thread::hardware_concurrency();
    EXPECT_EQ(w.thread_count, std::min(256u, std::max(2u, hw)));
    EXPECT_TRUE(contains(e.log.messages(), "(due to automatic mode)"));
    if (hw < 2) { EXPECT_TRUE(contains(e.log.messages(), "(it is minimum)")); }

    pm_controller c;
    work_desc caller;
    caller.thread_count = 1;
    caller.time_limit = 0.2;
    // The controller corrects a copy. The caller keeps 1 thread and 0.2 s, while the scheduler
    // works with 2 threads and 1.0 s.
    ASSERT_TRUE(c.init(caller));
    EXPECT_EQ(caller.thread_count, 1u);
    EXPECT_EQ(caller.time_limit, 0.2);
    EXPECT_EQ(c.get_scheduler()->limits.thread_count, 2u);
    EXPECT_EQ(c.get_scheduler()->limits.time_limit, 1.0);
}

TEST(PmipLimits, TheRootWorkersSolverGetsAtLeastHalfASecond) {
    // The scheduler as given these limits (the controller raises a limit below 1 s first).
    for (const auto& [limit, want] : {std::pair{0.2, 0.5}, {0.5, 0.5}, {0.7, 0.7}, {5.0, 5.0}}) {
        env e;
        auto s = e.scheduler(limits(2, limit), knapsack());
        std::string got;
        // The option is read back as text from the root worker's instance, so this checks what
        // reached the solver and not a field of the scheduler.
        ASSERT_EQ(toy_of(s->root_worker_->solver).get_option("time_limit", got), bh::linhg::call_status::ok);
        EXPECT_DOUBLE_EQ(std::stod(got), want) << limit;
    }
}

// A node 0 over one column with the given bounds, presolved and open.
std::shared_ptr<mip_node> open_root(env& e, std::shared_ptr<pm_scheduler>& s, const std::vector<column>& cols,
                                    const std::vector<row>& rows) {
    // No workers are made, so nothing but the calling test touches the node. The scheduler goes
    // back through s because the test looks up the children there.
    s = e.scheduler(limits(2), make_model(cols, rows), false);
    auto root = s->tree.root;
    // The three steps depend on each other: the presolve needs the model, and the check is false
    // for a node that was never presolved.
    EXPECT_TRUE(root->init_presolve(*s->model));
    EXPECT_TRUE(root->presolve.run_presolve());
    EXPECT_TRUE(root->check_presolve_optimal());
    return root;
}

// An integer range is cut at its midpoint rounded down: [0, 3] has 1.5, so the left child gets [0,
// 1] and the right one [2, 3]. With zero strictly inside, the cut is at 0 and both children keep
// it, as [-3, 5] gives [-3, 0] and [0, 5]. With one infinite side and no zero inside, the cut lies
// 10000 from the finite bound, so [2, inf] is cut at 10002 and [-inf, -3] at -10003.
TEST(PmipNode, SplitValuesOfIntegerAndContinuousColumns) {
    struct split_case {
        double l, u;
        bool integer;
        double left_l, left_u, right_l, right_u;
    } cases[] = {
        {0, 1, true, 0, 0, 1, 1},           {0, 3, true, 0, 1, 2, 3},
        {-3, 5, true, -3, 0, 0, 5},         {2, inf, false, 2, 10002, 10002, inf},
        {-inf, -3, false, -inf, -10003, -10003, -3}, {-inf, 7, false, -inf, 0, 0, 7},
    };
    for (const split_case& c : cases) {
        env e;
        std::shared_ptr<pm_scheduler> s;
        // The single row with its border of 1e6 lies far outside the finite bounds. The case [2,
        // inf] expects inf on the right child, so the border must not turn into a column bound.
        auto root = open_root(e, s, {{c.l, c.u, 1.0, c.integer}}, {{{1.0}, -inf, 1e6}});
        bh::bh_vector<size_t> children;
        // The left child's id comes first in the list, and the lookups below count on that order.
        ASSERT_TRUE(root->select_var_to_branch(children));
        ASSERT_EQ(children.size(), 2u);
        auto left = s->get_node(children[0]);
        auto right = s->get_node(children[1]);
        EXPECT_EQ(left->presolve.pre_model.get_lower_limit(0), c.left_l) << c.l << " " << c.u;
        EXPECT_EQ(left->presolve.pre_model.get_upper_limit(0), c.left_u) << c.l << " " << c.u;
        EXPECT_EQ(right->presolve.pre_model.get_lower_limit(0), c.right_l) << c.l << " " << c.u;
        EXPECT_EQ(right->presolve.pre_model.get_upper_limit(0), c.right_u) << c.l << " " << c.u;
        // The parent's bounds are back.
        EXPECT_EQ(root->model.get_lower_limit(0), c.l);
        EXPECT_EQ(root->model.get_upper_limit(0), c.u);
        EXPECT_EQ(left->depth, 2u);
        // The parent link is what a close from below follows upward, so it has to be set at the
        // split.
        EXPECT_EQ(left->parent_id, root->id);
    }
}

// Three columns with equal bounds, costs and cell counts leave the choice to the random generator.
// Each seed is tried twice on fresh objects and must pick the same column both times, so a run can
// be repeated.
TEST(PmipNode, TiesAreBrokenBySeedAndASingleBestAlwaysWins) {
    std::set<size_t> chosen;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        size_t first = bh::vorn::pmip::no_id;
        for (int again = 0; again < 2; ++again) {
            env e;
            std::shared_ptr<pm_scheduler> s;
            auto root = open_root(e, s, {{0, 3, 1}, {0, 3, 1}, {0, 3, 1}}, {{{1, 1, 1}, -inf, 5}});
            // The generator is replaced after the presolve and right before the split, so the seed
            // alone decides the tie.
            root->random = std::make_shared<bh::random_generator_impl>(seed);
            bh::bh_vector<size_t> children;
            ASSERT_TRUE(root->select_var_to_branch(children));
            if (again == 0) first = root->best_column;
            else EXPECT_EQ(root->best_column, first) << "seed " << seed;
        }
        chosen.insert(first);
    }
    // Two different columns over 24 seeds are enough to show that the seed matters. Asking for all
    // three would tie the test to the generator's exact sequence.
    EXPECT_GE(chosen.size(), 2u);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        env e;
        std::shared_ptr<pm_scheduler> s;
        // Column 1 has two cells, the others one.
        auto root = open_root(e, s, {{0, 3, 1}, {0, 3, 1}, {0, 3, 1}}, {{{1, 1, 1}, -inf, 5}, {{0, 1, 0}, -inf, 2}});
        root->random = std::make_shared<bh::random_generator_impl>(seed);
        bh::bh_vector<size_t> children;
        ASSERT_TRUE(root->select_var_to_branch(children));
        // Two cells beat one, so there is no tie to break and the result is the same for all eight
        // seeds.
        EXPECT_EQ(root->best_column, 1u);
        // The name is the one make_model gives to column 1, and the branch counts are kept under
        // such names.
        EXPECT_EQ(root->branch_var_name, "x1");
    }
}

TEST(PmipNode, SplitRefusedByTheMemoryCheckFailsWithAWarning) {
    env e;
    std::shared_ptr<pm_scheduler> s;
    auto root = open_root(e, s, {{0, 3, 1}, {0, 3, 1}}, {{{1, 1}, -inf, 5}});
    // The ceiling is global to the process. It is put back before the first check, so a failing
    // check cannot leave later tests with a ceiling of 16.
    const size_t before = bh::sys::reserve_ceiling();
    bh::sys::set_reserve_ceiling(16);
    bh::bh_vector<size_t> children;
    // The refusal has to come before a child is made: the list stays empty and the scheduler still
    // holds node 0 alone.
    const bool ok = root->select_var_to_branch(children);
    bh::sys::set_reserve_ceiling(before);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(s->nodes.size(), 1u) << "no child was made";
    EXPECT_TRUE(contains(e.log.messages(bh::logs::warning), "Not enough memory for the child models of node[id=0]"));
}

// The first number of a key is the id, and the other three are sizes compared from left to right,
// larger first. {1, 10, 5, 5} comes before {2, 9, 9, 9} because 10 > 9 settles it, but after {2,
// 10, 6, 1} because 5 < 6. When all sizes are equal the smaller id goes first.
TEST(PmipNode, KeyOrderPutsLargerModelsFirstThenSmallerIds) {
    node_key_order less;
    struct key_case {
        node_key a, b;
        bool a_first;
    } cases[] = {
        {{1, 10, 5, 5}, {2, 9, 9, 9}, true},  {{1, 10, 5, 5}, {2, 10, 6, 1}, false},
        {{1, 10, 5, 5}, {2, 10, 5, 4}, true}, {{3, 10, 5, 5}, {2, 10, 5, 5}, false},
        {{2, 10, 5, 5}, {3, 10, 5, 5}, true},
    };
    for (const key_case& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.a_first);
        // The reverse comparison must give the opposite answer, as two keys with different ids
        // never count as equal; otherwise a set would drop one of the nodes.
        EXPECT_EQ(less(c.b, c.a), !c.a_first);
    }
    EXPECT_FALSE(less(node_key{4, 1, 1, 1}, node_key{4, 9, 9, 9})) << "one id is one element";
}

// Below 128 workers the target is half the count, rounded down: 7 gives 3 and 127 gives 63. At 128
// it falls to a quarter, 32. One worker gives 0.
TEST(PmipTree, BuildTargetsByNodeWorkerCount) {
    EXPECT_EQ(mip_tree::target_for(1), 0u);
    EXPECT_EQ(mip_tree::target_for(127), 63u);
    EXPECT_EQ(mip_tree::target_for(128), 32u);
    EXPECT_EQ(mip_tree::target_for(7), 3u);
}

TEST(PmipTree, StateTransitionsMoveNodesBetweenContainers) {
    env e;
    std::shared_ptr<pm_scheduler> s;
    auto root = open_root(e, s, {{0, 3, 1}, {0, 3, 1}}, {{{1, 1}, -inf, 5}});
    mip_tree& t = s->tree;
    // Adds a letter for each container that holds the node, so a node left in two of them shows up
    // as a longer string. The first two are looked up by key, the others by id.
    auto where = [&](size_t id) {
        std::string w;
        if (t.waiting_nodes.count(s->get_node(id)->key)) w += "W";
        if (t.running_nodes.count(s->get_node(id)->key)) w += "R";
        if (t.branched_waiting_nodes.count(id)) w += "BW";
        if (t.branched_running_nodes.count(id)) w += "BR";
        if (t.end_nodes.count(id)) w += "E";
        return w;
    };
    // Adding a presolved node also makes it waiting; no separate status change is needed.
    t.add_node(0);
    EXPECT_EQ(where(0), "W");
    EXPECT_EQ(root->status.load(), node_status::waiting);
    t.change_node_status(0, node_status::running);
    EXPECT_EQ(where(0), "R");
    // Going to running starts the node's own timer.
    EXPECT_TRUE(root->timer.running);
    t.change_node_status(0, node_status::branched_running);
    EXPECT_EQ(where(0), "BR");
    // Started by hand, because this test does not go through build_init_nodes.
    t.build_timer.start();
    t.change_node_status(0, node_status::end);
    EXPECT_EQ(where(0), "E");
    EXPECT_FALSE(t.build_timer.running) << "the root's end stops the build timer";
    // Empties the log, so the next check sees what the repeated status change writes and nothing
    // older.
    e.log.take_messages();
    t.change_node_status(0, node_status::end);
    EXPECT_TRUE(e.log.take_messages().empty()) << "same status does nothing";
    // Leaving the end status is reported but carried out. The node is not taken out of the ended
    // set, so it is then found in both containers.
    t.change_node_status(0, node_status::waiting);
    const auto msgs = e.log.take_messages();
    EXPECT_TRUE(contains(msgs, "During node[id=0] status update previous status is <end>!"));
    EXPECT_EQ(where(0), "WE") << "the change is still made";
    t.change_node_status(0, node_status::new_node);
    EXPECT_TRUE(contains(e.log.take_messages(), "During node[id=0] status update new status is <new_node>!"));
    // After the moves above no node is running, and the selection says so with no_id.
    EXPECT_EQ(t.select_running_node_to_branch(), bh::vorn::pmip::no_id);
}

// build_init_nodes returns false whenever the presolve settles the root, both for an infeasible
// model and for one solved outright. The caller has to read the root's result status to tell the
// two apart.
TEST(PmipTree, PresolveVerdictsCloseNodes) {
    {
        env e;
        // x0 integer in [0.2, 0.8]: no integer point.
        auto s = e.scheduler(limits(2), make_model({{0.2, 0.8, 1}, {0, 1, 1}}, {{{1, 1}, -inf, 5}}));
        EXPECT_FALSE(s->tree.build_init_nodes(s->solve_timer));
        EXPECT_EQ(s->tree.root->get_result_status(), bh::result_status::infeasible);
        EXPECT_EQ(s->tree.root->status.load(), node_status::end);
        EXPECT_TRUE(contains(e.log.messages(), "Unable to build root node for MIP tree"));
    }
    {
        env e;
        // Both columns are fixed, x0 at 2 and x1 at 1, and the row holds since 2 + 1 <= 5. The
        // objective is 2 * 1 + 1 * 3 = 5, found without a solver run.
        auto s = e.scheduler(limits(2), make_model({{2, 2, 1}, {1, 1, 3}}, {{{1, 1}, -inf, 5}}));
        EXPECT_FALSE(s->tree.build_init_nodes(s->solve_timer));
        EXPECT_EQ(s->tree.root->get_result_status(), bh::result_status::optimum);
        const auto msgs = e.log.messages();
        EXPECT_TRUE(contains(msgs, "{End}    Node[id=0]: Presolve optimal (-)."));
        EXPECT_TRUE(contains(msgs, "Unable to build root node for MIP tree"));
        // The message about finished building belongs to a tree that has open nodes, so it must be
        // absent here.
        EXPECT_FALSE(contains(msgs, "[MIP tree building finished]"));
        EXPECT_EQ(s->tree.root->result.obj_value, 5.0);
    }
}

// Root split into children 1 and 2, both waiting, each with a node worker's toy instance as its worker.
struct split_tree {
    env e;
    std::shared_ptr<pm_scheduler> s;
    // One thread is the root worker's and the rest solve nodes: 3 threads give two node workers, 7
    // give six. More node workers make the tree split further.
    split_tree(uint32_t threads = 3) {
        s = e.scheduler(limits(threads), knapsack());
        // No thread runs the root worker here; the flag stands in for one that is at work while
        // the tests call the tree directly.
        s->root_worker_->busy.store(true);
        // A constructor cannot use ASSERT, so a failed build shows here and again in the checks of
        // the test.
        EXPECT_TRUE(s->tree.build_init_nodes(s->solve_timer));
    }
    std::shared_ptr<mip_node> node(size_t id) { return s->get_node(id); }
    // The node's solve by worker k, its answer scripted.
    bool report(size_t id, unsigned k, bh::linhg::model_status st, double obj, double gap, bool& gap_best) {
        // Books a result without a solve. The toy instance is set up to agree with the values
        // passed on, so the tree sees the same story from the worker and from the arguments.
        auto n = node(id);
        auto& w = *s->workers[k];
        n->worker.store(&w);
        toy_backend& b = toy_of(w.solver);
        b.status = st;
        b.info.objective_function_value = obj;
        b.info.mip_gap = gap;
        b.info.primal_solution_status = st == bh::linhg::model_status::infeasible ? 0 : 2;
        // The point is sized for the node's reduced model, which can have fewer columns than the
        // input model.
        const size_t cols = n->presolve.solver.get_presolved_lp_model().get_cols();
        // A solve with a primal solution keeps its point.
        b.solution.value_valid = st != bh::linhg::model_status::infeasible;
        b.solution.col_value.assign(b.solution.value_valid ? cols : 0, 0.0);
        bh::lp::lp_solution sol;
        sol.init(cols);
        sol.set_objective_value(obj);
        sol.set_valid(true);
        // The tests read the return value as whether this result became the new best; gap_best
        // comes back separately.
        return s->tree.inform_node_result(id, static_cast<int>(st), st != bh::linhg::model_status::infeasible, sol, obj,
                                          gap_best);
    }
};

TEST(PmipTree, ClosingUpFromBothChildrenAndDownFromTheParent) {
    using ms = bh::linhg::model_status;
    {
        split_tree t;
        bool g = false;
        // One closed child is not enough: the root stays branched_waiting until the second report
        // arrives.
        t.report(1, 1, ms::infeasible, 0, 0, g);
        EXPECT_EQ(t.node(0)->status.load(), node_status::branched_waiting);
        t.report(2, 2, ms::infeasible, 0, 0, g);
        EXPECT_EQ(t.node(0)->status.load(), node_status::end);
        EXPECT_EQ(t.node(0)->get_result_status(), bh::result_status::infeasible);
        EXPECT_EQ(t.s->get_branch_count(t.node(0)->branch_var_name), 1) << "a close from below inserts the name with 1";
    }
    {
        split_tree t;
        bool g = false;
        // One child with an optimum is enough for the root to end as optimum, even though the
        // other is infeasible.
        EXPECT_TRUE(t.report(1, 1, ms::optimal, -7, 0, g));
        t.report(2, 2, ms::infeasible, 0, 0, g);
        EXPECT_EQ(t.node(0)->get_result_status(), bh::result_status::optimum);
    }
    {
        // Root ended by its own verdict: both open children end with its status, a running one's worker is stopped.
        split_tree t;
        // Worker 1 is put to work on node 1 by hand, with the node pointing back at it, because
        // the close finds the worker to stop through the node.
        t.s->tree.change_node_status(1, node_status::running);
        auto& w1 = static_cast<node_worker&>(*t.s->workers[1]);
        w1.set_node(1);
        w1.start_work();
        t.node(1)->worker.store(&w1);
        t.node(0)->set_result_status(bh::result_status::optimum);
        // The status change by itself leaves the children alone; close_subtree carries the verdict
        // down to them.
        t.s->tree.change_node_status(0, node_status::end);
        t.node(0)->close_subtree();
        EXPECT_EQ(t.node(1)->status.load(), node_status::end);
        EXPECT_EQ(t.node(2)->status.load(), node_status::end);
        EXPECT_EQ(t.node(2)->get_result_status(), bh::result_status::optimum);
        EXPECT_TRUE(w1.stop.load());
        // With the root and both children ended, no node is left to wait for, run or split.
        EXPECT_TRUE(t.s->tree.is_exhausted());
    }
}

// Nodes that ended before a close reaches them are closed as well: a close
// from below goes on through an ended parent, and one from above sets an
// ended child's status and walks its subtree.
TEST(PmipTree, ClosesAndCountsNodesThatHaveEndedAlready) {
    using ms = bh::linhg::model_status;
    {
        split_tree t(7);
        // Which child of the root was split further depends on the choice made while building, so
        // the test finds it: p is the split child and q the other, as the ids add up to 3.
        const size_t p = t.node(1)->left_id != no_id ? 1 : 2, q = 3 - p;
        auto parent = t.node(p);
        ASSERT_NE(parent->left_id, no_id) << "six node workers split a second layer";
        // The test means nothing if the presolve has already closed a grandchild, so that stops it
        // here.
        ASSERT_NE(t.node(parent->left_id)->status.load(), node_status::end);
        ASSERT_NE(t.node(parent->right_id)->status.load(), node_status::end);
        bool g = false;
        // With q closed first, the root's end depends on p's side alone.
        t.report(q, 1, ms::infeasible, 0, 0, g);
        // The parent ends on its own while its children are still open.
        t.s->tree.change_node_status(p, node_status::end);
        // Taken before the reports, since the name may already have a count from the building of
        // the tree.
        const int64_t before = t.s->get_branch_count(parent->branch_var_name);
        t.report(parent->left_id, 2, ms::infeasible, 0, 0, g);
        // One of p's children is still open, so the close must not have reached the root, although
        // p itself has the end status.
        EXPECT_NE(t.node(0)->status.load(), node_status::end);
        t.report(parent->right_id, 3, ms::infeasible, 0, 0, g);
        EXPECT_EQ(parent->get_result_status(), bh::result_status::infeasible);
        // Counted at the ended parent, and again at the root when it split on the same column.
        const int64_t once = before + 1;
        // With a count of 0 before, the expected value is 1 when the root split on another column.
        // It is 2 when both split on the same one, as p and the root then add to the same name.
        const int64_t want = parent->branch_var_name == t.node(0)->branch_var_name ? once + 1 : once;
        EXPECT_EQ(t.s->get_branch_count(parent->branch_var_name), want) << "counted";
        EXPECT_EQ(t.node(0)->status.load(), node_status::end) << "the walk goes on above the ended parent";
        EXPECT_EQ(t.node(0)->get_result_status(), bh::result_status::infeasible);
    }
    {
        split_tree t(7);
        const size_t p = t.node(1)->left_id != no_id ? 1 : 2, q = 3 - p;
        auto parent = t.node(p);
        ASSERT_NE(parent->left_id, no_id);
        bool g = false;
        t.report(q, 1, ms::infeasible, 0, 0, g);
        // Makes sure q has a verdict of its own, so the check for optimum below proves that the
        // close from above overwrote it.
        ASSERT_EQ(t.node(q)->get_result_status(), bh::result_status::infeasible);
        // The parent ended with its children open; the root's end reaches them through it.
        t.s->tree.change_node_status(p, node_status::end);
        t.node(0)->set_result_status(bh::result_status::optimum);
        t.s->tree.change_node_status(0, node_status::end);
        // The walk may not stop at a node that has ended: p has, yet its two children are still
        // open beneath it.
        t.node(0)->close_subtree();
        EXPECT_EQ(t.node(q)->get_result_status(), bh::result_status::optimum);
        EXPECT_EQ(parent->get_result_status(), bh::result_status::optimum);
        // The grandchildren had no result of their own; they end with the verdict handed down from
        // the root.
        for (size_t c : {parent->left_id, parent->right_id}) {
            EXPECT_EQ(t.node(c)->status.load(), node_status::end) << c;
            EXPECT_EQ(t.node(c)->get_result_status(), bh::result_status::optimum) << c;
        }
    }
}

// A node solve cut short by the run's stop still books its point.
TEST(PmipTree, InterruptedNodeSolveOffersItsPoint) {
    split_tree t;
    auto w = std::static_pointer_cast<node_worker>(t.s->workers[1]);
    // A delay of 5 s is far longer than the waits below, so the solve is still going on when the
    // stop comes.
    toy_of(w->solver).fixed_delay_ms = 5000;
    // The node's status, the worker's node and the link between them are set before the thread
    // starts, as the worker's loop expects to find its work ready.
    t.s->tree.change_node_status(1, node_status::running);
    w->set_node(1);
    t.node(1)->worker.store(w.get());
    w->start_work();
    auto* tm = bh::threads::current_thread_manager();
    // The lambda holds a shared pointer, which keeps the worker alive until the thread is done
    // with it.
    ASSERT_TRUE(tm->create_thread("pmip_test_worker", true, [w] { w->run(); }));
    // Waits at most 100 * 10 ms = 1 s for the log to show that the worker has taken the node.
    for (int i = 0; i < 100 && !contains(t.e.log.messages(), "worker_1^node[id=1]"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The log line may come before the solve itself, so this gives the worker time to get into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The run is marked as terminated before the worker is told to stop, so an interrupted solve
    // finds the flag already set.
    t.s->state->terminated.store(true);
    w->do_terminate();
    // The thread has to be finished before the checks, as the result is booked on it.
    tm->waiting_thread_end("pmip_test_worker", false);
    EXPECT_TRUE(contains(t.e.log.messages(), "processed node[id=1]:  model status = Interrupted_by_callback(17)"));
    // The interrupt proves nothing about the node, but the point is good, so the result is
    // feasible and node 1 becomes the best.
    EXPECT_EQ(t.node(1)->get_result_status(), bh::result_status::feasible);
    EXPECT_EQ(t.s->tree.get_best_node_id(), 1u);
    EXPECT_GE(t.s->state->max_node_id.load(), 1u);
}

// The limit for a closed gap lies between 0.5e-6 and 2e-6, and a slightly negative gap, as
// rounding can give, counts as closed. The gap decides gap_best alone; the result is booked as the
// best in all three cases.
TEST(PmipTree, NodeResultsGapBestAndLateBetterResults) {
    using ms = bh::linhg::model_status;
    struct gap_case {
        double gap;
        bool gap_best;
    } cases[] = {{0.5e-6, true}, {2e-6, false}, {-0.5e-6, true}};
    for (const gap_case& c : cases) {
        split_tree t;
        bool g = false;
        EXPECT_TRUE(t.report(1, 1, ms::optimal, -9, c.gap, g));
        EXPECT_EQ(g, c.gap_best) << c.gap;
        EXPECT_EQ(t.s->tree.get_best_node_id(), 1u);
    }
    {
        split_tree t;
        bool g = false;
        EXPECT_TRUE(t.report(1, 1, ms::optimal, -9, 0, g));
        // Keeping the first of two equal results stops the best node from changing without any
        // gain.
        EXPECT_FALSE(t.report(2, 2, ms::optimal, -9, 0, g)) << "an equal value does not replace the best";
        // Node 2 has ended; a late result within 1e-4 of the best changes nothing, a better one wins.
        EXPECT_FALSE(t.report(2, 2, ms::time_limit, -9.00005, 0, g));
        // The value -9.00005 gains 5e-5, which is below 1e-4 and is dropped, whereas -10 gains a
        // full 1. An ended node can therefore still deliver the best solution.
        EXPECT_TRUE(t.report(2, 2, ms::time_limit, -10, 0, g));
        EXPECT_EQ(t.s->tree.get_best_node_id(), 2u);
        EXPECT_TRUE(contains(t.e.log.messages(), "End feasible: Node[id=2]"));
    }
    {
        // A solution with a status other than time limit or interrupt is kept with a warning; the node stays open.
        split_tree t;
        bool g = false;
        // The iteration limit is neither a proof nor one of the expected stops, so the node keeps
        // its point but is not ended.
        t.report(1, 1, ms::iteration_limit, -3, 0, g);
        EXPECT_EQ(t.node(1)->get_result_status(), bh::result_status::feasible);
        EXPECT_NE(t.node(1)->status.load(), node_status::end);
        EXPECT_TRUE(contains(t.e.log.messages(), "MIP Tree has incumbent value but model status (14)"));
        // Clears the first report's warning, so the check after the time limit cannot find it.
        t.e.log.take_messages();
        t.report(2, 2, ms::time_limit, -3, 0, g);
        EXPECT_FALSE(contains(t.e.log.take_messages(), "MIP Tree has incumbent value"));
    }
}

// One node worker has a build target of 0, yet the root is still split into two children, which
// gives three nodes. The worker takes one of them, and the other stays for later.
TEST(PmipTree, OneNodeWorkerGetsOneOfTheRootsChildren) {
    split_tree t(2);
    std::vector<size_t> ids;
    ASSERT_TRUE(t.s->tree.take_initial_nodes(ids));
    ASSERT_EQ(ids.size(), 1u);
    // Either child will do; the order in the waiting set depends on the sizes of the reduced
    // models.
    EXPECT_TRUE(ids[0] == 1 || ids[0] == 2);
    EXPECT_EQ(t.node(ids[0])->status.load(), node_status::running);
    EXPECT_TRUE(t.s->tree.init_nodes_taken.load());
    EXPECT_EQ(t.s->nodes.size(), 3u);
}

// A decrease is refused for an absent name and for a count of 0, and the refusal leaves the count
// as it was. An increase works from 0 again, so reaching zero does not block a name.
TEST(PmipScheduler, BranchCountsNeverGoBelowZero) {
    env e;
    auto s = e.scheduler(limits(2), knapsack(), false);
    EXPECT_FALSE(s->change_branch_count("x0", -1)) << "absent";
    EXPECT_EQ(s->get_branch_count("x0"), 0);
    s->set_branch_count("x0", 1);
    EXPECT_TRUE(s->change_branch_count("x0", -1));
    EXPECT_FALSE(s->change_branch_count("x0", -1));
    EXPECT_EQ(s->get_branch_count("x0"), 0);
    EXPECT_TRUE(s->change_branch_count("x0", +1));
    EXPECT_EQ(s->get_branch_count("x0"), 1);
}

// A result being booked can close nodes that are still waiting, so assign_next_node refuses while
// the counter is above zero. The refusal means that the worker should ask again later.
TEST(PmipScheduler, NoNodeIsHandedOutWhileAResultIsBooked) {
    split_tree t;
    t.s->tree.results_in_progress.store(1);
    EXPECT_FALSE(t.s->assign_next_node(1));
    t.s->tree.results_in_progress.store(0);
    EXPECT_TRUE(t.s->assign_next_node(1));
    EXPECT_TRUE(t.s->workers[1]->busy.load());
    // The worker is already busy at this point, so a true return must not be read as having
    // received a node; the busy flag tells that.
    EXPECT_TRUE(t.s->assign_next_node(1)) << "true also when nothing is handed out";
}

// An interrupt or a closed gap ends the run when the reported node holds the best solution. An
// interrupt on a node that is not the best does not, unless the time limit is at work: the same
// report goes on with 100 s and stops with 5 s.
TEST(PmipScheduler, NodeResultsThatEndTheRun) {
    struct stop_case {
        bool interrupted;
        bool gap_best_use;
        double time_limit;
        bool second_best;  // the reported node is not the best
        bool stops;
        const char* message;
    } cases[] = {
        {true, false, 100, false, true, "was terminated by user conditions"},
        {false, true, 100, false, true, "was terminated by user conditions"},
        {false, false, 100, false, false, nullptr},
        {true, false, 100, true, false, nullptr},
        {true, false, 5, true, true, "interrupted at global timeout"},
    };
    for (const stop_case& c : cases) {
        split_tree t;
        t.s->limits.gap_best_use = c.gap_best_use;
        t.s->limits.time_limit = c.time_limit;
        if (c.second_best) {
            bool g;
            // The value -100 lies far below the model's optimum of -11, so node 1 cannot become
            // the best after this.
            t.report(2, 2, bh::linhg::model_status::optimal, -100, 0, g);
        }
        auto& w = *t.s->workers[1];
        t.node(1)->worker.store(&w);
        // The node's reduced model is solved for real on the toy instance, since node_result reads
        // the answer from the solver and not from arguments.
        w.model.assign_from(t.node(1)->presolve.solver.get_presolved_lp_model());
        toy_of(w.solver).interrupt_next = c.interrupted;
        w.solver.do_solve_ex(w.model);
        const bool r = t.s->node_result(1, w.solver, 1, c.interrupted, false);
        EXPECT_EQ(r, c.stops) << c.interrupted << c.gap_best_use << c.time_limit;
        // The flag has to agree with the return value in each case, the timeout included.
        EXPECT_EQ(t.s->state->user_terminated.load(), c.stops);
        if (c.message) { EXPECT_TRUE(contains(t.e.log.messages(), c.message)); }
    }
}

// A stop names the node it is meant for. It may arrive late, when the worker has gone idle or
// moved on to another node, and must then be ignored so that it does not cut short the wrong
// solve.
TEST(PmipFaults, StopForAnotherNodeDoesNotReachTheWorker) {
    env e;
    auto s = e.scheduler(limits(3), knapsack());
    auto& w = static_cast<node_worker&>(*s->workers[1]);
    // The worker has no node yet, so neither flag may be set; a flag left over here would make it
    // skip its first node.
    w.request_stop(4);
    EXPECT_FALSE(w.skip_node.load()) << "idle";
    EXPECT_FALSE(w.stop.load());
    w.set_node(4);
    w.start_work();
    w.request_stop(3);
    EXPECT_FALSE(w.skip_node.load()) << "another node";
    // The id matches and the worker is busy, so this request gets through and sets both flags.
    w.request_stop(4);
    EXPECT_TRUE(w.skip_node.load());
    EXPECT_TRUE(w.stop.load());
    w.set_node(5);
    EXPECT_FALSE(w.skip_node.load()) << "a new node clears the skip";
}

// A waiting node is ordered by the sizes of its reduced model and later handed to a worker. One
// without such a model is turned away by add_node with a single message and keeps its new_node
// status.
TEST(PmipFaults, NodeWithoutReducedModelStaysOutOfTheWaitingSet) {
    env e;
    auto s = e.scheduler(limits(3), knapsack(), false);
    auto n = s->create_node();
    n->init(0, inf);
    EXPECT_FALSE(n->check_presolve_optimal()) << "never presolved";
    s->tree.add_node(n->id);
    EXPECT_TRUE(s->tree.waiting_nodes.empty());
    EXPECT_EQ(n->status.load(), node_status::new_node);
    EXPECT_EQ(count_of(e.log.messages(), "has no reduced model"), 1u);
    // With the waiting set empty, the selection returns no_id instead of the node that was turned
    // away.
    EXPECT_EQ(s->tree.select_waiting_node_to_branch(), bh::vorn::pmip::no_id);
}

TEST(PmipFaults, WorkerOnANodeWithoutModelLogsOnceAndAsksAgain) {
    env e;
    auto s = e.scheduler(limits(3), knapsack());
    // Made straight from the scheduler, so the node exists and has an id but no reduced model to
    // solve.
    auto n = s->create_node();  // never presolved
    auto w = std::static_pointer_cast<node_worker>(s->workers[1]);
    w->set_node(n->id);
    w->start_work();
    auto* tm = bh::threads::current_thread_manager();
    ASSERT_TRUE(tm->create_thread("pmip_test_worker", true, [w] { w->run(); }));
    // Waits at most 50 * 20 ms = 1 s for the worker to give the node up.
    for (int i = 0; i < 50 && w->busy.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The idle worker gets time to ask for work again. If it kept coming back to the same node,
    // the message count below would be higher than one.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_FALSE(w->busy.load());
    w->do_terminate();
    tm->waiting_thread_end("pmip_test_worker", false);
    EXPECT_EQ(count_of(e.log.messages(), "Presolved model for node[id="), 1u);
    // Failing to start a solve says nothing about the node, so it must not be closed as if it had
    // been solved.
    EXPECT_NE(n->status.load(), node_status::end) << "the node stays open";
}

TEST(PmipFaults, BestSolutionThatStopsBelowTheRootIsNotReportedAsSuccess) {
    using ms = bh::linhg::model_status;
    split_tree t;
    bool g = false;
    // Node 2 is best but its parent claims a better value: the walk stops below the root.
    t.report(2, 2, ms::time_limit, -9, 0, g);
    // The value -50 is better than node 2's -9 when minimising, so the solution is not passed on
    // into the root.
    t.node(0)->result.obj_value = -50;
    t.node(0)->set_result_status(bh::result_status::feasible);
    const bh::result_status r = scheduler_probe::finish(*t.s);
    // Node 2 does hold a point, but the input model never received it. The verdict is therefore
    // unknown and not feasible, and the model carries no valid solution.
    EXPECT_EQ(r, bh::result_status::unknown);
    EXPECT_TRUE(contains(t.e.log.messages(), "did not reach the input model"));
    EXPECT_FALSE(t.s->model->is_solution_valid());
}

// A root that claims optimal without a point, beside an incumbent or a worse tree.
TEST(PmipScheduler, FalseOptimumGuardAndTheRootsResult) {
    using ms = bh::linhg::model_status;
    // An optimum from the root needs a point behind it. With no best node and no incumbent the
    // guard lowers the verdict to unknown. A known incumbent of -11 gets past the guard, but no
    // point reaches the input model, so it ends as unknown as well. In the third case the root's
    // own -11 beats the tree's -9 and is taken.
    struct guard_case {
        const char* name;
        bool root_point;      // the root's solve finds its point, else it only says optimal
        double incumbent;     // the root callback's last value
        bool worse_tree_best;  // node 2 best at -9 after a time limit
        bh::result_status want;
        bool guard_warns;
        const char* message;
    } cases[] = {
        {"optimal, no point, nothing known", false, inf, false, bh::result_status::unknown, true, nullptr},
        {"optimal, no point, incumbent known", false, -11, false, bh::result_status::unknown, false,
         "did not reach the input model"},
        {"optimal point beside a worse tree", true, inf, true, bh::result_status::optimum, false,
         "Root result - node info"},
    };
    for (const guard_case& c : cases) {
        SCOPED_TRACE(c.name);
        split_tree t;
        bool g = false;
        if (c.worse_tree_best) t.report(2, 2, ms::time_limit, -9, 0, g);
        root_worker& rw = *t.s->root_worker_;
        toy_backend& b = toy_of(rw.solver);
        // With force set, the instance reports the given status whatever the model holds;
        // otherwise it solves the model and keeps a point.
        b.force = !c.root_point;
        b.forced_status = ms::optimal;
        rw.solver.do_solve_ex(rw.model);
        ASSERT_EQ(b.get_model_status(), ms::optimal);
        // Stored after the solve, so the value of the case stands and not one left by the solve.
        t.s->state->root_incumbent_value.store(c.incumbent);
        const bh::result_status r = scheduler_probe::finish(*t.s);
        EXPECT_EQ(r, c.want);
        // The verdict is written to the input model too, where the caller of the solver reads it.
        EXPECT_EQ(t.s->model->get_result_status(), c.want);
        const auto msgs = t.e.log.messages();
        // Compared with the flag of the case, so a warning that appears when it should not fails
        // the test too.
        EXPECT_EQ(contains(msgs, "PMIP <false-optimum> guard: out status was <OPTIMUM> but <no best leaf> or <no incumbent> "
                                 "or <root> model status = 7. Downgrading status to <UNKNOWN>"),
                  c.guard_warns);
        if (c.message) { EXPECT_TRUE(contains(msgs, c.message)); }
        if (c.want == bh::result_status::optimum) {
            expect_knapsack_answer(*t.s->model, -11);
            // The solution must be credited to node 0, although node 2 was the best in the tree
            // before.
            EXPECT_EQ(t.s->best.node_id, 0u);
        } else {
            EXPECT_FALSE(t.s->model->is_solution_valid());
        }
    }
}

}  // namespace

namespace {

using namespace pt;

TEST(PmipFaults, InfeasibleNodeResultClosesTheNode) {
    split_tree t;
    auto& w = *t.s->workers[1];
    t.node(1)->worker.store(&w);
    // Bounds with no integer point.
    bh::lp::lp_model m;
    m.assign_from(t.node(1)->presolve.solver.get_presolved_lp_model());
    // All upper bounds go to 0 and then the lower bound of column 0 goes to 1. Its range [1, 0] is
    // empty, which makes the model infeasible whatever its rows say.
    for (size_t j = 0; j < m.get_cols(); ++j) m.set_upper_limit(j, 0.0);
    m.set_lower_limit(0, 1.0);
    w.solver.do_solve_ex(m);
    ASSERT_EQ(w.solver.backend().get_model_status(), bh::linhg::model_status::infeasible);
    // Closing one node is no reason to end the run, hence false; node 2 is still open.
    EXPECT_FALSE(t.s->node_result(1, w.solver, 1, false, false));
    EXPECT_EQ(t.node(1)->status.load(), node_status::end);
    EXPECT_EQ(t.node(1)->get_result_status(), bh::result_status::infeasible);
}

}  // namespace

#include "lp/linh/linh_algorithm.h"

namespace {

// Making the controller has to stay cheap, as init_memory runs before it is known whether the
// parallel solve is wanted: no thread is started, and the toy instance sees no presolve and no
// run.
TEST(PmipController, MadeByInitMemoryWithoutThreadsOrInstanceCalls) {
    pt::env e;
    auto backend = std::make_shared<pt::toy_backend>(e.script);
    bh::linhg::linh_algorithm_impl impl(backend);
    auto* tm = bh::threads::current_thread_manager();
    // Compared as a difference, since other tests may have left threads in the same manager.
    const size_t before = tm->thread_count();
    ASSERT_TRUE(impl.init_memory());
    ASSERT_TRUE(impl.get_pmip_controller());
    EXPECT_TRUE(impl.get_pmip_controller()->get_scheduler());
    EXPECT_EQ(tm->thread_count(), before);
    EXPECT_EQ(e.script->presolves.load(), 0);
    EXPECT_EQ(e.script->runs.load(), 0);
}

TEST(PmipController, WorkersListenToImprovingSolutions) {
    pt::env e;
    auto s = e.scheduler(pt::limits(3), pt::knapsack());
    // The listening has to be in place once create_workers returns, before a first solve, or early
    // solutions would go unnoticed.
    for (const auto& w : s->workers) {
        const auto& started = pt::toy_of(w->solver).started;
        EXPECT_NE(std::find(started.begin(), started.end(), 4), started.end()) << w->id;
    }
}

}  // namespace

namespace {

using namespace pt;
using ms = bh::linhg::model_status;

// Worker k solves node id on its toy instance, then its instance is made to
// report the status with a far better objective field and, unless asked, no point.
void solve_then_claim(split_tree& t, size_t id, unsigned k, ms status, bool values = false) {
    // The instance solves the model first, which leaves a valid point in the solver's own model.
    // The status and the fields are replaced afterwards, so that point no longer belongs to what
    // the instance reports.
    auto& w = *t.s->workers[k];
    t.node(id)->worker.store(&w);
    w.model.assign_from(t.node(id)->presolve.solver.get_presolved_lp_model());
    w.solver.do_solve_ex(w.model);
    toy_backend& b = toy_of(w.solver);
    b.status = status;
    b.info = bh::linhg::solver_info();
    // A value of -1e9 would win any comparison, so code that reads the objective without checking
    // for a point gives itself away.
    b.info.objective_function_value = -1e9;
    if (!values) b.solution.clear();
}

TEST(PmipFaults, ResultWithoutASolutionIsNeverOfferedWhateverItsObjective) {
    using rs = bh::result_status;
    // The statuses for infeasible and unbounded end the node; a limit, an interrupt, an unknown
    // status or an optimum without a point leave it open as unknown. An unbounded node sets both
    // flags of the tree. One that is unbounded or infeasible ends as infeasible but sets the
    // possible flag, so that the doubt is not lost.
    struct no_point_case {
        ms status;
        bool ends;
        rs node_result;
        bool possible, proven;
    } cases[] = {
        {ms::infeasible, true, rs::infeasible, false, false},
        {ms::unbounded_or_infeasible, true, rs::infeasible, true, false},
        {ms::unbounded, true, rs::unbounded, true, true},
        {ms::time_limit, false, rs::unknown, false, false},
        {ms::interrupt, false, rs::unknown, false, false},
        {ms::unknown, false, rs::unknown, false, false},
        {ms::optimal, false, rs::unknown, false, false},  // says optimal, keeps no point
    };
    for (const no_point_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        split_tree t;
        solve_then_claim(t, 1, 1, c.status);
        // Confirms the trap is set: the solver's model still looks solved, so its valid flag
        // cannot be what decides.
        EXPECT_TRUE(t.s->workers[1]->solver.get_main_lp_model().get_solution().get_valid()) << "a stale point is left";
        EXPECT_FALSE(t.s->node_result(1, t.s->workers[1]->solver, 1, false, false));
        EXPECT_FALSE(t.node(1)->update_result_info());
        // When minimising, +inf loses to any real value, so such a result can never become the
        // best by accident.
        EXPECT_EQ(t.node(1)->result.obj_value, inf) << "a result without a solution carries +inf";
        EXPECT_EQ(t.s->tree.get_best_node_id(), no_id);
        EXPECT_EQ(t.s->tree.get_best_obj_value(), inf);
        EXPECT_EQ(t.node(1)->status.load() == node_status::end, c.ends);
        // Cast to int so that a failure prints the numbers of the two statuses.
        EXPECT_EQ(static_cast<int>(t.node(1)->get_result_status()), static_cast<int>(c.node_result));
        EXPECT_EQ(t.s->tree.unbounded_possible.load(), c.possible);
        EXPECT_EQ(t.s->tree.unbounded_proven.load(), c.proven);
    }
}

// Node 2 stopped by its time limit with a point at -9.
void node_point(split_tree& t) {
    bool b;
    // A time limit with a point gives the tree a feasible best without proving anything more about
    // the node.
    t.report(2, 2, ms::time_limit, -9, 0, b);
}

// The root worker's verdict decides; without one, what the tree proved.
TEST(PmipScheduler, RootVerdictDecidesAndTheTreeProvesOnlyWhatItFound) {
    using rs = bh::result_status;
    // Unbounded needs a feasible point beside the open direction. A root that is unbounded or
    // infeasible therefore counts as infeasible when nothing is known, and as unbounded once a
    // node has a point. The root's own reported value of 0.0 is not such a point and changes
    // nothing. A root that was stopped gives no verdict, so what the nodes proved is used.
    struct root_case {
        const char* name;
        ms root;
        // A plain function pointer is enough, as the lambdas capture nothing and node_point has
        // the same signature.
        void (*tree)(split_tree&);
        rs want;
    } cases[] = {
        {"root infeasible", ms::infeasible, [](split_tree&) {}, rs::infeasible},
        {"root unbounded beside a node's point", ms::unbounded,
         node_point,
         rs::unbounded},
        {"root unbounded or infeasible, nothing known", ms::unbounded_or_infeasible, [](split_tree&) {}, rs::infeasible},
        {"root unbounded or infeasible beside its own reported value", ms::unbounded_or_infeasible,
         [](split_tree& t) { t.s->state->root_incumbent_value.store(0.0); }, rs::infeasible},
        {"root unbounded or infeasible beside a node's point", ms::unbounded_or_infeasible,
         node_point,
         rs::unbounded},
        {"root stopped, a node unbounded", ms::interrupt,
         [](split_tree& t) {
             // Node 1 proves the unbounded direction, which outweighs the root having been
             // stopped.
             solve_then_claim(t, 1, 1, ms::unbounded);
             t.s->node_result(1, t.s->workers[1]->solver, 1, false, false);
         },
         rs::unbounded},
        {"root stopped, tree closed beside a node unbounded or infeasible", ms::interrupt,
         [](split_tree& t) {
             // This sets the possible flag without a proof. Node 2 then closes the tree with its
             // point at -9, but the open doubt keeps the verdict at feasible instead of optimum.
             solve_then_claim(t, 1, 1, ms::unbounded_or_infeasible);
             t.s->node_result(1, t.s->workers[1]->solver, 1, false, false);
             bool b;
             t.report(2, 2, ms::optimal, -9, 0, b);
         },
         rs::feasible},
    };
    for (const root_case& c : cases) {
        SCOPED_TRACE(c.name);
        split_tree t;
        root_worker& rw = *t.s->root_worker_;
        rw.set_node(0);
        toy_backend& b = toy_of(rw.solver);
        // Forced, because the toy model itself has an optimum and would not give these statuses.
        b.force = true;
        b.forced_status = c.root;
        rw.solver.do_solve_ex(rw.model);
        // What the root worker's run does after its solve; the objective field stays 0.
        EXPECT_FALSE(t.node(0)->update_result_info());
        // The tree's part comes after the root's solve and before the final verdict, so both sides
        // are known when process_result weighs them.
        c.tree(t);
        const rs r = scheduler_probe::finish(*t.s);
        EXPECT_EQ(static_cast<int>(r), static_cast<int>(c.want));
        EXPECT_EQ(static_cast<int>(t.s->model->get_result_status()), static_cast<int>(c.want));
        // The point reaches the input model in the feasible case alone. An unbounded verdict
        // carries no valid solution, even when a node's point helped to prove it.
        EXPECT_EQ(t.s->model->is_solution_valid(), c.want == rs::feasible);
    }
}

}  // namespace
