#pragma once
// The TCP and UDP endpoint tables of the system, reduced to the rows owned by
// a given set of processes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::platform {

struct NetworkEndpoint {
    bool tcp = false;
    bool ipv6 = false;
    std::array<std::uint8_t, 16> local_address{};  // network order; IPv4 in the first 4 bytes
    std::uint16_t local_port = 0;                  // host order
    std::array<std::uint8_t, 16> remote_address{};
    std::uint16_t remote_port = 0;
    std::uint32_t state = 0;  // MIB_TCP_STATE; 0 for UDP
    std::uint32_t process_id = 0;
};

struct NetworkSnapshot {
    bool ok = false;
    std::string error;
    std::vector<NetworkEndpoint> endpoints;  // TCPv4, TCPv6, UDPv4, UDPv6
    // The tables held rows, but not one of them named its owning process
    // (Wine gives 0 on every row): what the runner's processes held cannot
    // be told apart from the rest of the machine.
    bool unattributed = false;
    // At least one row named its owner.
    bool owners_known = false;
};

NetworkSnapshot snapshot_network_tables(const std::vector<std::uint32_t>& process_ids);

namespace detail {
// One table read: `call` fills the buffer like the system function and
// returns its result code. The growth rule is shared by the four tables.
using TableCall = std::uint32_t (*)(void* buffer, std::uint32_t* size, void* context);
bool read_endpoint_table(std::vector<std::uint8_t>& buffer, std::string& error, const char* label,
                         TableCall call, void* context);
}  // namespace detail

}  // namespace quarnel::platform
