#pragma once
// The check of an outside tool named by the user (pluginval), before any use:
// it must be a readable x64 executable of bounded size. The GUI calls the
// check on its own to show the configured tool's state.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::core {

struct PeFacts;

struct ExternalToolCheck {
    bool ok = false;
    std::string code;     // of the first failed step; empty when ok
    std::string message;  // Japanese; empty when ok
    std::string path;     // the configured path made absolute
    std::string file_name;
    std::uint64_t bytes = 0;
    std::string sha256;     // only when ok
    std::string machine;    // "x86", "x64", ... "unknown"
    std::string signature;  // only when ok: "not_signed", "valid", ...
    std::string signer;
};

// Never throws for a bad file: every failure is a code and a message.
ExternalToolCheck check_external_tool(std::string_view path);
// True when the image can run as the tool; otherwise fills code and message.
bool check_tool_executable(const PeFacts& facts, std::string& code, std::string& message);

inline constexpr std::uint64_t kToolMaxBytes = 268435456;  // 256 MiB

}  // namespace quarnel::core
