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
    std::string error;

    if (detail::read_endpoint_table(buffer, error, kTcp4, tcp4, nullptr)) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (!wanted(ids, row.dwOwningPid)) continue;
            NetworkEndpoint e;
            e.tcp = true;
            ipv4(e.local_address, row.dwLocalAddr);
            e.local_port = port_of(row.dwLocalPort);
            ipv4(e.remote_address, row.dwRemoteAddr);
            e.remote_port = port_of(row.dwRemotePort);
            e.state = row.dwState;
            e.process_id = row.dwOwningPid;
            snapshot.endpoints.push_back(e);
        }
    } else {
        snapshot.ok = false;
        snapshot.error = error;
    }
    if (detail::read_endpoint_table(buffer, error, kTcp6, tcp6, nullptr)) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (!wanted(ids, row.dwOwningPid)) continue;
            NetworkEndpoint e;
            e.tcp = true;
            e.ipv6 = true;
            std::memcpy(e.local_address.data(), row.ucLocalAddr, 16);
            e.local_port = port_of(row.dwLocalPort);
            std::memcpy(e.remote_address.data(), row.ucRemoteAddr, 16);
            e.remote_port = port_of(row.dwRemotePort);
            e.state = row.dwState;
            e.process_id = row.dwOwningPid;
            snapshot.endpoints.push_back(e);
        }
    } else {
        snapshot.ok = false;
        snapshot.error = error;
    }
    if (detail::read_endpoint_table(buffer, error, kUdp4, udp4, nullptr)) {
        const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (!wanted(ids, row.dwOwningPid)) continue;
            NetworkEndpoint e;
            ipv4(e.local_address, row.dwLocalAddr);
            e.local_port = port_of(row.dwLocalPort);
            e.process_id = row.dwOwningPid;
            snapshot.endpoints.push_back(e);
        }
    } else {
        snapshot.ok = false;
        snapshot.error = error;
    }
    if (detail::read_endpoint_table(buffer, error, kUdp6, udp6, nullptr)) {
        const auto* table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (!wanted(ids, row.dwOwningPid)) continue;
            NetworkEndpoint e;
            e.ipv6 = true;
            std::memcpy(e.local_address.data(), row.ucLocalAddr, 16);
            e.local_port = port_of(row.dwLocalPort);
            e.process_id = row.dwOwningPid;
            snapshot.endpoints.push_back(e);
        }
    } else {
        snapshot.ok = false;
        snapshot.error = error;
    }
    return snapshot;
}

}  // namespace quarnel::platform
