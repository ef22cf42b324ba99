#pragma once
// The runner's audio thread: every audio-processing call of a test runs on
// it, as on a host's real-time thread. The main thread hands over one task at
// a time and keeps pumping window messages until the task is done.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

#include "adapters/vst3/observed_call.h"
#include "runner/call_hooks.h"
#include "runner/call_record.h"
#include "suite/guarded_buffer/hand_over.h"
#include "suite/runner_test_context.h"

namespace quarnel::runner {

// A switch for the tests of a crash in the runner's own code:
// QUARNEL_TEST_RUNNER_CRASHES_AFTER_BLOCK=n makes the runner read through a
// null pointer once the n-th block of the process has returned from the
// plug-in and its call has ended: no plug-in call is in progress then.
// Read once; unset, empty or not a number above 0 switches nothing.
void crash_if_switched();

class AudioThread final : public suite::AudioExecutor {
public:
    class Observer final : public adapters::vst3::CallObserver {
    public:
        explicit Observer(CallRecord& record) : record_(&record) {}
        void call_begin(std::string_view name) override;
        void call_end() override;
        void note(std::string_view) override {}
        void process_begin(std::uint64_t block) override { begin_watch(block); }
        void process_end() override {
            end_watch();
            block_returned_ = true;
        }

    private:
        CallRecord* record_;
        bool block_returned_ = false;
    };

    AudioThread(CallRecord& main_record, CallRecord& audio_record);
    ~AudioThread() override;

    void run(const std::function<void()>& task) override;
    void run_during(const std::function<void()>& task, const std::function<void()>& action) override;
    bool denormals_are_zero() override { return true; }
    bool enter_pro_audio() override;
    void leave_pro_audio() override;
    void sleep_until(std::uint64_t deadline_ns) override;
    bool set_flush_denormals(bool on) override;
    std::optional<std::uint64_t> thread_cpu_us() override;
    std::optional<std::uint64_t> thread_cpu_step_us() override;
    bool arm_call_watch(std::wstring_view module_path, std::uint64_t first_blocks) override;
    suite::CallWatchReport collect_call_watch() override;
    void check_heaps_after_call() override;

    bool ensure_started();
    Observer& observer() { return observer_; }
    bool started() const { return thread_ != nullptr; }
    bool timer_exists() const { return timer_ != nullptr; }
    // What AvSetMmThreadCharacteristicsW returned (0 when never called).
    std::uintptr_t mmcss_handle() const { return reinterpret_cast<std::uintptr_t>(mmcss_); }

private:
    static unsigned long __stdcall thread_main(void* self);
    void loop();
    void hand_over(const std::function<void()>& task);
    void wait_done();

    CallRecord* main_record_;
    CallRecord* audio_record_;
    Observer observer_;
    void* thread_ = nullptr;
    void* done_event_ = nullptr;
    void* timer_ = nullptr;
    void* mmcss_ = nullptr;
    const std::function<void()>* task_ = nullptr;
    HandOverFlag task_waiting_;
    // The main thread must keep dispatching window messages while it waits,
    // so past its short spin it blocks on the done event, which the audio
    // thread sets only when told that the main thread blocks.
    HandOverFlag done_;
    std::atomic<bool> caller_blocked_{false};
    std::exception_ptr task_error_;
    std::atomic<bool> stop_{false};
    bool armed_ = false;
    // Learnt on the first request, on this thread, and kept: the step is
    // the platform's, not a test's.
    bool cpu_step_learnt_ = false;
    std::optional<std::uint64_t> cpu_step_us_;
};

// The JSON form of the call hooks' report handed to the tests (its members
// are listed with suite::CallWatchReport).
suite::CallWatchReport call_watch_json(const CallWatchReport& report);
// One kind's counts with its busiest modules (at most 5) and call sites (at
// most 8, only those inside a listed module) named from the module list.
json::Json call_kind_report(const KindStatistics& stats, const std::vector<ObservedModule>& modules);
// The steady clock in nanoseconds (the performance counter).
std::uint64_t steady_now_ns();

}  // namespace quarnel::runner
