#pragma once
// The MaxSAT algorithm pair: the front object the manager keeps (family
// switch msat.algorithm_enable) and the implementation whose app_main reads
// the input into a MaxSAT formula, prepares it, runs the search and reports.

#include <memory>
#include <string>

#include "app/algorithm_base.h"
#include "base/bh_vector.h"
#include "framework/param_manager.h"

namespace glcs {
class StringBuffer;
}

namespace bh::sat {
class wcnf_storage;
}

namespace omsat {

class MaxSAT;
class MaxSATFormula;

class msat_algorithm final : public bh::algorithm_base {
public:
    explicit msat_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr) : algorithm_base(std::move(impl)) {}
    bool is_enabled() override;
};

class msat_algorithm_impl final : public bh::algorithm_general {
public:
    msat_algorithm_impl();
    ~msat_algorithm_impl() override;

    bool init_memory() override;
    bool init() override;
    int app_main() override;
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    static void register_params(bh::store::i_param_manager& manager);

    bool parse_input();
    // The older reader (msat.univ_wcnf_parser_use false).
    bool parseMaxSAT_old();
    uint64_t read_clause(glcs::StringBuffer& in, bh::bh_vector<int>& lits, bool cnf_mode);
    bool fill_maxsat_formula(MaxSATFormula& formula);
    // Numbers the variables of a sparse store densely in the formula (its
    // inputVarMap); false, changing nothing, for a dense one.
    bool renumber_sparse_variables(const bh::sat::wcnf_storage& store, MaxSATFormula& formula);
    bool save_witness_result(const std::string& file_name);

    const std::shared_ptr<MaxSAT>& get_search() const noexcept { return search_; }
    const std::shared_ptr<MaxSATFormula>& get_formula() const noexcept { return formula_; }

private:
    int run_main(int64_t started);
    // The run's time limit passed or a stop was requested (kept once true).
    bool run_stopped();
    // Status of a run stopped before its search answered.
    int stopped_answer(const char* what);
    // Frees the clauses the reader stored from a file once the formula holds them.
    void drop_read_clauses();
    bool create_maxsat_algorithm();
    bool create_maxsat_formula();

    std::shared_ptr<MaxSAT> search_;
    std::shared_ptr<MaxSATFormula> formula_;
    // The input came from a clause store handed in by the manager.
    bool from_store_ = false;
    // The older reader met a number it cannot hold.
    bool old_reader_failed_ = false;
    // The last clause read_clause gave ended at its terminating 0.
    bool old_clause_closed_ = false;
    // Its weight when written as a decimal number ("2.5", "1e3"); 0 for an integer.
    double old_real_weight_ = 0.0;
    // End of the run's time limit (microseconds of the framework clock, 0 for none).
    int64_t deadline_ = 0;
    bool stopped_ = false;
};

}  // namespace omsat
