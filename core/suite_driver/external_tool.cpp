#include "core/suite_driver/external_tool.h"

#include <algorithm>
#include <cstdio>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/session/sandbox.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kTestId = "external.pluginval";
constexpr const char* kNoContainment = "pluginval を動かす閉じ込め（砂場と AppContainer）・作業フォルダーがない";
constexpr const char* kCopyFailed = "pluginval を砂場に写せない: ";
constexpr const char* kCopyMismatch =
    "砂場に写した pluginval のハッシュが、元と合わない（写している間に、元が書き換えられたかもしれない）";
constexpr const char* kLogUnwritable = "ログを書く場所（作業フォルダーの evidence）を作れない: ";
constexpr const char* kNote =
    "（pluginval（Tracktion。GPL-3.0）は Quarnel に同梱していない。自分でダウンロードしたものを、閉じ込めの中で呼んだ結果）";
constexpr std::uint64_t kVersionLimitMs = 30000;
constexpr std::uint64_t kVersionReadBytes = 4096;
constexpr std::uint64_t kTimeLimitMaxMs = 1800000;
constexpr std::uint64_t kSilenceMaxMs = 120000;
constexpr std::uint64_t kPerTestTimeoutMs = 60000;

json::Json json_text_or_null(const std::string& text) {
    return text.empty() ? json::Json(nullptr) : json::Json(text);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    return line;
}

std::vector<std::string_view> output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(trimmed(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from)));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    return lines;
}

std::string slashes_to_backslashes_lower(std::string_view text) {
    std::string out = to_lower_ascii(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace

bool stage_external_tool(const ExternalToolCheck& check, const ExternalToolOptions& options, std::string& staged,
                std::string& code, std::string& message) {
    if (!options.sandbox || options.run_folder.empty() || options.plugin_path.empty()) {
        code = "no_containment";
        message = kNoContainment;
        return false;
    }
    const std::string tools = join_path(options.sandbox->path, "tools");
    staged = join_path(tools, "pluginval.exe");
    std::string error;
    if (!platform::create_directories(tools, error)) {
        code = "tool_copy_failed";
        message = kCopyFailed + error;
        return false;
    }
    std::string ignored;
    platform::delete_file(staged, ignored);  // a copy left by an earlier start
    if (!platform::copy_file(check.path, staged, error)) {
        code = "tool_copy_failed";
        message = kCopyFailed + error;
        return false;
    }
    // What runs must be the bytes that passed the check.
    const std::optional<std::string> hash = platform::sha256_file(staged, error);
    if (!hash || *hash != check.sha256) {
        code = "tool_copy_mismatch";
        message = kCopyMismatch;
        return false;
    }
    return true;
}

namespace {

std::string query_version(const std::string& staged, const ExternalToolOptions& options, const ToolStarter& starter) {
    const std::string file = join_path(join_path(options.sandbox->path, "tools"), "version.txt");
    const ContainedToolRun run = run_contained_tool(staged, {"--version"}, file, kVersionLimitMs,
                                                    std::min(options.silence_ms, kVersionLimitMs), options, starter);
    std::string version;
    if (run.launched && run.stop == ToolStop::none && run.exited && run.exit_code == 0 && run.output_error.empty())
        version = first_output_line(read_file_range(file, 0, kVersionReadBytes));
    std::string ignored;
    platform::delete_file(file, ignored);
    return version;
}

}  // namespace

std::vector<std::string> pluginval_arguments(std::string_view plugin_path, std::uint64_t seed,
                                             std::uint64_t timeout_ms, bool skip_gui_tests) {
    std::vector<std::string> a = {"--strictness-level", "10",  "--random-seed", std::to_string(seed),
                                  "--timeout-ms",       std::to_string(timeout_ms)};
    if (skip_gui_tests) a.push_back("--skip-gui-tests");
    a.push_back("--validate");
    a.emplace_back(plugin_path);
    return a;
}

std::string clean_tool_text(std::string_view text, std::size_t limit) {
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) c = ' ';
    }
    return core::truncate_utf8(out, limit);
}

std::string first_output_line(std::string_view text) {
    for (std::string_view line : output_lines(text))
        if (!line.empty()) return clean_tool_text(line, 64);
    return {};
}

std::string last_failure_line(std::string_view text) {
    const std::vector<std::string_view> lines = output_lines(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->empty()) continue;
        const std::string lower = to_lower_ascii(*it);
        if (lower.find("fail") != std::string::npos || lower.find("error") != std::string::npos)
            return clean_tool_text(*it, 200);
    }
    return {};
}

std::string tool_seconds_text(std::uint64_t milliseconds) { return std::to_string(milliseconds / 1000) + " 秒"; }

std::string evidence_relative_name(std::string_view path, std::string_view base) {
    const std::string p = slashes_to_backslashes_lower(path);
    const std::string b = slashes_to_backslashes_lower(base) + "\\";
    std::string out = (!base.empty() && p.size() > b.size() && p.starts_with(b))
                          ? std::string(path.substr(b.size()))
                          : std::string(file_name_of(path));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

ToolJudgement judge_external_pluginval(const ContainedToolRun& run, std::string_view output, std::string_view version) {
    const std::string label =
        std::string("pluginval（") + (version.empty() ? std::string("版は不明") : "版 " + std::string(version)) + "）";
    auto crashed = [&](const char* code, std::string text) {
        return ToolJudgement{Verdict::crashed, code, label + text + kNote};
    };
    if (!run.launched)
        return {Verdict::not_run, "tool_launch_failed", "pluginval を閉じ込めの中で起動できなかった: " + run.launch_error};
    if (!run.output_error.empty())
        return {Verdict::not_run, "tool_output_unreadable",
                "pluginval の出力を受けるファイルを、Quarnel が読めなかったので、止めた: " + run.output_error};
    switch (run.stop) {
    case ToolStop::none: break;
    case ToolStop::silent:
        return crashed("hung", "が " + tool_seconds_text(run.silence_ms) + "、何も出力しなかったので、固まったとみなして止めた");
    case ToolStop::time_limit:
        return crashed("hung", "が、時間の上限（" + tool_seconds_text(run.limit_ms) + "）までに終わらなかったので、止めた");
    case ToolStop::job_memory:
        return crashed("job_memory_limit", "とプラグインのメモリが、歯止め（Job のメモリの上限）に達したので、止めた");
    case ToolStop::processes:
        return crashed("process_limit", "の中のプロセスの数が、歯止め（Job の中のプロセスの数）に達したので、止めた");
    case ToolStop::system_memory:
        // The machine ran short, not the plug-in: the run stops as a whole,
        // as a runner session stopped for the same reason does.
        return {Verdict::not_run, "system_memory_low", "PC の空きメモリが歯止めを切ったので、" + label + "を止めた" + kNote};
    case ToolStop::output_limit: return crashed("output_limit", "の出力が多すぎる（64 MiB を超えた）ので、止めた");
    default: return {Verdict::not_run, "cancelled", "使う人が止めたので、pluginval を途中で止めた"};
    }
    if (!run.exited) return crashed("exit_unknown", "の終わりのコードを、OS から聞けなかった");
    if (run.exit_code == 0)
        return {Verdict::pass, "ok", label + "のレベル 10 に合格した（終わりのコード 0）" + kNote};
    if (run.exit_code == 1) {
        std::string text = label + "のレベル 10 で、失敗したテストがある（終わりのコード 1）";
        const std::string line = last_failure_line(output);
        if (!line.empty()) text += "。出力の最後の失敗の行: 「" + line + "」";
        return {Verdict::fail, "pluginval_failed", text + kNote};
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(run.exit_code));
    return crashed("crashed", std::string("が、ふつうでない終わり方をした（終わりのコード ") + code +
                                  "）。プラグインが pluginval の中で落ちた・固まったかもしれない");
}

ExternalToolOutcome run_pluginval(const ExternalToolOptions& options, const ToolStarter& starter) {
    ExternalToolOutcome outcome;
    ExternalToolRun& record = outcome.evidence;
    auto end = [&](const std::string& code, const std::string& message) {
        outcome.verdict = Verdict::not_run;
        outcome.code = code;
        outcome.message = message;
        return outcome;
    };

    outcome.check = check_external_tool(options.tool_path);
    record.file_name = outcome.check.file_name;
    record.bytes = outcome.check.bytes;
    record.sha256 = outcome.check.sha256;
    record.signature = outcome.check.signature;
    record.signer = outcome.check.signer;
    if (!outcome.check.ok) return end(outcome.check.code, outcome.check.message);

    std::string staged, code, message;
    if (!stage_external_tool(outcome.check, options, staged, code, message)) return end(code, message);

    record.version = query_version(staged, options, starter);

    const std::string evidence = join_path(options.run_folder, "evidence");
    std::string error;
    if (!make_folder_in_run_folder(options.run_folder, evidence, error))
        return end("log_unwritable", kLogUnwritable + error);
    const std::string log_name = std::string(kTestId) + ".log";
    const std::string log_path = join_path(evidence, log_name);

    const std::vector<std::string> arguments =
        pluginval_arguments(options.plugin_path, options.seed, kPerTestTimeoutMs, options.skip_gui_tests);
    const std::uint64_t limit = std::min(options.time_limit_ms, kTimeLimitMaxMs);
    const std::uint64_t silence = std::min(options.silence_ms, kSilenceMaxMs);
    outcome.run = run_contained_tool(staged, arguments, log_path, limit, silence, options, starter);
    const ContainedToolRun& run = outcome.run;

    record.launched = run.launched;
    if (run.exited) record.exit_code = run.exit_code;
    record.stop = tool_stop_name(run.stop);
    record.limit_ms = limit;
    record.silence_ms = silence;
    record.arguments = arguments;
    record.arguments.back() = evidence_relative_name(options.plugin_path, options.run_folder);
    record.app_container = run.isolation_checked && run.app_container;
    record.integrity = run.integrity;
    record.capabilities = run.capabilities;
    record.pseudo_vm = run.launched && !options.environment.empty();

    if (run.launched && platform::path_kind(log_path) == platform::PathKind::file) {
        // What the end of the tool's processes left behind is noted at the
        // end of its log, beside the tool's own words.
        if (!run.end_notes.empty()) {
            std::string notes;
            for (const std::string& note : run.end_notes) notes += "\n[Quarnel: " + note + "]\n";
            std::string ignored;
            platform::append_file(log_path, notes, ignored);
        }
        const std::uint64_t size = file_size_of(log_path);
        bool truncated = false;
        outcome.output =
            truncate_tool_log(read_file_range(log_path, 0, kToolLogReadBytes), kToolLogReadBytes, truncated, size);
        if (truncated) {
            const std::string kept = outcome.output;
            const std::uint64_t from = size > kToolLogTailBytes ? size - kToolLogTailBytes : 0;
            outcome.output += "\n" + read_file_range(log_path, from, kToolLogTailBytes);
            std::string ignored;
            platform::write_file(log_path, kept, ignored);
        }
        if (const std::optional<std::string> hash = platform::sha256_file(log_path, error)) {
            outcome.log_kept = true;
            record.log_file = "evidence/" + log_name;
            record.log_bytes = file_size_of(log_path);
            record.log_sha256 = *hash;
            record.truncated = truncated;
        }
    }

    const ToolJudgement judgement = judge_external_pluginval(run, outcome.output, record.version);
    outcome.verdict = judgement.verdict;
    outcome.code = judgement.code;
    outcome.message = judgement.message;
    return outcome;
}

std::string write_tool_evidence(const ExternalToolRun& r) {
    json::Json o = json::Json::object();
    o["test"] = r.test;
    o["tool"] = r.tool;
    o["license"] = r.license;
    o["bundled"] = false;
    o["version"] = json_text_or_null(r.version);
    o["file_name"] = r.file_name;
    o["bytes"] = r.bytes;
    o["sha256"] = json_text_or_null(r.sha256);
    o["signature"] = json_text_or_null(r.signature);
    o["signer"] = json_text_or_null(r.signer);
    json::Json arguments = json::Json::array();
    for (const std::string& a : r.arguments) arguments.push_back(a);
    o["arguments"] = arguments;
    o["launched"] = r.launched;
    o["exit_code"] = r.exit_code ? json::Json(*r.exit_code) : json::Json(nullptr);
    o["stop"] = r.stop;
    o["limit_ms"] = r.limit_ms;
    o["silence_ms"] = r.silence_ms;
    if (r.log_file.empty()) {
        o["log"] = nullptr;
    } else {
        o["log"] = json::Json::object(
            {{"file", r.log_file}, {"bytes", r.log_bytes}, {"sha256", r.log_sha256}, {"truncated", r.truncated}});
    }
    o["isolation"] = json::Json::object({{"app_container", r.app_container},
                                         {"integrity", json_text_or_null(r.integrity)},
                                         {"capabilities", r.capabilities},
                                         {"pseudo_vm", r.pseudo_vm}});
    return json::write_compact(o);
}

}  // namespace quarnel::core
