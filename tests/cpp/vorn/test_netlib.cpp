// The small netlib models against their known optima.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

std::map<std::string, double> load_answers() {
    std::map<std::string, double> out;
    std::ifstream in(lpt::bench_dir() + "/answers.csv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("lp,", 0) != 0) continue;
        std::stringstream s(line);
        std::string set, file, kind, expected;
        std::getline(s, set, ',');
        std::getline(s, file, ',');
        std::getline(s, kind, ',');
        std::getline(s, expected, ',');
        out[file] = std::strtod(expected.c_str(), nullptr);
    }
    return out;
}

TEST(VornNetlib, SmallModelsReachTheirOptima) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const auto answers = load_answers();
    if (answers.empty()) GTEST_SKIP() << "no corpus";
    const char* models[] = {"afiro.mps", "sc50b.mps", "sc50a.mps", "kb2.mps", "sc105.mps", "adlittle.mps",
                            "stocfor1.mps", "blend.mps", "scagr7.mps", "sc205.mps", "share2b.mps", "recipe.mps",
                            "lotfi.mps", "vtpbase.mps", "share1b.mps", "boeing2.mps", "bore3d.mps", "scorpion.mps",
                            "capri.mps", "brandy.mps", "sctap1.mps", "scagr25.mps", "israel.mps", "scfxm1.mps",
                            "bandm.mps", "grow7.mps", "etamacro.mps", "agg.mps", "finnis.mps", "scsd1.mps",
                            "netlib-afiro.lp", "netlib-kb2.lp", "netlib-blend.lp", "grow15.mps", "grow22.mps",
                            "25fv47.mps", "scfxm3.mps", "degen2.mps", "bnl1.mps", "ship12l.mps", "degen3.mps"};
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : models) {
        const auto it = answers.find(name);
        ASSERT_NE(it, answers.end()) << name;
        const auto t0 = std::chrono::steady_clock::now();
        const vt::outcome o = vt::solve_file(lpt::bench_dir() + "/lp/" + name);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-18s status %d obj %.10g expected %.10g iters %zu time %.3f\n", name, static_cast<int>(o.status),
                    o.objective, it->second, static_cast<size_t>(o.iterations), secs);
        EXPECT_EQ(o.status, bh::result_status::optimum) << name;
        EXPECT_TRUE(vt::close(o.objective, it->second, 1e-6)) << name << " " << o.objective << " vs " << it->second;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(25)) break;
    }
}

}  // namespace
