// deep.random-calls on the runner: fresh instances driven through the
// seeded call sequences that the supervisor regenerates on its side. The
// test only carries the calls out and records what the plug-in refused,
// what could not be done and where trouble first showed in each sequence.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/suite_driver/random_calls.h"
#include "suite/editor_kit.h"
#include "suite/editor_window.h"
#include "suite/signals.h"
#include "suite/state_shared.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {

using json::Json;
using core::vst3::kResultOk;
using core::RandomCallStep;
using core::RandomCallStepKind;

namespace {

constexpr std::string_view kEditorTitle = "Plugin Quarnel — でたらめな順番の呼び出し（テスト中。操作しないでください）";
constexpr std::string_view kStateContext = "でたらめな順番の呼び出し";
constexpr std::uint64_t kMaxSequences = 8;
constexpr std::uint64_t kMaxLength = 1000;

struct RandomCallRecord {
    std::uint64_t sequence = 0;
    std::uint64_t calls = 0;
    std::string ended = "done";
    std::uint64_t ended_at = 0;
    std::string unusable_kind;
    std::int64_t peak_cdb = -20000;
    std::uint64_t peak_position = 0;
    std::uint64_t non_finite = 0;
    std::uint64_t non_finite_position = 0;
    std::uint64_t process_failures = 0;
    std::uint64_t failure_position = 0;
    std::int64_t failure_result = 0;
    std::uint64_t unwritten = 0;
    std::uint64_t unwritten_position = 0;
};

using KindCounts = std::map<std::string, std::uint64_t>;

struct PendingChange {
    std::uint32_t id = 0;
    double value = 0.0;
};

// What the whole test keeps.
struct RunTotals {
    std::uint64_t calls = 0;
    std::uint64_t skipped = 0;
    std::uint64_t double_unsupported = 0;
    std::uint64_t mismatched = 0;
    KindCounts refused;
    KindCounts unavailable;
    // Editor openings left out: their closing would reach a call that
    // already hung in this run.
    std::uint64_t editor_left_out = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> time_limit;
    EvidenceCase evidence;
};

// What one running sequence keeps.
struct SequenceState {
    TestContext& context;
    RunTotals& totals;
    RandomCallRecord& record;
    PluginInstance& instance;
    Renderer& renderer;
    std::uint64_t sequence = 0;
    core::RandomCallParameters parameters;
    std::optional<RenderSetup> current;
    std::optional<bool> double_supported;
    SavedState kept;
    bool has_kept = false;
    std::vector<PendingChange> pending;
    OpenEditor editor;
};

void count_random_call_kind(KindCounts& counts, RandomCallStepKind kind) {
    ++counts[std::string(core::random_call_step_name(kind))];
}

core::ParameterInfo core_parameter(const ParameterInfo& p) {
    core::ParameterInfo c;
    c.id = p.id;
    c.title = p.title;
    c.short_title = p.short_title;
    c.units = p.units;
    c.step_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count, INT32_MIN, INT32_MAX));
    c.default_normalized = p.default_normalized;
    c.unit_id = static_cast<std::int32_t>(p.unit_id);
    c.flags = static_cast<std::uint32_t>(p.flags);
    return c;
}

RenderSetup random_setup(double rate, std::int32_t max_block, bool double_precision) {
    RenderSetup s;
    s.sample_rate = rate;
    s.max_block = max_block;
    s.parameter_slots = 64;
    s.double_precision = double_precision;
    return s;
}

// What became of an opening: the runner's own frame could not be made (no
// step of the plug-in's was tried), the plug-in refused, or it opened.
enum class RandomOpen { no_frame, refused, opened };

RandomOpen open_random_call_editor(SequenceState& s) {
    OpenEditor& pair = s.editor;
    pair.release();
    pair.window = s.context.desk->open_window(kEditorTitle, 0);
    if (!pair.window) return RandomOpen::no_frame;
    adapters::vst3::StepFailure failure;
    PluginEditor editor = s.instance.create_editor(pair.window.get(), failure);
    if (!editor) {
        pair.release();
        return RandomOpen::refused;
    }
    pair.editor = std::make_unique<PluginEditor>(std::move(editor));
    bool attached = false;
    if (pair.editor->is_platform_type_supported()) {
        EditorSize size{0, 0};
        const bool size_ok = pair.editor->get_size(size) == kResultOk && is_valid_editor_size(size);
        pair.window->resize(size_ok ? size : EditorSize{640, 480});
        attached = pair.editor->attached(pair.window->native_handle()) == kResultOk;
    }
    if (!attached) {
        pair.editor->close();
        pair.release();
        return RandomOpen::refused;
    }
    pair.window->show();
    s.context.desk->pump_for(30);
    return RandomOpen::opened;
}

void close_random_call_editor(TestContext& context, OpenEditor& pair) {
    close_editor(pair);
    if (context.desk != nullptr) context.desk->pump_for(10);
}

void run_random_process_step(SequenceState& s, const RandomCallStep& step, std::uint64_t i) {
    const bool flush = step.kind == RandomCallStepKind::flush;
    const double rate = s.current ? s.current->sample_rate : 48000.0;
    const std::uint32_t max_block = s.current ? static_cast<std::uint32_t>(s.current->max_block) : 512;
    const std::uint32_t n = std::min(max_block, step.block_samples);
    const std::size_t total = flush ? 0 : static_cast<std::size_t>(n) * step.blocks;
    Signal signal;
    if (!flush) {
        if (step.signal == core::RandomCallSignal::pink_noise)
            signal = pink_noise_signal(total, -18.0, (s.sequence << 32) ^ s.context.seed ^ i);
        else if (step.signal == core::RandomCallSignal::sine)
            signal = sine_signal(total, rate, 1000.0, -12.0);
        else
            signal = silence_signal(total);
    }
    const BusSignals inputs = main_bus_signal(s.renderer.input_buses(), signal);
    std::vector<RenderEvent> events;
    const std::uint64_t at = s.renderer.position();
    for (const PendingChange& p : s.pending) events.push_back({at, p.id, p.value});
    s.pending.clear();
    for (const core::RandomParameterChange& c : step.changes) {
        if (c.parameter >= s.parameters.movable.size()) {
            ++s.totals.mismatched;
            continue;
        }
        const std::uint32_t id = s.parameters.movable[c.parameter].id;
        const double value = c.value / 1000.0;
        s.instance.set_param_normalized(id, value);
        const std::uint64_t offset = flush ? 0 : std::min<std::uint64_t>(c.offset, total - 1);
        events.push_back({at + offset, id, value});
    }
    const std::vector<std::int32_t> blocks =
        flush ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>(step.blocks, static_cast<std::int32_t>(n));
    const RenderStats before = s.renderer.stats();
    s.renderer.render(inputs, blocks, events);
    const RenderStats& after = s.renderer.stats();
    RandomCallRecord& r = s.record;
    if (after.process_failures > before.process_failures) {
        if (r.process_failures == 0) {
            r.failure_position = i;
            r.failure_result = after.first_failure_result;
        }
        r.process_failures += after.process_failures - before.process_failures;
    }
    if (after.unwritten_samples > before.unwritten_samples) {
        if (r.unwritten == 0) r.unwritten_position = i;
        r.unwritten += after.unwritten_samples - before.unwritten_samples;
    }
    if (total == 0) return;
    const OutputCheck check = check_first_samples(s.renderer.outputs(), total);
    if (check.non_finite > 0) {
        if (r.non_finite == 0) r.non_finite_position = i;
        r.non_finite += check.non_finite;
        if (!s.totals.evidence.present)
            s.totals.evidence = EvidenceCase(rate, std::to_string(s.sequence) + " 本めの " + std::to_string(i) + " 番め",
                                             inputs, s.renderer.outputs());
    }
    const std::int64_t peak = to_cdb(check.peak);
    if (peak > r.peak_cdb) {
        r.peak_cdb = peak;
        r.peak_position = i;
    }
}

// Queues a parameter set outside processing so the next render carries it too.
void set_and_queue(SequenceState& s, std::uint32_t id, double value) {
    s.instance.set_param_normalized(id, value);
    s.pending.push_back({id, value});
}

// False when the step made the instance unusable.
bool carry_out(SequenceState& s, const RandomCallStep& step, std::uint64_t i) {
    switch (step.kind) {
        case RandomCallStepKind::setup: {
            bool use_double = false;
            if (step.double_precision) {
                if (!s.double_supported) s.double_supported = s.instance.can_process_64bit();
                if (*s.double_supported)
                    use_double = true;
                else
                    ++s.totals.double_unsupported;
            }
            const RenderSetup wanted =
                random_setup(step.sample_rate, static_cast<std::int32_t>(step.max_block), use_double);
            if (s.renderer.prepare(wanted)) {
                s.current = wanted;
                return true;
            }
            count_random_call_kind(s.totals.refused, step.kind);
            const RenderSetup fallback = s.current ? *s.current : random_setup(48000.0, 512, false);
            if (!s.renderer.prepare(fallback)) return false;
            s.current = fallback;
            return true;
        }
        case RandomCallStepKind::activate:
            if (s.renderer.activate()) return true;
            count_random_call_kind(s.totals.refused, step.kind);
            return false;
        case RandomCallStepKind::deactivate: s.renderer.reset(); return true;
        case RandomCallStepKind::start_processing: s.renderer.set_processing(true); return true;
        case RandomCallStepKind::stop_processing: s.renderer.set_processing(false); return true;
        case RandomCallStepKind::process:
        case RandomCallStepKind::flush: run_random_process_step(s, step, i); return true;
        case RandomCallStepKind::set_parameter:
            if (step.parameter < s.parameters.movable.size())
                s.instance.set_param_normalized(s.parameters.movable[step.parameter].id, step.value / 1000.0);
            else
                ++s.totals.mismatched;
            return true;
        case RandomCallStepKind::save_state: {
            SavedState saved = save_state(s.instance);
            if (saved.component_result == 0) {
                s.kept = std::move(saved);
                s.has_kept = true;
            } else {
                count_random_call_kind(s.totals.refused, step.kind);
            }
            return true;
        }
        case RandomCallStepKind::load_state: {
            if (!s.has_kept) {
                count_random_call_kind(s.totals.unavailable, step.kind);
                return true;
            }
            if (s.instance.set_component_state(s.kept.component_state, kStateContext) != 0)
                count_random_call_kind(s.totals.refused, step.kind);
            if (s.instance.has_controller() && !s.instance.single_component()) {
                s.instance.set_controller_component_state(s.kept.component_state, kStateContext);
                if (s.kept.has_controller_state && s.kept.controller_result == 0)
                    s.instance.set_controller_state(s.kept.controller_state, kStateContext);
            }
            return true;
        }
        case RandomCallStepKind::program: {
            if (!s.parameters.program) {
                ++s.totals.mismatched;
                return true;
            }
            const std::int32_t steps = s.parameters.program->step_count;
            const double value = steps < 1 ? 0.0 : std::min(static_cast<double>(step.program) / steps, 1.0);
            set_and_queue(s, s.parameters.program->id, value);
            return true;
        }
        case RandomCallStepKind::bypass:
            if (!s.parameters.bypass)
                ++s.totals.mismatched;
            else
                set_and_queue(s, s.parameters.bypass->id, step.bypass_on ? 1.0 : 0.0);
            return true;
        case RandomCallStepKind::open_editor:
            // A frame of the runner's own that cannot be made is the
            // machine's, never counted as the plug-in's refusal.
            if (!s.context.known_editor_hang.empty()) {
                ++s.totals.editor_left_out;
            } else if (s.context.desk == nullptr) {
                count_random_call_kind(s.totals.unavailable, step.kind);
            } else {
                const RandomOpen opened = open_random_call_editor(s);
                if (opened == RandomOpen::no_frame) count_random_call_kind(s.totals.unavailable, step.kind);
                if (opened == RandomOpen::refused) count_random_call_kind(s.totals.refused, step.kind);
            }
            return true;
        case RandomCallStepKind::close_editor:
            if (!s.editor.window && !s.editor.editor)
                count_random_call_kind(s.totals.unavailable, step.kind);
            else
                close_random_call_editor(s.context, s.editor);
            return true;
    }
    return true;
}

Json random_call_record_value(const RandomCallRecord& r) {
    Json o = Json::object();
    o["sequence"] = json_count(r.sequence);
    o["calls"] = json_count(r.calls);
    o["ended"] = r.ended;
    o["ended_at"] = json_count(r.ended_at);
    o["unusable_kind"] = r.unusable_kind.empty() ? Json(nullptr) : Json(r.unusable_kind);
    o["peak_cdb"] = r.peak_cdb;
    o["peak_position"] = json_count(r.peak_position);
    o["non_finite"] = json_count(r.non_finite);
    o["non_finite_position"] = json_count(r.non_finite_position);
    o["process_failures"] = json_count(r.process_failures);
    o["failure_position"] = json_count(r.failure_position);
    o["failure_result"] = r.failure_result;
    o["unwritten"] = json_count(r.unwritten);
    o["unwritten_position"] = json_count(r.unwritten_position);
    return o;
}

Json random_call_counts_value(const KindCounts& counts) {
    Json o = Json::object();
    for (const auto& [name, count] : counts) o[name] = json_count(count);  // std::map: ascending byte order
    return o;
}

}  // namespace

TestOutput run_deep_random_calls(TestContext& context) {
    TestReport report(context, test_id::kDeepRandomCalls);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t S = std::clamp<std::uint64_t>(context.counts.random_call_sequences, 1, kMaxSequences);
    const std::uint64_t L = std::clamp<std::uint64_t>(context.counts.random_call_length, 1, kMaxLength);
    const std::uint64_t budget = context.counts.random_calls_budget_ms;
    std::optional<core::RandomCallCaps> caps = context.random_calls;
    RunTotals totals;
    Json ran = Json::array();
    const auto step_report = [&](std::uint64_t k, std::string_view label) {
        if (context.step) context.step(k, S, label);
    };
    for (std::uint64_t k = 1; k <= S && !report.has_failure(); ++k) {
        if (in_skip_list(context, k)) {
            ++totals.skipped;
            continue;
        }
        if (elapsed_ms(start) > budget) {
            totals.time_limit = {k, 0};
            break;
        }
        step_report(k, "start");
        RandomCallRecord record;
        record.sequence = k;
        rig::Rig rig(context, report);
        if (!rig.open()) {
            record.ended = "create_failed";
            ran.push_back(random_call_record_value(record));
            break;
        }
        PluginInstance& instance = *rig.instance();
        std::vector<core::ParameterInfo> listed;
        for (const ParameterInfo& p : instance.parameters()) listed.push_back(core_parameter(p));
        SequenceState s{context, totals, record, instance, *rig.renderer(), k,
                        core::select_random_call_parameters(listed, context.skip_parameters)};
        if (!caps) caps = core::make_random_call_caps(s.parameters, false);
        const auto steps = core::generate_random_call_sequence(context.seed, k, L, *caps);
        s.kept = save_state(instance);
        s.has_kept = s.kept.component_result == 0;
        bool time_limited = false;
        for (std::uint64_t i = 1; i <= L; ++i) {
            if (elapsed_ms(start) > budget) {
                record.ended = "time_limited";
                record.ended_at = i;
                totals.time_limit = {k, i};
                time_limited = true;
                break;
            }
            step_report(k, core::random_call_position_name(i));
            ++record.calls;
            ++totals.calls;
            if (!carry_out(s, steps[i - 1], i)) {
                record.ended = "unusable";
                record.ended_at = i;
                record.unusable_kind = std::string(core::random_call_step_name(steps[i - 1].kind));
                break;
            }
        }
        step_report(k, "cleanup");
        close_random_call_editor(context, s.editor);
        rig.close();
        ran.push_back(random_call_record_value(record));
        if (time_limited) break;
    }
    const core::RandomCallCaps final_caps = caps.value_or(core::RandomCallCaps{});
    Json& m = report.measurements;
    m["sequences"] = json_count(S);
    m["length"] = json_count(L);
    m["total"] = json_count(S);
    m["budget_ms"] = json_count(budget);
    Json c = Json::object();
    c["editor"] = final_caps.editor;
    c["bypass"] = final_caps.bypass;
    c["program_steps"] = final_caps.program_steps;
    c["movable"] = final_caps.movable;
    m["caps"] = std::move(c);
    m["caps_given"] = context.random_calls.has_value();
    m["skipped"] = json_count(totals.skipped);
    if (totals.time_limit) {
        Json t = Json::object();
        t["sequence"] = json_count(totals.time_limit->first);
        t["position"] = json_count(totals.time_limit->second);
        m["time_limited"] = std::move(t);
    } else {
        m["time_limited"] = nullptr;
    }
    m["calls"] = json_count(totals.calls);
    m["ran"] = std::move(ran);
    m["refused"] = random_call_counts_value(totals.refused);
    m["unavailable"] = random_call_counts_value(totals.unavailable);
    m["double_unsupported"] = json_count(totals.double_unsupported);
    m["mismatched"] = json_count(totals.mismatched);
    if (!context.known_editor_hang.empty()) {
        Json left_out = Json::object();
        left_out["call"] = context.known_editor_hang;
        left_out["open_editor"] = json_count(totals.editor_left_out);
        m["editor_left_out"] = std::move(left_out);
    }
    TestOutput out;
    report.finish(out, totals.evidence);
    return out;
}
const TestRegistration registered_deep_random_calls{test_id::kDeepRandomCalls, &run_deep_random_calls};

}  // namespace quarnel::suite
