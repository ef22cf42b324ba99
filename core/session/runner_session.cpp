#include "core/session/runner_session.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/platform/capture.h"
#include "core/platform/containment.h"
#include "core/platform/png.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/network.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/messages.h"
#include "core/protocol/requests.h"
#include "core/session/connection_sampler.h"
#include "core/session/pending_dumps.h"
#include "core/session/runner_ahead.h"
#include "core/session/runner_start.h"
#include "core/session/sandbox.h"
#include "core/session/session_tracker.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr std::uint32_t kRunnerEndCode = 0x7E1A9D;
constexpr std::size_t kMaxCheckpoints = 2000;
constexpr std::uint32_t kMaxCaptures = 256;
constexpr const char* kNoWorkFolder = "作業フォルダーがない: ";
constexpr const char* kWorkFolderFailed = "作業フォルダーを作れない: ";
constexpr const char* kNoPluginGrant = "写したプラグインに、AppContainer の許可を足せない: ";
constexpr const char* kTooManyCaptures = "撮る枚数の上限を超えた";
constexpr const char* kCaptureRefused = "Job の外のウィンドウなので、撮らない（capture_refused）";
constexpr const char* kCaptureTimeout = "撮る作業が、実行役の待つ上限までに終わらなかった";
constexpr const char* kCannotClear = "画像の場所を空けられない: ";
constexpr const char* kImageTooLarge = "画像が大きすぎる（16 MB を超えた）";
constexpr std::uint64_t kCaptureLimitMs = 4000;
constexpr std::uint64_t kFrameWaitMs = 1000;
constexpr std::uint64_t kMaxImageBytes = 16777216;

struct PendingCapture {
    std::string test;
    std::string class_id;
    std::string file;
    std::uint64_t window = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<platform::CaptureTask> task;
    std::uint64_t started_at = 0;
};

class Session {
public:
    explicit Session(const SessionRequest& request) : request_(request) {}
    SessionResult run();

private:
    bool prepare();
    bool prepare_work_folder();
    bool prepare_sandbox();
    bool start_runner(const port::RunnerLaunchOptions& launch);
    void fail_launch(std::string_view message) { fail(SessionOutcome::launch_failed, "launch_failed", message); }
    void fail(SessionOutcome outcome, std::string_view code, std::string_view message) {
        result_.outcome = outcome;
        result_.code.assign(code);
        result_.message.assign(message);
    }
    void pass(std::uint64_t now);
    void handle_event(const port::RunnerEvent& event, std::uint64_t now);
    void handle_entries(std::uint64_t now);
    void handle_checkpoint(const std::string& payload, std::uint64_t now);
    void handle_capture(const std::string& payload, std::uint64_t now);
    void send_capture_reply(const std::string& file, bool ok, bool blank, std::string_view error,
                            protocol::UniformEdges edges);
    void finish_capture(std::uint64_t now);
    void send_session_step(std::size_t index, std::uint64_t now);
    void shut_down(std::uint64_t now);
    void record_process_end(const port::RunnerEvent& event, std::uint64_t now);
    void sample_connections(std::uint64_t now);
    void take_connection_samples(bool all);
    void after_loop(std::uint64_t now);

    const SessionRequest& request_;
    SessionResult result_;
    std::uint64_t start_ = 0;
    RunnerLimits limits_;
    std::unique_ptr<Sandbox> owned_sandbox_;
    Sandbox* sandbox_ = nullptr;
    std::unique_ptr<port::RunnerProcess> process_;
    std::unique_ptr<SessionTracker> tracker_;
    protocol::LineAssembler assembler_;
    std::string phase_ = "start";
    std::string runner_image_;
    std::size_t next_step_ = 0;
    bool first_sent_ = false;
    std::size_t handled_ = 0;
    bool exited_ = false;
    std::uint64_t next_memory_ = 0, next_connections_ = 0, next_watch_ = 0;
    std::uint64_t last_available_ = 0;
    std::uint64_t last_now_ = 0;
    std::vector<PendingCapture> captures_;
    std::shared_ptr<ConnectionSampler> sampler_ = std::make_shared<ConnectionSampler>();
    // A crashed runner whose dump is left to the pending dumps: it waits,
    // unacknowledged, until it is handed over after the loop.
    bool dump_deferred_ = false;
    std::string deferred_file_;
    std::uint32_t deferred_thread_ = 0;
    std::uint64_t deferred_pointers_ = 0;
};

SessionResult Session::run() {
    if (!prepare()) return std::move(result_);
    std::uint64_t now = platform::tick_count_ms();
    while (!tracker_->stopped) {
        pass(now);
        now = last_now_;
    }
    after_loop(last_now_);
    return std::move(result_);
}

// The checks every runner's start shares, the session's own folders, and
// the runner: taken from those started ahead where one fits, else started.
bool Session::prepare() {
    start_ = platform::tick_count_ms();
    if (!check_runner_start(request_, result_, limits_) || !prepare_work_folder() || !prepare_sandbox()) return false;
    port::RunnerLaunchOptions launch;
    if (const std::string refusal = make_runner_launch(request_, *sandbox_, limits_, launch); !refusal.empty()) {
        fail_launch(refusal);
        return false;
    }
    runner_image_ = std::string(file_name_of(launch.program));
    return start_runner(launch);
}

bool Session::prepare_work_folder() {
    if (!request_.work_folder.empty()) {
        std::string folder = platform::absolute_path(request_.work_folder);
        if (folder.empty()) folder = request_.work_folder;
        if (platform::path_kind(folder) != platform::PathKind::directory) {
            fail_launch(kNoWorkFolder + folder);
            return false;
        }
        result_.work_folder = folder;
        return true;
    }
    std::string folder, error;
    if (!create_run_folder(request_.data_dir, folder, error)) {
        fail_launch(kWorkFolderFailed + error);
        return false;
    }
    result_.work_folder = folder;
    return true;
}

// The run's sandbox, or one of the session's own with the plug-in's copies
// in the work folder let in.
bool Session::prepare_sandbox() {
    if (request_.sandbox) {
        sandbox_ = request_.sandbox;
    } else {
        std::string error;
        SandboxOptions options;
        options.work_root = resolve_work_root(request_.work_dir, request_.data_dir);
        options.runner_source = result_.runner_path;
        owned_sandbox_ = create_sandbox(options, error);
        if (!owned_sandbox_) {
            fail(SessionOutcome::launch_failed, "containment_unavailable", sandbox_failure_prefix(false) + error);
            return false;
        }
        for (const char* name : {"plugin", "older"}) {
            std::string folder = join_path(result_.work_folder, name);
            if (platform::path_kind(folder) != platform::PathKind::directory) continue;
            if (!owned_sandbox_->allow_folder(folder, error)) {
                fail(SessionOutcome::launch_failed, "containment_unavailable", kNoPluginGrant + error);
                return false;
            }
        }
        sandbox_ = owned_sandbox_.get();
    }
    result_.contained = !sandbox_->sid.empty();
    result_.sandbox_path = sandbox_->path;
    return true;
}

bool Session::start_runner(const port::RunnerLaunchOptions& launch) {
    std::string error;
    if (request_.ahead) process_ = request_.ahead->take(launch);
    result_.started_ahead = process_ != nullptr;
    if (!process_)
        process_ = request_.starter ? request_.starter(launch, error) : platform::start_runner_process(launch, error);
    if (!process_) {
        // The platform's text already says what could not be done; a
        // sandbox gone since it was made is said with its known cause.
        std::string message = error.starts_with(kRunnerNotStarted) ? error : kRunnerNotStarted + error;
        message += sandbox_gone_text(*sandbox_);
        fail_launch(message);
        return false;
    }
    result_.process_id = process_->process_id();
    result_.creation_time = process_->creation_time();
    result_.isolation = process_->isolation();
    WatchLimits watch;
    watch.hello_wait_ms = 10000;
    watch.heartbeat_timeout_ms = limits_.heartbeat_timeout_ms;
    watch.step_limit_ms = result_.kind_limit_ms;
    watch.run_limit_ms = limits_.run_limit_ms;
    watch.shutdown_grace_ms = 5000;
    watch.system_free_min_bytes = limits_.system_free_min_bytes;
    watch.job_memory_max_bytes = limits_.job_memory_max_bytes;
    watch.max_processes = limits_.max_processes;
    watch.max_lines_per_second = 5000;
    std::uint64_t now = platform::tick_count_ms();
    tracker_ = std::make_unique<SessionTracker>(watch, now);
    next_memory_ = next_connections_ = next_watch_ = now;
    last_now_ = now;
    return true;
}

void Session::pass(std::uint64_t) {
    port::RunnerEvent event = process_->wait_event(50);
    std::uint64_t now = platform::tick_count_ms();
    last_now_ = now;
    handle_event(event, now);
    finish_capture(now);
    take_connection_samples(false);

    if (now >= next_memory_) {
        auto memory = platform::read_memory_status();
        if (memory.ok) {
            result_.lowest_available_bytes = std::min(result_.lowest_available_bytes, memory.available_bytes);
            last_available_ = memory.available_bytes;
            tracker_->stop_system_memory(memory.available_bytes, now);
        }
        next_memory_ = now + 250;
    }
    tracker_->tick(now);
    if (request_.on_watch && now >= next_watch_ && !tracker_->stopped) {
        auto counters = process_->job_counters();
        SessionWatch w;
        w.job_memory_bytes = counters.ok ? counters.peak_job_memory_bytes : 0;
        w.processes = counters.ok ? counters.active_processes : 0;
        w.job_memory_max_bytes = limits_.job_memory_max_bytes;
        w.max_processes = limits_.max_processes;
        w.available_bytes = last_available_;
        w.free_min_bytes = limits_.system_free_min_bytes;
        request_.on_watch(w);
        next_watch_ = now + 1000;
    }
    if (request_.cancel && request_.cancel->load() && !tracker_->stopped) tracker_->stop_cancelled(now);
    if (now >= next_connections_ && !tracker_->stopped) {
        sample_connections(now);
        next_connections_ = now + 250;
    }
    if (tracker_->stopped) return;
    const auto& steps = request_.steps;
    if (!first_sent_) {
        if (!steps.empty() && tracker_->state != TrackerState::before_hello) {
            first_sent_ = true;
            send_session_step(0, now);
            next_step_ = 1;
        } else if (steps.empty() && tracker_->state == TrackerState::idle) {
            shut_down(now);
        }
        return;
    }
    if (tracker_->state != TrackerState::idle) return;
    bool failed = !tracker_->results.empty() && !tracker_->results.back().ok;
    if (failed && steps[next_step_ - 1].stop_on_failure) {
        shut_down(now);
    } else if (next_step_ < steps.size()) {
        send_session_step(next_step_, now);
        ++next_step_;
    } else {
        shut_down(now);
    }
}

void Session::handle_event(const port::RunnerEvent& event, std::uint64_t now) {
    using K = port::RunnerEventKind;
    switch (event.kind) {
    case K::data: {
        std::vector<std::string> lines;
        if (!event.text.empty()) tracker_->on_bytes(now);
        bool ok = assembler_.feed(event.text, lines);
        for (const auto& line : lines) tracker_->on_line(line, now);
        if (!ok) tracker_->stop_line_too_long(now);
        handle_entries(now);
        break;
    }
    case K::exited:
        exited_ = true;
        tracker_->on_runner_exit(event.exit_code, now);
        break;
    case K::crashed: {
        auto bytes = process_->crash_record();
        protocol::CrashInfo crash = protocol::read_crash_record(bytes);
        if (request_.dumps) {
            std::string folder = join_path(result_.work_folder, "dumps");
            std::string file =
                join_path(folder, "quarnel-runner-x64-" + std::to_string(process_->process_id()) + ".dmp");
            std::string error;
            if (!make_folder_in_run_folder(result_.work_folder, folder, error)) {
                result_.dump_error = error;
            } else if (request_.pending_dumps) {
                dump_deferred_ = true;
                deferred_file_ = file;
                deferred_thread_ = crash.valid ? crash.thread_id : 0;
                deferred_pointers_ = crash.valid ? crash.exception_pointers : 0;
            } else if (!process_->write_dump(file, crash.valid ? crash.thread_id : 0,
                                             crash.valid ? crash.exception_pointers : 0, error)) {
                result_.dump_error = error;
            } else {
                result_.dump = file;
            }
        }
        if (!dump_deferred_) process_->acknowledge_crash();
        tracker_->stop_crashed(crash, now);
        break;
    }
    case K::process_limit: tracker_->stop_process_limit(process_->job_counters().active_processes, now); break;
    case K::memory_limit: tracker_->stop_job_memory(process_->job_counters().peak_job_memory_bytes, now); break;
    case K::host_error: tracker_->stop_host_error(event.text); break;
    case K::process_started: {
        if (event.process_id != 0 && event.process_id != process_->process_id()) {
            auto& o = result_.observation;
            if (o.processes.size() < kMaxObserved) {
                ObservedProcess p;
                p.process_id = event.process_id;
                p.parent_process_id = event.parent_process_id;
                p.path = strip_long_path_prefix(event.image);
                p.name = std::string(file_name_of(p.path));
                p.started_ms = now - start_;
                p.during = phase_;
                p.created_system_ms = event.created_100ns / 10000;
                p.seen_system_ms = event.seen_100ns / 10000;
                o.processes.push_back(std::move(p));
            } else {
                ++o.processes_dropped;
            }
        }
        auto counters = process_->job_counters();
        if (counters.ok) tracker_->stop_too_many_processes(counters.active_processes, now);
        break;
    }
    case K::process_ended: record_process_end(event, now); break;
    default: break;
    }
}

void Session::handle_entries(std::uint64_t now) {
    while (handled_ < tracker_->data.size()) {
        const DataEntry& entry = tracker_->data[handled_++];
        if (tracker_->stopped) continue;
        if (entry.kind == "checkpoint") handle_checkpoint(entry.payload, now);
        else if (entry.kind == "capture") handle_capture(entry.payload, now);
    }
}

void Session::handle_checkpoint(const std::string& payload, std::uint64_t now) {
    protocol::CheckpointRequest request;
    std::string error;
    if (!protocol::read_checkpoint_request(payload, request, error)) {
        ++result_.checkpoints_dropped;
        return;
    }
    if (result_.checkpoints.size() < kMaxCheckpoints) {
        CheckpointSnapshot c;
        c.step = next_step_ == 0 ? 0 : next_step_ - 1;
        c.test = request.test;
        c.class_id = request.class_id;
        c.name = request.name;
        c.at_ms = now - start_;
        c.snapshot = process_->job_snapshot();
        result_.checkpoints.push_back(std::move(c));
    } else {
        ++result_.checkpoints_dropped;
    }
    std::string send_error;
    process_->send(protocol::checkpoint_done_command(request.name), send_error);
}

void Session::handle_capture(const std::string& payload, std::uint64_t now) {
    protocol::CaptureRequest request;
    std::string error;
    if (!protocol::read_capture_request(payload, request, error)) {
        ++result_.captures_refused;
        return;
    }
    if (captures_.size() + result_.captures_done >= kMaxCaptures - 1) {
        send_capture_reply(request.file, false, false, kTooManyCaptures, {});
        return;
    }
    void* window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(request.window));
    auto ids = process_->job_process_ids();
    std::uint32_t owner = platform::window_process_id(window);
    if (owner == 0 || !platform::contains_process_id(owner, ids)) {
        ++result_.captures_refused;
        send_capture_reply(request.file, false, false, kCaptureRefused, {});
        return;
    }
    auto task = platform::start_window_capture(window, static_cast<std::int32_t>(request.width),
                                               static_cast<std::int32_t>(request.height), kFrameWaitMs, error);
    if (!task) {
        send_capture_reply(request.file, false, false, error, {});
        return;
    }
    captures_.push_back(PendingCapture{request.test, request.class_id, request.file, request.window, request.width,
                                       request.height, std::move(task), now});
}

void Session::finish_capture(std::uint64_t now) {
    for (auto it = captures_.begin(); it != captures_.end();) {
        PendingCapture& c = *it;
        if (!c.task->done()) {
            if (now - c.started_at <= kCaptureLimitMs) {
                ++it;
                continue;
            }
            send_capture_reply(c.file, false, false, kCaptureTimeout, {});
            it = captures_.erase(it);
            continue;
        }
        std::vector<std::uint8_t> pixels;
        std::string error;
        if (!c.task->take_result(pixels, error)) {
            send_capture_reply(c.file, false, false, error, {});
            it = captures_.erase(it);
            continue;
        }
        bool blank = protocol::is_blank_image(pixels, true);
        protocol::UniformEdges edges = protocol::count_uniform_edges(pixels, c.width, c.height);
        std::string path = join_path(sandbox_->subfolder_path("evidence"), c.file);
        bool ok = false;
        std::string delete_error;
        bool deleted = platform::delete_file(path, delete_error);
        if (!deleted || platform::path_kind(path) != platform::PathKind::missing) {
            error = kCannotClear + delete_error;
        } else if (!platform::write_png(path, c.width, c.height, pixels, error)) {
            // the writer's own text stands
        } else {
            std::string open_error;
            auto file = platform::open_read_only_file(path, open_error);
            if (file && file->size() > kMaxImageBytes) {
                std::string ignored;
                platform::delete_file(path, ignored);
                error = kImageTooLarge;
            } else {
                ++result_.captures_done;
                ok = true;
                error.clear();
            }
        }
        send_capture_reply(c.file, ok, blank, error, edges);
        it = captures_.erase(it);
    }
}

void Session::send_capture_reply(const std::string& file, bool ok, bool blank, std::string_view error,
                                 protocol::UniformEdges edges) {
    std::string line = protocol::capture_done_command(file, ok, blank, ok ? std::string_view() : error,
                                                      edges.bottom_rows, edges.right_columns);
    std::string send_error;
    if (!line.empty()) process_->send(line, send_error);
}

void Session::send_session_step(std::size_t index, std::uint64_t now) {
    const SessionStep& step = request_.steps[index];
    if (request_.before_step) request_.before_step(index);
    std::string error;
    process_->send(step.line, error);
    sample_connections(now);
    next_connections_ = now + 250;
    std::uint32_t limit = kind_limit(limits_, step.kind);
    if (step.limit_ms != 0 && step.limit_ms < limit) limit = step.limit_ms;
    tracker_->command_sent(step.command, limit, now);
    phase_ = step.label.empty() ? step.command : step.label;
    if (request_.on_step) request_.on_step(index);
}

void Session::shut_down(std::uint64_t now) {
    sample_connections(now);
    next_connections_ = now + 250;
    std::string error;
    process_->send(protocol::shutdown_command(), error);
    tracker_->shutdown_sent(now);
    phase_ = "shutdown";
}

void Session::record_process_end(const port::RunnerEvent& event, std::uint64_t now) {
    for (auto& p : result_.observation.processes) {
        if (p.process_id == event.process_id && !p.ended_ms) {
            p.ended_ms = now - start_;
            if (event.exit_code_known) p.exit_code = event.exit_code;
            return;
        }
    }
}

void Session::sample_connections(std::uint64_t now) {
    sampler_->ask(process_->job_process_ids(), now - start_, phase_);
}

void Session::take_connection_samples(bool all) {
    add_connection_samples(result_.observation, sampler_->take(all), process_->process_id(), runner_image_);
}

// The result takes over the stop and what was received as the tracker holds
// them when the session ends, member by member: the result and the tracker
// each hold more than these two parts, and only the members named here go
// from one to the other.
void take_tracker_parts(SessionResult& result, const SessionTracker& t) {
    result.outcome = t.outcome;
    result.code = t.code;
    result.message = t.message;
    result.call = t.call;
    result.exception_code = t.exception_code;
    result.exception_address = t.exception_address;
    result.module = strip_long_path_prefix(t.module);
    result.access_kind = t.access_kind;
    result.access_address = t.access_address;
    result.guard_side = t.guard_side;
    result.guard_tag = t.guard_tag;
    result.crash_thread = t.crash_thread;
    result.call_kind = t.call_kind;
    result.heap = t.heap;
    result.heap_call = t.heap_call;
    result.exit_seen = t.exit_seen;
    result.exit_code = t.exit_code;
    result.limit = t.limit;
    result.observed = t.observed;
    result.slow_calls = t.slow_calls;

    result.runner_version = t.runner_version;
    result.heartbeats = t.heartbeats;
    result.results = t.results;
    result.logs = t.logs;
    result.runner_errors = t.runner_errors;
    result.data = t.data;
}

// When the runner began to load the plug-in's module: its first word of it,
// sent before the load, so nothing of the plug-in can have moved it; a later
// one is not read. Each process of the session is stamped with it, and the
// words are kept out of the data the scan and the tests read.
void take_plugin_load_start(SessionResult& result) {
    std::optional<std::uint64_t> began;
    for (const DataEntry& e : result.data) {
        if (e.kind != protocol::kLoadBeganKind) continue;
        began = protocol::read_load_began(e.payload);
        break;
    }
    std::erase_if(result.data, [](const DataEntry& e) { return e.kind == protocol::kLoadBeganKind; });
    for (ObservedProcess& p : result.observation.processes) p.plugin_load_began_system_ms = began;
}

void Session::after_loop(std::uint64_t now) {
    SessionTracker& t = *tracker_;
    if (exited_ && t.outcome == SessionOutcome::completed) {
        std::uint64_t until = platform::tick_count_ms() + 2000;
        while (platform::tick_count_ms() < until) {
            auto counters = process_->job_counters();
            if (!counters.ok || counters.active_processes == 0) break;
            auto event = process_->wait_event(50);
            if (event.kind == port::RunnerEventKind::process_ended)
                record_process_end(event, platform::tick_count_ms());
        }
    }
    if (t.outcome != SessionOutcome::guard) sample_connections(now);
    if (request_.samples_settled_later) {
        take_connection_samples(false);
        result_.late_samples = std::make_shared<LateConnectionSamples>(
            LateConnectionSamples{sampler_, process_->process_id(), runner_image_});
    } else {
        take_connection_samples(true);
    }
    auto ids = process_->job_process_ids();
    for (auto& p : result_.observation.processes)
        if (!p.ended_ms && std::find(ids.begin(), ids.end(), p.process_id) != ids.end()) p.left = true;
    if (dump_deferred_) {
        // The Job's end is measured by the pending dumps after the dump; the
        // fields stay empty here until the ticket's outcome fills them.
        result_.dump_ticket = request_.pending_dumps->hand_over(std::move(process_), deferred_file_, deferred_thread_,
                                                                deferred_pointers_, kRunnerEndCode);
    } else {
        end_runner_job(*process_, kRunnerEndCode, result_);
    }

    take_tracker_parts(result_, t);
    take_plugin_load_start(result_);
    result_.pending_ms = t.awaiting_result && now > t.command_sent_at ? now - t.command_sent_at : 0;
    result_.duration_ms = platform::tick_count_ms() - start_;
    if (t.outcome == SessionOutcome::crashed)
        result_.location = classify_module_path(result_.module, sandbox_->runner_path, result_.work_folder);
}

}  // namespace

void settle_connection_samples(SessionResult& result) {
    if (!result.late_samples) return;
    const std::shared_ptr<LateConnectionSamples> late = std::move(result.late_samples);
    result.late_samples.reset();
    add_connection_samples(result.observation, late->sampler->take(true), late->runner_process_id, late->runner_image);
}

SessionResult run_runner_session(const SessionRequest& request) {
    Session session(request);
    return session.run();
}

}  // namespace quarnel::core
