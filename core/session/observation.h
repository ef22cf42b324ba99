#pragma once
// What the supervisor saw a runner's Job do towards the system: the processes
// it started and the network sockets its processes held. Each list is bounded;
// what finds no room is counted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/network.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxObserved = 256;

struct ObservedProcess {
    std::int32_t session = 0;
    std::uint32_t process_id = 0;
    std::uint32_t parent_process_id = 0;
    std::string path;
    std::string name;
    std::uint64_t started_ms = 0;
    std::optional<std::uint64_t> ended_ms;
    std::optional<std::uint32_t> exit_code;
    bool left = false;
    std::string during;
    // When the process was created and when the Job's notice of it was taken
    // (system time, milliseconds since 1601; 0 where not read), and when its
    // session's runner began to load the plug-in's module, as the runner took
    // it before the load (absent where the session never got so far).
    std::uint64_t created_system_ms = 0;
    std::uint64_t seen_system_ms = 0;
    std::optional<std::uint64_t> plugin_load_began_system_ms;
};

struct ObservedConnection {
    std::int32_t session = 0;
    std::string protocol;  // "tcp" or "udp"
    bool listening = false;
    std::string local_address;
    std::uint16_t local_port = 0;
    std::string remote_address;
    std::uint16_t remote_port = 0;
    std::string state;
    bool loopback = false;
    std::string process;
    std::uint64_t first_ms = 0;
    std::string during;
    std::uint64_t seen = 0;
};

struct Observation {
    std::vector<ObservedProcess> processes;
    std::vector<ObservedConnection> connections;
    std::uint64_t polls = 0;
    std::uint64_t poll_failures = 0;
    std::uint64_t processes_dropped = 0;
    std::uint64_t connections_dropped = 0;
    // Polls whose tables named no owner on any row.
    std::uint64_t unattributed_polls = 0;
    // Polls whose tables named the owner of at least one row.
    std::uint64_t owner_polls = 0;
};

// One socket row of the system's endpoint tables.
using EndpointSample = platform::NetworkEndpoint;

void record_connection(Observation& observation, ObservedConnection connection, std::uint64_t sightings);
void add_endpoint_samples(Observation& observation, const std::vector<EndpointSample>& endpoints,
                          std::int32_t session, std::uint64_t elapsed_ms, std::string_view phase,
                          std::uint32_t runner_process_id, std::string_view runner_image_name);
void merge_observation(Observation& run, const Observation& session, std::int32_t number);

std::string ipv4_text(const std::uint8_t* bytes);
std::string address_text(bool ipv6, const std::array<std::uint8_t, 16>& bytes);
bool is_loopback(bool ipv6, const std::array<std::uint8_t, 16>& bytes);
std::string tcp_state_name(std::uint32_t state);
std::string phase_name(std::string_view phase);

}  // namespace quarnel::core
