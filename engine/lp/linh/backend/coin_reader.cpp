// Model files: MPS (with quadratic sections) and LP read by the library's
// readers, MPS written by its writer. A model the engine's reader accepted
// reaches the library's reader as a free MPS file written here, in the part
// of the format that reader takes without printing or tripping, its numbers
// in the reader's IEEE form: a decimal text would reach it through its own
// number parsing, which takes some numbers to a neighbour of their double.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CoinLpIO.hpp"
#include "CoinMpsIO.hpp"
#include "CoinPackedMatrix.hpp"
#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

namespace {

// The reader has no OBJSENSE section: it is looked for in the lines before ROWS.
bool mps_maximises(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool in_sense = false, max = false;
    while (std::fgets(line, sizeof line, f)) {
        char word[64] = {0}, second[64] = {0};
        const int n = std::sscanf(line, "%63s %63s", word, second);
        if (n <= 0 || word[0] == '*') continue;
        for (char* p = word; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        for (char* p = second; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        if (std::strcmp(word, "ROWS") == 0) break;
        if (std::strcmp(word, "OBJSENSE") == 0) {
            if (n == 2) max = std::strncmp(second, "MAX", 3) == 0;
            in_sense = n == 1;
            continue;
        }
        if (in_sense) {
            max = std::strncmp(word, "MAX", 3) == 0;
            in_sense = false;
        }
    }
    std::fclose(f);
    return max;
}


std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The reader's fields are buffers of COIN_MAX_FIELD_LENGTH bytes, the
// terminating zero included.
constexpr size_t name_limit = COIN_MAX_FIELD_LENGTH - 1;

// Why the library's MPS reader cannot hold a name; null when it can.
const char* name_fault(const std::string& name) noexcept {
    if (name.empty()) return "is empty";
    if (name.size() > name_limit) return "is longer than the library's limit";
    for (const char c : name) {
        const unsigned char ch = static_cast<unsigned char>(c);
        if (ch <= ' ' || ch == 0x7f) return "holds a blank or a control character";
    }
    // A row of this name turns its cells into marker lines.
    if (name == "'MARKER'") return "reads as a marker";
    return nullptr;
}

// The first name of a list the library's reader cannot hold, or one that
// comes twice; empty when there is none.
std::string names_fault(const std::vector<std::string>& names, const char* what) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const char* fault = name_fault(name);
        if (!fault && !seen.insert(name).second) fault = "is used twice";
        if (fault)
            return text("The library's reader cannot hold the name of %s %zu <%.250s> (%zu characters): it %s "
                        "(its names have at most %zu characters and no blanks); the engine's reader "
                        "(linh.use_bh_reader true) reads the file",
                        what, k, name.c_str(), name.size(), fault, name_limit);
    }
    return {};
}

// Why the library's reader cannot take a model; empty when it can.
std::string reader_fault(const col_model& m) {
    std::string fault = names_fault(m.col_names_, "column");
    if (fault.empty()) fault = names_fault(m.row_names_, "row");
    if (!fault.empty()) return fault;
    auto finite = [](const std::vector<double>& v, size_t n) {
        return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())),
                           [](double x) { return std::isfinite(x); });
    };
    const size_t nnz = m.num_col_ > 0 ? static_cast<size_t>(m.a_matrix_.start_[m.num_col_]) : 0;
    const size_t qnz = m.hessian_.dim_ != 0 ? static_cast<size_t>(m.hessian_.start_[m.num_col_]) : 0;
    if (!finite(m.col_cost_, m.col_cost_.size()) || !std::isfinite(m.offset_) || !finite(m.a_matrix_.value_, nnz) ||
        !finite(m.hessian_.value_, qnz))
        return "The model holds a cost or a cell that is not finite";
    // Contradictory bounds or sides have no form in the file.
    for (int j = 0; j < m.num_col_; ++j)
        if (!(m.col_lower_[j] <= m.col_upper_[j]) || m.col_lower_[j] == inf || m.col_upper_[j] == -inf)
            return text("Column %d has bounds the library's reader cannot hold", j);
    for (int i = 0; i < m.num_row_; ++i)
        if (!(m.row_lower_[i] <= m.row_upper_[i]) || m.row_lower_[i] == inf || m.row_upper_[i] == -inf)
            return text("Row %d has sides the library's reader cannot hold", i);
    return {};
}

// A file of its own, removed with the object: in the temporary folder, or
// beside a file that is to be written.
class temp_model_file {
public:
    temp_model_file() = default;
    temp_model_file(const temp_model_file&) = delete;
    temp_model_file& operator=(const temp_model_file&) = delete;
    ~temp_model_file() {
        if (stream_) std::fclose(stream_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    bool open() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "linh_model_XXXXXX.mps").string();
        if (ec) pattern = "/tmp/linh_model_XXXXXX.mps";
        return open_pattern(std::move(pattern));
    }
    // A hidden file in the folder of `target` (the working folder for a bare name).
    bool open_beside(const std::string& target) {
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        return open_pattern((folder / ".linh_model_XXXXXX.mps").string());
    }
    std::FILE* stream() const noexcept { return stream_; }
    bool close() {
        const bool ok = stream_ && std::ferror(stream_) == 0 && std::fclose(stream_) == 0;
        stream_ = nullptr;
        return ok;
    }
    const std::string& path() const noexcept { return path_; }

private:
    // pattern ends with XXXXXX.mps.
    bool open_pattern(std::string pattern) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) return false;
        path_ = name.data();
        stream_ = ::fdopen(fd, "w");
        if (!stream_) ::close(fd);
        return stream_ != nullptr;
    }

    std::string path_;
    std::FILE* stream_ = nullptr;
};

// A number in the reader's IEEE form (a file whose NAME line says FREEIEEE):
// the bits of the double, so that it reads back as the same double.
std::string number_text(double v) {
    constexpr int ieee = std::endian::native == std::endian::little ? 2 : 3;
    char buffer[24] = {0};
    CoinConvertDouble(0, ieee, v, buffer);
    return buffer;
}

// One line of fields: four blanks, then the fields two blanks apart.
class line_writer {
public:
    explicit line_writer(std::FILE* f) : f_(f) {}
    line_writer& field(const std::string& s) {
        line_.append(line_.empty() ? "    " : "  ").append(s);
        return *this;
    }
    line_writer& number(double v) { return field(number_text(v)); }
    // A section head or a row or bound line of its own indentation.
    void raw(const std::string& s) { end_with(s); }
    void end() { end_with(line_); }

private:
    void end_with(const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), f_);
        std::fputc('\n', f_);
        line_.clear();
    }
    std::FILE* f_;
    std::string line_;
};

// The width of a range that gives the far side back from the near one: from
// the right side (an L row, [right - width, right]) or from the left one (a
// G row, [left, left + width]). False when no width gives it back exactly.
bool range_width(double left, double right, bool from_right, double& width) noexcept {
    width = right - left;
    for (int k = 0; k < 8; ++k) {
        const double far = from_right ? right - width : left + width;
        if (far == (from_right ? left : right)) return true;
        const bool grow = from_right ? far > left : far < right;
        width = grow ? std::nextafter(width, inf) : std::nextafter(width, 0.0);
    }
    width = right - left;
    return false;
}

// Free MPS of a model the reader can hold (reader_fault empty): every column
// with explicit bounds, open sides as the reader's infinity, no objective
// sense (the reader's OBJSENSE prints to the standard output). The reader
// keeps no free row of type N, so a free row is an L row with an infinite
// right side.
bool write_reader_file(std::FILE* f, const col_model& m) {
    const std::string big = number_text(DBL_MAX);
    std::unordered_set<std::string_view> rows(m.row_names_.begin(), m.row_names_.end());
    std::string objective = "obj";
    for (int k = 1; rows.count(objective); ++k) objective = "obj_" + std::to_string(k);
    line_writer w(f);
    // The names of the model and its objective stay with the instance.
    w.raw("NAME          model FREEIEEE");
    w.raw("ROWS");
    w.raw(" N  " + objective);
    // A range is written from the side its width gives the other one back from.
    auto kind = [&](int i) -> char {
        const double l = m.row_lower_[i], u = m.row_upper_[i];
        if (l == u) return 'E';
        if (l == -inf) return 'L';
        if (u == inf) return 'G';
        double width = 0.0;
        return range_width(l, u, true, width) || !range_width(l, u, false, width) ? 'L' : 'G';
    };
    for (int i = 0; i < m.num_row_; ++i) w.raw(std::string(" ") + kind(i) + "  " + m.row_names_[i]);
    w.raw("COLUMNS");
    const col_matrix& a = m.a_matrix_;
    bool marked = false;
    int markers = 0;
    for (int j = 0; j < m.num_col_; ++j) {
        const var_kind t = m.integrality_.empty() ? var_kind::continuous : m.integrality_[j];
        const bool integral = t == var_kind::integer || t == var_kind::semi_integer || t == var_kind::implicit_integer;
        if (integral != marked) {
            w.field("MARKER" + std::to_string(markers++)).field("'MARKER'").field(integral ? "'INTORG'" : "'INTEND'");
            w.end();
            marked = integral;
        }
        bool any = false;
        if (m.col_cost_[j] != 0.0) {
            w.field(m.col_names_[j]).field(objective).number(m.col_cost_[j]);
            w.end();
            any = true;
        }
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            if (a.value_[k] == 0.0) continue;
            w.field(m.col_names_[j]).field(m.row_names_[a.index_[k]]).number(a.value_[k]);
            w.end();
            any = true;
        }
        if (!any) {
            w.field(m.col_names_[j]).field(objective).number(0.0);
            w.end();
        }
    }
    if (marked) {
        w.field("MARKER" + std::to_string(markers)).field("'MARKER'").field("'INTEND'");
        w.end();
    }
    w.raw("RHS");
    if (m.offset_ != 0.0) {
        w.field("rhs").field(objective).number(-m.offset_);
        w.end();
    }
    bool ranged = false;
    for (int i = 0; i < m.num_row_; ++i) {
        const double l = m.row_lower_[i], u = m.row_upper_[i];
        ranged = ranged || (l != u && l != -inf && u != inf);
        const double side = kind(i) == 'G' ? l : u;
        if (side == 0.0) continue;
        w.field("rhs").field(m.row_names_[i]);
        if (side == inf) w.field(big);
        else w.number(side);
        w.end();
    }
    if (ranged) {
        w.raw("RANGES");
        for (int i = 0; i < m.num_row_; ++i) {
            const double l = m.row_lower_[i], u = m.row_upper_[i];
            if (l == u || l == -inf || u == inf) continue;
            double width = 0.0;
            range_width(l, u, kind(i) == 'L', width);
            w.field("rng").field(m.row_names_[i]).number(width);
            w.end();
        }
    }
    // Upper bounds first: the reader takes a negative upper bound over a zero
    // lower one as a free lower bound, and the lower bound line then sets it.
    w.raw("BOUNDS");
    for (int j = 0; j < m.num_col_; ++j) {
        const std::string& name = m.col_names_[j];
        const double l = m.col_lower_[j], u = m.col_upper_[j];
        const var_kind t = m.integrality_.empty() ? var_kind::continuous : m.integrality_[j];
        auto bound = [&](const char* type, double v, bool with_value) {
            std::string line = std::string(" ") + type + " bnd " + name;
            if (with_value) line.append(" ").append(number_text(v));
            w.raw(line);
        };
        const bool semi = t == var_kind::semi_continuous || t == var_kind::semi_integer;
        if (!semi && l == u) {
            bound("FX", l, true);
            continue;
        }
        if (u == inf) w.raw(std::string(" ") + (semi ? "SC" : "UP") + " bnd " + name + " " + big);
        else bound(semi ? "SC" : "UP", u, true);
        // The reader takes no MI line after an SC one: a semi column's infinite
        // lower bound is the infinite value.
        if (l == -inf && semi) w.raw(" LO bnd " + name + " " + number_text(-DBL_MAX));
        else if (l == -inf) bound("MI", 0.0, false);
        else bound("LO", l, true);
    }
    const col_hessian& q = m.hessian_;
    if (q.dim_ != 0 && q.start_[m.num_col_] > 0) {
        // One triangle of 1/2 x'Qx, as the instance keeps it.
        w.raw("QUADOBJ");
        for (int j = 0; j < m.num_col_; ++j)
            for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
                const int r = q.index_[k];
                if (q.format_ == hessian_format::square && r < j) continue;
                w.field(m.col_names_[r]).field(m.col_names_[j]).number(q.value_[k]);
                w.end();
            }
    }
    w.raw("ENDATA");
    return std::ferror(f) == 0;
}

// Where the model the library's reader read differs from the one it was
// given, number for number (bounds and sides of 1e30 or more are infinite on
// both); empty when it holds the same numbers.
std::string numbers_fault(const col_model& read, const col_model& given) {
    const auto same = [](double a, double b) { return from_coin(a) == from_coin(b); };
    const auto first_other = [&](const std::vector<double>& a, const std::vector<double>& b, int count) {
        for (int k = 0; k < count; ++k)
            if (!same(k < static_cast<int>(a.size()) ? a[k] : 0.0, k < static_cast<int>(b.size()) ? b[k] : 0.0))
                return k;
        return -1;
    };
    const auto differs = [](const char* what, int k, double a, double b) {
        return text("%s %d: %.17g read for %.17g", what, k, a, b);
    };
    if (read.num_col_ != given.num_col_ || read.num_row_ != given.num_row_)
        return text("%d columns and %d rows for %d and %d", read.num_col_, read.num_row_, given.num_col_,
                    given.num_row_);
    const int n = given.num_col_, m = given.num_row_;
    if (!same(read.offset_, given.offset_)) return differs("the objective's constant", 0, read.offset_, given.offset_);
    const std::pair<const char*, const std::vector<double> col_model::*> columns[] = {
        {"the cost of column", &col_model::col_cost_},
        {"the lower bound of column", &col_model::col_lower_},
        {"the upper bound of column", &col_model::col_upper_}};
    for (const auto& [what, v] : columns)
        if (const int k = first_other(read.*v, given.*v, n); k >= 0) return differs(what, k, (read.*v)[k], (given.*v)[k]);
    const std::pair<const char*, const std::vector<double> col_model::*> rows[] = {
        {"the lower side of row", &col_model::row_lower_}, {"the upper side of row", &col_model::row_upper_}};
    for (const auto& [what, v] : rows)
        if (const int k = first_other(read.*v, given.*v, m); k >= 0) return differs(what, k, (read.*v)[k], (given.*v)[k]);
    // The cells of each column in their order, zeros left out.
    const col_matrix &a = read.a_matrix_, &b = given.a_matrix_;
    for (int j = 0; j < n; ++j) {
        int p = a.start_[j], q = b.start_[j];
        for (;;) {
            while (p < a.start_[j + 1] && a.value_[p] == 0.0) ++p;
            while (q < b.start_[j + 1] && b.value_[q] == 0.0) ++q;
            const bool end_a = p == a.start_[j + 1], end_b = q == b.start_[j + 1];
            if (end_a && end_b) break;
            if (end_a || end_b || a.index_[p] != b.index_[q])
                return text("the cells of column %d lie in other rows", j);
            if (a.value_[p] != b.value_[q])
                return text("the cell of row %d, column %d: %.17g read for %.17g", a.index_[p], j, a.value_[p],
                            b.value_[q]);
            ++p, ++q;
        }
    }
    // The quadratic terms by pair of columns, whatever triangle holds them.
    const auto terms = [n](const col_hessian& h) {
        std::vector<std::pair<std::pair<int, int>, double>> out;
        if (h.dim_ == 0 || h.start_.size() <= static_cast<size_t>(n)) return out;
        for (int j = 0; j < n; ++j)
            for (int k = h.start_[j]; k < h.start_[j + 1]; ++k) {
                const int r = h.index_[k];
                if (h.value_[k] == 0.0 || (h.format_ == hessian_format::square && r < j)) continue;
                out.push_back({{std::min(r, j), std::max(r, j)}, h.value_[k]});
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto qa = terms(read.hessian_), qb = terms(given.hessian_);
    if (qa.size() != qb.size()) return text("%zu quadratic terms for %zu", qa.size(), qb.size());
    for (size_t k = 0; k < qa.size(); ++k)
        if (qa[k] != qb[k])
            return text("the quadratic term of columns %d and %d: %.17g read for %.17g", qb[k].first.first,
                        qb[k].first.second, qa[k].second, qb[k].second);
    return {};
}

}  // namespace

void model_from_matrix(col_model& out, const CoinPackedMatrix& matrix_in, const double* cl, const double* cu,
                       const double* c, const double* rl, const double* ru) {
    CoinPackedMatrix matrix(matrix_in);
    if (!matrix.isColOrdered()) matrix.reverseOrdering();
    matrix.removeGaps();
    const int n = matrix.getNumCols(), m = matrix.getNumRows();
    out.num_col_ = n;
    out.num_row_ = m;
    out.col_cost_.assign(c, c + n);
    out.col_lower_.resize(n);
    out.col_upper_.resize(n);
    for (int j = 0; j < n; ++j) {
        out.col_lower_[j] = from_coin(cl[j]);
        out.col_upper_[j] = from_coin(cu[j]);
    }
    out.row_lower_.resize(m);
    out.row_upper_.resize(m);
    for (int i = 0; i < m; ++i) {
        out.row_lower_[i] = from_coin(rl[i]);
        out.row_upper_[i] = from_coin(ru[i]);
    }
    out.a_matrix_.format_ = matrix_format::colwise;
    const CoinBigIndex* st = matrix.getVectorStarts();
    out.a_matrix_.start_.assign(st, st + n + 1);
    const CoinBigIndex nnz = st[n];
    out.a_matrix_.index_.assign(matrix.getIndices(), matrix.getIndices() + nnz);
    out.a_matrix_.value_.assign(matrix.getElements(), matrix.getElements() + nnz);
}

bool coin_backend::read_mps(const std::string& file, col_model& out, bool quadratic) {
    CoinMpsIO reader;
    reader.passInMessageHandler(&handler_);
    reader.setInfinity(coin_inf);
    // No cell is dropped for its size.
    reader.setSmallElementValue(0.0);
    const char* extension = "";
    const int errors = reader.readMps(file.c_str(), extension);
    if (errors != 0 || reader.getNumCols() <= 0) {
        route_library_message(log_, log_type::error, false, "Unable to read MPS file <%s> (%d errors)", file.c_str(),
                              errors);
        return false;
    }
    model_from_matrix(out, *reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                      reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
    out.model_name_ = reader.getProblemName() ? reader.getProblemName() : "";
    out.offset_ = -reader.objectiveOffset();
    for (int j = 0; j < out.num_col_; ++j) out.col_names_.emplace_back(reader.columnName(j));
    for (int i = 0; i < out.num_row_; ++i) out.row_names_.emplace_back(reader.rowName(i));
    bool any = false;
    out.integrality_.assign(out.num_col_, var_kind::continuous);
    for (int j = 0; j < out.num_col_; ++j) {
        // 1 integer; 3 semi-continuous, 4 semi-continuous integer (2 in older releases).
        const int kind = reader.isIntegerOrSemiContinuous(j);
        if (kind == 1) out.integrality_[j] = var_kind::integer, any = true;
        if (kind == 2 || kind == 3) out.integrality_[j] = var_kind::semi_continuous, any = true;
        if (kind == 4) out.integrality_[j] = var_kind::semi_integer, any = true;
    }
    if (!any) out.integrality_.clear();
    if (!quadratic) return true;
    // Quadratic objective sections, when the file has them.
    CoinBigIndex* qstart = nullptr;
    int* qindex = nullptr;
    double* qvalue = nullptr;
    CoinMpsIO quad;
    quad.passInMessageHandler(&handler_);
    if (quad.readMps(file.c_str(), extension) == 0 && quad.readQuadraticMps(nullptr, qstart, qindex, qvalue, 2) == 0 &&
        qstart) {
        // The reader gives the full symmetric matrix: keep its lower triangle.
        const int n = out.num_col_;
        col_hessian& h = out.hessian_;
        h.dim_ = n;
        h.format_ = hessian_format::triangular;
        h.start_.assign(1, 0);
        for (int j = 0; j < n; ++j) {
            for (CoinBigIndex k = qstart[j]; k < qstart[j + 1]; ++k)
                if (qindex[k] >= j) {
                    h.index_.push_back(qindex[k]);
                    h.value_.push_back(qvalue[k]);
                }
            h.start_.push_back(static_cast<int>(h.index_.size()));
        }
        if (h.index_.empty()) h = col_hessian();
    }
    delete[] qstart;
    delete[] qindex;
    delete[] qvalue;
    return true;
}

call_status coin_backend::read_model(const std::string& file) {
    adopt_services();
    clear_model();
    std::string lower = file;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    auto ends = [&](const char* tail) {
        const size_t k = std::strlen(tail);
        return lower.size() >= k && lower.compare(lower.size() - k, k, tail) == 0;
    };
    col_model out;
    try {
        if (ends(".lp") || ends(".lp.gz")) {
            CoinLpIO reader;
            reader.passInMessageHandler(&handler_);
            reader.readLp(file.c_str());
            if (reader.getNumCols() <= 0) {
                route_library_message(log_, log_type::error, false, "Unable to read LP file <%s>", file.c_str());
                status_ = model_status::load_error;
                return call_status::error;
            }
            model_from_matrix(out, *reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                              reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
            out.model_name_ = reader.getProblemName() ? reader.getProblemName() : "";
            out.objective_name_ = reader.getObjName() ? reader.getObjName() : "";
            out.offset_ = -reader.objectiveOffset();
            if (reader.wasMaximization()) {
                // The reader minimises the negated objective.
                out.sense_ = objective_sense::maximize;
                for (double& c : out.col_cost_) c = -c;
                out.offset_ = -out.offset_;
            }
            for (int j = 0; j < out.num_col_; ++j) out.col_names_.emplace_back(reader.columnName(j));
            for (int i = 0; i < out.num_row_; ++i) out.row_names_.emplace_back(reader.rowName(i));
            bool any = false;
            out.integrality_.assign(out.num_col_, var_kind::continuous);
            for (int j = 0; j < out.num_col_; ++j)
                if (reader.isInteger(j)) out.integrality_[j] = var_kind::integer, any = true;
            if (!any) out.integrality_.clear();
        } else {
            if (!read_mps(file, out, true)) {
                status_ = model_status::load_error;
                return call_status::error;
            }
            if (mps_maximises(file)) out.sense_ = objective_sense::maximize;
        }
    } catch (...) {
        route_library_message(log_, log_type::error, false, "Unable to read model file <%s>", file.c_str());
        status_ = model_status::load_error;
        return call_status::error;
    }
    return pass_model(std::move(out));
}

call_status coin_backend::read_checked_model(const col_model& model) {
    adopt_services();
    // pass_model checks the arrays; the file is written from the instance's copy.
    if (pass_model(model) == call_status::error) return call_status::error;
    auto refuse_read = [&](const std::string& reason) {
        route_library_message(log_, log_type::error, false, "%s", reason.c_str());
        clear_model();
        status_ = model_status::load_error;
        return call_status::error;
    };
    std::string fault = reader_fault(model_);
    if (!fault.empty()) return refuse_read(fault);
    const bool quadratic = model_.hessian_.dim_ != 0 && !model_.hessian_.start_.empty() &&
                           model_.hessian_.start_[model_.num_col_] > 0;
    col_model out;
    try {
        temp_model_file file;
        if (!file.open() || !write_reader_file(file.stream(), model_) || !file.close())
            return refuse_read("Unable to write the model file for the library's reader");
        if (!read_mps(file.path(), out, quadratic)) return refuse_read("The library's reader refused the model");
    } catch (...) {
        return refuse_read("The library's reader refused the model");
    }
    if (out.num_col_ != model_.num_col_ || out.num_row_ != model_.num_row_)
        return refuse_read(text("The library's reader read %d columns and %d rows of a model with %d and %d",
                                out.num_col_, out.num_row_, model_.num_col_, model_.num_row_));
    // The model solved is the file's, number for number: a model read with
    // other numbers is left, and the instance keeps the one it was given.
    if (const std::string fault = numbers_fault(out, model_); !fault.empty()) {
        route_library_message(log_, log_type::warning, false,
                              "The library's reader read another model (%s): the model as the engine's reader read "
                              "it is solved",
                              fault.c_str());
        return call_status::ok;
    }
    // The file carries neither the sense nor a name that does not fit it.
    out.sense_ = model_.sense_;
    out.model_name_ = model_.model_name_;
    out.objective_name_ = model_.objective_name_;
    return pass_model(std::move(out));
}

namespace {

// The library's writer leaves out a column without cost and cells, and its
// bounds at times, so that its quadratic terms name no column: each such
// column gets a zero cost record in its place in the COLUMNS section (inside
// or outside the integer markers as its kind asks) and its own bounds lines.
std::string with_empty_columns(const std::string& text, const std::vector<std::string>& names,
                               const std::vector<char>& integer, const std::vector<double>& lower,
                               const std::vector<double>& upper) {
    const size_t begin = text.find("\nCOLUMNS\n");
    const size_t end = begin == std::string::npos ? begin : text.find("\nRHS\n", begin);
    if (end == std::string::npos) return text;
    std::unordered_set<std::string_view> seen;
    const std::string_view body(text.data() + begin + 9, end + 1 - (begin + 9));
    auto first_word = [](std::string_view line) {
        const size_t a = line.find_first_not_of(" \t");
        if (a == std::string_view::npos) return std::string_view();
        const size_t b = line.find_first_of(" \t", a);
        return line.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
    };
    for (size_t at = 0; at < body.size();) {
        const size_t nl = body.find('\n', at);
        seen.insert(first_word(body.substr(at, nl - at)));
        at = nl + 1;
    }
    std::unordered_set<std::string_view> absent;
    for (const std::string& n : names)
        if (seen.count(n) == 0) absent.insert(n);
    if (absent.empty()) return text;
    // The objective row, the first N row of the ROWS section.
    std::string objective = "OBJROW";
    const size_t rows = text.find("\nROWS\n");
    if (rows != std::string::npos && rows < begin) {
        const size_t nl = text.find('\n', rows + 7);
        const std::string_view line(text.data() + rows + 7, nl - (rows + 7));
        const size_t kind = line.find_first_not_of(" \t");
        if (kind != std::string_view::npos && line[kind] == 'N') {
            const std::string_view word = first_word(line.substr(kind + 1));
            if (!word.empty()) objective.assign(word);
        }
    }
    std::string out(text, 0, begin + 9);
    bool inside = false;
    size_t next = 0;
    auto put_missing = [&](size_t upto) {
        for (; next < upto; ++next) {
            if (absent.count(names[next]) == 0) continue;
            const bool marked = next < integer.size() && integer[next] == 1;
            if (marked != inside) out += marked ? "    MARKER 'MARKER' 'INTORG'\n" : "    MARKER 'MARKER' 'INTEND'\n";
            out += "    " + names[next] + " " + objective + " 0\n";
            if (marked != inside) out += marked ? "    MARKER 'MARKER' 'INTEND'\n" : "    MARKER 'MARKER' 'INTORG'\n";
        }
    };
    for (size_t at = 0; at < body.size();) {
        const size_t nl = body.find('\n', at);
        const std::string_view line = body.substr(at, nl + 1 - at);
        if (line.find("'MARKER'") != std::string_view::npos) {
            inside = line.find("'INTORG'") != std::string_view::npos;
        } else {
            // Columns come in order: a line is of the last column or of the
            // next one written.
            const std::string_view name = first_word(line);
            if (next == 0 || names[next - 1] != name) {
                size_t j = next;
                while (j < names.size() && absent.count(names[j]) != 0) ++j;
                if (j < names.size() && names[j] == name) {
                    put_missing(j);
                    next = j + 1;
                }
            }
        }
        out.append(line);
        at = nl + 1;
    }
    put_missing(names.size());
    // BOUNDS: the writer's lines of those columns make way for these.
    std::string bounds;
    char value[64];
    auto line = [&](const char* type, const std::string& name, double v, bool with_value) {
        bounds += " ";
        bounds += type;
        bounds += " BOUND " + name;
        if (with_value) {
            std::snprintf(value, sizeof value, " %.17g", v);
            bounds += value;
        }
        bounds += "\n";
    };
    for (size_t j = 0; j < names.size(); ++j) {
        if (absent.count(names[j]) == 0) continue;
        const double lo = j < lower.size() ? lower[j] : 0.0, up = j < upper.size() ? upper[j] : coin_inf;
        const bool marked = j < integer.size() && integer[j] == 1;
        if (lo == up) {
            line("FX", names[j], lo, true);
        } else if (lo <= -coin_inf && up >= coin_inf) {
            line("FR", names[j], 0.0, false);
        } else {
            // A lower bound is always written: an upper one alone below 0, or
            // on an integer column, would move it.
            if (lo <= -coin_inf) line("MI", names[j], 0.0, false);
            else line("LO", names[j], lo, true);
            if (up < coin_inf) line("UP", names[j], up, true);
            else if (marked) line("PL", names[j], 0.0, false);
        }
    }
    const size_t bounds_at = text.find("\nBOUNDS\n", end);
    if (bounds_at == std::string::npos) {
        size_t at = text.find("\nQUADOBJ\n", end);
        if (at == std::string::npos) at = text.size() - 7;  // before ENDATA
        else ++at;
        out.append(text, end + 1, at - (end + 1));
        out += "BOUNDS\n" + bounds;
        out.append(text, at, std::string::npos);
        return out;
    }
    out.append(text, end + 1, bounds_at + 8 - end);
    size_t at = bounds_at + 8;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        const std::string_view l(text.data() + at, nl + 1 - at);
        if (l.empty() || (l[0] != ' ' && l[0] != '\t')) break;
        // " TYPE SET NAME [VALUE]": the third word names the column.
        const std::string_view rest = l.substr(l.find_first_not_of(" \t"));
        const size_t w2 = rest.find_first_of(" \t");
        const std::string_view after = w2 == std::string_view::npos ? std::string_view() : rest.substr(w2);
        const size_t w3 = after.find_first_not_of(" \t");
        const std::string_view tail = w3 == std::string_view::npos ? std::string_view() : after.substr(w3);
        const size_t w4 = tail.find_first_of(" \t");
        const std::string_view set_and_name = tail.substr(w4 == std::string_view::npos ? tail.size() : w4);
        const std::string_view name = first_word(set_and_name);
        if (absent.count(name) == 0) out.append(l);
        at = nl + 1;
    }
    out += bounds;
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace

call_status coin_backend::write_model(const std::string& file) {
    if (model_.num_col_ <= 0) return call_status::error;
    try {
        const int n = model_.num_col_;
        const col_matrix& a = model_.a_matrix_;
        CoinPackedMatrix matrix(true, model_.num_row_, n, a.start_[n], a.value_.data(), a.index_.data(),
                                a.start_.data(), nullptr);
        std::vector<double> cl(n), cu(n), rl(model_.num_row_), ru(model_.num_row_);
        for (int j = 0; j < n; ++j) cl[j] = to_coin(model_.col_lower_[j]), cu[j] = to_coin(model_.col_upper_[j]);
        for (int i = 0; i < model_.num_row_; ++i) rl[i] = to_coin(model_.row_lower_[i]), ru[i] = to_coin(model_.row_upper_[i]);
        // The library's column kinds, as its reader gives them back.
        std::vector<char> integer(n, 0);
        for (size_t j = 0; j < model_.integrality_.size(); ++j) {
            const var_kind t = model_.integrality_[j];
            integer[j] = t == var_kind::semi_continuous ? 3 : t == var_kind::semi_integer ? 4 : t != var_kind::continuous;
        }
        std::vector<const char*> cn, rn;
        for (const std::string& s : model_.col_names_) cn.push_back(s.c_str());
        for (const std::string& s : model_.row_names_) rn.push_back(s.c_str());
        CoinMpsIO writer;
        writer.passInMessageHandler(&handler_);
        writer.setMpsData(matrix, coin_inf, cl.data(), cu.data(), model_.col_cost_.data(), integer.data(), rl.data(),
                          ru.data(), cn.data(), rn.data());
        writer.setObjectiveOffset(-model_.offset_);
        // The quadratic objective as its QUADOBJ section: one triangle of Q.
        const col_hessian& h = model_.hessian_;
        std::unique_ptr<CoinPackedMatrix> quadratic;
        if (h.dim_ == n && h.start_[n] > 0) {
            std::vector<int> start(1, 0), index;
            std::vector<double> value;
            for (int j = 0; j < n; ++j) {
                for (int k = h.start_[j]; k < h.start_[j + 1]; ++k)
                    if (h.format_ != hessian_format::square || h.index_[k] >= j) {
                        index.push_back(h.index_[k]);
                        value.push_back(h.value_[k]);
                    }
                start.push_back(static_cast<int>(index.size()));
            }
            quadratic = std::make_unique<CoinPackedMatrix>(true, n, n, start[n], value.data(), index.data(),
                                                           start.data(), nullptr);
        }
        // The library's writer may not report a write that did not reach the
        // disk: it writes a scratch file, read back whole, and the file asked
        // for is written here with every write checked (errno tells why not).
        // The scratch file goes beside that file, so the write needs its
        // folder only; where that folder takes no new file (a device, or a
        // file in a folder the writer may not add to) the temporary folder
        // holds it, and a failure there reports the folder's reason.
        temp_model_file scratch;
        if (!scratch.open_beside(file)) {
            const int beside = errno;
            if (!scratch.open()) {
                errno = beside;
                return call_status::error;
            }
        }
        if (!scratch.close()) return call_status::error;
        errno = 0;
        if (writer.writeMps(scratch.path().c_str(), 0, 1, 1, quadratic.get()) != 0) return call_status::error;
        const int stopped = errno;
        std::FILE* in = std::fopen(scratch.path().c_str(), "rb");
        if (!in) return call_status::error;
        std::string text;
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, got);
        const bool read = std::ferror(in) == 0;
        std::fclose(in);
        constexpr std::string_view last = "ENDATA\n";
        const size_t line = text.find('\n');
        if (!read || line == std::string::npos || text.size() < last.size() ||
            text.compare(text.size() - last.size(), last.size(), last) != 0) {
            errno = stopped;
            return call_status::error;
        }
        text = with_empty_columns(text, model_.col_names_, integer, cl, cu);
        // The writer has no objective sense: the section goes in after the NAME line.
        if (model_.sense_ == objective_sense::maximize) text.insert(line + 1, "OBJSENSE\n    MAX\n");
        errno = 0;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return call_status::error;
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
        const int err = errno;
        const bool closed = std::fclose(out) == 0;
        if (!written) errno = err;
        return closed && written ? call_status::ok : call_status::error;
    } catch (...) {
        return call_status::error;
    }
}

}  // namespace bh::linhg::coin
