#include "runner/call_record.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace quarnel::runner {
namespace {

// Field accesses between the two increments are relaxed; the increments are
// full barriers (sequentially consistent read-modify-write), and a reader
// checks the counter again behind an acquire fence.
constexpr auto kRelaxed = std::memory_order_relaxed;

void enter(CallRecord& r, std::string_view name, std::uint64_t started_ms, bool plugin) {
    r.sequence.fetch_add(1);
    const std::size_t n = name.size() < 255 ? name.size() : 255;
    for (std::size_t i = 0; i < n; ++i) r.name[i].store(name[i], kRelaxed);
    r.name[n].store('\0', kRelaxed);
    r.started_ms.store(started_ms, kRelaxed);
    r.plugin.store(plugin, kRelaxed);
    r.active.store(true, kRelaxed);
    r.sequence.fetch_add(1);
}

// Owners of the records, by thread id; a slot is claimed once per record.
struct Owner {
    std::atomic<std::uint32_t> thread{0};
    std::atomic<CallRecord*> record{nullptr};
};
constexpr std::size_t kOwners = 4;
Owner g_owners[kOwners];

}  // namespace

void begin_call(CallRecord& r, std::string_view name) { enter(r, name, GetTickCount64(), false); }

void begin_plugin_call(CallRecord& r, std::string_view name) { enter(r, name, GetTickCount64(), true); }

void resume_call(CallRecord& r, const CallSnapshot& outer) {
    enter(r, outer.name, outer.started_ms, outer.plugin);
}

void own_record(CallRecord& record, std::uint32_t thread_id) {
    // A thread owns one record: one that takes another leaves its old one.
    for (Owner& o : g_owners)
        if (o.record.load() != &record && o.thread.load() == thread_id) o.thread.store(0);
    for (Owner& o : g_owners) {
        CallRecord* expected = nullptr;
        if (o.record.load() == &record || o.record.compare_exchange_strong(expected, &record)) {
            o.thread.store(thread_id);
            return;
        }
    }
    // Every slot is another record's: the first that no thread owns now.
    for (Owner& o : g_owners) {
        if (o.thread.load() != 0) continue;
        o.record.store(&record);
        o.thread.store(thread_id);
        return;
    }
}

CallRecord* record_of_thread(std::uint32_t thread_id) {
    if (thread_id == 0) return nullptr;
    for (const Owner& o : g_owners)
        if (o.thread.load() == thread_id) return o.record.load();
    return nullptr;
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
        s.plugin = r.plugin.load(kRelaxed);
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

UiThreadFigures& ui_thread_figures() {
    static UiThreadFigures figures;
    return figures;
}

namespace {

std::string message_name(UINT message) {
    switch (message) {
    case WM_TIMER: return "WM_TIMER";
    case WM_PAINT: return "WM_PAINT";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_SIZE: return "WM_SIZE";
    default: break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(message));
    return std::string("ウィンドウメッセージ ") + buf;
}

}  // namespace

void dispatch_message(CallRecord& main_record, const MSG& message) {
    begin_call(main_record, kMessageLoopCall);
    const std::uint64_t start = GetTickCount64();
    TranslateMessage(&message);
    DispatchMessageW(&message);
    const std::uint64_t took = GetTickCount64() - start;
    end_call(main_record);
    UiThreadFigures& figures = ui_thread_figures();
    ++figures.dispatched;
    if (core::slow_call(took)) core::count_slow_call(figures.slow, message_name(message.message), took);
}

void pump_messages(CallRecord& main_record, std::uint64_t budget_ms) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
    // A pump inside an operation hands the record back to it when done.
    const CallSnapshot outer = snapshot(main_record);
    const std::uint64_t deadline = GetTickCount64() + budget_ms;
    for (int i = 0; i < 256; ++i) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message != WM_QUIT) dispatch_message(main_record, msg);
        if (GetTickCount64() >= deadline) break;
    }
    if (outer.valid && outer.active) resume_call(main_record, outer);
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
