#pragma once
// Caller-owned description of a socket and its peer.

#include <cstdint>
#include <string>

namespace bh::net {

struct socket_info {
    uint64_t socket = ~uint64_t(0);
    std::string host;
    uint16_t port = 0xFFFF;
    unsigned char address[32] = {};
    int32_t address_length = 0;
    int32_t family = 0;
    int32_t type = 0;
    int32_t protocol = 0;

    bool is_valid() const noexcept;
    // Text form used in network reports.
    std::string to_string() const;
};

}  // namespace bh::net
