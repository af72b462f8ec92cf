/*
 * Opens IPv4 and IPv6 sockets, moves bytes over them, lists the machine's own addresses and pings
 * hosts. A socket_info carries the state between calls: get_address_info resolves the host into
 * its address, open_socket adds the descriptor, and receive_data may replace address, host and
 * port with those of the sender. Lookup, opening, sending and receiving refuse to work until init
 * has run; closing, waiting and address listing do not ask. ping opens one socket and calls
 * ping_one for each request, which goes through send_data, wait_socket, receive_data and the reply
 * comparison.
 */
#include "framework/network_manager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/log.h"

namespace bh::net {

unsigned char ping_payload[48] = {};

namespace {

// Room for one read. The kernel drops the part of a datagram beyond this size, while the rest of a
// stream waits for the next read.
constexpr size_t receive_buffer_bytes = 2048;
constexpr int ping_timeout_seconds = 1;
// Shorter than the one-second socket timeout, so a missing reply normally ends in the poll and not
// in a blocked receive.
constexpr uint64_t ping_wait_ms = 900;
// Includes the 20 bytes of the IPv4 header, so a datagram socket, which delivers none, must yield
// at least 64 bytes.
constexpr int echo_reply_bytes = 84;
constexpr size_t ipv4_header_bytes = 20;

// Descriptor of a handle; -1 when the handle cannot be one.
int fd_of(uint64_t socket) noexcept { return socket <= uint64_t(INT_MAX) ? static_cast<int>(socket) : -1; }

bool is_icmp(int32_t protocol) noexcept { return protocol == IPPROTO_ICMP || protocol == IPPROTO_ICMPV6; }

// Sends and receives of these sockets name the peer's address each time.
bool is_addressed(const socket_info& info) noexcept {
    // UDP and ICMP go through sendto and recvfrom; TCP and raw sockets of other protocols use
    // plain send and recv.
    return (info.type == SOCK_DGRAM && info.protocol == IPPROTO_UDP) ||
           ((info.type == SOCK_RAW || info.type == SOCK_DGRAM) && is_icmp(info.protocol));
}

// Kinds the address lookup knows no service for: only the address matters.
bool is_address_only(const socket_info& info) noexcept { return info.type == SOCK_RAW || is_icmp(info.protocol); }

// The bytes run from '0' (48) up to '^' (94) and end with a zero. The static initializer makes the
// fill happen once, even when several threads call init together.
void fill_ping_payload() noexcept {
    static const bool filled = [] {
        for (int i = 0; i < 47; ++i) ping_payload[i] = static_cast<unsigned char>('0' + i);
        ping_payload[47] = 0;
        return true;
    }();
    static_cast<void>(filled);
}

// Puts the first byte lowest on any host, so the payload start "0123" reads as 0x33323130 in the
// logs.
uint32_t first_four(const unsigned char* p) noexcept {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The kernel takes a timeout of 0 seconds as no timeout at all, so pass a positive value to get a
// limit.
bool set_timeout(int fd, int option, int seconds) noexcept {
    timeval tv{};
    tv.tv_sec = seconds;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Datagram ICMP sockets answer only to their own identifier, which is their
// bound port: bind the wanted one, else any, and return the one in use. The
// port's bytes are the identifier's bytes on the wire.
uint16_t bind_echo_identifier(int fd, uint16_t wanted) noexcept {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    std::memcpy(&local.sin_port, &wanted, sizeof wanted);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return wanted;
    // Port 0 lets the kernel pick a free identifier. getsockname then tells which one, because
    // replies are compared with it later.
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return wanted;
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return wanted;
    uint16_t in_use;
    std::memcpy(&in_use, &local.sin_port, sizeof in_use);
    return in_use;
}

}  // namespace

// Ones' complement sum over 16-bit words as they lie in memory. The result is in the same byte
// order as the data, so it is stored without swapping. The 32-bit sum has room for 65537 words
// before it could overflow.
uint16_t internet_checksum(const void* data, size_t size) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        uint16_t word;
        std::memcpy(&word, p + i, 2);
        sum += word;
    }
    // An odd last byte takes the first place of a word whose second byte is zero. The folding
    // after it loops because adding a carry can make a new one: 0x1FFFF becomes 0x10000, and that
    // becomes 1.
    if (i < size) {
        uint16_t word = 0;
        std::memcpy(&word, p + i, 1);
        sum += word;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool is_timeout_error(int error) noexcept { return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT; }

void ping_packet::update_checksum() noexcept {
    // The field lies inside the summed bytes, so it must be zero while the sum is taken; an old
    // value would change the result.
    checksum = 0;
    checksum = internet_checksum(this, sizeof *this);
}

static_string_t<2042>& ping_packet::to_string() const noexcept {
    const auto& header = format_message("type=%d, code=%d, id=%d, seq=%d, checksum=%d", int(type), int(code),
                                        int(identifier), int(sequence), int(checksum));
    return format_message("icmp_header{%s}, time=%d, data=%lx", header.c_str(), static_cast<int32_t>(send_time),
                          static_cast<unsigned long>(first_four(payload)));
}

// The first mismatch is logged and ends the comparison; these warnings appear even for a quiet
// ping. The checksum is not compared, because a reply has another type than its request and so
// another checksum.
bool recv_ping_packet::compare(const ping_packet& sent) const noexcept {
    const ping_packet r = reply;
    if (r.type != 0 && r.type != 69) {
        BH_LOG_CORE(logs::warning, "Ping: wrong icmp type = %d (right types = %d or %d)", int(r.type), 0, 69);
        return false;
    }
    if (r.code != sent.code) {
        BH_LOG_CORE(logs::warning, "Ping: wrong icmp code = %d (right code = %d)", int(r.code), int(sent.code));
        return false;
    }
    if (r.identifier != sent.identifier) {
        BH_LOG_CORE(logs::warning, "Ping: wrong process id = %d (right id = %d)", int(r.identifier),
                    int(sent.identifier));
        return false;
    }
    if (r.sequence != sent.sequence) {
        BH_LOG_CORE(logs::warning, "Ping: wrong sequence = %d (right sequence = %d)", int(r.sequence),
                    int(sent.sequence));
        return false;
    }
    if (std::memcmp(r.payload, sent.payload, sizeof r.payload) != 0) {
        BH_LOG_CORE(logs::warning, "Ping: wrong data = %x", static_cast<unsigned>(first_four(r.payload)));
        return false;
    }
    return true;
}

network_manager::~network_manager() { release(); }

bool network_manager::init() {
    release();
    // No socket-library start-up on this platform.
    fill_ping_payload();
    // Set last, so that the payload is filled before this call lets sockets be opened.
    started_.store(true, std::memory_order_relaxed);
    return true;
}

// Closes no sockets: the descriptors belong to the socket_info objects, and close_socket works
// after this too.
void network_manager::release() { started_.store(false, std::memory_order_relaxed); }

// Takes the first result that fits the family and, unless just the address matters, the type and
// protocol too. On failure the old address in info is left as it was; open_socket clears it.
bool network_manager::get_address_info(socket_info& info) {
    if (!is_started()) {
        BH_LOG_CORE(logs::warning, "Network service is not initialized (%s)", "get address_info");
        return false;
    }
    const bool address_only = is_address_only(info);
    addrinfo hints{};
    hints.ai_family = info.family;
    hints.ai_socktype = address_only ? 0 : info.type;
    hints.ai_protocol = address_only ? 0 : info.protocol;
    hints.ai_flags = 0;
    const char* node = nullptr;
    // With no host the node stays null, and AI_PASSIVE makes the lookup return the wildcard
    // address. A null node is allowed because the port is always passed as the service.
    if (info.host.empty()) hints.ai_flags |= AI_PASSIVE;
    else node = info.host.c_str();
    num_string service;
    service.set_uint(info.port);

    addrinfo* results = nullptr;
    const int r = ::getaddrinfo(node, service.c_str(), &hints, &results);
    if (r != 0) {
        BH_LOG_CORE(logs::warning, "Network: get_addr_info returns error: %d", r);
        return false;
    }
    bool found = false;
    for (const addrinfo* p = results; p; p = p->ai_next) {
        if (p->ai_family != info.family) continue;
        if (!address_only && (p->ai_socktype != info.type || p->ai_protocol != info.protocol)) continue;
        if ((p->ai_family != AF_INET && p->ai_family != AF_INET6) || !p->ai_addr || p->ai_addrlen == 0) continue;
        // Bounded by the field, so an oversized address cannot write past it. The clearing before
        // the copy removes the tail of a longer earlier address.
        const size_t n = std::min<size_t>(p->ai_addrlen, sizeof info.address);
        std::memset(info.address, 0, sizeof info.address);
        std::memcpy(info.address, p->ai_addr, n);
        info.address_length = static_cast<int32_t>(n);
        found = true;
        break;
    }
    ::freeaddrinfo(results);
    return found;
}

// Resolves, creates and, for TCP, connects. UDP and ICMP sockets stay unconnected, as their sends
// name the peer.
bool network_manager::open_socket(socket_info& info) {
    if (!is_started()) {
        BH_LOG_CORE(logs::warning, "Network service is not initialized");
        return false;
    }
    if (!get_address_info(info)) {
        // Wipes the result of an earlier lookup, so a failed one leaves no stale peer behind.
        std::memset(info.address, 0, sizeof info.address);
        info.address_length = 0;
        BH_LOG_CORE(logs::error, "Network manager failed to get address by host: %s", info.host.c_str());
        return false;
    }
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    const int fd = ::socket(info.family, info.type | SOCK_CLOEXEC, info.protocol);
    if (fd < 0) {
        // Saved at once, since the formatting and logging that follow may change errno.
        const int e = errno;
        BH_LOG_CORE(logs::error, "Network socket creation failed with error: %d (%d).  Socket_data:%s", e, -1,
                    info.to_string().c_str());
        info.socket = invalid_socket;
        return false;
    }
    // Stored before connecting, so that close_socket can release the descriptor when the
    // connection fails.
    info.socket = static_cast<uint64_t>(fd);
    if (info.type == SOCK_STREAM && info.protocol == IPPROTO_TCP) {
        // sockaddr_storage gives the alignment the socket calls expect, which a plain byte array
        // does not promise.
        sockaddr_storage peer{};
        std::memcpy(&peer, info.address, sizeof info.address);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), static_cast<socklen_t>(info.address_length)) !=
            0) {
            const int e = errno;
            BH_LOG_CORE(logs::error, "Network socket connection failed with error: %d (%d).  Socket_data:%s", e, -1,
                        info.to_string().c_str());
            close_socket(info);
            return false;
        }
    }
    return true;
}

// Closing without a socket counts as success, so a repeated call does no harm. The handle is
// invalid afterwards, whatever is returned.
bool network_manager::close_socket(socket_info& info) {
    if (!info.has_socket()) return true;
    const int fd = fd_of(info.socket);
    int r = -1;
    if (fd >= 0) r = ::close(fd);
    else errno = EBADF;
    if (r != 0) {
        const int e = errno;
        BH_LOG_CORE(logs::warning, "Network socket closing error: %d (%d).  Socket_data:%s", e, r,
                    info.to_string().c_str());
        // The descriptor is released whatever close reports: never close it a second time.
        info.socket = invalid_socket;
        return false;
    }
    info.socket = invalid_socket;
    return true;
}

bool network_manager::reopen_socket(socket_info& info) {
    // A failed close stops here with the handle already invalid, so calling again skips the close
    // and goes straight to opening.
    if (!close_socket(info)) return false;
    return open_socket(info);
}

// True means the kernel took all the bytes in one call, not that the peer has received them.
bool network_manager::send_data(const socket_info& info, const char* data, uint64_t size) {
    if (!is_started()) {
        BH_LOG_CORE(logs::warning, "Network service is not initialized (%s)", "send_data");
        return false;
    }
    if (!info.is_valid()) {
        BH_LOG_CORE(logs::warning, "Sending: socket data is invalid: %s", info.to_string().c_str());
        return false;
    }
    const int fd = fd_of(info.socket);
    // Limits one call to INT32_MAX bytes. A larger size then differs from the sent count and is
    // reported as a failure below.
    const size_t count = size > uint64_t(INT32_MAX) ? size_t(INT32_MAX) : static_cast<size_t>(size);
    ssize_t sent;
    if (is_addressed(info)) {
        sockaddr_storage peer{};
        std::memcpy(&peer, info.address, sizeof info.address);
        // A signal can interrupt the call before anything is sent, so it is repeated. MSG_NOSIGNAL
        // turns a broken connection into an EPIPE error instead of a SIGPIPE that would end the
        // process.
        do {
            sent = ::sendto(fd, data, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                            static_cast<socklen_t>(info.address_length));
        } while (sent < 0 && errno == EINTR);
    } else {
        do {
            sent = ::send(fd, data, count, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
    }
    if (sent < 0) {
        const int e = errno;
        BH_LOG_CORE(logs::error, "Network sending failed with error: %d (%d).  Socket_data:%s", e, -1,
                    info.to_string().c_str());
        return false;
    }
    // After a short send the first bytes are already out, so repeating the whole call would send
    // them twice.
    if (static_cast<uint64_t>(sent) != size) {
        BH_LOG_CORE(logs::warning, "Network sending failed: sent_bytes(%d) != data_size(%d).  Socket_data:%s",
                    static_cast<int>(sent), static_cast<int>(size), info.to_string().c_str());
        return false;
    }
    return true;
}

bool network_manager::send_data(const socket_info& info, const std::vector<unsigned char>& bytes) {
    return send_data(info, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool network_manager::send_data(const socket_info& info, const static_string_t<2042>& text) {
    return send_data(info, text.c_str(), text.length());
}

bool network_manager::send_data(const socket_info& info, const std::string& text) {
    // Goes by size, so NUL bytes inside the text are sent as well.
    return send_data(info, text.data(), text.size());
}

// Gathers reads until one brings more than 20 bytes with no further fragment announced, or until
// the peer closes or a soft error occurs. A stream that delivers 12 bytes and then 30 returns 42.
// Without is_soft_error each error is a hard one.
bool network_manager::receive_data(socket_info& info, std::vector<unsigned char>& out,
                                   bool (*is_soft_error)(int)) {
    if (!is_started()) {
        BH_LOG_CORE(logs::warning, "Network service is not initialized (%s)", "receive data");
        return false;
    }
    // Asks for just the descriptor, because the address may still be empty: ping passes a
    // receiving info that gets its first address here.
    if (!info.has_socket()) {
        BH_LOG_CORE(logs::warning, "Receiving: socket data is invalid: %s", info.to_string().c_str());
        return false;
    }
    out.clear();
    sockaddr_storage sender{};
    socklen_t sender_length = 0;
    const int fd = fd_of(info.socket);
    const bool addressed = is_addressed(info);
    // Only raw IPv4 sockets deliver the IP header with the data.
    const bool has_ip_header = info.type == SOCK_RAW && info.family == AF_INET;
    unsigned char buffer[receive_buffer_bytes];
    for (;;) {
        // Cleared for each read, so the flag test on byte 6 sees zero and no old data when fewer
        // than seven bytes arrive.
        std::memset(buffer, 0, sizeof buffer);
        ssize_t n;
        do {
            if (addressed) {
                sockaddr_storage from{};
                socklen_t from_length = sizeof from;
                n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
                if (n >= 0) {
                    // Taken over on success alone, so a later timeout does not wipe the sender
                    // already known.
                    sender = from;
                    sender_length = from_length;
                }
            } else {
                n = ::recv(fd, buffer, sizeof buffer, 0);
            }
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int e = errno;
            if (!is_soft_error || !is_soft_error(e)) {
                BH_LOG_CORE(logs::warning, "Received data failed with error: %d (%d).  Socket_data:%s", e,
                            static_cast<int>(n), info.to_string().c_str());
                return false;
            }
            // A soft error ends the gathering but keeps the bytes read so far; the emptiness test
            // below decides the result.
            break;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
        // Byte 6 of an IPv4 header holds the flags, and 0x20 is the More Fragments bit.
        const bool more_fragments = has_ip_header && (buffer[6] & 0x20) != 0;
        if (n > static_cast<ssize_t>(ipv4_header_bytes) && !more_fragments) break;
    }
    // A timeout and a connection closed by the peer both end here when nothing was read.
    if (out.empty()) return false;
    // The length stays zero for sockets read with recv, so a TCP peer's address, host and port are
    // left alone.
    if (sender_length != 0) {
        const size_t n = std::min<size_t>(sender_length, sizeof info.address);
        std::memset(info.address, 0, sizeof info.address);
        std::memcpy(info.address, &sender, n);
        info.address_length = static_cast<int32_t>(n);
        info.host = address_to_host_name(info.address).c_str();
        if (sender.ss_family == AF_INET) info.port = ntohs(reinterpret_cast<const sockaddr_in&>(sender).sin_port);
        else if (sender.ss_family == AF_INET6)
            info.port = ntohs(reinterpret_cast<const sockaddr_in6&>(sender).sin6_port);
    }
    return true;
}

// Gives a positive number when the socket is ready, 0 on timeout and -1 with errno set on failure.
// Ready can also mean an error or hang-up, which poll reports unasked.
int network_manager::wait_socket(uint64_t socket, uint64_t timeout_ms, bool for_read, bool for_write) {
    const int fd = fd_of(socket);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p{};
    p.fd = fd;
    if (for_read) p.events |= POLLIN;
    if (for_write) p.events |= POLLOUT;
    // The end time is fixed before the loop, so signals do not stretch the wait: 900 ms
    // interrupted after 300 goes on with about 600. The cap is there because poll takes its
    // timeout as an int.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<uint64_t>(
                                                                  timeout_ms, uint64_t(INT_MAX)));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever, so a passed deadline becomes 0, which
        // is one last look.
        const int wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        const int r = ::poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        // poll counts a descriptor that is not open as ready, so this case has to be turned into
        // an error.
        if (r > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return r;
    }
}

// Lists addresses of interfaces that are up, running and not loopback. False also when the query
// worked but nothing was left after filtering.
bool network_manager::get_my_ip(std::vector<std::string>& addresses, bool ipv4_only) {
    addresses.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        BH_LOG_CORE(logs::warning, "Cannot get my ip: %s", "adapter addresses getting error");
        return false;
    }
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        // getifaddrs may list an interface without an address, so this test must come before the
        // family is read.
        if (!a->ifa_addr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;  // link-layer entries are no unicast addresses
        if (ipv4_only && family != AF_INET) continue;
        sockaddr_storage storage{};
        // Copies no more than the structure of this family, as the list entry need not be as large
        // as sockaddr_storage.
        std::memcpy(&storage, a->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        const unsigned char* bytes;
        size_t length;
        if (family == AF_INET) {
            bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(storage).sin_addr);
            length = 4;
        } else {
            bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr);
            length = 16;
        }
        bool zero = true;
        for (size_t i = 0; i < length; ++i)
            if (bytes[i]) zero = false;
        if (zero) continue;
        addresses.emplace_back(address_to_string(&storage).c_str());
    }
    ::freeifaddrs(list);
    return !addresses.empty();
}

// True when all requests were answered, and so also for a count of 0 once the socket is set up.
// Requests run one after another on a single socket.
bool network_manager::ping(const std::string& host, bool quiet, uint64_t count, uint64_t interval_ms) {
    // Echo goes through an unprivileged ICMP datagram socket.
    socket_info send_info;
    send_info.host = host;
    send_info.port = 0;
    send_info.family = AF_INET;
    send_info.type = SOCK_DGRAM;
    send_info.protocol = IPPROTO_ICMP;
    socket_info recv_info;
    recv_info.family = send_info.family;
    recv_info.type = send_info.type;
    recv_info.protocol = send_info.protocol;

    if (!open_socket(send_info)) return false;
    // Both infos share one descriptor, but receive_data writes the sender into recv_info, so the
    // target in send_info stays as resolved. Closing goes through send_info alone, which keeps the
    // descriptor from being closed twice.
    recv_info.socket = send_info.socket;
    const int fd = fd_of(send_info.socket);

    if (!set_timeout(fd, SO_RCVTIMEO, ping_timeout_seconds)) {
        const int e = errno;
        if (!quiet)
            BH_LOG_CORE(logs::error, "Setting socket option (%s) failed: %d,   value = %d (seconds)",
                        "SO_RCVTIMEO, receive timeout", e, ping_timeout_seconds);
        close_socket(send_info);
        return false;
    }
    if (!set_timeout(fd, SO_SNDTIMEO, ping_timeout_seconds)) {
        const int e = errno;
        if (!quiet)
            BH_LOG_CORE(logs::error, "Setting socket option (%s) failed: %d,   value = %d (seconds)",
                        "SO_SNDTIMEO, send timeout", e, ping_timeout_seconds);
        close_socket(send_info);
        return false;
    }

    ping_packet packet;
    packet.type = 8;
    packet.code = 0;
    packet.checksum = 0;
    // The wanted identifier is the low 16 bits of the process id: 70000 gives 4464. The packet
    // takes the one returned, which differs when that was already in use.
    packet.identifier = bind_echo_identifier(fd, static_cast<uint16_t>(::getpid() & 0xFFFF));
    packet.sequence = 0;
    std::memcpy(packet.payload, ping_payload, sizeof packet.payload);
    packet.send_time = 0;

    wait_socket(send_info.socket, ping_wait_ms, true, true);

    // The sequence field has 16 bits, so at most 65535 requests are sent. The final test uses the
    // full count, and a larger one therefore gives false.
    const uint16_t requests = static_cast<uint16_t>(count);
    uint64_t successes = 0;
    for (uint16_t s = 0; s < requests; ++s) {
        if (ping_one(send_info, packet, recv_info, quiet, s)) ++successes;
        // The pause follows failed requests and the last one too, so it adds count times
        // interval_ms to the run.
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    close_socket(send_info);
    return successes == count;
}

// Sends one request and accepts a single reply. A reply that does not match is a failure; there is
// no second read for a better one.
bool network_manager::ping_one(socket_info& send_info, ping_packet& packet, socket_info& recv_info, bool quiet,
                               uint16_t sequence) {
    packet.sequence = sequence;
    packet.send_time = static_cast<uint64_t>(now_us());
    // Comes after sequence and time are set, because the checksum covers both.
    packet.update_checksum();

    if (!send_data(send_info, reinterpret_cast<const char*>(&packet), sizeof packet)) {
        if (!quiet)
            BH_LOG_CORE(logs::error, "Ping: data sending error: %d,   pack{ %s }", errno, packet.to_string().c_str());
        return false;
    }
    const int w = wait_socket(send_info.socket, ping_wait_ms, true, false);
    if (w < 0) {
        const int e = errno;
        BH_LOG_CORE(logs::error, "Waiting data from socket failed: %d", e);
        return false;
    }
    // No reply in time is an ordinary outcome and is not logged.
    if (w == 0) return false;

    std::vector<unsigned char> buffer;
    if (!receive_data(recv_info, buffer, is_timeout_error)) {
        if (!quiet) BH_LOG_CORE(logs::error, "Ping: data receiving error: %d", errno);
        return false;
    }
    // The host text can differ from the one given, for instance when a name was pinged, so an
    // equal address is enough.
    if (!recv_info.is_valid() ||
        !(recv_info.host == send_info.host || address_equals(recv_info.address, send_info.address))) {
        if (!quiet)
            BH_LOG_CORE(logs::warning, "Ping: received socket info is invalid: %s", recv_info.to_string().c_str());
        return false;
    }
    // Datagram ICMP sockets deliver the message without its IPv4 header.
    if (send_info.type == SOCK_DGRAM) buffer.insert(buffer.begin(), ipv4_header_bytes, 0);
    // Checked after the padding: a 64-byte datagram reply has become 84 bytes, with its ICMP part
    // at the offset the raw layout uses.
    if (buffer.size() < size_t(echo_reply_bytes)) {
        BH_LOG_CORE(logs::warning, "Ping: too few bytes in received packet = %d,   min = %d",
                    static_cast<int>(buffer.size()), echo_reply_bytes);
        return false;
    }
    recv_ping_packet reply;
    // Copied instead of cast, since the byte buffer promises no suitable alignment for the
    // structure.
    std::memcpy(&reply, buffer.data(), sizeof reply);
    if (!reply.compare(packet)) {
        if (!quiet) BH_LOG_CORE(logs::warning, "Ping: received data is invalid.");
        return false;
    }
    return true;
}

// The fallback is an object of its own with its own started flag, so running init on one manager
// does not start the other. A pointer kept from before the bundle was published still leads to the
// fallback.
i_network_manager* current_network_manager() noexcept {
    if (app_services* s = services()) return &s->network_manager;
    // Used while no bundle is published.
    static network_manager instance;
    return &instance;
}

}  // namespace bh::net
