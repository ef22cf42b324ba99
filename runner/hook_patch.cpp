#include "runner/hook_patch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

namespace quarnel::runner::patch {
namespace {

// One-byte opcodes: what follows the opcode.
enum : std::uint8_t {
    kBad = 0,
    kNone = 1,      // no operand bytes
    kModrm = 2,     // ModRM (+SIB/displacement)
    kImm8 = 3,
    kImm32 = 4,     // imm16 with the operand-size prefix
    kModrmImm8 = 5,
    kModrmImm32 = 6,
    kRel8 = 7,
    kRel32 = 8,
    kMovImm = 9,    // B8..BF: imm32, imm64 with REX.W
    kImm16 = 10,
    kGroup3 = 11,   // F6/F7: immediate only for /0 and /1
    kEnter = 12,
};

std::uint8_t one_byte_kind(std::uint8_t op) {
    if (op < 0x40) {
        switch (op & 7) {
            case 0: case 1: case 2: case 3: return (op == 0x0F) ? kBad : kModrm;
            case 4: return kImm8;
            case 5: return kImm32;
            default: return kBad;  // segment pushes, BCD: invalid in 64-bit mode; 0F handled apart
        }
    }
    if (op >= 0x50 && op <= 0x5F) return kNone;
    if (op >= 0x70 && op <= 0x7F) return kRel8;
    if (op >= 0x84 && op <= 0x8F) return kModrm;
    if (op >= 0x90 && op <= 0x99) return kNone;
    if (op >= 0xB0 && op <= 0xB7) return kImm8;
    if (op >= 0xB8 && op <= 0xBF) return kMovImm;
    if (op >= 0xD0 && op <= 0xD3) return kModrm;
    switch (op) {
        case 0x63: return kModrm;
        case 0x68: return kImm32;
        case 0x69: return kModrmImm32;
        case 0x6A: return kImm8;
        case 0x6B: return kModrmImm8;
        case 0x80: case 0x82: case 0x83: return kModrmImm8;
        case 0x81: return kModrmImm32;
        case 0x9C: case 0x9D: return kNone;
        case 0xA8: return kImm8;
        case 0xA9: return kImm32;
        case 0xC0: case 0xC1: return kModrmImm8;
        case 0xC2: return kImm16;
        case 0xC3: return kNone;
        case 0xC6: return kModrmImm8;
        case 0xC7: return kModrmImm32;
        case 0xC8: return kEnter;
        case 0xC9: case 0xCC: return kNone;
        case 0xE8: case 0xE9: return kRel32;
        case 0xEB: return kRel8;
        case 0xF6: case 0xF7: return kGroup3;
        case 0xFE: case 0xFF: return kModrm;
        default: return kBad;
    }
}

// Length of the ModRM, SIB and displacement bytes; sets `rip` when the operand
// is RIP-relative (its disp32 follows the ModRM byte directly).
std::size_t modrm_length(const std::uint8_t* p, bool& rip) {
    const std::uint8_t modrm = p[0];
    const std::uint8_t mod = modrm >> 6, rm = modrm & 7;
    rip = false;
    if (mod == 3) return 1;
    std::size_t n = 1;
    if (rm == 4) {
        const std::uint8_t sib = p[1];
        n += 1;
        if (mod == 0 && (sib & 7) == 5) return n + 4;
    } else if (mod == 0 && rm == 5) {
        rip = true;
        return n + 4;
    }
    if (mod == 1) return n + 1;
    if (mod == 2) return n + 4;
    return n;
}

}  // namespace

DecodedInstruction decode_instruction(const std::uint8_t* code) {
    DecodedInstruction out;
    const std::uint8_t* p = code;
    bool opsize = false;
    for (int i = 0; i < 14; ++i) {
        const std::uint8_t b = *p;
        if (b == 0x66) { opsize = true; ++p; continue; }
        if (b == 0x67 || b == 0xF2 || b == 0xF3 || b == 0xF0 || b == 0x2E || b == 0x36 ||
            b == 0x3E || b == 0x26 || b == 0x64 || b == 0x65) { ++p; continue; }
        break;
    }
    bool rex_w = false;
    if ((*p & 0xF0) == 0x40) { rex_w = (*p & 8) != 0; ++p; }
    const std::uint8_t op = *p++;
    bool rip = false;
    std::size_t imm = 0;
    if (op == 0x0F) {
        const std::uint8_t op2 = *p++;
        if (op2 >= 0x80 && op2 <= 0x8F) {  // jcc rel32
            p += 4;
            out.length = static_cast<std::size_t>(p - code);
            out.disp_offset = 4;
            out.relative = true;
            return out;
        }
        if (op2 == 0x05 || op2 == 0x0B || op2 == 0x31 || op2 == 0xA2) {  // syscall, ud2, rdtsc, cpuid
            out.length = static_cast<std::size_t>(p - code);
            return out;
        }
        if (op2 == 0x38) { ++p; }
        else if (op2 == 0x3A) { ++p; imm = 1; }
        else if (op2 == 0xBA || op2 == 0x70 || op2 == 0x71 || op2 == 0x72 || op2 == 0x73 || op2 == 0xC2 ||
                 op2 == 0xC4 || op2 == 0xC5 || op2 == 0xC6 || op2 == 0xA4 || op2 == 0xAC) { imm = 1; }
        else if ((op2 >= 0xC8 && op2 <= 0xCF)) {  // bswap
            out.length = static_cast<std::size_t>(p - code);
            return out;
        }
        p += modrm_length(p, rip);
        p += imm;
    } else {
        const std::uint8_t kind = one_byte_kind(op);
        switch (kind) {
            case kBad: return out;
            case kNone: out.ends_flow = (op == 0xC3); break;
            case kModrm:
                if (op == 0xFF) {
                    const std::uint8_t reg = (p[0] >> 3) & 7;
                    if (reg == 4 || reg == 5) out.ends_flow = true;  // jmp indirect
                }
                p += modrm_length(p, rip);
                break;
            case kImm8: p += 1; break;
            case kImm16: p += 2; out.ends_flow = true; break;
            case kImm32: p += opsize ? 2 : 4; break;
            case kModrmImm8: p += modrm_length(p, rip); imm = 1; break;
            case kModrmImm32: p += modrm_length(p, rip); imm = opsize ? 2 : 4; break;
            case kRel8:
                p += 1;
                out.length = static_cast<std::size_t>(p - code);
                out.short_branch = true;
                out.ends_flow = (op == 0xEB);
                return out;
            case kRel32:
                p += 4;
                out.length = static_cast<std::size_t>(p - code);
                out.disp_offset = 4;
                out.relative = true;
                out.ends_flow = (op == 0xE9);
                return out;
            case kMovImm: p += rex_w ? 8 : (opsize ? 2 : 4); break;
            case kGroup3: {
                const std::uint8_t reg = (p[0] >> 3) & 7;
                p += modrm_length(p, rip);
                if (reg <= 1) imm = (op == 0xF6) ? 1 : (opsize ? 2 : 4);
                break;
            }
            case kEnter: p += 3; break;
        }
        p += imm;
    }
    out.length = static_cast<std::size_t>(p - code);
    if (rip) {
        // The displacement sits right before the immediate.
        out.disp_offset = 4 + imm;
        out.relative = true;
    }
    return out;
}

namespace {

constexpr std::size_t kJumpBytes = 5;        // E9 rel32
constexpr std::size_t kAbsJumpBytes = 14;    // FF 25 00000000 + address
constexpr std::size_t kSlotBytes = 128;
constexpr std::size_t kRegionBytes = 65536;

struct Region {
    std::uint8_t* base;
    std::size_t used;
};
std::vector<Region>* regions() {
    static std::vector<Region> list;
    return &list;
}

bool within_rel32(const void* from_end, const void* to) {
    const auto d = reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(from_end);
    return d >= INT32_MIN && d <= INT32_MAX;
}

// A slot of executable memory that a rel32 jump from `close_to` can reach, and
// from which a rel32 displacement can still reach anything `close_to` reaches
// within 1 GiB (so relocated RIP-relative operands keep fitting).
std::uint8_t* allocate_slot_near(const std::uint8_t* close_to) {
    constexpr std::intptr_t kReach = 0x40000000;  // 1 GiB
    for (Region& r : *regions()) {
        const auto d = reinterpret_cast<std::intptr_t>(r.base) - reinterpret_cast<std::intptr_t>(close_to);
        if (d > -kReach && d < kReach && r.used + kSlotBytes <= kRegionBytes) {
            std::uint8_t* slot = r.base + r.used;
            r.used += kSlotBytes;
            return slot;
        }
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uintptr_t gran = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
    const auto origin = reinterpret_cast<std::uintptr_t>(close_to) & ~(gran - 1);
    const std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
    const std::uintptr_t highest = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
    for (std::uintptr_t step = gran; step < static_cast<std::uintptr_t>(kReach); step += gran) {
        for (int side = 0; side < 2; ++side) {
            std::uintptr_t candidate;
            if (side == 0) {
                if (origin < step || origin - step < lowest) continue;
                candidate = origin - step;
            } else {
                candidate = origin + step;
                if (candidate + kRegionBytes > highest) continue;
            }
            MEMORY_BASIC_INFORMATION mbi;
            if (VirtualQuery(reinterpret_cast<void*>(candidate), &mbi, sizeof mbi) == 0) continue;
            if (mbi.State != MEM_FREE) continue;
            void* got = VirtualAlloc(reinterpret_cast<void*>(candidate), kRegionBytes,
                                     MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
            if (!got) continue;
            regions()->push_back(Region{static_cast<std::uint8_t*>(got), kSlotBytes});
            return static_cast<std::uint8_t*>(got);
        }
    }
    return nullptr;
}

void write_abs_jump(std::uint8_t* at, const void* to) {
    at[0] = 0xFF;
    at[1] = 0x25;
    std::memset(at + 2, 0, 4);
    const auto addr = reinterpret_cast<std::uint64_t>(to);
    std::memcpy(at + 6, &addr, 8);
}

struct Pending {
    void** target_variable;
    std::uint8_t* target;
    std::uint8_t* relay;
    std::uint8_t* trampoline;
    std::size_t copied;
};

struct Transaction {
    bool open = false;
    DWORD owner = 0;
    std::vector<Pending> pending;
    long error = kOk;
};
Transaction& tx() {
    static Transaction t;
    return t;
}

// Import thunks (jmp [rip+x]) lead to the real code; patch that instead.
std::uint8_t* follow_thunks(std::uint8_t* code) {
    for (int i = 0; i < 4; ++i) {
        if (code[0] == 0xFF && code[1] == 0x25) {
            std::int32_t d;
            std::memcpy(&d, code + 2, 4);
            code = *reinterpret_cast<std::uint8_t**>(code + 6 + d);
        } else if (code[0] == 0x48 && code[1] == 0xFF && code[2] == 0x25) {
            std::int32_t d;
            std::memcpy(&d, code + 3, 4);
            code = *reinterpret_cast<std::uint8_t**>(code + 7 + d);
        } else {
            break;
        }
    }
    return code;
}

}  // namespace

long transaction_begin() {
    Transaction& t = tx();
    if (t.open) return kInvalidOperation;
    t.open = true;
    t.owner = GetCurrentThreadId();
    t.pending.clear();
    t.error = kOk;
    return kOk;
}

long update_thread(void* thread_handle) {
    // Every other thread is suspended at commit; the enlisted thread is the caller.
    return tx().open ? kOk : kInvalidOperation;
}

long attach(void** target_variable, void* detour) {
    Transaction& t = tx();
    if (!t.open || t.owner != GetCurrentThreadId()) return kInvalidOperation;
    if (!target_variable || !*target_variable || !detour) return kInvalidHandle;
    std::uint8_t* target = follow_thunks(static_cast<std::uint8_t*>(*target_variable));
    for (const Pending& p : t.pending)
        if (p.target == target) return kInvalidBlock;

    std::uint8_t* slot = allocate_slot_near(target);
    if (!slot) return kNotEnoughMemory;
    std::uint8_t* relay = slot;
    std::uint8_t* trampoline = slot + 16;
    write_abs_jump(relay, detour);

    std::size_t copied = 0;
    std::size_t out = 0;
    while (copied < kJumpBytes) {
        const DecodedInstruction d = decode_instruction(target + copied);
        if (d.length == 0 || d.short_branch) return kInvalidBlock;
        if (d.ends_flow && copied + d.length < kJumpBytes) return kInvalidBlock;  // function too short
        if (out + d.length + kAbsJumpBytes > kSlotBytes - 16) return kInvalidBlock;
        std::memcpy(trampoline + out, target + copied, d.length);
        if (d.relative) {
            std::uint8_t* disp_at = trampoline + out + d.length - d.disp_offset;
            std::int32_t disp;
            std::memcpy(&disp, disp_at, 4);
            const std::uint8_t* dest = target + copied + d.length + disp;
            const std::uint8_t* new_end = trampoline + out + d.length;
            if (!within_rel32(new_end, dest)) return kInvalidBlock;
            const std::int32_t moved = static_cast<std::int32_t>(dest - new_end);
            std::memcpy(disp_at, &moved, 4);
        }
        copied += d.length;
        out += d.length;
    }
    write_abs_jump(trampoline + out, target + copied);
    if (!within_rel32(target + kJumpBytes, relay)) return kInvalidBlock;
    t.pending.push_back(Pending{target_variable, target, relay, trampoline, copied});
    return kOk;
}

long transaction_abort() {
    Transaction& t = tx();
    if (!t.open) return kInvalidOperation;
    t.pending.clear();
    t.open = false;
    return kOk;
}

long transaction_commit() {
    Transaction& t = tx();
    if (!t.open) return kInvalidOperation;
    // Everything that allocates happens before the other threads stop: a
    // suspended thread may hold the heap's lock.
    std::vector<HANDLE> suspended;
    suspended.reserve(256);
    const DWORD self_pid = GetCurrentProcessId();
    const DWORD self_tid = GetCurrentThreadId();
    std::vector<DWORD> ids;
    ids.reserve(256);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap != INVALID_HANDLE_VALUE) {
        THREADENTRY32 te;
        te.dwSize = sizeof te;
        if (Thread32First(snap, &te)) {
            do {
                if (te.th32OwnerProcessID == self_pid && te.th32ThreadID != self_tid) ids.push_back(te.th32ThreadID);
                te.dwSize = sizeof te;
            } while (Thread32Next(snap, &te));
        }
        CloseHandle(snap);
    }
    for (DWORD id : ids) {
        HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
        if (!h) continue;
        if (SuspendThread(h) == static_cast<DWORD>(-1)) {
            CloseHandle(h);
            continue;
        }
        suspended.push_back(h);
    }
    // A stopped thread whose next instruction lies in bytes about to be
    // replaced continues at the same instruction inside the trampoline.
    for (HANDLE h : suspended) {
        CONTEXT ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(h, &ctx)) continue;
        for (const Pending& p : t.pending) {
            const auto ip = reinterpret_cast<std::uint8_t*>(ctx.Rip);
            if (ip >= p.target && ip < p.target + p.copied) {
                ctx.Rip = reinterpret_cast<DWORD64>(p.trampoline + (ip - p.target));
                SetThreadContext(h, &ctx);
            }
        }
    }
    long result = kOk;
    for (const Pending& p : t.pending) {
        DWORD old = 0;
        if (!VirtualProtect(p.target, p.copied, PAGE_EXECUTE_READWRITE, &old)) {
            result = static_cast<long>(GetLastError());
            continue;
        }
        std::uint8_t jump[16];
        jump[0] = 0xE9;
        const std::int32_t rel = static_cast<std::int32_t>(p.relay - (p.target + kJumpBytes));
        std::memcpy(jump + 1, &rel, 4);
        for (std::size_t i = kJumpBytes; i < p.copied; ++i) jump[i] = 0xCC;
        std::memcpy(p.target, jump, p.copied);
        DWORD ignored = 0;
        VirtualProtect(p.target, p.copied, old, &ignored);
        FlushInstructionCache(GetCurrentProcess(), p.target, p.copied);
        *p.target_variable = p.trampoline;
    }
    for (HANDLE h : suspended) {
        ResumeThread(h);
        CloseHandle(h);
    }
    t.pending.clear();
    t.open = false;
    return result;
}

}  // namespace quarnel::runner::patch
