// The manager class, the module attributes infin and no_index and the
// module log functions.

#include <Python.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/enums.h"
#include "bindings/store_guard.h"
#include "framework/stop_request.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "encoder/gen/formula_encoder.h"
#include "model/witness_interpreter.h"
#include "module/base_factory.h"

namespace bh::py {

namespace {

// Identity of the interpreter's main thread, the only one that runs signal handlers.
unsigned long main_thread_ident = 0;

// SIGINTs the process received since the module was loaded. The handler the
// module puts before the interpreter's counts them, then calls the
// interpreter's, so a run in any thread sees Ctrl-C.
std::atomic<uint64_t> sigint_count{0};
std::atomic<void (*)(int)> chained_sigint{nullptr};
std::atomic<void (*)(int, siginfo_t*, void*)> chained_sigint_action{nullptr};

void on_sigint(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    sigint_count.fetch_add(1, std::memory_order_relaxed);
    if (auto* action = chained_sigint_action.load(std::memory_order_acquire)) {
        action(sig, info, context);
    } else if (auto* handler = chained_sigint.load(std::memory_order_acquire)) {
        handler(sig);
    }
    errno = saved;
}

// Puts the counting handler before the one installed now, unless it is there
// already or SIGINT is ignored or left to its default (which ends the process).
// Python code that sets its own handler later replaces it: every run puts it
// back, chained to the new one.
void chain_sigint() {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    struct sigaction now {};
    if (sigaction(SIGINT, nullptr, &now) != 0) return;
    const bool info = (now.sa_flags & SA_SIGINFO) != 0;
    if (info && now.sa_sigaction == &on_sigint) return;
    if (!info && (now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL)) return;
    chained_sigint_action.store(info ? now.sa_sigaction : nullptr, std::memory_order_release);
    chained_sigint.store(info ? nullptr : now.sa_handler, std::memory_order_release);
    struct sigaction mine = now;
    mine.sa_flags = (now.sa_flags & ~SA_RESETHAND) | SA_SIGINFO;
    mine.sa_sigaction = &on_sigint;
    sigaction(SIGINT, &mine, nullptr);
}

// Manager calls going on without the interpreter lock, in any thread, and
// the managers among them whose run goes on. At the interpreter's exit (after
// the non-daemon threads were joined) the runs are stopped, and every such
// call is waited for until its thread holds the lock again: a thread taking
// it back later would be ended inside the engine.
std::mutex live_lock;
std::condition_variable live_ended;
std::vector<base_factory*> live_runs;
size_t live_calls = 0;
bool exiting = false;

// Lets the interpreter lock go for the scope of a manager call, counted as
// live. Once the interpreter exits, no call starts in another thread.
class engine_call {
public:
    engine_call() : engine_call(nullptr) {}
    explicit engine_call(base_factory* running) : running_(running) {
        {
            const std::lock_guard<std::mutex> guard(live_lock);
            if (exiting && PyThread_get_thread_ident() != main_thread_ident)
                throw std::runtime_error("the interpreter is exiting: no manager call starts in another thread");
            ++live_calls;
            if (running_) {
                live_runs.push_back(running_);
                if (exiting) running_->hold_stop();
            }
        }
        state_ = PyEval_SaveThread();
    }
    ~engine_call() {
        PyEval_RestoreThread(state_);
        {
            const std::lock_guard<std::mutex> guard(live_lock);
            --live_calls;
            if (running_) live_runs.erase(std::find(live_runs.begin(), live_runs.end(), running_));
        }
        live_ended.notify_all();
    }
    engine_call(const engine_call&) = delete;
    engine_call& operator=(const engine_call&) = delete;

private:
    base_factory* running_;
    PyThreadState* state_ = nullptr;
};

// Registered with atexit when the module loads.
void stop_live_runs() {
    const pyb::gil_scoped_release release;
    std::unique_lock<std::mutex> guard(live_lock);
    exiting = true;
    for (base_factory* f : live_runs) f->hold_stop();
    live_ended.wait(guard, [] { return live_calls == 0; });
}

// Looks for a SIGINT during a run. In the main thread the interpreter's
// handler runs first: its exception (KeyboardInterrupt for Ctrl-C) is kept
// for the caller. Either way the run ends as a time limit would end it.
struct signal_watch {
    bool main_thread = false;
    uint64_t seen = sigint_count.load(std::memory_order_relaxed);
    pyb::object type;
    pyb::object value;
    pyb::object trace;

    static bool check(void* context) {
        auto* self = static_cast<signal_watch*>(context);
        if (self->main_thread) {
            pyb::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                PyObject* t = nullptr;
                PyObject* v = nullptr;
                PyObject* tb = nullptr;
                PyErr_Fetch(&t, &v, &tb);
                self->type = pyb::reinterpret_steal<pyb::object>(t);
                self->value = pyb::reinterpret_steal<pyb::object>(v);
                self->trace = pyb::reinterpret_steal<pyb::object>(tb);
                return true;
            }
        }
        return sigint_count.load(std::memory_order_relaxed) != self->seen;
    }
};

// The thread threading names the main one. While threading is not loaded
// that is the thread which would load it, this one: it is read without the
// import (about a millisecond of every process).
unsigned long main_thread_id() {
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");
    if (!threading || !PyModule_Check(threading)) return PyThread_get_thread_ident();
    return pyb::reinterpret_borrow<pyb::object>(threading).attr("main_thread")().attr("ident").cast<unsigned long>();
}

int run_manager(base_factory& f) {
    // Destroyed after the lock is taken back.
    signal_watch watch;
    watch.main_thread = PyThread_get_thread_ident() == main_thread_ident;
    chain_sigint();
    app_services* bundle = f.get_services();
    int result = 0;
    {
        const engine_call call(&f);
        if (bundle) {
            const stop_hook_scope hook(bundle->run_stop, &signal_watch::check, &watch);
            result = f.run();
        } else {
            result = f.run();
        }
    }
    if (watch.type) {
        PyErr_Restore(watch.type.release().ptr(), watch.value.release().ptr(), watch.trace.release().ptr());
        throw pyb::error_already_set();
    }
    // The stop hook may have seen the SIGINT from an engine thread, where the
    // interpreter's handler cannot run: the main thread runs it now, so the
    // caller gets its exception rather than a status followed by a late one.
    if (watch.main_thread && sigint_count.load(std::memory_order_relaxed) != watch.seen &&
        PyErr_CheckSignals() != 0)
        throw pyb::error_already_set();
    return result;
}

// The manager as Python creates it: a run, which goes on without the
// interpreter lock, hands its result to the witness interpreter with the lock
// held, so no Python thread sees a half-applied interpreter, and holds its
// input stores for its length (taken with the lock, as every store call runs
// with it).
class python_manager final : public base_factory {
protected:
    bool apply_run_result(result_status status, algorithm_type winner) override {
        pyb::gil_scoped_acquire gil;
        return base_factory::apply_run_result(status, winner);
    }
    void hold_inputs(bool on) override {
        pyb::gil_scoped_acquire gil;
        std::vector<const void*>& held = stores_in_run();
        if (on) {
            inputs_[0] = application::get_input_cnf_storage().get();
            inputs_[1] = application::get_input_lp_storage().get();
            for (const void* store : inputs_)
                if (store) held.push_back(store);
            return;
        }
        for (const void*& store : inputs_) {
            if (!store) continue;
            const auto it = std::find(held.begin(), held.end(), store);
            if (it != held.end()) held.erase(it);
            store = nullptr;
        }
    }

private:
    const void* inputs_[2] = {};
};

// The entries of init and set_params name files ("c", "cnf", "lp", the log
// and input file parameters): a value holding a NUL is refused, naming its key.
void check_entry_texts(const text_mapping& entries) {
    for (const auto& [key, value] : entries.entries) {
        if (value.find('\0') == std::string::npos) continue;
        const std::string what = "the value of '" + key + "'";
        check_file_name(value, what.c_str());
    }
}

}  // namespace

std::vector<const void*>& stores_in_run() noexcept {
    static std::vector<const void*> stores;
    return stores;
}

void check_store_free(const void* store) {
    const std::vector<const void*>& held = stores_in_run();
    if (std::find(held.begin(), held.end(), store) != held.end())
        throw std::runtime_error(
            "the store is in use by a running manager: it can be read or changed when the run ends");
}

const std::atomic<uint64_t>& sigint_counter() { return sigint_count; }
void watch_sigint() { chain_sigint(); }
bool on_main_thread() { return PyThread_get_thread_ident() == main_thread_ident; }

void define_manager(pyb::module_& m) {
    detail::load_abstract_classes();
    main_thread_ident = main_thread_id();
    chain_sigint();
    pyb::module_::import("atexit").attr("register")(pyb::cpp_function(&stop_live_runs));

    // A run goes on without the interpreter lock, so other Python threads
    // keep running; every operation of the manager waits for a run to end,
    // and does so without the lock too.
    using release_gil = pyb::call_guard<engine_call>;

    pyb::class_<base_factory>(m, "manager")
        .def(pyb::init([] { return static_cast<base_factory*>(new python_manager()); }))
        .def("init",
             [](base_factory& f, const text_mapping& args) {
                 check_entry_texts(args);
                 return f.init(args.entries);
             },
             release_gil())
        .def("set_params",
             [](base_factory& f, const text_mapping& params) {
                 check_entry_texts(params);
                 return f.set_params(params.entries);
             },
             release_gil())
        .def("set_params_from_json", &base_factory::set_params_from_json, release_gil())
        .def("save_config_file",
             [](base_factory& f, const std::string& name, bool show_param_help) {
                 check_file_name(name);
                 return f.save_config_file(name, show_param_help);
             },
             pyb::arg("config_file_name"), pyb::arg("show_param_help") = false, release_gil())
        .def("set_cnf_file",
             [](base_factory& f, const std::string& name) {
                 check_file_name(name);
                 f.set_cnf_file(name);
             },
             release_gil())
        .def("set_lp_file",
             [](base_factory& f, const std::string& name) {
                 check_file_name(name);
                 f.set_lp_file(name);
             },
             release_gil())
        .def("get_input_cnf_storage", &base_factory::get_input_cnf_storage, release_gil())
        .def("set_input_cnf_storage", &base_factory::set_input_cnf_storage, release_gil())
        .def("get_input_lp_storage", &base_factory::get_input_lp_storage, release_gil())
        .def("set_input_lp_storage", &base_factory::set_input_lp_storage, release_gil())
        .def("get_lp_storage", &base_factory::get_lp_storage, release_gil())
        .def("get_lp_solution", &base_factory::get_lp_solution, release_gil())
        .def("run", &run_manager)
        .def("get_witness_data", &base_factory::get_witness_data, release_gil())
        .def("get_witness_interpreter", &base_factory::get_witness_interpreter, release_gil())
        .def("set_witness_interpreter", &base_factory::set_witness_interpreter, release_gil())
        .def("get_formula_encoder", &base_factory::get_formula_encoder)
        .def("create_formula_encoder", &base_factory::create_formula_encoder)
        .def("use_witness_interpreter", &base_factory::use_witness_interpreter, release_gil())
        .def("stop", &base_factory::stop, release_gil())
        // Beside the table: whether an algorithm ran in the last run, and its status.
        .def("has_run", &base_factory::has_run, release_gil())
        .def("run_status", &base_factory::run_status, release_gil());

    m.attr("infin") = std::numeric_limits<double>::infinity();
    m.attr("no_index") = pyb::int_(std::numeric_limits<uint64_t>::max());

    m.def("log", &base_factory::log);
    m.def("logl", [](const std::string& text, log_level level) { base_factory::logl(text, to_engine(level)); });
    m.def("log_encoder",
          [](const std::string& text, log_level level) { base_factory::log_py_encoder(text, to_engine(level)); });
}

}  // namespace bh::py
