/*
 * Cuts a text into packs and tracks the send with a short-lived watcher thread. The path is send,
 * then create_send_pack_list, then sending_verification, after which send raises sent_ and reads
 * send_confirmed_; these two atomics are how the sender and the watcher talk. The watcher holds a
 * pointer to the queue object, so reset, which the destructor runs as well, waits for it before
 * anything is released.
 */
#include "framework/message_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/log.h"
#include "framework/thread_manager.h"

namespace bh::events {

std::atomic<uint64_t> message_queue_unit::message_counter_{0};

message_queue_unit::message_queue_unit(const std::string& name) : name_(name), report_name_(name) {}

message_queue_unit::~message_queue_unit() { reset(); }

uint32_t message_queue_unit::next_message_id() noexcept {
    uint64_t current = message_counter_.load(std::memory_order_relaxed);
    uint64_t next;
    // A failed exchange reloads current, so next is worked out again from the value another thread
    // stored. After 4294967294 the sum 4294967295 is over the limit and becomes 0. Relaxed order
    // is enough, because the counter guards no other data.
    do {
        next = current + 1;
        if (next > 4294967294u) next = 0;
    } while (!message_counter_.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return static_cast<uint32_t>(next);
}

bool message_queue_unit::create_send_pack_list(const std::string& message, bh_vector<sending_pack>& packs) {
    packs.clear();
    if (message.empty()) {
        BH_LOG_CORE(bh::logs::error, "P message sending error: sending data is empty.");
        return false;
    }
    const uint64_t length = message.size();
    // Division rounded up: 4060 bytes give 1 pack, 4061 give 2.
    const uint64_t count = (length + pack_payload_bytes - 1) / pack_payload_bytes;
    // At most 65534 packs get past this check, so the casts to uint16_t below lose nothing.
    if (count >= pack_count_limit) {
        BH_LOG_CORE(bh::logs::error, "P message sending error: sending data is too large (%zd).",
                    static_cast<ptrdiff_t>(length));
        return false;
    }
    packs.reserve(count);

    sending_pack pack;
    pack.message_id = next_message_id();
    pack.pack_count = static_cast<uint16_t>(count);
    // Cleared so that the tail of the first pack and the reserved bytes carry no uninitialized
    // stack memory.
    std::memset(pack.payload, 0, sizeof pack.payload);
    std::memset(pack.reserved, 0, sizeof pack.reserved);
    const char* data = message.data();
    for (uint64_t index = 1; index <= count; ++index) {
        const uint64_t offset = (index - 1) * pack_payload_bytes;
        // For 5000 bytes the second pack starts at offset 4060 and takes the remaining 940.
        const uint64_t part = std::min<uint64_t>(pack_payload_bytes, length - offset);
        pack.pack_index = static_cast<uint16_t>(index);
        pack.length = part;
        // Bounded copy: stops at a NUL of the message and always ends with one.
        const void* nul = std::memchr(data + offset, '\0', part);
        const size_t copied = nul ? static_cast<size_t>(static_cast<const char*>(nul) - (data + offset)) : part;
        std::memcpy(pack.payload, data + offset, copied);
        // copied is at most 4060, so the NUL always fits into the 4061 bytes.
        pack.payload[copied] = '\0';
        packs.push_back(pack);
    }
    return true;
}

bool message_queue_unit::send(const std::string& message) {
    bh_vector<sending_pack> packs;
    if (!create_send_pack_list(message, packs)) return false;
    // Must come before sent_ is raised, because it clears that flag for the new send.
    sending_verification(report_name_);
    // The packs would be handed to the transport here.
    sent_.store(true, std::memory_order_release);
    const bool confirmed = send_confirmed_.load(std::memory_order_acquire);
    if (!confirmed) send_failed_ = true;
    return confirmed;
}

void message_queue_unit::sending_verification(const std::string& report_name) {
    threads::thread_manager* manager = threads::current_thread_manager();
    manager->waiting_thread_end(verification_name_, true);
    // Cleared only now: an earlier verification thread may still have been
    // polling the flag of the previous send.
    sent_.store(false, std::memory_order_release);
    // Success is assumed up front; the watcher withdraws it after its wait has run out.
    send_confirmed_.store(true, std::memory_order_release);

    // The name is captured by value, since the thread can outlive the caller's reference.
    auto verify = [this, report_name]() {
        if (sent_.load(std::memory_order_acquire)) return;
        // 2000 looks of 5 ms make a wait of at least 10 seconds.
        for (int look = 0; look < 2000; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (sent_.load(std::memory_order_acquire)) return;
        }
        BH_LOG_CORE(bh::logs::error,
                    "Message sending verification: Error in blocking of sending thread. Waiting for result failed. "
                    "___ IMS queue: <%s>",
                    report_name);
        // Looks once more, as the send may have finished while the error was being logged.
        if (!sent_.load(std::memory_order_acquire)) {
            send_confirmed_.store(false, std::memory_order_release);
            BH_LOG_CORE(bh::logs::warning,
                        "Message sending verification: Sending thread will be reset. ___ IMS queue: <%s>",
                        report_name);
        }
    };
    // Without a watcher send_confirmed_ stays true, so the send still counts as confirmed.
    if (!manager->create_thread(verification_name_, true, verify))
        BH_LOG_CORE(bh::logs::warning, "Unable to create thread <%s>", verification_name_);
}

bool message_queue_unit::receive(std::string& message, uint64_t) {
    // Returns before the clear below, so the caller's text is kept when there is no transport.
    if (!transport_) {
        BH_LOG_CORE(bh::logs::error, "P message receiving error. Such queue does not exist.");
        return false;
    }
    message.clear();
    return false;
}

bool message_queue_unit::reset() {
    threads::current_thread_manager()->waiting_thread_end(verification_name_, false);
    if (transport_) {
        transport_.reset();
        handler_ = nullptr;
    }
    open_ = false;
    return true;
}

}  // namespace bh::events
