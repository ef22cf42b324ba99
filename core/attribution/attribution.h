#pragma once
// Whose doing it was. Every verdict that excuses the plug-in, and every one
// that holds something to be its own doing, asks here, from the figures the
// test carries: what was busy outside the plug-in's side (the runner process
// and its Job), whether a late call ran or waited, whether a failure of ours
// came before the plug-in was given anything, and whether a stop was the
// plug-in's or our limit. Each rule is one named function, and the words
// that give its answer are its own: judges and stop rules put those words
// into their messages, and neither read the machine's load nor word an
// excuse themselves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/words/session_outcome.h"
#include "core/words/verdict.h"

namespace quarnel::core {

// ------------------------------------------------------ the machine's load

// The machine's load over a stretch of a test, as the runner read it: the
// busy share of the processors it may use and, read with it, the share the
// runner process itself kept busy. The runner is the plug-in's process: what
// its threads take (the plug-in's own threads among them) is the plug-in's;
// what the PC did outside the plug-in is the busy share less the runner's.
// Only that outside share may excuse the plug-in.
struct MachineLoad {
    bool read = false;  // a busy share was given
    std::uint64_t processors = 0;
    std::uint64_t busy = 0;  // tenths of a per cent of those processors' time
    // The runner's own share, and the audio thread's alone, where read.
    std::optional<std::uint64_t> runner;
    std::optional<std::uint64_t> audio;
    // Processes the plug-in started (from its module's load on), alive in
    // the runner's Job beside it: the plug-in's side too, their CPU unread.
    std::uint64_t plugin_processes = 0;

    // What was busy outside the runner: absent where the runner's own share
    // was not read, so the busy share cannot be split; none where processes
    // the plug-in started ran beside the runner (what they used was not
    // read, so the outside share is known no better than that).
    std::optional<std::uint64_t> outside() const;
    // What the runner's threads beside the audio thread used (at least that
    // much where the audio thread's own figure is missing: it can use one
    // processor at most).
    std::optional<std::uint64_t> beside_audio() const;
    // The runner took nearly every processor other programs left, and its
    // threads beside the audio thread most of that: the plug-in's own
    // threads fill the processors.
    bool filled_by_runner() const;
    // Other programs left less than one processor free on average: a thread
    // of the runner may have waited for a processor through no doing of the
    // plug-in's. False where the outside share is not known.
    bool outside_left_no_processor() const;
};

// The member "load" as the runner writes it ({"processors", "busy_tenths"}
// and the optional "runner_tenths", "audio_tenths" and "plugin_processes");
// not read where it is null, missing or out of shape.
MachineLoad read_machine_load(const json::Json* load);

// The most that a share `outside` (tenths) of the processors kept busy by
// other programs can stretch work that runs on one thread, in thousandths:
// at worst every processor is busy with them for that share of the time
// (and takes precedence over the runner), leaving the thread only the rest,
// 1 / (1 - share). A PC busy from outside all the time explains any stretch.
std::uint64_t explained_stretch_permille(std::uint64_t outside);

// The stretch of a test a load was read over.
enum class LoadStretch {
    test,       // the whole test ("load")
    paced_run,  // the paced runs of a timing test ("load")
    visible,    // while an editor was measured visible ("visible_load")
    hidden,     // while an editor was measured hidden and minimised ("hidden_load")
};

// The load over one stretch, with the words that name the stretch.
struct StretchLoad {
    MachineLoad figures;
    LoadStretch stretch = LoadStretch::test;
};

// The load a test's measurements carry for the stretch.
StretchLoad load_over(const json::Json& measurements, LoadStretch stretch);
// The load over an editor test's paced open-and-close cycles ("realtime"'s
// own "load"), or over the whole test where that was not read.
StretchLoad load_over_paced_cycles(const json::Json& realtime, const json::Json& measurements);

// "PC の負荷: " + the stretch + "、CPU（論理プロセッサー N 個）の X% が使われていた"
// with what of it was outside the runner, or the text that the load could
// not be read.
std::string load_text(const StretchLoad& load);
// The plug-in's own threads filled the processors over the stretch: a
// finding of its own, and what comes of it is never the machine's.
bool plugin_filled_processors(const StretchLoad& load);
// The sentence that they did, with the figures.
std::string filled_processors_text(const StretchLoad& load);

// How far the load outside the runner explains a stretch of work that
// itself runs `work_us` and took `measured_us` on average: the part of the
// measured time it explains (all of it where the load cannot be split, and
// never less than the work), and whether the work took longer by more than
// a tenth beyond that, which only the runner's own threads explain.
struct StretchShare {
    std::uint64_t explained_us = 0;
    bool beyond_outside = false;
};
StretchShare share_of_stretch(const StretchLoad& load, std::uint64_t work_us, std::uint64_t measured_us);
// The load outside the runner is known and can stretch work of `from_us` to
// at least `to_us`.
bool outside_explains_stretch(const StretchLoad& load, std::uint64_t from_us, std::uint64_t to_us);
// The PC may have been busy outside the plug-in's side: half its
// processors' time outside the runner, or a load that cannot be split.
bool pc_busy_outside(const StretchLoad& load);
// The words that say it was, or that how busy cannot be told; empty where
// it was not.
std::string busy_outside_words(const StretchLoad& load);
// The PC's load can hide what an editor draws on ticks of its own timer:
// other programs left it less than one processor free on average, so its
// ticks wait and come fewer, and its figure reads lighter (or moves with
// the others' work) than on a quiet PC. A load not split from the runner's
// own can where the whole PC left less than that free; a load not read may.
bool load_can_hide_drawing(const StretchLoad& load);
// The words that a verdict rests on a figure taken so, with the load, or
// that the load was not read; empty where the load could not hide it.
std::string drawing_figure_on_busy_pc_text(const StretchLoad& load);
// The drawing measured again on a PC that no longer hid it is judged on
// that second figure: the first was the busy PC's.
std::string drawing_judged_on_second_round_text();

// ------------------------------------------ whether late calls ran or waited

// Calls of the audio thread: how many, the least and the most wall time they
// took, and the thread's own CPU time in them, never more than that wall
// time where the most is known.
struct CallsRun {
    std::uint64_t count = 0;
    std::uint64_t wall_us = 0;
    std::uint64_t wall_upper_us = 0;
    std::uint64_t cpu_us = 0;
    bool bounded = true;  // false when the longest have no upper edge
};

// What the thread's own CPU time says of calls over a line: it ran through
// them (the plug-in's own work), it did not run (it waited: the PC held it
// up, or it waited itself), or within the reading's step it tells neither.
enum class RanThrough { ran, waited, unclear };

// The thread's CPU figure is evidence only where the runner read it for
// every call and learnt the step it moves in.
bool cpu_figure_usable(bool known, std::uint64_t step_us);
// One call's reading is off by less than a step, a sum of n readings (whose
// errors are independent and partly cancel) by about the square root of n
// steps.
std::uint64_t cpu_reading_margin(std::uint64_t count, std::uint64_t step_us);
// The thread ran for at least half of what the calls took, or its own time
// alone reaches the line for every one of them (on a loaded PC a call the
// plug-in really spent long in also waits for its turn), as far as the
// reading's step lets the figure decide.
RanThrough ran_through(const CallsRun& calls, std::uint64_t line_us, std::uint64_t step_us);
// The thread ran for at least half the wall time of the calls, where its
// time was read at all.
bool ran_through_most(bool cpu_known, std::uint64_t cpu_us, std::uint64_t wall_us);

// The audio thread waited through the calls that took a paced run's mean
// (`mean_us`) over its line (`line_us`), while something outside the
// plug-in on the same thread and run (the stand-in, working `work_us` of its
// own) took `outside_mean_us` on average. A wait is not stretched by the
// machine as running work is: the most the machine can have added to it is
// what it held that work up by at the same time. The plug-in's mean is its
// mean less that hold-up, and over the line the lateness is its own
// waiting, unless the outside was held up as much.
struct WaitedLateness {
    std::uint64_t held_up_us = 0;   // what the outside was held up by
    std::uint64_t own_mean_us = 0;  // the mean less that
    bool plugins = false;
};
WaitedLateness waited_lateness(std::uint64_t mean_us, std::uint64_t line_us, std::uint64_t outside_mean_us,
                               std::uint64_t work_us);
// Late blocks in whose calls the audio thread waited are the plug-in's
// where something outside it in the same paced run (the stand-in) was held
// up so often no more than chance allows, or where processes the plug-in
// started ran meanwhile (they hold up the stand-in as they hold up the
// plug-in, and what they take is the plug-in's); otherwise the PC's.
bool waited_late_blocks_are_plugins(const StretchLoad& load, bool stand_in_measured, bool beyond_stand_in);
// The sentence that the thread waited in the calls over the line
// (`lead`: what took how long), what the outside was held up by, and the
// mean without it: the plug-in's own waiting.
std::string waited_own_text(const CallsRun& calls, const WaitedLateness& w, std::uint64_t work_us,
                            std::uint64_t period_us, std::uint64_t line_pct);
// Late blocks the thread waited through that the stand-in's explain not
// (the plug-in's own waiting), or while processes it started ran.
std::string waited_late_blocks_text(const StretchLoad& load, const CallsRun& calls);

// Why calls over a line are not the plug-in's: the thread did not run
// through them (or, its time unread, they came once).
std::string waited_text(bool cpu_known, const CallsRun& calls);
// A reading within a step or two of the line: only repetition decides.
std::string cpu_step_unclear_text(const CallsRun& calls, std::uint64_t step_us);
// A figure read without the step it moves in (an older runner's).
std::string cpu_step_unknown_text();
// Calls held the plug-in's because they repeat, their own time unclear.
std::string decided_by_repeat_text(std::uint64_t step_us);
// Why the thread's own time in late calls leaves their count to be weighed:
// read within its step, read without a known step, or not read.
std::string cpu_undecided_text(bool usable, bool known, std::uint64_t cpu_us, std::uint64_t step_us);

// How the audio thread spent the late calls of an editor test, and whether
// the PC left it no processor while it did not run: then a wait for a lock
// the editor's side held and a wait for a processor cannot be told apart.
struct LateCallWait {
    bool crowded = false;
    std::string how;  // begins with "。" where anything is said
};
LateCallWait late_call_wait(const StretchLoad& load, bool cpu_known, std::uint64_t cpu_us, std::uint64_t wall_us);

// A mean over a line only by a stretch that the PC's load or the plug-in's
// own waiting explains alike: the words that leave it undecided.
std::string stretched_or_waited_text(const StretchLoad& load);
// "実行役（プラグインを動かすプロセス）の外の負荷で説明がつくのは平均 X まで".
std::string outside_explains_up_to_text(std::uint64_t explained_us);
// What a stretch grew by beyond that grew inside the runner: the plug-in's.
std::string inside_runner_text(const StretchLoad& load);
// A stand-in held up beyond what the outside load explains (by the plug-in's
// own threads): its late blocks are no measure of the machine.
std::string stand_in_no_measure_text(const StretchLoad& load);
// What chance and the PC's load make of the difference between the
// plug-in's late blocks and a stand-in's.
std::string stand_in_difference_text(const StretchLoad& load, bool beyond_chance);
// The runner's CPU beyond the audio thread's core and its pacing ran on
// threads the plug-in started: its own, never the PC's.
std::string plugins_other_threads_text(std::uint64_t beyond_tenths);

// ------------------------------------------------------ whom it is put down to

// Who a finding could be put down to.
enum class Party { plugin, editor, state };

// "ので、<party>のせいとはしない": what is said before it is why the finding
// is not the party's.
std::string not_put_down_to(Party party);
// "。この PC の負荷なので、プラグインのせいとはしない".
std::string put_down_to_pc_load();
// "<party>のせいではない".
std::string not_doing_of(Party party);
// "この PC の負荷でも起きる": a finding the PC's load can give as well.
std::string pc_load_could_do_it();
// "。プラグインが自分のスレッドで CPU を埋めていたので、この PC の負荷とはしない":
// late blocks while the plug-in's threads filled the processors.
std::string filled_not_pc_load_text();
// "Quarnel の側の誤り: " + what: the runner did not keep to its own rules.
std::string our_error_text(std::string_view what);
// What a frame of ours that could not be made is put down to, said after
// what the runner's objects did meanwhile: our own failure, or which of the
// plug-in and us cannot be told.
std::string taken_as_our_failure_text();
std::string plugin_or_our_failure_undecided_text();

// ------------------------------------------------- before the plug-in, ours

// What of the plug-in had happened when a failure of ours came.
enum class PluginStage {
    not_called,  // loaded, never called
    not_loaded,  // not loaded yet
};
// "プラグインを呼ぶ前なので、プラグインのせいではない" and "…読み込む前…".
std::string before_plugin_text(PluginStage stage);
// A runner that stopped before the plug-in was given anything (it ended
// before any command, or never said hello): never the plug-in's.
bool stopped_before_plugin(std::string_view stop_code);
// A crash the crash record places in the runner's own code is ours,
// whatever the plug-in was doing.
bool crash_is_ours(std::string_view location);
// The crash of ours in words: the crash, where, and what the plug-in was
// doing then.
std::string crash_of_ours_text(std::string_view message, std::string_view where, std::string_view call);

// What the crash record told of a crash besides where it came from.
struct CrashFacts {
    std::string_view location;  // "runner", "plugin", "other" or "unknown"
    // The faulting thread was inside a call into the plug-in's own code.
    bool plugin_call_on_thread = false;
    std::string_view call;
    // The process's heaps were checked (after a call outside the contract,
    // or at the crash), and found damaged; `heap_call` names the call after
    // which they were, empty where the check at the crash found it.
    bool heap_checked = false;
    bool heap_damaged = false;
    std::string_view heap_call;
};
enum class CrashOwner {
    plugin,          // the fault came outside our code
    plugin_call,     // in our code, under a plug-in call on the faulting thread
    plugin_heap,     // in our code, with the heaps the plug-in damaged
    ours,            // in our code, no plug-in call in progress, heaps not damaged
};
// A crash in our own code is the plug-in's where its call was in progress on
// the faulting thread (it handed us what we faulted on, or called us from
// inside) or the heaps were found damaged (it wrote past a buffer, and the
// process faulted where the heap was next used); ours only otherwise.
CrashOwner whose_crash(const CrashFacts& facts);
// Why a crash in our code is the plug-in's, begun with "。".
std::string plugins_crash_in_our_code_text(const CrashFacts& facts);
// For a crash of ours: what the heap check said, begun with "。" (nothing
// where the heaps were checked and sound).
std::string heap_unchecked_text(const CrashFacts& facts);

// A process that came up in the runner's Job, with when it was created and
// when the Job's notice of it was taken (system time in milliseconds, 0
// where not read), and when the runner began to load the plug-in's module
// (taken before the load, so the plug-in cannot move it; absent where the
// load never began).
struct JobProcessStart {
    std::uint64_t created_ms = 0;
    std::uint64_t seen_ms = 0;
    std::optional<std::uint64_t> plugin_load_began_ms;
};
// It started before the plug-in's module was loaded (the runner's own start
// brings up such processes, Wine's desktop program among them): not the
// plug-in's. Either time strictly earlier than the load's start proves it;
// where neither does, or the load's start is not known, it is counted.
bool started_before_plugin_load(const JobProcessStart& process);
// What is said of the processes left out so: `list` names them with their
// counts.
std::string started_before_plugin_load_text(std::string_view list);

// ------------------------------------------------------ the machine's pace

// A bare window of the runner's own (frame and plain child, sized, shown,
// painted) opens within this on an unhurried PC.
inline constexpr std::uint64_t kUnhurriedBareOpenUs = 10000;
// How long an editor may take to open here: the line, grown in the measure
// that bare windows of the runner's own, opened before the plug-in's module
// was loaded, took longer than on an unhurried PC; never more than
// `kSlowPcOpenFactor` times the line, however slow the PC read.
inline constexpr std::uint64_t kSlowPcOpenFactor = 4;
struct OpenAllowance {
    std::uint64_t limit_ms = 0;
    bool capped = false;  // the PC read slower than the ceiling allows for
};
OpenAllowance slow_pc_open_allowance(std::uint64_t line_ms, std::uint64_t bare_mean_us);
// The words that the allowance stopped at its ceiling.
std::string open_allowance_capped_text(std::uint64_t line_ms);

// A stop on the guard of the PC's free memory.
struct MemoryStop {
    SessionOutcome outcome = SessionOutcome::completed;
    std::string_view code;
    std::uint64_t free_at_start = 0;  // free memory when the runner started
    std::uint64_t reserve = 0;        // what the guard leaves free
    std::uint64_t used = 0;           // the runner's Job's peak
};
// The runner used less than the free memory above the reserve: other
// programs took the PC's memory, not the plug-in.
bool stop_for_pcs_memory(const MemoryStop& stop);
// The sentence that it was so, with the two figures.
std::string pcs_memory_text(std::string_view used, std::string_view free_at_start);

// ------------------------------------------ the plug-in's calls took the time

// A call of the plug-in's seen running, and how long it had run when it was
// last seen (at least that long, then).
struct SlowCall {
    std::string name;
    std::uint64_t ms = 0;
};
// The plug-in's calls over a stretch that ran long enough to hold their
// caller up on their own (`slow_call`): how many, what they took together
// and the slowest, slowest first.
struct SlowCalls {
    std::uint64_t count = 0;
    std::uint64_t total_ms = 0;
    std::vector<SlowCall> slowest;
};
// The figures as a test's measurements carry them: {"count", "total_ms",
// "slowest": [{"name", "ms"}]}; not read where out of that shape.
json::Json slow_calls_json(const SlowCalls& calls);
std::optional<SlowCalls> read_slow_calls(const json::Json* figures);
// How many of the slowest calls are kept.
inline constexpr std::size_t kSlowestCallsKept = 3;
// A call this long holds its caller up by itself: a tenth of a second on a
// host's UI thread is a stall people see, and far beyond what a busy PC
// makes of a call whose own work is short.
bool slow_call(std::uint64_t ms);
// Adds a call to the figures where it is slow.
void count_slow_call(SlowCalls& calls, std::string_view name, std::uint64_t ms);
// The plug-in's slow calls took the time of a stretch of `elapsed_ms`:
// together at least a third of it. Each call is seen only for part of its
// run (at least what it had run when last seen), so a stretch spent in such
// calls end to end reads from about a third upwards; work of ours between
// short calls never reads so, however slow the PC.
bool calls_took_the_time(const SlowCalls& calls, std::uint64_t elapsed_ms);
// The finding that they did: how far the stretch got (`progress`, where
// told) and the slowest calls, with the figures.
// `lead` is said first (what cut the stretch, where anything did).
std::string calls_took_the_time_text(std::string_view lead, const SlowCalls& calls, std::uint64_t elapsed_ms,
                                     const std::optional<std::string>& progress);

// The editor kept the UI thread blocked: its window handlers (timers,
// drawing) held the thread up a tenth of a second or more, again and again
// (three times at least: one slow paint as it opens is no pattern). Each
// handler returned, so it is no hang.
bool ui_thread_kept_blocked(const SlowCalls& handlers);
// The finding with the figures: how often, for how long, the longest, and
// how many messages the thread answered in all.
std::string ui_thread_blocked_text(const SlowCalls& handlers, std::uint64_t dispatched);

// ------------------------------------------------------------------ stops

// The plug-in stopped its session: it crashed, hung or crossed a guard.
bool stopped_by_plugin(SessionOutcome outcome);
// Our time limit cut a test still working: it judges nothing.
bool cut_by_time_limit(SessionOutcome outcome, std::string_view stop_code, bool in_test);
// A stop the plug-in's groups answer for: neither the PC's memory nor our
// time limit.
bool stop_counts_against_plugin(std::string_view judged_code, bool cut_by_time);
// A guard's stop whose limit the test itself reaches by design (how many
// editors this machine holds): a warning with the test's own words.
bool stop_at_tests_own_limit(SessionOutcome outcome, bool in_test, bool test_words_its_limit);
// A stop in a test that only records keeps a record, unless nothing of it
// was judged.
bool stop_kept_as_reference(bool reference_test, Verdict judged);
// The words for a test our time limit cut: how far it got, and that it was
// not judged. `progress` is how far the test got, where it told.
std::string cut_by_time_text(std::string_view stop_message, const std::optional<std::string>& progress);

// The copy the session loads changed while it ran. A load that failed or a
// session that stopped is what such a change makes of it: not the plug-in's.
bool changed_copy_explains_stop(SessionOutcome outcome, bool loaded);
// Outside the AppContainer, a plug-in that ran may have written its own
// bundle; otherwise the change is not its doing.
bool copy_change_may_be_plugins(bool plugin_ran, bool contained);

// How far the plug-in's load got in a session: whether its step answered,
// and for a load that failed, the runner's step it failed in ("LoadLibrary",
// "InitDll", "GetPluginFactory", ...) with the OS number of a failed
// LoadLibrary.
struct LoadReach {
    bool answered = false;
    bool ok = false;
    std::string_view failed_step;
    std::uint32_t os_error = 0;
};
// The plug-in's own code ran in its load: the load went through, failed
// after the module was mapped (its InitDll, its factory), or the module's
// entry point refused it (1114); or the plug-in stopped the session in it.
// A LoadLibrary the system refused (a module of another build or machine,
// 193; a DLL missing, 126) ran none of it: the plug-in was never loaded.
bool plugin_code_ran_in_load(const LoadReach& load, bool stopped_by_plugin);

// When a session first found our copy changed: as the load was to be sent
// (the plug-in not loaded yet), as its load ended, or once it was loaded
// (after a test began, or at the session's end).
enum class CopyFoundAt { before_load, after_load_step, while_loaded };
struct CopyChangeSeen {
    CopyFoundAt at = CopyFoundAt::before_load;
    bool plugin_ran_in_load = false;  // plugin_code_ran_in_load of the session
    bool contained = false;
};
// The change may be the plug-in writing its own bundle: it was found once
// the plug-in's code had run in a session outside the AppContainer. A copy
// found changed before the plug-in was loaded, or in a session whose load
// the system refused, is ours.
bool copy_change_may_be_plugins(const CopyChangeSeen& seen);
// The finding of a plug-in that wrote its own bundle while a test of it ran
// (`while` names the session and the stretch), with what changed.
std::string own_bundle_written_text(std::string_view change, std::string_view while_running);

}  // namespace quarnel::core
