#include "runner/audio_thread.h"

#include <windows.h>
#include <avrt.h>
#include <xmmintrin.h>

#include "core/platform/text.h"
#include "runner/crash_writer.h"

namespace quarnel::runner {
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
        SetEvent(go_event_);
        WaitForSingleObject(thread_, 2000);
        CloseHandle(thread_);
    }
    for (void* h : {go_event_, done_event_, timer_})
        if (h) CloseHandle(h);
}

bool AudioThread::ensure_started() {
    if (thread_) return true;
    if (!go_event_) go_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!done_event_) done_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!timer_) {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
        if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    if (!go_event_ || !done_event_) return false;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &AudioThread::thread_main, this, CREATE_SUSPENDED, &id);
    if (!thread) return false;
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
        WaitForSingleObject(go_event_, INFINITE);
        if (stop_.load()) return;
        if (task_) {
            // An exception leaving a task goes back to the main thread, which
            // throws it again once the task has ended.
            try {
                (*task_)();
            } catch (...) {
                task_error_ = std::current_exception();
            }
        }
        SetEvent(done_event_);
    }
}

void AudioThread::wait_done() {
    for (;;) {
        HANDLE h = done_event_;
        const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, 100, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return;
        if (r == WAIT_FAILED)
            Sleep(10);
        else
            pump_messages(*main_record_);
    }
}

void AudioThread::run(const std::function<void()>& task) {
    if (!ensure_started()) return;
    task_error_ = nullptr;
    task_ = &task;
    SetEvent(go_event_);
    wait_done();
    task_ = nullptr;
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
    task_error_ = nullptr;
    task_ = &task;
    SetEvent(go_event_);
    std::exception_ptr action_error;
    try {
        action();
    } catch (...) {
        action_error = std::current_exception();
    }
    wait_done();
    task_ = nullptr;
    std::exception_ptr task_error = task_error_;
    task_error_ = nullptr;
    if (action_error) std::rethrow_exception(action_error);
    if (task_error) std::rethrow_exception(task_error);
}

bool AudioThread::enter_pro_audio() {
    if (mmcss_) return true;
    DWORD index = 0;
    // Wine's avrt gives a dummy handle without effect; the handle is kept and
    // reported as it came back.
    mmcss_ = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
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

void AudioThread::arm_call_watch(std::wstring_view module_path, std::uint64_t first_blocks) {
    std::string path;
    try {
        path = platform::to_utf8(module_path);
    } catch (...) {
    }
    armed_ = arm_call_observation(path, first_blocks);
}

suite::CallWatchReport AudioThread::collect_call_watch() { return call_watch_json(collect_call_observation()); }

namespace {

json::Json summary_json(const TimedCallSummary& s, bool with_kinds) {
    json::Json o = json::Json::object();
    if (with_kinds) {
        json::Json counts = json::Json::object();
        for (int i = 0; i < 4; ++i) counts[wait_kind_name(i)] = s.wait_counts[i];
        o["wait_counts"] = counts;
    }
    o["max_single_ns"] = s.max_single_ns;
    o["max_single_block"] = s.max_single_block;
    o["worst_block_total_ns"] = s.worst_block_total_ns;
    o["worst_block"] = s.worst_block;
    return o;
}

}  // namespace

suite::CallWatchReport call_watch_json(const CallWatchReport& r) {
    json::Json v = json::Json::object();
    v["installed"] = r.hooks_installed;
    v["error"] = r.install_error;
    json::Json missing = json::Json::array();
    for (const auto& m : r.failed_hooks) missing.push_back(m);
    v["missing"] = missing;
    json::Json modules = json::Json::array();
    for (const auto& m : r.modules) {
        json::Json e = json::Json::object();
        e["name"] = m.name;
        e["origin"] = origin_name(static_cast<int>(m.origin));
        modules.push_back(e);
    }
    v["modules"] = modules;
    json::Json kinds = json::Json::object();
    for (int k = 0; k < kCallKindCount; ++k) {
        const KindStatistics& s = r.statistics.kinds[k];
        json::Json e = json::Json::object();
        e["count"] = s.count;
        e["warmup"] = s.warmup;
        e["ignored"] = s.ignored;
        e["first_block"] = s.first_block;
        e["module_overflow"] = s.module_overflow;
        e["site_overflow"] = s.site_overflow;
        json::Json tm = json::Json::array();
        for (const ModuleSlot& m : top_modules(s, 5)) {
            json::Json x = json::Json::object();
            x["module"] = m.module;
            x["count"] = m.count;
            tm.push_back(x);
        }
        e["top_modules"] = tm;
        json::Json ts = json::Json::array();
        for (const SiteSlot& m : top_sites(s, 8)) {
            json::Json x = json::Json::object();
            x["module"] = m.module;
            x["offset"] = m.offset;
            x["count"] = m.count;
            ts.push_back(x);
        }
        e["top_sites"] = ts;
        kinds[call_kind_name(k)] = e;
    }
    v["kinds"] = kinds;
    v["waits"] = summary_json(r.statistics.wait_summary(), true);
    v["locks"] = summary_json(r.statistics.lock_summary(), false);
    suite::CallWatchReport out;
    out.value = std::move(v);
    return out;
}

}  // namespace quarnel::runner
