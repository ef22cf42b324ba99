#pragma once
// The runner's own inline-patching layer. It replaces the first instructions
// of a function with a jump to a detour and gives back a trampoline that runs
// the original code. Patches are attached for the life of the process and are
// never removed; while code is written every other thread of the process is
// suspended, so no thread can run half-written instructions.
#include <cstddef>
#include <cstdint>

namespace quarnel::runner::patch {

// Result codes (Windows error numbers, as a transaction interface reports them).
inline constexpr long kOk = 0;
inline constexpr long kInvalidOperation = 4317;   // ERROR_INVALID_OPERATION
inline constexpr long kInvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr long kInvalidBlock = 9;          // ERROR_INVALID_BLOCK: code not patchable
inline constexpr long kNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY

// Length of one x64 instruction at `code`, 0 when the decoder does not know it.
// `rip_disp_offset` receives the offset of a RIP-relative displacement (or of a
// 32-bit branch displacement), 0 when the instruction has none; `short_branch`
// is set for a branch with an 8-bit displacement (which cannot be moved).
struct DecodedInstruction {
    std::size_t length = 0;
    std::size_t disp_offset = 0;   // offset of a 32-bit displacement relative to the next instruction
    bool relative = false;         // the displacement is relative to the instruction's end
    bool short_branch = false;
    bool ends_flow = false;        // ret, jmp: code after it may belong to another function
};
DecodedInstruction decode_instruction(const std::uint8_t* code);

// Transaction in the shape the hook tables expect. Only one transaction at a
// time; everything happens on the calling thread.
long transaction_begin();
long update_thread(void* thread_handle);
// `*target` holds the function to patch; after a successful commit it holds
// the trampoline that calls the original code.
long attach(void** target, void* detour);
long transaction_commit();
long transaction_abort();

}  // namespace quarnel::runner::patch
