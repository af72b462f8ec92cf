// The routing of library messages and the event handlers that stop a solve
// and ask the instance's callbacks.

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "CbcModel.hpp"
#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

namespace {

bool is_word_char(char c) noexcept { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_'; }

}  // namespace

void drop_negative_zeros(std::string& text) {
    for (size_t i = text.find("-0"); i != std::string::npos; i = text.find("-0", i + 1)) {
        if (i > 0 && is_word_char(text[i - 1])) continue;
        size_t j = i + 2;
        if (j < text.size() && text[j] == '.')
            for (++j; j < text.size() && text[j] == '0';) ++j;
        if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
            size_t k = j + 1;
            if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
            const size_t digits = k;
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
            if (k == digits) continue;
            j = k;
        }
        if (j < text.size() && is_word_char(text[j])) continue;
        text.erase(i, 1);
    }
}

int routing_handler::print() {
    const CoinOneMessage& m = currentMessage();
    log_type type = log_type::info;
    switch (m.severity()) {
        case 'W': type = log_type::warning; break;
        case 'E':
        case 'S': type = log_type::error; break;
        default: type = m.detail() > 1 ? (m.detail() > 2 ? log_type::verbose : log_type::detailed) : log_type::info;
    }
    // A search whose preprocessing fixed every integer column ("No integer
    // variables - nothing to do") has solved its LP: nothing to warn about.
    if (type == log_type::warning && m.externalNumber() == 3007 && currentSource() == "Cbc") type = log_type::info;
    services_use scope(owner_->services());
    // The library's "Empty problem" warning comes from the problem presolve
    // left: of a model with columns, presolve has solved it alone.
    if (m.externalNumber() == 3002 && currentSource() == "Clp" && owner_->get_model().num_col_ > 0) {
        owner_->log(log_type::info, "Presolve removed every row and column: the model is solved without iterations");
        return 0;
    }
    const char* text = messageBuffer();
    if (std::strstr(text, "-0")) {
        std::string plain = text;
        drop_negative_zeros(plain);
        owner_->log(type, plain.c_str());
    } else {
        owner_->log(type, text);
    }
    return 0;
}

int clp_events::event(Event which) {
    if (which != endOfIteration) return -1;
    // A stop seen anywhere in the solve ends each of its LPs.
    if (control_->stop_reason.load(std::memory_order_relaxed) != 0) return 0;
    coin_backend& owner = *control_->owner;
    services_use scope(owner.services());
    if (control_->deadline.passed()) {
        control_->stop_reason = 1;
        return 0;
    }
    if (owner.run_stop_requested()) {
        control_->stop_reason = 2;
        return 0;
    }
    if (!control_->ask_callbacks || (control_->mip && !control_->poll_lp)) return -1;
    callback_output out;
    const int64_t iterations = model_ ? model_->numberIterations() : 0;
    if (control_->mip) {
        // The search's own figures: the stall counts move at its events only.
        out = control_->last_out;
        out.simplex_iteration_count = iterations;
    } else {
        out.simplex_iteration_count = iterations;
        out.mip_total_lp_iterations = iterations;
        out.objective_function_value = model_ ? model_->objectiveValue() : inf;
    }
    const callback_type type = !control_->mip || owner.callback_started(callback_type::simplex_interrupt)
                                   ? callback_type::simplex_interrupt
                                   : callback_type::mip_interrupt;
    if (owner.ask_callback(type, out)) {
        control_->stop_reason = 2;
        return 0;
    }
    return -1;
}

CbcEventHandler::CbcAction cbc_events::event(CbcEvent which) {
    const bool found = which == solution || which == heuristicSolution;
    // Events whose answer means something else than go on or stop.
    const bool data_event =
        which == beforeSolution1 || which == beforeSolution2 || which == convertToCuts || which == generatedCuts;
    const CbcAction stop_action = data_event ? noAction : stop;
    if (!found && control_->stop_reason.load(std::memory_order_relaxed) != 0) return stop_action;
    coin_backend& owner = *control_->owner;
    services_use scope(owner.services());
    if (control_->deadline.passed()) {
        control_->stop_reason = 1;
        return stop_action;
    }
    if (owner.run_stop_requested()) {
        control_->stop_reason = 2;
        return stop_action;
    }
    const CbcModel* m = getModel();
    callback_output out;
    double minimised = inf;
    if (m) {
        // During the search the library's solver minimises whatever the
        // model's sense; the figures go out in the model's own sense.
        const bool has = m->bestSolution() != nullptr;
        minimised = has ? m->getMinimizationObjValue() / control_->cost_scale : inf;
        const double bound = proven_bound(control_->root_bound, minimised);
        // Without an incumbent: the worst value of the model's sense.
        out.objective_function_value = control_->sense * minimised;
        out.mip_dual_bound = control_->sense * bound;
        const double p = out.objective_function_value, d = out.mip_dual_bound;
        out.mip_gap = !has ? inf : (p == d ? 0.0 : std::fabs(p - d) / std::fabs(p));
        out.mip_total_lp_iterations = m->getIterationCount();
        out.simplex_iteration_count = out.mip_total_lp_iterations;
        out.mip_node_count = m == control_->search ? m->getNodeCount() : 0;
        if (control_->poll_lp) control_->last_out = out;
    }
    bool stop_asked = false;
    switch (which) {
        case treeStatus: stop_asked = owner.ask_callback(callback_type::mip_logging, out); break;
        case solution:
        case heuristicSolution: {
            stop_asked = owner.ask_callback(callback_type::mip_solution, out);
            if (minimised < control_->best_objective) {
                control_->best_objective = minimised;
                stop_asked = owner.ask_callback(callback_type::mip_improving_solution, out) || stop_asked;
            }
            break;
        }
        // Node ends, heuristic passes, cut rounds, the end of the search.
        default: stop_asked = owner.ask_callback(callback_type::mip_interrupt, out); break;
    }
    if (stop_asked) {
        control_->stop_reason = 2;
        return stop_action;
    }
    if (found && control_->stop_reason.load(std::memory_order_relaxed) != 0) return stop;
    return noAction;
}

double proven_bound(double root_bound, double incumbent) { return std::min(root_bound, incumbent); }

bool coin_backend::ask_callback(callback_type type, const callback_output& out) {
    const int t = static_cast<int>(type);
    if (!callback_ || !started_[t]) return false;
    if (quiet_incumbents_ && (type == callback_type::mip_solution || type == callback_type::mip_improving_solution))
        return false;
    callback_input in;
    callback_(t, "", out, in, callback_data_);
    return in.user_interrupt;
}

}  // namespace bh::linhg::coin
