// Every letter and script against exact optima on random weighted instances.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <cstdio>
#include <thread>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mxpr_test_support.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace mxpr_test;

struct OracleCase {
    std::string script;
    bool repeatable;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class MxprOracle : public MxprFixture, public ::testing::WithParamInterface<OracleCase> {};

// Checks one instance; returns a text naming the first fault, empty when none.
std::string check_instance(const Instance& in, const std::string& script, bool repeatable,
                           const mxpr::PreprocessorSettings* settings = quick_settings(), double seconds = 30.0,
                           const LabelHook& labels = {}) {
    Optimizer input_opt(in);
    const uint64_t opt = input_opt.optimum();
    const Run r = run_preprocessor(in, script, seconds, true, settings, labels);
    if (!r.ok) return "preprocess failed";
    Optimizer output_opt(r.out);
    const uint64_t out_opt = output_opt.optimum();
    const uint64_t bound = r.face->preprocessor.best_model_cost;
    if (bound != mxpr::hard_weight && bound < opt)
        return "best model cost " + std::to_string(bound) + " below the optimum " + std::to_string(opt);
    if (opt == hard || out_opt == hard) {
        if (opt != out_opt) return "satisfiability of the hard clauses changed";
        return {};
    }
    if (out_opt + r.removed != opt)
        return "output optimum " + std::to_string(out_opt) + " + removed " + std::to_string(r.removed) +
               " != input optimum " + std::to_string(opt);
    for (const auto& m : output_opt.optimal_models(out_opt, 24)) {
        const std::vector<int8_t> back = reconstruct(r, m, in.vars);
        const uint64_t c = cost_of(in, back);
        if (c != opt) return "reconstructed model costs " + (c == hard ? std::string("hard") : std::to_string(c)) +
                             ", optimum " + std::to_string(opt);
    }
    if (repeatable) {
        const Run again = run_preprocessor(in, script, seconds, true, settings, labels);
        if (again.out.clauses != r.out.clauses || again.out.weights != r.out.weights || again.removed != r.removed)
            return "a second run gave another output";
    }
    return {};
}

std::string describe(const Instance& in) {
    std::string s = "top " + std::to_string(in.top) + ":";
    for (size_t i = 0; i < in.clauses.size(); ++i) {
        s += " [";
        s += in.weights[i] >= in.top ? "h" : std::to_string(in.weights[i]);
        for (int32_t x : in.clauses[i]) s += " " + std::to_string(x);
        s += "]";
    }
    return s;
}

TEST_P(MxprOracle, OptimumAndReconstructionHold) {
    const OracleCase& c = GetParam();
    std::mt19937 rng(1234);
    int satisfiable = 0;
    for (int i = 0; i < 150; ++i) {
        const Instance in = random_instance(rng);
        if (Optimizer(in).optimum() != hard) ++satisfiable;
        const std::string fault = check_instance(in, c.script, c.repeatable);
        ASSERT_TRUE(fault.empty()) << "script \"" << c.script << "\", instance " << i << ": " << fault << "\n"
                                   << describe(in);
    }
    EXPECT_GT(satisfiable, 90);
}

INSTANTIATE_TEST_SUITE_P(
    LettersAndScripts, MxprOracle,
    ::testing::Values(OracleCase{"", true}, OracleCase{"u", true}, OracleCase{"v", true}, OracleCase{"s", true},
                      OracleCase{"r", true}, OracleCase{"b", true}, OracleCase{"i", true}, OracleCase{"e", true},
                      OracleCase{"h", false}, OracleCase{"a", true}, OracleCase{"[u]#[uvsr]", true},
                      OracleCase{"[u]#[uvsrbieha]", false}, OracleCase{"#[[us]v]", true},
                      OracleCase{"[bus]#[vsrea]", true}, OracleCase{"b#", true}, OracleCase{"[u]#g", true},
                      OracleCase{"[u]#l", true}, OracleCase{"[u]#c", true}, OracleCase{"[u]#m", true},
                      OracleCase{"[u]#G", true}, OracleCase{"[u]#S", true}, OracleCase{"[u]#Q", true},
                      OracleCase{"[u]#T", true}, OracleCase{"[u]#V", true}, OracleCase{"[u]#[uvsrgVGc]", true},
                      OracleCase{"[u]#p", true}, OracleCase{"[u]#t", true}, OracleCase{"[u]#H", false},
                      OracleCase{"D", true}, OracleCase{"[u]#d", true}, OracleCase{"[u]#L", true}, OracleCase{"[u]#M", false},
                      OracleCase{"[u]#[uvsrgVGc]lcpt", true}, OracleCase{"[bus]#[uvsrbiealcgmGSQTVptHDLMd]", false},
                      OracleCase{"#[[lcg]TmV]", true}, OracleCase{"[u]#U", true}, OracleCase{"[u]#R", true},
                      OracleCase{"[busU]#[buvsrilceagphtmGSQTVdDMLHUR]", false}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return "case" + std::to_string(info.index); });

// Letter h draws from the system's random device: many runs of one script
// on the same instances must all keep the optimum.
TEST_F(MxprFixture, HiddenPhaseKeepsTheOptimumOverRepeatedRuns) {
    std::mt19937 rng(99);
    for (int i = 0; i < 60; ++i) {
        const Instance in = random_instance(rng);
        for (int k = 0; k < 3; ++k) {
            const std::string fault = check_instance(in, "[u]#[hu]", false);
            ASSERT_TRUE(fault.empty()) << i << ": " << fault << "\n" << describe(in);
        }
    }
}

// Mostly two-literal clauses over 8 variables, 30 % soft.
Instance binary_rich_instance(std::mt19937& rng) {
    Instance in;
    in.vars = 8;
    const auto pick = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    uint64_t sum = 0;
    std::vector<bool> soft;
    for (int k = 0; k < 14; ++k) {
        const int len = pick(0, 9) < 7 ? 2 : 3;
        std::vector<int32_t> c;
        for (int j = 0; j < len; ++j) c.push_back(pick(1, in.vars) * (pick(0, 1) ? 1 : -1));
        const bool s = pick(0, 9) < 3;
        in.clauses.push_back(c);
        in.weights.push_back(s ? static_cast<uint64_t>(pick(1, 4)) : 0);
        soft.push_back(s);
        if (s) sum += in.weights.back();
    }
    in.top = sum + 1;
    for (size_t k = 0; k < soft.size(); ++k)
        if (!soft[k]) in.weights[k] = in.top;
    return in;
}

// Binary-rich instances give the implication-graph letters real components.
TEST_F(MxprFixture, ImplicationLettersOnBinaryRichInstances) {
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
        const Instance in = binary_rich_instance(rng);
        for (const char* script : {"e", "h", "[eh]", "a", "i"}) {
            const std::string fault = check_instance(in, script, std::string(script).find('h') == std::string::npos);
            ASSERT_TRUE(fault.empty()) << script << " " << i << ": " << fault << "\n" << describe(in);
        }
    }
}

// Many equal clause remainders give letter a something to factor.
TEST_F(MxprFixture, VariableAdditionOnProductInstances) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100; ++i) {
        const auto pick = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
        Instance in;
        std::vector<int32_t> left, right;
        for (int k = 0; k < pick(2, 3); ++k) left.push_back(pick(1, 4) * (pick(0, 1) ? 1 : -1));
        for (int k = 0; k < pick(2, 4); ++k) right.push_back(pick(5, 9) * (pick(0, 1) ? 1 : -1));
        for (int32_t a : left)
            for (int32_t b : right)
                if (pick(0, 9) < 9) in.clauses.push_back({a, b});
        std::vector<bool> soft(in.clauses.size(), false);
        for (int k = 0; k < 4; ++k) {
            in.clauses.push_back({pick(1, 9) * (pick(0, 1) ? 1 : -1), pick(1, 9) * (pick(0, 1) ? 1 : -1)});
            soft.push_back(true);
        }
        uint64_t sum = 0;
        for (size_t k = 0; k < soft.size(); ++k) {
            in.weights.push_back(soft[k] ? static_cast<uint64_t>(pick(1, 5)) : 0);
            if (soft[k]) sum += in.weights.back();
        }
        in.top = sum + 1;
        for (size_t k = 0; k < soft.size(); ++k)
            if (!soft[k]) in.weights[k] = in.top;
        in.vars = 9;
        for (const char* script : {"a", "[ua]", "#[uvsrbiea]"}) {
            const std::string fault = check_instance(in, script, true);
            ASSERT_TRUE(fault.empty()) << script << " " << i << ": " << fault << "\n" << describe(in);
        }
    }
}

}  // namespace

namespace {

using namespace mxpr_test;

// Hard clauses of two or three literals after the soft units (weight sum
// soft_sum), each literal of a drawn variable v given by literal_of(v).
template <class LiteralOf>
void add_hard_clauses(Instance& in, std::mt19937& rng, uint64_t soft_sum, LiteralOf literal_of) {
    const auto pick = [&rng](int32_t a, int32_t b) { return std::uniform_int_distribution<int32_t>(a, b)(rng); };
    const size_t soft = in.clauses.size();
    const int32_t hard_count = pick(3, 2 * in.vars);
    for (int32_t k = 0; k < hard_count; ++k) {
        std::vector<int32_t> c;
        const int32_t len = pick(0, 2) ? 2 : 3;
        for (int32_t j = 0; j < len; ++j) c.push_back(literal_of(pick(1, in.vars)));
        in.clauses.push_back(c);
        in.weights.push_back(0);
    }
    in.top = soft_sum + 1;
    for (size_t i = soft; i < in.clauses.size(); ++i) in.weights[i] = in.top;
    int32_t largest = 0;
    for (const auto& c : in.clauses)
        for (int32_t x : c) largest = std::max(largest, std::abs(x));
    in.vars = largest;
}

// Soft units over the first variables and hard clauses mostly on their
// negations: binary cores, exclusive labels and covers for the label letters.
Instance label_rich_instance(std::mt19937& rng) {
    const auto pick = [&rng](int32_t a, int32_t b) { return std::uniform_int_distribution<int32_t>(a, b)(rng); };
    Instance in;
    const int32_t labels = pick(3, 7);
    in.vars = labels + pick(1, 4);
    uint64_t sum = 0;
    for (int32_t v = 1; v <= labels; ++v) {
        in.clauses.push_back({pick(0, 4) ? v : -v});
        in.weights.push_back(static_cast<uint64_t>(pick(2, 3)));
        sum += in.weights.back();
    }
    add_hard_clauses(in, rng, sum, [&](int32_t v) {
        // Literals of label variables lean to the sign that opposes the soft unit.
        int32_t lit = pick(0, 5) ? -v : v;
        if (v <= labels && in.clauses[static_cast<size_t>(v - 1)][0] < 0) lit = -lit;
        return lit;
    });
    return in;
}

TEST_F(MxprFixture, LabelScriptsOnLabelRichInstances) {
    std::mt19937 rng(31);
    for (int i = 0; i < 120; ++i) {
        const Instance in = label_rich_instance(rng);
        for (const char* script : {"[u]#l", "[u]#c", "[u]#g", "[u]#m", "[u]#G", "[u]#S", "[u]#Q", "[u]#T", "[u]#V",
                                   "[u]#p", "[u]#t", "[u]#H", "[u]#L", "[u]#M", "[u]#d", "[u]#[uvsrgVGc]", "[u]#[uvsrgVGc]lcpt",
                                   "[bus]#[uvsrbiealcgmGSQTVptHDLMd]"}) {
            // Hardening keeps the best model a timed local search finds, so
            // scripts with H give the same output only on an idle machine.
            const bool repeatable = std::string(script).find('H') == std::string::npos;
            const std::string fault = check_instance(in, script, repeatable);
            ASSERT_TRUE(fault.empty()) << script << " " << i << ": " << fault << "\n" << describe(in);
        }
    }
}

// Soft units over the first variables, a third of them on both signs, listed
// ahead of the hard clauses; hard literals lean to the sign that opposes a
// one-sign label and take either sign of a label of both signs.
Instance both_signs_instance(std::mt19937& rng) {
    const auto pick = [&rng](int32_t a, int32_t b) { return std::uniform_int_distribution<int32_t>(a, b)(rng); };
    Instance in;
    const int32_t labels = pick(3, 7);
    in.vars = labels + pick(1, 4);
    std::vector<int32_t> sign(static_cast<size_t>(in.vars) + 1, 0);  // 1, -1, 2 (both) or 0
    uint64_t sum = 0;
    for (int32_t v = 1; v <= labels; ++v) {
        sign[static_cast<size_t>(v)] = std::array<int32_t, 3>{1, -1, 2}[static_cast<size_t>(pick(0, 2))];
        for (int32_t s : {1, -1}) {
            if (sign[static_cast<size_t>(v)] != s && sign[static_cast<size_t>(v)] != 2) continue;
            in.clauses.push_back({s * v});
            in.weights.push_back(static_cast<uint64_t>(pick(1, 5)));
            sum += in.weights.back();
        }
    }
    add_hard_clauses(in, rng, sum, [&](int32_t v) {
        const int32_t s = sign[static_cast<size_t>(v)];
        return s == 1 || s == -1 ? (pick(0, 5) ? -s * v : s * v) : (pick(0, 1) ? v : -v);
    });
    return in;
}

// Labels of both signs in one column never reach the letters from a file (the
// unit soft clauses of a variable are folded first): given by hand, the label
// letters must still keep the optimum and map optimal models back.
TEST_F(MxprFixture, LabelLettersKeepTheOptimumWithLabelsOfBothSigns) {
    mxpr::PreprocessorSettings every = *quick_settings();
    every.sample_factor = 0;  // letter g samples every time, which alone reaches a label of both signs
    std::mt19937 rng(57);
    for (int i = 0; i < 300; ++i) {
        const Instance in = both_signs_instance(rng);
        for (const char* script : {"g", "m", "G", "S", "Q", "gmgGgSgQ"})
            for (const mxpr::PreprocessorSettings* settings : {quick_settings(), static_cast<const mxpr::PreprocessorSettings*>(&every)}) {
                const std::string fault = check_instance(in, script, true, settings, 30.0, label_units);
                ASSERT_TRUE(fault.empty()) << script << " " << i << ": " << fault << "\n" << describe(in);
            }
    }
}

// Soft clauses with weights, hard ones with 0; top is the soft sum + 1.
Instance weighted(const Clauses& clauses, const std::vector<uint64_t>& weights) {
    Instance in{clauses, weights, 1, 0};
    for (uint64_t w : weights) in.top += w;
    for (uint64_t& w : in.weights)
        if (w == 0) w = in.top;
    for (const auto& c : clauses)
        for (int32_t x : c) in.vars = std::max(in.vars, std::abs(x));
    return in;
}

// Worked cases of labels of both signs (variables 1 and 2 carry a unit on
// each sign where listed), each checked against the exact optimum.
TEST_F(MxprFixture, LabelsOfBothSignsStandInAndJoinExclusiveSets) {
    mxpr::PreprocessorSettings sampled = *quick_settings();
    sampled.sample_factor = 0;
    const struct {
        const char* what;
        Instance in;
        const char* script;
        int32_t labels_removed;  // by the letter
        uint64_t removed;        // weight every model pays
        LabelHook extra = {};
    } cases[] = {
        // Label 1 (5): -1 stands with 2 and with 3, each of units (2) 1, (-2) 5: the candidates 2
        // and 3 stand in by their negative labels, 5 + 5 > 5; weighed by their positive units
        // (1 + 1) label 1 would be fixed true and the optimum rise from 7 to 10.
        {"g: stand-ins pay the unit of their own sign",
         weighted({{1}, {2}, {-2}, {3}, {-3}, {-1, 2}, {-1, 3}}, {5, 1, 5, 1, 5, 0, 0}), "g", 0, 0},
        // The same stand-in by either sign: 2 by its unit (-2) of 4 for clause (-1 v 2), by its unit
        // (2) of 4 for (-1 v -2); label 1 (5) is fixed true, and x2 then pays 4.
        {"g: a stand-in by the negative label of both signs",
         weighted({{1}, {2}, {-2}, {-1, 2}}, {5, 1, 4, 0}), "g", 1, 4},
        {"g: a stand-in by the positive label of both signs",
         weighted({{1}, {2}, {-2}, {-1, -2}}, {5, 4, 1, 0}), "g", 1, 4},
        // Variable 1 of both signs is tried by its positive literal, which its own unit (1)
        // holds with no stand-in: nothing is fixed, though x1 false is optimal.
        {"g: a label of both signs tried by its positive literal",
         weighted({{1}, {-1}, {2}, {1, -2}}, {1, 5, 1, 0}), "g", 0, 0},
        // Label literal 2 (3) excludes 1 of the label of both signs (5; (-1) 2), or -1 (5; (1) 2).
        {"m: a label of both signs joins by its positive literal",
         weighted({{1}, {-1}, {2}, {-1, -2}}, {5, 2, 3, 0}), "m", 1, 3},
        {"m: a label of both signs joins by its negative literal",
         weighted({{1}, {-1}, {2}, {1, -2}}, {2, 5, 3, 0}), "m", 1, 3},
        // A unit of a label of both signs spent in full leaves the unit of the other sign a label.
        {"m: the other sign of a spent label stays",
         weighted({{1}, {-1}, {2}, {-2}, {1, 2}}, {4, 1, 3, 3, 0}), "m", 1, 1},
        {"G: the other sign of a spent label stays",
         weighted({{1}, {-1}, {-2}, {1, 2}}, {2, 4, 2, 0}), "G", 1, 2},
        // Variable 1 marked a positive label by hand without a unit (1): it joins no set.
        {"m: a label without its own unit soft clause is not moved",
         weighted({{2}, {-1, -2}, {1, 3}}, {3, 0, 0}), "m", 0, 0,
         [](mxpr::Preprocessor& p) { p.instance.label_mask[0] |= 1u; }},
    };
    for (const auto& c : cases)
        for (const mxpr::PreprocessorSettings* settings : {quick_settings(), static_cast<const mxpr::PreprocessorSettings*>(&sampled)}) {
            const LabelHook hook = [&c](mxpr::Preprocessor& p) {
                label_units(p);
                if (c.extra) c.extra(p);
            };
            const std::string fault = check_instance(c.in, c.script, true, settings, 30.0, hook);
            EXPECT_TRUE(fault.empty()) << c.what << ": " << fault;
            const mxpr_test::Run r = run_preprocessor(c.in, c.script, 30.0, true, settings, hook);
            ASSERT_TRUE(r.ok) << c.what;
            const char letter = c.script[0];
            const auto& k = r.face->preprocessor.technique_log
                                .counters[static_cast<size_t>(mxpr::TechniqueLog::technique_index(letter))];
            EXPECT_EQ(k.labels_removed, c.labels_removed) << c.what;
            EXPECT_EQ(r.removed, c.removed) << c.what;
        }
}

// The oracle cases above only mean something when the letters act: each
// label and SAT-based letter must change some random instance.
TEST_F(MxprFixture, LabelAndOracleLettersActOnRandomInstances) {
    const std::string letters = "lcgmGSQTVptHLMdUR";
    for (char letter : letters) {
        std::mt19937 rng(1234);
        int32_t acted = 0;
        for (int i = 0; i < 300; ++i) {
            const Instance in = i % 2 ? random_instance(rng) : label_rich_instance(rng);
            const mxpr_test::Run r = run_preprocessor(in, std::string("[u]#") + letter, 30.0, true, quick_settings());
            ASSERT_TRUE(r.ok);
            const auto& k =
                r.face->preprocessor.technique_log.counters[static_cast<size_t>(mxpr::TechniqueLog::technique_index(letter))];
            if (k.labels_removed != 0 || k.clauses_removed != 0 || k.variables_removed != 0 || k.literals_removed != 0) ++acted;
        }
        std::printf("letter %c acted on %d of 300\n", letter, acted);
        EXPECT_GT(acted, 0) << letter;
    }
}

}  // namespace

namespace {

using namespace mxpr_test;

// Oracle calls that end without an answer (a spent search limit, a spent
// preprocessing budget) must never read as "unsatisfiable".
TEST_F(MxprFixture, OracleLettersDrawNoConclusionFromUnansweredCalls) {
    std::shared_ptr<bh::events::timer> global = cap.services().dispatcher.create_timer("global_timer");
    ASSERT_TRUE(global);
    global->start();
    global->limit = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int32_t timeouts = 0;
    double reduct_timeouts = 0;
    std::mt19937 rng(5);
    for (int i = 0; i < 80; ++i) {
        const Instance in = i % 2 ? random_instance(rng) : label_rich_instance(rng);
        for (const char* script : {"[u]#T", "[u]#V", "[u]#[mGSQ]", "[u]#H", "[u]#L", "[u]#M", "D", "[u]#d", "[u]#[uvsrgVGc]",
                                   "[u]#U", "[u]#R"}) {
            std::string fault = check_instance(in, script, true);
            ASSERT_TRUE(fault.empty()) << "spent global timer, " << script << " " << i << ": " << fault << "\n"
                                       << describe(in);
            fault = check_instance(in, script, false, quick_settings(), 1e-5);
            ASSERT_TRUE(fault.empty()) << "spent budget, " << script << " " << i << ": " << fault << "\n"
                                       << describe(in);
        }
        const mxpr_test::Run r = run_preprocessor(in, "[u]#V", 30.0, true);
        ASSERT_TRUE(r.ok);
        if (r.face->preprocessor.sat_solver) timeouts += r.face->preprocessor.sat_solver->timeout_count;
        EXPECT_EQ(r.face->preprocessor.best_model_cost, mxpr::hard_weight);
        // Unanswered reduct solves count as timeouts and prove nothing.
        const mxpr_test::Run l = run_preprocessor(in, "[u]#L", 30.0, true);
        ASSERT_TRUE(l.ok);
        auto& st = l.face->preprocessor.stats;
        reduct_timeouts += st["check_filtered_positive_reduct_timeout"];
        EXPECT_EQ(st["check_filtered_positive_reduct_sat"], 0.0);
    }
    global->stop();
    EXPECT_GT(timeouts, 0);
    EXPECT_GT(reduct_timeouts, 0.0);
}

}  // namespace

namespace {

using namespace mxpr_test;

// Letters U and R under option-bit targets from none to every test and the
// neighbour step, alone, after other letters and before them.
TEST_F(MxprFixture, FailedLiteralLettersUnderEveryOptionTarget) {
    const struct {
        const char* script;
        int32_t target;
        double limit;
    } rows[] = {{"[u]#U", 0, 1.0},      {"U#", 0, 1.0},          {"U#[uvsr]", 0, 1.0},   {"[u]#R", 0, 1.0},
                {"R", 0, 1.0},          {"[u]#R", 1, 1.0},       {"[u]#R", 3, 2.0},      {"[u]#R", 7, 3.0},
                {"[u]#R", 15, 4.0},     {"[u]#R", 0x1f, 5.0},    {"[u]#R", 0x3f, 6.0},   {"[u]#R", 0xff, 8.0},
                {"[u]#R", 0x10, 8.0},   {"[u]#R", 0x70, 8.0},    {"[u]#R", 0xf0, 8.0},   {"[u]#R", 0x8f, 8.0},
                {"[u]#RU", 0xff, 8.0},  {"[u]#[UR]", 0x9f, 6.0}, {"[u]#[uvsrgVGc]R", 0xff, 8.0}};
    std::mt19937 rng(28);
    std::map<std::string, double> seen;
    for (int i = 0; i < 90; ++i) {
        const Instance in = i % 3 == 0 ? label_rich_instance(rng) : i % 3 == 1 ? binary_rich_instance(rng)
                                                                               : random_instance(rng);
        for (const auto& row : rows) {
            mxpr::PreprocessorSettings s = *quick_settings();
            s.fle_target_bits = row.target;
            s.fle_bit_limit = row.limit;
            const std::string fault = check_instance(in, row.script, true, &s);
            ASSERT_TRUE(fault.empty()) << row.script << " target " << row.target << ", instance " << i << ": "
                                       << fault << "\n"
                                       << describe(in);
            // A spent budget leaves every verdict undrawn, never a wrong one.
            const std::string spent = check_instance(in, row.script, false, &s, 1e-5);
            ASSERT_TRUE(spent.empty()) << "spent budget, " << row.script << " target " << row.target
                                       << ", instance " << i << ": " << spent;
            const mxpr_test::Run r = run_preprocessor(in, row.script, 30.0, true, &s);
            for (const auto& [key, value] : r.face->preprocessor.stats)
                if (key.rfind("FLE_", 0) == 0) seen[key] += value;
        }
    }
    // Every kind of conclusion was drawn somewhere in the sweep.
    for (const char* key : {"FLE_FLE_success", "FLE_RLE_success", "FLE_Eqs", "FLE_RedEqs", "FLE_ForcedValues",
                            "FLE_RedForcedValues", "FLE_binRED_UP", "FLE_binRED_FPR", "FLE_binRED_extFPR", "FLE_RED",
                            "FLE_success_accidental"})
        EXPECT_GT(seen[key], 0.0) << key;
}

}  // namespace
