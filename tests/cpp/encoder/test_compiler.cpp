/*
 * Drives the constraint compiler from raw text to generated clauses and checks results, counters
 * and log records at each stage. A compiled object takes a text, its Foralls part and optionally a
 * shared dictionary, and its ok flag tells whether a mission was created. Later stages run in a
 * fixed order: check_ast, generate_foralls, compile, then generate_all_constraints. Tests that
 * look at log records call mark first, so that the counts cover just the step under test. Further
 * tests feed random bytes, texts at and beyond the nesting limit, and the same texts from several
 * threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "framework/thread_pool.h"
#include "tree_support.h"

namespace {

using namespace bh::enc;
using enc_test::compiled;

// A dump file requested without a log file name makes init return false, though the id is stored
// all the same. With a name, each requested dump gets that name plus its own suffix, and a dump
// that was not requested keeps an empty name.
TEST(Compiler, InitNamesTheDumpFiles) {
    enc_test::quiet_services s;
    compiler_init_param p;
    p.result_to_file = true;
    p.constraint_ids_to_file = true;
    compiler c(type_expr::soft);
    s.mark();
    EXPECT_FALSE(c.init(3, p));
    EXPECT_EQ(s.count("Log file name is empty! Unable to create file name for result."), 1u);
    EXPECT_EQ(c.m_id, 3u);
    EXPECT_TRUE(c.m_result_file.empty());
    p.log_file_name = "run.log";
    EXPECT_TRUE(c.init(4, p));
    EXPECT_EQ(c.m_result_file, "run.log_result.txt");
    EXPECT_EQ(c.m_constraint_ids_file, "run.log_constraint_ids.txt");
    EXPECT_TRUE(c.m_var_indexes_file.empty());
}

// Counter problems are warnings, not errors: check_ast returns true for each row, including those
// that log something. Reusing a counter in a nested loop is reported, whereas two sibling sums may
// both use i.
TEST(Compiler, CheckAstReportsCounterBindings) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        std::vector<std::string> warnings;
    };
    const row rows[] = {
        {"Sum(y[0], i = range(0, 2))", {"range with counter <i> not using"}},
        {"Sum(*[Sum(*[x[i, 0] for i in range(2)]) for i in range(2)])",
         {"In constraint:", "range with counter <i> in expression <elem_array_expr>, already used in the expression <sum>"}},
        {"bx.and_s([Sum(*[x[i, 0] for i in range(2)]), Sum(*[x[i, 1] for i in range(2)])])", {}},
        {"Sum(*[x[i, j] for i in range(2) for j in range(2)])", {}},
    };
    for (const auto& r : rows) {
        compiled c(r.text);
        ASSERT_TRUE(c.ok) << r.text;
        s.mark();
        EXPECT_TRUE(c.c->check_ast()) << r.text;
        EXPECT_TRUE(c.c->m_ast_checked);
        std::vector<std::string> got;
        // Drops everything up to and including the seven characters of the "[encd] " tag, so the
        // comparison does not depend on what the logger puts before it.
        for (const auto& rec : s.records()) got.push_back(rec.substr(rec.find("[encd] ") + 7));
        EXPECT_EQ(got, r.warnings) << r.text;
    }
    // Without a formula the check fails quietly.
    compiled empty("");
    // Marked after construction, so records written while the empty text was being refused do not
    // count against check_ast.
    s.mark();
    EXPECT_FALSE(empty.c->check_ast());
    EXPECT_TRUE(s.records().empty());
}

TEST(Compiler, SecondMissionReplacesTheFirst) {
    enc_test::quiet_services s;
    compiled c("y[0]");
    ASSERT_TRUE(c.ok);
    // A weak pointer does not keep the mission alive, so its expiry below proves that the compiler
    // dropped its own reference to the first one.
    std::weak_ptr<mission> first = c.c->m_mission;
    // Numbers handed out for the first text are taken again for the second.
    c.c->m_aux_vars.get_variable();
    c.c->m_aux_vars.get_variable();
    ASSERT_TRUE(c.c->create_mission("y[1]\nForalls: {}"));
    // Two numbers were drawn before the second mission, so getting 1 again shows that the
    // numbering was restarted.
    EXPECT_EQ(c.c->m_aux_vars.get_variable(), 1);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(c.c->m_mission->id, 0u);
    // The finished mission holds no parser; what later stages need has to be in its formula and
    // foralls.
    EXPECT_FALSE(c.c->m_mission->parser);
}

// Texts of the shapes the modelling package writes.
std::vector<std::pair<std::string, std::string>> sample_texts() {
    // These serve both as seeds for the mutation test and as valid inputs for the parallel test,
    // which requires an "ok " outcome from each, so an entry added here must parse and pass
    // check_ast.
    return {
        {"Sum(*[x[i, j] for j in range(0, 4)])", "Foralls: {i: range(0, 4)}"},
        {"bx.and_s([x[i, 0], ~y[i]])", "Foralls: {i: range(4)}"},
        {"bx.or_s([x[i, j] for j in range(0, 4)])", "Foralls: {i: [0, 2, 3]}"},
        {"bx.xor_s([y[0], y[1], y[2]])", "Foralls: {}"},
        {"bx.eq_s([z[0, 1, i], z[1, 0, i]])", "Foralls: {i: range(0, 2)}"},
        {"bx.impl_s(x[i, 0], y[i])", "Foralls: {i: range(0, 4)}"},
        {"bx.ite_s(y[0], x[1, 1], x[2, 2])", "Foralls: {}"},
        {"FormulaPB(Sum(*[x[i, j] for j in range(0, 4)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
         "Foralls: {i: range(0, 4)}"},
        {"FormulaPB(Sum(*[y[j] for j in range(0, 4)]), pb.Comparator_type.GEQ, 2).to_bx(manager)", "Foralls: {}"},
        {"FormulaPB(Sum(*[y[j] for j in range(0, 4)]), pb.Comparator_type.BOTH, 2).to_bx(manager)", "Foralls: {}"},
        {"AndIt(x[i, 0], x[i, 1])", "Foralls: {i: range(1, 3)}"},
        {"x(i, 3)", "Foralls: {i: range(0, 4)}"},
    };
}

// The full forms of a text's trees and its result, or the failure.
std::string outcome(const std::string& text, const std::string& foralls,
                    const std::shared_ptr<var_dictionary>& dictionary) {
    // Flattens a run into one string so that results from different threads can be compared by
    // value after their trees are gone. The prefix is "ok " or "unchecked " depending on
    // check_ast, and a text without a mission gives just "fail".
    compiled c(text, foralls, dictionary);
    if (!c.ok) return "fail";
    const bool checked = c.c->check_ast();
    return std::string(checked ? "ok " : "unchecked ") + c.c->m_mission->formula->to_string() +
           (c.c->m_mission->foralls ? c.c->m_mission->foralls->to_string() : "");
}

// Malformed input must end in either a refusal or a usable formula, never a crash. The generator
// has a fixed seed, so a failing text comes back on the next run.
TEST(Compiler, HostileTextsGiveAFailureOrATree) {
    enc_test::quiet_services s;
    s->log_manager.set_file_level(bh::logs::alert);
    auto dictionary = enc_test::sample_dictionary();
    std::mt19937 rng(15);
    std::vector<std::string> texts = {"\xff\xfe", "bx.and_s([y[0], \xc3(])", "\xed\xa0\x80", "y[0]\n\x80",
                                      std::string(1, '\0'), "Foralls: {i: range(0, 2)}"};
    for (int n = 0; n < 150; ++n) {
        std::string t(rng() % 120, ' ');
        for (char& ch : t) ch = static_cast<char>(rng() % 256);
        texts.push_back(t);
    }
    const std::string alphabet = "()[]{},.:;*~&|^-+=<> \n\t0123456789xyijbsFormulaPB_'\"#\\";
    for (const auto& [text, foralls] : sample_texts()) {
        for (int n = 0; n < 12; ++n) {
            std::string t = text;
            // One to three edits are made per copy; the loop stops early on an empty text, since
            // the position is taken modulo its size.
            for (int edits = 1 + rng() % 3; edits > 0 && !t.empty(); --edits) {
                const size_t at = rng() % t.size();
                switch (rng() % 3) {
                    case 0: t.erase(at, 1); break;
                    case 1: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                    default: t[at] = alphabet[rng() % alphabet.size()]; break;
                }
            }
            texts.push_back(t + "\n" + foralls);
        }
    }
    size_t trees = 0, failures = 0;
    for (const auto& t : texts) {
        compiled c(t, "Foralls: {}", dictionary);
        if (c.ok) {
            ++trees;
            EXPECT_TRUE(c.c->m_mission->formula) << t;
            c.c->check_ast();
        } else {
            ++failures;
        }
    }
    // There are 300 texts: 6 fixed, 150 random and 12 mutations of each of the 12 samples. More
    // than half must fail, and at least one must survive so that the success branch is really
    // exercised.
    EXPECT_GT(failures, 150u);
    EXPECT_GT(trees, 0u);
}

TEST(Compiler, DeepTextsAreRefusedBeforeParsing) {
    enc_test::quiet_services s;
    auto nested = [](size_t n) { return std::string(n, '(') + "y[0]" + std::string(n, ')'); };
    std::string sum = "Sum(y[0]";
    for (int i = 0; i < 100000; ++i) sum += " & y[0]";
    sum += ")";
    struct row {
        std::string text;
        size_t depth;
    };
    // A bracket inside an operand counts one level more than the operators before it.
    for (const row& r : {row{nested(100000), 100001}, row{sum, 100002}, row{std::string(5000, '-') + "y[0]", 5001},
                         row{std::string(5000, '~') + "y[0]", 5001}}) {
        s.mark();
        compiled c(r.text);
        EXPECT_FALSE(c.ok);
        // Depth is measured on the text joined with its Foralls line. For the long sum, the call
        // bracket gives 1, the 100000 operators add one each and the index bracket adds the last,
        // hence 100002.
        EXPECT_EQ(nesting_depth(r.text + "\nForalls: {}"), r.depth);
        EXPECT_EQ(s.count("Constraint text is nested too deeply (" + std::to_string(r.depth) + " levels)"), 1u);
        EXPECT_EQ(s.count("Mission creation failed for compiler [0]"), 1u);
    }
    // The three open brackets at y[0] make the depth; the commas between list items add nothing.
    EXPECT_EQ(nesting_depth("bx.and_s([y[0], y[1], y[2]])"), 3u);
    EXPECT_EQ(nesting_depth("Sum(*[x[i, j] for j in range(0, 4)])\nForalls: {i: range(0, 4)}"), 5u);
}

TEST(Compiler, TheDeepestAcceptedTextParsesOnAWorkerThread) {
    enc_test::quiet_services s;
    // The limit, spent on brackets and on an operator chain, inside a pool worker.
    const std::string brackets = "bx.and_s([y[1] & " + std::string(max_nesting_depth - 4, '(') + "y[0]" +
                                 std::string(max_nesting_depth - 4, ')') + "])";
    std::string chain_text = "bx.and_s([y[0]";
    // Runs the limit minus 3 times: each operator adds a level, and the call, list and index
    // brackets take the other three.
    for (size_t i = 0; i + 3 < max_nesting_depth; ++i) chain_text += (i % 2 ? " & y[1]" : " | y[2]");
    chain_text += "])";
    const std::string chain = chain_text;
    ASSERT_EQ(nesting_depth(brackets + "\nForalls: {}"), max_nesting_depth);
    ASSERT_EQ(nesting_depth(chain + "\nForalls: {}"), max_nesting_depth);
    bh::threads::bhthread_pool pool;
    ASSERT_TRUE(pool.init(2, "deep_parse_"));
    std::atomic<int> parsed{0};
    for (const std::string* t : {&brackets, &chain})
        pool.add_task("deep", [t, &parsed] {
            compiled c(*t);
            if (c.ok && c.c->check_ast()) ++parsed;
        });
    pool.start();
    pool.wait_all_tasks();
    pool.destroy();
    EXPECT_EQ(parsed.load(), 2);
}

// Texts per worker and workers; longer runs through the environment.
size_t from_env(const char* name, size_t fallback) {
    // An unset variable, a text without a leading number and an explicit 0 all give the fallback.
    const char* env = std::getenv(name);
    const size_t v = env ? std::strtoul(env, nullptr, 10) : 0;
    return v ? v : fallback;
}

TEST(Compiler, ParallelParsesMatchTheSingleThreadTrees) {
    enc_test::quiet_services s;
    s->log_manager.set_file_level(bh::logs::alert);
    auto dictionary = enc_test::sample_dictionary();
    auto texts = sample_texts();
    texts.push_back({"bx.and_s([y[0], y[1]]", "Foralls: {}"});           // a syntax error
    texts.push_back({"bx.nand_s(y[0])", "Foralls: {}"});                // an analyzer error
    texts.push_back({"Sum(y[i] for i in range(3))", "Foralls: {}"});    // a silent drop
    std::vector<std::string> expected;
    std::vector<double> single_us;
    for (const auto& [t, f] : texts) {
        const auto t0 = std::chrono::steady_clock::now();
        // The reference results are built before the pool exists, using the same dictionary that
        // the workers will share.
        expected.push_back(outcome(t, f, dictionary));
        single_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const size_t per_thread = from_env("TESMIRE_ENCODER_STRESS", 60);
    const int threads = static_cast<int>(from_env("TESMIRE_ENCODER_STRESS_THREADS", 16));
    // Sized before any task runs, and worker w appends to times[w] alone, so the timings need no
    // lock.
    std::vector<std::vector<double>> times(threads);
    std::atomic<size_t> mismatches{0};
    bh::threads::bhthread_pool pool;
    ASSERT_TRUE(pool.init(threads, "parse_stress_"));
    for (int w = 0; w < threads; ++w)
        pool.add_task("stress", [&, w] {
            for (size_t i = 0; i < per_thread; ++i) {
                // Workers start at different texts, so different inputs are parsed at the same
                // moment. With 15 texts and the default 60 rounds, each worker covers every text
                // four times.
                const size_t k = (i + static_cast<size_t>(w)) % texts.size();
                const auto t0 = std::chrono::steady_clock::now();
                const std::string got = outcome(texts[k].first, texts[k].second, dictionary);
                times[w].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                if (got != expected[k]) ++mismatches;
            }
        });
    pool.start();
    pool.wait_all_tasks();
    pool.destroy();
    EXPECT_EQ(mismatches.load(), 0u);
    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    EXPECT_EQ(all.size(), per_thread * threads);
    // Takes its vector by value because nth_element reorders it. The input must not be empty; for
    // an even count the upper middle value is returned.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::cout << "median parse+check per constraint: first pass " << median(single_us) << " us, " << threads
              << " threads " << median(all) << " us\n";
    // Equal results alone would also hold if everything failed, so the three bad texts appended
    // last must fail and all those before them must succeed.
    EXPECT_EQ(expected[expected.size() - 1], "fail");
    EXPECT_EQ(expected[expected.size() - 2], "fail");
    EXPECT_EQ(expected[expected.size() - 3], "fail");
    for (size_t i = 0; i + 3 < expected.size(); ++i) EXPECT_EQ(expected[i].substr(0, 3), "ok ") << texts[i].first;
}

}  // namespace

TEST(Compiler, ACounterRecordWithoutKindStopsTheGeneration) {
    enc_test::quiet_services s;
    compiled c("y[i]", "Foralls: {'i': range(0, 2)}");
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(c.c->check_ast());
    ASSERT_TRUE(c.c->generate_foralls());
    ASSERT_TRUE(c.c->compile());
    // The foralls stage never stores such a record; a caller's own can be one.
    range_data none;
    // Name and values are filled in, so the kind, left at its default, is what makes the record
    // unusable.
    none.name = "k";
    none.values = {1};
    c.c->m_template_data.ranges.push_back(none);
    s.mark();
    // Generation has to stop with the one message and leave no clauses behind, even though the
    // valid counter i comes first in the ranges.
    EXPECT_FALSE(c.c->generate_all_constraints());
    EXPECT_EQ(s.count("Foralls not init. (type == none)"), 1u);
    EXPECT_TRUE(c.c->m_clauses.empty());
}

namespace {

// Every variable of the Tseytin template whose text begins with "bx" counts,
// the elements of a declared array named so as well as the auxiliaries.
TEST(Compiler, BxVariablesCountEveryNameBeginningWithBx) {
    enc_test::quiet_services s;
    auto dictionary = enc_test::sample_dictionary();
    ASSERT_TRUE(dictionary->add_new_variable("bxa", bh::bh_vector<int>{4}));
    ASSERT_TRUE(dictionary->add_new_variable("ya", bh::bh_vector<int>{4}));
    struct count_case {
        const char* text;
        int32_t more;  // "bx" element variables beyond the auxiliaries
    };
    const count_case cases[] = {
        {"bx.xor_s([y[0], y[1], y[2]])", 0},
        {"bx.xor_s([ya[0], ya[1], y[2]])", 0},
        {"bx.xor_s([bxa[0], bxa[1], y[2]])", 2},
        {"bx.or_s([bx.and_s([bxa[0], y[1]]), bx.and_s([bxa[0], bxa[3]])])", 2},
    };
    for (const count_case& k : cases) {
        SCOPED_TRACE(k.text);
        enc_test::compiled c(k.text, "Foralls: {}", dictionary);
        ASSERT_TRUE(c.ok);
        ASSERT_TRUE(c.c->check_ast());
        c.c->generate_foralls();  // no counters: nothing to generate
        ASSERT_TRUE(c.c->compile()) << c.c->m_fail_reason;
        const auto& t = c.c->m_template_data;
        ASSERT_TRUE(t.template_expr);
        int32_t tseytin = 0;
        for (const bxpr::VarPtr& v : t.template_expr->support()) {
            std::string name;
            v->op_lsh(name);
            // Searching backwards from position 0 is a prefix test. The underscore separates
            // auxiliaries from elements of bxa, which also begin with "bx" and are covered by the
            // more column instead.
            tseytin += name.rfind("bx_", 0) == 0;
        }
        EXPECT_GT(tseytin, 0);
        EXPECT_EQ(t.bx_var_count, tseytin + k.more);
        EXPECT_EQ(t.demand, t.pb_var_count + t.bx_var_count);
    }
}

}  // namespace
