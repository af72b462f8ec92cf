#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/message_queue.h"
#include "framework/thread_manager.h"
#include "support/log_capture.h"

namespace bh::events {
struct message_queue_test_access {
    static bool packs(message_queue_unit& unit, const std::string& message, bh_vector<sending_pack>& out) {
        return unit.create_send_pack_list(message, out);
    }
};
}  // namespace bh::events

namespace {

using bh::testing::log_capture;
using bh::events::message_queue_test_access;
using bh::events::message_queue_unit;
using bh::events::sending_pack;

const std::string verification = message_queue_unit::verification_thread_name;

TEST(MessageQueue, MessagesAreCutInto4060BytePacks) {
    struct row {
        size_t length;
        std::vector<uint64_t> lengths;
    };
    const row rows[] = {
        {1, {1}},
        {4060, {4060}},
        {4061, {4060, 1}},
        {8120, {4060, 4060}},
        {8121, {4060, 4060, 1}},
    };
    message_queue_unit unit("packs");
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        std::string message(r.length, 'x');
        for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
        bh::bh_vector<sending_pack> packs;
        ASSERT_TRUE(message_queue_test_access::packs(unit, message, packs));
        ASSERT_EQ(packs.size(), r.lengths.size());
        for (size_t i = 0; i < packs.size(); ++i) {
            const sending_pack& p = packs[i];
            EXPECT_EQ(p.message_id, packs[0].message_id);
            EXPECT_EQ(p.pack_index, i + 1);
            EXPECT_EQ(p.pack_count, packs.size());
            EXPECT_EQ(p.length, r.lengths[i]);
            EXPECT_EQ(std::memcmp(p.payload, message.data() + i * 4060, p.length), 0);
            EXPECT_EQ(p.payload[p.length], '\0');
        }
    }
}

TEST(MessageQueue, ConsecutiveMessagesGetConsecutiveIds) {
    message_queue_unit a("a"), b("b");
    bh::bh_vector<sending_pack> first, second;
    ASSERT_TRUE(message_queue_test_access::packs(a, "one", first));
    ASSERT_TRUE(message_queue_test_access::packs(b, "two", second));
    EXPECT_EQ(second[0].message_id, first[0].message_id + 1);
}

TEST(MessageQueue, NulByteCutsThePayloadButNotTheLength) {
    message_queue_unit unit("nul");
    std::string message = "abc";
    message.push_back('\0');
    message += "def";
    bh::bh_vector<sending_pack> packs;
    ASSERT_TRUE(message_queue_test_access::packs(unit, message, packs));
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].length, 7u);
    EXPECT_STREQ(packs[0].payload, "abc");
}

TEST(MessageQueue, PackCountLimit) {
    log_capture log;
    message_queue_unit unit("big");
    std::string message(65534ull * 4060, 'q');
    bh::bh_vector<sending_pack> packs;
    ASSERT_TRUE(message_queue_test_access::packs(unit, message, packs));
    EXPECT_EQ(packs.size(), 65534u);
    EXPECT_EQ(packs.back().pack_count, 65534u);
    EXPECT_EQ(packs.back().pack_index, 65534u);
    packs.clear();
    packs.shrink_to_fit();

    message.push_back('q');
    EXPECT_FALSE(message_queue_test_access::packs(unit, message, packs));
    EXPECT_TRUE(packs.empty());
    EXPECT_FALSE(message_queue_test_access::packs(unit, "", packs));
    EXPECT_EQ(log.messages(bh::logs::error),
              (std::vector<std::string>{"P message sending error: sending data is too large (266068041).",
                                        "P message sending error: sending data is empty."}));
}

TEST(MessageQueue, SendIsConfirmedOnAVerificationThread) {
    log_capture log;
    bh::threads::thread_manager* tm = bh::threads::current_thread_manager();
    {
        message_queue_unit unit("out");
        EXPECT_EQ(unit.get_max_queue_count(), 64u);
        EXPECT_EQ(unit.get_max_message_size(), 4077u);
        EXPECT_FALSE(unit.is_open());
        EXPECT_FALSE(unit.has_transport());

        EXPECT_FALSE(unit.send(""));
        EXPECT_EQ(tm->get_thread_by_name(verification, true), nullptr);

        EXPECT_TRUE(unit.send("hello"));
        EXPECT_NE(tm->get_thread_by_name(verification, true), nullptr);
        // Sends in a row: each waits for the previous verification, which
        // must not be left polling for a flag the next send cleared.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(unit.send("again"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_FALSE(unit.has_send_failed());
    }
    // The unit waited for its verification thread when it went away.
    EXPECT_EQ(tm->get_thread_by_name(verification, true), nullptr);
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"P message sending error: sending data is empty."});
    EXPECT_TRUE(log.messages(bh::logs::warning).empty());
}

TEST(MessageQueue, ResetAndReceiveWithoutTransport) {
    log_capture log;
    message_queue_unit unit("fresh");
    EXPECT_TRUE(unit.reset());
    std::string text = "kept";
    EXPECT_FALSE(unit.receive(text, 100));
    EXPECT_EQ(log.messages(bh::logs::warning),
              (std::vector<std::string>{
                  "Thread with name <message_queue_sending_verification_function> not found!",
                  "Thread <message_queue_sending_verification_function> does not exist and cannot be stopped!"}));
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"P message receiving error. Such queue does not exist."});
}

}  // namespace
