#pragma once
// The engine's small socket layer: address resolution, sockets, byte-block
// sends and receives, readiness waits, the machine's own addresses and ICMP
// echo. The caller owns every socket_info; the manager keeps no socket and
// takes no lock.

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/socket_info.h"
#include "base/static_string.h"

namespace bh::net {

static_assert(std::endian::native == std::endian::little, "ping packets are laid out least significant byte first");

// Echo payload: '0' + i for i = 0..46, then a 0 byte. `init` writes it.
extern unsigned char ping_payload[48];

#pragma pack(push, 1)
// ICMP echo request as sent.
struct ping_packet {
    uint8_t type = 8;
    uint8_t code = 0;
    uint16_t checksum = 0;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    unsigned char payload[48] = {};
    uint64_t send_time = 0;

    // Sets the checksum field to the Internet checksum of the 64 bytes.
    void update_checksum() noexcept;
    // "icmp_header{type=.., code=.., id=.., seq=.., checksum=..}, time=.., data=.."
    static_string_t<2042>& to_string() const noexcept;
};

// A received echo reply: the IPv4 header followed by the ICMP message.
struct recv_ping_packet {
    unsigned char ip_header[20] = {};
    ping_packet reply;

    // Checks type, code, identifier, sequence and payload against the request.
    bool compare(const ping_packet& sent) const noexcept;
};
#pragma pack(pop)

static_assert(sizeof(ping_packet) == 64);
static_assert(sizeof(recv_ping_packet) == 84);

// RFC 1071 checksum of `size` bytes; the result is stored as is (host order).
uint16_t internet_checksum(const void* data, size_t size) noexcept;

// True for the receive time-out error.
bool is_timeout_error(int error) noexcept;

class i_network_manager {
public:
    virtual bool init() = 0;
    virtual void release() = 0;
    virtual bool open_socket(socket_info& info) = 0;
    virtual bool close_socket(socket_info& info) = 0;
    virtual bool reopen_socket(socket_info& info) = 0;
    virtual bool send_data(const socket_info& info, const char* data, uint64_t size) = 0;
    virtual bool send_data(const socket_info& info, const std::vector<unsigned char>& bytes) = 0;
    virtual bool send_data(const socket_info& info, const static_string_t<2042>& text) = 0;
    virtual bool send_data(const socket_info& info, const std::string& text) = 0;
    virtual bool receive_data(socket_info& info, std::vector<unsigned char>& out, bool (*is_soft_error)(int)) = 0;
    virtual int wait_socket(uint64_t socket, uint64_t timeout_ms, bool for_read, bool for_write) = 0;
    virtual bool get_my_ip(std::vector<std::string>& addresses, bool ipv4_only) = 0;
    virtual bool ping(const std::string& host, bool quiet, uint64_t count, uint64_t interval_ms) = 0;
    virtual ~i_network_manager() = default;
};

class network_manager final : public i_network_manager {
public:
    network_manager() = default;
    ~network_manager() override;
    network_manager(const network_manager&) = delete;
    network_manager& operator=(const network_manager&) = delete;

    bool init() override;
    void release() override;
    bool open_socket(socket_info& info) override;
    bool close_socket(socket_info& info) override;
    bool reopen_socket(socket_info& info) override;
    bool send_data(const socket_info& info, const char* data, uint64_t size) override;
    bool send_data(const socket_info& info, const std::vector<unsigned char>& bytes) override;
    bool send_data(const socket_info& info, const static_string_t<2042>& text) override;
    bool send_data(const socket_info& info, const std::string& text) override;
    bool receive_data(socket_info& info, std::vector<unsigned char>& out, bool (*is_soft_error)(int)) override;
    int wait_socket(uint64_t socket, uint64_t timeout_ms, bool for_read, bool for_write) override;
    bool get_my_ip(std::vector<std::string>& addresses, bool ipv4_only) override;
    bool ping(const std::string& host, bool quiet, uint64_t count, uint64_t interval_ms) override;

    bool is_started() const noexcept { return started_.load(std::memory_order_relaxed); }

private:
    bool get_address_info(socket_info& info);
    bool ping_one(socket_info& send_info, ping_packet& packet, socket_info& recv_info, bool quiet, uint16_t sequence);

    std::atomic<bool> started_{false};
};

// The services bundle's network manager; a process-wide instance of its own
// while no bundle is published.
i_network_manager* current_network_manager() noexcept;

}  // namespace bh::net
