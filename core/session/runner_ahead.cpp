#include "core/session/runner_ahead.h"

#include <algorithm>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/session/runner_start.h"
#include "core/session/sandbox.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kSessionArgument = "--session=";
constexpr std::uint32_t kReadSliceMs = 50;

// The launch without what belongs to one session: its id, in the command
// line and in the channel names.
std::string launch_key(const port::RunnerLaunchOptions& launch) {
    std::string command = launch.command_line;
    if (const std::size_t at = command.find(kSessionArgument); at != std::string::npos) {
        const std::size_t id = at + kSessionArgument.size();
        std::size_t end = id;
        while (end < command.size() && command[end] != ' ' && command[end] != '"') ++end;
        command.erase(id, end - id);
    }
    std::string key;
    const auto add = [&key](std::string_view part) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    };
    add(launch.program);
    add(command);
    add(launch.working_folder);
    for (const auto& [name, value] : launch.environment) {
        add(name);
        add(value);
    }
    add(std::to_string(launch.crash_record_size));
    add(std::to_string(launch.job_memory_max_bytes));
    add(std::to_string(launch.max_processes));
    add(launch.app_container_sid);
    add(launch.output_file);
    return key;
}

// A taken runner whose first events were read before its session began:
// they come first, in order, then the process's own.
class ReadAheadProcess final : public port::RunnerProcess {
public:
    ReadAheadProcess(std::unique_ptr<port::RunnerProcess> inner, std::deque<port::RunnerEvent> read)
        : inner_(std::move(inner)), read_(std::move(read)) {}
    std::uint32_t process_id() const override { return inner_->process_id(); }
    std::uint64_t creation_time() const override { return inner_->creation_time(); }
    port::RunnerEvent wait_event(std::uint32_t timeout_ms) override {
        if (read_.empty()) return inner_->wait_event(timeout_ms);
        port::RunnerEvent event = std::move(read_.front());
        read_.pop_front();
        return event;
    }
    bool send(std::string_view bytes, std::string& error) override { return inner_->send(bytes, error); }
    std::vector<std::uint8_t> crash_record() const override { return inner_->crash_record(); }
    bool write_dump(std::string_view path, std::uint32_t thread_id, std::uint64_t exception_pointers,
                    std::string& error) override {
        return inner_->write_dump(path, thread_id, exception_pointers, error);
    }
    void acknowledge_crash() override { inner_->acknowledge_crash(); }
    void terminate(std::uint32_t exit_code) override { inner_->terminate(exit_code); }
    bool wait_until_empty(std::uint32_t timeout_ms) override { return inner_->wait_until_empty(timeout_ms); }
    std::vector<std::string> close() override { return inner_->close(); }
    port::JobCounters job_counters() const override { return inner_->job_counters(); }
    port::JobSnapshot job_snapshot() const override { return inner_->job_snapshot(); }
    std::vector<std::uint32_t> job_process_ids() const override { return inner_->job_process_ids(); }
    port::RunnerIsolation isolation() const override { return inner_->isolation(); }

private:
    std::unique_ptr<port::RunnerProcess> inner_;
    std::deque<port::RunnerEvent> read_;
};

// What a runner is started with: the fields of a session's request its
// launch is made from.
std::unique_ptr<SessionRequest> launch_fields_of(const SessionRequest& request) {
    auto like = std::make_unique<SessionRequest>();
    like->runner_path = request.runner_path;
    like->runner_arguments = request.runner_arguments;
    like->environment = request.environment;
    like->data_dir = request.data_dir;
    like->limits = request.limits;
    like->sandbox = request.sandbox;
    like->work_dir = request.work_dir;
    return like;
}

}  // namespace

RunnerAhead::~RunnerAhead() {
    if (process_) process_->close();
}

std::unique_ptr<RunnerAhead> RunnerAhead::start(const SessionRequest& request) {
    // A session that makes its own sandbox makes a new one each time: no
    // runner started before it could be in it.
    if (request.sandbox == nullptr) return nullptr;
    SessionResult checked;
    RunnerLimits limits;
    if (!check_runner_start(request, checked, limits)) return nullptr;
    port::RunnerLaunchOptions launch;
    if (!make_runner_launch(request, *request.sandbox, limits, launch).empty()) return nullptr;
    std::string error;
    auto process = platform::start_runner_process(launch, error);
    if (!process) return nullptr;
    std::unique_ptr<RunnerAhead> ahead(new RunnerAhead());
    ahead->key_ = launch_key(launch);
    ahead->process_ = std::move(process);
    return ahead;
}

bool RunnerAhead::fits(const port::RunnerLaunchOptions& launch) const {
    return process_ != nullptr && launch_key(launch) == key_;
}

bool RunnerAhead::wait_started(std::uint32_t timeout_ms) {
    if (started_ || given_up_ || !process_) return true;
    if (timeout_ms == 0) return false;
    const std::uint64_t until = platform::tick_count_ms() + timeout_ms;
    for (;;) {
        const std::uint64_t now = platform::tick_count_ms();
        if (now >= until) break;
        const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(until - now, kReadSliceMs));
        port::RunnerEvent event = process_->wait_event(slice);
        if (event.kind == port::RunnerEventKind::none) continue;
        const bool first_bytes = event.kind == port::RunnerEventKind::data && !event.text.empty();
        const bool ended = event.kind == port::RunnerEventKind::exited ||
                           event.kind == port::RunnerEventKind::crashed ||
                           event.kind == port::RunnerEventKind::pipe_closed ||
                           event.kind == port::RunnerEventKind::host_error;
        read_.push_back(std::move(event));
        if (first_bytes || ended) {
            started_ = true;
            return true;
        }
    }
    given_up_ = true;
    return false;
}

std::unique_ptr<port::RunnerProcess> RunnerAhead::take() {
    if (read_.empty()) return std::move(process_);
    return std::make_unique<ReadAheadProcess>(std::move(process_), std::move(read_));
}

RunnerAheadSlot::~RunnerAheadSlot() {
    discard();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (filler_.joinable()) filler_.join();
}

void RunnerAheadSlot::start(const SessionRequest& request) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (filling_ || !waiting_.empty()) return;
    }
    like_ = launch_fields_of(request);
    fill(1);
}

void RunnerAheadSlot::fill(std::size_t count) {
    if (!like_) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        target_ = std::max(target_, count);
        if (waiting_.size() >= target_) return;
        filling_ = true;
    }
    if (!filler_.joinable()) filler_ = std::thread([this] { fill_on_thread(); });
    changed_.notify_all();
}

// The thread lives as long as the slot: a pipe's connection is waited for
// by the thread that made it, and a thread's end would cancel that wait of
// every runner it started.
void RunnerAheadSlot::fill_on_thread() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || filling_; });
        if (stopping_) return;
        while (waiting_.size() < target_) {
            hold.unlock();
            auto ahead = RunnerAhead::start(*like_);
            hold.lock();
            if (!ahead) break;
            waiting_.push_back(std::move(ahead));
            changed_.notify_all();
        }
        filling_ = false;
        changed_.notify_all();
    }
}

void RunnerAheadSlot::join_filler() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !filling_; });
}

std::size_t RunnerAheadSlot::waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return filling_ ? std::max(target_, waiting_.size()) : waiting_.size();
}

std::unique_ptr<port::RunnerProcess> RunnerAheadSlot::take(const port::RunnerLaunchOptions& launch) {
    std::unique_ptr<RunnerAhead> ahead;
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return !filling_ || !waiting_.empty(); });
        if (waiting_.empty()) return nullptr;
        ahead = std::move(waiting_.front());
        waiting_.pop_front();
        if (target_ > 0) --target_;
    }
    // Runners started alike fit alike: one that does not fit ends them all.
    // So does a program or folder that went from under them meanwhile (the
    // sandbox removed while the run ran): the session's own start meets what
    // is missing and names it.
    if (!ahead->fits(launch) || platform::path_kind(launch.program) != platform::PathKind::file ||
        platform::path_kind(launch.working_folder) != platform::PathKind::directory) {
        ahead.reset();
        discard();
        return nullptr;
    }
    return ahead->take();
}

void RunnerAheadSlot::wait_started(std::uint32_t timeout_ms) {
    join_filler();
    const std::uint64_t until = platform::tick_count_ms() + timeout_ms;
    for (const auto& ahead : waiting_) {
        const std::uint64_t now = platform::tick_count_ms();
        ahead->wait_started(until > now ? static_cast<std::uint32_t>(until - now) : 0);
    }
}

void RunnerAheadSlot::discard() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        target_ = 0;
    }
    join_filler();
    std::deque<std::unique_ptr<RunnerAhead>> ended;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended.swap(waiting_);
    }
}

}  // namespace quarnel::core
