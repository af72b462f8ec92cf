// Network manager and socket texts. All traffic stays on 127.0.0.1 and ::1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app_services.h"
#include "framework/network_manager.h"
#include "framework/socket_info.h"
#include "support/log_capture.h"

namespace {

using bh::net::socket_info;
using bh::testing::any_ends_with;
using bh::testing::log_capture;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The last message made since the previous take, or "" when there is none.
std::string last_message(log_capture& logs) {
    const std::vector<std::string> made = logs.take_messages();
    return made.empty() ? std::string() : made.back();
}

// A socket of the test's own, bound to a loopback address and a free port.
struct loopback_socket {
    int fd = -1;
    uint16_t port = 0;
    loopback_socket(int family, int type) {
        fd = ::socket(family, type, 0);
        sockaddr_storage a{};
        socklen_t len;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(a);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            len = sizeof v6;
        }
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0) {
            socklen_t l = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
            port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                           : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
        }
        if (type == SOCK_STREAM) ::listen(fd, 4);
    }
    ~loopback_socket() {
        if (fd >= 0) ::close(fd);
    }
    void set_receive_timeout_ms(int ms) {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    std::string receive() {
        set_receive_timeout_ms(2000);
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
};

socket_info udp_to(const char* host, uint16_t port, int family = AF_INET) {
    socket_info info;
    info.host = host;
    info.port = port;
    info.family = family;
    info.type = SOCK_DGRAM;
    info.protocol = IPPROTO_UDP;
    return info;
}

void set_ipv4(socket_info& info, const char* text, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, text, &a.sin_addr);
    std::memcpy(info.address, &a, sizeof a);
    info.address_length = sizeof a;
}

std::string local_port_text(const socket_info& info) {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    ::getsockname(static_cast<int>(info.socket), reinterpret_cast<sockaddr*>(&a), &l);
    return std::to_string(ntohs(a.sin_port));
}

// ---------------------------------------------------------------- texts

TEST(NetworkSocketText, DefaultRecord) {
    socket_info info;
    EXPECT_FALSE(info.has_socket());
    EXPECT_FALSE(info.is_valid());
    EXPECT_STREQ(info.to_string().c_str(),
                 "{ host='', port=65535, desc{family=0(unspecified), type=0(unknown), protocol=0(Hop-by-Hop_v6)}, "
                 "ip=[none], socket=-1 }");
}

TEST(NetworkSocketText, KindNames) {
    struct row {
        int family, type, protocol;
        const char* text;
    } rows[] = {
        {AF_INET, SOCK_DGRAM, IPPROTO_UDP, "family=2(inet_v4), type=2(datagram), protocol=17(UDP)"},
        {AF_INET6, SOCK_STREAM, IPPROTO_TCP, "family=10(inet_v6), type=1(stream), protocol=6(TCP)"},
        {AF_UNIX, SOCK_RAW, IPPROTO_ICMP, "family=1(unix_local), type=3(raw), protocol=1(ICMP)"},
        {AF_BLUETOOTH, SOCK_RDM, 4, "family=31(bluetooth), type=4(reliably-delivered_message), protocol=4(IP_v4)"},
        {AF_VSOCK, SOCK_SEQPACKET, 41, "family=40(Hyper-V), type=5(sequenced_packet_stream), protocol=41(IP_v6)"},
        {99, 6, 22, "family=99(*), type=6(-), protocol=22(IDP)"},
        {-1, -1, 27, "family=-1(*), type=-1(-), protocol=27(RDP)"},
        {AF_INET6, SOCK_RAW, IPPROTO_ICMPV6, "family=10(inet_v6), type=3(raw), protocol=58(#)"},
    };
    for (const row& r : rows)
        EXPECT_STREQ(bh::net::socket_kind_to_string(r.family, r.type, r.protocol).c_str(), r.text);
}

TEST(NetworkSocketText, AddressTexts) {
    socket_info v4;
    set_ipv4(v4, "192.168.1.10", 514);
    EXPECT_STREQ(bh::net::address_to_string(v4.address).c_str(), "192.168.1.10");

    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1:a2b:ff00", &a6.sin6_addr);
    unsigned char storage[32] = {};
    std::memcpy(storage, &a6, sizeof a6);
    EXPECT_STREQ(bh::net::address_to_string(storage).c_str(), "fe80:0000:0000:0000:0000:0001:0a2b:ff00");
    EXPECT_STREQ(bh::net::ipv6_to_string(in6addr_loopback.s6_addr).c_str(), "0000:0000:0000:0000:0000:0000:0000:0001");

    const unsigned char zero[32] = {};
    EXPECT_STREQ(bh::net::address_to_string(zero).c_str(), "[none]");
    EXPECT_STREQ(bh::net::address_to_host_name(zero).c_str(), "[none]");
    const std::string local = bh::net::address_to_host_name(v4.address).c_str();
    EXPECT_FALSE(local.empty());

    v4.host = "127.0.0.1";
    v4.port = 514;
    v4.socket = 7;
    v4.family = AF_INET;
    v4.type = SOCK_DGRAM;
    v4.protocol = IPPROTO_UDP;
    EXPECT_STREQ(v4.to_string().c_str(),
                 "{ host='127.0.0.1', port=514, desc{family=2(inet_v4), type=2(datagram), protocol=17(UDP)}, "
                 "ip=192.168.1.10, socket=7 }");
}

TEST(NetworkSocketText, AddressEquals) {
    socket_info a, b, c;
    set_ipv4(a, "127.0.0.1", 1);
    set_ipv4(b, "127.0.0.1", 2);
    set_ipv4(c, "127.0.0.2", 1);
    EXPECT_TRUE(bh::net::address_equals(a.address, b.address));
    EXPECT_FALSE(bh::net::address_equals(a.address, c.address));
    // Only a's family counts.
    b.address[0] = b.address[1] = 0;
    EXPECT_TRUE(bh::net::address_equals(a.address, b.address));
    EXPECT_FALSE(bh::net::address_equals(b.address, a.address));

    sockaddr_in6 x{}, y{};
    x.sin6_family = y.sin6_family = AF_INET6;
    x.sin6_addr = y.sin6_addr = in6addr_loopback;
    EXPECT_TRUE(bh::net::address_equals(&x, &y));
    y.sin6_addr.s6_addr[3] = 1;
    EXPECT_FALSE(bh::net::address_equals(&x, &y));
}

TEST(NetworkSocketText, Validity) {
    socket_info good = udp_to("127.0.0.1", 514);
    set_ipv4(good, "127.0.0.1", 514);
    good.socket = 3;
    EXPECT_TRUE(good.is_valid());
    void (*breakers[])(socket_info&) = {
        [](socket_info& i) { i.socket = bh::net::invalid_socket; },
        [](socket_info& i) { i.host.clear(); },
        [](socket_info& i) { i.port = 65535; },
        [](socket_info& i) { std::memset(i.address, 0, sizeof i.address); },
        [](socket_info& i) { i.address_length = 0; },
        [](socket_info& i) { i.family = 0; },
        [](socket_info& i) { i.type = 0; },
        [](socket_info& i) { i.protocol = 0; },
    };
    for (auto breaker : breakers) {
        socket_info i = good;
        breaker(i);
        EXPECT_FALSE(i.is_valid()) << i.to_string().c_str();
    }
}

// ---------------------------------------------------------------- echo packets

TEST(NetworkPingPacket, LayoutPayloadChecksumAndText) {
    EXPECT_EQ(offsetof(bh::net::ping_packet, checksum), 2u);
    EXPECT_EQ(offsetof(bh::net::ping_packet, identifier), 4u);
    EXPECT_EQ(offsetof(bh::net::ping_packet, sequence), 6u);
    EXPECT_EQ(offsetof(bh::net::ping_packet, payload), 8u);
    EXPECT_EQ(offsetof(bh::net::ping_packet, send_time), 56u);
    EXPECT_EQ(offsetof(bh::net::recv_ping_packet, reply), 20u);

    bh::net::network_manager manager;
    ASSERT_TRUE(manager.init());
    for (int i = 0; i < 47; ++i) EXPECT_EQ(bh::net::ping_payload[i], '0' + i);
    EXPECT_EQ(bh::net::ping_payload[46], '^');
    EXPECT_EQ(bh::net::ping_payload[47], 0);

    // RFC 1071 sample: words 0001 f203 f4f5 f6f7 sum to ddf2, checksum 220d.
    const unsigned char sample[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const uint16_t sum = bh::net::internet_checksum(sample, sizeof sample);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&sum);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x0d);

    bh::net::ping_packet p;
    p.identifier = 0x1234;
    p.sequence = 3;
    std::memcpy(p.payload, bh::net::ping_payload, sizeof p.payload);
    p.send_time = 1234567;
    EXPECT_STREQ(p.to_string().c_str(),
                 "icmp_header{type=8, code=0, id=4660, seq=3, checksum=0}, time=1234567, data=33323130");
    p.update_checksum();
    EXPECT_NE(p.checksum, 0);
    EXPECT_EQ(bh::net::internet_checksum(&p, sizeof p), 0);  // a correct checksum sums to zero
    const auto* raw = reinterpret_cast<const unsigned char*>(&p);
    EXPECT_EQ(raw[0], 8);
    EXPECT_EQ(raw[4], 0x34);  // identifier least significant byte first
    EXPECT_EQ(raw[5], 0x12);
    EXPECT_EQ(raw[6], 3);
    EXPECT_EQ(raw[56], 1234567 & 0xFF);
}

TEST(NetworkPingPacket, CompareChecksInOrder) {
    log_capture logs;
    bh::net::ping_packet sent;
    sent.identifier = 4660;
    sent.sequence = 3;
    for (int i = 0; i < 48; ++i) sent.payload[i] = static_cast<unsigned char>(i < 47 ? '0' + i : 0);

    struct row {
        void (*change)(bh::net::ping_packet&);
        const char* report;  // null: the reply matches
    } rows[] = {
        {[](bh::net::ping_packet& r) { r.type = 0; }, nullptr},
        {[](bh::net::ping_packet& r) { r.type = 69; }, nullptr},
        {[](bh::net::ping_packet& r) { r.type = 0, r.checksum = 77, r.send_time = 5; }, nullptr},
        {[](bh::net::ping_packet& r) { r.type = 8; }, "Ping: wrong icmp type = 8 (right types = 0 or 69)"},
        {[](bh::net::ping_packet& r) { r.type = 0, r.code = 1, r.identifier = 1; },
         "Ping: wrong icmp code = 1 (right code = 0)"},
        {[](bh::net::ping_packet& r) { r.type = 0, r.identifier = 5; }, "Ping: wrong process id = 5 (right id = 4660)"},
        {[](bh::net::ping_packet& r) { r.type = 0, r.sequence = 9; },
         "Ping: wrong sequence = 9 (right sequence = 3)"},
        {[](bh::net::ping_packet& r) { r.type = 0, r.payload[0] = 'A'; }, "Ping: wrong data = 33323141"},
        {[](bh::net::ping_packet& r) { r.type = 0, r.payload[47] = 1; }, "Ping: wrong data = 33323130"},
    };
    for (const row& r : rows) {
        bh::net::recv_ping_packet reply;
        reply.reply = sent;
        r.change(reply.reply);
        EXPECT_EQ(reply.compare(sent), r.report == nullptr) << (r.report ? r.report : "match");
        std::vector<std::string> made = logs.take_messages();
        if (r.report) {
            ASSERT_EQ(made.size(), 1u) << r.report;
            EXPECT_TRUE(ends_with(made[0], r.report)) << made[0];
        } else {
            EXPECT_TRUE(made.empty());
        }
    }
}

// ---------------------------------------------------------------- manager

TEST(NetworkManager, NotStartedRefusesSocketWork) {
    log_capture logs;
    bh::net::network_manager manager;
    EXPECT_FALSE(manager.is_started());

    socket_info info = udp_to("127.0.0.1", 9);
    EXPECT_FALSE(manager.open_socket(info));
    EXPECT_EQ(last_message(logs), "Network service is not initialized");
    EXPECT_FALSE(info.has_socket());

    info.socket = 5;
    set_ipv4(info, "127.0.0.1", 9);
    EXPECT_FALSE(manager.send_data(info, std::string("x")));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), "Network service is not initialized (send_data)"));
    std::vector<unsigned char> out{1, 2};
    EXPECT_FALSE(manager.receive_data(info, out, nullptr));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), "Network service is not initialized (receive data)"));
    EXPECT_EQ(out.size(), 2u);

    EXPECT_FALSE(manager.ping("127.0.0.1", true, 1, 1));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), "Network service is not initialized"));

    // Listing addresses needs no start.
    std::vector<std::string> ips{"stale"};
    const bool any = manager.get_my_ip(ips, true);
    EXPECT_EQ(any, !ips.empty());
    for (const auto& ip : ips) {
        EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
        EXPECT_NE(ip, "127.0.0.1");
        EXPECT_NE(ip, "stale");
    }
    EXPECT_TRUE(logs.take_messages().empty());

    // release stops it again.
    ASSERT_TRUE(manager.init());
    EXPECT_TRUE(manager.is_started());
    manager.release();
    EXPECT_FALSE(manager.open_socket(info));
}

TEST(NetworkManager, MyAddressesSkipLoopback) {
    bh::net::network_manager manager;
    std::vector<std::string> ips;
    const bool any = manager.get_my_ip(ips, false);
    EXPECT_EQ(any, !ips.empty());
    for (const auto& ip : ips) {
        EXPECT_NE(ip, "127.0.0.1");
        EXPECT_NE(ip, "0000:0000:0000:0000:0000:0000:0000:0001");
        EXPECT_NE(ip, "[none]");
        if (ip.find(':') != std::string::npos) {
            EXPECT_EQ(ip.size(), 39u) << ip;
        }
    }
}

class NetworkLoopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(manager.init()); }
    log_capture logs;
    bh::net::network_manager manager;
};

TEST_F(NetworkLoopback, UdpOpenSendReceive) {
    loopback_socket listener(AF_INET, SOCK_DGRAM);
    ASSERT_GT(listener.port, 0);
    socket_info out = udp_to("127.0.0.1", listener.port);
    ASSERT_TRUE(manager.open_socket(out));
    EXPECT_TRUE(out.is_valid());
    EXPECT_EQ(out.address_length, static_cast<int32_t>(sizeof(sockaddr_in)));
    EXPECT_STREQ(bh::net::address_to_string(out.address).c_str(), "127.0.0.1");

    // Each overload sends its bytes as one datagram.
    const std::string text = "first datagram, longer than twenty bytes";
    EXPECT_TRUE(manager.send_data(out, text));
    EXPECT_EQ(listener.receive(), text);
    EXPECT_TRUE(manager.send_data(out, std::vector<unsigned char>{'a', 0, 'b'}));
    EXPECT_EQ(listener.receive(), std::string("a\0b", 3));
    EXPECT_TRUE(manager.send_data(out, bh::static_string_t<2042>("fixed capacity")));
    EXPECT_EQ(listener.receive(), "fixed capacity");
    EXPECT_TRUE(manager.send_data(out, "raw\0bytes", 9));
    EXPECT_EQ(listener.receive(), std::string("raw\0bytes", 9));

    // Receiving through the manager names the sender.
    socket_info in = udp_to("", 0);
    in.socket = static_cast<uint64_t>(listener.fd);
    ASSERT_TRUE(manager.send_data(out, text));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_STREQ(bh::net::address_to_string(in.address).c_str(), "127.0.0.1");
    EXPECT_EQ(in.address_length, static_cast<int32_t>(sizeof(sockaddr_in)));
    EXPECT_EQ(std::to_string(in.port), local_port_text(out));
    EXPECT_FALSE(in.host.empty());
    EXPECT_NE(in.host, "[none]");

    EXPECT_TRUE(manager.close_socket(out));
    EXPECT_FALSE(out.has_socket());
    EXPECT_TRUE(logs.take_messages().empty());
}

TEST_F(NetworkLoopback, ReceiveJoinsShortDatagramsOnly) {
    loopback_socket listener(AF_INET, SOCK_DGRAM);
    listener.set_receive_timeout_ms(200);
    socket_info out = udp_to("127.0.0.1", listener.port);
    ASSERT_TRUE(manager.open_socket(out));
    socket_info in = udp_to("", 0);
    in.socket = static_cast<uint64_t>(listener.fd);
    std::vector<unsigned char> bytes;

    // A datagram of at most 20 bytes is followed by the next one.
    ASSERT_TRUE(manager.send_data(out, std::string(20, 's')));
    ASSERT_TRUE(manager.send_data(out, std::string(25, 'L')));
    ASSERT_TRUE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(20, 's') + std::string(25, 'L'));

    // Longer datagrams stand alone, whatever their seventh byte holds.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(manager.send_data(out, letters));
    ASSERT_TRUE(manager.send_data(out, std::string("second datagram of the pair")));
    ASSERT_TRUE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), letters);
    ASSERT_TRUE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second datagram of the pair");

    // A time-out after a short datagram: soft, what arrived is returned.
    ASSERT_TRUE(manager.send_data(out, std::string("short")));
    ASSERT_TRUE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "short");
    EXPECT_TRUE(logs.take_messages().empty());

    // Nothing arrives: soft time-out gives false without a report; a hard one is reported.
    EXPECT_FALSE(manager.receive_data(in, bytes, bh::net::is_timeout_error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(logs.take_messages().empty());
    EXPECT_FALSE(manager.receive_data(in, bytes, nullptr));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), std::string("Received data failed with error: ") +
                                                        std::to_string(EAGAIN) +
                                                        " (-1).  Socket_data:" + in.to_string().c_str()));

    socket_info none;
    EXPECT_FALSE(manager.receive_data(none, bytes, nullptr));
    EXPECT_TRUE(any_ends_with(logs.take_messages(),
                              std::string("Receiving: socket data is invalid: ") + none.to_string().c_str()));
    manager.close_socket(out);
}

TEST_F(NetworkLoopback, Ipv6Udp) {
    loopback_socket listener(AF_INET6, SOCK_DGRAM);
    if (listener.port == 0) GTEST_SKIP() << "no IPv6 loopback";
    socket_info out = udp_to("::1", listener.port, AF_INET6);
    ASSERT_TRUE(manager.open_socket(out));
    EXPECT_EQ(out.address_length, static_cast<int32_t>(sizeof(sockaddr_in6)));
    EXPECT_STREQ(bh::net::address_to_string(out.address).c_str(), "0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_TRUE(ends_with(out.to_string().c_str(),
                          "desc{family=10(inet_v6), type=2(datagram), protocol=17(UDP)}, "
                          "ip=0000:0000:0000:0000:0000:0000:0000:0001, socket=" +
                              std::to_string(out.socket) + " }"));
    EXPECT_TRUE(manager.send_data(out, std::string("over ipv6")));
    EXPECT_EQ(listener.receive(), "over ipv6");
    EXPECT_TRUE(manager.close_socket(out));
}

TEST_F(NetworkLoopback, TcpConnectSendReceive) {
    loopback_socket listener(AF_INET, SOCK_STREAM);
    socket_info out;
    out.host = "127.0.0.1";
    out.port = listener.port;
    out.family = AF_INET;
    out.type = SOCK_STREAM;
    out.protocol = IPPROTO_TCP;
    ASSERT_TRUE(manager.open_socket(out));
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(manager.send_data(out, std::string("over the stream, more than twenty")));
    char buf[64] = {};
    EXPECT_EQ(::recv(peer, buf, sizeof buf, 0), 33);
    EXPECT_STREQ(buf, "over the stream, more than twenty");

    ASSERT_EQ(::send(peer, "reply on the stream: 25 b", 25, 0), 25);
    std::vector<unsigned char> bytes;
    const std::string host_before = out.host;
    ASSERT_TRUE(manager.receive_data(out, bytes, bh::net::is_timeout_error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "reply on the stream: 25 b");
    EXPECT_EQ(out.host, host_before);  // a stream names no sender

    // The peer closes: a zero-byte receive ends with nothing.
    ::close(peer);
    EXPECT_FALSE(manager.receive_data(out, bytes, bh::net::is_timeout_error));
    EXPECT_TRUE(logs.take_messages().empty());
    EXPECT_TRUE(manager.close_socket(out));
}

TEST_F(NetworkLoopback, OpenFailures) {
    // Unresolvable: an IPv4 text asked for as IPv6 (no name service is asked).
    socket_info bad = udp_to("127.0.0.1", 514, AF_INET6);
    bad.address[0] = 1;
    bad.address_length = 5;
    EXPECT_FALSE(manager.open_socket(bad));
    std::vector<std::string> made = logs.take_messages();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].find("Network: get_addr_info returns error: "), std::string::npos) << made[0];
    EXPECT_TRUE(ends_with(made[1], "Network manager failed to get address by host: 127.0.0.1"));
    EXPECT_FALSE(bad.has_socket());
    EXPECT_EQ(bad.address_length, 0);
    EXPECT_STREQ(bh::net::address_to_string(bad.address).c_str(), "[none]");

    // No socket of this kind exists.
    socket_info odd;
    odd.host = "127.0.0.1";
    odd.port = 0;
    odd.family = AF_INET;
    odd.type = SOCK_SEQPACKET;
    odd.protocol = IPPROTO_ICMP;
    EXPECT_FALSE(manager.open_socket(odd));
    made = logs.take_messages();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].find("Network socket creation failed with error: "), std::string::npos) << made[0];
    EXPECT_TRUE(ends_with(made[0], " (-1).  Socket_data:{ host='127.0.0.1', port=0, desc{family=2(inet_v4), "
                                   "type=5(sequenced_packet_stream), protocol=1(ICMP)}, ip=127.0.0.1, socket=-1 }"))
        << made[0];
    EXPECT_FALSE(odd.has_socket());

    // Nobody listens: the connection is refused and the socket closed.
    uint16_t free_port;
    {
        loopback_socket probe(AF_INET, SOCK_STREAM);
        free_port = probe.port;
    }
    socket_info tcp;
    tcp.host = "127.0.0.1";
    tcp.port = free_port;
    tcp.family = AF_INET;
    tcp.type = SOCK_STREAM;
    tcp.protocol = IPPROTO_TCP;
    EXPECT_FALSE(manager.open_socket(tcp));
    EXPECT_FALSE(tcp.has_socket());
    made = logs.take_messages();
    ASSERT_EQ(made.size(), 1u);
    const std::string expected_head = "Network socket connection failed with error: " + std::to_string(ECONNREFUSED) +
                                      " (-1).  Socket_data:{ host='127.0.0.1', port=" + std::to_string(free_port) +
                                      ", desc{family=2(inet_v4), type=1(stream), protocol=6(TCP)}, ip=127.0.0.1, socket=";
    EXPECT_NE(made[0].find(expected_head), std::string::npos) << made[0];
}

TEST_F(NetworkLoopback, SendFailures) {
    loopback_socket listener(AF_INET, SOCK_DGRAM);
    socket_info out = udp_to("127.0.0.1", listener.port);
    ASSERT_TRUE(manager.open_socket(out));

    // An open socket is not enough: port and host must be set too.
    void (*breakers[])(socket_info&) = {
        [](socket_info& i) { i.port = 65535; },
        [](socket_info& i) { i.host.clear(); },
        [](socket_info& i) { i.protocol = 0; },
    };
    for (auto breaker : breakers) {
        socket_info i = out;
        breaker(i);
        EXPECT_FALSE(manager.send_data(i, std::string("never sent")));
        EXPECT_TRUE(any_ends_with(logs.take_messages(),
                                  std::string("Sending: socket data is invalid: ") + i.to_string().c_str()));
    }

    // A handle that is no open descriptor.
    socket_info stale = out;
    stale.socket = 1000000;
    EXPECT_FALSE(manager.send_data(stale, std::string("lost")));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), "Network sending failed with error: " + std::to_string(EBADF) +
                                                        " (-1).  Socket_data:" + stale.to_string().c_str()));

    // A datagram beyond the protocol's limit.
    EXPECT_FALSE(manager.send_data(out, std::string(70000, 'x')));
    EXPECT_NE(last_message(logs).find("Network sending failed with error: " + std::to_string(EMSGSIZE) + " (-1)."),
              std::string::npos);

    // Nothing of the above reached the listener.
    listener.set_receive_timeout_ms(50);
    char buf[16];
    EXPECT_LT(::recv(listener.fd, buf, sizeof buf, 0), 0);
    manager.close_socket(out);
}

TEST_F(NetworkLoopback, CloseAndReopen) {
    socket_info none;
    EXPECT_TRUE(manager.close_socket(none));
    EXPECT_TRUE(logs.take_messages().empty());

    socket_info stale;
    stale.socket = 1000000;
    const std::string text = stale.to_string().c_str();
    EXPECT_FALSE(manager.close_socket(stale));
    EXPECT_TRUE(any_ends_with(logs.take_messages(), "Network socket closing error: " + std::to_string(EBADF) +
                                                        " (-1).  Socket_data:" + text));
    EXPECT_FALSE(stale.has_socket());  // never closed twice

    loopback_socket listener(AF_INET, SOCK_DGRAM);
    socket_info out = udp_to("127.0.0.1", listener.port);
    ASSERT_TRUE(manager.open_socket(out));
    const int first = static_cast<int>(out.socket);
    ASSERT_TRUE(manager.reopen_socket(out));
    EXPECT_TRUE(out.is_valid());
    EXPECT_TRUE(manager.send_data(out, std::string("after reopening the socket")));
    EXPECT_EQ(listener.receive(), "after reopening the socket");
    if (static_cast<int>(out.socket) != first) {
        EXPECT_EQ(::fcntl(first, F_GETFD), -1);
    }

    stale.socket = 1000000;
    EXPECT_FALSE(manager.reopen_socket(stale));
    EXPECT_FALSE(stale.has_socket());
    manager.close_socket(out);
}

TEST_F(NetworkLoopback, WaitSocket) {
    loopback_socket listener(AF_INET, SOCK_DGRAM);
    const uint64_t fd = static_cast<uint64_t>(listener.fd);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.wait_socket(fd, 60, true, false), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55));
    EXPECT_EQ(manager.wait_socket(fd, 60, false, true), 1);
    EXPECT_EQ(manager.wait_socket(fd, 60, true, true), 1);

    socket_info out = udp_to("127.0.0.1", listener.port);
    ASSERT_TRUE(manager.open_socket(out));
    ASSERT_TRUE(manager.send_data(out, std::string("wake up")));
    EXPECT_EQ(manager.wait_socket(fd, 1000, true, false), 1);
    manager.close_socket(out);

    EXPECT_EQ(manager.wait_socket(bh::net::invalid_socket, 10, true, false), -1);
    EXPECT_EQ(manager.wait_socket(1000000, 10, true, false), -1);
}

TEST_F(NetworkLoopback, ThreadsWithRecordsOfTheirOwn) {
    loopback_socket listener(AF_INET, SOCK_DGRAM);
    constexpr int threads = 4, per_thread = 25;
    std::vector<std::thread> senders;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            socket_info out = udp_to("127.0.0.1", listener.port);
            if (!manager.open_socket(out)) {
                ++failures[t];
                return;
            }
            for (int i = 0; i < per_thread; ++i)
                if (!manager.send_data(out, "thread " + std::to_string(t) + " datagram " + std::to_string(i)))
                    ++failures[t];
            if (!manager.close_socket(out)) ++failures[t];
        });
    for (auto& s : senders) s.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    int received = 0;
    listener.set_receive_timeout_ms(200);
    char buf[64];
    while (::recv(listener.fd, buf, sizeof buf, 0) > 0) ++received;
    EXPECT_EQ(received, threads * per_thread);
}

bool echo_sockets_allowed() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST_F(NetworkLoopback, PingLoopback) {
    if (!echo_sockets_allowed()) {
        // The system refuses unprivileged echo sockets: a clean, reported failure.
        const int refused = [] {
            ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
            return errno;
        }();
        EXPECT_FALSE(manager.ping("127.0.0.1", true, 1, 1));
        const std::string report = last_message(logs);
        EXPECT_NE(report.find("Network socket creation failed with error: " + std::to_string(refused) +
                              " (-1).  Socket_data:{ host='127.0.0.1', port=0, desc{family=2(inet_v4), "
                              "type=2(datagram), protocol=1(ICMP)}, ip=127.0.0.1, socket=-1 }"),
                  std::string::npos)
            << report;
        return;
    }
    EXPECT_TRUE(manager.ping("127.0.0.1", false, 0, 1));  // nothing sent
    EXPECT_TRUE(manager.ping("127.0.0.1", false, 3, 1)) << ::testing::PrintToString(logs.take_messages());
    EXPECT_FALSE(manager.ping("127.0.0.1", false, 65536, 1));  // taken as 0 requests
    EXPECT_TRUE(logs.take_messages().empty());
}

}  // namespace
