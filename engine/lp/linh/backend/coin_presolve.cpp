// The library's presolve of an LP or MIP and the postsolve of a solution
// of the reduced model.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

// --- presolve, postsolve, starting point -------------------------------------------------

void coin_backend::fill_model_from_clp(const ClpSimplex& clp, col_model& out) const {
    out.clear();
    const CoinPackedMatrix* m = clp.matrix();
    model_from_matrix(out, *m, clp.columnLower(), clp.columnUpper(), clp.objective(), clp.rowLower(), clp.rowUpper());
    out.sense_ = clp.optimizationDirection() < 0 ? objective_sense::maximize : objective_sense::minimize;
    out.offset_ = -clp.objectiveOffset();
    out.model_name_ = model_.model_name_;
    out.objective_name_ = model_.objective_name_;
    bool any = false;
    out.integrality_.assign(out.num_col_, var_kind::continuous);
    for (int j = 0; j < out.num_col_; ++j)
        if (clp.isInteger(j)) out.integrality_[j] = var_kind::integer, any = true;
    if (!any) out.integrality_.clear();
    for (int j = 0; j < out.num_col_; ++j) out.col_names_.push_back(clp.getColumnName(j));
    for (int i = 0; i < out.num_row_; ++i) out.row_names_.push_back(clp.getRowName(i));
}

call_status coin_backend::presolve() {
    adopt_services();
    presolved_.clear();
    reduced_.reset();
    presolver_.reset();
    original_.reset();
    unreduced_ = false;
    if (model_.num_col_ == 0) {
        status_ = model_status::model_empty;
        return call_status::warning;
    }
    given_back back{*this};
    try {
        switch (enter_library_form()) {
            case library_form::refused: status_ = model_status::model_error; return call_status::error;
            case library_form::infeasible: status_ = model_status::infeasible; return call_status::warning;
            default: break;
        }
        bool quadratic = false, mip = false;
        if (!check_model(quadratic, mip) || quadratic) {
            status_ = quadratic ? model_status::presolve_error : model_status::model_error;
            return call_status::error;
        }
        if (near_library_limits(model_)) {
            // The library's presolve aborts the process on some of these: the
            // model is its own reduced form.
            route_library_message(log_, log_type::info, false, "%s",
                                  "The model is near the solver library's limits: it is not presolved");
            presolved_ = model_;
            unreduced_ = true;
            return call_status::ok;
        }
        original_ = std::make_unique<ClpSimplex>();
        original_->passInMessageHandler(&handler_);
        load_clp(*original_, model_);
        std::vector<std::string> cn(model_.col_names_), rn(model_.row_names_);
        original_->copyNames(rn, cn);
        presolver_ = std::make_unique<ClpPresolve>();
        ClpSimplex* reduced = presolver_->presolvedModel(*original_, 1e-8, true, 5, false);
        if (!reduced) {
            // The presolve tells a primal infeasibility (1) from a dual one (2), which leaves both verdicts open.
            status_ = presolver_->presolveStatus() == 2 ? model_status::unbounded_or_infeasible : model_status::infeasible;
            presolver_.reset();
            original_.reset();
            return call_status::warning;
        }
        reduced_.reset(reduced);
        reduced_->passInMessageHandler(&handler_);
        if (mip && reduced_->numberColumns() == 0 && !empty_reduction_fits()) {
            // The postsolve alone settles a MIP the presolve empties; where
            // its point misses the model, the model is its own reduced form.
            route_library_message(log_, log_type::info, false, "%s",
                                  "The presolve empties the MIP, but the point its postsolve restores does not fit "
                                  "the model: the model is not presolved");
            reduced_.reset();
            presolver_.reset();
            original_.reset();
            presolved_ = model_;
            unreduced_ = true;
            return call_status::ok;
        }
        fill_model_from_clp(*reduced_, presolved_);
    } catch (...) {
        status_ = model_status::presolve_error;
        return call_status::error;
    }
    return call_status::ok;
}

bool coin_backend::empty_reduction_fits() {
    // The postsolve ends the presolve's record: it runs on a second one.
    ClpSimplex copy(*original_);
    copy.passInMessageHandler(&quiet_handler_);
    ClpPresolve again;
    std::unique_ptr<ClpSimplex> reduced(again.presolvedModel(copy, 1e-8, true, 5, false));
    if (!reduced || reduced->numberColumns() != 0) return false;
    again.postsolve(true);
    return copy.numberColumns() == model_.num_col_ && integral_point(copy.primalColumnSolution());
}

call_status coin_backend::postsolve(const col_solution& solution) {
    adopt_services();
    if (unreduced_) {
        if (!solution.value_valid || solution.col_value.size() != static_cast<size_t>(model_.num_col_))
            return call_status::error;
        finish_point(solution.col_value.data(), model_.num_col_);
        const bool was_mip = model_.is_mip();
        status_ = !was_mip && info_.primal_solution_status == 2 ? model_status::optimal : model_status::unknown;
        return call_status::ok;
    }
    if (!presolver_ || !reduced_ || !original_) return call_status::error;
    if (!solution.value_valid || solution.col_value.size() != static_cast<size_t>(reduced_->numberColumns()))
        return call_status::error;
    try {
        ClpSimplex& reduced = *reduced_;
        const int cols = reduced.numberColumns();
        solve_control control;
        control.owner = this;
        // A parallel MIP's node presolve asks its interrupt once the search
        // has ended, as it carries the best point back: stopped there, the
        // cleanup LP left the point's continuous columns short of their
        // optimum (-39 where the search had found -45.375).
        control.ask_callbacks = false;
        clp_events events(&control);
        reduced.passInEventHandler(&events);
        reduced.setLogLevel(0);
        if (cols > 0) {
            reduced.setColSolution(solution.col_value.data());
            std::vector<int> integers;
            for (int j = 0; j < cols; ++j)
                if (reduced.isInteger(j)) integers.push_back(j);
            if (integers.empty()) {
                // A values pass from the point ends on a basis; a warm primal puts it on its vertex.
                reduced.primal(1);
                reduced.primal();
            } else {
                // Integer columns fixed at their rounded values give the basis of the LP left.
                double* lo = reduced.columnLower();
                double* up = reduced.columnUpper();
                std::vector<double> lower(integers.size()), upper(integers.size());
                for (size_t k = 0; k < integers.size(); ++k) {
                    const int j = integers[k];
                    lower[k] = lo[j];
                    upper[k] = up[j];
                    const double v = std::clamp(std::round(solution.col_value[j]), lo[j], up[j]);
                    lo[j] = up[j] = v;
                }
                reduced.dual();
                for (size_t k = 0; k < integers.size(); ++k) {
                    lo[integers[k]] = lower[k];
                    up[integers[k]] = upper[k];
                }
            }
        }
        presolver_->postsolve(true);
        const bool was_mip = model_.is_mip();
        finish_point(original_->primalColumnSolution(), original_->numberColumns());
        status_ = was_mip ? model_status::unknown : model_status::optimal;
        if (!was_mip && info_.primal_solution_status != 2) status_ = model_status::unknown;
    } catch (...) {
        status_ = model_status::postsolve_error;
        return call_status::error;
    }
    return call_status::ok;
}

}  // namespace bh::linhg::coin
