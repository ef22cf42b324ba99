#pragma once
// The vocabulary of the pipe: the supervisor's reader of runner messages and
// its writers of commands, and the record the runner parses a command into.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/framing.h"

namespace quarnel::core::protocol {

inline constexpr std::uint32_t kProtocolVersion = 5;
// The runner's heartbeats are at least this far apart on its own clock, the
// clock a heartbeat's call time is read on: a call seen by two heartbeats in
// a row has grown by as much between them.
inline constexpr std::uint64_t kHeartbeatIntervalMs = 250;
inline constexpr std::size_t kMaxCommandPathBytes = 32767;
inline constexpr std::size_t kMaxConditionsBytes = 65536;

struct RunnerMessage {
    enum class Type { hello, heartbeat, progress, log, result, error, data };
    Type type = Type::hello;
    std::uint32_t protocol = 0;
    std::string runner_version;
    std::string arch;
    std::uint64_t seq = 0;
    std::uint64_t unit = 0;
    std::optional<std::string> call;
    std::uint64_t call_ms = 0;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string level;
    std::string command;
    bool ok = false;
    std::string data;
    std::string code;
    std::string kind;
    std::string payload;
    std::string message;
};

bool read_runner_message(std::string_view line, RunnerMessage& message, ProtocolError& error);

// `bare_windows`: before the plug-in's module is loaded, the runner times
// bare windows of its own (the PC's pace for an editor's opening).
std::string load_command(std::string_view path, std::string_view bundle, bool bare_windows = false);

// The data the runner sends as it begins to load the plug-in's module,
// before the load: the system time then (milliseconds since 1601). Only the first
// of a session is the runner's own word.
inline constexpr std::string_view kLoadBeganKind = "load_began";
std::optional<std::uint64_t> read_load_began(std::string_view payload);
std::string scan_command();
std::string unload_command();
std::string shutdown_command();
std::string run_command(std::string_view test, std::string_view class_id, std::uint64_t limit_ms,
                        std::string_view conditions);
std::string checkpoint_done_command(std::string_view name);
std::string capture_done_command(std::string_view file, bool ok, bool blank, std::string_view error,
                                 std::uint32_t edge_bottom_rows, std::uint32_t edge_right_columns);

struct SupervisorMessage {
    enum class Kind { load, scan, run, unload, cancel, shutdown, checkpoint_done, capture_done };
    Kind kind = Kind::shutdown;
    std::string path;
    std::string bundle;
    bool bare_windows = false;
    std::string test;
    std::string class_id;
    std::uint64_t limit_ms = 0;
    std::string conditions;
    std::string name;
    std::string file;
    bool ok = false;
    bool blank = false;
    std::string error;
    std::int32_t edge_bottom_rows = 0;
    std::int32_t edge_right_columns = 0;
};

}  // namespace quarnel::core::protocol
