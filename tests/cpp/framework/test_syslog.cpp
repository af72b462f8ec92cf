// Syslog sender: datagrams captured on a loopback UDP port of the test's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app_services.h"
#include "framework/network_manager.h"
#include "framework/syslog_sender.h"
#include "support/log_capture.h"

namespace {

// Binding to port 0 lets the system pick a free loopback port, which getsockname then reads back
// into port. The object owns the socket until its destructor closes it.
struct udp_listener {
    int fd = -1;
    uint16_t port = 0;
    udp_listener() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // getsockname reads this length as well as writing it, so it must hold the size of the
        // address before the call.
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        // A receive timeout of 150 ms. It is what ends drain(): a blocking recv on a quiet UDP
        // socket would otherwise wait forever.
        timeval tv{0, 150000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~udp_listener() { ::close(fd); }
    // Every datagram that arrives until a short quiet time.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        // A datagram longer than the buffer would be cut by recv. The longest one expected in
        // these tests is 899 bytes: four of prefix and 895 of text.
        char buf[4096];
        for (;;) {
            // One recv returns one datagram, so the vector keeps the boundaries the sender made.
            // An empty datagram gives 0 and is kept; a negative result, normally the timeout, ends
            // the loop.
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
};

class SyslogSender : public ::testing::Test {
protected:
    // Runs before each test, because RefusalsAndFailures releases the shared network manager.
    void SetUp() override {
        ASSERT_TRUE(bh::net::current_network_manager()->init());
        char head[64];
        // The pid is padded with spaces to at least five places: 42 gives "[pid:   42]_". The
        // tests use header.size() instead of a fixed length, since a longer pid widens it.
        std::snprintf(head, sizeof head, "[drevanar^tesmire][pid:%5d]_", static_cast<int>(::getpid()));
        header = head;
    }
    // Closes the sender's socket first, then initializes the manager again, so that a test that
    // released it does not leave it stopped for the next one.
    void TearDown() override {
        bh::net::current_network_manager()->close_socket(sender.socket());
        bh::net::current_network_manager()->init();
    }
    // True when one of the records logged so far ends with the message.
    bool reported(const std::string& message) { return bh::testing::any_ends_with(log.lines(), message); }

    // Members are destroyed in reverse order, so the capture outlives the sender and the listener.
    bh::testing::log_capture log;
    bh::logs::syslog_sender sender;
    udp_listener listener;
    std::string header;
};

TEST_F(SyslogSender, DatagramForm) {
    ASSERT_TRUE(sender.init("127.0.0.1", listener.port));
    EXPECT_TRUE(sender.is_ready());
    EXPECT_EQ(sender.get_process_id(), static_cast<int32_t>(::getpid()));
    EXPECT_EQ(sender.get_app_name(), "tesmire");
    const std::string line = "[2024-03-05_14:07:09.250](00:00:01.500){NOTIC}|[core] hello";
    ASSERT_TRUE(sender.send(bh::logs::notice, line.c_str(), line.size()));
    const std::vector<std::string> got = listener.drain();
    ASSERT_EQ(got.size(), 1u);
    // The syslog priority is facility * 8 + severity. Facility 1 with notice (5) gives 13; alert
    // (1), error (3) and debug (7) below give 9, 11 and 15.
    EXPECT_EQ(got[0], "<13>" + header + line);
    // The received string keeps its full length, so a terminating zero sent along with the text
    // would be found here.
    EXPECT_EQ(got[0].find('\0'), std::string::npos);

    struct row {
        bh::logs::level_type level;
        const char* prefix;
    } rows[] = {{bh::logs::alert, "<9>"}, {bh::logs::error, "<11>"}, {bh::logs::debug, "<15>"}};
    for (const row& r : rows) {
        ASSERT_TRUE(sender.send(r.level, "x", 1));
        const std::vector<std::string> one = listener.drain();
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0], r.prefix + header + "x");
    }
}

TEST_F(SyslogSender, SplitsIntoFragmentsOf895) {
    ASSERT_TRUE(sender.init("127.0.0.1", listener.port));
    struct row {
        // The header counts towards the 895 characters of a fragment, the "<12>" prefix does not.
        // So 896 characters give fragments of 895 and 1, and 2042 give 895 + 895 + 252.
        size_t message_chars;  // header included
        std::vector<size_t> fragments;
    } rows[] = {
        {895, {895}},
        {896, {895, 1}},
        {1790, {895, 895}},
        {5000, {895, 895, 252}},  // cut to 2042 characters
    };
    for (const row& r : rows) {
        std::string text;
        // Fills up to message_chars with the header counted in. The running alphabet makes a lost
        // or misplaced piece visible once the fragments are joined.
        for (size_t i = 0; i + header.size() < r.message_chars; ++i) text.push_back(static_cast<char>('a' + i % 26));
        const std::string message = (header + text).substr(0, 2042);
        ASSERT_TRUE(sender.send(bh::logs::warning, text.c_str(), text.size()));
        const std::vector<std::string> got = listener.drain();
        ASSERT_EQ(got.size(), r.fragments.size()) << r.message_chars;
        std::string joined;
        for (size_t i = 0; i < got.size(); ++i) {
            // Each fragment has its own priority prefix. Only the prefix is stripped before
            // joining, so the comparison below also proves that the header is sent once, at the
            // front.
            ASSERT_EQ(got[i].substr(0, 4), "<12>");
            EXPECT_EQ(got[i].size() - 4, r.fragments[i]) << r.message_chars << " fragment " << i;
            joined += got[i].substr(4);
        }
        EXPECT_EQ(joined, message);
    }
}

TEST_F(SyslogSender, PortChoice) {
    struct row {
        int port;
        // 514 is the standard syslog port, used when the requested port is zero or negative.
        uint16_t used;
    } rows[] = {{-1, 514}, {0, 514}, {1514, 1514}};
    for (const row& r : rows) {
        ASSERT_TRUE(sender.init("127.0.0.1", r.port));
        EXPECT_EQ(sender.get_socket().port, r.used);
        EXPECT_TRUE(sender.get_socket().is_valid());
        EXPECT_EQ(sender.get_socket().to_string().c_str(),
                  "{ host='127.0.0.1', port=" + std::to_string(r.used) +
                      ", desc{family=2(inet_v4), type=2(datagram), protocol=17(UDP)}, ip=127.0.0.1, socket=" +
                      std::to_string(sender.get_socket().socket) + " }");
    }
}

TEST_F(SyslogSender, ReinitMovesToTheNewServer) {
    // A second listener with its own port. The first must stay silent after the second init, which
    // shows that the old target is dropped and not sent to as well.
    udp_listener second;
    ASSERT_TRUE(sender.init("127.0.0.1", listener.port));
    ASSERT_TRUE(sender.init("127.0.0.1", second.port));
    ASSERT_TRUE(sender.send(bh::logs::info, "moved", 5));
    EXPECT_TRUE(listener.drain().empty());
    const std::vector<std::string> got = second.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "<14>" + header + "moved");
}

TEST_F(SyslogSender, RefusalsAndFailures) {
    // Not ready yet, or nothing to send.
    EXPECT_FALSE(sender.send(bh::logs::error, "early", 5));

    EXPECT_FALSE(sender.init("", listener.port));
    EXPECT_TRUE(reported("Syslog sender cannot be initialized: host empty."));
    EXPECT_FALSE(sender.is_ready());
    // A refused init leaves no identity behind: -1 stands for no process id, and the name is
    // empty.
    EXPECT_EQ(sender.get_process_id(), -1);
    EXPECT_TRUE(sender.get_app_name().empty());
    EXPECT_TRUE(sender.get_socket().host.empty());

    ASSERT_TRUE(sender.init("127.0.0.1", listener.port));
    // The length argument decides, not the text: zero is refused even with a non-empty string.
    EXPECT_FALSE(sender.send(bh::logs::error, "not empty", 0));
    sender.set_ready(false);
    EXPECT_FALSE(sender.send(bh::logs::error, "closed", 6));
    // Ready again, so that the next failure comes from the stopped network service and not from
    // this flag.
    sender.set_ready(true);

    // The network service stops: each datagram fails and so does the send.
    bh::net::current_network_manager()->release();
    EXPECT_FALSE(sender.send(bh::logs::error, "lost", 4));
    EXPECT_TRUE(reported("Network service is not initialized (send_data)"));
    EXPECT_TRUE(listener.drain().empty());

    // The socket cannot be opened: not ready, the requested description kept.
    EXPECT_FALSE(sender.init("127.0.0.1", 1514));
    EXPECT_FALSE(sender.is_ready());
    EXPECT_FALSE(sender.get_socket().has_socket());
    EXPECT_EQ(sender.get_socket().host, "127.0.0.1");
    EXPECT_EQ(sender.get_socket().port, 1514);
    EXPECT_TRUE(reported("Syslog sender cannot open socket.  Socket_data: { host='127.0.0.1', port=1514, "
                         "desc{family=2(inet_v4), type=2(datagram), protocol=17(UDP)}, ip=[none], socket=-1 }"));
    EXPECT_FALSE(sender.send(bh::logs::error, "still closed", 12));
}

}  // namespace
