/*
 * Runs one SCIP instance from a library loaded at run time: it resolves the functions, creates the
 * solver, passes parameters on, reads a model, solves it and releases everything. init() has to
 * succeed first, since the later steps work on the instance and function table it leaves behind.
 * Failures are logged and come back as false or as an unknown status. SCIP's messages arrive
 * through C callbacks that carry only a handler pointer; a list shared by all wrappers and guarded
 * by a mutex leads from there to the right wrapper, which joins the fragments into log lines.
 */
#include "lp/scip/binding/scip_wrapper.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/scip/bridge/sc_bh_converter.h"

namespace scipa {

namespace {

constexpr auto unit = bh::logs::unit_scip;

// Version of the SCIP interface the adapter is made for.
constexpr int link_major = 10, link_minor = 0, link_tech = 1, link_build = 156;

// The 70 names in the order they are resolved.
constexpr const char* entry_point_names[] = {
#define SCIPA_NAME(name, result, args) #name,
    SCIPA_ENTRY_POINTS(SCIPA_NAME)
#undef SCIPA_NAME
};
static_assert(sizeof(entry_point_names) / sizeof(entry_point_names[0]) == api::entry_point_count);

// Handlers made by live wrappers; the callbacks find their wrapper here.
struct handler_link {
    // Neither pointer is owned; the handler's address serves only as a key and is not followed.
    api::SCIP_MESSAGEHDLR* handler;
    scip_wrapper* wrapper;
};
// Guards the list only, not the wrapper that a lookup returns; that wrapper has to outlive the
// callback using it.
std::mutex handler_mutex;
std::vector<handler_link> handler_links;

// Keeps one entry per handler. If the library hands out an address that is still listed, the entry
// is redirected, so a lookup cannot find an old wrapper first.
void link_handler(api::SCIP_MESSAGEHDLR* handler, scip_wrapper* wrapper) {
    std::lock_guard<std::mutex> lock(handler_mutex);
    for (handler_link& l : handler_links)
        if (l.handler == handler) {
            l.wrapper = wrapper;
            return;
        }
    handler_links.push_back({handler, wrapper});
}

void unlink_handler(api::SCIP_MESSAGEHDLR* handler) {
    std::lock_guard<std::mutex> lock(handler_mutex);
    for (size_t i = 0; i < handler_links.size(); ++i)
        if (handler_links[i].handler == handler) {
            // The last entry fills the gap, so removal shifts nothing but does not keep the order:
            // A, B, C without A becomes C, B.
            handler_links[i] = handler_links.back();
            handler_links.pop_back();
            return;
        }
}

scip_wrapper* wrapper_of(api::SCIP_MESSAGEHDLR* handler) {
    std::lock_guard<std::mutex> lock(handler_mutex);
    for (const handler_link& l : handler_links)
        if (l.handler == handler) return l.wrapper;
    return nullptr;
}

// The callbacks have C linkage because SCIP calls them as C functions. SCIP passes no level, so
// each one supplies the level that belongs to its slot.
extern "C" void on_scip_warning(api::SCIP_MESSAGEHDLR* h, FILE* f, const char* m) {
    print_scip_log(h, f, m, bh::logs::warning);
}
extern "C" void on_scip_dialog(api::SCIP_MESSAGEHDLR* h, FILE* f, const char* m) {
    print_scip_log(h, f, m, bh::logs::notice);
}
extern "C" void on_scip_info(api::SCIP_MESSAGEHDLR* h, FILE* f, const char* m) {
    print_scip_log(h, f, m, bh::logs::info);
}
extern "C" void on_scip_error(void* data, FILE* f, const char* m) {
    // The data is the handler given to SCIPmessageSetErrorPrinting, so errors find their wrapper
    // in the same way as other messages.
    print_scip_log(static_cast<api::SCIP_MESSAGEHDLR*>(data), f, m, bh::logs::error);
}

// The text goes in as an argument of "%s", not as the format, because SCIP's messages can contain
// percent signs.
void log_line(bh::logs::level_type level, const char* text) {
    switch (level) {
        case bh::logs::error: BH_LOG(bh::logs::error, unit, "%s", text); break;
        case bh::logs::warning: BH_LOG(bh::logs::warning, unit, "%s", text); break;
        case bh::logs::notice: BH_LOG(bh::logs::notice, unit, "%s", text); break;
        default: BH_LOG(bh::logs::info, unit, "%s", text); break;
    }
}

}  // namespace

// Some stop codes have a result that depends on the solution found: 20 gives timeout if there is
// one and unknown if not. Codes that are not listed give unknown.
bh::result_status map_scip_status(int code, bool has_best_solution) noexcept {
    switch (code) {
        case 1: return bh::result_status::optimum;
        case 2:
        case 4: return bh::result_status::unsat;
        case 3: return bh::result_status::unbounded;
        case 23: return bh::result_status::timeout;
        case 11:
        case 24: return bh::result_status::error;
        case 10:
        case 20:
        case 21:
        case 22:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30: return has_best_solution ? bh::result_status::timeout : bh::result_status::unknown;
        default: return bh::result_status::unknown;
    }
}

void report_missing_entry_point(const char* name) {
    BH_LOG(bh::logs::error, unit, "SCIP entry point <%s> is missing from the dynamic library.", name);
}

void print_scip_log(api::SCIP_MESSAGEHDLR* handler, FILE* /*file*/, const char* message,
                    bh::logs::level_type level) {
    // The test for an empty message is needed by collect_message(), which reads the character
    // before the terminator.
    if (!message || !handler || message[0] == '\0') return;
    scip_wrapper* wrapper = wrapper_of(handler);
    if (!wrapper) {
        // No wrapper is linked, so there is no buffer to join fragments in, and the piece is
        // logged as it came.
        log_line(level, message);
        return;
    }
    if (const char* line = wrapper->collect_message(message)) log_line(level, line);
}

// Appends a fragment and returns the line once it is complete, otherwise null. "gap = " returns
// null, and a following "5" with a newline returns "gap = 5".
const char* scip_wrapper::collect_message(const char* message) {
    const size_t length = std::strlen(message);
    // Text beyond the capacity is dropped: with room for 10 characters, a fragment of 14 keeps its
    // first 10. The terminator is written behind the kept text, so the buffer needs one byte more
    // than line_capacity.
    const size_t room = line_capacity - line_length_;
    const size_t kept = length < room ? length : room;
    std::memcpy(line_ + line_length_, message, kept);
    line_length_ += static_cast<uint32_t>(kept);
    line_[line_length_] = '\0';

    // The end is looked for in the message, not in the buffer, so a line is still finished when
    // its newline no longer fitted.
    const char last = message[length - 1];
    const bool ends = last == '\n' || last == '\r' || (length >= 2 && message[length - 2] == '\n');
    // A lone newline with nothing collected before it is a blank line and is not logged.
    if (line_length_ == 1 && line_[0] == '\n') {
        line_length_ = 0;
        line_[0] = '\0';
        return nullptr;
    }
    if (!ends) return nullptr;
    // The line stays readable in the buffer until the next fragment.
    line_[line_length_ - 1] = '\0';
    line_length_ = 0;
    return line_;
}

// Teardown calls into SCIP through the table, so the library must still be loaded when the wrapper
// dies.
scip_wrapper::~scip_wrapper() { destroy_scip_objects(); }

bool scip_wrapper::init_function_names(bh::library_loader& loader) {
    bool all = true;
    // A name resolved by an earlier init of the same library counts as found.
    for (const char* name : entry_point_names)
        all = (loader.has_function(name) || loader.add_function_to_map(name)) && all;
    if (!all) BH_LOG(bh::logs::warning, unit, "Not all functions from SCIP dynamic library were found.");
    return all;
}

bool scip_wrapper::init(bh::library_loader& loader) {
    if (loader.get_path().empty() || loader.get_name().empty() || !loader.is_loaded()) {
        BH_LOG(bh::logs::error, unit, "SCIP dynamic library not initialized.");
        return false;
    }
    // A second init() replaces the instance. The old one has to go first, while the table it was
    // created with is still in place.
    if (scip_) {
        BH_LOG(bh::logs::warning, unit,
               "SCIP solver is already initialized. Previous SCIP solver and its data will be deleted.");
        destroy_scip_objects();
    }
    if (!init_function_names(loader)) {
        BH_LOG(bh::logs::error, unit, "Error loading function names!");
        return false;
    }
    std::unique_ptr<api::entry_points> table(new (std::nothrow) api::entry_points());
    bool filled = table != nullptr;
    if (table) {
// The cast takes its target type from the field itself, so the signature is written only in the
// list.
#define SCIPA_FILL(name, result, args)                                                        \
    table->name = reinterpret_cast<decltype(table->name)>(loader.get_function_from_map(#name)); \
    filled = filled && table->name != nullptr;
        SCIPA_ENTRY_POINTS(SCIPA_FILL)
#undef SCIPA_FILL
    }
    table_ = std::move(table);
    if (!filled) {
        BH_LOG(bh::logs::error, unit, "Error creating SCIP function owner!");
        return false;
    }
    // The entry points outside the table: a missing one is logged by the
    // loader and reported again by the operation that needs it.
    accessors_ = api::accessors();
#define SCIPA_ACCESSOR(name, result, args) \
    if (loader.has_function(#name) || loader.add_function_to_map(#name)) \
        accessors_.name = reinterpret_cast<decltype(accessors_.name)>(loader.get_function_from_map(#name));
    SCIPA_ACCESSORS(SCIPA_ACCESSOR)
#undef SCIPA_ACCESSOR

    const api::entry_points& t = *table_;
    // The instance goes through a local variable, so scip_ is set only after SCIP reported success
    // and gave a pointer.
    api::SCIP* created = nullptr;
    int code = t.SCIPcreate(&created);
    if (code != api::okay || !created) {
        BH_LOG(bh::logs::warning, unit, "Error creating SCIP solver! (error code = %d)", code);
        scip_ = nullptr;
        return false;
    }
    scip_ = created;
    // A fresh instance has no readers, heuristics or constraint handlers; without the plugins it
    // could neither read nor solve a model.
    code = t.SCIPincludeDefaultPlugins(scip_);
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Error including default plugins of SCIP! (error code = %d)", code);
        destroy_scip_objects();
        return false;
    }
    code = t.SCIPresetParams(scip_);
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Unable to reset parameters to their default values (error code = %d)", code);
        return false;
    }
    code = t.SCIPsetHeuristics(scip_, api::setting_default, 1);
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Error setting heuristics (error code = %d)", code);
        return false;
    }
    code = t.SCIPsetPresolving(scip_, api::setting_default, 1);
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Error setting presolve strategy (error code = %d)", code);
        return false;
    }
    // Cleared before the handler is attached, so that no rest of an earlier line gets in front of
    // the first message.
    line_length_ = 0;
    line_[0] = '\0';
    // The result is not used: a solver without this handler still works, so init() goes on.
    init_scip_log_handler();
    BH_LOG(bh::logs::info, unit, "SCIP wrapper link version   : %d.%d.%d(%d)", link_major, link_minor, link_tech,
           link_build);
    BH_LOG(bh::logs::info, unit, "SCIP dynamic library version: %d.%d.%d", t.SCIPmajorVersion(), t.SCIPminorVersion(),
           t.SCIPtechVersion());
    results_ = solve_results();
    return true;
}

bool scip_wrapper::init_scip_log_handler() {
    if (!scip_ || !table_) {
        BH_LOG(bh::logs::warning, unit, "Unable to initialize log handler for SCIP: SCIP is null.");
        return false;
    }
    const api::entry_points& t = *table_;
    api::SCIP_MESSAGEHDLR* handler = nullptr;
    // Buffering is off, so text arrives in the pieces SCIP prints and is joined in
    // collect_message(). There is no free callback, because the data is this wrapper, which SCIP
    // does not own.
    const int code = t.SCIPmessagehdlrCreate(&handler, 0, nullptr, 0, &on_scip_warning, &on_scip_dialog, &on_scip_info,
                                             nullptr, reinterpret_cast<api::SCIP_MESSAGEHDLRDATA*>(this));
    if (code != api::okay || !handler) {
        BH_LOG(bh::logs::warning, unit, "Unable to initialize SCIP message handler! (error code = %d)", code);
        return false;
    }
    handler_ = handler;
    // Linked before SCIP learns of the handler, so that the first message already finds its
    // wrapper.
    link_handler(handler, this);
    // Error printing takes no instance: it holds for the whole process, and the handler set last
    // receives the errors.
    t.SCIPmessageSetErrorPrinting(&on_scip_error, handler);
    t.SCIPsetMessagehdlr(scip_, handler);
    return true;
}

bool scip_wrapper::set_scip_params() {
    if (!scip_ || !table_) return false;
    bh::app_services* s = bh::services();
    // Without application services there are no parameters to pass on, which counts as success.
    if (!s) return true;
    for (const auto& [name, value] : s->param_manager.get_raw_params()) {
        if (name.size() < 5 || name.compare(0, 5, "scip_") != 0) continue;
        // The prefix marks parameters meant for SCIP and is cut off: scip_limits/time becomes
        // limits/time.
        const std::string scip_name = name.substr(5);
        const int code = table_->SCIPsetParam(scip_, scip_name.c_str(), const_cast<char*>(value.c_str()));
        // The first refused parameter ends the loop; those set before it stay in force.
        if (code != api::okay) {
            BH_LOG(bh::logs::warning, unit, "Unable to set parameter <%s> in SCIP solver! (error code = %d)",
                   scip_name.c_str(), code);
            return false;
        }
    }
    return true;
}

bool scip_wrapper::load_model_from_file(const std::string& file_name) {
    // Reset before the checks, so a failed load does not leave the count of an earlier model.
    model_columns_ = 0;
    if (!scip_ || !table_) {
        BH_LOG(bh::logs::error, unit, "Unable to load model from file to SCIP: SCIP solver is not initialized.");
        return false;
    }
    if (file_name.empty()) {
        BH_LOG(bh::logs::error, unit, "Unable to load model to SCIP: file name is empty.");
        return false;
    }
    const api::entry_points& t = *table_;
    // With a null extension SCIP picks the reader from the file name.
    const int code = t.SCIPreadProb(scip_, file_name.c_str(), nullptr);
    if (code != api::okay) {
        BH_LOG(bh::logs::error, unit, "Unable to load model from file <%s>! (error code = %d)", file_name.c_str(),
               code);
        return false;
    }
    const int vars = t.SCIPgetNVars(scip_);
    const int conss = t.SCIPgetNConss(scip_);
    // Both counts must be positive: a file with 5 variables and no constraint is refused as empty.
    if (vars > 0 && conss > 0) return true;
    BH_LOG(bh::logs::error, unit, "SCIP model after loading is empty (vars = %d, constraints = %d).", vars, conss);
    return false;
}

bh::result_status scip_wrapper::solve() {
    if (!scip_ || !table_) {
        BH_LOG(bh::logs::warning, unit, "Unable to solve SCIP model: SCIP solver is not initialized.");
        return bh::result_status::unknown;
    }
    const api::entry_points& t = *table_;
    bh::events::timer watch;
    watch.start();
    const int code = t.SCIPsolve(scip_);
    watch.stop();
    const char* duration = bh::format_duration(static_cast<uint64_t>(watch.elapsed_us()));
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Unable to solve SCIP model! (error code = %d) Solution duration = %s", code,
               duration);
        return bh::result_status::unknown;
    }
    // SCIPgetStatus is not among the required functions, so it may be null. The solve has already
    // run by then, but without a status results_ is left as it was.
    if (!accessors_.SCIPgetStatus) {
        report_missing_entry_point("SCIPgetStatus");
        return bh::result_status::unknown;
    }
    const int status_code = accessors_.SCIPgetStatus(scip_);
    BH_LOG(bh::logs::info, unit, "     SCIP model : successfully solved in %s. Solve status = %d", duration,
           status_code);
    api::SCIP_SOL* best = t.SCIPgetBestSol(scip_);
    results_.status = map_scip_status(status_code, best != nullptr);
    results_.primal_bound = t.SCIPgetPrimalbound(scip_);
    results_.dual_bound = t.SCIPgetDualbound(scip_);
    results_.gap = t.SCIPgetGap(scip_);
    results_.lp_iterations = static_cast<int64_t>(t.SCIPgetNLPIterations(scip_));
    results_.nodes = static_cast<int64_t>(t.SCIPgetNNodes(scip_));
    // Stays infinite in the log line when no solution was found.
    double objective = std::numeric_limits<double>::infinity();
    if (best) {
        objective = t.SCIPgetSolOrigObj(scip_, best);
        // Microseconds become seconds, 2500000 giving 2.5. The time is stored only if there is a
        // solution.
        results_.solving_time = static_cast<double>(watch.elapsed_us()) / 1000000.0;
    }
    BH_LOG(bh::logs::info, unit,
           " SCIP solut res : %s (%d) {SCIP_Status = %d}: primal_bound = %f; dual_bound = %f; primal_obj_value = %f; "
           "gap = %f %%; solving_time = %s",
           bh::lp_status_name(results_.status), static_cast<int>(results_.status), status_code, results_.primal_bound,
           results_.dual_bound, objective, results_.gap * 100.0, duration);
    return results_.status;
}

const bh::lp::lp_model& scip_wrapper::get_main_lp_model() {
    // Converted on first use and kept. After a failed conversion the model is returned as it
    // stands, and the next call tries again if it is still empty. The reference points into this
    // wrapper.
    if (main_model_.is_empty()) {
        sc_bh_converter converter;
        if (!converter.convert_to_lp_model(*this, main_model_))
            BH_LOG(bh::logs::warning, unit, "Unable to get main LP model from SCIP wrapper");
    }
    return main_model_;
}

bool scip_wrapper::destroy_scip_objects() {
    // Makes a repeated call harmless, such as the destructor's after an explicit teardown.
    if (!scip_) return true;
    bool ok = true;
    if (table_) {
        const api::entry_points& t = *table_;
        // Variables and constraints are released before SCIPfree because releasing needs the live
        // instance. An error is logged and lowers the result, but the rest is still released.
        for (api::SCIP_VAR*& v : variables_) {
            if (!v) continue;
            const int code = t.SCIPreleaseVar(scip_, &v);
            if (code != api::okay) {
                BH_LOG(bh::logs::warning, unit, "Error freeing SCIP variable! (error code = %d)", code);
                ok = false;
            }
        }
        variables_.clear();
        for (api::SCIP_CONS*& c : constraints_) {
            if (!c) continue;
            const int code = t.SCIPreleaseCons(scip_, &c);
            if (code != api::okay) {
                BH_LOG(bh::logs::warning, unit, "Error freeing SCIP constraint! (error code = %d)", code);
                ok = false;
            }
        }
        constraints_.clear();
        const int code = t.SCIPfree(&scip_);
        if (code != api::okay) {
            BH_LOG(bh::logs::warning, unit, "Error freeing SCIP solver! (error code = %d)", code);
            ok = false;
        }
    }
    // Unlinked only after SCIPfree, so messages printed during the teardown still reach this
    // wrapper. Later errors that carry the old address find no entry and are logged directly.
    if (handler_) {
        unlink_handler(handler_);
        handler_ = nullptr;
    }
    // Set to null even if SCIPfree failed, so the other methods treat the wrapper as uninitialised
    // and no second attempt is made.
    scip_ = nullptr;
    line_length_ = 0;
    line_[0] = '\0';
    return ok;
}

}  // namespace scipa
