#include "cli/run_command.h"

#include <algorithm>
#include <utility>

#include "cli/consent.h"
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "cli/profile_command.h"
#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/strictness.h"
#include "core/export_command/export_command.h"
#include "core/export_command/export_format.h"
#include "core/platform/containment.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/run/run.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/sheets/sheet_plan.h"
#include "core/sheets/sheet_request.h"
#include "core/store/protected_files.h"
#include "core/suite_driver/tool_check.h"

namespace quarnel::cli {
namespace {

constexpr const char* kNoPath = "調べるプラグインのパスが要ります。";
constexpr std::uint64_t kMaxSeed = 9007199254740992ull;
constexpr std::uint64_t kMaxJobMemoryMb = 1073741824ull;
constexpr std::uint64_t kMaxProcesses = 4294967295ull;
constexpr std::uint64_t kMaxTestLimitS = 4294967ull;
constexpr std::uint64_t kMib = 1048576ull;
constexpr std::uint64_t kMinJobMemoryMb = 64;
constexpr std::uint64_t kSixteenDigits = 1000000000000000ull;

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A minus sign before digits: a number, below every range an option has.
bool negative_number(std::string_view text) { return text.size() >= 2 && text[0] == '-' && all_digits(text.substr(1)); }

// The value of a digit string, held at the largest 64-bit value when it is
// larger still.
std::uint64_t digits_value(std::string_view text) {
    std::uint64_t value = 0;
    for (char ch : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

std::string range_message(std::string_view option, std::uint64_t lowest, std::uint64_t highest,
                          std::string_view unit, std::string_view given, bool guarded) {
    std::string m(option);
    m += " の値が範囲の外です（" + std::to_string(lowest) + "〜" + std::to_string(highest);
    m += unit;
    if (guarded) m += "。この PC の歯止めより緩くはできません";
    m += "）: ";
    m += given;
    return m;
}

// A limit option as typed: its digits, checked against the PC's range once
// the profile is applied.
struct LimitOption {
    bool given = false;
    std::string text;
    std::uint64_t value = 0;
    bool negative = false;
};

struct RunCommandLine {
    core::PluginRunOptions options;
    bool json = false;
    bool have_out = false;
    std::string out;
    std::string profile;
    core::Strictness strictness = core::Strictness::normal;
    bool strictness_given = false;
    bool preset_given = false;
    bool seed_given = false;
    core::PluginKindOption kind;
    bool kind_given = false;
    bool no_container = false;
    bool yes = false;
    bool have_path = false;
    bool have_pluginval = false;
    std::string path;
    std::size_t path_index = 0;
    std::vector<std::pair<core::ExportFormat, std::string>> exports;
    core::SheetFileRequest sheet;
    bool have_sheet = false;
    bool have_sheet_out = false;
    LimitOption job_memory_mb;
    LimitOption max_processes;
    LimitOption test_limit_s;
};

// Reads the arguments; 0 when they are usable, otherwise the exit code of the
// refusal already written.
int read_command_line(const std::vector<std::string>& args, Console& console, RunCommandLine& c) {
    if (args.size() < 3) return usage_error(console, kNoPath);
    core::PluginRunOptions& o = c.options;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The next argument, taken unchanged; empty values only where allowed.
        auto value = [&](std::string_view message, bool allow_empty, std::string& into) {
            if (i + 1 >= args.size() || (!allow_empty && args[i + 1].empty())) {
                usage_error(console, message);
                return false;
            }
            into = args[++i];
            return true;
        };
        auto number = [&](std::string_view message, std::uint64_t largest, std::uint64_t& into,
                          std::size_t digits = 15) {
            std::string text;
            if (!value(message, false, text)) return false;
            // "-0" is the number 0, in every range these options have: only a
            // sign before a number above 0 puts it below the range.
            if (negative_number(text) && digits_value(std::string_view(text).substr(1)) == 0) text.erase(0, 1);
            auto n = parse_option_number(text, largest, digits);
            if (!n) {
                // A number that is only too large is told as such.
                if ((all_digits(text) && digits_value(text) > largest) || negative_number(text))
                    usage_error(console, range_message(a, 0, largest, "", text, false));
                else usage_error(console, unread_number_message(a, text, digits));
                return false;
            }
            into = *n;
            return true;
        };
        // Digits only; the range is the PC's, known once the profile is in.
        auto limit = [&](std::string_view message, LimitOption& into) {
            std::string text;
            if (!value(message, false, text)) return false;
            // Below the range whatever the PC allows: told with the range
            // once it is known, as a number too small.
            if (negative_number(text)) {
                into = LimitOption{true, text, 0, true};
                return true;
            }
            // Past 15 characters only a number too large for any range is
            // told as one; leading zeros there are no number of the form.
            if (!all_digits(text) || (text.size() > 15 && digits_value(text) < kSixteenDigits)) {
                usage_error(console, unread_number_message(a, text, 15));
                return false;
            }
            into = LimitOption{true, text, digits_value(text)};
            return true;
        };
        std::string text;
        if (a == "--json") c.json = true;
        else if (a == "--no-save") o.save = false;
        else if (a == "--no-compare") o.compare = false;
        else if (a == "--keep-vm") o.keep_vm = true;
        else if (a == "--no-container") c.no_container = true;
        else if (a == "--yes") c.yes = true;
        else if (a == "--no-editor") o.selection.no_editor = true;
        else if (a == "--overwrite") c.sheet.overwrite = true;
        else if (a == "--work-dir") {
            if (!value("--work-dir のあとに、フォルダーが要ります。", false, o.work_dir)) return kExitInputOrToolError;
        } else if (a == "--baseline") {
            if (!value("--baseline のあとに、実行の ID か、run の結果の JSON のファイルが要ります。", false, o.baseline))
                return kExitInputOrToolError;
        } else if (a == "--profile") {
            if (!value("--profile のあとに、プロファイルのファイルが要ります。", false, c.profile)) return kExitInputOrToolError;
        } else if (a == "--older") {
            if (!value("--older のあとに、古い版のプラグインのパスが要ります。", false, o.older)) return kExitInputOrToolError;
        } else if (a == "--junit" || a == "--csv" || a == "--sheet-csv" || a == "--html" || a == "--sheet-xlsx") {
            if (!value(a + " のあとに、ファイルの名前が要ります。", false, text)) return kExitInputOrToolError;
            c.exports.emplace_back(*core::parse_export_format(std::string_view(a).substr(2)), text);
        } else if (a == "--sheet") {
            if (!value(a + " のあとに、ファイルの名前が要ります。", false, c.sheet.sheet_path)) return kExitInputOrToolError;
            c.have_sheet = true;
        } else if (a == "--sheet-out") {
            if (!value(a + " のあとに、ファイルの名前が要ります。", false, c.sheet.output_path)) return kExitInputOrToolError;
            c.have_sheet_out = true;
        } else if (a == "--pluginval") {
            if (!value("--pluginval のあとに、pluginval の実行ファイルが要ります。", false, o.pluginval)) return kExitInputOrToolError;
            c.have_pluginval = true;
        } else if (a == "--data-dir") {
            if (!value("--data-dir のあとに、フォルダーが要ります。", false, o.data_dir)) return kExitInputOrToolError;
        } else if (a == "--out") {
            if (!value("--out のあとに、ファイルの名前が要ります。", true, c.out)) return kExitInputOrToolError;
            c.have_out = true;
        } else if (a == "--preset") {
            const char* m = "--preset のあとに、quick・standard・deep のどれかが要ります。";
            if (!value(m, false, text)) return kExitInputOrToolError;
            if (!core::parse_preset(text, o.selection.preset)) return usage_error(console, m);
            c.preset_given = true;
        } else if (a == "--strictness") {
            const char* m = "--strictness のあとに、lenient・normal・strict のどれかが要ります。";
            if (!value(m, false, text)) return kExitInputOrToolError;
            if (!core::parse_strictness(text, c.strictness)) return usage_error(console, m);
            c.strictness_given = true;
        } else if (a == "--plugin-kind") {
            const std::string m = "--plugin-kind のあとに、auto・none か、サブカテゴリー（Fx|Reverb など）が要ります。";
            if (!value(m, false, text)) return kExitInputOrToolError;
            std::string error;
            if (!core::parse_plugin_kind(text, c.kind, error))
                return usage_error(console, error.empty() ? m : m + "（" + error + "）");
            // A word that names no kind would switch the declared kind off
            // and adjust nothing.
            if (const std::string word = core::unknown_kind_word(text);
                c.kind.mode == core::PluginKindMode::specified && !word.empty())
                return usage_error(console, m + "（知らない種類「" + word + "」。使える種類は " +
                                                core::known_kinds_text() + "。大文字と小文字は問わない）");
            c.kind_given = true;
        } else if (a == "--only") {
            if (!value("--only のあとに、テストの ID かシートの ID が要ります。", false, text)) return kExitInputOrToolError;
            o.selection.only.push_back(text);
        } else if (a == "--class") {
            if (!value("--class のあとに、クラス ID（16 進 32 桁）が要ります。", false, o.selection.class_id)) return kExitInputOrToolError;
        } else if (a == "--seed") {
            if (!number("--seed のあとに、数が要ります。", kMaxSeed, o.seed, 16)) return kExitInputOrToolError;
            c.seed_given = true;
        } else if (a == "--job-memory-mb") {
            if (!limit("--job-memory-mb のあとに、数（MB）が要ります。", c.job_memory_mb)) return kExitInputOrToolError;
        } else if (a == "--max-processes") {
            if (!limit("--max-processes のあとに、数が要ります。", c.max_processes)) return kExitInputOrToolError;
        } else if (a == "--test-limit-s") {
            if (!limit("--test-limit-s のあとに、数（秒）が要ります。", c.test_limit_s)) return kExitInputOrToolError;
        } else if (a.starts_with("--")) {
            return unknown_argument(console, a);
        } else if (c.have_path) {
            return usage_error(console, "パスは 1 つだけ指定してください: " + shown_argument(a));
        } else {
            c.path = a;
            c.path_index = i;
            c.have_path = true;
        }
    }
    if (!c.have_path) return usage_error(console, kNoPath);
    if (!o.baseline.empty() && !o.compare) return usage_error(console, "--baseline と --no-compare は、いっしょに使えません。");
    if (!o.older.empty() && !o.baseline.empty())
        return usage_error(console, "--older と --baseline は、いっしょに使えません（--older の古い版の記録が、前の版になります）。");
    if (c.yes && !c.no_container) return usage_error(console, "--yes は、--no-container といっしょに使います。");
    if (c.have_sheet != c.have_sheet_out)
        return usage_error(console,
                           "--sheet と --sheet-out は、いっしょに使います（元のテストシートは変えず、別のファイルに書きます）。");
    if (c.sheet.overwrite && !c.have_sheet) return usage_error(console, "--overwrite は、--sheet といっしょに使います。");
    return kExitOk;
}

// Every file the run is to write, checked before anything runs: a run of an
// hour must not find out at its end that its report has nowhere to go. 0 when
// all can be written, otherwise the exit code of the refusal already written.
int check_output_paths(const RunCommandLine& c, Console& console) {
    std::vector<std::pair<std::string, std::string>> outputs;
    if (c.have_out && !c.out.empty()) outputs.emplace_back("--out", c.out);
    for (const auto& [format, path] : c.exports)
        outputs.emplace_back("--" + std::string(core::export_format_name(format)), path);
    if (c.have_sheet_out) outputs.emplace_back("--sheet-out", c.sheet.output_path);
    for (const auto& [option, path] : outputs) {
        std::string reason;
        if (core::is_protected_store_file(path, c.options.data_dir))
            reason = std::string(core::kProtectedStoreFileText) + "。別のファイルを指定してください";
        else if (option == "--sheet-out" && core::same_sheet_file(c.sheet, path))
            reason = "元のテストシートと同じファイルです。別のファイルを指定してください（元のファイルは変えません）";
        else
            platform::check_output_file(path, reason);
        if (reason.empty()) continue;
        console.write_stderr("書く先のファイルを使えないので、実行していません（" + option + " " + path + "）: " + reason +
                             "\n");
        return kExitInputOrToolError;
    }
    return kExitOk;
}

// The outside tool named by --pluginval, checked before anything runs: a
// missing or unusable file is the command line's fault and must not cost a
// whole run. 0 when it can be used (or none was named).
int check_pluginval_option(const RunCommandLine& c, Console& console) {
    if (!c.have_pluginval || c.options.pluginval.empty()) return kExitOk;
    const core::ExternalToolCheck check = core::check_external_tool(c.options.pluginval);
    if (check.ok) return kExitOk;
    console.write_stderr("pluginval を使えないので、実行していません（--pluginval " + c.options.pluginval + "）: " +
                         check.message + "\n");
    return kExitInputOrToolError;
}

// The same run with "<そのパス>" for the plug-in: what a folder holding more
// than one plug-in asks the user to give one of them to.
std::string pick_command(const std::vector<std::string>& args, std::size_t path_index) {
    std::string line(core::kRunPickCommand);
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (i == path_index) continue;
        const std::string& a = args[i];
        line += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            line += a;
            continue;
        }
        line += '"';
        for (char ch : a) {
            if (ch == '"') line += '\\';
            line += ch;
        }
        line += '"';
    }
    return line;
}

// The limit options against what this PC allows (the profile may have raised
// the per-test guard); each refusal names its option and range. The limits a
// profile itself asks for are checked here too, so that nothing starts with
// a limit the sessions would refuse.
int apply_limit_options(RunCommandLine& c, Console& console) {
    core::PluginRunOptions& o = c.options;
    core::RequestableLimits range;
    const bool here = core::requestable_limits_here(o.limits, range);
    if (!here) {
        // The sessions refuse to start without the PC's memory; only the
        // options' own largest values are known.
        range.job_memory_bytes = {kMinJobMemoryMb * kMib, kMaxJobMemoryMb * kMib};
        range.max_processes = {1, kMaxProcesses};
        range.test_limit_ms = {1000, kMaxTestLimitS * 1000};
    }
    if (c.job_memory_mb.given) {
        const std::uint64_t lowest = (range.job_memory_bytes.lowest + kMib - 1) / kMib;
        const std::uint64_t highest = range.job_memory_bytes.highest / kMib;
        if (c.job_memory_mb.negative || c.job_memory_mb.value < lowest || c.job_memory_mb.value > highest)
            return usage_error(console,
                               range_message("--job-memory-mb", lowest, highest, " MB", c.job_memory_mb.text, true));
        o.limits.job_memory_max_bytes = c.job_memory_mb.value * kMib;
    }
    if (c.max_processes.given) {
        if (c.max_processes.negative || !range.max_processes.holds(c.max_processes.value))
            return usage_error(console, range_message("--max-processes", range.max_processes.lowest,
                                                      range.max_processes.highest, "", c.max_processes.text, true));
        o.limits.max_processes = static_cast<std::uint32_t>(c.max_processes.value);
    }
    if (c.test_limit_s.given) {
        const std::uint64_t lowest = (range.test_limit_ms.lowest + 999) / 1000;
        const std::uint64_t highest = range.test_limit_ms.highest / 1000;
        if (c.test_limit_s.negative || c.test_limit_s.value < lowest || c.test_limit_s.value > highest)
            return usage_error(console,
                               range_message("--test-limit-s", lowest, highest, " 秒", c.test_limit_s.text, true));
        const std::uint32_t ms = static_cast<std::uint32_t>(c.test_limit_s.value * 1000);
        o.limits.test_limit_ms = ms;
        o.limits.load_limit_ms = std::min<std::uint32_t>(30000, ms);
        o.limits.scan_class_limit_ms = std::min<std::uint32_t>(60000, ms);
    }
    if (here && !c.profile.empty()) {
        core::RunnerLimits limits;
        std::vector<std::string> problems;
        if (!core::effective_runner_limits(o.limits, limits, problems))
            return print_profile_problems(console, c.profile, problems);
    }
    return kExitOk;
}

}  // namespace

std::optional<std::uint64_t> parse_option_number(std::string_view text, std::uint64_t largest, std::size_t max_digits) {
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (value > largest) return std::nullopt;
    return value;
}

int run_tests(const std::vector<std::string>& args, Console& console) {
    RunCommandLine c;
    if (int code = read_command_line(args, console, c); code != kExitOk) return code;
    core::PluginRunOptions& o = c.options;
    if (!c.have_pluginval)
        if (auto env = platform::get_environment_variable("QUARNEL_PLUGINVAL")) o.pluginval = *env;
    core::apply_strictness(c.strictness, o);
    if (!c.profile.empty()) {
        core::Profile profile;
        std::string sha256;
        std::vector<std::string> problems;
        if (!load_profile_file(c.profile, profile, sha256, problems))
            return print_profile_problems(console, c.profile, problems);
        core::apply_profile(profile, sha256, c.preset_given, c.seed_given, o, c.strictness_given);
    }
    if (c.kind_given) o.selection.plugin_kind = c.kind;
    if (int code = apply_limit_options(c, console); code != kExitOk) return code;
    if (int code = check_output_paths(c, console); code != kExitOk) return code;
    if (int code = check_pluginval_option(c, console); code != kExitOk) return code;
    // The adapters are listed while the consent is asked and the run
    // prepares (ended unused when either says no).
    o.gpus = core::start_gpu_listing();
    if (c.no_container) {
        if (!ask_container_consent(console, c.yes, o.consent)) return kExitInputOrToolError;
        o.uncontained = true;
    }
    o.on_text = [&console](std::string_view line) {
        std::string text(line);
        text += '\n';
        console.write_stderr(text);
    };

    const core::PluginRunReport report = core::run_plugin_tests(c.path, o);
    // A run that got to its end wrote its document once; one refused before
    // it began is written here.
    const std::string document = report.document ? report.document_text : core::run_report_json(report);
    bool failed = false;
    // A result file that cannot be written at the end still leaves the report,
    // the run id and the other files: the run itself is done and kept.
    std::string out_error;
    if (c.have_out && !c.out.empty()) {
        std::string error;
        if (!platform::write_file_replacing(c.out, document, error)) {
            out_error = "結果のファイルを書けません（" + c.out + "）: " + error + "\n";
            failed = true;
        }
    }
    const std::string pick = pick_command(args, c.path_index);
    if (c.json) console.write_stdout(document);
    else if (report.errors.empty()) console.write_stdout(core::run_text_report(report, pick));
    else console.write_stderr(core::run_text_report(report, pick));
    // The run makes its sandbox before the scan: a refusal there is among its errors.
    const std::string refused_prefix = core::sandbox_failure_prefix(false);
    const bool container_refused =
        report.scan.session.code == "containment_unavailable" ||
        std::any_of(report.errors.begin(), report.errors.end(),
                    [&](const std::string& e) { return e.starts_with(refused_prefix); });
    console.write_stderr(no_app_container_hint(container_refused, o.uncontained, platform::app_container_supported()));
    if (!out_error.empty()) console.write_stderr(out_error);
    if (!report.save_error.empty()) console.write_stderr("結果を履歴に保存できませんでした: " + report.save_error + "\n");
    // The run's own document could not be kept: the run is not whole.
    if (!report.run_json_error.empty()) {
        console.write_stderr(report.run_json_error + "\n");
        failed = true;
    }
    // The exports and the sheet take the run's own record as it stands; a run
    // refused before it began has only its text.
    for (const auto& [format, path] : c.exports) {
        std::string error;
        const bool written = report.document
                                 ? core::write_export_file(report.document, document, format, path, error, o.data_dir)
                                 : core::write_export_file(document, format, path, error, o.data_dir);
        if (!written) {
            console.write_stderr(error + "\n");
            failed = true;
        } else if (!c.json) {
            console.write_stdout("書き出しました（" + std::string(core::export_format_name(format)) + "）: " + path + "\n");
        }
    }
    if (c.have_sheet) {
        core::SheetPlan plan;
        std::string error;
        auto on_plan = [&console](const core::SheetPlan& p) { console.write_stderr(core::describe_sheet_plan(p)); };
        const bool filled =
            report.document
                ? core::fill_sheet_from_request(report.document, document, c.sheet, plan, error, on_plan, o.data_dir)
                : core::fill_sheet_from_request(document, c.sheet, plan, error, on_plan, o.data_dir);
        if (!filled) {
            console.write_stderr(error + "\n");
            failed = true;
        } else if (!c.json) {
            console.write_stdout("テストシートに書きました（" + std::to_string(plan.written_rows()) + " 行）: " +
                                 c.sheet.output_path + "\n");
        }
    }
    if (failed) return kExitInputOrToolError;
    return core::run_exit_code(report);
}

}  // namespace quarnel::cli
