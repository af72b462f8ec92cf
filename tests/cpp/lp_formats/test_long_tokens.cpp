// Tokens of a million characters (names, numbers, runs of signs) are read or
// refused in time linear in their length: first at 20,000 characters, where
// a reader quadratic in the length already takes seconds, then at 1,000,000.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Builds small models around one very long name, number or sign run, reads each through the
// dispatcher and checks both the outcome and the time taken. Each case is a function from a run of
// letters and a run of digits to a whole file text, with the expected outcome beside it. Every
// case runs at the short length first, and only a fast enough read goes on to the long one. Time
// limits are stretched by a factor for builds with a sanitizer.
constexpr double slowdown = 20.0;
#else
// In an ordinary build the limits stay at 0.25 and 1 second; with a sanitizer they become 5 and
// 20.
constexpr double slowdown = 1.0;
#endif

struct token_case {
    const char* label;
    const char* ext;
    // Receives an 'x' run and a '7' run of equal length and uses whichever the case needs.
    std::function<std::string(const std::string& name, const std::string& digits)> text;
    bool read;  // read, or refused
};

TEST(LpLongTokens, ReadOrRefusedInLinearTime) {
    const token_case cases[] = {
        {"LP names", "lp",
         [](const std::string& x, const std::string&) {
             // The same long name is a column, a row label, a bound and a general entry, so each
             // place that reads names meets it.
             return "min\n obj: 3 " + x + " + 2 y\nst\n " + x + ": " + x + " + y >= 1\nbounds\n " + x +
                    " <= 4\ngenerals\n " + x + "\nend\n";
         },
         true},
        {"LP run of signs", "lp",
         [](const std::string& x, const std::string&) {
             return "min\n obj: 3 z " + std::string(x.size(), '+') + " 2 y\nst\n c1: z " + std::string(x.size(), '-') +
                    " y >= 1\nend\n";
         },
         true},
        {"LP signs and blanks", "lp",
         [](const std::string& x, const std::string&) {
             std::string run;
             // Each step adds two characters, so half as many steps keep the run at the full
             // length.
             for (size_t k = 0; k < x.size() / 2; ++k) run += "+ ";
             return "min\n obj: 3 z " + run + "2 y\nst\n c1: z + y >= 1\nend\n";
         },
         true},
        {"LP right-hand side digits", "lp",
         [](const std::string&, const std::string& d) { return "min\n obj: z + y\nst\n c1: z + y <= " + d + "\nend\n"; },
         true},
        {"LP coefficient digits", "lp",
         [](const std::string&, const std::string& d) { return "min\n obj: " + d + " z + y\nst\n c1: z + y >= 1\nend\n"; },
         false},
        {"LP comment and first line", "lp",
         [](const std::string& x, const std::string&) {
             return x + "\nmin\n obj: z + y \\ " + x + "\nst\n c1: z + y >= 1\nend\n";
         },
         true},
        {"MPS names", "mps",
         [](const std::string& x, const std::string&) {
             return "NAME " + x + "\nROWS\n N obj\n G " + x + "\nCOLUMNS\n " + x + " obj 1 " + x + " 1\nRHS\n rhs " + x +
                    " 1\nBOUNDS\n UP bnd " + x + " 4\nENDATA\n";
         },
         true},
        {"MPS value digits", "mps",
         [](const std::string&, const std::string& d) {
             return "NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n z obj 1 c1 1\nRHS\n rhs c1 " + d + "\nENDATA\n";
         },
         true},
        {"MPS unknown tag", "mps",
         [](const std::string& x, const std::string&) {
             return "NAME t\nROWS\n N obj\n G c1\n" + x + "\nCOLUMNS\n z obj 1 c1 1\nENDATA\n";
         },
         true},
        {"BHLP names", "bhlp",
         [](const std::string& x, const std::string&) {
             // The counts in the header match the single row, column and cell that follow, so the
             // long names are the only unusual part.
             return "p name=" + x + " \np rows=1  columns=1  cells=1  objectives=1  lhs=1 \nt 0 2\nr 0 [1 G +inf] \t\"" + x +
                    "\"\nc 0  \t\"" + x + "\"\na 0 0 1\n";
         },
         true},
    };
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    for (const token_case& c : cases) {
        for (size_t length : {size_t(20000), size_t(1000000)}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(length) + " characters");
            const std::string path = dir.file("long." + std::string(c.ext));
            lpt::write_file(path, c.text(std::string(length, 'x'), std::string(length, '7')));
            lp_parser_system d;
            ASSERT_TRUE(d.init());
            // Building the text, writing it and starting the dispatcher all happen before the
            // clock starts.
            const auto started = std::chrono::steady_clock::now();
            const auto s = d.load_file_data(path);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            capture.take_messages();
            EXPECT_EQ(s != nullptr, c.read);
            // The length grows 50 times but the limit only 4 times. Quadratic work would grow 2500
            // times.
            const double limit = (length == 20000 ? 0.25 : 1.0) * slowdown;
            EXPECT_LT(seconds, limit);
            // Leaves only the loop over lengths; the next case still runs.
            if (seconds >= limit) break;  // a quadratic reader would take an hour at the full length
            // A refused text gives no store, and asking for name 0 needs at least one column.
            if (s && s->get_col_count() != 0) {
                // Names are cut to the store's 250 characters.
                EXPECT_LE(s->get_var_name(0).size(), 250u);
            }
        }
    }
}

}  // namespace
