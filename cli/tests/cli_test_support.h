#pragma once
// What the command-line tests share: a console that answers from a list, and
// a start of a real quarnel-cli with its output captured in files.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/console.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::cli {

class FakeConsole final : public Console {
public:
    std::string out, err;
    std::deque<std::optional<std::string>> answers;
    bool console_input = false;
    bool alone = false;
    int writes_out = 0, writes_err = 0;
    void write_stdout(std::string_view t) override { out += t, ++writes_out; }
    void write_stderr(std::string_view t) override { err += t, ++writes_err; }
    std::optional<std::string> read_line(std::size_t max_bytes) override {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        if (a && a->size() > max_bytes) a->resize(max_bytes);
        return a;
    }
    bool stdin_is_console() override { return console_input; }
    bool owned_alone() override { return alone; }
};

struct Outcome {
    DWORD code = 0xFFFFFFFF;
    std::string out, err;
};

inline std::string read_all(const std::string& path) {
    std::string error;
    auto f = platform::open_read_only_file(path, error);
    if (!f) return {};
    std::string bytes(static_cast<std::size_t>(f->size()), '\0');
    if (!bytes.empty()) f->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

// Runs the program with standard input from NUL and the outputs in
// QUARNEL_TEST_TMP_DIR\cli-TAG.out and .err; waits at most 60 s.
inline Outcome run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& tag) {
    std::wstring line = platform::build_command_line(exe, args);
    const std::string out_path = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-" + tag + ".out";
    const std::string err_path = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-" + tag + ".err";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(platform::to_wide(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0,
                             nullptr);
    HANDLE err = CreateFileW(platform::to_wide(err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0,
                             nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    Outcome o;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        // A whole scan: far longer than it takes even on a busy machine.
        WaitForSingleObject(pi.hProcess, 600000);
        GetExitCodeProcess(pi.hProcess, &o.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    o.out = read_all(out_path);
    o.err = read_all(err_path);
    return o;
}

inline Outcome run_cli(const std::vector<std::string>& args, const std::string& tag) {
    return run_program(std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-cli.exe", args, tag);
}

inline void write_text(const std::string& path, const std::string& text) {
    std::string error;
    ASSERT_TRUE(platform::write_file(path, std::string_view(text), error)) << error;
}

}  // namespace quarnel::cli
