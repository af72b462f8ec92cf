/*
 * Checks that bh::python_version_matches accepts a running version only if it starts with the
 * expected one and no digit follows, and that a refusal writes a message naming both versions.
 */
#include <gtest/gtest.h>

#include <string>

#include "module/python_version.h"

namespace {

struct version_case {
    const char* running;
    bool accepted;
};

TEST(PythonVersion, PrefixMustMatchAndEndBeforeADigit) {
    // 3.110.1 starts with 3.11 but goes on with a digit, so it is refused, while the plus sign in
    // 3.11+ ends the number.
    const version_case cases[] = {
        {"3.11.2 (main, Apr 28 2025, 14:11:48) [GCC 12.2.0]", true},
        {"3.11", true},
        {"3.11+ (heads/main)", true},
        {"3.110.1", false},
        {"3.1.0", false},
        {"3.12.1", false},
        {"2.11.0", false},
        {"", false},
    };
    for (const version_case& c : cases) {
        // The marker text shows that an accepted version leaves the caller's message alone.
        std::string message = "untouched";
        EXPECT_EQ(bh::python_version_matches(c.running, "3.11", message), c.accepted) << c.running;
        if (c.accepted) {
            EXPECT_EQ(message, "untouched") << c.running;
        }
    }
}

TEST(PythonVersion, RefusalMessageNamesBothVersions) {
    std::string message;
    ASSERT_FALSE(bh::python_version_matches("3.110.1", "3.11", message));
    EXPECT_EQ(message,
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: 3.110.1.");
    ASSERT_FALSE(bh::python_version_matches("3.1.0 (default)", "3.11", message));
    EXPECT_EQ(message,
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: 3.1.0 (default).");
}

TEST(PythonVersion, NullTextIsRefusedWithoutCrash) {
    std::string message;
    // A null pointer is treated like an empty version text, which is why the message ends in a
    // colon, a space and the full stop.
    EXPECT_FALSE(bh::python_version_matches(nullptr, "3.11", message));
    EXPECT_EQ(message,
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: .");
}

}  // namespace
