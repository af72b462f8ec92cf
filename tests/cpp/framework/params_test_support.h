#pragma once
// Log capture for the parameter and JSON tests: a services bundle whose log
// manager keeps its records instead of printing them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/app_services.h"

namespace bh::testing {

class log_capture_test : public ::testing::Test {
protected:
    log_capture_test() {
        services_->log_manager.set_console_output(false);
        services_->log_manager.set_debugger_output(false);
    }

    // Texts of the records made since the last call, from the message on.
    std::vector<std::string> take_messages(logs::level_type level = logs::unknown) {
        std::vector<std::string> out;
        const auto records = services_->log_manager.pending_file_records_copy();
        for (size_t i = seen_; i < records.size(); ++i) {
            if (level != logs::unknown && records[i].level != level) continue;
            out.push_back(message_of(records[i].text.c_str()));
        }
        seen_ = records.size();
        return out;
    }

    // True when exactly the given messages were written since the last call.
    ::testing::AssertionResult logged(const std::vector<std::string>& expected,
                                      logs::level_type level = logs::unknown) {
        const std::vector<std::string> got = take_messages(level);
        if (got == expected) return ::testing::AssertionSuccess();
        auto result = ::testing::AssertionFailure() << "logged:";
        for (const auto& m : got) result << "\n  [" << m << "]";
        result << "\nexpected:";
        for (const auto& m : expected) result << "\n  [" << m << "]";
        return result;
    }

    ::testing::AssertionResult nothing_logged() { return logged({}); }

    // The message part of a file line: what follows the unit tag "] ".
    static std::string message_of(std::string_view line) {
        const size_t unit = line.find("|[");
        if (unit == std::string_view::npos) return std::string(line);
        const size_t start = line.find("] ", unit);
        return std::string(start == std::string_view::npos ? line : line.substr(start + 2));
    }

    services_scope services_;
    size_t seen_ = 0;
};

}  // namespace bh::testing
