#include "runner/heap_check.h"

#include <windows.h>

#include <atomic>

namespace quarnel::runner {
namespace {

constexpr DWORD kMostHeaps = 256;

std::atomic<bool> g_damaged_after_call{false};
char g_damaged_call[256] = {};

}  // namespace
}  // namespace quarnel::runner

// A frame whose handler takes every exception raised below it (not the
// unwinding that follows): the heap walk of the crash filter may fault on a
// heap the plug-in broke, and then the answer is that it is broken.
extern "C" {
int quarnel_heap_trampoline(int (*fn)(void*), void* context);
extern char quarnel_heap_resume[];
EXCEPTION_DISPOSITION quarnel_heap_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                           DISPATCHER_CONTEXT* dispatch);
}

asm(R"(
    .text
    .p2align 4
    .globl quarnel_heap_trampoline
    .def quarnel_heap_trampoline; .scl 2; .type 32; .endef
    .seh_proc quarnel_heap_trampoline
quarnel_heap_trampoline:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler quarnel_heap_handler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    .globl quarnel_heap_resume
quarnel_heap_resume:
    addq $40, %rsp
    ret
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION quarnel_heap_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                      DISPATCHER_CONTEXT* dispatch) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
        return ExceptionContinueSearch;
    // Back to the frame with the answer "damaged" in rax.
    RtlUnwindEx(frame, reinterpret_cast<void*>(quarnel_heap_resume), record,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(quarnel::runner::HeapReading::damaged)),
                dispatch->ContextRecord, dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace quarnel::runner {

HeapReading check_heaps() {
    HANDLE heaps[kMostHeaps];
    const DWORD count = GetProcessHeaps(kMostHeaps, heaps);
    if (count == 0) return HeapReading::unchecked;
    const DWORD n = count < kMostHeaps ? count : kMostHeaps;
    for (DWORD i = 0; i < n; ++i)
        if (!HeapValidate(heaps[i], 0, nullptr)) return HeapReading::damaged;
    return HeapReading::sound;
}

HeapReading check_heaps_after_call(std::string_view call) {
    const HeapReading reading = check_heaps();
    if (reading == HeapReading::damaged && !g_damaged_after_call.load()) {
        const std::size_t n = call.size() < 255 ? call.size() : 255;
        for (std::size_t i = 0; i < n; ++i) g_damaged_call[i] = call[i];
        g_damaged_call[n] = '\0';
        g_damaged_after_call.store(true);
    }
    return reading;
}

HeapReading heaps_after_calls() {
    return g_damaged_after_call.load() ? HeapReading::damaged : HeapReading::unchecked;
}

const char* heap_damaged_after() { return g_damaged_after_call.load() ? g_damaged_call : ""; }

HeapReading check_heaps_at_crash() {
    const int answer = quarnel_heap_trampoline(
        [](void*) { return static_cast<int>(check_heaps()); }, nullptr);
    return static_cast<HeapReading>(answer);
}

}  // namespace quarnel::runner
