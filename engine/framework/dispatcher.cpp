#include "framework/dispatcher.h"

#include <chrono>
#include <thread>
#include <utility>

#include "framework/log.h"
#include "framework/thread_manager.h"

namespace bh::events {

namespace {
constexpr char queue_name_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
constexpr int32_t queue_name_char_count = sizeof queue_name_chars - 1;
constexpr size_t random_queue_name_length = 20;
}  // namespace

dispatcher_impl::dispatcher_impl() : random_(std::make_shared<random_generator_impl>()) {}

dispatcher_impl::~dispatcher_impl() { stop_all_queues(); }

// ---------------------------------------------------------------- timers

std::shared_ptr<timer> dispatcher_impl::create_timer(const std::string& name) {
    auto it = timers_.find(name);
    if (it != timers_.end()) {
        BH_LOG_CORE(bh::logs::info, "Such timer <%s> already exists.", name);
        *it->second = timer{};
        return it->second;
    }
    auto created = std::make_shared<timer>();
    timers_.emplace(name, created);
    return created;
}

bool dispatcher_impl::remove_timer(const std::string& name) { return timers_.erase(name) > 0; }

std::shared_ptr<timer> dispatcher_impl::get_timer(const std::string& name) {
    auto it = timers_.find(name);
    return it != timers_.end() ? it->second : std::shared_ptr<timer>();
}

// ---------------------------------------------------------------- queues

bool dispatcher_impl::set_message_handler(const std::string& queue_name, message_handler handler, bool use_as_is,
                                          uint64_t max_message_size, uint64_t max_queue_count) {
    auto unit = std::make_shared<message_queue_unit>(queue_name);
    unit->set_max_queue_count(max_queue_count);
    if (!use_as_is) unit->reset();
    if (!unit->has_transport()) return false;
    unit->set_message_handler(std::move(handler));
    if (!use_as_is) unit->set_open(true);
    incoming_[queue_name] = unit;
    BH_LOG_CORE(bh::logs::info,
                "      IMS queue : <%s>. Message handler for this IMS queue set.   Max message size: <%zd>, max "
                "queue count: <%zd>",
                queue_name, static_cast<ptrdiff_t>(max_message_size), static_cast<ptrdiff_t>(max_queue_count));
    return true;
}

bool dispatcher_impl::is_queue_available(const std::string& queue_name) {
    auto unit = std::make_shared<message_queue_unit>(queue_name);
    return unit->has_transport();
}

bool dispatcher_impl::send_message(const std::string& queue_name, const std::string& message, bool reset_new_queue) {
    std::shared_ptr<message_queue_unit> unit;
    std::shared_ptr<message_queue_unit> dropped;
    bool result = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = outgoing_.find(queue_name);
        if (it != outgoing_.end()) {
            unit = it->second;
        } else {
            unit = std::make_shared<message_queue_unit>(queue_name);
            if (reset_new_queue) {
                unit->reset();
                if (unit->has_transport()) {
                    unit->set_open(true);
                    outgoing_[queue_name] = unit;
                }
            } else {
                outgoing_[queue_name] = unit;
            }
        }
        result = unit->send(message);
        if (unit->has_send_failed()) {
            auto failed = outgoing_.find(queue_name);
            if (failed != outgoing_.end()) {
                dropped = std::move(failed->second);
                outgoing_.erase(failed);
            }
        }
    }
    return result;
}

bool dispatcher_impl::receive_messages(const std::string& queue_name) {
    auto it = incoming_.find(queue_name);
    if (it == incoming_.end() || !it->second->has_message_handler()) return false;
    std::shared_ptr<message_queue_unit> unit = it->second;
    std::string message;
    while (!stop_receiving_.load(std::memory_order_acquire)) {
        if (!unit->has_transport()) unit->receive(message, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool dispatcher_impl::start_receiving_all_messages() {
    threads::thread_manager* manager = threads::current_thread_manager();
    for (const auto& entry : incoming_) {
        const std::string thread_name = "dispatcher_" + entry.first;
        const std::string queue_name = entry.first;
        if (manager->create_thread(thread_name, true, [this, queue_name] { receive_messages(queue_name); }))
            receiving_threads_.push_back(thread_name);
    }
    return true;
}

bool dispatcher_impl::create_queue(const std::string& queue_name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto unit = std::make_shared<message_queue_unit>(queue_name);
    unit->reset();
    if (!unit->has_transport()) return false;
    unit->set_open(true);
    outgoing_[queue_name] = unit;
    return true;
}

bool dispatcher_impl::remove_queue(const std::string& queue_name) {
    std::shared_ptr<message_queue_unit> removed;
    std::lock_guard<std::mutex> guard(lock_);
    auto it = outgoing_.find(queue_name);
    if (it == outgoing_.end()) return false;
    removed = std::move(it->second);
    outgoing_.erase(it);
    return true;
}

void dispatcher_impl::stop_all_queues() {
    queue_table closed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!outgoing_.empty()) closed.swap(outgoing_);
    }
    closed.clear();

    bool expected = false;
    if (!stop_receiving_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    threads::thread_manager* manager = threads::current_thread_manager();
    for (const std::string& name : receiving_threads_) manager->waiting_thread_end(name, false);
    receiving_threads_.clear();
    incoming_.clear();
}

std::string dispatcher_impl::make_random_queue_name() {
    std::string name(random_queue_name_length, ' ');
    for (char& c : name) c = queue_name_chars[random_->int32(random_->engine, 0, queue_name_char_count - 1)];
    return name;
}

bool dispatcher_impl::probe_random_queue(bool, uint64_t, uint64_t, const std::string& text) {
    auto unit = std::make_shared<message_queue_unit>(make_random_queue_name());
    unit->reset();
    return unit->has_transport() && !text.empty();
}

bool dispatcher_impl::has_outgoing_queue(const std::string& queue_name) {
    std::lock_guard<std::mutex> guard(lock_);
    return outgoing_.count(queue_name) > 0;
}

size_t dispatcher_impl::get_outgoing_queue_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return outgoing_.size();
}

}  // namespace bh::events
