#include "runner/call_record.h"

#include <windows.h>

namespace quarnel::runner {
namespace {

// Field accesses between the two increments are relaxed; the increments are
// full barriers (sequentially consistent read-modify-write), and a reader
// checks the counter again behind an acquire fence.
constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

void begin_call(CallRecord& r, std::string_view name) {
    const std::uint64_t now = GetTickCount64();
    r.sequence.fetch_add(1);
    const std::size_t n = name.size() < 255 ? name.size() : 255;
    for (std::size_t i = 0; i < n; ++i) r.name[i].store(name[i], kRelaxed);
    r.name[n].store('\0', kRelaxed);
    r.started_ms.store(now, kRelaxed);
    r.active.store(true, kRelaxed);
    r.sequence.fetch_add(1);
}

void end_call(CallRecord& r) {
    r.sequence.fetch_add(1);
    r.active.store(false, kRelaxed);
    r.sequence.fetch_add(1);
}

void begin_unit(CallRecord& r) {
    r.sequence.fetch_add(1);
    const std::uint64_t unit = r.units_started.load(kRelaxed) + 1;
    r.units_started.store(unit, kRelaxed);
    r.current_unit.store(unit, kRelaxed);
    r.sequence.fetch_add(1);
}

void end_unit(CallRecord& r) {
    r.sequence.fetch_add(1);
    r.current_unit.store(0, kRelaxed);
    r.sequence.fetch_add(1);
}

CallSnapshot snapshot(const CallRecord& r) {
    CallSnapshot s;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint64_t before = r.sequence.load(std::memory_order_acquire);
        if (before & 1) continue;
        s.current_unit = r.current_unit.load(kRelaxed);
        s.active = r.active.load(kRelaxed);
        s.started_ms = r.started_ms.load(kRelaxed);
        std::size_t i = 0;
        for (; i < 255; ++i) {
            const char c = r.name[i].load(kRelaxed);
            s.name[i] = c;
            if (c == '\0') break;
        }
        s.name[i < 255 ? i : 255] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (r.sequence.load(kRelaxed) == before) {
            s.valid = true;
            return s;
        }
    }
    CallSnapshot failed;
    failed.current_unit = r.current_unit.load(kRelaxed);
    return failed;
}

CallRecord& main_call_record() {
    static CallRecord record;
    return record;
}

CallRecord& audio_call_record() {
    static CallRecord record;
    return record;
}

void pump_messages(CallRecord& main_record) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
    begin_call(main_record, kMessageLoopCall);
    for (int i = 0; i < 256; ++i) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    end_call(main_record);
}

bool CallEndPump::due(std::int64_t now, std::int64_t per_second) const {
    return !pumped_ || now - last_ >= per_second / 1000;
}

void CallEndPump::after_call(CallRecord& main_record) {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    if (!due(now.QuadPart, frequency.QuadPart)) return;
    pump_messages(main_record);
    QueryPerformanceCounter(&now);
    pumped_at(now.QuadPart);
}

}  // namespace quarnel::runner
