#include "core/session/observation.h"

#include <cstdio>

namespace quarnel::core {
namespace {

struct Key {
    std::string_view protocol;
    bool listening;
    bool loopback;
    std::string_view address;
    std::uint16_t port;
};

Key key_of(const ObservedConnection& c) {
    std::string_view address = c.listening ? c.local_address : c.remote_address;
    std::uint16_t port = c.listening ? c.local_port : c.remote_port;
    if (c.loopback) port = 0;
    return Key{c.protocol, c.listening, c.loopback, address, port};
}

bool same(const Key& a, const Key& b) {
    return a.protocol == b.protocol && a.listening == b.listening && a.loopback == b.loopback &&
           a.address == b.address && a.port == b.port;
}

}  // namespace

void record_connection(Observation& o, ObservedConnection c, std::uint64_t n) {
    Key k = key_of(c);
    for (auto& kept : o.connections) {
        if (same(key_of(kept), k)) {
            kept.seen += n;
            return;
        }
    }
    if (o.connections.size() < kMaxObserved) {
        c.seen = n;
        o.connections.push_back(std::move(c));
    } else {
        ++o.connections_dropped;
    }
}

void add_endpoint_samples(Observation& o, const std::vector<EndpointSample>& endpoints, std::int32_t session,
                          std::uint64_t elapsed_ms, std::string_view phase, std::uint32_t runner_process_id,
                          std::string_view runner_image_name) {
    for (const auto& e : endpoints) {
        ObservedConnection c;
        c.protocol = e.tcp ? "tcp" : "udp";
        c.listening = !e.tcp || e.state == 2;
        c.local_address = address_text(e.ipv6, e.local_address);
        c.local_port = e.local_port;
        if (!c.listening) {
            c.remote_address = address_text(e.ipv6, e.remote_address);
            c.remote_port = e.remote_port;
        }
        c.loopback = c.listening ? is_loopback(e.ipv6, e.local_address) : is_loopback(e.ipv6, e.remote_address);
        if (e.tcp) c.state = tcp_state_name(e.state);
        if (e.process_id == runner_process_id) {
            c.process = std::string(runner_image_name);
        } else {
            for (auto it = o.processes.rbegin(); it != o.processes.rend(); ++it) {
                if (it->process_id == e.process_id) {
                    c.process = it->name;
                    break;
                }
            }
        }
        c.first_ms = elapsed_ms;
        c.during = std::string(phase);
        c.session = session;
        c.seen = 1;
        record_connection(o, std::move(c), 1);
    }
}

void merge_observation(Observation& run, const Observation& s, std::int32_t number) {
    for (const auto& p : s.processes) {
        if (run.processes.size() >= kMaxObserved) {
            ++run.processes_dropped;
            continue;
        }
        run.processes.push_back(p);
        run.processes.back().session = number;
    }
    for (const auto& c : s.connections) {
        ObservedConnection copy = c;
        copy.session = number;
        record_connection(run, std::move(copy), c.seen);
    }
    run.polls += s.polls;
    run.poll_failures += s.poll_failures;
    run.processes_dropped += s.processes_dropped;
    run.connections_dropped += s.connections_dropped;
    run.unattributed_polls += s.unattributed_polls;
    run.owner_polls += s.owner_polls;
}

std::string ipv4_text(const std::uint8_t* b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string address_text(bool ipv6, const std::array<std::uint8_t, 16>& b) {
    if (!ipv6) return ipv4_text(b.data());
    std::uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF)
        return "::ffff:" + ipv4_text(b.data() + 12);
    int best_start = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i >= 2 && j - i > best_len) { best_start = i; best_len = j - i; }
        i = j;
    }
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out.push_back(':');
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", g[i]);
        out += buf;
    }
    return out;
}

bool is_loopback(bool ipv6, const std::array<std::uint8_t, 16>& b) {
    if (!ipv6) return b[0] == 127;
    bool zero10 = true;
    for (int i = 0; i < 10; ++i) zero10 = zero10 && b[i] == 0;
    if (zero10 && b[10] == 0xFF && b[11] == 0xFF) return b[12] == 127;
    for (int i = 0; i < 15; ++i)
        if (b[i] != 0) return false;
    return b[15] == 1;
}

std::string tcp_state_name(std::uint32_t state) {
    static const char* const names[] = {"closed",    "listen",   "syn_sent",   "syn_received",
                                        "established", "fin_wait1", "fin_wait2", "close_wait",
                                        "closing",   "last_ack", "time_wait",  "delete_tcb"};
    if (state >= 1 && state <= 12) return names[state - 1];
    return "unknown";
}

std::string phase_name(std::string_view phase) {
    if (phase == "load") return "読み込み";
    if (phase == "scan") return "スキャン";
    if (phase == "unload") return "片づけ";
    if (phase == "start") return "起動の直後";
    if (phase == "shutdown") return "終わるとき";
    if (phase.empty()) return "不明";
    return std::string(phase);
}

}  // namespace quarnel::core
