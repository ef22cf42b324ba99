#pragma once
// An in-process stand-in for the runner around the tests: a real audio
// thread that runs one task at a time, and a loaded test plug-in with its
// class list and a test context pointing at both.
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/module.h"
#include "suite/guarded_buffer/hand_over.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite::testing {

class ThreadExecutor final : public AudioExecutor {
public:
    // When set, the audio thread "cannot be started": tasks do not run.
    bool refuse = false;

    ~ThreadExecutor() override {
        if (thread_.joinable()) {
            stop_.store(true);
            task_waiting_.raise();
            thread_.join();
        }
    }
    void run(const std::function<void()>& task) override {
        if (!hand_over(task)) return;
        wait();
    }
    void run_during(const std::function<void()>& task, const std::function<void()>& action) override {
        const bool handed = hand_over(task);
        std::exception_ptr error;
        try {
            action();
        } catch (...) {
            error = std::current_exception();
        }
        if (handed) wait();
        if (error) std::rethrow_exception(error);
    }
    bool denormals_are_zero() override { return true; }
    bool enter_pro_audio() override { return false; }
    void leave_pro_audio() override {}
    void sleep_until(std::uint64_t deadline_ns) override {
        for (;;) {
            const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            std::chrono::steady_clock::now().time_since_epoch())
                                                            .count());
            if (now >= deadline_ns) return;
            if (deadline_ns - now > 1000000) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    bool set_flush_denormals(bool on) override {
        const unsigned csr = _mm_getcsr();
        _mm_setcsr(on ? (csr | 0x8040u) : (csr & ~0x8040u));
        return (csr & 0x8040u) == 0x8040u;
    }
    bool arm_call_watch(std::wstring_view, std::uint64_t) override { return false; }
    CallWatchReport collect_call_watch() override { return {}; }
    std::uint64_t tasks_run() const { return tasks_run_; }

private:
    bool hand_over(const std::function<void()>& task) {
        if (refuse) return false;
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        done_.lower();
        task_ = &task;
        task_waiting_.raise();
        return true;
    }
    void wait() { done_.wait(); }
    void loop() {
        _mm_setcsr(_mm_getcsr() | 0x8040u);
        for (;;) {
            task_waiting_.wait();
            task_waiting_.lower();
            if (stop_.load()) return;
            (*task_)();
            ++tasks_run_;
            done_.raise();
        }
    }

    std::thread thread_;
    const std::function<void()>* task_ = nullptr;
    runner::HandOverFlag task_waiting_;
    runner::HandOverFlag done_;
    std::atomic<bool> stop_{false};
    std::uint64_t tasks_run_ = 0;
};

inline std::string plugin_path(const std::string& name) {
    return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3\\Contents\\x86_64-win\\" + name + ".vst3";
}

// One loaded test plug-in and a context for its first audio class.
struct PluginSession {
    explicit PluginSession(const std::string& name)
        : module(adapters::vst3::quiet_observer()), path(plugin_path(name)) {
        loaded = module.load(path);
        if (loaded.ok) {
            adapters::vst3::FactoryInfo info;
            loaded = module.read_factory(info, classes);
        }
        context.module = &module;
        context.classes = &classes;
        context.plugin_path = path;
        context.executor = &executor;
        context.audio_observer = &adapters::vst3::quiet_observer();
        for (const auto& c : classes) {
            if (c.category == "Audio Module Class") {
                context.class_id = c.cid;
                break;
            }
        }
    }
    ~PluginSession() { module.unload(); }

    adapters::vst3::PluginInstance create() {
        adapters::vst3::StepFailure failure;
        for (const auto& c : classes) {
            if (c.cid == context.class_id) return module.create_instance(static_cast<std::uint32_t>(c.index), failure);
        }
        return {};
    }

    adapters::vst3::PluginModule module;
    std::string path;
    adapters::vst3::StepFailure loaded;
    std::vector<adapters::vst3::ScanClass> classes;
    ThreadExecutor executor;
    TestContext context;
};

}  // namespace quarnel::suite::testing
