/*
 * Collects variable blocks and constraint texts, then turns them into one weighted clause store.
 * init_encoder must come first: it binds the encoder to a services bundle and creates the
 * dictionary that create_variables fills and that added constraints keep a pointer to.
 * generate_cnf then takes the list of compilers through the stages in a fixed order, since offsets
 * need the template demands and clause generation needs the offsets. Failures are recorded on the
 * compiler concerned, so the others carry on, and generate_cnf gathers them into last_error and
 * its result. Entry points install the owner's services for their scope, so parameters, log and
 * worker pool come from the same bundle whichever thread calls.
 */
#include "encoder/gen/formula_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/thread_pool.h"
#include "framework/timer.h"

namespace bh::enc {

namespace {

// Encoders bound to a bundle, so that a manager going away can detach them.
std::mutex bound_lock;
// These are raw pointers guarded by bound_lock. An encoder enters the list in init_encoder and
// leaves it in its destructor or in release_encoders_of, so the list owns nothing and must not
// outlive its entries.
std::vector<formula_encoder_impl*> bound_encoders;

}  // namespace

// Leaves the bound list before anything is torn down, so release_encoders_of can no longer find an
// object that is half destroyed. The compilers are then dropped by hand while the owner's services
// are installed; left to the implicit member destruction, they would go after the scope had ended.
formula_encoder_impl::~formula_encoder_impl() {
    {
        std::lock_guard<std::mutex> guard(bound_lock);
        std::erase(bound_encoders, this);
    }
    const bh::services_use scope = use_owner();
    compilers.clear();
}

// Falls back to the calling thread's own services while the encoder is unbound or after its bundle
// has been released. The returned object has to be kept in a local for as long as the work lasts.
bh::services_use formula_encoder_impl::use_owner() const noexcept {
    return bh::services_use(owner ? owner : bh::thread_services);
}

// Works in two passes under one lock: matching encoders lose their owner, then entries without an
// owner are erased. init_encoder sets the owner before it adds an encoder, so the null entries
// found here are the ones just detached. A detached encoder can be bound again by a later
// init_encoder.
void release_encoders_of(bh::app_services* bundle) {
    if (!bundle) return;
    std::lock_guard<std::mutex> guard(bound_lock);
    for (formula_encoder_impl* e : bound_encoders) {
        if (e->owner == bundle) e->owner = nullptr;
    }
    std::erase_if(bound_encoders, [](const formula_encoder_impl* e) { return e->owner == nullptr; });
}

bool formula_encoder_impl::init_encoder(const std::string& name) {
    // Binding happens once: a repeated init_encoder keeps the first bundle and does not enter the
    // encoder in the list a second time. With no services in force it stays unbound and the next
    // call tries again.
    if (!owner) {
        if (bh::app_services* s = bh::services()) {
            owner = s;
            std::lock_guard<std::mutex> guard(bound_lock);
            bound_encoders.push_back(this);
        }
    }
    const bh::services_use scope = use_owner();
    model_name = name;
    // Compilers added earlier are not removed here and still point to the old dictionary.
    // generate_cnf compares the two pointers to refuse them.
    dictionary = std::make_shared<var_dictionary>();
    // This one-element block counts as a business variable, so code that deals with real variables
    // works with the count minus one. After declaring x[3], for example, the count is 4 and the
    // literals for x run from 1 to 3, which leaves 0 free as the clause terminator.
    dictionary->add_new_variable(bh::static_string_t<194>("dummy_var"), bh::bh_vector<int>{1});
    if (!init_params()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "formula encoder failed to initialize.");
        return false;
    }
    // A metrics store is attached when the metrics level asks for one.
    uint8_t level = none;
    const std::string level_text = read_string(params::metrics_log_level);
    if (!metric_level_from_text(level_text, level))
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Unknown metrics level <%s>: no metrics are recorded",
               level_text);
    if (level == none) {
        // The store is replaced only when the level changes, so a repeated init_encoder at the
        // same level goes on adding to the metrics already gathered. Compilers hold their own
        // pointer and keep the store they were added with.
        metrics.reset();
    } else if (!metrics || metrics->level != level) {
        metrics = std::make_shared<metrics_store>();
        metrics->level = level;
        metrics->stamp_start();
    }
    return true;
}

// Copies the settings into members, so later parameter changes do not reach them until the next
// init_encoder. The exception is the auxiliary name setting, which generate_cnf reads again.
bool formula_encoder_impl::init_params() {
    const bool hard_dump = read_bool(params::hard_constr_to_file);
    const bool soft_dump = read_bool(params::soft_constr_to_file);
    show_expression = read_bool(params::show_expression);
    clear_compilers = read_bool(params::clear_compiles_after_generat);
    multithreading_auto = read_bool(params::multithreading_auto);
    parse_threads = static_cast<int32_t>(read_int(params::generate_ast_threads));
    check_threads = static_cast<int32_t>(read_int(params::checking_ast_threads));
    forall_threads = static_cast<int32_t>(read_int(params::generate_forall_threads));
    template_threads = static_cast<int32_t>(read_int(params::generate_template_threads));
    constraint_threads = static_cast<int32_t>(read_int(params::generate_constraint_threads));
    // Dump files are named after the log file, so a dump without a log file name makes
    // initialization fail. A log named run.log gives run.log_hard_constr.txt and
    // run.log_soft_constr.txt. The names are set only for the dumps that are switched on.
    if (hard_dump || soft_dump) {
        bh::logs::log_manager* lm = bh::logs::current_log_manager();
        const std::string log_name = lm ? lm->get_log_file_name() : std::string();
        if (log_name.empty()) {
            BH_LOG(bh::logs::warning, bh::logs::unit_encd,
                   "Log file name is empty! Unable to create file name for hard or soft constraints.");
            return false;
        }
        if (hard_dump) hard_constr_file = log_name + "_hard_constr" + "." + "txt";
        if (soft_dump) soft_constr_file = log_name + "_soft_constr" + "." + "txt";
    }
    init_param.fill_from_param_mng();
    return true;
}

void formula_encoder_impl::create_variables(const std::string& name, const bh::bh_vector<int>& dims) {
    const bh::services_use scope = use_owner();
    if (!dictionary) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "formula encoder is not initialized.");
        return;
    }
    // The name is cut to 194 characters, the size of the fixed string, and the lookup of the
    // refusal reason below has to cut it the same way to find its key. Two names that agree in
    // their first 194 characters are therefore one name to the dictionary.
    if (!dictionary->add_new_variable(bh::static_string_t<194>(name.substr(0, 194)), dims)) {
        // The reason stays readable through get_last_error until the next generate_cnf.
        auto it = dictionary->refused.find(name.substr(0, 194));
        if (it != dictionary->refused.end()) last_error = "Variable <" + name + "> is not declared: " + it->second;
    }
    if (metrics && metrics->level != none) {
        auto m = std::make_shared<variable_metric>(bh::static_string_t<194>(name.substr(0, 194)), dims);
        m->index = static_cast<int64_t>(metrics->variable_metrics.size());
        // The element count is the product of the dimensions: {3, 4} gives 12. No dimensions gives
        // 0 rather than the empty product 1.
        int64_t count = dims.empty() ? 0 : 1;
        for (int d : dims) count *= d;
        metrics->business_vars += static_cast<int32_t>(count);
        metrics->variable_metrics.push_back(std::move(m));
    }
    if (read_bool(params::debug_mode_use)) {
        std::string joined;
        for (size_t k = 0; k < dims.size(); ++k) {
            if (k) joined += ", ";
            joined += std::to_string(dims[k]);
        }
        BH_LOG(bh::logs::info, bh::logs::unit_encd, "    add new var : %s[%s]", name, joined);
    }
}

// Builds the compiler and queues it; no parsing happens until generate_cnf. The returned pointer
// is the queued object itself, so a caller such as add_soft can still set its weight and
// parameters.
std::shared_ptr<compiler> formula_encoder_impl::add_base_constraint(type_expr kind, const std::string& text,
                                                                    const std::string& foralls) {
    const bh::services_use scope = use_owner();
    if (show_expression) {
        BH_LOG(bh::logs::notice, bh::logs::unit_encd, "expression: %s", text);
        BH_LOG(bh::logs::notice, bh::logs::unit_encd, "   foralls: %s", foralls);
    }
    auto c = std::make_shared<compiler>(kind);
    c->m_metrics = metrics;
    c->m_dictionary = dictionary;
    // The current list size serves as this constraint's number, so init has to run before the
    // push_back below.
    c->init(compilers.size(), init_param);
    c->m_text = text;
    c->m_foralls = foralls;
    if (metrics && metrics->level != none) {
        auto m = std::make_shared<constraint_metric>(text, foralls, metrics.get());
        m->id = static_cast<int64_t>(metrics->constraint_metrics.size());
        // The index is taken before the metric is appended, so it is the position the metric is
        // about to get. generate_offsets uses it to find the metric again.
        c->m_metric_index = metrics->constraint_metrics.size();
        ++metrics->number_of_constraints;
        metrics->constraint_metrics.push_back(std::move(m));
    }
    compilers.push_back(c);
    return c;
}

namespace {

// The store keeps weights as doubles: one that a double rounds is not taken.
void check_soft_weight(compiler& c) {
    // Doubles hold whole numbers without gaps only up to 2^53: 2^53 + 1 would be rounded to 2^53
    // and is refused, while 2^53 + 2 is held and passes. Hard constraints are not checked, as
    // their weight is not used.
    if (c.m_type == type_expr::soft && !bh::sat::weight_held_exactly(c.m_weight))
        c.fail("soft weight " + std::to_string(c.m_weight) +
               " cannot be held exactly (weights above 2^53 must be representable as doubles)");
}

}  // namespace

// A weight that is refused does not remove the constraint: it stays queued as failed, so the
// stages skip it and generate_cnf reports it and returns false. A weight of 0 is accepted but adds
// no clauses to the store.
void formula_encoder_impl::add_soft(const std::string& text, const std::string& foralls, uint64_t weight,
                                    bool minimization) {
    auto c = add_base_constraint(type_expr::soft, text, foralls);
    c->m_weight = weight;
    c->m_params.minimization = minimization;
    check_soft_weight(*c);
    force_wcnf = true;
}

// The new list is built aside and swapped in at the end, so running out of memory halfway leaves
// the old compilers untouched. A field that describes what the user added must be copied here, or
// it is lost after a failed run; results such as clauses, template data and the failed mark are
// left out on purpose.
void formula_encoder_impl::renew_compilers() {
    std::vector<std::shared_ptr<compiler>> renewed;
    renewed.reserve(compilers.size());
    for (const auto& c : compilers) {
        auto n = std::make_shared<compiler>(c->m_type);
        n->m_id = c->m_id;
        n->m_text = c->m_text;
        n->m_foralls = c->m_foralls;
        n->m_dictionary = c->m_dictionary;
        n->m_metrics = c->m_metrics;
        n->m_metric_index = c->m_metric_index;
        n->m_weight = c->m_weight;
        n->m_params = c->m_params;
        n->m_result_file = c->m_result_file;
        n->m_var_indexes_file = c->m_var_indexes_file;
        n->m_constraint_ids_file = c->m_constraint_ids_file;
        // The failed mark is not copied, so the weight is checked again; without this a refused
        // weight would pass on the next run.
        check_soft_weight(*n);
        renewed.push_back(std::move(n));
    }
    compilers.swap(renewed);
}

uint64_t formula_encoder_impl::get_business_var_count() const {
    return dictionary ? dictionary->get_element_count() : 0;
}

// Raises the parse, template and constraint thread counts and never lowers them except to the pool
// limit; the check and forall counts keep their settings. With 20 constraints on 8 hardware
// threads, p is 10, rounded up to the power of two 16, and t is max(4, 8) = 8, so parsing and
// templates get at least 8 threads and constraints at least 4.
void formula_encoder_impl::automatic_threads() {
    const uint32_t h = std::thread::hardware_concurrency();
    const size_t n = compilers.size();
    size_t p = n / 2;
    // Half the count is rounded up to a power of two only from four constraints on. A single
    // constraint gives p = 0, which must not reach the logarithm, and p = 1 is a power of two
    // already.
    if (n >= 2 && p != 1) p = static_cast<size_t>(std::pow(2.0, std::ceil(std::log(double(p)) / std::log(2.0))));
    const int32_t t = static_cast<int32_t>(std::max<size_t>(h / 2, p / 2));
    parse_threads = std::max(parse_threads, t);
    template_threads = std::max(template_threads, t);
    constraint_threads = std::max(constraint_threads, t / 2);
    // The pool takes at most 64 workers.
    parse_threads = std::clamp(parse_threads, 1, 64);
    template_threads = std::clamp(template_threads, 1, 64);
    constraint_threads = std::clamp(constraint_threads, 1, 64);
}

namespace {

// One stage step of one compiler; an exception fails that compiler alone, in a
// pool task (where the pool would only log it) as in the calling thread.
template <typename F>
void run_step(compiler& c, F& operation) {
    // An interrupt marks the compilers that have not failed yet and skips their work, so the rest
    // of a stage drains quickly. An earlier failure keeps its own reason, which generate_cnf tells
    // apart from the interrupt.
    if (c.m_params.interrupt.raised()) {
        if (!c.m_failed) c.fail(interrupted_reason);
        return;
    }
    try {
        operation(c);
    } catch (const std::exception& e) {
        c.fail(std::string("exception: ") + e.what());
    } catch (...) {
        c.fail("unknown exception");
    }
}

// The worker pool that every stage of every encoder of the services in use shares.
bh::threads::bhthread_pool& shared_pool() { return *bh::threads::current_thread_manager()->get_thread_pool(); }

}  // namespace

// The stages share this driver. Returning only after the group is finished is what lets the tasks
// hold the operation by reference, and it gives the next stage complete results from this one.
// Steps run in no fixed order when there are several workers, so an operation may touch only its
// own compiler or data that is protected.
template <typename F>
int64_t formula_encoder_impl::run_stage(int32_t threads, const char* task_prefix, F&& operation) {
    if (threads <= 1) {
        for (auto& c : compilers) run_step(*c, operation);
        return 0;
    }
    bh::threads::bhthread_pool& pool = shared_pool();
    // More workers than compilers would have nothing to do: 8 threads for 3 compilers give a width
    // of 3. An empty list or a single compiler falls through to the calling thread.
    const auto width = static_cast<uint32_t>(std::min<size_t>(size_t(threads), compilers.size()));
    if (width <= 1) {
        for (auto& c : compilers) run_step(*c, operation);
        return pool.get_finished_count();
    }
    pool.reserve(width);
    bh::threads::task_group group(width);
    for (size_t i = 0; i < compilers.size(); ++i) {
        // The task holds its own share of the compiler, so the object lives as long as the task
        // does.
        std::shared_ptr<compiler> c = compilers[i];
        pool.add_task(task_prefix + std::to_string(i), [c, &operation] { run_step(*c, operation); }, group);
    }
    pool.wait_all(group);
    return pool.get_finished_count();
}

void formula_encoder_impl::parse_all_python_constraint() {
    stage = 1;
    const int32_t t = parse_threads;
    bh::events::timer timer;
    timer.start();
    // Compilers that failed before this stage, through a refused weight or an old dictionary, are
    // passed over and keep their first reason.
    const int64_t done = run_stage(t, "parse_py_constraint_thread_", [](compiler& c) {
        if (!c.m_failed && !c.parse_python_constraint()) c.fail("parse failed");
    });
    int32_t parsed = 0;
    for (const auto& c : compilers)
        if (c->m_mission && c->m_mission->formula && !c->m_failed) ++parsed;
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d]         AST generation completed (items = %d): parsing of all python constraints completed [%s]. "
           "{threads = %d (%zd)} Duration = %s",
           stage, parsed, size_t(parsed) == compilers.size() ? "ok" : "fail", t, static_cast<ssize_t>(done),
           timer.get_duration_text());
}

void formula_encoder_impl::check_all_python_constraint() {
    stage = 2;
    const int32_t t = check_threads;
    bh::events::timer timer;
    timer.start();
    const int64_t done = run_stage(t, "check_py_constrain_thread_", [](compiler& c) {
        if (c.m_failed) return;
        if (!c.check_ast()) c.fail("counter check failed");
    });
    // Counted from the mark on each compiler rather than from finished tasks, because a task also
    // finishes when its compiler was skipped or failed.
    int32_t verified = 0;
    for (const auto& c : compilers)
        if (c->m_ast_checked) ++verified;
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d]       AST verification completed (items = %d): [%s]. {threads = %d (%zd)} Duration = %s", stage,
           verified, size_t(verified) == compilers.size() ? "ok" : "fail", t, static_cast<ssize_t>(done),
           timer.get_duration_text());
}

void formula_encoder_impl::compile_foralls() {
    stage = 3;
    const int32_t t = forall_threads;
    bh::events::timer timer;
    timer.start();
    const int64_t done = run_stage(t, "compile_foralls_thread_", [](compiler& c) {
        if (!c.m_failed) c.generate_foralls();
    });
    // Having no ranges is not a failure; the number is only reported in the log.
    int32_t non_empty = 0;
    for (const auto& c : compilers)
        if (!c->m_template_data.ranges.empty()) ++non_empty;
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d]     Foralls generation completed (items = %zd). Non-empty foralls = %d. {threads = %d (%zd)} "
           "Duration = %s",
           stage, compilers.size(), non_empty, t, static_cast<ssize_t>(done), timer.get_duration_text());
}

// Must be finished for the whole list before generate_offsets, which adds up the auxiliary
// variable demand of each template.
void formula_encoder_impl::compile_templates() {
    stage = 4;
    const int32_t t = template_threads;
    bh::events::timer timer;
    timer.start();
    const int64_t done = run_stage(t, "compile_templates_thread_", [](compiler& c) {
        if (!c.m_failed) c.compile();
    });
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d]   Templates generation completed (items = %zd). {threads = %d (%zd)} Duration = %s", stage,
           compilers.size(), t, static_cast<ssize_t>(done), timer.get_duration_text());
}

// Gives each constraint its own range of auxiliary variables by a running sum, in the calling
// thread because each offset depends on those before it. Demands of 5, 3 and 7 give offsets 0, 5
// and 8. Returning false makes generate_cnf skip clause generation and the store.
bool formula_encoder_impl::generate_offsets() {
    stage = 5;
    if (compilers.empty()) return true;
    bh::events::timer timer;
    timer.start();
    offsets.push_back(0);
    const size_t n = compilers.size();
    const float x = static_cast<float>(n - 1);
    int64_t sum = 0;
    int32_t printed = 0;
    const bool timed = metrics && metrics->level >= generation_detail;
    bh::events::timer each;
    // Each turn sets the offset of the following compiler, so the loop stops one short and the
    // last demand is added after it. With one compiler it does not run, and the division by x = 0
    // is never reached.
    for (size_t d = 0; d + 1 < n; ++d) {
        if (timed) each.start();
        // A failed compiler takes no variables, so the one after it gets the same offset. The sum
        // is 64 bits wide, so passing the 32-bit limit is seen before the value is narrowed.
        sum += compilers[d]->m_failed ? 0 : compilers[d]->m_template_data.demand;
        if (sum > INT32_MAX) {
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "formula encoder : auxiliary variables exceed the 32-bit range.");
            last_error = "auxiliary variables exceed the 32-bit range";
            return false;
        }
        offsets.push_back(static_cast<uint32_t>(sum));
        compilers[d + 1]->m_template_data.offset = static_cast<int32_t>(sum);
        const int32_t pct = static_cast<int32_t>(static_cast<float>(d) / x * 100.0f);
        if (pct > printed) {
            printed = pct;
            BH_LOG(bh::logs::info, bh::logs::unit_encd, "%d %%", pct);
        }
        if (timed) {
            each.stop();
            if (auto m = metrics->get_constraint_metric(compilers[d + 1]->m_metric_index))
                m->time_generated_offsets = static_cast<uint64_t>(each.elapsed_us());
        }
    }
    // Auxiliary variables share the number space with the business variables, and literals are
    // signed 32-bit values, so the total of both has to fit as well.
    const int64_t last = compilers.back()->m_failed ? 0 : compilers.back()->m_template_data.demand;
    if (sum + last + int64_t(get_business_var_count()) > INT32_MAX) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "formula encoder : auxiliary variables exceed the 32-bit range.");
        last_error = "auxiliary variables exceed the 32-bit range";
        return false;
    }
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd, "[%d]     Offsets generation completed (items = %zd). Duration = %s",
           stage, n, timer.get_duration_text());
    return true;
}

void formula_encoder_impl::generate_constraints() {
    stage = 6;
    const int32_t t = constraint_threads;
    if (compilers.empty()) return;
    bh::events::timer timer;
    timer.start();
    // With as many compilers as stage threads, the stage already keeps every
    // thread busy: iterations then run in their compiler's task.
    const bool nested = t > 1 && compilers.size() >= size_t(t);
    const int64_t done = run_stage(t, "gen_constraint_thread_", [nested](compiler& c) {
        // Keeps a compiler from splitting its iterations over a pool that is already full. With 8
        // stage threads, 20 compilers run one task each, while 3 compilers keep their own thread
        // setting and can split their work.
        if (nested) c.m_params.constraint_threads = 1;
        if (!c.m_failed) c.generate_all_constraints();
    });
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d] Constraints generation completed (items = %d). {threads = %d (%zd)} Duration = %s", stage,
           static_cast<int>(compilers.size()), t, static_cast<ssize_t>(done), timer.get_duration_text());
}

// Merges the clauses of the compilers that did not fail into a new store, in the calling thread
// and in the order they were added. Soft weights are checked first, so a constraint that is
// refused for its weight leaves none of its clauses behind. A store is also built when some
// constraints failed; only the result of generate_cnf says whether it is complete.
void formula_encoder_impl::build_cnf_storage() {
    stage = 7;
    if (read_bool(params::debug_mode_use)) {
        // Every serial number up to the largest must have its name.
        std::shared_ptr<bh::var_mapping> mapping = dictionary->get_var_mapping();
        mapping->build_inverse_map();
        if (!mapping->check_inverse_map())
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Invalid inverse map in var dictionary");
    }
    bh::events::timer timer;
    timer.start();
    // The soft weights, each once per soft clause, sum to at most what a
    // MaxSAT run takes; a constraint that would pass it adds nothing.
    uint64_t weight_sum = 0;
    for (const auto& c : compilers) {
        if (c->m_failed || c->m_type != type_expr::soft || c->m_weight == 0) continue;
        uint64_t count = 0;
        size_t length = 0;
        // Clauses lie one after another, each ended by 0. Empty ones are not counted, just as they
        // are not inserted below: 1 -2 0 0 3 0 is two clauses.
        for (int32_t l : c->m_clauses) {
            if (l != 0) {
                ++length;
                continue;
            }
            if (length) ++count;
            length = 0;
        }
        if (count == 0) continue;
        const uint64_t room = bh::sat::soft_weight_sum_max - weight_sum;
        // Compares by division because the product of weight and count could overflow. With room
        // for 10 and a weight of 3, three clauses fit and a fourth is refused. Zero weights were
        // skipped above, so the divisor is never 0.
        if (c->m_weight > room || count > room / c->m_weight) {
            c->fail("the soft weights sum beyond 2^63 - 2 (" + std::to_string(bh::sat::soft_weight_sum_max) +
                    ") with this constraint's " + std::to_string(count) + " soft clause" + (count == 1 ? "" : "s") +
                    " of weight " + std::to_string(c->m_weight));
            continue;
        }
        weight_sum += c->m_weight * count;
    }
    auto store = std::make_shared<bh::sat::wcnf_storage>();
    store->set_model_name(model_name);
    size_t total = 0;
    for (const auto& c : compilers)
        if (!c->m_failed)
            total += (c->m_type == type_expr::hard ? c->m_clauses.size() : 0) + c->m_hard_clauses.size();
    // The witness part counts two entries per literal, as each becomes a unit clause of the
    // literal and its closing 0.
    store->reserve_input_lits(total + another_witness.size() * 2);
    std::vector<int32_t> clause;
    for (const auto& c : compilers) {
        if (c->m_failed) continue;
        if (c->m_type == type_expr::hard) {
            // Hard clauses arrive sorted by variable.
            for (int32_t l : c->m_clauses) store->add_int(l);
        } else if (c->m_type == type_expr::soft) {
            // A soft constraint's relaxed clauses are hard.
            if (c->m_weight != 0)
                for (int32_t l : c->m_hard_clauses) store->add_int(l);
            clause.clear();
            for (int32_t l : c->m_clauses) {
                if (l != 0) {
                    clause.push_back(l);
                    continue;
                }
                // The whole constraint's weight goes on each of its clauses, which is why the sum
                // above multiplies by the clause count.
                if (!clause.empty() && c->m_weight != 0)
                    store->insert_soft_clause(bh::sat::soft_clause(static_cast<double>(c->m_weight), clause));
                clause.clear();
            }
        }
    }
    auto add_hard = [&](int32_t l) {
        store->add_int(l);
        store->add_int(0);
    };
    const uint64_t b = get_business_var_count();
    // Fixes business variables to the given witness with hard unit clauses. Zeros and numbers from
    // the business count upwards are left out, so auxiliary variables stay free. The value is
    // widened before abs because the smallest 32-bit integer has no positive counterpart.
    for (int32_t l : another_witness)
        if (l != 0 && uint64_t(std::abs(int64_t(l))) < b) add_hard(l);
    // Soft clauses are held apart from the hard literal stream, so their literals are searched
    // separately; a variable that occurs only in a soft clause would otherwise be missing from the
    // count.
    uint64_t max_var = store->get_received_variable_max_value();
    for (const auto& sc : store->get_soft_clauses())
        for (int32_t l : sc.lits) max_var = std::max<uint64_t>(max_var, uint64_t(std::abs(int64_t(l))));
    store->set_variable_count(max_var);
    store->set_clause_count(store->get_all_clause_count());
    // Published only once it is filled: an exception earlier in this stage leaves the previous
    // store in place.
    clause_store = store;
    timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "[%d] CNF storage generation completed (items = %zd): max vars = %zd. Duration = %s", stage,
           compilers.size(), static_cast<ssize_t>(max_var), timer.get_duration_text());
}

// Returns true only if no stage threw, no constraint failed and no interrupt was raised.
// Constraint failures do not stop the run, so one call can report several of them, while
// last_error keeps the first reason set.
bool formula_encoder_impl::generate_cnf() {
    const bh::services_use scope = use_owner();
    last_error.clear();
    if (!dictionary) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "formula encoder is not initialized.");
        last_error = "formula encoder is not initialized";
        return false;
    }
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "--------------------------------------------------------------------------- [formula encoder starts]");
    BH_LOG(bh::logs::notice, bh::logs::unit_encd, "formula encoder : CNF generation is starting.");
    if (multithreading_auto) automatic_threads();
    // Read when generation starts, like the other per-iteration settings.
    init_param.create_aux_names = read_bool(params::create_aux_var_names);
    // Compilers took their parameters when they were added, so settings meant for this run have to
    // be handed to them before the first stage starts.
    for (const auto& c : compilers) {
        c->m_params.create_aux_names = init_param.create_aux_names;
        c->m_params.interrupt = interrupt;
    }
    bh::events::timer timer;
    timer.start();
    // Constraints added before the last init_encoder name blocks that are gone:
    // numbered with the old serial numbers, their clauses would name other elements.
    for (const auto& c : compilers)
        if (c->m_dictionary != dictionary)
            c->fail("added before the last init_encoder: the variable blocks it was written for are gone");
    // The inverse map of a large dictionary takes as long as the parse: with
    // several threads it is built beside stages 1 to 4, which do not read it,
    // and is complete before generation adds auxiliary names.
    std::shared_ptr<bh::var_mapping> mapping = dictionary->get_var_mapping();
    bh::threads::task_group beside;
    if (parse_threads > 1 && mapping->get_serial_count() > 4096) {
        bh::threads::bhthread_pool& pool = shared_pool();
        // One worker more than the parse stage can use, so that the map build does not take a
        // thread away from parsing.
        pool.reserve(static_cast<uint32_t>(std::min<size_t>(size_t(parse_threads), compilers.size()) + 1));
        pool.add_task("build_inverse_map", [mapping] { mapping->build_inverse_map(); }, beside);
    } else {
        mapping->build_inverse_map();
    }
    bool ok = true;
    try {
        parse_all_python_constraint();
        check_all_python_constraint();
        compile_foralls();
        compile_templates();
        // Waits only if the map build was queued. It has to end before generate_constraints, which
        // changes the same mapping when auxiliary names are on.
        if (beside.pool) beside.pool->wait_all(beside);
        if (!generate_offsets()) {
            ok = false;
        } else {
            generate_constraints();
            build_cnf_storage();
            if (metrics) metrics->run_if(generation_info, [this] { metrics->summarize(); });
        }
    } catch (const std::exception& e) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Exception: %s", e.what());
        last_error = std::string("Exception: ") + e.what();
        ok = false;
    } catch (...) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Unknown exception: %d", 0);
        last_error = "Unknown exception";
        ok = false;
    }
    // Replaces any reason set earlier: for the caller the run ended because of the interrupt.
    if (interrupt.raised()) {
        // The constraints left are cut short: none names the interrupt as its own fault.
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "formula encoder : CNF generation interrupted.");
        last_error = interrupted_reason;
        ok = false;
    }
    size_t failed = 0;
    for (const auto& c : compilers) {
        // Constraints cut short by the interrupt are neither counted nor logged, so the list shows
        // only failures of their own.
        if (!c->m_failed || c->m_fail_reason == interrupted_reason) continue;
        ++failed;
        if (!c->m_fail_reason.empty())
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Constraint [%zd]: %s", static_cast<ssize_t>(c->m_id),
                   c->m_fail_reason);
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Constraint [%zd] failed: %s", static_cast<ssize_t>(c->m_id),
               c->m_text);
        if (last_error.empty())
            last_error = "Constraint [" + std::to_string(c->m_id) + "] failed: " + c->m_text +
                         (c->m_fail_reason.empty() ? std::string() : " (" + c->m_fail_reason + ")");
    }
    if (failed) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "formula encoder : %zd of %zd constraints failed.",
               static_cast<ssize_t>(failed), static_cast<ssize_t>(compilers.size()));
        ok = false;
    }
    timer.stop();
    if (!ok) {
        // A run that failed (out of memory, interrupted, a constraint refused)
        // keeps the constraints it was given, so that a later generate_cnf
        // compiles them all again: dropping them would let that run answer
        // True with none of them in its store.
        try {
            renew_compilers();
        } catch (const std::bad_alloc&) {
            // kept as they are: the failed ones answer False again with their reasons
        }
    } else if (clear_compilers) {
        compilers.clear();
    }
    BH_LOG(bh::logs::notice, bh::logs::unit_encd, "formula encoder : CNF generation completed. Duration = %s",
           timer.get_duration_text());
    BH_LOG(bh::logs::info, bh::logs::unit_encd,
           "------------------------------------------------------------------------- [formula encoder finished]");
    return ok;
}

// Compares the two witnesses on the business variables only; values for auxiliary variables may
// differ. The sizes must still be equal, and two empty witnesses agree if nothing but the dummy
// variable is declared.
bool formula_encoder_impl::check_another_witness() {
    const bh::services_use scope = use_owner();
    if (!dictionary) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "formula encoder is not initialized.");
        return false;
    }
    const uint64_t b = get_business_var_count();
    if (witness.size() != another_witness.size()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Count witness cpp != python");
        return false;
    }
    // The test for 0 comes first because the count is unsigned and b - 1 would wrap round. The
    // second test keeps the range compared below inside the witness.
    if (b == 0 || b - 1 > witness.size()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Number of business var cpp (%zd) > witness cpp size (%zd)",
               static_cast<ssize_t>(b), static_cast<ssize_t>(witness.size()));
        return false;
    }
    if (another_witness.empty()) return true;
    if (!std::equal(witness.begin(), witness.begin() + static_cast<std::ptrdiff_t>(b - 1), another_witness.begin())) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Witness python != witness cpp");
        return false;
    }
    return true;
}

bool formula_encoder_impl::run_print(const std::string& file_name) {
    const bh::services_use scope = use_owner();
    if (file_name.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "run print: Eval (python) file name is empty.");
        return false;
    }
    bh::app_services* s = bh::services();
    std::shared_ptr<bh::fs::i_file> file = s ? s->file_system.open_read_file(file_name) : nullptr;
    const uint64_t size = file && file->is_open() ? file->get_file_size() : 0;
    if (size == 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Unable to open and read eval(python) file: <%s>", file_name);
        return false;
    }
    // Read by pieces up to the size: a size the reads do not reach (a
    // directory, a file that shrank, a file of the kernel's) is not taken.
    std::string text;
    char piece[1 << 16];
    while (text.size() < size) {
        // Asks for no more than is left, so a file that grows meanwhile cannot push the text past
        // the size taken at the start.
        const uint64_t got = file->read_buf(piece, std::min<uint64_t>(sizeof piece, size - text.size()));
        if (got == 0) break;
        text.append(piece, static_cast<size_t>(got));
    }
    if (text.size() != size || text.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Unable to read all data from eval(python) file: <%s>",
               file_name);
        return false;
    }
    // A temporary compiler that is not put in the list, so running the text neither becomes a
    // constraint nor changes what generate_cnf will compile. It shares the dictionary, which lets
    // the text use the declared variables.
    compiler c(type_expr::hard);
    c.init(0, init_param);
    c.m_dictionary = dictionary;
    return c.create_mission(text);
}

// Drops constraints and results but keeps the dictionary, settings and metrics, so new constraints
// can be added for the same variables without another init_encoder. The store is emptied in place,
// which others holding a pointer to it will notice.
void formula_encoder_impl::reset() {
    const bh::services_use scope = use_owner();
    if (clause_store) clause_store->reset_data();
    compilers.clear();
    another_witness.clear();
    offsets.clear();
}

void formula_encoder_impl::append_hard_constraint_str_to_file(const std::string& text, const std::string& foralls) {
    const bh::services_use scope = use_owner();
    util::append_text_to_file(hard_constr_file, text + "\n" + foralls + "\n");
}

// Writes a record of four parts, each ended by a line break: text, foralls, weight, then the
// direction. The hard form has only the first two, so the files have different layouts.
void formula_encoder_impl::append_soft_constraint_str_to_file(const std::string& text, const std::string& foralls,
                                                              uint64_t weight, bool minimization) {
    const bh::services_use scope = use_owner();
    util::append_text_to_file(soft_constr_file, text + "\n" + foralls + "\n" + bh::sat::weight_to_string(weight).c_str() +
                                                    "\n" + (minimization ? "min = true" : "min = false") + "\n");
}

void formula_encoder_impl::add_to_file_constraint(const std::string& file_name, const std::string& text,
                                                  const std::string& foralls) {
    const bh::services_use scope = use_owner();
    util::append_text_to_file(file_name, text + "\n" + foralls + "\n");
}

}  // namespace bh::enc
