#include "framework/syslog_sender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/app_services.h"
#include "framework/log.h"
#include "base/message_ring.h"
#include "framework/network_manager.h"

namespace bh {

std::string current_app_name() {
    app_services* s = services();
    return s ? s->get_app_name() : std::string("tesmire");  // no bundle: the module's name
}

}  // namespace bh

namespace bh::logs {

bool syslog_sender::init(const std::string& host, int port) {
    if (host.empty()) {
        BH_LOG_CORE(error, "Syslog sender cannot be initialized: host empty.");
        return false;
    }
    net::socket_info requested;
    requested.host = host;
    requested.port = static_cast<uint16_t>(port > 0 && port <= 0xFFFF ? port : default_port);
    requested.family = AF_INET;
    requested.type = SOCK_DGRAM;
    requested.protocol = IPPROTO_UDP;

    net::i_network_manager* network = net::current_network_manager();
    // Any socket still open is closed, so that none is left behind.
    if (network && socket_.has_socket()) network->close_socket(socket_);
    ready_ = false;

    process_id_ = static_cast<int32_t>(::getpid());
    app_name_ = current_app_name();
    socket_ = requested;
    if (!network || !network->open_socket(socket_)) {
        BH_LOG_CORE(error, "Syslog sender cannot open socket.  Socket_data: %s", socket_.to_string().c_str());
        return false;
    }
    ready_ = true;
    return true;
}

bool syslog_sender::send(level_type level, const char* text, uint64_t length) {
    if (!ready_ || length == 0 || !text) return false;
    net::i_network_manager* network = net::current_network_manager();
    if (!network) return false;

    // Own copy: the network manager's reports write into the ring meanwhile.
    const static_string_t<2042> message =
        format_message("[%s%s][pid:%5d]_%s", "drevanar^", app_name_.c_str(), process_id_, text);
    const int priority = int(level) + 8;

    char datagram[16 + fragment_chars];
    const int prefix = std::snprintf(datagram, 16, "<%d>", priority);
    bool sent_any = false;
    for (uint32_t at = 0; at < message.length(); at += fragment_chars) {
        const uint32_t n = std::min(fragment_chars, message.length() - at);
        std::memcpy(datagram + prefix, message.c_str() + at, n);
        if (network->send_data(socket_, datagram, uint64_t(prefix) + n)) sent_any = true;
    }
    return sent_any;
}

}  // namespace bh::logs
