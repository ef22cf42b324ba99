#pragma once
// The plug-in call in progress on one thread, written by that thread only and
// read by any thread without a lock through a sequence counter: odd while the
// owner changes the record, even otherwise. A reader never makes the writer
// wait, which matters because the writer may be the real-time audio thread.
#include <atomic>
#include <cstdint>
#include <string_view>

#include <windows.h>

#include "core/attribution/attribution.h"

namespace quarnel::runner {

struct CallRecord {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> units_started{0};
    std::atomic<std::uint64_t> current_unit{0};
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> started_ms{0};
    // The call is the plug-in's own (an observed call into its code), not an
    // operation of the runner's that may enter plug-in code.
    std::atomic<bool> plugin{false};
    std::atomic<char> name[256] = {};
};

struct CallSnapshot {
    bool valid = false;
    std::uint64_t current_unit = 0;
    bool active = false;
    std::uint64_t started_ms = 0;
    bool plugin = false;
    char name[256] = {};
};

// An operation of the runner's that may enter plug-in code (a window
// operation, the message loop), and a call into the plug-in's own code.
void begin_call(CallRecord& record, std::string_view name);
void begin_plugin_call(CallRecord& record, std::string_view name);
void end_call(CallRecord& record);
// Makes the call of an earlier snapshot of this record current again, with
// its own start: what a nested operation leaves when it ends inside it.
void resume_call(CallRecord& record, const CallSnapshot& outer);
void begin_unit(CallRecord& record);
void end_unit(CallRecord& record);
CallSnapshot snapshot(const CallRecord& record);

// The two records of the process; they outlive every session object.
CallRecord& main_call_record();
CallRecord& audio_call_record();

// A record has one writer, the thread that owns it: the main thread owns the
// main record from start-up, the audio thread the audio record from its
// start. A plug-in call is entered in the record of the thread that makes
// it, whichever observer it was given, so that what a record names is what
// its own thread is inside.
void own_record(CallRecord& record, std::uint32_t thread_id);
// The record the thread owns; null for a thread that owns none. Takes no
// lock and allocates nothing (the crash filter asks it).
CallRecord* record_of_thread(std::uint32_t thread_id);

inline constexpr const char* kMessageLoopCall = "メッセージループ（プラグインのタイマーやウィンドウの処理）";

// How long the main thread took to answer its window messages since the
// figures were last cleared: every message dispatched, and those whose
// handler held the thread long enough to stall a host's UI (by their
// message's name). Main thread only.
struct UiThreadFigures {
    std::uint64_t dispatched = 0;
    core::SlowCalls slow;
};
UiThreadFigures& ui_thread_figures();

// One window message dispatched as a call of its own in the main record, so
// that a handler that returns shows as returned and only one that never
// returns grows into a hang; its time goes into the figures.
void dispatch_message(CallRecord& main_record, const MSG& message);

// The most time one pump goes on taking messages: checked between them, so
// a handler that blocks ends the pump after it and the caller (a test's
// wait, the end of a plug-in call) is held up by one message, not by a
// queue a timer keeps refilling.
inline constexpr std::uint64_t kPumpBudgetMs = 50;
// Dispatches the window messages waiting for the calling thread: until the
// queue is empty, 256 have gone or the budget is spent.
void pump_messages(CallRecord& main_record, std::uint64_t budget_ms = kPumpBudgetMs);

// The pump at the end of each observed plug-in call on the main thread. A
// look at the queue is a call into the window system (under Wine a round
// trip to its server, some 20 microseconds): a plug-in that answers
// thousands of quick calls in a row (its parameters listed, or set one by
// one) would spend more time in the looks than in its own code. Within such
// a burst the queue is looked at once a millisecond; a message waits at most
// that much longer than it would, far below any timer's period, and every
// wait of the runner pumps as before.
class CallEndPump {
public:
    // Pumps when a millisecond or more went by since the last pump.
    void after_call(CallRecord& main_record);
    // Whether a pump is due at `now`, a count of `per_second` ticks a
    // second, after the last pump at `pumped_at`.
    bool due(std::int64_t now, std::int64_t per_second) const;
    void pumped_at(std::int64_t now) {
        last_ = now;
        pumped_ = true;
    }

private:
    bool pumped_ = false;
    std::int64_t last_ = 0;
};

}  // namespace quarnel::runner
