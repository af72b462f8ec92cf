#pragma once
// Sends log lines to a syslog server as UDP datagrams over IPv4, each a
// priority in angle brackets followed by a fragment of the line.

#include <cstdint>
#include <string>

#include "base/log_types.h"
#include "framework/socket_info.h"

namespace bh {

// The published application's name; "tesmire" while there is none.
std::string current_app_name();

}  // namespace bh

namespace bh::logs {

class syslog_sender {
public:
    static constexpr int default_port = 514;
    // Longest fragment of a line in one datagram.
    static constexpr uint32_t fragment_chars = 895;

    // Opens the datagram socket to host:port (514 when port is not positive).
    bool init(const std::string& host, int port);
    // Sends the line; length is only tested against 0, the text is read up to
    // its NUL. True when at least one datagram went out.
    bool send(level_type level, const char* text, uint64_t length);

    bool is_ready() const noexcept { return ready_; }
    void set_ready(bool value) noexcept { ready_ = value; }
    const net::socket_info& get_socket() const noexcept { return socket_; }
    net::socket_info& socket() noexcept { return socket_; }
    int32_t get_process_id() const noexcept { return process_id_; }
    const std::string& get_app_name() const noexcept { return app_name_; }

private:
    net::socket_info socket_;
    int32_t process_id_ = -1;
    std::string app_name_;
    bool ready_ = false;
};

}  // namespace bh::logs
