#include "runner/console_output.h"

#include <windows.h>

#include "core/platform/text.h"

namespace quarnel::runner {
namespace {

void write_to(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = platform::to_wide(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

}  // namespace quarnel::runner
