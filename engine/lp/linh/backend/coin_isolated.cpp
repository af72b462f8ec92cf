// The library's QP calls in a child process. Its nonlinear primal aborts the
// process on some models (an assertion on a column's infinite bound) and
// spins inside one iteration on others, where neither its limits nor its
// events are looked at: a child that aborts ends alone, and one that outlives
// the deadline or a stop is ended, while the instance keeps its state from
// before the call.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

namespace {

// Prints nothing: the child must not reach the engine's log, whose locks
// another thread may have held when the process was copied.
class silent_handler final : public CoinMessageHandler {
public:
    silent_handler() { setLogLevel(0); }
    CoinMessageHandler* clone() const override { return new silent_handler(*this); }
    int print() override { return 0; }
};

// Ends the child's solve at the deadline, and asks nothing else: the run's
// stop request can poll a hook that takes the interpreter's lock, which the
// copied process may find held by a thread it does not have.
class deadline_events final : public ClpEventHandler {
public:
    explicit deadline_events(const deadline_type& deadline) : deadline_(deadline) {}
    ClpEventHandler* clone() const override { return new deadline_events(*this); }
    int event(Event which) override { return which == endOfIteration && deadline_.passed() ? 0 : -1; }

private:
    deadline_type deadline_;
};

// What the child hands back, after its scalars: the columns' and rows'
// values, the duals and the status array.
struct outcome_head {
    int status, secondary, iterations, columns, rows;
    double objective;
};

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, size -= static_cast<size_t>(w);
    }
    return true;
}

[[noreturn]] void child_body(int fd, ClpSimplex& clp, const std::function<void(ClpSimplex&)>& call,
                             const child_watch& watch) {
    silent_handler quiet;
    clp.passInMessageHandler(&quiet);
    int code = 0;
    try {
        const deadline_events events(watch.deadline);
        clp.passInEventHandler(&events);
        call(clp);
        const int n = clp.numberColumns(), m = clp.numberRows();
        const outcome_head head{clp.status(), clp.secondaryStatus(), clp.numberIterations(), n, m,
                                clp.objectiveValue()};
        std::vector<char> status(static_cast<size_t>(n + m), 0);
        if (clp.statusArray()) std::memcpy(status.data(), clp.statusArray(), status.size());
        const bool ok = write_all(fd, &head, sizeof head) &&
                        write_all(fd, clp.primalColumnSolution(), sizeof(double) * n) &&
                        write_all(fd, clp.primalRowSolution(), sizeof(double) * m) &&
                        write_all(fd, clp.dualRowSolution(), sizeof(double) * m) &&
                        write_all(fd, clp.dualColumnSolution(), sizeof(double) * n) &&
                        write_all(fd, status.data(), status.size());
        code = ok ? 0 : 3;
    } catch (...) {
        code = 4;
    }
    ::_exit(code);
}

}  // namespace

isolated_end run_in_child(ClpSimplex& clp, const std::function<void(ClpSimplex&)>& call, const child_watch& watch,
                          std::string& why) {
    why.clear();
    int fds[2];
    if (::pipe(fds) != 0) {
        call(clp);
        return isolated_end::done;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        // No child to be had: the call runs here.
        ::close(fds[0]);
        ::close(fds[1]);
        call(clp);
        return isolated_end::done;
    }
    if (pid == 0) {
        ::close(fds[0]);
        child_body(fds[1], clp, call, watch);
    }
    ::close(fds[1]);
    std::vector<char> data;
    char buffer[1 << 16];
    isolated_end end = isolated_end::done;
    clock_type::time_point next_poll = clock_type::now();
    // The child ends its own solve at the deadline, with the point it has:
    // it is ended a quarter of a second later.
    deadline_type last = watch.deadline;
    last.at += std::chrono::milliseconds(250);
    for (bool open = true; open;) {
        if (last.passed()) {
            end = isolated_end::deadline;
            break;
        }
        if (watch.stop && clock_type::now() >= next_poll) {
            next_poll = clock_type::now() + std::chrono::milliseconds(20);
            if (watch.stop()) {
                end = isolated_end::stopped;
                break;
            }
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 10);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) data.insert(data.end(), buffer, buffer + got);
        else if (got == 0 || errno != EINTR) open = false;
    }
    ::close(fds[0]);
    if (end != isolated_end::done) ::kill(pid, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (end != isolated_end::done) return end;
    if (WIFSIGNALED(wstatus)) {
        why = std::string("the solver library ended its process with signal ") + std::to_string(WTERMSIG(wstatus)) +
              " (" + strsignal(WTERMSIG(wstatus)) + ")";
        return isolated_end::failed;
    }
    const int n = clp.numberColumns(), m = clp.numberRows();
    const size_t want = sizeof(outcome_head) + sizeof(double) * (2 * n + 2 * m) + static_cast<size_t>(n + m);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || data.size() != want) {
        why = "the solver library's call ended without an outcome";
        return isolated_end::failed;
    }
    outcome_head head;
    const char* at = data.data();
    std::memcpy(&head, at, sizeof head);
    at += sizeof head;
    if (head.columns != n || head.rows != m) {
        why = "the solver library's call changed the model's size";
        return isolated_end::failed;
    }
    const auto take = [&at](double* to, int count) {
        if (to && count > 0) std::memcpy(to, at, sizeof(double) * count);
        at += sizeof(double) * count;
    };
    take(clp.primalColumnSolution(), n);
    take(clp.primalRowSolution(), m);
    take(clp.dualRowSolution(), m);
    take(clp.dualColumnSolution(), n);
    if (clp.statusArray()) std::memcpy(clp.statusArray(), at, static_cast<size_t>(n + m));
    else clp.copyinStatus(reinterpret_cast<const unsigned char*>(at));
    clp.setProblemStatus(head.status);
    clp.setSecondaryStatus(head.secondary);
    clp.setNumberIterations(head.iterations);
    clp.setObjectiveValue(head.objective);
    return isolated_end::done;
}

isolated_end coin_backend::run_isolated(ClpSimplex& clp, const std::function<void(ClpSimplex&)>& call,
                                        solve_control* control, std::string& why) {
    child_watch watch;
    watch.deadline = control ? control->deadline : make_deadline();
    // The callbacks are this process's to ask (they may reach the interpreter):
    // the interrupt callback is asked here while the child runs.
    watch.stop = [this, control] {
        if (run_stop_requested()) return true;
        if (!control || !control->ask_callbacks || control->mip) return false;
        callback_output out;
        out.objective_function_value = inf;
        return ask_callback(callback_type::simplex_interrupt, out);
    };
    return run_in_child(clp, call, watch, why);
}

}  // namespace bh::linhg::coin
