#pragma once
// One named in-process message queue ("IMS queue"): cuts a text into packs,
// checks it against the pack limits and confirms each send on a short-lived
// verification thread. A transport slot exists, but nothing fills it, so a
// queue is never open and receives nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bh_vector.h"

namespace bh::events {

// One pack of a message: 4080 bytes, little-endian as in memory.
struct sending_pack {
    uint32_t message_id;  // the same for all packs of one message
    uint16_t pack_index;  // 1 for the first pack
    uint16_t pack_count;
    uint64_t length;      // message bytes in this pack
    char payload[4061];   // the bytes followed by a NUL
    char reserved[3];
};
static_assert(sizeof(sending_pack) == 4080);
static_assert(offsetof(sending_pack, length) == 8);
static_assert(offsetof(sending_pack, payload) == 16);
static_assert(offsetof(sending_pack, reserved) == 4077);

// What would carry packs between queues; no such carrier exists yet.
class queue_transport;

using message_handler = std::function<bool(const char*)>;

class message_queue_unit {
public:
    static constexpr uint64_t pack_payload_bytes = 4060;
    // Messages needing this many packs or more are refused.
    static constexpr uint64_t pack_count_limit = 65535;
    static constexpr const char* verification_thread_name = "message_queue_sending_verification_function";

    explicit message_queue_unit(const std::string& name);
    message_queue_unit(const message_queue_unit&) = delete;
    message_queue_unit& operator=(const message_queue_unit&) = delete;
    ~message_queue_unit();

    // Cuts the message into packs and confirms the send; false for an empty
    // or too large message or an unconfirmed send.
    bool send(const std::string& message);
    // Without transport: reported, false. With one the message stays empty.
    bool receive(std::string& message, uint64_t size);
    // Waits for the verification thread, releases any transport, closes.
    bool reset();

    const std::string& get_name() const noexcept { return name_; }
    bool has_transport() const noexcept { return static_cast<bool>(transport_); }
    bool is_open() const noexcept { return open_; }
    void set_open(bool value) noexcept { open_ = value; }
    bool has_send_failed() const noexcept { return send_failed_; }
    bool has_message_handler() const noexcept { return static_cast<bool>(handler_); }
    void set_message_handler(message_handler handler) { handler_ = std::move(handler); }
    uint64_t get_max_queue_count() const noexcept { return max_queue_count_; }
    void set_max_queue_count(uint64_t value) noexcept { max_queue_count_ = value; }
    uint64_t get_max_message_size() const noexcept { return max_message_size_; }

private:
    friend struct message_queue_test_access;

    bool create_send_pack_list(const std::string& message, bh_vector<sending_pack>& packs);
    void sending_verification(const std::string& report_name);
    // Next message id: 1, 2, ..., 4294967294, 0, 1, ... from one process-wide counter.
    static uint32_t next_message_id() noexcept;

    std::string name_;
    std::string report_name_;
    std::shared_ptr<queue_transport> transport_;
    message_handler handler_;
    uint64_t max_queue_count_ = 64;
    uint64_t max_message_size_ = 4077;
    bool open_ = false;
    bool send_failed_ = false;
    std::atomic<bool> sent_{false};
    std::string verification_name_ = verification_thread_name;
    std::atomic<bool> send_confirmed_{false};

    static std::atomic<uint64_t> message_counter_;
};

}  // namespace bh::events
