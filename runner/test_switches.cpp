#include "runner/test_switches.h"

#include <windows.h>

namespace quarnel::runner {

std::uint64_t number_switch(const wchar_t* name) {
    wchar_t buffer[32];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32);
    if (n == 0 || n >= 32) return 0;
    std::uint64_t value = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (buffer[i] < L'0' || buffer[i] > L'9' || value > 1000000) return 0;
        value = value * 10 + static_cast<std::uint64_t>(buffer[i] - L'0');
    }
    return value;
}

}  // namespace quarnel::runner
