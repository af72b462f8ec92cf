// Bench files read through the dispatcher against glpsol's problem
// characteristics, and stores written as MPS, LP and BHLP read back equal.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;

// Counts read from glpsol's output. -1 marks a line that was not found, while integers and
// binaries start at 0 because a model without integer columns may print no such line.
struct glpk_counts {
    bool ok = false;
    long rows = -1, cols = -1, matrix = -1, objective = -1, integers = 0, binaries = 0;
};

// Returns what the command wrote to its standard output, or an empty string when the pipe cannot
// be opened. The exit status is dropped, so callers judge by the text and add 2>&1 if they want
// error output too.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// The shell reports a missing program with a non-zero status, so this is false both when glpsol is
// absent and when it fails.
bool have_glpsol() {
    return std::system("glpsol --version > /dev/null 2>&1") == 0;
}

// Reads the number behind the first '=' after the key: for "Number of rows = 27" strtol skips the
// blank and gives 27. The key has to be long enough to be unique, as several labels begin with
// "Number of non-zeros". Returns -1 without key or '='.
long field(const std::string& text, const std::string& key) {
    const size_t k = text.find(key);
    if (k == std::string::npos) return -1;
    const size_t eq = text.find('=', k);
    return eq == std::string::npos ? -1 : std::strtol(text.c_str() + eq + 1, nullptr, 10);
}

glpk_counts glpsol_counts(const std::string& path, bool lp_text) {
    glpk_counts c;
    std::string out =
        run_command("glpsol --check " + std::string(lp_text ? "--lp" : "--freemps") + " '" + path + "' 2>&1");
    // Fixed-form files with blank name fields need the fixed reader.
    if (!lp_text && out.find("Number of rows") == std::string::npos)
        out = run_command("glpsol --check --mps '" + path + "' 2>&1");
    c.rows = field(out, "Number of rows");
    c.cols = field(out, "Number of columns");
    c.matrix = field(out, "Number of non-zeros (matrix)");
    c.objective = field(out, "Number of non-zeros (objrow)");
    // "N integer variable(s), all of which are binary" / "none of which is" /
    // "M of which are" / "one of which is" / "which is binary".
    const size_t at = out.find(" integer variable");
    // at points to the blank before "integer", so the number lies to the left of it. For "12
    // integer variables" b steps back over '2' and '1', and strtol then reads 12.
    if (at != std::string::npos) {
        size_t b = at;
        while (b > 0 && std::isdigit(static_cast<unsigned char>(out[b - 1]))) --b;
        c.integers = std::strtol(out.c_str() + b, nullptr, 10);
        const size_t end = out.find('\n', at);
        // Cut at the line end so that words from later output cannot match the phrases below.
        const std::string tail = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The order of these tests matters. "none of which" contains "one of which" and has to
        // come first, and " of which" occurs in the other phrases too, so it comes last. For ", 5
        // of which are binary" the last branch reads the 5 just after the comma and blank.
        if (tail.find("all of which") != std::string::npos || tail.find(", which") != std::string::npos)
            c.binaries = c.integers;
        else if (tail.find("none of which") != std::string::npos)
            c.binaries = 0;
        else if (tail.find("one of which") != std::string::npos)
            c.binaries = 1;
        else if (tail.find(" of which") != std::string::npos)
            c.binaries = std::strtol(tail.c_str() + tail.find(", ") + 2, nullptr, 10);
    }
    c.ok = c.rows >= 0 && c.cols >= 0 && c.matrix >= 0;
    return c;
}

// name has any ".gz" ending removed, while path is the file to open, which for a packed file is
// its unpacked copy.
struct bench_file {
    std::string set, name, path;
};

// Lists the files of both sets. Packed files are written into the caller's directory and their
// paths point there, so that directory must outlive the returned list. A missing set is skipped.
std::vector<bench_file> bench_files(const lpt::temp_dir& unpacked) {
    std::vector<bench_file> out;
    for (const char* set : {"lp", "mip"}) {
        const std::string dir = lpt::bench_dir() + "/" + set;
        if (!lpt::fs::exists(dir)) continue;
        std::vector<std::string> names;
        for (const auto& e : lpt::fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting gives the same sequence on each run.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::string path = dir + "/" + n;
            std::string name = n;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".gz") == 0) {
                name = n.substr(0, n.size() - 3);
                const std::string target = unpacked.file(name);
                // A file gzip cannot unpack is left out of the list and does not fail the test.
                if (std::system(("gzip -dc '" + path + "' > '" + target + "'").c_str()) != 0) continue;
                path = target;
            }
            out.push_back({set, name, path});
        }
    }
    return out;
}

size_t count_type(const bh::lp::lp_storage& s, bh::lp::var_type t) {
    size_t n = 0;
    for (size_t j = 0; j < s.get_col_count(); ++j) n += s.get_col_info(j).get_var_type() == t;
    return n;
}

// Binary as glpsol counts it: an integer column with the bounds [0, 1].
size_t count_binary01(const bh::lp::lp_storage& s) {
    size_t n = 0;
    for (size_t j = 0; j < s.get_col_count(); ++j) {
        const auto& c = s.get_col_info(j);
        // The product of the three conditions adds 0 or 1. A binary column whose bounds were
        // narrowed, say to [1, 1], is not counted.
        n += c.is_binary() && c.get_lower_var_bound() == 0.0 && c.get_upper_var_bound() == 1.0;
    }
    return n;
}

// Entries stored as 0.0 are left out, since the figure is compared with glpsol's count of
// non-zeros in the objective row.
size_t objective_nz(const bh::lp::lp_storage& s) {
    size_t n = 0;
    for (size_t j = 0; j < s.get_objective_count(); ++j) n += s.get_objective()[j] != 0.0;
    return n;
}

// Writes the store in the kind and reads it back with a fresh dispatcher.
// Returns "" when equal, the writer's refusal as "refused", or the difference.
std::string round_trip(const std::shared_ptr<bh::lp::lp_storage>& store, parser_type type, const lpt::temp_dir& dir,
                       const std::string& stem) {
    lp_parser_system writer;
    EXPECT_TRUE(writer.init());
    // The kind's name becomes the extension, so the three formats of one stem do not overwrite
    // each other. A later call with the same stem and kind replaces the file.
    const std::string path = dir.file(stem + "." + bh::vorn::parser_type_to_string(type));
    // A false return counts as "refused" whatever the cause; it is for the caller to decide
    // whether that is acceptable.
    if (!writer.save_to_file(store, path, type)) return "refused";
    lp_parser_system reader;
    EXPECT_TRUE(reader.init());
    // The reader gets the path alone and no parser type, so the trip also checks that the
    // dispatcher picks the right parser for what was written.
    std::shared_ptr<bh::lp::lp_storage> back = reader.load_file_data(path);
    if (!back) return "read back failed";
    std::string why;
    if (!lpt::same_model(*store, *back, why)) return why;
    return std::string();
}

TEST(LpBenchFiles, ReadMatchGlpsolAndRoundTrip) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir unpacked, out;
    if (lpt::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const std::vector<bench_file> files = bench_files(unpacked);
    if (files.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    // Asked once for the whole run. Without glpsol the count comparison drops out, but the files
    // are still read and round-tripped.
    const bool glpk = have_glpsol();
    size_t read = 0, compared = 0, trips = 0;
    std::map<std::string, size_t> refused;
    for (const bench_file& f : files) {
        SCOPED_TRACE(f.set + "/" + f.name);
        lp_parser_system d;
        ASSERT_TRUE(d.init());
        std::shared_ptr<bh::lp::lp_storage> s = d.load_file_data(f.path);
        ASSERT_TRUE(s) << "not read: " << f.path;
        ++read;
        // Looks at the name without ".gz", so "a.lp.gz" is also handed to glpsol as LP text. Other
        // names are treated as MPS.
        const bool lp_text = f.name.size() > 3 && f.name.compare(f.name.size() - 3, 3, ".lp") == 0;
        if (glpk) {
            const glpk_counts g = glpsol_counts(f.path, lp_text);
            if (g.ok) {
                ++compared;
                EXPECT_EQ(static_cast<long>(s->get_row_count()), g.rows);
                EXPECT_EQ(static_cast<long>(s->get_col_count()), g.cols);
                EXPECT_EQ(static_cast<long>(s->get_cell_count()), g.matrix);
                EXPECT_EQ(static_cast<long>(objective_nz(*s)), g.objective);
                // glpsol counts binaries among the integer variables, while the store keeps two
                // types: 3 integer and 2 binary columns must match its 5.
                const long ints = static_cast<long>(count_type(*s, bh::lp::var_type::integer) +
                                                    count_type(*s, bh::lp::var_type::binary));
                EXPECT_EQ(ints, g.integers);
                EXPECT_EQ(static_cast<long>(count_binary01(*s)), g.binaries);
            } else {
                std::printf("[ glpsol ] %s/%s: no problem characteristics\n", f.set.c_str(), f.name.c_str());
            }
        }
        for (parser_type t : {parser_type::mps, parser_type::lp, parser_type::bhlp}) {
            const std::string r = round_trip(s, t, out, f.name);
            if (r == "refused") {
                ++refused[bh::vorn::parser_type_to_string(t)];
                std::string reason;
                // Each pass overwrites reason, so the last error logged is the one printed.
                for (const std::string& m : capture.take_messages(bh::logs::error)) reason = m;
                std::printf("[ refused] %s/%s as %s: %s\n", f.set.c_str(), f.name.c_str(),
                            bh::vorn::parser_type_to_string(t), reason.c_str());
                continue;
            }
            EXPECT_EQ(r, "") << "as " << bh::vorn::parser_type_to_string(t);
            ++trips;
        }
        // The result is dropped; the call is there so that messages of this file are not taken for
        // the reason of a refusal in the next.
        capture.take_messages();
    }
    // operator[] creates a missing entry as 0, so a format that was not refused prints 0.
    std::printf(
        "[ summary] %zu files read, %zu compared with glpsol, %zu round trips equal-checked; refused: mps %zu, "
        "lp %zu, bhlp %zu\n",
        read, compared, trips, refused["mps"], refused["lp"], refused["bhlp"]);
}

TEST(LpRandomStores, FiveHundredRoundTripsInEveryFormat) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir out;
    size_t trips = 0, quad_refused = 0;
    // The seed alone selects the store, so the one named in the trace is enough to rebuild a
    // failing case. 500 seeds in three formats make 1500 trips, less the quadratic stores BHLP
    // turns down.
    for (uint64_t seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::shared_ptr<bh::lp::lp_storage> s = lpt::random_store(seed);
        for (parser_type t : {parser_type::mps, parser_type::lp, parser_type::bhlp}) {
            const std::string r = round_trip(s, t, out, "rand");
            // The only refusal accepted here. In the bench test a refusal is just counted; in this
            // one any other makes r differ from "" and fails.
            if (t == parser_type::bhlp && s->is_objective_quadratic()) {
                // BHLP carries no quadratic objective: the writer refuses.
                EXPECT_EQ(r, "refused");
                ++quad_refused;
                continue;
            }
            EXPECT_EQ(r, "") << "as " << bh::vorn::parser_type_to_string(t);
            ++trips;
        }
    }
    std::printf("[ summary] %zu random round trips, %zu quadratic stores refused by BHLP\n", trips, quad_refused);
}

}  // namespace

namespace {

TEST(LpLongNames, RecordsComeOutWhole) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir out;
    std::shared_ptr<bh::lp::lp_storage> s = lpt::random_store(77, false);
    // Names of the full 250 characters: every line and record stays whole.
    for (size_t j = 0; j < s->get_col_count(); ++j)
        s->col_info(j).set_name(bh::name_string(std::string(240, 'c') + std::to_string(1000000000 + j)));
    // Ten digits from 1000000000 on keep the length at 240 + 10 = 250 for each index and the names
    // distinct. The row's type is read first and handed back unchanged, so the name is all this
    // call is meant to alter.
    for (size_t i = 0; i < s->get_row_count(); ++i) {
        bh::lp::row_info r = s->get_row_info(i);
        s->set_row_info_by_index(i, r.get_ineq_type(),
                                 bh::name_string(std::string(240, 'r') + std::to_string(1000000000 + i)));
    }
    for (parser_type t : {parser_type::mps, parser_type::lp, parser_type::bhlp})
        EXPECT_EQ(round_trip(s, t, out, "long"), "") << bh::vorn::parser_type_to_string(t);
}

}  // namespace
