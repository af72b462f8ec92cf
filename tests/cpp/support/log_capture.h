#pragma once
// Log capture for the tests: a services bundle of its own whose log manager
// keeps its file records instead of printing them, and ways to read them back.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app_services.h"

namespace bh::testing {

class log_capture {
public:
    log_capture() {
        scope_->log_manager.set_console_output(false);
        scope_->log_manager.set_debugger_output(false);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // The services bundle published while the capture lives.
    app_services& services() noexcept { return *scope_; }

    // Whole lines of the queued records, all of them or those of one level.
    std::vector<std::string> lines(logs::level_type level = logs::unknown) {
        return texts_of(scope_->log_manager.pending_file_records_copy(), 0, level, false);
    }

    // Messages of the queued records, all of them or those of one level.
    std::vector<std::string> messages(logs::level_type level = logs::unknown) {
        return texts_of(scope_->log_manager.pending_file_records_copy(), 0, level, true);
    }

    // Messages of the records queued since the last call, all of them or those
    // of one level; records of other levels are passed over too.
    std::vector<std::string> take_messages(logs::level_type level = logs::unknown) {
        const std::vector<logs::log_record> records = scope_->log_manager.pending_file_records_copy();
        std::vector<std::string> out = texts_of(records, taken_, level, true);
        taken_ = records.size();
        return out;
    }

    // Number of queued records.
    size_t count() { return scope_->log_manager.pending_file_record_count(); }

    // The message part of a file line: what follows the unit tag "|[xxxx] ".
    static std::string message_of(std::string_view line) {
        const size_t unit = line.find("|[");
        if (unit == std::string_view::npos) return std::string(line);
        const size_t start = line.find("] ", unit);
        return std::string(start == std::string_view::npos ? line : line.substr(start + 2));
    }

private:
    static std::vector<std::string> texts_of(const std::vector<logs::log_record>& records, size_t from,
                                             logs::level_type level, bool message_only) {
        std::vector<std::string> out;
        for (size_t i = from; i < records.size(); ++i) {
            if (level != logs::unknown && records[i].level != level) continue;
            const char* text = records[i].text.c_str();
            out.push_back(message_only ? message_of(text) : std::string(text));
        }
        return out;
    }

    services_scope scope_;
    size_t taken_ = 0;
};

// True when one of the texts ends with the tail.
inline bool any_ends_with(const std::vector<std::string>& texts, std::string_view tail) {
    for (const std::string& t : texts)
        if (std::string_view(t).ends_with(tail)) return true;
    return false;
}

// Messages of the records written while the action runs, under a capture of its own.
template <typename Action>
std::vector<std::string> logged_by(Action&& action) {
    log_capture log;
    std::forward<Action>(action)();
    return log.messages();
}

// Fixture whose tests read back the messages they cause.
class log_capture_test : public ::testing::Test {
protected:
    app_services& services() noexcept { return log_.services(); }

    // Messages of the records made since the last call.
    std::vector<std::string> take_messages(logs::level_type level = logs::unknown) {
        return log_.take_messages(level);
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

    static std::string message_of(std::string_view line) { return log_capture::message_of(line); }

    log_capture log_;
};

}  // namespace bh::testing
