#include "adapters/vst3/observed_call.h"

#include <windows.h>

#include <cstdio>

namespace quarnel::adapters::vst3 {
namespace {

class QuietObserver final : public CallObserver {
public:
    void call_begin(std::string_view) override {}
    void call_end() override {}
    void note(std::string_view) override {}
    void process_begin(std::uint64_t) override {}
    void process_end() override {}
};

// The code an MSVC-built module raises for a C++ throw.
constexpr DWORD kMsvcCppException = 0xE06D7363;

}  // namespace

CallObserver& quiet_observer() {
    static QuietObserver observer;
    return observer;
}

std::string result_text(std::int32_t result) {
    if (result == kCppException) return "C++ の例外";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "戻り値 0x%08X", static_cast<unsigned>(result));
    return buffer;
}

}  // namespace quarnel::adapters::vst3

// The guard frame. g++'s own catch does not see an MSVC C++ exception (it is
// a foreign structured exception to it), so the call runs inside a small
// frame of our own whose language handler takes exactly the MSVC C++ code:
// it unwinds the plug-in's frames (their destructors run) back to this frame
// and returns 1. A g++ exception passes this handler and is caught by the
// ordinary catch around it. Everything else (access violation, stack
// overflow, illegal instruction) is left to the outer handlers.
extern "C" {
int quarnel_guard_trampoline(void (*fn)(void*), void* context);
extern char quarnel_guard_resume[];
EXCEPTION_DISPOSITION quarnel_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                            DISPATCHER_CONTEXT* dispatch);
}

asm(R"(
    .text
    .p2align 4
    .globl quarnel_guard_trampoline
    .def quarnel_guard_trampoline; .scl 2; .type 32; .endef
    .seh_proc quarnel_guard_trampoline
quarnel_guard_trampoline:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler quarnel_guard_handler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    xorl %eax, %eax
    .globl quarnel_guard_resume
quarnel_guard_resume:
    addq $40, %rsp
    ret
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION quarnel_guard_handler(EXCEPTION_RECORD* record, void* frame,
                                                       CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
        return ExceptionContinueSearch;
    if (record->ExceptionCode != quarnel::adapters::vst3::kMsvcCppException)
        return ExceptionContinueSearch;
    RtlUnwindEx(frame, reinterpret_cast<void*>(quarnel_guard_resume), record,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(1)), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace quarnel::adapters::vst3 {

bool run_guarded(void (*fn)(void*), void* context) {
    try {
        return quarnel_guard_trampoline(fn, context) != 0;
    } catch (...) {
        return true;
    }
}

}  // namespace quarnel::adapters::vst3
