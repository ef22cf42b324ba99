#pragma once
// The outside validator pluginval as the run sees it: the request of one run,
// the check and staging of the user's executable, its contained run, the
// verdict drawn from its exit code and output, and the evidence record kept
// with the run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/suite_driver/contained_tool.h"
#include "core/suite_driver/tool_check.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct ExternalToolRun {
    std::string test = "external.pluginval";
    std::string tool = "pluginval";
    std::string license = "GPL-3.0";
    std::string version;
    std::string file_name;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string signature;
    std::string signer;
    std::vector<std::string> arguments;
    bool launched = false;
    std::optional<std::uint32_t> exit_code;
    std::string stop = "none";
    std::uint64_t limit_ms = 0;
    std::uint64_t silence_ms = 0;
    std::string log_file;
    std::uint64_t log_bytes = 0;
    std::string log_sha256;
    bool truncated = false;
    bool app_container = false;
    std::string integrity;
    std::uint32_t capabilities = 0;
    bool pseudo_vm = false;
};

struct ExternalToolOutcome {
    ExternalToolCheck check;  // ok: the evidence record belongs to the run
    ContainedToolRun run;
    std::string output;  // the log as read back for judging
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    ExternalToolRun evidence;
    bool log_kept = false;
};

struct ToolJudgement {
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
};

inline constexpr std::uint64_t kToolLogReadBytes = 4194304;  // 4 MiB
inline constexpr std::uint64_t kToolLogTailBytes = 65536;

// Copies the checked tool into the sandbox's "tools" folder as
// "pluginval.exe" and checks that the copy has the checked bytes; false with
// a reason code and message otherwise.
bool stage_external_tool(const ExternalToolCheck& check, const ExternalToolOptions& options, std::string& staged,
                         std::string& code, std::string& message);
ExternalToolOutcome run_pluginval(const ExternalToolOptions& options, const ToolStarter& starter = {});
std::vector<std::string> pluginval_arguments(std::string_view plugin_path, std::uint64_t seed,
                                             std::uint64_t timeout_ms, bool skip_gui_tests);
// `run` with its output text (the log as read back).
ToolJudgement judge_external_pluginval(const ContainedToolRun& run, std::string_view output,
                                       std::string_view version);

std::string clean_tool_text(std::string_view text, std::size_t limit);
std::string first_output_line(std::string_view text);
std::string last_failure_line(std::string_view text);
// Whole seconds and " 秒" (the export layer has a seconds_text of its own).
std::string tool_seconds_text(std::uint64_t milliseconds);
std::string evidence_relative_name(std::string_view path, std::string_view base);

std::string write_tool_evidence(const ExternalToolRun& run);

}  // namespace quarnel::core
