#include "runner/crash_writer.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/platform/text.h"
#include "core/protocol/crash_record.h"
#include "runner/call_hooks.h"
#include "runner/heap_check.h"
#include "suite/guarded_buffer/guarded_buffer.h"

namespace quarnel::runner {
namespace {

namespace off = core::protocol::crash_offset;

// Set once at start-up (the audio pair when that thread starts) and never
// closed: the filter may run at any moment on any thread.
std::uint8_t* g_view = nullptr;
HANDLE g_crash_event = nullptr;
HANDLE g_ack_event = nullptr;
CallRecord* g_main_record = nullptr;
std::atomic<std::uint32_t> g_audio_thread_id{0};
std::atomic<CallRecord*> g_audio_record{nullptr};
HMODULE g_own_module = nullptr;
std::atomic<bool> g_crashing{false};

constexpr DWORD kAckWaitMs = 10000;

// A thread whose stack overflowed reaches the filter with next to no stack
// left (under Wine the dispatch has used up the guaranteed room by then), so
// the filter's first call faults again on the last page; Wine then ends that
// thread silently while the process lives on with the call still open. So the overflow is taken first-hand by
// a vectored handler, which runs the filter on a stack kept for it and then
// ends the process as the filter's answer would have.
constexpr std::size_t kOverflowStackBytes = 128 * 1024;
alignas(16) std::uint8_t g_overflow_stack[kOverflowStackBytes];
std::atomic<bool> g_overflow_stack_taken{false};

// The filter allocates nothing and takes no lock of its own: the heap may be
// broken. Only the heap check of a fault in our own code with no plug-in
// call in progress takes the heaps' locks (HeapValidate).
void put32(std::size_t offset, std::uint32_t v) { std::memcpy(g_view + offset, &v, 4); }
void put64(std::size_t offset, std::uint64_t v) { std::memcpy(g_view + offset, &v, 8); }

}  // namespace
}  // namespace quarnel::runner

// Calls fn(argument) with rsp moved to stack_top, and puts rsp back after.
extern "C" long quarnel_call_on_stack(long (*fn)(void*), void* argument, void* stack_top);
asm(R"(
    .text
    .p2align 4
    .globl quarnel_call_on_stack
quarnel_call_on_stack:
    pushq %rbx
    movq %rsp, %rbx
    movq %r8, %rsp
    subq $32, %rsp
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movq %rbx, %rsp
    popq %rbx
    ret
)");

namespace quarnel::runner {
namespace {

long write_then_end(void* pointers) {
    auto* p = static_cast<_EXCEPTION_POINTERS*>(pointers);
    crash_filter(p);
    TerminateProcess(GetCurrentProcess(), p->ExceptionRecord->ExceptionCode);
    return 0;
}

long __stdcall overflow_handler(_EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    // One spare stack: a second thread overflowing at the same moment takes
    // the ordinary path.
    if (g_overflow_stack_taken.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;
    quarnel_call_on_stack(&write_then_end, pointers, g_overflow_stack + kOverflowStackBytes);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool install_crash_record(const core::protocol::ChannelNames& names, CallRecord& main_record, std::string& error) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, platform::to_wide(names.crash_mapping).c_str());
    if (!mapping) {
        error = "落ちたときの記録の場所を開けない（番号 " + std::to_string(GetLastError()) + "）";
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, core::protocol::kCrashRecordBytes);
    DWORD view_error = view ? 0 : GetLastError();
    CloseHandle(mapping);
    HANDLE crash_event = OpenEventW(EVENT_MODIFY_STATE, FALSE, platform::to_wide(names.crash_event).c_str());
    DWORD last = crash_event ? view_error : GetLastError();
    HANDLE ack_event = OpenEventW(SYNCHRONIZE, FALSE, platform::to_wide(names.crash_ack).c_str());
    if (!ack_event) last = GetLastError();
    if (view && crash_event && ack_event) {
        g_view = static_cast<std::uint8_t*>(view);
        g_crash_event = crash_event;
        g_ack_event = ack_event;
        g_main_record = &main_record;
        g_own_module = GetModuleHandleW(nullptr);
        // Room to run the filter on a thread whose stack overflowed.
        ULONG guarantee = 65536;
        SetThreadStackGuarantee(&guarantee);
        SetUnhandledExceptionFilter(reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(&crash_filter));
        AddVectoredExceptionHandler(1, reinterpret_cast<PVECTORED_EXCEPTION_HANDLER>(&overflow_handler));
        return true;
    }
    error = "落ちたときの知らせの口を開けない（番号 " + std::to_string(last) + "）";
    if (view) UnmapViewOfFile(view);
    if (crash_event) CloseHandle(crash_event);
    if (ack_event) CloseHandle(ack_event);
    return false;
}

void register_audio_thread(CallRecord& audio_record, std::uint32_t thread_id) {
    g_audio_record.store(&audio_record);
    g_audio_thread_id.store(thread_id);
}

long __stdcall crash_filter(_EXCEPTION_POINTERS* pointers) {
    // The filter's own waits must not count as calls of a watched block.
    end_watch();
    if (g_crashing.exchange(true)) {
        if (g_ack_event) WaitForSingleObject(g_ack_event, kAckWaitMs);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    if (!g_view || !pointers || !pointers->ExceptionRecord) return EXCEPTION_EXECUTE_HANDLER;
    const EXCEPTION_RECORD* rec = pointers->ExceptionRecord;
    std::memcpy(g_view + off::magic, "QNCR", 4);
    put32(off::version, core::protocol::kCrashRecordVersion);
    put32(off::exception_code, rec->ExceptionCode);
    put64(off::exception_address, reinterpret_cast<std::uint64_t>(rec->ExceptionAddress));
    put64(off::exception_pointers, reinterpret_cast<std::uint64_t>(pointers));
    put32(off::thread_id, GetCurrentThreadId());

    std::uint32_t module_kind = 0;
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(rec->ExceptionAddress, &mbi, sizeof mbi) != 0 && mbi.Type == 0x1000000 && mbi.AllocationBase) {
        auto* path = reinterpret_cast<wchar_t*>(g_view + off::module_path);
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(mbi.AllocationBase), path, 519);
        path[n < 519 ? n : 519] = L'\0';
        module_kind = static_cast<HMODULE>(mbi.AllocationBase) == g_own_module ? 1u : 2u;
        put32(off::module_kind, module_kind);
    }

    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
        const ULONG_PTR kind = rec->ExceptionInformation[0];
        put32(off::access_kind, kind == 0 ? 1u : kind == 1 ? 2u : 3u);
        put64(off::access_address, rec->ExceptionInformation[1]);
        const platform::GuardHit hit = platform::find_guarded_buffer(rec->ExceptionInformation[1]);
        if (hit.found) {
            put32(off::guard_side, hit.trailing ? 2u : 1u);
            put32(off::guard_tag, hit.tag);
        }
    }

    // The call in progress is the faulting thread's own. A thread that owns
    // no record (one the plug-in or the system started, or our link thread)
    // is inside no call of ours: the record then says what the main thread,
    // else the audio thread, was inside, as a call of another thread.
    namespace p = core::protocol;
    const std::uint32_t self = GetCurrentThreadId();
    CallRecord* audio = g_audio_record.load();
    const std::uint32_t audio_id = g_audio_thread_id.load();
    const CallRecord* own = record_of_thread(self);
    p::CrashThread thread = p::CrashThread::other;
    if (audio && audio_id != 0 && audio_id == self) {
        thread = p::CrashThread::audio;
        own = audio;
    } else if (own == g_main_record && own != nullptr) {
        thread = p::CrashThread::main;
    } else {
        own = nullptr;
    }
    put32(off::thread_kind, static_cast<std::uint32_t>(thread));
    CallSnapshot s;
    p::CrashCall call_kind = p::CrashCall::none;
    if (own) {
        s = snapshot(*own);
        if (s.valid && s.active) call_kind = s.plugin ? p::CrashCall::plugin : p::CrashCall::runner_operation;
    } else {
        const CallRecord* others[] = {g_main_record, audio};
        for (const CallRecord* other : others) {
            if (!other) continue;
            s = snapshot(*other);
            if (s.valid && s.active) {
                call_kind = p::CrashCall::other_thread;
                break;
            }
        }
    }
    if (call_kind != p::CrashCall::none) {
        std::size_t n = 0;
        while (n < 255 && s.name[n] != '\0') ++n;
        std::memcpy(g_view + off::call, s.name, n);
        g_view[off::call + n] = 0;
        put32(off::call_kind, static_cast<std::uint32_t>(call_kind));
    }

    // The heaps: what the checks after calls outside the contract found, and
    // for a fault in our own code with no plug-in call in progress on its
    // thread, a check now: damage the plug-in left behind makes that crash
    // its own.
    HeapReading heap = heaps_after_calls();
    if (heap == HeapReading::damaged) {
        const char* after = heap_damaged_after();
        std::size_t n = 0;
        while (n < 255 && after[n] != '\0') ++n;
        std::memcpy(g_view + off::heap_call, after, n);
        g_view[off::heap_call + n] = 0;
    } else if (module_kind == 1 && call_kind != p::CrashCall::plugin) {
        heap = check_heaps_at_crash();
    }
    put32(off::heap_state, static_cast<std::uint32_t>(heap));
    std::atomic_thread_fence(std::memory_order_seq_cst);
    put32(off::written, 1);
    SetEvent(g_crash_event);
    WaitForSingleObject(g_ack_event, kAckWaitMs);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace quarnel::runner
