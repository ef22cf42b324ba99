#include "core/platform/network.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

#include "core/platform/files.h"

namespace quarnel::platform {
namespace {

constexpr const char* kTcp4 = "TCP（IPv4）の一覧";
constexpr const char* kTcp6 = "TCP（IPv6）の一覧";
constexpr const char* kUdp4 = "UDP（IPv4）の一覧";
constexpr const char* kUdp6 = "UDP（IPv6）の一覧";
constexpr const char* kCannotRead = "を読めない: ";
constexpr const char* kUnsettled = "を読めない（大きさが落ち着かない）";
constexpr std::uint32_t kFirstSize = 16384;

std::uint16_t port_of(DWORD field) {
    const auto low = static_cast<std::uint16_t>(field & 0xFFFF);
    return static_cast<std::uint16_t>((low >> 8) | (low << 8));
}

void ipv4(std::array<std::uint8_t, 16>& out, DWORD address) { std::memcpy(out.data(), &address, 4); }

std::uint32_t tcp4(void* b, std::uint32_t* s, void*) {
    DWORD size = *s;
    const DWORD r = GetExtendedTcpTable(b, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    *s = size;
    return r;
}
std::uint32_t tcp6(void* b, std::uint32_t* s, void*) {
    DWORD size = *s;
    const DWORD r = GetExtendedTcpTable(b, &size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0);
    *s = size;
    return r;
}
std::uint32_t udp4(void* b, std::uint32_t* s, void*) {
    DWORD size = *s;
    const DWORD r = GetExtendedUdpTable(b, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    *s = size;
    return r;
}
std::uint32_t udp6(void* b, std::uint32_t* s, void*) {
    DWORD size = *s;
    const DWORD r = GetExtendedUdpTable(b, &size, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
    *s = size;
    return r;
}

bool wanted(const std::vector<std::uint32_t>& ids, DWORD pid) {
    return std::find(ids.begin(), ids.end(), pid) != ids.end();
}

}  // namespace

namespace detail {

bool read_endpoint_table(std::vector<std::uint8_t>& buffer, std::string& error, const char* label, TableCall call,
                         void* context) {
    std::uint32_t size = std::max<std::uint32_t>(kFirstSize, static_cast<std::uint32_t>(buffer.size()));
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size, 0);
        const std::uint32_t result = call(buffer.data(), &size, context);
        if (result == 0) return true;
        if (result != ERROR_INSUFFICIENT_BUFFER) {
            error = std::string(label) + kCannotRead + os_error_text(result);
            return false;
        }
        size += 4096;
    }
    error = std::string(label) + kUnsettled;
    return false;
}

}  // namespace detail

NetworkSnapshot snapshot_network_tables(const std::vector<std::uint32_t>& ids) {
    NetworkSnapshot snapshot;
    snapshot.ok = true;
    if (ids.empty()) return snapshot;
    std::vector<std::uint8_t> buffer;
    std::uint64_t rows = 0, owned_rows = 0;
    // Reads one table and keeps the rows of the wanted processes; `fill` sets
    // what differs between the four tables. A table that cannot be read marks
    // the snapshot incomplete, and the other tables are still read.
    auto collect = [&]<class Table>(const char* label, detail::TableCall call, auto fill) {
        std::string error;
        if (!detail::read_endpoint_table(buffer, error, label, call, nullptr)) {
            snapshot.ok = false;
            snapshot.error = error;
            return;
        }
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            ++rows;
            if (row.dwOwningPid != 0) ++owned_rows;
            if (!wanted(ids, row.dwOwningPid)) continue;
            NetworkEndpoint e;
            fill(e, row);
            e.process_id = row.dwOwningPid;
            snapshot.endpoints.push_back(e);
        }
    };
    collect.operator()<MIB_TCPTABLE_OWNER_PID>(kTcp4, tcp4, [](NetworkEndpoint& e, const auto& row) {
        e.tcp = true;
        ipv4(e.local_address, row.dwLocalAddr);
        e.local_port = port_of(row.dwLocalPort);
        ipv4(e.remote_address, row.dwRemoteAddr);
        e.remote_port = port_of(row.dwRemotePort);
        e.state = row.dwState;
    });
    collect.operator()<MIB_TCP6TABLE_OWNER_PID>(kTcp6, tcp6, [](NetworkEndpoint& e, const auto& row) {
        e.tcp = true;
        e.ipv6 = true;
        std::memcpy(e.local_address.data(), row.ucLocalAddr, 16);
        e.local_port = port_of(row.dwLocalPort);
        std::memcpy(e.remote_address.data(), row.ucRemoteAddr, 16);
        e.remote_port = port_of(row.dwRemotePort);
        e.state = row.dwState;
    });
    collect.operator()<MIB_UDPTABLE_OWNER_PID>(kUdp4, udp4, [](NetworkEndpoint& e, const auto& row) {
        ipv4(e.local_address, row.dwLocalAddr);
        e.local_port = port_of(row.dwLocalPort);
    });
    collect.operator()<MIB_UDP6TABLE_OWNER_PID>(kUdp6, udp6, [](NetworkEndpoint& e, const auto& row) {
        e.ipv6 = true;
        std::memcpy(e.local_address.data(), row.ucLocalAddr, 16);
        e.local_port = port_of(row.dwLocalPort);
    });
    snapshot.unattributed = rows > 0 && owned_rows == 0;
    snapshot.owners_known = owned_rows > 0;
    return snapshot;
}

}  // namespace quarnel::platform
