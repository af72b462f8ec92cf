#pragma once
// Sends log lines to a syslog server as UDP datagrams.

#include <cstdint>
#include <string>

#include "framework/log_types.h"
#include "framework/socket_info.h"

namespace bh::logs {

class syslog_sender {
public:
    bool init(const std::string& host, int port);
    bool send(level_type level, const char* text, uint64_t length);

    bool is_ready() const noexcept { return ready_; }
    void set_ready(bool value) noexcept { ready_ = value; }
    const net::socket_info& get_socket() const noexcept { return socket_; }
    net::socket_info& socket() noexcept { return socket_; }

private:
    net::socket_info socket_;
    int32_t process_id_ = -1;
    std::string app_name_;
    bool ready_ = false;
};

}  // namespace bh::logs
