#include "cli/console.h"

#include <windows.h>

#include <string>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::cli {
namespace {

constexpr std::size_t kConsolePieceUnits = 8192;
constexpr DWORD kFilePieceBytes = 1048576;
constexpr DWORD kReadBufferUnits = 256;
constexpr const char* kNoHandle = "標準出力が閉じている";

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

class SystemConsole final : public Console {
public:
    void write_stdout(std::string_view text) override {
        std::string reason;
        if (!write_std_handle(STD_OUTPUT_HANDLE, text, reason) && loss_.empty()) loss_ = reason;
    }
    void write_stderr(std::string_view text) override {
        std::string ignored;
        write_std_handle(STD_ERROR_HANDLE, text, ignored);
    }
    std::string stdout_loss() override { return loss_; }
    std::optional<std::string> read_line(std::size_t max_bytes) override { return read_console_line(max_bytes); }
    bool stdin_is_console() override { return cli::stdin_is_console(); }
    bool owned_alone() override { return console_owned_alone(); }

private:
    std::string loss_;
};

}  // namespace

Console& system_console() {
    static SystemConsole console;
    return console;
}

std::size_t console_piece_length(const wchar_t* units, std::size_t remaining) {
    std::size_t n = remaining < kConsolePieceUnits ? remaining : kConsolePieceUnits;
    if (n > 1 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    return n;
}

bool write_std_handle(std::uint32_t handle_id, std::string_view text, std::string& reason) {
    if (text.empty()) return true;
    HANDLE h = GetStdHandle(handle_id);
    if (!usable(h)) {
        reason = kNoHandle;
        return false;
    }
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) {
        // A file or a pipe: the UTF-8 bytes as they are.
        std::size_t done = 0;
        while (done < text.size()) {
            std::size_t left = text.size() - done;
            DWORD chunk = left < kFilePieceBytes ? static_cast<DWORD>(left) : kFilePieceBytes;
            DWORD written = 0;
            if (!WriteFile(h, text.data() + done, chunk, &written, nullptr) || written == 0) {
                reason = platform::os_write_error_text(GetLastError());
                return false;
            }
            done += written;
        }
        return true;
    }
    const std::wstring wide = platform::to_wide(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        std::size_t n = console_piece_length(wide.data() + done, wide.size() - done);
        DWORD written = 0;
        if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(n), &written, nullptr) || written == 0) {
            reason = platform::os_write_error_text(GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

bool stdin_is_console() {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return usable(h) && GetConsoleMode(h, &mode) != 0;
}

bool console_owned_alone() {
    DWORD ids[4] = {};
    return GetConsoleProcessList(ids, 4) == 1;
}

std::optional<std::string> read_console_line(std::size_t max_bytes) {
    if (!stdin_is_console()) return std::nullopt;
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring gathered;
    for (;;) {
        wchar_t buffer[kReadBufferUnits] = {};
        DWORD read = 0;
        if (!ReadConsoleW(h, buffer, kReadBufferUnits, &read, nullptr) || read == 0) break;
        gathered.append(buffer, read);
        if (gathered.find(L'\n') != std::wstring::npos || gathered.size() > max_bytes) break;
    }
    if (gathered.empty()) return std::nullopt;
    std::size_t cut = gathered.find_first_of(L"\r\n");
    if (cut != std::wstring::npos) gathered.resize(cut);
    std::string line = platform::to_utf8(gathered);
    if (line.size() > max_bytes) line.resize(max_bytes);
    return line;
}

std::optional<bool> ask_yes_no(Console& console, std::string_view question, bool default_yes) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string prompt(question);
        prompt += default_yes ? " [Y/n] " : " [y/N] ";
        console.write_stdout(prompt);
        std::optional<std::string> line = console.read_line(64);
        if (!line) return std::nullopt;
        std::string answer;
        for (char c : *line) {
            if (c == ' ' || c == '\t') continue;
            answer.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        if (answer.empty()) return default_yes;
        if (answer == "y" || answer == "yes" || answer == "はい") return true;
        if (answer == "n" || answer == "no" || answer == "いいえ") return false;
        console.write_stdout("y か n で答えてください。\n");
    }
    return std::nullopt;
}

void wait_for_enter(Console& console) {
    console.write_stdout("\nEnter を押すと閉じます。");
    (void)console.read_line(64);
}

}  // namespace quarnel::cli
