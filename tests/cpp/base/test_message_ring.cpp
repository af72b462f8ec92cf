/*
 * Exercises the shared ring of message slots behind format_message. Each call formats into the
 * next slot and returns a reference to it, so a text lives until 250 further messages have been
 * made. Texts longer than a slot are cut, and the index returns to zero after the last slot. The
 * ring outlives a single test, so the index tests read its current position first.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/message_ring.h"

using bh::format_message;

TEST(MessageRing, LongTextsAreCutToTheSlotSize) {
    std::string big(3000, 'x');
    // The reference points into the ring; nothing is copied out.
    auto& s = format_message("%s", big.c_str());
    EXPECT_EQ(s.length(), 2042u);
    EXPECT_EQ(s.c_str()[2042], '\0');

    std::string exact(2042, 'y');
    EXPECT_EQ(format_message("%s", exact).length(), 2042u);
    std::string over(2043, 'z');
    auto& o = format_message("%s", over);
    EXPECT_EQ(o.length(), 2042u);
    EXPECT_EQ(o.to_string(), std::string(2042, 'z'));
}

TEST(MessageRing, EmptyFormatAndPlainTexts) {
    EXPECT_EQ(format_message("").length(), 0u);
    EXPECT_STREQ(format_message("no placeholders").c_str(), "no placeholders");
    // copy_message takes its text literally, so the "% l" is not read as a conversion.
    EXPECT_STREQ(bh::copy_message("100% literal").c_str(), "100% literal");
    EXPECT_STREQ(bh::copy_message(nullptr).c_str(), "");
}

TEST(MessageRing, StringArgumentsPassTheirCharacters) {
    std::string a = "alpha";
    bh::static_string_t<42> b("beta");
    EXPECT_STREQ(format_message("<%s|%s|%d|%.2f>", a, b, 7, 1.5).c_str(), "<alpha|beta|7|1.50>");
    EXPECT_STREQ(bh::format_message_cstr("%s", a), "alpha");
}

TEST(MessageRing, The251stTextReusesTheFirstSlot) {
    auto& ring = bh::logs::ring();
    // Earlier messages may have moved the index, so the start is read and not taken to be 0.
    uint32_t start = ring.next_index();
    auto& first = format_message("first %u", start);
    const void* first_addr = &first;
    // One message before the loop and 249 in it make 250, a full turn back to the start.
    for (int i = 1; i < 250; ++i) format_message("fill %d", i);
    EXPECT_EQ(ring.next_index(), start);
    auto& again = format_message("wrapped");
    EXPECT_EQ(static_cast<const void*>(&again), first_addr);
    // The old reference now reads the new text, so a caller that needs a message for longer must
    // copy it.
    EXPECT_STREQ(first.c_str(), "wrapped");
    EXPECT_EQ(ring.next_index(), (start + 1) % 250);
}

TEST(MessageRing, IndexWrapsFrom249ToZero) {
    auto& ring = bh::logs::ring();
    while (ring.next_index() != 249) format_message("advance");
    format_message("last slot");
    EXPECT_EQ(ring.next_index(), 0u);
}

TEST(MessageRing, FormatDuration) {
    struct Case {
        uint64_t us;
        const char* text;
    };
    // A limit belongs to the smaller unit: 1000 stays in mks and 1001 moves to ms. Seconds run up
    // to 180, and 181 s is shown as 181 / 60 = 3.017 minutes.
    const Case cases[] = {
        {0, "0.000 (mks)"},          {1000, "1000.000 (mks)"},      {1001, "1.001 (ms)"},
        {1000000, "1000.000 (ms)"},  {1500000, "1.500 (sec)"},      {180000000, "180.000 (sec)"},
        {181000000, "3.017 (min)"},
    };
    for (const Case& c : cases) EXPECT_STREQ(bh::format_duration(c.us), c.text) << c.us;
}
