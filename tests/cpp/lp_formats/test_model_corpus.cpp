// The models the readers make of the corpus files (the LP and MIP sets beside
// the project and the model files under tests/data) stay what they were: a
// digest of every read model is compared with the recorded list. With
// TESMIRE_WRITE_MODEL_DIGESTS set to a path, the list is written there instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;

// FNV-1a over a canonical text of the model: names, kinds, borders, bounds,
// sorted cells, objective, offset, sense and quadratic terms.
std::string model_digest(const bh::lp::lp_storage& s) {
    std::string t;
    auto add = [&t](const std::string& x) {
        t += x;
        t += '\n';
    };
    add(s.get_model_name());
    add(s.get_objective_name());
    add(s.get_maximization() ? "max" : "min");
    add(lpt::num(s.get_objective_offset()));
    for (size_t i = 0; i < s.get_row_count(); ++i) {
        const auto& r = s.get_row_info(i);
        add(r.get_name().to_string() + " " + std::to_string(int(r.get_ineq_type())) + " " +
            lpt::num(r.get_left_border()) + " " + lpt::num(r.get_right_border()));
    }
    for (size_t j = 0; j < s.get_col_count(); ++j) {
        const auto& c = s.get_col_info(j);
        add(c.get_name().to_string() + " " + std::to_string(int(c.get_var_type())) + " " +
            lpt::num(c.get_lower_var_bound()) + " " + lpt::num(c.get_upper_var_bound()));
    }
    for (size_t j = 0; j < s.get_objective_count(); ++j)
        if (s.get_objective()[j] != 0.0) add("o " + std::to_string(j) + " " + lpt::num(s.get_objective()[j]));
    for (const auto& [r, c, v] : lpt::sorted_cells(s))
        add("a " + std::to_string(r) + " " + std::to_string(c) + " " + lpt::num(v));
    for (const auto& [r, c, v] : lpt::quad_terms(s))
        add("q " + std::to_string(r) + " " + std::to_string(c) + " " + lpt::num(v));
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : t) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    char out[32];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return std::string(out) + " " + std::to_string(s.get_row_count()) + "x" + std::to_string(s.get_col_count()) + "/" +
           std::to_string(s.get_cell_count());
}

bool model_file(const std::string& name) {
    for (const char* e : {".mps", ".qps", ".lp", ".mps.gz", ".lp.gz"})
        if (name.ends_with(e)) return true;
    return false;
}

TEST(LpModelCorpus, ReadModelsKeepTheirDigests) {
    namespace fs = std::filesystem;
    lpt::temp_dir unpacked;
    // Key: set/file as listed; value: the path to read.
    std::map<std::string, std::string> files;
    for (const char* set : {"lp", "mip"}) {
        if (lpt::bench_dir().empty()) break;
        const fs::path p = fs::path(lpt::bench_dir()) / set;
        if (!fs::exists(p)) continue;
        for (const auto& e : fs::directory_iterator(p)) {
            const std::string name = e.path().filename().string();
            if (!model_file(name)) continue;
            std::string path = e.path().string();
            if (name.ends_with(".gz")) {
                path = unpacked.file(name.substr(0, name.size() - 3));
                ASSERT_EQ(std::system(("gzip -dc '" + e.path().string() + "' > '" + path + "'").c_str()), 0);
            }
            files[std::string(set) + "/" + name] = path;
        }
    }
    const bool corpus = !files.empty();
    const fs::path copies = bh::testing::test_corpus_dir();
    for (auto it = fs::recursive_directory_iterator(TESMIRE_TEST_DATA); it != fs::recursive_directory_iterator(); ++it) {
        const auto& e = *it;
        // The copies of corpus files have their digests under their corpus names.
        if (e.is_directory() && e.path() == copies) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && model_file(name) && !name.ends_with(".gz"))
            files["data/" + fs::relative(e.path(), TESMIRE_TEST_DATA).string()] = e.path().string();
    }

    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    std::map<std::string, std::string> digests;
    for (const auto& [key, path] : files) {
        lp_parser_system d;
        ASSERT_TRUE(d.init());
        const auto s = d.load_file_data(path);
        digests[key] = s ? model_digest(*s) : "refused";
        capture.take_messages();
    }

    const std::string listed = std::string(TESMIRE_TEST_DATA) + "/lp_formats/model_digests.txt";
    if (const char* out = std::getenv("TESMIRE_WRITE_MODEL_DIGESTS"); out && *out) {
        std::ofstream o(out);
        for (const auto& [key, digest] : digests) o << key << " " << digest << "\n";
        GTEST_SKIP() << "digests written to " << out;
    }
    std::map<std::string, std::string> expected;
    {
        std::ifstream in(listed);
        ASSERT_TRUE(in) << listed;
        std::string line;
        while (std::getline(in, line)) {
            const size_t b = line.find(' ');
            if (b != std::string::npos) expected[line.substr(0, b)] = line.substr(b + 1);
        }
    }
    size_t compared = 0;
    for (const auto& [key, digest] : digests) {
        auto it = expected.find(key);
        if (it == expected.end()) continue;  // a corpus file added since the list was made
        EXPECT_EQ(digest, it->second) << key;
        ++compared;
    }
    if (!corpus) GTEST_SKIP() << bh::testing::no_corpus << "; " << compared << " data files compared";
    EXPECT_GE(compared, 100u);
}

}  // namespace
