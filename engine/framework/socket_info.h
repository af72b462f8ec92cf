#pragma once
// Caller-owned description of a socket and its peer, and the texts of socket
// kinds and addresses. Every text is made in a slot of the message ring.

#include <cstdint>
#include <string>

#include "base/message_ring.h"
#include "base/static_string.h"

namespace bh::net {

// The handle value of "no socket".
inline constexpr uint64_t invalid_socket = ~uint64_t(0);
// The port value of "no port".
inline constexpr uint16_t no_port = 0xFFFF;
// Bytes of the address storage of a socket_info.
inline constexpr int32_t address_capacity = 32;

struct socket_info {
    uint64_t socket = invalid_socket;
    std::string host;  // empty: any local address
    uint16_t port = no_port;  // host byte order
    alignas(8) unsigned char address[address_capacity] = {};  // IPv4 or IPv6 socket address
    int32_t address_length = 0;
    int32_t family = 0;
    int32_t type = 0;
    int32_t protocol = 0;

    bool has_socket() const noexcept { return socket != invalid_socket; }
    // Socket, host, port, address, length, family, type and protocol all set.
    bool is_valid() const noexcept;
    // "{ host='..', port=.., desc{..}, ip=.., socket=.. }"
    static_string_t<2042>& to_string() const noexcept;
};

// "family=%d(%s), type=%d(%s), protocol=%d(%s)"
static_string_t<2042>& socket_kind_to_string(int32_t family, int32_t type, int32_t protocol) noexcept;
// Numeric text of an IPv4 or IPv6 socket address; "[none]" for other families.
// `storage` points to at least 32 bytes of socket address.
static_string_t<2042>& address_to_string(const void* storage) noexcept;
// Eight groups of four lower-case hex digits, no shortening.
static_string_t<2042>& ipv6_to_string(const unsigned char* bytes16) noexcept;
// Host of the address by reverse lookup; "[none]" when the lookup fails.
static_string_t<2042>& address_to_host_name(const void* storage) noexcept;
// Same IPv4 (or IPv6) address bytes; a's family decides, b's is not compared.
bool address_equals(const void* a, const void* b) noexcept;

}  // namespace bh::net
