/*
 * Moves formulas, solutions and results between the solver and files or the log. Loading goes
 * through reader_, either by its own parse call or by a Parser built on it, and a loaded solution
 * is then evaluated through external_. Writing goes the other way: visitors walk external_ and
 * internal_, turn clauses or witnesses into text, and the text goes to the file system chosen in
 * one helper. Failures show in the return value and mostly in a log line too.
 */
#include "sat/cdst/front/solver.h"

#include <string>

#include "framework/app_services.h"
#include "framework/log.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "model/witness_data.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/front_reader.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;

constexpr int32_t bits(main_state s) noexcept { return static_cast<int32_t>(s); }

// The services bundle's file system, or one of our own without a bundle.
bh::fs::i_file_system& files() {
    // The bundle is looked up on each call, so one installed later takes over from the fallback,
    // which is built once on first use.
    if (bh::app_services* s = bh::services()) return s->file_system;
    static bh::fs::file_system own;
    return own;
}

}  // namespace

// --- input and output ------------------------------------------------------------

bool cd_solver::read_dimacs() {
    if (!require_valid_state()) return false;
    if (!reader_) return false;
    if (reader_->get_cnf_file_name().empty()) {
        BH_LOG(bh::logs::error, unit, "CNF file name is empty");
        return false;
    }
    // The whole state_ value is compared, so reading is allowed in exactly this state and refused
    // in any other.
    if (state_ != bits(main_state::CONFIGURING)) {
        BH_LOG(bh::logs::error, unit, "Can only read DIMACS file right after initialization");
        return false;
    }
    if (read_bool(params::univ_cnf_parser_use)) return reader_->parse_cnf_data();
    // Only the Parser route resets the cube data here; the reader's own parser has already
    // returned above.
    has_cubes_ = false;
    cubes_.clear();
    Parser parser(*this, reader_);
    return parser.init_cnf();
}

// Loads an assignment from file_name and evaluates the current formula under it. The answer
// concerns that one assignment: unsat means it did not pass the check, not that no other
// assignment could, and error means that the solver state, the reader or the parse failed.
bh::result_status cd_solver::read_solution(const std::string& file_name) {
    if (!require_valid_state() || !reader_) return bh::result_status::error;
    reader_->set_input_kind(2);
    reader_->set_solution_file_name(file_name);
    {
        Parser parser(*this, reader_);
        if (!parser.init_slt()) return bh::result_status::error;
    }
    const External& ext = *external_;
    const auto value = [&ext](int32_t lit) -> int32_t {
        const int32_t v = lit_var(lit);
        // A variable outside the table counts as 0. Otherwise the sign follows the literal: if the
        // entry for variable 5 is x, literal 5 gives x and literal -5 gives -x.
        if (v > ext.max_var || static_cast<size_t>(v) >= ext.solution_table.size()) return 0;
        const int32_t x = ext.solution_table[static_cast<size_t>(v)];
        return lit < 0 ? -x : x;
    };
    uint64_t count = 0;
    const bool ok = external_->check_assignment(value, count);
    if (ok) {
        BH_LOG(bh::logs::notice, unit, "After checking solution in <%zd> clauses result is satisfactory (%s).",
               static_cast<ptrdiff_t>(count), bh::sat_status_name(bh::result_status::sat));
        return bh::result_status::sat;
    }
    BH_LOG(bh::logs::error, unit, "After checking solution in <%zd> clauses result is unsatisfactory (%s).",
           static_cast<ptrdiff_t>(count), bh::sat_status_name(bh::result_status::unsat));
    return bh::result_status::unsat;
}

// Fills the witness object from the parameters and the solver state, then prints it. Filling comes
// before the output switches are tested, so a false return with both outputs off still leaves the
// data in witness_.
bool cd_solver::print_witness(bh::result_status status) {
    if (!witness_) {
        BH_LOG(bh::logs::error, unit, "Cdst witness data was not created.");
        return false;
    }
    bh::wit::witness_data& w = *witness_;
    w.reset_data();
    w.set_log_output(read_bool(params::witness_output));
    w.set_file_output(read_bool(params::witness_in_file));
    w.set_binary_format(read_bool(params::witness_binary_format));
    const int count = variable_count();
    w.set_variable_count(static_cast<uint64_t>(count > 0 ? count : 0));
    w.set_res_status(status);
    w.set_algorithm_name("cdst");
    if (reader_) {
        if (const auto store = reader_->get_cnf_storage(); store && !store->get_model_name().empty())
            w.set_input_file_name(store->get_model_name());
    }
    w.set_input_path(input_path_);
    const bool satisfied = state_ == bits(main_state::SATISFIED);
    // The values depend on state_, not on the status argument. Outside SATISFIED each item is just
    // the positive variable number, so variable 4 is recorded as 4.
    for (int v = 1; v <= count; ++v) w.add_witness_item(satisfied ? literal_value(v) : v);
    if ((!w.get_log_output() && !w.get_file_output()) || count == 0) return false;
    return w.print([](const char* line) { BH_LOG(bh::logs::info, unit, "%s", line); });
}

bool cd_solver::write_dimacs(const std::string& path, int least_max_var) {
    if (!require_valid_state()) return false;
    // Clauses eliminated over variables that later clauses mention go back
    // into the formula first, as before a solve.
    internal_->restore_if_needed();
    // The DIMACS header states the clause count ahead of the clauses, so one traversal counts and
    // a second one below produces the text. The clause set must not change between the two, or
    // header and body would disagree.
    ClauseCounter counter;
    if (external_->traverse_unit_clauses(counter)) internal_->traverse_clauses(counter);
    if (path.empty()) {
        BH_LOG(bh::logs::warning, unit, "File name for cd_solver.write_dimacs is empty.");
        return false;
    }
    std::shared_ptr<bh::fs::i_file> file = files().open_write_file(path);
    if (!file) {
        BH_LOG(bh::logs::warning, unit, "Failed to open DIMACS file <%s> for writing", path);
        return false;
    }
    // The caller can raise the declared variable count but not lower it below what the clauses
    // use: least_max_var 10 with largest variable 7 declares 10, while 5 with 7 declares 7.
    const int vars = least_max_var > counter.largest_variable ? least_max_var : counter.largest_variable;
    std::string header = "p cnf " + std::to_string(vars) + " " + std::to_string(counter.count) + "\n";
    if (file->write_buf(header.data(), header.size()) != header.size()) {
        BH_LOG(bh::logs::warning, unit, "Writing header <%s> to DIMACS file <%s> failed.", header, path);
        return false;
    }
    std::string body;
    ClauseStringWriter writer(body);
    if (!external_->traverse_unit_clauses(writer) || !internal_->traverse_clauses(writer)) {
        BH_LOG(bh::logs::warning, unit, "Traverse clauses failed. String: <%s>", body);
        return false;
    }
    // The close flushes the buffer: a full disk shows there.
    if (file->write_buf(body.data(), body.size()) != body.size() || !file->close()) {
        BH_LOG(bh::logs::warning, unit, "Writing all clauses to DIMACS file <%s> failed.", path);
        return false;
    }
    return true;
}

// Builds the whole text in memory before touching the file system, so a failed traversal leaves
// path as it was. Unit witnesses come first, then the others in backward order.
bool cd_solver::write_extension(const std::string& path) {
    if (!require_valid_state()) return false;
    std::string text;
    WitnessStringWriter writer(text);
    if (!external_->traverse_unit_witnesses(writer) || !external_->traverse_witnesses_backward(writer)) {
        BH_LOG(bh::logs::warning, unit, "Traverse witnesses_backward failed. String: <%s>", text);
        return false;
    }
    if (!files().write_str_to_file(path, text)) {
        BH_LOG(bh::logs::warning, unit, "Writing all witnesses to DIMACS file <%s> failed.", path);
        return false;
    }
    return true;
}

}  // namespace cdst
