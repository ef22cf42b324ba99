#pragma once
// Child processes of the plug-in's own, one per processor the process may
// run on, each spinning until stopped, as a plug-in does that hands its work
// to helper processes that never wait. They start in the host's Job: the
// load they make is the plug-in's.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::testplugins {

class SpinningChildren {
public:
    ~SpinningChildren() { stop(); }

    // Nothing when they already run.
    void start() {
        if (!children_.empty()) return;
        DWORD_PTR mine = 0, all = 0;
        unsigned count = 1;
        if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) && mine != 0)
            count = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mine)));
        wchar_t folder[MAX_PATH];
        const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH - 16) return;
        const std::wstring exe = std::wstring(folder, n) + L"\\cmd.exe";
        for (unsigned i = 0; i < count; ++i) {
            std::wstring line = L"cmd.exe /d /c \"for /l %i in (1,1,2000000000) do @rem\"";
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi)) {
                CloseHandle(pi.hThread);
                children_.push_back(pi.hProcess);
            }
        }
    }
    void stop() {
        for (HANDLE child : children_) {
            TerminateProcess(child, 0);
            WaitForSingleObject(child, 10000);
            CloseHandle(child);
        }
        children_.clear();
    }

private:
    std::vector<HANDLE> children_;
};

}  // namespace quarnel::testplugins
