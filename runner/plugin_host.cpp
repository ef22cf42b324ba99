#include "runner/plugin_host.h"

#include <windows.h>

#include <chrono>
#include <exception>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/moduleinfo.h"
#include "core/json/json.h"
#include "core/platform/system_info.h"
#include "core/platform/text.h"
#include "core/protocol/requests.h"
#include "runner/folder_redirection.h"
#include "runner/locale_snapshot.h"
#include "runner/runner_messages.h"
#include "runner/test_switches.h"
#include "suite/editor_kit.h"
#include "suite/runner_test_table.h"

namespace quarnel::runner {
namespace {

constexpr std::uint64_t kMaxNotes = 200;
constexpr std::uint32_t kMaxLinesPerSecond = 2000;
constexpr std::uint32_t kStepFlushMs = 1000;
constexpr std::size_t kRun = 64;
constexpr std::uint32_t kMaxCaptures = 256;

constexpr const char* kNotLoaded = "読み込んでいない";
constexpr const char* kAlreadyLoaded = "すでに読み込んである";
constexpr const char* kUnknownTest = "この実行役は、このテストを知らない";
constexpr const char* kConditionsUnreadable = "条件（conditions）を読めない";
constexpr const char* kTestFault = "テストの途中で、実行役の中の誤り";
constexpr const char* kNotEncodable = "テストの計測値を送れる形にできなかった";
constexpr const char* kCaptureRefused =
    "撮ってもらう頼みを作れない（名前・大きさが決まりに合わない、または多すぎる）";

// A test in which the plug-in's window handlers held the main thread up
// (its timers, its drawing) carries how long the thread took to answer:
// member "ui_thread" {"dispatched", "slow_handlers"}. Without such a
// handler the measurements stay as the test wrote them.
std::string with_ui_thread_figures(std::string measurements) {
    const UiThreadFigures& figures = ui_thread_figures();
    if (figures.slow.count == 0) return measurements;
    auto m = json::parse(measurements);
    if (!m || !m->is_object()) return measurements;
    (*m)["ui_thread"] = {{"dispatched", figures.dispatched}, {"slow_handlers", core::slow_calls_json(figures.slow)}};
    return json::write_compact(*m);
}

}  // namespace

// A call is entered in the record of the thread that makes it: a test may
// reach this observer from another thread than the main one.
void PluginHost::Observer::call_begin(std::string_view name) {
    if (CallRecord* r = record_of_thread(GetCurrentThreadId())) begin_plugin_call(*r, name);
}

void PluginHost::Observer::call_end() {
    CallRecord* r = record_of_thread(GetCurrentThreadId());
    if (r == nullptr) return;
    end_call(*r);
    if (r == host_->main_record_) pump_.after_call(*r);
}

void PluginHost::Observer::note(std::string_view text) {
    if (notes_sent_ >= kMaxNotes) {
        ++notes_dropped_;
        return;
    }
    ++notes_sent_;
    host_->send_data("note", note_payload(text));
}

std::uint64_t PluginHost::Observer::take_dropped_notes() {
    const std::uint64_t dropped = notes_dropped_;
    notes_dropped_ = 0;
    return dropped;
}

PluginHost::PluginHost(SupervisorLink& link, CallRecord& main_record, AudioThread& audio)
    : link_(&link), main_record_(&main_record), audio_(&audio) {
    own_record(main_record, GetCurrentThreadId());
    observer_ = std::make_unique<Observer>(*this);
    desk_ = std::make_unique<EditorDeskWin>(main_record);
}

PluginHost::~PluginHost() {
    // The plug-in's library stays in the process until it ends.
    desk_->set_capture_callback(nullptr);
    classes_.clear();
    module_.reset();
}

void PluginHost::send_data(std::string_view kind, std::string_view payload) {
    std::uint64_t now = GetTickCount64();
    if (now - window_start_ms_ >= 1000) {
        window_start_ms_ = now;
        window_lines_ = 0;
    }
    if (++window_lines_ > kMaxLinesPerSecond) {
        const std::uint64_t end = window_start_ms_ + 1000;
        if (end > now) Sleep(static_cast<DWORD>(end - now));
        window_start_ms_ = GetTickCount64();
        window_lines_ = 1;
    }
    std::string line = data_message(kind, payload);
    if (line.empty()) {
        link_->send(error_message("data_too_large", "送るデータが 1 行の上限を超えた（" + std::string(kind) + "）"));
        return;
    }
    link_->send(std::move(line));
}

void PluginHost::send_result(std::string_view command, bool ok, std::string_view message) {
    // Every command ends here, so the count of notes kept back reaches the
    // supervisor before the command's result does.
    if (const std::uint64_t dropped = observer_->take_dropped_notes(); dropped > 0)
        send_data("notes_dropped", notes_dropped_payload(dropped));
    link_->send(result_message(command, ok, message));
}

void PluginHost::load(const SupervisorMessage& message) {
    if (module_) {
        send_result("load", false, kAlreadyLoaded);
        return;
    }
    if (!loaded_once_) {
        // Before anything of the plug-in is in the process: the bare windows
        // that set the machine's pace for its editor, then the moment the
        // load begins, sent before the load so that nothing of the plug-in
        // can move it (what came up in the Job before it is not the plug-in's).
        // The same moment starts the plug-in's side of this process's load
        // readings: what it starts from here on is the plug-in's doing.
        if (message.bare_windows) bare_opens_before_load_ = suite::time_bare_windows(*desk_);
        loaded_once_ = true;
        const std::uint64_t load_began = platform::system_time_100ns();
        platform::mark_plugin_side_start(load_began);
        send_data(core::protocol::kLoadBeganKind, load_began_payload(load_began / 10000));
    }
    begin_unit(*main_record_);
    module_ = std::make_unique<adapters::vst3::PluginModule>(*observer_);
    classes_.clear();
    locale_at_load_ = take_locale_snapshot();
    const auto start = std::chrono::steady_clock::now();
    replace_module_before_first_load(message.path);
    adapters::vst3::StepFailure loaded = module_->load(message.path);
    load_us_ = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1000);
    plugin_path_ = message.path;
    if (!loaded.ok) {
        // Whatever the failed load left in the process is released again:
        // the exit call only when the plug-in's InitDll had succeeded.
        if (module_->library()) {
            if (loaded.step == "InitDll" || loaded.step == "LoadLibrary") {
                HMODULE handle = static_cast<HMODULE>(module_->library());
                adapters::vst3::observed_action(*observer_, "FreeLibrary", [&] { FreeLibrary(handle); });
            } else {
                module_->unload();
            }
        }
        module_.reset();
        end_unit(*main_record_);
        link_->send(error_message("load_failed", loaded.step + ": " + loaded.message));
        send_result("load", false, loaded.message);
        return;
    }
    adapters::vst3::FactoryInfo info;
    adapters::vst3::StepFailure factory = module_->read_factory(info, classes_);
    send_data("factory", factory_payload(info));
    for (const auto& c : classes_) send_data("class", class_payload(c));
    const adapters::vst3::ModuleInfoData moduleinfo = adapters::vst3::read_moduleinfo(message.bundle, *observer_);
    send_data("moduleinfo", moduleinfo_payload(moduleinfo));
    end_unit(*main_record_);
    if (!factory.ok) {
        link_->send(error_message("factory_failed", factory.step + ": " + factory.message));
        send_result("load", false, factory.message);
        return;
    }
    send_result("load", true, "読み込んだ");
}

void PluginHost::scan() {
    if (!module_ || !module_->has_factory()) {
        send_result("scan", false, kNotLoaded);
        return;
    }
    std::vector<std::size_t> audio;
    for (std::size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i].category == "Audio Module Class") audio.push_back(i);
    const std::size_t n = audio.size();
    std::uint64_t failures = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& info = classes_[audio[i]];
        link_->send(progress_message(i, n, info.name));
        begin_unit(*main_record_);
        const adapters::vst3::ClassScan scan = module_->scan_class(static_cast<std::uint32_t>(audio[i]));
        end_unit(*main_record_);
        if (!scan.ok) ++failures;
        send_data("class_detail", class_detail_payload(scan));
        const std::span<const adapters::vst3::ScanBus> buses(scan.buses);
        for (std::size_t k = 0; k < buses.size(); k += kRun)
            send_data("buses", buses_payload(scan.class_index, buses.subspan(k, std::min(kRun, buses.size() - k))));
        const std::span<const adapters::vst3::ParameterInfo> params(scan.parameters);
        for (std::size_t k = 0; k < params.size(); k += kRun)
            send_data("parameters",
                      parameters_payload(scan.class_index, params.subspan(k, std::min(kRun, params.size() - k))));
    }
    link_->send(progress_message(n, n, ""));
    send_result("scan", failures == 0,
                "オーディオのクラス " + std::to_string(n) + " 個を調べた（うまくいかなかったもの " +
                    std::to_string(failures) + " 個）");
}

void PluginHost::unload() {
    if (!module_) {
        send_result("unload", true, kNotLoaded);
        return;
    }
    begin_unit(*main_record_);
    const adapters::vst3::StepFailure f = module_->unload();
    end_unit(*main_record_);
    module_.reset();
    classes_.clear();
    if (f.ok)
        send_result("unload", true, "片づけた");
    else
        send_result("unload", false, f.message);
}

void PluginHost::send_test_result(RunnerTestResult record, bool ok) {
    std::string payload = test_result_payload(record);
    if (payload.empty()) {
        // The fallback carries no evidence: a refused evidence list would make
        // the second encoding fail as well.
        record.status = "error";
        record.message = kNotEncodable;
        record.measurements.set_text("{}");
        record.timings.set_text("{}");
        record.evidence.clear();
        ok = false;
        payload = test_result_payload(record);
    }
    send_data("test_result", payload);
    send_result("run", ok, record.message);
}

template <class Take>
bool PluginHost::wait_reply(std::uint32_t ms, Take&& take) {
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        if (take()) return true;
        const std::uint64_t elapsed = GetTickCount64() - start;
        if (elapsed >= ms) return false;
        pump_messages(*main_record_);
        HANDLE h = link_->reply_event();
        const std::uint64_t left = ms - elapsed;
        MsgWaitForMultipleObjects(1, &h, FALSE, static_cast<DWORD>(left < 50 ? left : 50), QS_ALLINPUT);
    }
}

bool PluginHost::checkpoint(const std::string& test, const std::string& class_id, std::string_view name) {
    const std::string payload = checkpoint_payload(test, class_id, name);
    if (payload.empty()) return false;
    send_data("checkpoint", payload);
    return wait_reply(5000, [&] { return link_->take_checkpoint_done(name); });
}

RemoteCapture PluginHost::capture(const std::string& test, const std::string& class_id, std::uint64_t window,
                                  std::uint32_t width, std::uint32_t height, std::string_view file) {
    RemoteCapture answer;
    core::protocol::CaptureRequest request;
    request.test = test;
    request.class_id = class_id;
    request.file = std::string(file);
    request.window = window;
    request.width = width;
    request.height = height;
    const std::string payload = capture_request_payload(request);
    if (!payload.empty()) ++captures_this_test_;
    if (payload.empty() || captures_this_test_ > kMaxCaptures) {
        answer.replied = true;
        answer.error = kCaptureRefused;
        return answer;
    }
    send_data("capture", payload);
    std::optional<SupervisorMessage> reply;
    if (!wait_reply(4000, [&] {
            reply = link_->take_capture_done(file);
            return reply.has_value();
        }))
        return answer;
    answer.replied = true;
    answer.ok = reply->ok;
    answer.blank = reply->blank;
    answer.error = reply->error;
    answer.edge_bottom_rows = static_cast<std::uint32_t>(reply->edge_bottom_rows);
    answer.edge_right_columns = static_cast<std::uint32_t>(reply->edge_right_columns);
    return answer;
}

void PluginHost::run_test(const SupervisorMessage& message) {
    RunnerTestResult record;
    record.test = message.test;
    record.class_id = message.class_id;
    if (!module_ || !module_->has_factory()) {
        record.message = kNotLoaded;
        send_test_result(std::move(record), false);
        return;
    }
    const suite::TestEntry* entry = suite::find_test(message.test);
    if (!entry) {
        record.message = kUnknownTest;
        send_test_result(std::move(record), false);
        return;
    }
    suite::TestContext context;
    context.module = module_.get();
    context.classes = &classes_;
    context.plugin_path = plugin_path_;
    context.load_us = load_us_;
    context.class_id = message.class_id;
    context.executor = audio_;
    context.audio_observer = &audio_->observer();
    context.evidence_dir = platform::absolute_path("evidence");
    context.snapshot_dir = platform::absolute_path("snapshot");
    const std::string test = message.test, class_id = message.class_id;
    context.step = [this, test, class_id](std::uint64_t index, std::uint64_t total, std::string_view label) {
        const std::string payload = test_step_payload({test, class_id, index, total, std::string(label)});
        if (payload.empty()) return;
        send_data("test_step", payload);
        // The step is where the supervisor places a stop: it must be in the
        // pipe before the plug-in is called, or a crash right after loses it
        // with the send queue and the stop is laid on an earlier step.
        link_->wait_flushed(kStepFlushMs);
    };
    context.desk = desk_.get();
    context.bare_opens_before_load = bare_opens_before_load_;
    context.limit_ms = message.limit_ms;
    context.user_profile_dir = user_profile_path();
    context.checkpoint = [this, test, class_id](std::string_view name) { return checkpoint(test, class_id, name); };
    context.locale_now = [] { return take_locale_snapshot(); };
    context.locale_at_load = locale_at_load_;
    try {
        if (auto refusal = suite::read_conditions(message.conditions, platform::absolute_path("inputs"), context)) {
            record.message = *refusal;
            send_test_result(std::move(record), false);
            return;
        }
    } catch (...) {
        record.message = kConditionsUnreadable;
        send_test_result(std::move(record), false);
        return;
    }
    captures_this_test_ = 0;
    desk_->set_capture_callback([this, test, class_id](std::uint64_t window, std::uint32_t width,
                                                       std::uint32_t height, std::string_view file) {
        return capture(test, class_id, window, width, height, file);
    });
    begin_unit(*main_record_);
    ui_thread_figures() = {};
    try {
        suite::TestOutput output = entry->run(context);
        record.status = "done";
        record.measurements.set_text(with_ui_thread_figures(std::move(output.measurements)));
        record.timings.set_text(std::move(output.timings));
        record.evidence = std::move(output.evidence);
    } catch (const std::exception& e) {
        record.message = std::string(kTestFault) + ": " + e.what();
    } catch (...) {
        record.message = kTestFault;
    }
    end_unit(*main_record_);
    const bool ok = record.status == "done";
    send_test_result(std::move(record), ok);
    desk_->set_capture_callback(nullptr);
}

}  // namespace quarnel::runner
