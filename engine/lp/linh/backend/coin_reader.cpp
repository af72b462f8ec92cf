// Model files: MPS (with quadratic sections) and LP read by the library's
// readers, MPS written by its writer.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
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
            CoinMpsIO reader;
            reader.passInMessageHandler(&handler_);
            reader.setInfinity(coin_inf);
            const char* extension = "";
            const int errors = reader.readMps(file.c_str(), extension);
            if (errors != 0 || reader.getNumCols() <= 0) {
                route_library_message(log_, log_type::error, false, "Unable to read MPS file <%s> (%d errors)",
                                      file.c_str(), errors);
                status_ = model_status::load_error;
                return call_status::error;
            }
            model_from_matrix(out, *reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                              reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
            out.model_name_ = reader.getProblemName() ? reader.getProblemName() : "";
            out.offset_ = -reader.objectiveOffset();
            if (mps_maximises(file)) out.sense_ = objective_sense::maximize;
            for (int j = 0; j < out.num_col_; ++j) out.col_names_.emplace_back(reader.columnName(j));
            for (int i = 0; i < out.num_row_; ++i) out.row_names_.emplace_back(reader.rowName(i));
            bool any = false;
            out.integrality_.assign(out.num_col_, var_kind::continuous);
            for (int j = 0; j < out.num_col_; ++j) {
                const int kind = reader.isIntegerOrSemiContinuous(j);
                if (kind == 1) out.integrality_[j] = var_kind::integer, any = true;
                if (kind == 2) out.integrality_[j] = var_kind::semi_continuous, any = true;
                if (kind == 3) out.integrality_[j] = var_kind::semi_integer, any = true;
            }
            if (!any) out.integrality_.clear();
            // Quadratic objective sections, when the file has them.
            CoinBigIndex* qstart = nullptr;
            int* qindex = nullptr;
            double* qvalue = nullptr;
            CoinMpsIO quad;
            quad.passInMessageHandler(&handler_);
            if (quad.readMps(file.c_str(), extension) == 0 &&
                quad.readQuadraticMps(nullptr, qstart, qindex, qvalue, 2) == 0 && qstart) {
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
        }
    } catch (...) {
        route_library_message(log_, log_type::error, false, "Unable to read model file <%s>", file.c_str());
        status_ = model_status::load_error;
        return call_status::error;
    }
    return pass_model(std::move(out));
}

call_status coin_backend::write_model(const std::string& file) {
    if (model_.num_col_ <= 0) return call_status::error;
    try {
        const col_matrix& a = model_.a_matrix_;
        CoinPackedMatrix matrix(true, model_.num_row_, model_.num_col_, a.start_[model_.num_col_], a.value_.data(),
                                a.index_.data(), a.start_.data(), nullptr);
        std::vector<double> cl(model_.num_col_), cu(model_.num_col_), rl(model_.num_row_), ru(model_.num_row_);
        for (int j = 0; j < model_.num_col_; ++j) cl[j] = to_coin(model_.col_lower_[j]), cu[j] = to_coin(model_.col_upper_[j]);
        for (int i = 0; i < model_.num_row_; ++i) rl[i] = to_coin(model_.row_lower_[i]), ru[i] = to_coin(model_.row_upper_[i]);
        std::vector<double> cost = model_.col_cost_;
        if (model_.sense_ == objective_sense::maximize)
            for (double& c : cost) c = -c;
        std::vector<char> integer(model_.num_col_, 0);
        for (size_t j = 0; j < model_.integrality_.size(); ++j) integer[j] = model_.integrality_[j] != var_kind::continuous;
        std::vector<const char*> cn, rn;
        for (const std::string& s : model_.col_names_) cn.push_back(s.c_str());
        for (const std::string& s : model_.row_names_) rn.push_back(s.c_str());
        CoinMpsIO writer;
        writer.passInMessageHandler(&handler_);
        writer.setMpsData(matrix, coin_inf, cl.data(), cu.data(), cost.data(), integer.data(), rl.data(), ru.data(),
                          cn.data(), rn.data());
        writer.setObjectiveOffset(model_.sense_ == objective_sense::maximize ? model_.offset_ : -model_.offset_);
        return writer.writeMps(file.c_str()) == 0 ? call_status::ok : call_status::error;
    } catch (...) {
        return call_status::error;
    }
}

}  // namespace bh::linhg::coin
