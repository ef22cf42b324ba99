// Every opening starts a child process (a suspended command interpreter)
// that is never ended.
#include <string>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
void start_child() {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 16) return;
    std::wstring exe = std::wstring(folder, n) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c exit 0";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                       nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        start_child();
        return FaultView::attached(parent, type);
    }
};
class LeavesProcess final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<LeavesProcess>(34, "LeavesProcess"));
}  // namespace
