#include "core/platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace qp = quarnel::platform;

namespace {
struct Growing {
    int calls = 0;
};
std::uint32_t always_more(void*, std::uint32_t* size, void* context) {
    ++static_cast<Growing*>(context)->calls;
    *size += 100000;
    return ERROR_INSUFFICIENT_BUFFER;
}
std::uint32_t refuse(void*, std::uint32_t*, void*) { return ERROR_NOT_SUPPORTED; }
std::uint32_t needs_more_once(void* buffer, std::uint32_t* size, void* context) {
    auto& g = *static_cast<Growing*>(context);
    ++g.calls;
    if (*size < 40000) {
        *size = 40000;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    static_cast<std::uint8_t*>(buffer)[0] = 7;
    return 0;
}
}  // namespace

TEST(NetworkTables, ReadRuleGrowsAndGivesUp) {
    std::vector<std::uint8_t> buffer;
    std::string error;
    Growing g;
    EXPECT_FALSE(qp::detail::read_endpoint_table(buffer, error, "TCP（IPv4）の一覧", always_more, &g));
    EXPECT_EQ(g.calls, 4);
    EXPECT_EQ(error, "TCP（IPv4）の一覧を読めない（大きさが落ち着かない）");
    Growing once;
    buffer.clear();
    EXPECT_TRUE(qp::detail::read_endpoint_table(buffer, error, "x", needs_more_once, &once));
    EXPECT_EQ(once.calls, 2);
    EXPECT_EQ(buffer.size(), 40000u + 4096u);
    EXPECT_FALSE(qp::detail::read_endpoint_table(buffer, error, "UDP（IPv6）の一覧", refuse, nullptr));
    EXPECT_EQ(error.rfind("UDP（IPv6）の一覧を読めない: ", 0), 0u) << error;
    EXPECT_NE(error.find("（OS の番号 50）"), std::string::npos);
}

TEST(NetworkTables, OwnSocketsAreListed) {
    EXPECT_TRUE(qp::snapshot_network_tables({}).ok);
    EXPECT_TRUE(qp::snapshot_network_tables({}).endpoints.empty());
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t tcp_port = ntohs(address.sin_port);
    length = sizeof address;
    getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t udp_port = ntohs(address.sin_port);

    const auto nobody = qp::snapshot_network_tables({0xFFFFFFF0u});
    EXPECT_TRUE(nobody.ok) << nobody.error;
    EXPECT_TRUE(nobody.endpoints.empty());

    const auto all = qp::snapshot_network_tables({GetCurrentProcessId(), 0});
    EXPECT_TRUE(all.ok) << all.error;
    auto tcp = std::find_if(all.endpoints.begin(), all.endpoints.end(),
                            [&](const auto& e) { return e.tcp && !e.ipv6 && e.local_port == tcp_port; });
    auto dgram = std::find_if(all.endpoints.begin(), all.endpoints.end(),
                              [&](const auto& e) { return !e.tcp && !e.ipv6 && e.local_port == udp_port; });
    closesocket(listener);
    closesocket(udp);
    WSACleanup();
    ASSERT_NE(tcp, all.endpoints.end());
    ASSERT_NE(dgram, all.endpoints.end());
    EXPECT_EQ(tcp->state, 2u);  // listen
    const std::array<std::uint8_t, 16> loopback{127, 0, 0, 1};
    EXPECT_EQ(tcp->local_address, loopback);
    EXPECT_EQ(dgram->local_address, loopback);
    EXPECT_EQ(dgram->remote_port, 0u);
    EXPECT_EQ(dgram->state, 0u);
    EXPECT_EQ(dgram->remote_address, (std::array<std::uint8_t, 16>{}));
    if (tcp->process_id != GetCurrentProcessId())
        GTEST_SKIP() << "rows carry no owning process here (Wine gives 0 for every row)";
}
