/*
 * Supplies the default life cycle of an algorithm implementation, and the front object's queries
 * that forward to it. A front without an implementation answers with a null pointer or a fixed
 * name, so callers need not test for one first.
 */
#include "app/algorithm_base.h"

#include <new>

#include "framework/log.h"

namespace bh {

namespace {
// Kept for the whole process because get_algorithm_name returns a reference to it.
const std::string no_name_text = "no_name";
}

bool algorithm_general::init_memory() {
    cnf_parser_.reset();
    // The nothrow form turns a failed allocation of the parser into a null pointer, which the test
    // below reports as false.
    cnf_parser_ = std::shared_ptr<sat::cnf_parser>(new (std::nothrow) sat::cnf_parser());
    if (!cnf_parser_) {
        BH_LOG_CORE(logs::error, "Memory allocation error for CNF parser in algorithm: <%s>", short_name_);
        return false;
    }
    return true;
}

bool algorithm_general::init() {
    set_initialized(true);
    return true;
}

int algorithm_general::app_main() {
    result_status_ = result_status::unknown;
    return 0;
}

void algorithm_general::release() { set_initialized(false); }

void algorithm_general::show_start_info() const {
    static const std::string line(80, '~');
    BH_LOG_CORE(logs::info, "%s", line);
    BH_LOG_CORE(logs::notice, "   %s version : %s", short_name_, get_version());
}

void algorithm_general::show_finish_info() const {
    BH_LOG_CORE(logs::notice, "%s result cod : %d (%s)", short_name_, static_cast<int>(result_status_),
                lp_status_name(result_status_));
}

algorithm_base::~algorithm_base() {
    // Other owners may still share the implementation; releasing it first leaves it marked not
    // initialised for them.
    if (impl_) impl_->release();
    impl_.reset();
}

const std::string& algorithm_base::get_algorithm_name() const noexcept {
    return impl_ ? impl_->get_short_name() : no_name_text;
}

std::shared_ptr<wit::witness_data> algorithm_base::get_witness_data() const {
    return impl_ ? impl_->get_witness_data() : nullptr;
}

std::shared_ptr<lp::lp_storage> algorithm_base::get_lp_storage() const {
    return impl_ ? impl_->get_lp_storage() : nullptr;
}

std::shared_ptr<lp::lp_solution> algorithm_base::get_lp_solution() const {
    return impl_ ? impl_->get_lp_solution() : nullptr;
}

}  // namespace bh
