// The library's reader on a checked model: the instance writes the model to
// a file of its own, the library reads it, and what it read is the model
// handed over (its number parser may land an ulp or two away from the
// nearest double); names the reader cannot hold are refused. The model file
// the instance writes on request, and the writes that cannot be made.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "lp/linh/backend/coin_backend.h"
#include "lp/linh/linh_params.h"
#include "support/log_capture.h"

namespace {

using namespace bh::linhg;
constexpr double inf = std::numeric_limits<double>::infinity();

struct reader_env {
    bh::testing::log_capture log;
    reader_env() { register_params(log.services().param_manager); }
    bool logged(const std::string& part) {
        for (const std::string& m : log.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
};

// Every column kind and bound form, rows of every side form (a range whose
// width is not exact in floating point, a free row, a zero right side), an
// offset, the maximising sense, a Hessian with products, and names that
// look like section heads, comments or numbers.
col_model every_form() {
    col_model m;
    m.model_name_ = "forms";
    m.objective_name_ = "profit";
    m.sense_ = objective_sense::maximize;
    m.offset_ = 2.5;
    m.col_names_ = {"RHS", "$x", "*y", "x'y", "1e5", "n", "s", "q", "obj"};
    m.num_col_ = 9;
    m.col_cost_ = {1, -2, 0, 0.1, 3, 0, -1e-3, 7, 0};
    m.col_lower_ = {-inf, -inf, -5, 2, -3, 0, 1.5, 0, 0};
    m.col_upper_ = {inf, 5, inf, 2, -0.5, inf, 2.5, 4, 1e6};
    m.integrality_ = {var_kind::continuous, var_kind::continuous, var_kind::continuous, var_kind::continuous,
                      var_kind::integer,    var_kind::integer,    var_kind::semi_continuous,
                      var_kind::semi_integer, var_kind::continuous};
    m.row_names_ = {"ENDATA", "low", "bal", "rng", "free", "zero", "MARKER", "obj"};
    m.num_row_ = 8;
    m.row_lower_ = {-inf, 0.1, 2, 0.1, -inf, -1, 1e-9, 0};
    m.row_upper_ = {9.5, inf, 2, 3, inf, 0, 1e9, 0};
    // Column j has a cell in rows j % 8 and (j + 3) % 8.
    m.a_matrix_.start_ = {0};
    for (int j = 0; j < m.num_col_; ++j) {
        int a = j % 8, b = (j + 3) % 8;
        if (a > b) std::swap(a, b);
        m.a_matrix_.index_.push_back(a);
        m.a_matrix_.value_.push_back(1.0 + j / 3.0);
        m.a_matrix_.index_.push_back(b);
        m.a_matrix_.value_.push_back(-0.7 * j - 0.25);
        m.a_matrix_.start_.push_back(static_cast<int>(m.a_matrix_.index_.size()));
    }
    // Lower triangle of 1/2 x'Qx: 2 on (1, 1), 1 on (2, 1), 4 on (2, 2), 0.5 on (7, 7).
    col_hessian& h = m.hessian_;
    h.dim_ = m.num_col_;
    h.start_ = {0, 0, 2, 3, 3, 3, 3, 3, 4, 4};
    h.index_ = {1, 2, 2, 7};
    h.value_ = {2, 1, 4, 0.5};
    return m;
}

std::vector<double> dense(const std::vector<int>& start, const std::vector<int>& index,
                          const std::vector<double>& value, int rows, int cols) {
    std::vector<double> out(static_cast<size_t>(rows) * cols, 0.0);
    for (int j = 0; j < cols; ++j)
        for (int k = start[j]; k < start[j + 1]; ++k) out[static_cast<size_t>(index[k]) * cols + j] += value[k];
    return out;
}

// Equal up to the library's number parser; infinities and zeros exactly.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) {
        if (std::isinf(want[k]) || want[k] == 0.0) EXPECT_EQ(got[k], want[k]) << what << " " << k;
        else EXPECT_NEAR(got[k], want[k], 1e-15 * std::fabs(want[k])) << what << " " << k;
    }
}

TEST(LinhReader, CheckedModelComesBackFromTheLibrary) {
    reader_env env;
    auto b = make_coin_backend();
    const col_model in = every_form();
    ASSERT_EQ(b->read_checked_model(in), call_status::ok);
    const col_model& out = b->get_model();
    ASSERT_EQ(out.num_col_, in.num_col_);
    ASSERT_EQ(out.num_row_, in.num_row_);
    EXPECT_EQ(out.model_name_, in.model_name_);
    EXPECT_EQ(out.objective_name_, in.objective_name_);
    EXPECT_EQ(out.sense_, in.sense_);
    expect_near({out.offset_}, {in.offset_}, "offset");
    EXPECT_EQ(out.col_names_, in.col_names_);
    EXPECT_EQ(out.row_names_, in.row_names_);
    expect_near(out.col_cost_, in.col_cost_, "cost");
    expect_near(out.col_lower_, in.col_lower_, "lower bound");
    expect_near(out.col_upper_, in.col_upper_, "upper bound");
    // Both sides of every range, the one of [1e-9, 1e9] too.
    expect_near(out.row_lower_, in.row_lower_, "left side");
    expect_near(out.row_upper_, in.row_upper_, "right side");
    EXPECT_EQ(out.integrality_, in.integrality_);
    expect_near(dense(out.a_matrix_.start_, out.a_matrix_.index_, out.a_matrix_.value_, out.num_row_, out.num_col_),
                dense(in.a_matrix_.start_, in.a_matrix_.index_, in.a_matrix_.value_, in.num_row_, in.num_col_),
                "matrix");
    ASSERT_EQ(out.hessian_.dim_, in.num_col_);
    expect_near(dense(out.hessian_.start_, out.hessian_.index_, out.hessian_.value_, in.num_col_, in.num_col_),
                dense(in.hessian_.start_, in.hessian_.index_, in.hessian_.value_, in.num_col_, in.num_col_),
                "Hessian");
    EXPECT_FALSE(env.logged("Bad image"));
}

TEST(LinhReader, ModelsTheLibraryCannotHoldAreRefused) {
    struct refusal {
        const char* what;
        void (*spoil)(col_model&);
        const char* reason;
    };
    const refusal cases[] = {
        {"a name one past the limit", [](col_model& m) { m.col_names_[2] = std::string(160, 'c'); },
         "is longer than the library's limit"},
        {"a blank in a name", [](col_model& m) { m.row_names_[1] = "lo w"; }, "holds a blank or a control character"},
        {"a control character", [](col_model& m) { m.col_names_[0] = "a\x01"; },
         "holds a blank or a control character"},
        {"an empty name", [](col_model& m) { m.row_names_[3].clear(); }, "is empty"},
        {"a name twice", [](col_model& m) { m.col_names_[4] = m.col_names_[5]; }, "is used twice"},
        {"a marker row", [](col_model& m) { m.row_names_[0] = "'MARKER'"; }, "reads as a marker"},
        {"contradictory bounds", [](col_model& m) { m.col_lower_[3] = 3; },
         "Column 3 has bounds the library's reader cannot hold"},
        {"a cost that is not finite", [](col_model& m) { m.col_cost_[1] = std::nan(""); },
         "holds a cost or a cell that is not finite"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        reader_env env;
        auto b = make_coin_backend();
        col_model m = every_form();
        c.spoil(m);
        EXPECT_EQ(b->read_checked_model(m), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::load_error);
        EXPECT_EQ(b->get_model().num_col_, 0);
        EXPECT_TRUE(env.logged(c.reason));
    }
    // The longest name the reader holds.
    reader_env env;
    auto b = make_coin_backend();
    col_model m = every_form();
    m.col_names_[2] = std::string(159, 'c');
    m.row_names_[2] = std::string(159, 'r');
    ASSERT_EQ(b->read_checked_model(m), call_status::ok);
    EXPECT_EQ(b->get_model().col_names_[2], m.col_names_[2]);
    EXPECT_EQ(b->get_model().row_names_[2], m.row_names_[2]);
}

}  // namespace

namespace {

// Numbers with no short decimal form, an equality, a range and a free side,
// a negative lower bound, an integer column and an offset.
col_model awkward(objective_sense sense, bool quadratic) {
    col_model m;
    m.model_name_ = "awk";
    m.objective_name_ = "cost";
    m.sense_ = sense;
    m.offset_ = 1.0 / 3;
    m.num_col_ = 4;
    m.col_names_ = {"x0", "x1", "x2", "x3"};
    m.col_cost_ = {1.0 / 3, -0.1, 123456.78901234567, 2.5e-7};
    m.col_lower_ = {0, -inf, -1.0 / 7, 0};
    m.col_upper_ = {inf, 7.25, 1e6 / 3, 5};
    m.integrality_ = {var_kind::continuous, var_kind::continuous, var_kind::continuous, var_kind::integer};
    m.num_row_ = 3;
    m.row_names_ = {"r0", "r1", "r2"};
    m.row_lower_ = {-inf, 0.2, -1.0 / 3};
    m.row_upper_ = {10.0 / 3, 0.2, 1e5 / 7};
    m.a_matrix_.start_ = {0, 3, 5, 7, 9};
    m.a_matrix_.index_ = {0, 1, 2, 0, 2, 1, 2, 0, 1};
    m.a_matrix_.value_ = {0.1, 1e-9, 1, 1.0 / 3, 1, 3.14159265358979, 1, 2.0 / 3, -1};
    if (quadratic) {
        // Lower triangle: 2/3 on (0, 0), 0.1 on (1, 0), 1.5 on (2, 2).
        m.hessian_.dim_ = m.num_col_;
        m.hessian_.format_ = hessian_format::triangular;
        m.hessian_.start_ = {0, 2, 2, 3, 3};
        m.hessian_.index_ = {0, 1, 2};
        m.hessian_.value_ = {2.0 / 3, 0.1, 1.5};
    }
    return m;
}

std::string file_text(const std::string& file) {
    std::string text;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

// The file the library's writer made of awkward(maximize, true) when it
// wrote the file asked for itself.
constexpr const char* awkward_max_qp = R"(NAME          BLANK     FREE
OBJSENSE
    MAX
ROWS
 N  OBJROW
 L  r0
 E  r1
 L  r2
COLUMNS
    x0 OBJROW 0.3333333333333333
    x0 r0 0.1
    x0 r1 1e-09
    x0 r2 1
    x1 OBJROW -0.1
    x1 r0 0.3333333333333333
    x1 r2 1
    x2 OBJROW 123456.7890123457
    x2 r1 3.14159265358979
    x2 r2 1
    x3 OBJROW 2.5e-07
    x3 r0 0.6666666666666666
    x3 r1 -1
RHS
    RHS OBJROW -0.3333333333333333
    RHS r0 3.333333333333333
    RHS r1 0.2
    RHS r2 14285.71428571429
RANGES
    RANGE r2 14286.04761904762
BOUNDS
 MI BOUND x1 -1e+30
 UP BOUND x1 7.25
 LO BOUND x2 -0.1428571428571428
 UP BOUND x2 333333.3333333333
 UI BOUND x3 5
QUADOBJ
    x0 x0 0.6666666666666666
    x0 x1 0.1
    x2 x2 1.5
ENDATA
)";

// That file for the other senses and forms: a minimised model has no
// OBJSENSE section, a linear one no QUADOBJ section.
std::string awkward_file(objective_sense sense, bool quadratic) {
    std::string text = awkward_max_qp;
    const auto drop = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        text.erase(at, text.find(to, at) - at);
    };
    if (sense != objective_sense::maximize) drop("OBJSENSE\n", "ROWS\n");
    if (!quadratic) drop("QUADOBJ\n", "ENDATA\n");
    return text;
}

// A folder of its own under the temporary folder (TMPDIR), others may pass
// through it.
struct scratch_folder {
    std::string path;
    scratch_folder() {
        std::error_code ec;
        std::string name = (std::filesystem::temp_directory_path(ec) / "linh_written_XXXXXX").string();
        if (!ec && ::mkdtemp(name.data())) path = name;
        ::chmod(path.c_str(), 0755);  // a write as another user reaches the folders in it
    }
    ~scratch_folder() {
        if (path.empty()) return;
        for (const char* sub : {"/ro", "/closed"}) ::chmod((path + sub).c_str(), 0755);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The names of the entries of a folder in it, sorted.
    std::vector<std::string> entries(const std::string& sub = "") const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path + sub)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A write of awkward(minimize, false) to `file` (relative to `folder`) as a
// user the folder's owner is not (root writes any folder: the write then runs
// in a child as nobody, from inside the folder, so that the folders above it
// need not let that user through), with TMPDIR a folder the writer cannot
// add to: the errno of a failed write, 0 for a written file.
int write_as_other_user(const std::string& folder, const std::string& file, const std::string& tmpdir) {
    const auto write = [&](const std::string& target) {
        reader_env env;
        auto writer = make_coin_backend();
        if (writer->pass_model(awkward(objective_sense::minimize, false)) != call_status::ok) return -1;
        errno = 0;
        return writer->write_model(target) == call_status::ok ? 0 : errno;
    };
    if (::geteuid() != 0) {
        const char* saved = std::getenv("TMPDIR");
        const std::string before = saved ? saved : "";
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        const int r = write(folder + "/" + file);
        if (saved) ::setenv("TMPDIR", before.c_str(), 1);
        else ::unsetenv("TMPDIR");
        return r;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const bool entered = ::chdir(folder.c_str()) == 0 && ::setenv("TMPDIR", tmpdir.c_str(), 1) == 0;
        _exit(entered && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? write(file) & 0xff : 0xff);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A good write gives the file the library's writer gave when it wrote the
// file asked for itself, byte for byte, over an older and longer file too;
// a write that cannot be made answers error with errno's reason and makes no
// file (a missing folder, a path through a plain file, a folder, a read-only
// folder, a full device). Only the file's folder is needed (not the
// temporary folder), and no scratch file stays behind.
TEST(LinhReader, ModelFilesAreWrittenAsBeforeOrFailWithTheirReason) {
    scratch_folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/m.mps";
    for (const objective_sense sense : {objective_sense::minimize, objective_sense::maximize})
        for (const bool quadratic : {false, true}) {
            SCOPED_TRACE(std::string(sense == objective_sense::maximize ? "max" : "min") +
                         (quadratic ? " QP" : " LP"));
            {
                std::FILE* old = std::fopen(file.c_str(), "wb");
                ASSERT_NE(old, nullptr);
                std::fputs(std::string(5000, 'x').c_str(), old);
                std::fclose(old);
            }
            reader_env env;
            auto writer = make_coin_backend();
            ASSERT_EQ(writer->pass_model(awkward(sense, quadratic)), call_status::ok);
            ASSERT_EQ(writer->write_model(file), call_status::ok);
            EXPECT_EQ(file_text(file), awkward_file(sense, quadratic));
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"m.mps"});
        }
    std::remove(file.c_str());

    const std::string plain = folder.path + "/plain";
    {
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_EQ(::mkdir((folder.path + "/sub").c_str(), 0755), 0);
    struct failure {
        const char* what;
        std::string file;
        int reason;
    };
    const failure cases[] = {
        {"a missing folder", folder.path + "/none/m.mps", ENOENT},
        {"a path through a plain file", plain + "/m.mps", ENOTDIR},
        {"a folder", folder.path + "/sub", EISDIR},
        {"a full device", "/dev/full", ENOSPC},
    };
    for (const failure& c : cases)
        for (const objective_sense sense : {objective_sense::minimize, objective_sense::maximize}) {
            SCOPED_TRACE(std::string(c.what) + (sense == objective_sense::maximize ? ", max" : ", min"));
            reader_env env;
            auto writer = make_coin_backend();
            ASSERT_EQ(writer->pass_model(awkward(sense, true)), call_status::ok);
            errno = 0;
            EXPECT_EQ(writer->write_model(c.file), call_status::error);
            EXPECT_EQ(errno, c.reason) << std::strerror(errno);
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"plain", "sub"}));
            EXPECT_TRUE(std::filesystem::is_empty(folder.path + "/sub"));
        }
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/none"));
    struct ::stat device {};
    EXPECT_TRUE(::stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode));
    for (const auto& e : std::filesystem::directory_iterator("/dev"))
        EXPECT_NE(e.path().filename().string().rfind(".linh_model_", 0), 0u) << e.path();

    // The temporary folder the writer is given takes no file.
    const std::string closed = folder.path + "/closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
    const std::string read_only = folder.path + "/ro";
    ASSERT_EQ(::mkdir(read_only.c_str(), 0555), 0);
    EXPECT_EQ(write_as_other_user(folder.path, "ro/m.mps", closed), EACCES);
    EXPECT_TRUE(std::filesystem::is_empty(read_only));
    // The folder is the only thing in the way: the same write goes through once it is writable.
    ASSERT_EQ(::chmod(read_only.c_str(), 0777), 0);
    EXPECT_EQ(write_as_other_user(folder.path, "ro/m.mps", closed), 0);
    EXPECT_EQ(file_text(read_only + "/m.mps"), awkward_file(objective_sense::minimize, false));
    EXPECT_EQ(folder.entries("/ro"), std::vector<std::string>{"m.mps"});
    EXPECT_TRUE(std::filesystem::is_empty(closed));
}

}  // namespace
