/*
 * Hands the library's texts to the logger under one unit. Both log functions go through write,
 * which asks the current manager whether the level passes and falls back to a direct write when
 * there is no manager.
 */
#include "pbl/pb_log.h"

#include "base/message_ring.h"
#include "framework/log.h"

namespace PBL {

namespace {

void write(bh::logs::level_type level, const char* function, int line, const std::string& text) {
    bh::logs::log_manager* lm = bh::logs::current_log_manager();
    if (lm) {
        if (lm->passes(level, bh::logs::unit_pbct, 0))
            lm->write(level, bh::logs::unit_pbct, 0, function, line,
                      [&](bh::logs::entry_text&) -> const char* { return text.c_str(); });
    } else if (level <= bh::logs::error) {
        // The text goes in as an argument of "%s", not as the format, so a percent sign in a file
        // name is printed as it stands.
        bh::logs::write_without_manager(level, bh::logs::unit_pbct, function, line,
                                        bh::format_message("%s", text.c_str()).c_str());
    }
}

}  // namespace

void log_e(const std::string& text) { write(bh::logs::error, "PBL::log_e", 79, text); }

void log_i(const std::string& text) { write(bh::logs::info, "PBL::log_i", 85, text); }

}  // namespace PBL

namespace PBL {
bool log_i_enabled() {
    // The same test that write makes, so a caller can skip building a costly text.
    bh::logs::log_manager* lm = bh::logs::current_log_manager();
    return lm && lm->passes(bh::logs::info, bh::logs::unit_pbct, 0);
}
}  // namespace PBL
