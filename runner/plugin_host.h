#pragma once
// Executes the supervisor's commands: holds the one plug-in module of the
// session, loads it and reads its factory, examines every audio class, runs
// one test at a time and releases the module.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/vst3/module.h"
#include "core/protocol/messages.h"
#include "runner/audio_thread.h"
#include "runner/call_record.h"
#include "runner/editor_desk.h"
#include "runner/payloads.h"
#include "runner/supervisor_link.h"
#include "suite/runner_test_context.h"

namespace quarnel::runner {

class PluginHost {
public:
    class Observer final : public adapters::vst3::CallObserver {
    public:
        explicit Observer(PluginHost& host) : host_(&host) {}
        void call_begin(std::string_view name) override;
        void call_end() override;
        void note(std::string_view text) override;
        void process_begin(std::uint64_t) override {}
        void process_end() override {}
        // The notes kept back since the last call (beyond the first 200).
        std::uint64_t take_dropped_notes();

    private:
        PluginHost* host_;
        CallEndPump pump_;
        std::uint64_t notes_sent_ = 0;
        std::uint64_t notes_dropped_ = 0;
    };

    PluginHost(SupervisorLink& link, CallRecord& main_record, AudioThread& audio);
    ~PluginHost();

    void load(const SupervisorMessage& message);
    void scan();
    void unload();
    void run_test(const SupervisorMessage& message);
    void send_data(std::string_view kind, std::string_view payload);

private:
    void send_result(std::string_view command, bool ok, std::string_view message);
    void send_test_result(RunnerTestResult record, bool ok);
    bool checkpoint(const std::string& test, const std::string& class_id, std::string_view name);
    RemoteCapture capture(const std::string& test, const std::string& class_id, std::uint64_t window,
                          std::uint32_t width, std::uint32_t height, std::string_view file);
    // Waits for a reply the link thread sorts in, pumping window messages.
    template <class Take>
    bool wait_reply(std::uint32_t ms, Take&& take);

    SupervisorLink* link_;
    CallRecord* main_record_;
    AudioThread* audio_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<EditorDeskWin> desk_;
    std::unique_ptr<adapters::vst3::PluginModule> module_;
    std::vector<adapters::vst3::ScanClass> classes_;
    std::string plugin_path_;
    std::uint64_t load_us_ = 0;
    suite::LocaleSnapshot locale_at_load_;
    // The plug-in's module was loaded in this process once: what the runner
    // measures of itself before the load is measured only before the first.
    bool loaded_once_ = false;
    std::vector<std::uint64_t> bare_opens_before_load_;
    std::uint64_t window_start_ms_ = 0;
    std::uint32_t window_lines_ = 0;
    std::uint32_t captures_this_test_ = 0;
};

}  // namespace quarnel::runner
