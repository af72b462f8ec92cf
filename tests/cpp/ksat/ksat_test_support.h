#pragma once
// Shared helpers of the KSAT tests: a logging fixture with the ksat.
// parameters registered and an instance whose snapshot is taken.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "support/log_capture.h"

namespace ksat_test {

class KsatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bh::register_framework_params(params());
        kis::register_params(params());
    }
    bh::store::param_manager& params() { return cap.services().param_manager; }

    // True when a message of the level (any level by default) contains the text.
    bool logged(const std::string& text, bh::logs::level_type level = bh::logs::unknown) {
        for (const auto& m : cap.messages(level))
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    // Messages since the last call.
    std::vector<std::string> take(bh::logs::level_type level = bh::logs::unknown) {
        return cap.take_messages(level);
    }
    // Messages of one level made since the mark (a count of that level's messages).
    std::vector<std::string> since(size_t mark, bh::logs::level_type level) {
        std::vector<std::string> all = cap.messages(level);
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    }
    size_t mark(bh::logs::level_type level) { return cap.messages(level).size(); }
    // A new instance with its snapshot and statistics table.
    std::unique_ptr<kis::ksat_solver> make_instance() {
        auto s = std::make_unique<kis::ksat_solver>();
        s->statistics.init_statistics();
        s->apply_params();
        return s;
    }

    bh::testing::log_capture cap;
};

// Sets the timers' clock while it lives.
class test_clock {
public:
    explicit test_clock(int64_t us) : us_(us) { bh::events::timer::set_test_clock(&us_); }
    ~test_clock() { bh::events::timer::set_test_clock(nullptr); }
    void set(int64_t us) { us_ = us; }
    void advance(int64_t us) { us_ += us; }

private:
    int64_t us_;
};

}  // namespace ksat_test
