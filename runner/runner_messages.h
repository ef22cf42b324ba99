#pragma once
// The lines the runner sends and the parser of the lines it receives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/framing.h"
#include "core/protocol/messages.h"

namespace quarnel::runner {

using core::protocol::ProtocolError;
using core::protocol::SupervisorMessage;

std::string hello_message(std::uint32_t protocol, std::string_view runner_version, std::string_view arch);
std::string heartbeat_message(std::uint64_t seq, std::uint64_t unit, std::optional<std::string_view> call,
                              std::uint64_t call_ms);
std::string progress_message(std::uint64_t current, std::uint64_t total, std::string_view message);
std::string result_message(std::string_view command, bool ok, std::string_view message);
std::string error_message(std::string_view code, std::string_view message);
// Empty when refused: bad kind, a line feed in the payload, an empty payload,
// or a line over the line limit.
std::string data_message(std::string_view kind, std::string_view payload);

bool read_supervisor_message(std::string_view line, SupervisorMessage& message, ProtocolError& error);

}  // namespace quarnel::runner
