// A scripted stand-in for quarnel-runner-x64: it speaks the pipe protocol
// through the same framing code, and misbehaves on purpose as its script says.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/protocol/crash_record.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/messages.h"

namespace p = quarnel::core::protocol;

namespace {

// How long the fake waits for the supervisor's answer to a checkpoint or a
// capture: far longer than the answer takes, even on a busy machine.
constexpr DWORD kAnswerWaitMs = 120000;
// How long a misbehaving script keeps still: far past every limit the
// session applies, so that only the session's own stop can end it (it ends
// the Job).
constexpr DWORD kOutlastMs = 600000;

HANDLE g_pipe = INVALID_HANDLE_VALUE;
HANDLE g_read_event = nullptr;
HANDLE g_write_event = nullptr;
std::uint64_t g_seq = 0;
std::uint64_t g_unit = 0;
std::string g_call;
// When the call in progress began, on the clock a real runner reads its
// calls' times on.
std::uint64_t g_call_started = 0;
bool g_heartbeats = true;

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        OVERLAPPED ov{};
        ov.hEvent = g_write_event;
        DWORD chunk = static_cast<DWORD>(bytes.size() < 65536 ? bytes.size() : 65536);
        DWORD done = 0;
        if (!WriteFile(g_pipe, bytes.data(), chunk, &done, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            if (!GetOverlappedResult(g_pipe, &ov, &done, TRUE)) return false;
        }
        bytes.remove_prefix(done);
    }
    return true;
}

void send_heartbeat() {
    p::Json o = p::message_object("heartbeat");
    o["seq"] = ++g_seq;
    o["unit"] = g_unit;
    if (g_call.empty()) o["call"] = nullptr;
    else o["call"] = g_call;
    o["call_ms"] = g_call.empty() ? 0 : GetTickCount64() - g_call_started;
    write_all(p::to_json_line(o));
}

void send_hello(int protocol = 5, const char* arch = "x64") {
    p::Json o = p::message_object("hello");
    o["protocol"] = protocol;
    o["runner_version"] = "fake-1";
    o["arch"] = arch;
    write_all(p::to_json_line(o));
}

void send_result(const std::string& command, bool ok = true, const char* message = nullptr) {
    p::Json o = p::message_object("result");
    o["command"] = command;
    o["ok"] = ok;
    if (message) o["message"] = message;
    write_all(p::to_json_line(o));
}

void send_data(const char* kind, const p::Json& payload) {
    p::Json o = p::message_object("data");
    o["kind"] = kind;
    o["payload"] = payload;
    write_all(p::to_json_line(o));
}

// Reads lines for up to `wait_ms`, sending heartbeats every 250 ms meanwhile.
// False when the pipe broke.
bool pump(std::vector<std::string>& lines, p::LineAssembler& assembler, DWORD wait_ms) {
    static char buffer[65536];
    static OVERLAPPED ov{};
    static bool pending = false;
    static ULONGLONG last_beat = 0;
    ULONGLONG until = GetTickCount64() + wait_ms;
    while (lines.empty()) {
        if (!pending) {
            std::memset(&ov, 0, sizeof ov);
            ov.hEvent = g_read_event;
            DWORD got = 0;
            if (ReadFile(g_pipe, buffer, sizeof buffer, &got, &ov)) {
                if (!assembler.feed(std::string_view(buffer, got), lines)) return false;
                continue;
            }
            if (GetLastError() != ERROR_IO_PENDING) return false;
            pending = true;
        }
        ULONGLONG now = GetTickCount64();
        if (g_heartbeats && now - last_beat >= 250) {
            send_heartbeat();
            last_beat = now;
        }
        if (now >= until) return true;
        DWORD r = WaitForSingleObject(g_read_event, 50);
        if (r == WAIT_OBJECT_0) {
            DWORD got = 0;
            pending = false;
            if (!GetOverlappedResult(g_pipe, &ov, &got, FALSE)) return false;
            if (!assembler.feed(std::string_view(buffer, got), lines)) return false;
        }
    }
    return true;
}

bool connect(const std::string& pipe) {
    std::wstring name = quarnel::platform::to_wide(pipe);
    for (int i = 0; i < 100; ++i) {
        g_pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (g_pipe != INVALID_HANDLE_VALUE) break;
        WaitNamedPipeW(name.c_str(), 100);
    }
    if (g_pipe == INVALID_HANDLE_VALUE) return false;
    DWORD mode = PIPE_READMODE_BYTE;
    SetNamedPipeHandleState(g_pipe, &mode, nullptr, nullptr);
    g_read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_write_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

void write_crash_record(const p::ChannelNames& names) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, quarnel::platform::to_wide(names.crash_mapping).c_str());
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, quarnel::platform::to_wide(names.crash_event).c_str());
    HANDLE ack = OpenEventW(SYNCHRONIZE, FALSE, quarnel::platform::to_wide(names.crash_ack).c_str());
    if (!mapping || !event || !ack) ExitProcess(9);
    auto* b = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, p::kCrashRecordBytes));
    if (!b) ExitProcess(9);
    auto put = [&](std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::memcpy(b, "QNCR", 4);
    put(p::crash_offset::version, 2, 4);
    put(p::crash_offset::exception_code, 0xC0000005u, 4);
    put(p::crash_offset::exception_address, 0x1234, 8);
    put(p::crash_offset::thread_id, GetCurrentThreadId(), 4);
    put(p::crash_offset::module_kind, 2, 4);
    const char16_t* module = u"C:\\plugins\\Bad.vst3";
    for (std::size_t i = 0; module[i]; ++i) put(p::crash_offset::module_path + i * 2, module[i], 2);
    std::memcpy(b + p::crash_offset::call, "IAudioProcessor::process", 24);
    put(p::crash_offset::access_kind, 2, 4);
    put(p::crash_offset::guard_side, 2, 4);
    put(p::crash_offset::guard_tag, (2u << 24) | 1u, 4);
    MemoryBarrier();
    put(p::crash_offset::written, 1, 4);
    SetEvent(event);
    // The supervisor writes a dump first, which takes more than 10 s on a
    // busy machine; the session ends the Job if no acknowledgement comes.
    WaitForSingleObject(ack, 600000);
    ExitProcess(0xC0000005u);
}

// A whole run's runner, started once per session by run_plugin_tests (which
// passes no script argument): the file the environment variable names holds
//   {"sessions": [{"load": "ok"|"fail", "rename_self": bool, "cut_module_on_load": bool,
//                  "runs": [action, ...]}, ...]}
// where entry 0 is the scan session and entry N the N-th test session; the
// session number is counted in FILE.count, one a session's first command.
// One action per "run" command, in
// order ("result" past the list's end):
//   "result"      a well-formed test_result for the test asked for
//   "foreign"     a test_result naming another test
//   "unreadable"  a test_result whose status is neither done nor error
//   "none"        no test_result, only the command's result
//   "crash"       a crash record, then the process ends
//   "hang"        heartbeats and nothing else until the session ends it
//   "broken_line" a line that is no message, then heartbeats
//   {"step": [index, total, label], "then": action}  a test_step first
//   {"checkpoint": {"test": id, "name": name}, "then": action}  a checkpoint
//                 of the test named (the one asked for when none), answered
//                 before the action
//   {"error": message}  a test_result with status error and that message
//   {"measurements": object}  a test_result with status done and those
//                 measurements
// "rename_self" moves this program's file away once the session has begun
// (its first command), so that the next session cannot start;
// "cut_module_on_load" empties the module the load command names.
constexpr const char* kFakeClassId = "51554152454C46414B45000000000001";

std::string read_whole_file(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(f);
    return text;
}

// This session's entry of the script; the count file says which session it
// is. The count is taken at the session's first command, not at the start:
// a run starts runners ahead of their sessions, several at once, and the
// order in which those processes come to read the file is not the order of
// the sessions that take them. The file is held alone while it is counted.
p::Json session_script(const std::wstring& script_path) {
    const std::wstring count_path = script_path + L".count";
    HANDLE f = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 20000 && f == INVALID_HANDLE_VALUE; ++attempt) {
        f = CreateFileW(count_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) Sleep(1);
    }
    if (f == INVALID_HANDLE_VALUE) return p::Json::object();
    std::string count_text;
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) count_text.append(buffer, got);
    const std::size_t number = count_text.empty() ? 0 : std::stoul(count_text);
    const std::string next = std::to_string(number + 1);
    SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    DWORD done = 0;
    WriteFile(f, next.data(), static_cast<DWORD>(next.size()), &done, nullptr);
    SetEndOfFile(f);
    CloseHandle(f);
    p::Json script = p::Json::parse(read_whole_file(script_path), nullptr, false);
    if (script.is_object() && script.contains("sessions") && script["sessions"].is_array() &&
        number < script["sessions"].size())
        return script["sessions"][number];
    return p::Json::object();
}

void send_scan_data() {
    send_data("factory", p::Json{{"vendor", "Quarnel"}, {"url", ""}, {"email", ""}, {"flags", 16},
                                 {"class_count", 1}, {"interface_level", "IPluginFactory3"}});
    send_data("class", p::Json{{"index", 0}, {"cid", kFakeClassId}, {"name", "Fake Gain"},
                               {"category", "Audio Module Class"}, {"sub_categories", "Fx"}, {"vendor", "Quarnel"},
                               {"version", "1.0.0"}, {"sdk_version", "VST 3.7"}, {"class_flags", 0},
                               {"cardinality", 2147483647}});
    send_data("class_detail",
              p::Json{{"class_index", 0}, {"ok", true}, {"failed_step", ""}, {"failed_result", 0},
                      {"single_component", false}, {"has_controller", true}, {"controller_cid", ""},
                      {"has_audio_processor", true}, {"latency_samples", 0}, {"tail_samples", 0},
                      {"has_editor", true}, {"parameter_count", 0}, {"parameters_truncated", false}});
    p::Json buses = p::Json::array();
    for (const char* direction : {"input", "output"})
        buses.push_back(p::Json{{"media", "audio"}, {"direction", direction}, {"name", "Main"}, {"type", "main"},
                                {"channels", 2}, {"flags", 1}});
    send_data("buses", p::Json{{"class_index", 0}, {"buses", buses}});
}

void send_test_result(const std::string& test, const std::string& class_id, const char* status,
                      const std::string& message = "", const p::Json& measurements = p::Json::object()) {
    send_data("test_result", p::Json{{"test", test}, {"class", class_id}, {"status", status}, {"message", message},
                                     {"measurements", measurements}, {"timings", p::Json::object()}});
}

[[noreturn]] void keep_beating(p::LineAssembler& assembler) {
    std::vector<std::string> ignored;
    for (;;) {
        pump(ignored, assembler, 1000);
        ignored.clear();
    }
}

void run_action(const p::Json& action, const p::Json& command, const p::ChannelNames& names,
                p::LineAssembler& assembler) {
    const std::string test = command.value("test", "");
    const std::string class_id = command.value("class", "");
    if (action.is_object() && action.contains("checkpoint")) {
        // Asks for a checkpoint of the test the action names (not always the
        // one running) and waits for the supervisor's answer.
        send_data("checkpoint", p::Json{{"test", action["checkpoint"].value("test", test)}, {"class", class_id},
                                        {"name", action["checkpoint"].value("name", "cp")}});
        std::vector<std::string> answer;
        pump(answer, assembler, kAnswerWaitMs);
        if (answer.empty() || answer[0].find("checkpoint_done") == std::string::npos) ExitProcess(5);
        run_action(action.value("then", p::Json("result")), command, names, assembler);
        return;
    }
    if (action.is_object() && action.contains("measurements")) {
        send_test_result(test, class_id, "done", "", action["measurements"]);
        send_result("run");
        return;
    }
    if (action.is_object() && action.contains("error")) {
        send_test_result(test, class_id, "error", action.value("error", ""));
        send_result("run");
        return;
    }
    if (action.is_object()) {
        const p::Json& step = action.at("step");
        send_data("test_step", p::Json{{"test", test}, {"class", class_id}, {"index", step[0]},
                                       {"total", step[1]}, {"label", step[2]}});
        run_action(action.value("then", p::Json("result")), command, names, assembler);
        return;
    }
    const std::string word = action.is_string() ? action.get<std::string>() : "result";
    if (word == "crash") write_crash_record(names);
    if (word == "hang") keep_beating(assembler);
    if (word == "result") send_test_result(test, class_id, "done");
    if (word == "foreign") send_test_result(test == "load.speed" ? "load.block-sizes" : "load.speed", class_id, "done");
    if (word == "unreadable") send_test_result(test, class_id, "maybe");
    if (word == "broken_line") {
        // A line that is no message: the session's own protocol breaks.
        write_all("not a message\n");
        keep_beating(assembler);
    }
    send_result("run");
}

// Answers the supervisor's commands: `handle` gets each checked one with its
// type and returns an exit code to end with, or nothing to go on. 3 when the
// pipe broke or a line broke the rules.
template <typename Handle>
int serve(p::LineAssembler& assembler, Handle handle) {
    std::vector<std::string> lines;
    for (;;) {
        if (!pump(lines, assembler, 100000)) return 3;
        std::vector<std::string> batch;
        batch.swap(lines);
        for (const auto& line : batch) {
            p::Json o;
            p::ProtocolError e;
            if (!p::check_line(line, o, e)) return 3;
            if (const std::optional<int> code = handle(o, o.value("type", ""))) return *code;
        }
    }
}

int run_scripted_session(const std::wstring& script_path, const p::ChannelNames& names) {
    send_hello();
    // A runner may be started well before its session (a run starts them
    // ahead): the session begins with its first command, and a runner ended
    // before any is no session of the script.
    p::Json script = p::Json::object();
    p::Json runs = p::Json::array();
    bool begun = false;
    const auto begin_session = [&] {
        if (begun) return;
        begun = true;
        script = session_script(script_path);
        runs = script.value("runs", p::Json::array());
        if (!script.value("rename_self", false)) return;
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (length > 0 && length < MAX_PATH) MoveFileW(self, (std::wstring(self) + L".gone").c_str());
    };
    std::size_t run_number = 0;
    p::LineAssembler assembler;
    return serve(assembler, [&](const p::Json& o, const std::string& type) -> std::optional<int> {
        if (type == "shutdown") return 0;
        begin_session();
        if (type == "load") {
            const bool ok = script.value("load", "ok") != "fail";
            // As a plug-in that writes its own module while it is loaded.
            if (script.value("cut_module_on_load", false) && o.contains("path") && o["path"].is_string()) {
                HANDLE f = CreateFileW(quarnel::platform::to_wide(o["path"].get<std::string>()).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       TRUNCATE_EXISTING, 0, nullptr);
                if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
            }
            send_result("load", ok, ok ? nullptr : "台本どおり読み込めない");
        } else if (type == "scan") {
            send_scan_data();
            send_result("scan");
        } else if (type == "run") {
            const p::Json action = run_number < runs.size() ? runs[run_number] : p::Json("result");
            ++run_number;
            run_action(action, o, names, assembler);
        } else if (type == "unload") {
            send_result("unload");
        }
        return std::nullopt;
    });
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    auto args = quarnel::platform::utf8_arguments(argc, argv);
    std::string session, script = "normal";
    bool connect_only = false;
    for (const auto& a : args) {
        if (a.rfind("--session=", 0) == 0) session = a.substr(10);
        if (a.rfind("--script=", 0) == 0) script = a.substr(9);
        if (a == "--connect-only") connect_only = true;
    }
    p::ChannelNames names = p::runner_channel_names(session);
    if (names.pipe.empty()) return 3;
    if (script == "exit_at_once") return 1;
    if (connect_only) {
        // A foreign client: grabs the pipe first and speaks.
        if (!connect(names.pipe)) return 4;
        send_hello();
        Sleep(kOutlastMs);
        return 0;
    }
    if (script == "foreign") {
        // Starts another process that takes the pipe before this one could.
        std::wstring cmd = L"\"" + std::wstring(argv[0]) + L"\" --session=" +
                           quarnel::platform::to_wide(session) + L" --connect-only";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        Sleep(kOutlastMs);
        return 0;
    }
    if (!connect(names.pipe)) return 3;
    wchar_t run_script[MAX_PATH];
    const DWORD run_script_length = GetEnvironmentVariableW(L"QUARNEL_FAKE_RUN_SCRIPT", run_script, MAX_PATH);
    if (run_script_length > 0 && run_script_length < MAX_PATH) return run_scripted_session(run_script, names);
    if (script == "silent") {
        Sleep(kOutlastMs);
        return 0;
    }
    if (script == "wrong_hello") {
        send_hello(4);
        Sleep(kOutlastMs);
        return 0;
    }
    send_hello();
    if (script == "bad_line") write_all("{\"type\": \"heartbeat\", \"seq\": \"x\"}\n");
    if (script == "flood") {
        std::string many;
        // Far more than one second's allowance, so that even a slow reader of a
        // busy machine sees the flood within one window.
        for (int i = 0; i < 30000; ++i) many += "{\"type\": \"progress\", \"current\": 1, \"total\": 2}\n";
        write_all(many);
    }
    if (script == "long_line") write_all("{\"a\": \"" + std::string(1100000, 'x') + "\"}\n");
    if (script == "no_heartbeat") g_heartbeats = false;
    if (script == "crash_now") write_crash_record(names);

    p::LineAssembler assembler;
    return serve(assembler, [&](const p::Json&, const std::string& type) -> std::optional<int> {
        if (type == "shutdown") {
            if (script == "hang_at_exit") Sleep(kOutlastMs);
            return 0;
        }
        if (type == "load") {
            // Ends on its own once the plug-in may have been called.
            if (script == "early_exit") return 3;
            if (script == "hang_in_load") {
                g_unit = 1;
                g_call = "IPluginFactory::createInstance";
                g_call_started = GetTickCount64();
                std::vector<std::string> ignored;
                for (;;) pump(ignored, assembler, 1000);
            }
            if (script == "crash_in_load") write_crash_record(names);
            if (script == "no_heartbeat") Sleep(kOutlastMs);
            send_result("load", script != "load_fails");
        } else if (type == "run") {
            if (script == "checkpoint") {
                send_data("checkpoint", p::Json::parse(R"({"test": "a.b", "class": "", "name": "before"})"));
                send_data("checkpoint", p::Json::parse(R"({"test": "a.b", "class": "", "name": "Bad"})"));
                std::vector<std::string> answer;
                pump(answer, assembler, kAnswerWaitMs);
                if (answer.empty() || answer[0].find("checkpoint_done") == std::string::npos) return 5;
                send_data("capture", p::Json::parse(
                    R"({"test": "a.b", "class": "", "file": "a.b.1.png", "window": 12345, "width": 10, "height": 10})"));
                answer.clear();
                pump(answer, assembler, kAnswerWaitMs);
                if (answer.empty() || answer[0].find("capture_done") == std::string::npos) return 6;
            }
            if (script == "capture") {
                WNDCLASSW wc{};
                wc.lpfnWndProc = DefWindowProcW;
                wc.hInstance = GetModuleHandleW(nullptr);
                wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
                wc.lpszClassName = L"FakeEditor";
                RegisterClassW(&wc);
                HWND w = CreateWindowExW(0, L"FakeEditor", L"editor", WS_POPUP | WS_VISIBLE, 10, 10, 64, 48, nullptr,
                                         nullptr, wc.hInstance, nullptr);
                MSG msg;
                for (int i = 0; i < 20; ++i) {
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    Sleep(10);
                }
                p::Json req = p::Json::parse(R"({"test": "a.b", "class": "", "file": "a.b.1.png", "width": 64, "height": 48})");
                req["window"] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w));
                send_data("capture", req);
                std::vector<std::string> answer;
                const ULONGLONG answer_by = GetTickCount64() + kAnswerWaitMs;
                while (answer.empty() && GetTickCount64() < answer_by) {
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    pump(answer, assembler, 50);
                }
                if (answer.empty()) return 6;
                p::Json a;
                p::ProtocolError ae;
                if (!p::check_line(answer[0], a, ae) || a.value("type", "") != "capture_done") return 6;
                send_data("note", p::Json{{"text", answer[0]}});
            }
            if (script == "silent_run") {
                std::vector<std::string> ignored;
                for (;;) pump(ignored, assembler, 1000);
            }
            send_data("test_result", p::Json::parse(R"({"test": "a.b", "status": "done"})"));
            send_result("run");
        } else if (type == "unload") {
            send_result("unload");
        } else if (type == "scan") {
            send_result("scan");
        }
        return std::nullopt;
    });
}
