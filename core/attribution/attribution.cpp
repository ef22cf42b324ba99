// The rules of whose doing it was, each one function; their words are in
// attribution_texts.cpp.
#include "core/attribution/attribution.h"

#include <algorithm>

namespace quarnel::core {
namespace {

// The runner's threads beside its audio thread used at least this share of
// the processors' time.
constexpr std::uint64_t kBesideAudioTenths = 450;
// A twentieth of one processor's time, in tenths of a per cent of one.
constexpr std::uint64_t kOwnThreadsFloorTenths = 50;
// An outside share that leaves (almost) nothing: every stretch is explained.
constexpr std::uint64_t kFullTenths = 990;
// Half the processors' time busy outside the runner: a busy PC.
constexpr std::uint64_t kBusyOutsideTenths = 500;

std::optional<std::uint64_t> tenths_member(const json::Json& load, std::string_view key) {
    const std::optional<std::int64_t> v = json::get_int64(load, key);
    if (!v || *v < 0 || *v > 1000) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

// Whether CPU time c explains the calls: the thread ran for at least half of
// what they took, or its own time alone reaches the line for every one of
// them.
bool cpu_explains(const CallsRun& t, std::uint64_t c, std::uint64_t line_us) {
    return c * 2 >= t.wall_us || (t.count > 0 && line_us > 0 && c >= t.count * line_us);
}

}  // namespace

// ------------------------------------------------------ the machine's load

std::optional<std::uint64_t> MachineLoad::outside() const {
    if (!read) return std::nullopt;
    // Processes the plug-in started are its side as the runner is, and
    // what they used was not read: the outside share may have been
    // anything down to none, and only that excuses nothing.
    if (plugin_processes > 0) return 0;
    if (!runner) return std::nullopt;
    return busy - std::min(busy, *runner);
}

std::optional<std::uint64_t> MachineLoad::beside_audio() const {
    if (!read || !runner || processors == 0) return std::nullopt;
    const std::uint64_t audio_share = audio ? *audio : 1000 / processors;
    return *runner - std::min(*runner, audio_share);
}

bool MachineLoad::filled_by_runner() const {
    const auto beside = beside_audio();
    const auto left = outside();
    if (!beside || !left || processors < 2) return false;
    // The runner took nearly all that other programs left, and its threads
    // beside the audio thread alone nearly half of every processor's time,
    // or most of what other programs left (a PC already full leaves the
    // plug-in little, and its threads taking that from its own audio thread
    // is the plug-in competing with itself): a plug-in that keeps a few
    // threads busy never reads so, however busy the PC, and one whose
    // threads spin on every processor always does while it gets the
    // processors at all. What the runner's few threads of its own take
    // stays under a twentieth of one processor.
    const std::uint64_t free_of_others = 1000 - *left;
    const bool most_of_what_was_left =
        *beside * 2 > free_of_others && *beside * processors >= kOwnThreadsFloorTenths;
    return *runner * 10 >= free_of_others * 9 && (*beside >= kBesideAudioTenths || most_of_what_was_left);
}

bool MachineLoad::outside_left_no_processor() const {
    const auto o = outside();
    return o && (1000 - *o) * processors < 1000;
}

MachineLoad read_machine_load(const json::Json* load) {
    MachineLoad out;
    if (load == nullptr || !load->is_object()) return out;
    const std::optional<std::int64_t> n = json::get_int64(*load, "processors");
    const auto busy = tenths_member(*load, "busy_tenths");
    if (!n || *n <= 0 || *n > 4096 || !busy) return out;
    out.read = true;
    out.processors = static_cast<std::uint64_t>(*n);
    out.busy = *busy;
    out.runner = tenths_member(*load, "runner_tenths");
    if (const std::optional<std::int64_t> started = json::get_int64(*load, "plugin_processes"); started && *started > 0)
        out.plugin_processes = static_cast<std::uint64_t>(*started);
    if (out.runner) out.audio = tenths_member(*load, "audio_tenths");
    if (out.audio) out.audio = std::min(*out.audio, *out.runner);
    return out;
}

std::uint64_t explained_stretch_permille(std::uint64_t outside) {
    return 1000000 / (1000 - std::min(outside, kFullTenths));
}

StretchLoad load_over(const json::Json& measurements, LoadStretch stretch) {
    const char* member = stretch == LoadStretch::visible ? "visible_load"
                         : stretch == LoadStretch::hidden ? "hidden_load"
                                                          : "load";
    return {read_machine_load(json::find(measurements, member)), stretch};
}

StretchLoad load_over_paced_cycles(const json::Json& realtime, const json::Json& measurements) {
    const MachineLoad paced = read_machine_load(json::find(realtime, "load"));
    if (paced.read) return {paced, LoadStretch::paced_run};
    return load_over(measurements, LoadStretch::test);
}

bool plugin_filled_processors(const StretchLoad& load) { return load.figures.filled_by_runner(); }

StretchShare share_of_stretch(const StretchLoad& load, std::uint64_t work_us, std::uint64_t measured_us) {
    StretchShare s;
    s.explained_us = measured_us;
    if (const std::optional<std::uint64_t> outside = load.figures.outside())
        s.explained_us = std::min(s.explained_us, work_us * explained_stretch_permille(*outside) / 1000);
    s.explained_us = std::max(s.explained_us, work_us);
    // Within a tenth of what the outside explains, the stretch is the
    // machine's.
    s.beyond_outside = measured_us * 10 > s.explained_us * 11;
    return s;
}

bool outside_explains_stretch(const StretchLoad& load, std::uint64_t from_us, std::uint64_t to_us) {
    const std::optional<std::uint64_t> outside = load.figures.outside();
    return outside && from_us * explained_stretch_permille(*outside) / 1000 >= to_us;
}

bool pc_busy_outside(const StretchLoad& load) {
    const std::optional<std::uint64_t> outside = load.figures.outside();
    return !outside || *outside >= kBusyOutsideTenths;
}

bool load_can_hide_drawing(const StretchLoad& load) {
    const MachineLoad& m = load.figures;
    if (!m.read) return true;
    // What the busy share leaves free holds the runner's own share too:
    // where it is not split off, the whole PC's free share is the most
    // other programs can have left.
    const std::uint64_t taken = m.outside().value_or(m.busy);
    return (1000 - std::min<std::uint64_t>(taken, 1000)) * m.processors < 1000;
}

// ------------------------------------------ whether late calls ran or waited

bool cpu_figure_usable(bool known, std::uint64_t step_us) { return known && step_us > 0; }

std::uint64_t cpu_reading_margin(std::uint64_t count, std::uint64_t step_us) {
    std::uint64_t root = 1;
    while (root * root < count) ++root;
    return step_us * root;
}

// Within the margin of the line the figure decides nothing.
RanThrough ran_through(const CallsRun& t, std::uint64_t line_us, std::uint64_t step_us) {
    const std::uint64_t margin = cpu_reading_margin(t.count, step_us);
    const std::uint64_t low = t.cpu_us > margin ? t.cpu_us - margin : 0;
    const std::uint64_t high = t.bounded ? std::min(t.cpu_us + margin, t.wall_upper_us) : t.cpu_us + margin;
    if (cpu_explains(t, low, line_us)) return RanThrough::ran;
    if (!cpu_explains(t, high, line_us)) return RanThrough::waited;
    return RanThrough::unclear;
}

WaitedLateness waited_lateness(std::uint64_t mean_us, std::uint64_t line_us, std::uint64_t outside_mean_us,
                               std::uint64_t work_us) {
    WaitedLateness w;
    w.held_up_us = outside_mean_us > work_us ? outside_mean_us - work_us : 0;
    w.own_mean_us = mean_us > w.held_up_us ? mean_us - w.held_up_us : 0;
    w.plugins = w.own_mean_us > line_us;
    return w;
}

bool waited_late_blocks_are_plugins(const StretchLoad& load, bool stand_in_measured, bool beyond_stand_in) {
    return load.figures.plugin_processes > 0 || (stand_in_measured && beyond_stand_in);
}

bool ran_through_most(bool cpu_known, std::uint64_t cpu_us, std::uint64_t wall_us) {
    return cpu_known && cpu_us * 2 >= wall_us;
}

// ------------------------------------------------- before the plug-in, ours

bool stopped_before_plugin(std::string_view stop_code) {
    return stop_code == "ended_before_plugin" || stop_code == "no_hello";
}

bool crash_is_ours(std::string_view location) { return location == "runner"; }

CrashOwner whose_crash(const CrashFacts& f) {
    if (!crash_is_ours(f.location)) return CrashOwner::plugin;
    if (f.plugin_call_on_thread) return CrashOwner::plugin_call;
    if (f.heap_checked && f.heap_damaged) return CrashOwner::plugin_heap;
    return CrashOwner::ours;
}

bool started_before_plugin_load(const JobProcessStart& p) {
    if (!p.plugin_load_began_ms) return false;
    const std::uint64_t began = *p.plugin_load_began_ms;
    // The notice is taken after the process was created, so a notice before
    // the load's start proves the start before it as well. Both figures and
    // the load's start are cut to whole milliseconds of one clock, so one
    // strictly earlier was earlier before the cut too.
    return (p.created_ms != 0 && p.created_ms < began) || (p.seen_ms != 0 && p.seen_ms < began);
}

OpenAllowance slow_pc_open_allowance(std::uint64_t line_ms, std::uint64_t bare_mean_us) {
    OpenAllowance a;
    a.limit_ms = line_ms;
    if (bare_mean_us <= kUnhurriedBareOpenUs) return a;
    a.limit_ms = (line_ms * bare_mean_us + kUnhurriedBareOpenUs - 1) / kUnhurriedBareOpenUs;
    // However slow the PC read, an opening many times the line is the
    // editor's: the allowance stops where the strictest and the most lenient
    // lines of the levels stand apart.
    if (a.limit_ms > line_ms * kSlowPcOpenFactor) {
        a.limit_ms = line_ms * kSlowPcOpenFactor;
        a.capped = true;
    }
    return a;
}

bool stop_for_pcs_memory(const MemoryStop& s) {
    if (s.outcome != SessionOutcome::guard || s.code != "system_memory") return false;
    // The runner's own use crossed the line when it took at least what was
    // free above the reserve as it started.
    const bool runner_took_it = s.free_at_start > s.reserve && s.used >= s.free_at_start - s.reserve;
    return !runner_took_it;
}

// ------------------------------------------ the plug-in's calls took the time

bool slow_call(std::uint64_t ms) { return ms >= 100; }

void count_slow_call(SlowCalls& calls, std::string_view name, std::uint64_t ms) {
    if (!slow_call(ms)) return;
    ++calls.count;
    calls.total_ms += ms;
    auto at = std::find_if(calls.slowest.begin(), calls.slowest.end(), [ms](const SlowCall& c) { return c.ms < ms; });
    if (at == calls.slowest.end() && calls.slowest.size() >= kSlowestCallsKept) return;
    calls.slowest.insert(at, SlowCall{std::string(name), ms});
    if (calls.slowest.size() > kSlowestCallsKept) calls.slowest.pop_back();
}

json::Json slow_calls_json(const SlowCalls& calls) {
    json::Json slowest = json::Json::array();
    for (const SlowCall& c : calls.slowest) slowest.push_back({{"name", c.name}, {"ms", c.ms}});
    return {{"count", calls.count}, {"total_ms", calls.total_ms}, {"slowest", std::move(slowest)}};
}

std::optional<SlowCalls> read_slow_calls(const json::Json* figures) {
    if (figures == nullptr || !figures->is_object()) return std::nullopt;
    const auto count = json::get_uint64(*figures, "count");
    const auto total = json::get_uint64(*figures, "total_ms");
    const json::Json* slowest = json::find(*figures, "slowest");
    if (!count || !total || slowest == nullptr || !slowest->is_array()) return std::nullopt;
    SlowCalls calls{*count, *total, {}};
    for (const json::Json& c : *slowest) {
        const auto name = c.is_object() ? json::get_string(c, "name") : std::nullopt;
        const auto ms = c.is_object() ? json::get_uint64(c, "ms") : std::nullopt;
        if (!name || !ms) return std::nullopt;
        calls.slowest.push_back(SlowCall{*name, *ms});
    }
    return calls;
}

bool calls_took_the_time(const SlowCalls& calls, std::uint64_t elapsed_ms) {
    return calls.count > 0 && elapsed_ms > 0 && calls.total_ms * 3 >= elapsed_ms;
}

bool ui_thread_kept_blocked(const SlowCalls& handlers) { return handlers.count >= 3; }

// ------------------------------------------------------------------ stops

bool stopped_by_plugin(SessionOutcome outcome) {
    return outcome == SessionOutcome::crashed || outcome == SessionOutcome::hung || outcome == SessionOutcome::guard;
}

bool cut_by_time_limit(SessionOutcome outcome, std::string_view stop_code, bool in_test) {
    return in_test && outcome == SessionOutcome::guard && stop_code == "test_time";
}

bool stop_counts_against_plugin(std::string_view judged_code, bool cut_by_time) {
    return judged_code != "system_memory_low" && !cut_by_time;
}

bool stop_at_tests_own_limit(SessionOutcome outcome, bool in_test, bool test_words_its_limit) {
    return test_words_its_limit && in_test && outcome == SessionOutcome::guard;
}

bool stop_kept_as_reference(bool reference_test, Verdict judged) {
    return reference_test && judged != Verdict::not_run;
}

bool changed_copy_explains_stop(SessionOutcome outcome, bool loaded) {
    switch (outcome) {
    case SessionOutcome::crashed:
    case SessionOutcome::hung:
    case SessionOutcome::guard:
    case SessionOutcome::runner_error: return true;
    case SessionOutcome::completed: return !loaded;
    default: return false;
    }
}

bool copy_change_may_be_plugins(bool plugin_ran, bool contained) { return plugin_ran && !contained; }

bool plugin_code_ran_in_load(const LoadReach& load, bool stopped_by_plugin) {
    if (stopped_by_plugin || load.ok) return true;
    if (!load.answered) return false;
    // ERROR_DLL_INIT_FAILED: the module's own entry point said no.
    constexpr std::uint32_t kEntryPointRefused = 1114;
    return load.failed_step != "LoadLibrary" || load.os_error == kEntryPointRefused;
}

bool copy_change_may_be_plugins(const CopyChangeSeen& seen) {
    if (seen.contained) return false;
    switch (seen.at) {
    case CopyFoundAt::before_load: return false;
    case CopyFoundAt::after_load_step: return seen.plugin_ran_in_load;
    default: return true;
    }
}

}  // namespace quarnel::core
