#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/json_box.h"
#include "support/log_capture.h"

namespace {

using bh::json_box;

class JsonBox : public bh::testing::log_capture_test {};

TEST_F(JsonBox, KeyOrderFollowsTheDocument) {
    std::vector<std::string> keys;
    json_box ab(R"({"a": 1, "b": 2})");
    ASSERT_TRUE(ab.get_key_list(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));

    json_box ba(R"({"b": 1, "a": 2})");
    ASSERT_TRUE(ba.get_key_list(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));

    json_box built;
    built.set_int64("z", 1);
    built.set_int64("m", 2);
    built.set_int64("z", 3);  // replacing keeps the first position
    built.set_int64("a", 4);
    ASSERT_TRUE(built.get_key_list(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "m", "a"}));
    EXPECT_TRUE(nothing_logged());
}

TEST_F(JsonBox, KeyListOfArraysScalarsAndNull) {
    std::vector<std::string> keys{"stale"};
    json_box array("[10, 20]");
    ASSERT_TRUE(array.get_key_list(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1"}));

    json_box scalar("7");
    ASSERT_TRUE(scalar.get_key_list(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{""}));

    json_box null_box;
    EXPECT_FALSE(null_box.get_key_list(keys));
    EXPECT_TRUE(keys.empty());

    int64_t v = 0;
    EXPECT_FALSE(array.get_int64("0", v));
    EXPECT_TRUE(logged({"Json: key <0> not found!"}, bh::logs::warning));
}

TEST_F(JsonBox, TypedGetters) {
    json_box box(R"({"s": "12", "f": 12.5, "sx": "12x", "u": 18446744073709551615, "neg": -3,
                     "i3": 3, "f3": 3.0, "sinf": "inf", "sbad": "abc", "yes": "yes", "one": 1,
                     "t": true, "maybe": "maybe", "nul": null, "text": "hello"})");
    ASSERT_TRUE(box.is_valid());

    int64_t i = 0;
    EXPECT_TRUE(box.get_int64("s", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(box.get_int64("u", i));
    EXPECT_EQ(i, -1);  // the 64-bit pattern of the unsigned value
    EXPECT_TRUE(box.get_int64("neg", i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(nothing_logged());

    i = 0;
    EXPECT_FALSE(box.get_int64("f", i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(box.get_int64("sx", i));
    EXPECT_EQ(i, 12);  // the converted result is stored either way
    EXPECT_FALSE(box.get_int64("t", i));
    EXPECT_TRUE(logged({"Json: type of key <f> is not big integer!",
                        "Json: in key <sx> value <12x> is not (un-signed) 64-bit-integer !",
                        "Json: type of key <t> is not big integer!"}));

    double d = 0;
    EXPECT_FALSE(box.get_double("i3", d));
    EXPECT_TRUE(box.get_double("f3", d));
    EXPECT_EQ(d, 3.0);
    EXPECT_TRUE(box.get_double("sinf", d));
    EXPECT_EQ(d, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(box.get_double("sbad", d));
    EXPECT_TRUE(logged({"Json: type of key <i3> is not double!", "Json: in key <sbad> value <abc> is not double!"}));

    bool b = false;
    EXPECT_TRUE(box.get_bool("yes", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(box.get_bool("t", b));
    EXPECT_FALSE(box.get_bool("one", b));
    EXPECT_FALSE(box.get_bool("maybe", b));
    EXPECT_TRUE(logged({"Json: type of key <one> is not boolean!",
                        "Json: in key <maybe> value <maybe> is not boolean!"}));

    std::string s;
    EXPECT_TRUE(box.get_string("text", s));
    EXPECT_EQ(s, "hello");
    EXPECT_FALSE(box.get_string("one", s));
    EXPECT_FALSE(box.get_string("nul", s));
    EXPECT_FALSE(box.get_string("missing", s));
    EXPECT_EQ(s, "hello");
    EXPECT_TRUE(logged({"Json: type of key <one> is not string!", "Json: key <nul> is null!",
                        "Json: key <missing> not found!"},
                       bh::logs::warning));
}

TEST_F(JsonBox, DumpIsIndentedByFourBlanks) {
    json_box one;
    ASSERT_TRUE(one.set_int64("a", 5));
    std::string out;
    ASSERT_TRUE(one.get_dump(out));
    EXPECT_EQ(out, "{\n    \"a\": 5\n}");

    json_box child;
    child.set_bool("on", true);
    child.set_double("x", 0.5);
    json_box element;
    element.set_string("k", "v");
    json_box list;
    ASSERT_TRUE(list.push_back(element));
    ASSERT_TRUE(list.push_back(element));

    json_box root;
    root.set_string("name", "run");
    root.set_int_array("dims", {3, -1, 7});
    root.add_child("child", child);
    root.add_child("list", list);
    ASSERT_TRUE(root.get_dump(out));
    EXPECT_EQ(out,
              "{\n"
              "    \"name\": \"run\",\n"
              "    \"dims\": [\n"
              "        3,\n"
              "        -1,\n"
              "        7\n"
              "    ],\n"
              "    \"child\": {\n"
              "        \"on\": true,\n"
              "        \"x\": 0.5\n"
              "    },\n"
              "    \"list\": [\n"
              "        {\n"
              "            \"k\": \"v\"\n"
              "        },\n"
              "        {\n"
              "            \"k\": \"v\"\n"
              "        }\n"
              "    ]\n"
              "}");

    // Children are copies: later changes to them do not reach the parent.
    child.set_bool("on", false);
    std::string again;
    ASSERT_TRUE(root.get_dump(again));
    EXPECT_EQ(again, out);

    json_box null_box;
    ASSERT_TRUE(null_box.get_dump(out));
    EXPECT_EQ(out, "null");
    EXPECT_TRUE(nothing_logged());
}

TEST_F(JsonBox, NonFiniteDoublesAreWrittenAsTexts) {
    json_box box;
    box.set_double("p", std::numeric_limits<double>::infinity());
    box.set_double("m", -std::numeric_limits<double>::infinity());
    box.set_double("n", std::nan(""));
    box.set_double("tiny", 1e-9);
    std::string out;
    ASSERT_TRUE(box.get_dump(out));
    EXPECT_EQ(out, "{\n    \"p\": \"inf\",\n    \"m\": \"-inf\",\n    \"n\": \"nan\",\n    \"tiny\": 1e-09\n}");

    json_box back(out);
    double d = 0;
    ASSERT_TRUE(back.get_double("p", d));
    EXPECT_EQ(d, std::numeric_limits<double>::infinity());
    ASSERT_TRUE(back.get_double("m", d));
    EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
    ASSERT_TRUE(back.get_double("n", d));
    EXPECT_TRUE(std::isnan(d));
    ASSERT_TRUE(back.get_double("tiny", d));
    EXPECT_EQ(d, 1e-9);
}

TEST_F(JsonBox, InvalidBoxRefusesEverything) {
    json_box box(R"({"a": 1})");
    EXPECT_EQ(box.get_text(), R"({"a": 1})");
    box.clear();
    EXPECT_FALSE(box.is_valid());
    EXPECT_TRUE(box.get_text().empty());

    std::string s;
    int64_t i = 0;
    std::vector<std::string> keys;
    json_box other;
    EXPECT_FALSE(box.set_string("a", "x"));
    EXPECT_FALSE(box.get_int64("a", i));
    EXPECT_FALSE(box.get_key_list(keys));
    EXPECT_FALSE(box.get_dump(s));
    EXPECT_FALSE(box.push_back(other));
    EXPECT_FALSE(other.add_child("k", box));
    EXPECT_FALSE(other.push_back(box));
    EXPECT_TRUE(logged(std::vector<std::string>(7, "Json system is invalid!"), bh::logs::error));
}

TEST_F(JsonBox, ParseFailureLeavesTheBoxInvalid) {
    json_box empty_text("");
    EXPECT_FALSE(empty_text.is_valid());
    EXPECT_TRUE(empty_text.get_text().empty());
    EXPECT_TRUE(logged({"JSON format error! Message: "}, bh::logs::error));

    json_box box;
    EXPECT_FALSE(box.parse("{\"a\": }"));
    EXPECT_FALSE(box.is_valid());
    EXPECT_TRUE(logged({"JSON format error! Message: {\"a\": }"}, bh::logs::error));

    EXPECT_TRUE(box.parse("[1]"));
    EXPECT_TRUE(box.is_valid());
    EXPECT_EQ(box.get_text(), "[1]");
}

TEST_F(JsonBox, DumpOfInvalidUtf8FailsWithoutThrowing) {
    json_box box;
    box.set_string("bad", std::string("a\xff", 2));
    std::string out = "previous";
    EXPECT_FALSE(box.get_dump(out));
    const auto errors = take_messages(bh::logs::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Json dump error: ", 0), 0u) << errors[0];
}

TEST_F(JsonBox, WrongContainerKindIsRefusedNotThrown) {
    json_box array("[1, 2]");
    EXPECT_FALSE(array.set_int64("k", 1));
    json_box object(R"({"a": 1})");
    json_box element;
    EXPECT_FALSE(object.push_back(element));
    EXPECT_EQ(take_messages(bh::logs::error).size(), 2u);
    std::string out;
    ASSERT_TRUE(array.get_dump(out));
    EXPECT_EQ(out, "[\n    1,\n    2\n]");
}

}  // namespace
