#include "core/session/observation.h"

#include <gtest/gtest.h>

namespace observation_test {
using namespace quarnel::core;

namespace {
std::array<std::uint8_t, 16> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {a, b, c, d};
}
std::array<std::uint8_t, 16> v6(std::initializer_list<std::uint16_t> groups) {
    std::array<std::uint8_t, 16> out{};
    int i = 0;
    for (auto g : groups) { out[i++] = static_cast<std::uint8_t>(g >> 8); out[i++] = static_cast<std::uint8_t>(g); }
    return out;
}
EndpointSample tcp(std::array<std::uint8_t, 16> remote, std::uint16_t port, std::uint32_t pid = 10) {
    EndpointSample e;
    e.local_address = v4(192, 168, 0, 2);
    e.local_port = 50000;
    e.remote_address = remote;
    e.tcp = true;
    e.remote_port = port;
    e.state = 5;
    e.process_id = pid;
    return e;
}
}  // namespace

TEST(Observation, AddressTexts) {
    EXPECT_EQ(address_text(false, v4(127, 0, 0, 1)), "127.0.0.1");
    EXPECT_EQ(address_text(true, v6({0, 0, 0, 0, 0, 0, 0, 1})), "::1");
    EXPECT_EQ(address_text(true, v6({0xfe80, 0, 0, 0, 0, 0, 0, 1})), "fe80::1");
    EXPECT_EQ(address_text(true, v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1})), "2001:db8::1:0:0:1");
    EXPECT_EQ(address_text(true, v6({0, 0, 0, 0, 0, 0, 0, 0})), "::");
    EXPECT_EQ(address_text(true, v6({1, 0, 0, 0, 0, 0, 0, 0})), "1::");
    EXPECT_EQ(address_text(true, v6({1, 0, 2, 0, 3, 0, 4, 0})), "1:0:2:0:3:0:4:0");
    EXPECT_EQ(address_text(true, v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1})), "::ffff:127.0.0.1");
    EXPECT_TRUE(is_loopback(true, v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1})));
    EXPECT_FALSE(is_loopback(true, v6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 1})));
    EXPECT_TRUE(is_loopback(true, v6({0, 0, 0, 0, 0, 0, 0, 1})));
    EXPECT_EQ(tcp_state_name(5), "established");
    EXPECT_EQ(tcp_state_name(13), "unknown");
    EXPECT_EQ(phase_name("unload"), "片づけ");
    EXPECT_EQ(phase_name(""), "不明");
    EXPECT_EQ(phase_name("safe.nan-inf.signals"), "safe.nan-inf.signals");
}

TEST(Observation, SamplesMergeAndBound) {
    Observation o;
    o.processes.push_back(ObservedProcess{0, 20, 10, "C:\\x\\helper.exe", "helper.exe", 5, {}, {}, false, "load"});
    for (int i = 0; i < 3; ++i)
        add_endpoint_samples(o, {tcp(v4(8, 8, 8, 8), 443)}, 0, 100u + i, i == 0 ? "load" : "scan", 10, "runner.exe");
    ASSERT_EQ(o.connections.size(), 1u);
    EXPECT_EQ(o.connections[0].seen, 3u);
    EXPECT_EQ(o.connections[0].first_ms, 100u);
    EXPECT_EQ(o.connections[0].during, "load");
    EXPECT_EQ(o.connections[0].process, "runner.exe");

    EndpointSample l1 = tcp(v4(0, 0, 0, 0), 0, 20), l2 = l1, udp = l1;
    l1.local_address = l2.local_address = udp.local_address = v4(127, 0, 0, 1);
    l1.state = l2.state = 2;
    l1.local_port = 5000;
    l2.local_port = 5001;
    udp.tcp = false;
    udp.local_port = 5000;
    EndpointSample stranger = tcp(v4(1, 1, 1, 1), 80, 99);
    add_endpoint_samples(o, {l1, l2, udp, stranger}, 0, 200, "scan", 10, "runner.exe");
    ASSERT_EQ(o.connections.size(), 4u);
    EXPECT_EQ(o.connections[1].local_port, 5000);
    EXPECT_EQ(o.connections[1].seen, 2u);
    EXPECT_EQ(o.connections[1].process, "helper.exe");
    EXPECT_TRUE(o.connections[2].listening);
    EXPECT_EQ(o.connections[2].remote_address, "");
    EXPECT_EQ(o.connections[2].state, "");
    EXPECT_EQ(o.connections[3].process, "");

    Observation full;
    for (int i = 0; i < 257; ++i) {
        ObservedConnection c;
        c.protocol = "tcp";
        c.remote_address = "10.0.0." + std::to_string(i);
        record_connection(full, c, 1);
    }
    EXPECT_EQ(full.connections.size(), 256u);
    EXPECT_EQ(full.connections_dropped, 1u);
    ObservedConnection again;
    again.protocol = "tcp";
    again.remote_address = "10.0.0.7";
    record_connection(full, again, 1);
    EXPECT_EQ(full.connections[7].seen, 2u);

    Observation run;
    merge_observation(run, o, 0);
    Observation second = o;
    second.polls = 4;
    merge_observation(run, second, 1);
    EXPECT_EQ(run.processes.size(), 2u);
    EXPECT_EQ(run.processes[1].session, 1);
    EXPECT_EQ(run.connections.size(), 4u);
    EXPECT_EQ(run.connections[0].seen, 6u);
    EXPECT_EQ(run.connections[0].session, 0);
    EXPECT_EQ(run.polls, 4u);
}

}  // namespace observation_test
