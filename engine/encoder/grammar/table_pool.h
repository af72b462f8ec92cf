#pragma once
// Prediction tables of the generated recognizers (ATN and DFA caches), lent to
// one recognizer at a time and kept warm for the next one, on any thread. No
// two recognizers ever use one set at once, so prediction needs no lock; a set
// filled by earlier parses makes later ones fast. Building a set's DFA from
// nothing costs far more than a parse, so only a few sets are built: a thread
// that holds none waits for a free one once the limit is reached.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace antlr_pp {

// Sets of any kind the calling thread holds.
inline size_t& tables_held() {
    thread_local size_t count = 0;
    return count;
}

template <typename T>
class table_pool {
public:
    // Sets built at most before a thread without one waits.
    static size_t limit() {
        static const size_t n = std::max<size_t>(2, std::thread::hardware_concurrency() / 4);
        return n;
    }

    // A free set, or a new one from make() (which returns std::unique_ptr<T>).
    // The set goes back to the pool when the last shared owner releases it.
    template <typename Make>
    static std::shared_ptr<T> take(Make&& make) {
        state& pool = instance();
        std::unique_ptr<T> table;
        {
            std::unique_lock<std::mutex> guard(pool.lock);
            // A thread that holds a set of any kind already (a lexer with its
            // parser, nested recognizers) never waits, so no two threads can
            // wait for each other.
            if (tables_held() == 0)
                pool.ready.wait(guard, [&pool] { return !pool.free.empty() || pool.built < limit(); });
            if (!pool.free.empty()) {
                table = std::move(pool.free.back());
                pool.free.pop_back();
            } else {
                ++pool.built;
            }
        }
        if (!table) table = make();
        ++tables_held();
        return std::shared_ptr<T>(table.release(), [](T* t) { give_back(t); });
    }

    // Sets built so far.
    static size_t built() {
        state& pool = instance();
        std::lock_guard<std::mutex> guard(pool.lock);
        return pool.built;
    }

private:
    struct state {
        std::mutex lock;
        std::condition_variable ready;
        std::vector<std::unique_ptr<T>> free;
        size_t built = 0;
    };

    // Never destroyed: sets outlive every recognizer, also at process exit.
    static state& instance() {
        static state* pool = new state;
        return *pool;
    }

    static void give_back(T* t) {
        if (tables_held() > 0) --tables_held();
        state& pool = instance();
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.free.emplace_back(t);
        }
        pool.ready.notify_one();
    }
};

}  // namespace antlr_pp
