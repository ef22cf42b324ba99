// The one generator of the random call sequences. Compiled into the
// supervisor and the runner alike: any change to the table, the stream or
// the order of draws changes what both sides believe a sequence holds, so
// they must stay the same program text.
#include <algorithm>
#include <charconv>

#include "core/suite_driver/random_calls.h"
#include "core/vst3/vst3_edit_controller.h"

namespace quarnel::core {
namespace {

using core::vst3::ParameterFlags::kCanAutomate;
using core::vst3::ParameterFlags::kIsBypass;
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;
constexpr std::size_t kMaxMovable = kMaxRandomCallMovable;
constexpr std::uint32_t kMaxProgramSteps = kMaxRandomCallProgramSteps;

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kSequenceMix = 0xD1B54A32D192ED03ull;
constexpr std::uint64_t kSalt = 0x524E4443ull;  // "RNDC"

constexpr std::uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr std::uint32_t kMaxBlocks[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr std::uint32_t kBlockSamples[] = {1, 32, 64, 128, 256, 512, 1024, 2048, 4096};

struct Stream {
    std::uint64_t state;
    std::uint64_t draw() {
        state += kGolden;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

enum class Lifecycle { fresh, set_up, active, processing };

struct Generation {
    Stream stream;
    const RandomCallCaps& caps;
    Lifecycle lifecycle = Lifecycle::fresh;
    std::uint32_t max_block = 0;
    bool bypass_on = false;
    bool editor_open = false;

    bool available(RandomCallStepKind kind) const {
        switch (kind) {
            case RandomCallStepKind::setup: return lifecycle == Lifecycle::fresh || lifecycle == Lifecycle::set_up;
            case RandomCallStepKind::activate: return lifecycle == Lifecycle::set_up;
            case RandomCallStepKind::deactivate:
            case RandomCallStepKind::start_processing: return lifecycle == Lifecycle::active;
            case RandomCallStepKind::stop_processing:
            case RandomCallStepKind::process:
            case RandomCallStepKind::flush: return lifecycle == Lifecycle::processing;
            case RandomCallStepKind::set_parameter: return caps.movable > 0;
            case RandomCallStepKind::save_state:
            case RandomCallStepKind::load_state: return true;
            case RandomCallStepKind::program: return caps.program_steps > 0;
            case RandomCallStepKind::bypass: return caps.bypass;
            case RandomCallStepKind::open_editor: return caps.editor && !editor_open;
            case RandomCallStepKind::close_editor: return caps.editor && editor_open;
        }
        return false;
    }
};

void add_random_parameter_changes(Generation& g, RandomCallStep& step, std::uint64_t count, std::uint64_t range) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (g.caps.movable == 0) break;
        RandomParameterChange c;
        c.parameter = static_cast<std::uint32_t>(g.stream.draw() % g.caps.movable);
        c.value = static_cast<std::uint32_t>(g.stream.draw() % 1001);
        c.offset = range > 0 ? static_cast<std::uint32_t>(g.stream.draw() % range) : 0;
        step.changes.push_back(c);
    }
    std::stable_sort(step.changes.begin(), step.changes.end(),
                     [](const RandomParameterChange& a, const RandomParameterChange& b) { return a.offset < b.offset; });
}

RandomCallStep next_step(Generation& g) {
    std::uint64_t sum = 0;
    for (const RandomCallStepKindRow& row : random_call_step_kinds)
        if (g.available(row.kind)) sum += row.weight;
    std::uint64_t r = g.stream.draw() % sum;
    RandomCallStep step;
    for (const RandomCallStepKindRow& row : random_call_step_kinds) {
        if (!g.available(row.kind)) continue;
        if (row.weight > r) {
            step.kind = row.kind;
            break;
        }
        r -= row.weight;
    }
    switch (step.kind) {
        case RandomCallStepKind::setup:
            step.sample_rate = kRates[g.stream.draw() % 6];
            step.max_block = kMaxBlocks[g.stream.draw() & 7];
            step.double_precision = (g.stream.draw() & 1) != 0;
            g.lifecycle = Lifecycle::set_up;
            g.max_block = step.max_block;
            break;
        case RandomCallStepKind::process: {
            std::vector<std::uint32_t> candidates;
            for (std::uint32_t b : kBlockSamples)
                if (b <= g.max_block) candidates.push_back(b);
            if (std::find(candidates.begin(), candidates.end(), g.max_block) == candidates.end())
                candidates.push_back(g.max_block);
            step.block_samples = candidates[g.stream.draw() % candidates.size()];
            step.blocks = static_cast<std::uint32_t>(g.stream.draw() & 3) + 1;
            step.signal = static_cast<RandomCallSignal>(g.stream.draw() % 3);
            const std::uint64_t count = g.stream.draw() & 3;
            add_random_parameter_changes(g, step, count, static_cast<std::uint64_t>(step.blocks) * step.block_samples);
            break;
        }
        case RandomCallStepKind::flush:
            add_random_parameter_changes(g, step, g.stream.draw() % 3 + 1, 0);
            break;
        case RandomCallStepKind::set_parameter:
            step.parameter = static_cast<std::uint32_t>(g.stream.draw() % g.caps.movable);
            step.value = static_cast<std::uint32_t>(g.stream.draw() % 1001);
            break;
        case RandomCallStepKind::program:
            step.program = static_cast<std::uint32_t>(g.stream.draw() % (static_cast<std::uint64_t>(g.caps.program_steps) + 1));
            break;
        case RandomCallStepKind::bypass:
            step.bypass_on = !g.bypass_on;
            g.bypass_on = step.bypass_on;
            break;
        case RandomCallStepKind::activate: g.lifecycle = Lifecycle::active; break;
        case RandomCallStepKind::deactivate: g.lifecycle = Lifecycle::set_up; break;
        case RandomCallStepKind::start_processing: g.lifecycle = Lifecycle::processing; break;
        case RandomCallStepKind::stop_processing: g.lifecycle = Lifecycle::active; break;
        case RandomCallStepKind::open_editor: g.editor_open = true; break;
        case RandomCallStepKind::close_editor: g.editor_open = false; break;
        case RandomCallStepKind::save_state:
        case RandomCallStepKind::load_state: break;
    }
    return step;
}

}  // namespace

RandomCallParameters select_random_call_parameters(const std::vector<ParameterInfo>& parameters,
                                                   const SkipParameters& skip) {
    RandomCallParameters out;
    for (const ParameterInfo& p : parameters) {
        if ((p.flags & kIsReadOnly) != 0 || skip.contains(p.id, p.title)) continue;
        if ((p.flags & kIsBypass) != 0) {
            if (!out.bypass) out.bypass = p;
        } else if ((p.flags & kIsProgramChange) != 0) {
            if (!out.program && p.step_count > 0) out.program = p;
        } else if ((p.flags & kCanAutomate) != 0) {
            if (out.movable.size() < kMaxMovable) out.movable.push_back(p);
        }
    }
    return out;
}

RandomCallCaps make_random_call_caps(const RandomCallParameters& parameters, bool editor) {
    RandomCallCaps caps;
    caps.editor = editor;
    caps.bypass = parameters.bypass.has_value();
    if (parameters.program)
        caps.program_steps = parameters.program->step_count > static_cast<std::int32_t>(kMaxProgramSteps)
                                 ? kMaxProgramSteps
                                 : static_cast<std::uint32_t>(std::max<std::int32_t>(parameters.program->step_count, 0));
    caps.movable = static_cast<std::uint32_t>(parameters.movable.size());
    return caps;
}

json::Json random_call_caps_value(const RandomCallCaps& caps) {
    json::Json o = json::Json::object();
    o["editor"] = caps.editor;
    o["bypass"] = caps.bypass;
    o["program_steps"] = caps.program_steps;
    o["movable"] = caps.movable;
    return o;
}

std::vector<RandomCallStep> generate_random_call_sequence(std::uint64_t seed, std::uint64_t sequence,
                                                          std::uint64_t steps, const RandomCallCaps& caps) {
    Generation g{Stream{seed ^ (sequence * kSequenceMix) ^ kSalt}, caps};
    g.stream.state += kGolden;
    std::vector<RandomCallStep> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(steps, 1048576)));
    for (std::uint64_t i = 0; i < steps; ++i) out.push_back(next_step(g));
    return out;
}

std::optional<std::uint64_t> parse_random_call_position(std::string_view label, std::uint64_t length) {
    if (label.size() > 12) return std::nullopt;
    if (label == "start") return 0;
    if (label == "cleanup") return length + 1;
    constexpr std::string_view kCall = "call-";
    if (label.substr(0, kCall.size()) != kCall) return std::nullopt;
    const std::string_view digits = label.substr(kCall.size());
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (n == 0 || n > length) return std::nullopt;
    return n;
}

std::optional<RandomCallStepKind> find_random_call_step_kind(std::string_view name) {
    for (const RandomCallStepKindRow& row : random_call_step_kinds)
        if (row.name == name) return row.kind;
    return std::nullopt;
}

std::string_view random_call_step_label(RandomCallStepKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return random_call_step_kinds[i < random_call_step_kinds.size() ? i : 0].label;
}

std::string_view random_call_step_name(RandomCallStepKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return random_call_step_kinds[i < random_call_step_kinds.size() ? i : 0].name;
}

std::string random_call_position_name(std::uint64_t step) { return "call-" + std::to_string(step); }

}  // namespace quarnel::core
