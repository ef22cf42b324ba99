#include "runner/runner_entry.h"

#include <windows.h>
#include <ole2.h>

#include <exception>
#include <memory>

#include "adapters/vst3/module.h"
#include "core/platform/system_info.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/messages.h"
#include "core/setup/product.h"
#include "runner/audio_thread.h"
#include "runner/call_hooks.h"
#include "runner/call_record.h"
#include "runner/console_output.h"
#include "runner/crash_writer.h"
#include "runner/folder_redirection.h"
#include "runner/plugin_host.h"
#include "runner/runner_messages.h"
#include "runner/supervisor_link.h"
#include "runner/test_switches.h"

namespace quarnel::runner {

RunnerOptions parse_runner_options(const std::vector<std::string>& arguments) {
    RunnerOptions o;
    o.arguments = arguments;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--version")
            o.version = true;
        else if (a == "--selftest-child")
            o.selftest_child = true;
        else if (a == platform::kListGpusArgument)
            o.list_gpus = true;
        else if (a.rfind("--session=", 0) == 0)
            o.session = a.substr(10);
        else if (a.rfind("--selftest=", 0) == 0)
            o.selftest = a.substr(11);
    }
    return o;
}

std::string version_line() {
    return "quarnel-runner-x64 " + std::string(core::product_version()) + " (" +
           std::string(adapters::vst3::sdk_version().text) + ")\n";
}

int run_session(const RunnerOptions& options) {
    const core::protocol::ChannelNames names = core::protocol::runner_channel_names(options.session);
    if (names.pipe.empty()) return 3;
    install_call_hooks();
    if (auto root = read_vm_root_arguments(options.arguments)) install_folder_redirection(*root);
    CallRecord& main_record = main_call_record();
    CallRecord& audio_record = audio_call_record();
    std::string error;
    if (!install_crash_record(names, main_record, error)) return 3;
    auto link = std::make_unique<SupervisorLink>();
    if (!link->connect(names, error)) return 3;
    OleInitialize(nullptr);
    // Wine refuses the per-monitor context; the runner goes on without it.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    start_child_if_switched();
    link->send(hello_message(core::protocol::kProtocolVersion, core::product_version(), "x64"));
    if (!link->start_io_thread(main_record)) return 3;
    link->set_audio_record(&audio_record);
    auto audio = std::make_unique<AudioThread>(main_record, audio_record);
    auto host = std::make_unique<PluginHost>(*link, main_record, *audio);

    using Kind = SupervisorMessage::Kind;
    for (;;) {
        pump_messages(main_record);
        std::optional<SupervisorMessage> command = link->next_command(0);
        if (!command) {
            HANDLE h = link->command_event();
            MsgWaitForMultipleObjects(1, &h, FALSE, 250, QS_ALLINPUT);
            continue;
        }
        if (command->kind == Kind::shutdown) break;
        switch (command->kind) {
            case Kind::load: host->load(*command); break;
            case Kind::scan: host->scan(); break;
            case Kind::run: host->run_test(*command); break;
            case Kind::unload: host->unload(); break;
            default: break;  // "cancel" is dropped
        }
    }
    link->wait_flushed(2000);
    host.reset();
    audio.reset();
    link.reset();
    return 0;
}

int runner_main(const std::vector<std::string>& arguments) {
    try {
        const RunnerOptions options = parse_runner_options(arguments);
        if (options.version) {
            write_stdout(version_line());
            return 0;
        }
        if (options.selftest_child || !options.selftest.empty()) return 3;
        if (options.list_gpus) {
            // For a supervisor that keeps the graphics stack out of its own
            // process. The listing is written whole; the process then ends
            // at once, so that no graphics library's own end can fail it.
            write_stdout(platform::gpu_listing_text(platform::list_gpus()));
            TerminateProcess(GetCurrentProcess(), 0);
            return 0;
        }
        if (!options.session.empty()) return run_session(options);
        return 0;
    } catch (const std::exception& e) {
        write_stderr(std::string("quarnel-runner-x64: 中で誤りが起きました: ") + e.what() + "\n");
        return 3;
    } catch (...) {
        write_stderr("quarnel-runner-x64: 中で誤りが起きました（理由は分かりません）\n");
        return 3;
    }
}

}  // namespace quarnel::runner
