#pragma once
// The plug-in call in progress on one thread, written by that thread only and
// read by any thread without a lock through a sequence counter: odd while the
// owner changes the record, even otherwise. A reader never makes the writer
// wait, which matters because the writer may be the real-time audio thread.
#include <atomic>
#include <cstdint>
#include <string_view>

namespace quarnel::runner {

struct CallRecord {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> units_started{0};
    std::atomic<std::uint64_t> current_unit{0};
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> started_ms{0};
    std::atomic<char> name[256] = {};
};

struct CallSnapshot {
    bool valid = false;
    std::uint64_t current_unit = 0;
    bool active = false;
    std::uint64_t started_ms = 0;
    char name[256] = {};
};

void begin_call(CallRecord& record, std::string_view name);
void end_call(CallRecord& record);
void begin_unit(CallRecord& record);
void end_unit(CallRecord& record);
CallSnapshot snapshot(const CallRecord& record);

// The two records of the process; they outlive every session object.
CallRecord& main_call_record();
CallRecord& audio_call_record();

inline constexpr const char* kMessageLoopCall = "メッセージループ（プラグインのタイマーやウィンドウの処理）";
// Dispatches the window messages waiting for the calling thread (at most 256).
void pump_messages(CallRecord& main_record);

}  // namespace quarnel::runner
