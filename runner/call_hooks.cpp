#include "runner/call_hooks.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/platform/text.h"
#include "runner/hook_patch.h"

namespace quarnel::runner {
namespace {

// Process-wide hook state. The flags read by every detour on every thread are
// atomics; the statistics are touched only by the watched thread inside a
// watched block and read on the main thread between blocks.
bool g_hooks_installed = false;
std::string g_install_error;
std::vector<std::string> g_failed_hooks;
std::int64_t g_qpc_frequency = 0;
std::atomic<bool> g_armed{false};
std::atomic<std::uint32_t> g_watched_thread{0};
std::uint32_t g_hook_depth = 0;
std::uint64_t g_current_block = 0;
bool g_in_warmup = false;
std::uint64_t g_warmup_blocks = 0;
std::vector<ModuleRange> g_modules;
std::vector<ObservedModule> g_module_names;
CallStatistics g_statistics;

enum class Timing { none, lock, wait };

WaitKind wait_kind_from_timeout(DWORD ms) {
    if (ms == INFINITE) return WaitKind::infinite;
    if (ms == 0) return WaitKind::zero;
    return WaitKind::finite;
}
WaitKind wait_kind_from_duration(DWORD ms) {
    if (ms == INFINITE) return WaitKind::infinite;
    if (ms == 0) return WaitKind::yield;
    return WaitKind::finite;
}
// The ntdll calls take a time-out in 100-nanosecond units, or none (wait
// without end): a wait of no time asks only whether the object is signalled,
// a delay of no time gives the processor up.
WaitKind wait_kind_from_nt_timeout(const LARGE_INTEGER* t) {
    if (t == nullptr) return WaitKind::infinite;
    if (t->QuadPart == 0) return WaitKind::zero;
    return WaitKind::finite;
}
WaitKind wait_kind_from_nt_delay(const LARGE_INTEGER* t) {
    if (t == nullptr) return WaitKind::infinite;
    if (t->QuadPart == 0) return WaitKind::yield;
    return WaitKind::finite;
}

// The bracket around one real call: decides whether the call is watched,
// records and times it, and lowers the depth again also when the real
// function leaves by an exception.
class HookScope {
public:
    HookScope(CallKind kind, Timing timing, WaitKind wait_kind, void* return_address)
        : timing_(timing), wait_kind_(wait_kind) {
        const std::uint32_t watched = g_watched_thread.load(std::memory_order_relaxed);
        if (watched == 0 || watched != GetCurrentThreadId()) return;
        watched_ = true;
        const std::uint32_t depth = g_hook_depth++;
        if (depth != 0) return;
        const bool attributed = record_hooked_call(kind, return_address);
        if (timing_ != Timing::none && attributed && g_qpc_frequency > 0) {
            const DWORD error = GetLastError();
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            start_ = now.QuadPart;
            started_ = true;
            SetLastError(error);
        }
    }
    ~HookScope() {
        if (started_) {
            const DWORD error = GetLastError();
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            const std::uint64_t elapsed =
                now.QuadPart > start_ ? static_cast<std::uint64_t>(now.QuadPart - start_) : 0;
            const std::uint64_t ns = ticks_to_ns(elapsed, static_cast<std::uint64_t>(g_qpc_frequency));
            if (timing_ == Timing::lock)
                g_statistics.add_lock_time(ns, g_current_block, g_in_warmup);
            else
                g_statistics.add_wait_time(wait_kind_, ns, g_current_block, g_in_warmup);
            SetLastError(error);
        }
        if (watched_) --g_hook_depth;
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    Timing timing_;
    WaitKind wait_kind_;
    bool watched_ = false;
    bool started_ = false;
    std::int64_t start_ = 0;
};

#define QN_RA __builtin_return_address(0)
#define QN_DETOUR __attribute__((noinline))

// Real entry points (the trampolines once attached).
using SOCKET_T = UINT_PTR;
PVOID(WINAPI* real_RtlAllocateHeap)(PVOID, ULONG, SIZE_T);
PVOID(WINAPI* real_RtlReAllocateHeap)(PVOID, ULONG, PVOID, SIZE_T);
ULONG(WINAPI* real_RtlFreeHeap)(PVOID, ULONG, PVOID);
LPVOID(WINAPI* real_VirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);
BOOL(WINAPI* real_VirtualFree)(LPVOID, SIZE_T, DWORD);
LONG(WINAPI* real_RtlEnterCriticalSection)(PRTL_CRITICAL_SECTION);
void(WINAPI* real_RtlAcquireSRWLockExclusive)(PSRWLOCK);
void(WINAPI* real_RtlAcquireSRWLockShared)(PSRWLOCK);
DWORD(WINAPI* real_WaitForSingleObject)(HANDLE, DWORD);
DWORD(WINAPI* real_WaitForSingleObjectEx)(HANDLE, DWORD, BOOL);
DWORD(WINAPI* real_WaitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
DWORD(WINAPI* real_WaitForMultipleObjectsEx)(DWORD, const HANDLE*, BOOL, DWORD, BOOL);
void(WINAPI* real_Sleep)(DWORD);
DWORD(WINAPI* real_SleepEx)(DWORD, BOOL);
BOOL(WINAPI* real_SwitchToThread)();
BOOL(WINAPI* real_WaitOnAddress)(volatile VOID*, PVOID, SIZE_T, DWORD);
HANDLE(WINAPI* real_CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
HANDLE(WINAPI* real_CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL(WINAPI* real_ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL(WINAPI* real_WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL(WINAPI* real_FlushFileBuffers)(HANDLE);
BOOL(WINAPI* real_DeleteFileW)(LPCWSTR);
void(WINAPI* real_OutputDebugStringA)(LPCSTR);
void(WINAPI* real_OutputDebugStringW)(LPCWSTR);
int(WINAPI* real_connect)(SOCKET_T, const void*, int);
int(WINAPI* real_send)(SOCKET_T, const char*, int, int);
int(WINAPI* real_recv)(SOCKET_T, char*, int, int);
int(WINAPI* real_WSASend)(SOCKET_T, void*, DWORD, LPDWORD, DWORD, void*, void*);
int(WINAPI* real_WSARecv)(SOCKET_T, void*, DWORD, LPDWORD, LPDWORD, void*, void*);
// The waits beneath the Win32 layer: a plug-in may call them directly, and
// its thread then waits as in any Win32 wait.
LONG(WINAPI* real_NtWaitForSingleObject)(HANDLE, BOOLEAN, const LARGE_INTEGER*);
LONG(WINAPI* real_NtWaitForMultipleObjects)(ULONG, const HANDLE*, int, BOOLEAN, const LARGE_INTEGER*);
LONG(WINAPI* real_NtDelayExecution)(BOOLEAN, const LARGE_INTEGER*);
LONG(WINAPI* real_NtYieldExecution)();

constexpr auto A = CallKind::allocation;
constexpr auto L = CallKind::lock;
constexpr auto W = CallKind::wait;
constexpr auto F = CallKind::file;
constexpr auto N = CallKind::network;
constexpr auto D = CallKind::debug_output;

QN_DETOUR PVOID WINAPI d_RtlAllocateHeap(PVOID h, ULONG f, SIZE_T s) {
    HookScope g(A, Timing::none, WaitKind::zero, QN_RA);
    return real_RtlAllocateHeap(h, f, s);
}
// Freeing a null pointer, reallocating one (which fails) and releasing no
// address allocate and free nothing: C runtimes pass free(NULL) on to the heap
// in every call, so counting them would blame a plug-in for doing nothing.
QN_DETOUR PVOID WINAPI d_RtlReAllocateHeap(PVOID h, ULONG f, PVOID p, SIZE_T s) {
    if (p == nullptr) return real_RtlReAllocateHeap(h, f, p, s);
    HookScope g(A, Timing::none, WaitKind::zero, QN_RA);
    return real_RtlReAllocateHeap(h, f, p, s);
}
QN_DETOUR ULONG WINAPI d_RtlFreeHeap(PVOID h, ULONG f, PVOID p) {
    if (p == nullptr) return real_RtlFreeHeap(h, f, p);
    HookScope g(A, Timing::none, WaitKind::zero, QN_RA);
    return real_RtlFreeHeap(h, f, p);
}
QN_DETOUR LPVOID WINAPI d_VirtualAlloc(LPVOID a, SIZE_T s, DWORD t, DWORD p) {
    HookScope g(A, Timing::none, WaitKind::zero, QN_RA);
    return real_VirtualAlloc(a, s, t, p);
}
QN_DETOUR BOOL WINAPI d_VirtualFree(LPVOID a, SIZE_T s, DWORD t) {
    if (a == nullptr) return real_VirtualFree(a, s, t);
    HookScope g(A, Timing::none, WaitKind::zero, QN_RA);
    return real_VirtualFree(a, s, t);
}
QN_DETOUR LONG WINAPI d_RtlEnterCriticalSection(PRTL_CRITICAL_SECTION cs) {
    HookScope g(L, Timing::lock, WaitKind::zero, QN_RA);
    return real_RtlEnterCriticalSection(cs);
}
QN_DETOUR void WINAPI d_RtlAcquireSRWLockExclusive(PSRWLOCK l) {
    HookScope g(L, Timing::lock, WaitKind::zero, QN_RA);
    real_RtlAcquireSRWLockExclusive(l);
}
QN_DETOUR void WINAPI d_RtlAcquireSRWLockShared(PSRWLOCK l) {
    HookScope g(L, Timing::lock, WaitKind::zero, QN_RA);
    real_RtlAcquireSRWLockShared(l);
}
QN_DETOUR DWORD WINAPI d_WaitForSingleObject(HANDLE h, DWORD ms) {
    HookScope g(W, Timing::wait, wait_kind_from_timeout(ms), QN_RA);
    return real_WaitForSingleObject(h, ms);
}
QN_DETOUR DWORD WINAPI d_WaitForSingleObjectEx(HANDLE h, DWORD ms, BOOL a) {
    HookScope g(W, Timing::wait, wait_kind_from_timeout(ms), QN_RA);
    return real_WaitForSingleObjectEx(h, ms, a);
}
QN_DETOUR DWORD WINAPI d_WaitForMultipleObjects(DWORD n, const HANDLE* h, BOOL all, DWORD ms) {
    HookScope g(W, Timing::wait, wait_kind_from_timeout(ms), QN_RA);
    return real_WaitForMultipleObjects(n, h, all, ms);
}
QN_DETOUR DWORD WINAPI d_WaitForMultipleObjectsEx(DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL a) {
    HookScope g(W, Timing::wait, wait_kind_from_timeout(ms), QN_RA);
    return real_WaitForMultipleObjectsEx(n, h, all, ms, a);
}
QN_DETOUR void WINAPI d_Sleep(DWORD ms) {
    HookScope g(W, Timing::wait, wait_kind_from_duration(ms), QN_RA);
    real_Sleep(ms);
}
QN_DETOUR DWORD WINAPI d_SleepEx(DWORD ms, BOOL a) {
    HookScope g(W, Timing::wait, wait_kind_from_duration(ms), QN_RA);
    return real_SleepEx(ms, a);
}
QN_DETOUR BOOL WINAPI d_SwitchToThread() {
    HookScope g(W, Timing::wait, WaitKind::yield, QN_RA);
    return real_SwitchToThread();
}
QN_DETOUR BOOL WINAPI d_WaitOnAddress(volatile VOID* a, PVOID c, SIZE_T s, DWORD ms) {
    HookScope g(W, Timing::wait, wait_kind_from_timeout(ms), QN_RA);
    return real_WaitOnAddress(a, c, s, ms);
}
QN_DETOUR HANDLE WINAPI d_CreateFileW(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f,
                                      HANDLE t) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_CreateFileW(n, a, s, sa, c, f, t);
}
QN_DETOUR HANDLE WINAPI d_CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f,
                                      HANDLE t) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_CreateFileA(n, a, s, sa, c, f, t);
}
QN_DETOUR BOOL WINAPI d_ReadFile(HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_ReadFile(h, b, n, r, o);
}
QN_DETOUR BOOL WINAPI d_WriteFile(HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_WriteFile(h, b, n, w, o);
}
QN_DETOUR BOOL WINAPI d_FlushFileBuffers(HANDLE h) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_FlushFileBuffers(h);
}
QN_DETOUR BOOL WINAPI d_DeleteFileW(LPCWSTR n) {
    HookScope g(F, Timing::none, WaitKind::zero, QN_RA);
    return real_DeleteFileW(n);
}
QN_DETOUR void WINAPI d_OutputDebugStringA(LPCSTR s) {
    HookScope g(D, Timing::none, WaitKind::zero, QN_RA);
    real_OutputDebugStringA(s);
}
QN_DETOUR void WINAPI d_OutputDebugStringW(LPCWSTR s) {
    HookScope g(D, Timing::none, WaitKind::zero, QN_RA);
    real_OutputDebugStringW(s);
}
QN_DETOUR int WINAPI d_connect(SOCKET_T s, const void* a, int n) {
    HookScope g(N, Timing::none, WaitKind::zero, QN_RA);
    return real_connect(s, a, n);
}
QN_DETOUR int WINAPI d_send(SOCKET_T s, const char* b, int n, int f) {
    HookScope g(N, Timing::none, WaitKind::zero, QN_RA);
    return real_send(s, b, n, f);
}
QN_DETOUR int WINAPI d_recv(SOCKET_T s, char* b, int n, int f) {
    HookScope g(N, Timing::none, WaitKind::zero, QN_RA);
    return real_recv(s, b, n, f);
}
QN_DETOUR int WINAPI d_WSASend(SOCKET_T s, void* b, DWORD n, LPDWORD sent, DWORD f, void* o, void* c) {
    HookScope g(N, Timing::none, WaitKind::zero, QN_RA);
    return real_WSASend(s, b, n, sent, f, o, c);
}
QN_DETOUR int WINAPI d_WSARecv(SOCKET_T s, void* b, DWORD n, LPDWORD got, LPDWORD f, void* o, void* c) {
    HookScope g(N, Timing::none, WaitKind::zero, QN_RA);
    return real_WSARecv(s, b, n, got, f, o, c);
}
QN_DETOUR LONG WINAPI d_NtWaitForSingleObject(HANDLE h, BOOLEAN a, const LARGE_INTEGER* t) {
    HookScope g(W, Timing::wait, wait_kind_from_nt_timeout(t), QN_RA);
    return real_NtWaitForSingleObject(h, a, t);
}
QN_DETOUR LONG WINAPI d_NtWaitForMultipleObjects(ULONG n, const HANDLE* h, int type, BOOLEAN a, const LARGE_INTEGER* t) {
    HookScope g(W, Timing::wait, wait_kind_from_nt_timeout(t), QN_RA);
    return real_NtWaitForMultipleObjects(n, h, type, a, t);
}
QN_DETOUR LONG WINAPI d_NtDelayExecution(BOOLEAN a, const LARGE_INTEGER* t) {
    HookScope g(W, Timing::wait, wait_kind_from_nt_delay(t), QN_RA);
    return real_NtDelayExecution(a, t);
}
QN_DETOUR LONG WINAPI d_NtYieldExecution() {
    HookScope g(W, Timing::wait, WaitKind::yield, QN_RA);
    return real_NtYieldExecution();
}

#define QN_ROW(mod, fn, kind) \
    HookEntry { mod, #fn, reinterpret_cast<void**>(&real_##fn), reinterpret_cast<void*>(&d_##fn), kind }

const std::vector<HookEntry>& table() {
    static const std::vector<HookEntry> rows = {
        QN_ROW(L"ntdll.dll", RtlAllocateHeap, A),
        QN_ROW(L"ntdll.dll", RtlReAllocateHeap, A),
        QN_ROW(L"ntdll.dll", RtlFreeHeap, A),
        QN_ROW(L"kernelbase.dll", VirtualAlloc, A),
        QN_ROW(L"kernelbase.dll", VirtualFree, A),
        QN_ROW(L"ntdll.dll", RtlEnterCriticalSection, L),
        QN_ROW(L"ntdll.dll", RtlAcquireSRWLockExclusive, L),
        QN_ROW(L"ntdll.dll", RtlAcquireSRWLockShared, L),
        QN_ROW(L"kernelbase.dll", WaitForSingleObject, W),
        QN_ROW(L"kernelbase.dll", WaitForSingleObjectEx, W),
        QN_ROW(L"kernelbase.dll", WaitForMultipleObjects, W),
        QN_ROW(L"kernelbase.dll", WaitForMultipleObjectsEx, W),
        QN_ROW(L"kernelbase.dll", Sleep, W),
        QN_ROW(L"kernelbase.dll", SleepEx, W),
        QN_ROW(L"kernelbase.dll", SwitchToThread, W),
        QN_ROW(L"kernelbase.dll", WaitOnAddress, W),
        QN_ROW(L"kernelbase.dll", CreateFileW, F),
        QN_ROW(L"kernelbase.dll", CreateFileA, F),
        QN_ROW(L"kernelbase.dll", ReadFile, F),
        QN_ROW(L"kernelbase.dll", WriteFile, F),
        QN_ROW(L"kernelbase.dll", FlushFileBuffers, F),
        QN_ROW(L"kernelbase.dll", DeleteFileW, F),
        QN_ROW(L"kernelbase.dll", OutputDebugStringA, D),
        QN_ROW(L"kernelbase.dll", OutputDebugStringW, D),
        QN_ROW(L"ws2_32.dll", connect, N),
        QN_ROW(L"ws2_32.dll", send, N),
        QN_ROW(L"ws2_32.dll", recv, N),
        QN_ROW(L"ws2_32.dll", WSASend, N),
        QN_ROW(L"ws2_32.dll", WSARecv, N),
        QN_ROW(L"ntdll.dll", NtWaitForSingleObject, W),
        QN_ROW(L"ntdll.dll", NtWaitForMultipleObjects, W),
        QN_ROW(L"ntdll.dll", NtDelayExecution, W),
        QN_ROW(L"ntdll.dll", NtYieldExecution, W),
    };
    return rows;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool equals_or_inside(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    if (path == folder) return true;
    return path.size() > folder.size() && starts_with(path, folder) && path[folder.size()] == '\\';
}

}  // namespace

const std::vector<HookEntry>& call_hook_table() { return table(); }
bool call_hooks_installed() { return g_hooks_installed; }
std::string call_hooks_install_error() { return g_install_error; }
std::vector<std::string> failed_call_hooks() { return g_failed_hooks; }

void install_call_hooks() {
    if (g_hooks_installed) return;
    LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f)) g_qpc_frequency = f.QuadPart;
    const auto& rows = table();
    g_failed_hooks.clear();
    if (patch::transaction_begin() != patch::kOk) {
        g_install_error = "関数の差し替えの手続きを始められない";
        return;
    }
    patch::update_thread(GetCurrentThread());
    bool any = false;
    for (const HookEntry& row : rows) {
        HMODULE module = GetModuleHandleW(row.module);
        FARPROC proc = module ? GetProcAddress(module, row.function) : nullptr;
        if (!proc) {
            g_failed_hooks.emplace_back(row.function);
            continue;
        }
        *row.real = reinterpret_cast<void*>(proc);
        if (patch::attach(row.real, row.detour) != patch::kOk) {
            *row.real = nullptr;
            g_failed_hooks.emplace_back(row.function);
            continue;
        }
        any = true;
    }
    const long code = patch::transaction_commit();
    if (code != patch::kOk) {
        g_install_error = "関数を差し替えられない（" + std::to_string(code) + "）";
        g_failed_hooks.clear();
        g_hooks_installed = false;
        return;
    }
    g_hooks_installed = any;
    if (!any) g_install_error = "差し替えられる関数がなかった";
}

std::string normalise_module_path(std::string_view path) {
    std::string p(path);
    if (starts_with(p, "\\\\?\\") || starts_with(p, "//?/")) p.erase(0, 4);
    for (char& c : p) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

ModuleOrigin classify_module(std::string_view module_path, std::string_view plugin_root,
                             std::string_view host_path, std::string_view windows_folder) {
    const std::string path = normalise_module_path(module_path);
    const std::string root = normalise_module_path(plugin_root);
    const std::string host = normalise_module_path(host_path);
    const std::string windows = normalise_module_path(windows_folder);
    if (equals_or_inside(path, root)) return ModuleOrigin::plugin;
    const std::size_t slash = path.find_last_of('\\');
    const std::string_view file = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    for (const char* crt : {"ucrtbase", "vcruntime", "msvcp", "concrt"})
        if (starts_with(file, crt)) return ModuleOrigin::crt;
    if (!host.empty() && host == path) return ModuleOrigin::host;
    if (equals_or_inside(path, windows)) return ModuleOrigin::windows;
    return ModuleOrigin::other;
}

std::string module_file_path(void* module) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    try {
        return platform::to_utf8(std::wstring_view(buffer.data(), n));
    } catch (...) {
        return {};
    }
}

CallAttribution attribute_call_site(const std::uint64_t* frames, std::size_t frame_count,
                                    const std::vector<ModuleRange>& modules) {
    CallAttribution result;
    if (frame_count == 0) return result;
    bool remembered = false;
    CallAttribution first;
    for (std::size_t i = 0; i < frame_count; ++i) {
        const std::uint64_t address = frames[i];
        const ModuleRange* hit = nullptr;
        std::size_t lo = 0, hi = modules.size();
        while (lo < hi) {  // first range whose start lies above the address
            const std::size_t mid = (lo + hi) / 2;
            if (modules[mid].start <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0 && address < modules[lo - 1].end) hit = &modules[lo - 1];
        if (hit && hit->origin == ModuleOrigin::plugin) return CallAttribution{0, hit->index, address - hit->start};
        if (hit && hit->origin == ModuleOrigin::host) return CallAttribution{2, -1, 0};
        if (hit && hit->origin == ModuleOrigin::windows) continue;
        if (!remembered) {
            remembered = true;
            first = hit ? CallAttribution{0, hit->index, address - hit->start} : CallAttribution{0, -1, 0};
        }
    }
    if (remembered) return first;
    return result;
}

bool record_hooked_call(CallKind kind, void* return_address) {
    const DWORD error = GetLastError();
    void* captured[32];
    const USHORT n = RtlCaptureStackBackTrace(0, 32, captured, nullptr);
    std::uint64_t frames[32];
    std::size_t count = 0;
    std::size_t j = n;
    for (std::size_t i = 0; i < n; ++i)
        if (captured[i] == return_address) {
            j = i;
            break;
        }
    if (j < n) {
        for (std::size_t i = j; i < n && count < 32; ++i) frames[count++] = reinterpret_cast<std::uint64_t>(captured[i]);
    } else {
        frames[count++] = reinterpret_cast<std::uint64_t>(return_address);
    }
    const CallAttribution a = attribute_call_site(frames, count, g_modules);
    g_statistics.record(kind, a, g_current_block, g_in_warmup);
    SetLastError(error);
    return a.status == 0;
}

bool arm_call_observation(std::string_view plugin_path, std::uint64_t warmup_blocks) {
    g_armed.store(false);
    g_statistics.reset();
    g_modules.clear();
    g_module_names.clear();
    g_warmup_blocks = warmup_blocks;
    if (!g_hooks_installed) return false;
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), handles.data(),
                               static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed))
        return false;
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), handles.size());
    std::string root = normalise_module_path(plugin_path);
    const std::size_t bundle = root.find(".vst3\\contents\\");
    if (bundle != std::string::npos) root.resize(bundle + 5);
    const std::string host = module_file_path(nullptr);
    std::string windows;
    wchar_t wbuf[261];
    const UINT wn = GetSystemWindowsDirectoryW(wbuf, 261);
    if (wn > 0 && wn < 261) {
        try {
            windows = platform::to_utf8(std::wstring_view(wbuf, wn));
        } catch (...) {
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        MODULEINFO info;
        if (!K32GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info)) continue;
        const std::string path = module_file_path(handles[i]);
        if (path.empty()) continue;
        const ModuleOrigin origin = classify_module(path, root, host, windows);
        const auto base = reinterpret_cast<std::uint64_t>(info.lpBaseOfDll);
        g_modules.push_back(ModuleRange{base, base + info.SizeOfImage, origin,
                                        static_cast<std::int32_t>(g_module_names.size())});
        const std::size_t cut = path.find_last_of("\\/");
        g_module_names.push_back(ObservedModule{cut == std::string::npos ? path : path.substr(cut + 1), origin});
    }
    std::sort(g_modules.begin(), g_modules.end(),
              [](const ModuleRange& a, const ModuleRange& b) { return a.start < b.start; });
    g_armed.store(true);
    return true;
}

void begin_watch(std::uint64_t block) {
    if (!g_armed.load()) return;
    g_current_block = block;
    g_in_warmup = block <= g_warmup_blocks;
    g_hook_depth = 0;
    // Published last, with release order, so a detour that sees its own
    // thread here also sees the block fields above.
    g_watched_thread.store(GetCurrentThreadId(), std::memory_order_release);
}

void end_watch() { g_watched_thread.store(0, std::memory_order_release); }

CallWatchReport collect_call_observation() {
    g_armed.store(false);
    g_watched_thread.store(0);
    CallWatchReport report;
    report.hooks_installed = g_hooks_installed;
    report.install_error = g_install_error;
    report.failed_hooks = g_failed_hooks;
    report.statistics = g_statistics;
    report.modules = g_module_names;
    return report;
}

}  // namespace quarnel::runner

#undef QN_ROW
#undef QN_DETOUR
#undef QN_RA
