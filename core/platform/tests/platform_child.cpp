// A tiny child for the process tests: carries out its arguments in order.
//   connect=PIPE  write=TEXT  echo  env=NAME  spawn=N  sleep=MS  crash
//   exit=CODE  stdout=TEXT  touch=PATH  mapwrite=NAME  setevent=NAME  waitevent=NAME
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE pipe = INVALID_HANDLE_VALUE;

void write_pipe(const std::string& text) {
    DWORD written = 0;
    std::size_t done = 0;
    while (done < text.size()) {
        if (!WriteFile(pipe, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
            ExitProcess(90);
        done += written;
    }
}

std::string narrow(const std::wstring& w) {
    std::string s(w.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(),
                                      static_cast<int>(s.size()), nullptr, nullptr);
    s.resize(n > 0 ? n : 0);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const auto eq = arg.find(L'=');
        const std::wstring key = arg.substr(0, eq);
        const std::wstring value = eq == std::wstring::npos ? L"" : arg.substr(eq + 1);
        if (key == L"connect") {
            for (int attempt = 0; attempt < 500 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
                pipe = CreateFileW(value.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   0, nullptr);
                if (pipe == INVALID_HANDLE_VALUE) Sleep(10);
            }
            if (pipe == INVALID_HANDLE_VALUE) return 91;
        } else if (key == L"write") {
            write_pipe(narrow(value) + "\n");
        } else if (key == L"echo") {
            std::string line;
            static char chunk[65536];
            DWORD got = 0;
            while (line.find('\n') == std::string::npos && ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) &&
                   got > 0)
                line.append(chunk, got);
            write_pipe(line);
        } else if (key == L"env") {
            wchar_t buffer[4096];
            const DWORD n = GetEnvironmentVariableW(value.c_str(), buffer, 4096);
            write_pipe(narrow(value) + "=" + (n == 0 ? std::string("<unset>") : narrow(std::wstring(buffer, n))) +
                       "\n");
        } else if (key == L"spawn") {
            const int count = _wtoi(value.c_str());
            wchar_t self[MAX_PATH];
            GetModuleFileNameW(nullptr, self, MAX_PATH);
            for (int k = 0; k < count; ++k) {
                std::wstring line = L"\"" + std::wstring(self) + L"\" sleep=20000";
                STARTUPINFOW startup{};
                startup.cb = sizeof startup;
                PROCESS_INFORMATION info{};
                if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &info)) {
                    CloseHandle(info.hThread);
                    CloseHandle(info.hProcess);
                }
            }
        } else if (key == L"sleep") {
            Sleep(static_cast<DWORD>(_wtoi(value.c_str())));
        } else if (key == L"crash") {
            *static_cast<volatile int*>(nullptr) = 1;
        } else if (key == L"exit") {
            ExitProcess(static_cast<UINT>(_wtoi(value.c_str())));
        } else if (key == L"stdout") {
            std::printf("%s\n", narrow(value).c_str());
            std::fflush(stdout);
        } else if (key == L"mapwrite") {
            HANDLE m = OpenFileMappingW(FILE_MAP_WRITE, FALSE, value.c_str());
            if (m == nullptr) return 92;
            void* view = MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0);
            if (view == nullptr) return 93;
            std::memcpy(view, "CRASH", 5);
        } else if (key == L"touch") {
            HANDLE f = CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        } else if (key == L"setevent") {
            HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, value.c_str());
            if (e == nullptr || !SetEvent(e)) return 94;
        } else if (key == L"waitevent") {
            // The test writes a dump before it sets the event, which takes
            // more than 10 s on a busy machine; a test that never sets it
            // ends the child with its Job.
            HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, value.c_str());
            if (e == nullptr || WaitForSingleObject(e, 600000) != WAIT_OBJECT_0) return 95;
        }
    }
    return 0;
}
