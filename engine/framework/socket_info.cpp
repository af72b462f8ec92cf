/*
 * Turns socket descriptions and raw socket addresses into texts for messages, and compares
 * addresses. The address functions take untyped storage, read the family from its first bytes and
 * then copy it into the IPv4 or IPv6 structure that the family calls for. The to_string method
 * builds its text from the kind and address texts, so the slots of these inner texts must still
 * hold while the outer one is formatted.
 */
#include "framework/socket_info.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace bh::net {

namespace {

// The family leads each Linux socket address type, so it can be read before the layout is known.
// Copying the bytes asks no alignment of the storage.
sa_family_t family_of(const void* storage) noexcept {
    sa_family_t family = 0;
    std::memcpy(&family, storage, sizeof family);
    return family;
}

const char* family_name(int32_t family) noexcept {
    switch (family) {
    case AF_UNSPEC: return "unspecified";
    case AF_UNIX: return "unix_local";
    case AF_INET: return "inet_v4";
    case AF_INET6: return "inet_v6";
    case AF_BLUETOOTH: return "bluetooth";
    case AF_VSOCK: return "Hyper-V";  // Hyper-V sockets travel over vsock on Linux
    default: return "*";
    }
}

// Expects the bare type: a value still carrying SOCK_NONBLOCK or SOCK_CLOEXEC matches no case and
// gives "-".
const char* type_name(int32_t type) noexcept {
    switch (type) {
    case 0: return "unknown";
    case SOCK_STREAM: return "stream";
    case SOCK_DGRAM: return "datagram";
    case SOCK_RAW: return "raw";
    case SOCK_RDM: return "reliably-delivered_message";
    case SOCK_SEQPACKET: return "sequenced_packet_stream";
    default: return "-";
    }
}

const char* protocol_name(int32_t protocol) noexcept {
    switch (protocol) {
    case 0: return "Hop-by-Hop_v6";
    case 1: return "ICMP";
    case 4: return "IP_v4";
    case 6: return "TCP";
    case 17: return "UDP";
    case 22: return "IDP";
    case 27: return "RDP";
    case 41: return "IP_v6";
    default: return "#";
    }
}

bool all_zero(const unsigned char* p, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// Stricter than being usable: an empty host (any local address) or protocol 0 (the default one)
// fails, while port 0 passes.
bool socket_info::is_valid() const noexcept {
    return socket != invalid_socket && !host.empty() && port != no_port && !all_zero(address, sizeof address) &&
           address_length != 0 && family != 0 && type != 0 && protocol != 0;
}

// The handle is narrowed to 32 bits, so invalid_socket shows as -1.
static_string_t<2042>& socket_info::to_string() const noexcept {
    return format_message("{ host='%s', port=%d, desc{%s}, ip=%s, socket=%d }", host.c_str(), int(port),
                          socket_kind_to_string(family, type, protocol).c_str(), address_to_string(address).c_str(),
                          static_cast<int32_t>(socket));
}

static_string_t<2042>& socket_kind_to_string(int32_t family, int32_t type, int32_t protocol) noexcept {
    return format_message("family=%d(%s), type=%d(%s), protocol=%d(%s)", family, family_name(family), type,
                          type_name(type), protocol, protocol_name(protocol));
}

static_string_t<2042>& address_to_string(const void* storage) noexcept {
    const sa_family_t family = family_of(storage);
    if (family == AF_INET) {
        sockaddr_in a;
        std::memcpy(&a, storage, sizeof a);
        const auto* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
        return format_message("%d.%d.%d.%d", int(b[0]), int(b[1]), int(b[2]), int(b[3]));
    }
    if (family == AF_INET6) {
        sockaddr_in6 a;
        std::memcpy(&a, storage, sizeof a);
        return ipv6_to_string(reinterpret_cast<const unsigned char*>(&a.sin6_addr));
    }
    return format_message("[none]");
}

static_string_t<2042>& ipv6_to_string(const unsigned char* b) noexcept {
    return format_message("%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0], b[1],
                          b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

static_string_t<2042>& address_to_host_name(const void* storage) noexcept {
    sockaddr_storage a{};
    const sa_family_t family = family_of(storage);
    // Stays 0 for other families, which makes getnameinfo fail and the result "[none]". For the
    // two known ones just the structure's own size is copied, as the caller's storage may be
    // shorter than sockaddr_storage.
    socklen_t length = 0;
    if (family == AF_INET) length = sizeof(sockaddr_in);
    else if (family == AF_INET6) length = sizeof(sockaddr_in6);
    if (length) std::memcpy(&a, storage, length);
    else a.ss_family = family;
    char host[1025];
    char service[32];
    // Without NI_NAMEREQD a host that has no name gives its numeric address, not an error. The
    // lookup may wait for a name server.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICSERV) != 0)
        return format_message("[none]");
    return format_message("%s", host);
}

bool address_equals(const void* a, const void* b) noexcept {
    const sa_family_t family = family_of(a);
    if (family == AF_INET) {
        sockaddr_in x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return std::memcmp(&x.sin_addr, &y.sin_addr, sizeof x.sin_addr) == 0;
    }
    if (family == AF_INET6) {
        sockaddr_in6 x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

}  // namespace bh::net
