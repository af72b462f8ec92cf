/*
 * Declares the events service at three levels: an abstract interface for callers, a plain class
 * that holds the state, and a thin final class that joins the two. A call enters through the
 * interface and is passed on to one implementation object, which keeps incoming queues, outgoing
 * queues and timers in tables keyed by name. The forwarding layer holds nothing but the pointer to
 * that object and adds no checks or locking of its own.
 */
#pragma once
// The events service: named shared timers and named message queues.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/message_queue.h"
#include "framework/random_generator.h"
#include "framework/timer.h"

namespace bh::events {

// dispatcher_impl does not derive from this interface, it only repeats the signatures. A changed
// signature must be carried through here, in dispatcher_impl and in the override that forwards.
class i_dispatcher {
public:
    virtual bool set_message_handler(const std::string& queue_name, message_handler handler, bool use_as_is,
                                     uint64_t max_message_size, uint64_t max_queue_count) = 0;
    virtual bool is_queue_available(const std::string& queue_name) = 0;
    virtual bool send_message(const std::string& queue_name, const std::string& message, bool reset_new_queue) = 0;
    virtual bool receive_messages(const std::string& queue_name) = 0;
    virtual bool start_receiving_all_messages() = 0;
    virtual bool create_queue(const std::string& queue_name) = 0;
    virtual bool remove_queue(const std::string& queue_name) = 0;
    virtual void stop_all_queues() = 0;
    // The first three arguments are not used.
    virtual bool probe_random_queue(bool use_as_is, uint64_t max_message_size, uint64_t max_queue_count,
                                    const std::string& text) = 0;
    virtual std::shared_ptr<timer> create_timer(const std::string& name) = 0;
    virtual bool remove_timer(const std::string& name) = 0;
    virtual std::shared_ptr<timer> get_timer(const std::string& name) = 0;
    virtual ~i_dispatcher() = default;
};

// Neither copyable nor movable: the mutex and the atomic flag cannot be copied.
class dispatcher_impl {
public:
    using queue_table = std::unordered_map<std::string, std::shared_ptr<message_queue_unit>>;

    dispatcher_impl();
    dispatcher_impl(const dispatcher_impl&) = delete;
    dispatcher_impl& operator=(const dispatcher_impl&) = delete;
    ~dispatcher_impl();

    bool set_message_handler(const std::string& queue_name, message_handler handler, bool use_as_is,
                             uint64_t max_message_size, uint64_t max_queue_count);
    bool is_queue_available(const std::string& queue_name);
    bool send_message(const std::string& queue_name, const std::string& message, bool reset_new_queue);
    bool receive_messages(const std::string& queue_name);
    bool start_receiving_all_messages();
    bool create_queue(const std::string& queue_name);
    bool remove_queue(const std::string& queue_name);
    void stop_all_queues();
    bool probe_random_queue(bool use_as_is, uint64_t max_message_size, uint64_t max_queue_count,
                            const std::string& text);
    std::shared_ptr<timer> create_timer(const std::string& name);
    bool remove_timer(const std::string& name);
    std::shared_ptr<timer> get_timer(const std::string& name);

    bool has_outgoing_queue(const std::string& queue_name);
    size_t get_outgoing_queue_count();
    // Acquire load without the lock: a thread that sees a value set by a release store also sees
    // what was written before that store.
    bool is_receiving_stopped() const noexcept { return stop_receiving_.load(std::memory_order_acquire); }
    // A random queue name: 20 characters of [A-Za-z0-9].
    std::string make_random_queue_name();

private:
    // Separate tables, so one name can stand for an incoming and an outgoing queue at once. A unit
    // erased here lives on while another holder has a copy of its pointer.
    queue_table incoming_;
    queue_table outgoing_;
    std::unordered_map<std::string, std::shared_ptr<timer>> timers_;
    std::vector<std::string> receiving_threads_;
    std::atomic<bool> stop_receiving_{false};
    // Not recursive: a method that holds it must not call another that locks it.
    std::mutex lock_;
    std::shared_ptr<random_generator_impl> random_;
};

class dispatcher final : public i_dispatcher {
public:
    // The implementation is made here, and with copying deleted no move is generated either, so
    // impl_ is non-null for the object's whole life. The forwarding methods and get_impl
    // dereference it unchecked.
    dispatcher() : impl_(std::make_shared<dispatcher_impl>()) {}
    dispatcher(const dispatcher&) = delete;
    dispatcher& operator=(const dispatcher&) = delete;
    ~dispatcher() override = default;

    bool set_message_handler(const std::string& queue_name, message_handler handler, bool use_as_is,
                             uint64_t max_message_size, uint64_t max_queue_count) override {
        // The handler came in by value and is moved on, so its captured state is not copied again.
        return impl_->set_message_handler(queue_name, std::move(handler), use_as_is, max_message_size,
                                          max_queue_count);
    }
    bool is_queue_available(const std::string& queue_name) override { return impl_->is_queue_available(queue_name); }
    bool send_message(const std::string& queue_name, const std::string& message, bool reset_new_queue) override {
        return impl_->send_message(queue_name, message, reset_new_queue);
    }
    bool receive_messages(const std::string& queue_name) override { return impl_->receive_messages(queue_name); }
    bool start_receiving_all_messages() override { return impl_->start_receiving_all_messages(); }
    bool create_queue(const std::string& queue_name) override { return impl_->create_queue(queue_name); }
    bool remove_queue(const std::string& queue_name) override { return impl_->remove_queue(queue_name); }
    void stop_all_queues() override { impl_->stop_all_queues(); }
    bool probe_random_queue(bool use_as_is, uint64_t max_message_size, uint64_t max_queue_count,
                            const std::string& text) override {
        return impl_->probe_random_queue(use_as_is, max_message_size, max_queue_count, text);
    }
    std::shared_ptr<timer> create_timer(const std::string& name) override { return impl_->create_timer(name); }
    bool remove_timer(const std::string& name) override { return impl_->remove_timer(name); }
    std::shared_ptr<timer> get_timer(const std::string& name) override { return impl_->get_timer(name); }

    // Reaches the members the interface lacks, such as has_outgoing_queue. The reference does not
    // keep the object alive and must not be used after the dispatcher is gone.
    dispatcher_impl& get_impl() noexcept { return *impl_; }

private:
    std::shared_ptr<dispatcher_impl> impl_;
};

}  // namespace bh::events
