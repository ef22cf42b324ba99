#include "runner/audio_thread.h"

#include <algorithm>
#include <chrono>

#include <windows.h>
#include <avrt.h>
#include <xmmintrin.h>

#include "core/platform/text.h"
#include "runner/crash_writer.h"
#include "runner/heap_check.h"
#include "runner/test_switches.h"
#include "suite/renderer.h"

namespace quarnel::runner {

void crash_if_switched() {
    static const std::uint64_t after = number_switch(L"QUARNEL_TEST_RUNNER_CRASHES_AFTER_BLOCK");
    static std::atomic<std::uint64_t> blocks{0};
    if (after == 0 || blocks.fetch_add(1) + 1 != after) return;
    volatile int* nowhere = nullptr;
    const int read = *nowhere;
    (void)read;
}
// The record written is the calling thread's (the audio thread's own where
// the audio thread calls), as for the main thread's observer.
void AudioThread::Observer::call_begin(std::string_view name) {
    CallRecord* r = record_of_thread(GetCurrentThreadId());
    if (r) begin_plugin_call(*r, name);
}

void AudioThread::Observer::call_end() {
    if (CallRecord* r = record_of_thread(GetCurrentThreadId())) end_call(*r);
    if (block_returned_) {
        block_returned_ = false;
        crash_if_switched();
    }
}

// The calling thread's record still names the call that has just returned.
void AudioThread::check_heaps_after_call() {
    const CallRecord* own = record_of_thread(GetCurrentThreadId());
    const CallSnapshot last = snapshot(own != nullptr ? *own : *audio_record_);
    runner::check_heaps_after_call(last.valid ? std::string_view(last.name)
                                              : std::string_view("IAudioProcessor::process"));
}

namespace {

constexpr unsigned kFlushBits = 0x8040;
constexpr DWORD kHighResolutionTimer = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

}  // namespace

std::uint64_t steady_now_ns() {
    static const std::uint64_t f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return static_cast<std::uint64_t>(q.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return ticks_to_ns(static_cast<std::uint64_t>(now.QuadPart), f);
}

AudioThread::AudioThread(CallRecord& main_record, CallRecord& audio_record)
    : main_record_(&main_record), audio_record_(&audio_record), observer_(audio_record) {}

AudioThread::~AudioThread() {
    if (thread_) {
        stop_.store(true);
        task_waiting_.raise();
        WaitForSingleObject(thread_, 2000);
        CloseHandle(thread_);
    }
    for (void* h : {done_event_, timer_})
        if (h) CloseHandle(h);
}

bool AudioThread::ensure_started() {
    if (thread_) return true;
    if (!done_event_) done_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!timer_) {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
        if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    if (!done_event_) return false;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &AudioThread::thread_main, this, CREATE_SUSPENDED, &id);
    if (!thread) return false;
    own_record(*audio_record_, id);
    register_audio_thread(*audio_record_, id);
    thread_ = thread;
    ResumeThread(thread);
    return true;
}

unsigned long __stdcall AudioThread::thread_main(void* self) {
    static_cast<AudioThread*>(self)->loop();
    return 0;
}

void AudioThread::loop() {
    ULONG guarantee = 65536;
    SetThreadStackGuarantee(&guarantee);
    _mm_setcsr(_mm_getcsr() | kFlushBits);
    for (;;) {
        task_waiting_.wait();
        task_waiting_.lower();
        if (stop_.load()) return;
        // An exception leaving a task goes back to the main thread, which
        // throws it again once the task has ended.
        try {
            (*task_)();
        } catch (...) {
            task_error_ = std::current_exception();
        }
        done_.raise();
        if (caller_blocked_.load()) SetEvent(done_event_);
    }
}

void AudioThread::hand_over(const std::function<void()>& task) {
    task_error_ = nullptr;
    done_.lower();
    task_ = &task;
    task_waiting_.raise();
}

void AudioThread::wait_done() {
    if (spin_until_raised(done_)) return;
    caller_blocked_.store(true);
    while (!done_.raised()) {
        HANDLE h = done_event_;
        const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, 100, QS_ALLINPUT);
        if (r == WAIT_FAILED)
            Sleep(10);
        else if (r != WAIT_OBJECT_0)
            pump_messages(*main_record_);
    }
    caller_blocked_.store(false);
}

void AudioThread::run(const std::function<void()>& task) {
    if (!ensure_started()) return;
    hand_over(task);
    wait_done();
    if (task_error_) {
        std::exception_ptr e = task_error_;
        task_error_ = nullptr;
        std::rethrow_exception(e);
    }
}

void AudioThread::run_during(const std::function<void()>& task, const std::function<void()>& action) {
    if (!ensure_started()) {
        action();
        return;
    }
    hand_over(task);
    std::exception_ptr action_error;
    try {
        action();
    } catch (...) {
        action_error = std::current_exception();
    }
    wait_done();
    std::exception_ptr task_error = task_error_;
    task_error_ = nullptr;
    if (action_error) std::rethrow_exception(action_error);
    if (task_error) std::rethrow_exception(task_error);
}

bool AudioThread::enter_pro_audio() {
    if (mmcss_) return true;
    DWORD index = 0;
    mmcss_ = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
    // A handle alone proves nothing: Wine's avrt gives a dummy one without
    // effect. The thread is in the task only when the scheduler answers for
    // it (the system's responsiveness share of that task).
    ULONG responsiveness = 0;
    if (mmcss_ && !AvQuerySystemResponsiveness(mmcss_, &responsiveness)) {
        AvRevertMmThreadCharacteristics(mmcss_);
        mmcss_ = nullptr;
    }
    return mmcss_ != nullptr;
}

void AudioThread::leave_pro_audio() {
    if (mmcss_) AvRevertMmThreadCharacteristics(mmcss_);
    mmcss_ = nullptr;
}

void AudioThread::sleep_until(std::uint64_t deadline_ns) {
    const std::uint64_t now = steady_now_ns();
    if (deadline_ns > now) {
        const std::uint64_t left = deadline_ns - now;
        if (left > 500000 && timer_) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>((left - 500000) / 100);
            if (SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0))
                WaitForSingleObject(timer_, INFINITE);
        }
    }
    while (steady_now_ns() < deadline_ns) _mm_pause();
}

bool AudioThread::set_flush_denormals(bool on) {
    const unsigned csr = _mm_getcsr();
    const bool previous = (csr & kFlushBits) == kFlushBits;
    _mm_setcsr(on ? (csr | kFlushBits) : (csr & ~kFlushBits));
    return previous;
}

std::optional<std::uint64_t> AudioThread::thread_cpu_us() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return std::nullopt;
    const auto ticks = [](const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10;
}

std::optional<std::uint64_t> AudioThread::thread_cpu_step_us() {
    if (!cpu_step_learnt_) {
        cpu_step_learnt_ = true;
        // Three rises of the reading cost about three steps of spinning
        // (30 ms under Wine), once per runner; a busy machine may stretch
        // that, hence the budget of a second.
        cpu_step_us_ = suite::learn_cpu_step(
            [this] { return thread_cpu_us(); },
            [] {
                return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::steady_clock::now().time_since_epoch())
                                                      .count());
            },
            3, 1000000);
    }
    return cpu_step_us_;
}

bool AudioThread::arm_call_watch(std::wstring_view module_path, std::uint64_t first_blocks) {
    std::string path;
    try {
        path = platform::to_utf8(module_path);
    } catch (...) {
    }
    armed_ = arm_call_observation(path, first_blocks);
    return armed_;
}

suite::CallWatchReport AudioThread::collect_call_watch() { return call_watch_json(collect_call_observation()); }

namespace {

constexpr std::uint64_t kJsonCap = 9007199254740992ull;  // 2^53

json::Json capped(std::uint64_t v) { return json::Json(std::min(v, kJsonCap)); }

json::Json summary_json(const TimedCallSummary& s) {
    json::Json o = json::Json::object();
    o["max_single_ns"] = capped(s.max_single_ns);
    o["max_single_block"] = capped(s.max_single_block);
    o["worst_block_total_ns"] = capped(s.worst_block_total_ns);
    o["worst_block"] = capped(s.worst_block);
    return o;
}

}  // namespace

json::Json call_kind_report(const KindStatistics& s, const std::vector<ObservedModule>& modules) {
    json::Json e = json::Json::object();
    e["count"] = capped(s.count);
    e["warmup"] = capped(s.warmup);
    e["first_block"] = capped(s.first_block);
    json::Json listed = json::Json::array();
    std::uint64_t listed_count = 0;
    for (const ModuleSlot& m : top_modules(s, 5)) {
        const bool known = m.module >= 0 && static_cast<std::size_t>(m.module) < modules.size();
        json::Json x = json::Json::object();
        x["name"] = known ? modules[static_cast<std::size_t>(m.module)].name : std::string();
        x["kind"] = known ? origin_name(static_cast<int>(modules[static_cast<std::size_t>(m.module)].origin))
                          : origin_name(static_cast<int>(ModuleOrigin::other));
        x["count"] = capped(m.count);
        listed_count += m.count;
        listed.push_back(std::move(x));
    }
    e["modules"] = std::move(listed);
    e["other_modules"] = capped(s.count > listed_count ? s.count - listed_count : 0);
    json::Json sites = json::Json::array();
    std::uint64_t site_count = 0;
    for (const SiteSlot& m : top_sites(s, 8)) {
        if (m.module < 0 || static_cast<std::size_t>(m.module) >= modules.size()) continue;
        json::Json x = json::Json::object();
        x["module"] = modules[static_cast<std::size_t>(m.module)].name;
        x["offset"] = capped(m.offset);
        x["count"] = capped(m.count);
        site_count += m.count;
        sites.push_back(std::move(x));
    }
    e["sites"] = std::move(sites);
    e["other_sites"] = capped(s.count > site_count ? s.count - site_count : 0);
    e["blocks_with_calls"] = capped(s.blocks_with_calls);
    return e;
}

suite::CallWatchReport call_watch_json(const CallWatchReport& r) {
    json::Json v = json::Json::object();
    v["installed"] = r.hooks_installed;
    v["error"] = r.install_error;
    json::Json missing = json::Json::array();
    for (const auto& m : r.failed_hooks) missing.push_back(m);
    v["missing"] = missing;
    json::Json found = json::Json::object();
    json::Json ignored = json::Json::object();
    for (int k = 0; k < kCallKindCount; ++k) {
        found[call_kind_name(k)] = call_kind_report(r.statistics.kinds[k], r.modules);
        ignored[call_kind_name(k)] = capped(r.statistics.kinds[k].ignored);
    }
    v["found"] = std::move(found);
    v["ignored"] = std::move(ignored);
    const TimedCallSummary waits = r.statistics.wait_summary();
    json::Json timeouts = json::Json::object();
    for (int i = 0; i < 4; ++i) timeouts[wait_kind_name(i)] = capped(waits.wait_counts[i]);
    v["wait_timeouts"] = std::move(timeouts);
    v["wait"] = summary_json(waits);
    v["lock"] = summary_json(r.statistics.lock_summary());
    json::Json modules = json::Json::array();
    for (const auto& m : r.modules) {
        json::Json e = json::Json::object();
        e["name"] = m.name;
        e["origin"] = origin_name(static_cast<int>(m.origin));
        modules.push_back(e);
    }
    v["modules"] = modules;
    suite::CallWatchReport out;
    out.value = std::move(v);
    return out;
}

}  // namespace quarnel::runner
