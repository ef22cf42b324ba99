// The load group's render tests: block sizes down to 0 and 1 sample, the
// mono and stereo bus arrangements, a pseudo user whose profile path holds
// Japanese text and a space, and the developer's gain render check.
#include <algorithm>
#include <cmath>
#include <string>

#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::PluginInstance;
using adapters::vst3::StepFailure;
using json::Json;

constexpr std::string_view kPseudoUserName = "テスト ユーザー";

// The common start: the test's class and one instance of it. Without an
// instance, "prepared" and "failure" are written and false is answered.
bool common_start(TestContext& context, Json& m, PluginInstance& instance) {
    const auto index = find_test_class(context);
    if (!index || context.module == nullptr) {
        m["prepared"] = false;
        m["failure"] = failed_step_value("", kClassNotFound, 0, "");
        return false;
    }
    StepFailure step;
    instance = context.module->create_instance(static_cast<std::uint32_t>(*index), step);
    if (!instance) {
        m["prepared"] = false;
        m["failure"] = failed_step_value("", step.step, step.result, "");
        return false;
    }
    return true;
}

Json renderer_failure(const Renderer& renderer) {
    return failed_step_value("", renderer.step_text(), renderer.step_result(), "");
}

TestOutput render_output_of(const Json& m) {
    TestOutput out;
    out.measurements = json::write_compact(m);
    return out;
}

// A render that never reached the audio thread measured nothing; the test
// reports it as its failure rather than as a prepared render of no blocks.
bool audio_did_not_run(const Renderer& renderer) { return renderer.stats().renders_not_run != 0; }

}  // namespace

TestOutput run_load_block_sizes(TestContext& context) {
    Json m = Json::object();
    m["sample_rate"] = 48000;
    m["max_block"] = 1024;
    PluginInstance instance;
    if (!common_start(context, m, instance)) return render_output_of(m);
    Renderer renderer(context, instance);
    if (!renderer.start(RenderSetup{})) {
        renderer.deactivate();
        instance.destroy();
        m["prepared"] = false;
        m["failure"] = renderer_failure(renderer);
        return render_output_of(m);
    }

    std::vector<std::int32_t> blocks{1024, 0, 1, 1, 2, 1024, 0};
    SplitMix64 generator{context.seed ^ 0x4C4F41443037ull};
    for (int i = 0; i < 64; ++i) blocks.push_back(static_cast<std::int32_t>(random_in_range(generator, 1, 1024)));
    for (std::int32_t b : {1024, 1, 0, 3}) blocks.push_back(b);

    std::vector<RenderEvent> events;
    const FlushParameter flush = find_flush_parameter(instance, context.skip_parameters);
    std::uint64_t total = 0;
    for (const std::int32_t b : blocks) {
        if (b == 0 && flush.found) {
            const auto& d = flush.parameter.default_normalized;
            events.push_back({total, flush.parameter.id, d && std::isfinite(*d) ? *d : 0.5});
        }
        total += static_cast<std::uint64_t>(b);
    }
    const Signal sine = sine_signal(total, 48000.0, 1000.0, -12.0);
    renderer.render(bus_signals(renderer.input_buses(), sine), blocks, events);
    renderer.deactivate();
    instance.destroy();

    if (audio_did_not_run(renderer)) {
        m["prepared"] = false;
        m["failure"] = failed_step_value("", kAudioThreadDidNotRun, 0, "");
        return render_output_of(m);
    }
    m["prepared"] = true;
    m["failure"] = nullptr;
    m["input_buses"] = json_count(renderer.input_buses().size());
    m["output_buses"] = json_count(renderer.output_buses().size());
    add_render_stats(m, renderer);
    m["thread_violations"] = json_count(renderer.stats().thread_violations);
    m["denormals_are_zero"] = renderer.denormals_are_zero();
    return render_output_of(m);
}
const TestRegistration registered_load_block_sizes{test_id::kLoadBlockSizes, &run_load_block_sizes};

TestOutput run_load_bus_arrangements(TestContext& context) {
    Json m = Json::object();
    PluginInstance probe;
    if (!common_start(context, m, probe)) return render_output_of(m);
    std::vector<adapters::vst3::BusInfo> inputs, outputs;
    if (probe.has_processor()) {
        inputs = probe.audio_buses(0);
        outputs = probe.audio_buses(1);
    }
    probe.destroy();
    probe = PluginInstance();
    m["prepared"] = true;
    m["failure"] = nullptr;

    struct Candidate {
        std::vector<std::uint64_t> inputs;
        std::vector<std::uint64_t> outputs;
    };
    std::vector<Candidate> candidates;
    const std::uint64_t choices[] = {0x80000ull, 0x3ull};
    if (!outputs.empty()) {
        for (const std::uint64_t out_choice : choices) {
            auto outs = current_arrangements(outputs);
            outs[0] = out_choice;
            if (inputs.empty()) {
                candidates.push_back({{}, outs});
                continue;
            }
            for (const std::uint64_t in_choice : choices) {
                auto ins = current_arrangements(inputs);
                ins[0] = in_choice;
                candidates.push_back({ins, outs});
            }
        }
    }

    const auto index = find_test_class(context);
    const std::vector<std::int32_t> blocks{256, 256, 256, 256};
    const Signal sine = sine_signal(1024, 48000.0, 1000.0, -12.0);
    std::uint64_t thread_violations = 0;
    Json records = Json::array();
    auto names = [](const std::vector<std::uint64_t>& list) {
        Json a = Json::array();
        for (const std::uint64_t v : list) a.push_back(arrangement_name(v));
        return a;
    };
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Candidate& candidate = candidates[k];
        report_item(context, k, candidates.size(), "arrangement");
        Json r = Json::object();
        r["inputs"] = names(candidate.inputs);
        r["outputs"] = names(candidate.outputs);
        StepFailure step;
        PluginInstance instance = context.module->create_instance(static_cast<std::uint32_t>(*index), step);
        if (!instance) {
            r["result"] = 0;
            r["accepted"] = false;
            r["matches"] = false;
            r["prepared"] = false;
            r["failure"] = failed_step_value("", step.step, step.result, "");
            r["process_failures"] = 0;
            r["unwritten_samples"] = 0;
            r["non_finite_samples"] = 0;
            records.push_back(r);
            break;
        }
        const auto result = instance.set_bus_arrangements(candidate.inputs, candidate.outputs);
        const auto now_in = instance.audio_buses(0);
        const auto now_out = instance.audio_buses(1);
        auto same = [](const std::vector<adapters::vst3::BusInfo>& buses, const std::vector<std::uint64_t>& wanted) {
            if (buses.size() != wanted.size()) return false;
            for (std::size_t i = 0; i < buses.size(); ++i) {
                if (buses[i].arrangement != wanted[i]) return false;
            }
            return true;
        };
        const bool matches = same(now_in, candidate.inputs) && same(now_out, candidate.outputs);

        Renderer renderer(context, instance);
        RenderSetup setup;
        setup.max_block = 256;
        bool started = renderer.start(setup);
        if (started) renderer.render(bus_signals(renderer.input_buses(), sine), blocks, {});
        renderer.deactivate();
        instance.destroy();
        Json failure = started ? Json(nullptr) : renderer_failure(renderer);
        if (started && audio_did_not_run(renderer)) {
            started = false;
            failure = failed_step_value("", kAudioThreadDidNotRun, 0, "");
        }
        const RenderStats& s = renderer.stats();
        r["result"] = static_cast<std::int32_t>(result);
        r["accepted"] = result == 0;
        r["matches"] = matches;
        r["prepared"] = started;
        r["failure"] = failure;
        r["process_failures"] = json_count(s.process_failures);
        r["unwritten_samples"] = json_count(s.unwritten_samples);
        r["non_finite_samples"] = json_count(s.non_finite_samples);
        thread_violations += s.thread_violations;
        records.push_back(r);
    }
    m["candidates"] = records;
    m["thread_violations"] = json_count(thread_violations);
    return render_output_of(m);
}
const TestRegistration registered_load_bus_arrangements{test_id::kLoadBusArrangements, &run_load_bus_arrangements};

TestOutput run_load_unicode_profile(TestContext& context) {
    TestReport report(context, test_id::kLoadUnicodeProfile);
    const bool active = context.user_profile_dir.find(kPseudoUserName) != std::string::npos;
    const bool has_space = context.user_profile_dir.find(' ') != std::string::npos;
    bool state_ok = true;
    std::uint64_t rounds_done = 0;
    constexpr int kRounds = 2;
    if (active) {
        for (int round = 0; round < kRounds; ++round) {
            context.progress(static_cast<std::uint64_t>(round + 1), kRounds, "round-" + std::to_string(round + 1));
            rig::Rig rig(context, report);
            if (!rig.open()) break;
            RenderSetup setup;
            setup.max_block = 512;
            if (!rig.start(setup)) break;
            Renderer& renderer = *rig.renderer();
            const Signal noise = pink_noise_signal(24000, -18.0, context.seed);
            renderer.render(main_bus_signal(renderer.input_buses(), noise), block_list(24000, 512), {});
            const SavedState saved = save_state(*rig.instance());
            const RestoreResult restored = restore_state(*rig.instance(), saved, true);
            if (saved.component_result != 0 || restored.component_result != 0) state_ok = false;
            ++rounds_done;
            rig.close();
        }
    }
    report.measurements["profile_active"] = active;
    report.measurements["profile_has_space"] = has_space;
    report.measurements["rounds"] = kRounds;
    report.measurements["rounds_done"] = json_count(rounds_done);
    report.measurements["state_ok"] = state_ok;
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_load_unicode_profile{test_id::kLoadUnicodeProfile, &run_load_unicode_profile};

TestOutput run_dev_gain_render(TestContext& context) {
    Json m = Json::object();
    PluginInstance instance;
    if (!common_start(context, m, instance)) return render_output_of(m);
    const FlushParameter gain = find_flush_parameter(instance, context.skip_parameters);
    Renderer renderer(context, instance);
    RenderSetup setup;
    setup.max_block = 512;
    const bool started = renderer.start(setup);
    if (!started || !gain.found) {
        renderer.deactivate();
        instance.destroy();
        m["prepared"] = renderer.started();
        m["failure"] = renderer.started() ? Json(nullptr) : renderer_failure(renderer);
        m["parameter_found"] = gain.found;
        return render_output_of(m);
    }
    constexpr std::uint64_t kStep = 1500;
    const Signal sine = sine_signal(4096, 48000.0, 1000.0, -12.0);
    const std::vector<RenderEvent> events{{0, gain.parameter.id, 0.5}, {kStep, gain.parameter.id, 0.25}};
    instance.set_param_normalized(gain.parameter.id, 0.5);
    renderer.render(bus_signals(renderer.input_buses(), sine), block_list(4096, 512), events);
    renderer.deactivate();
    instance.destroy();

    if (audio_did_not_run(renderer)) {
        m["prepared"] = false;
        m["failure"] = failed_step_value("", kAudioThreadDidNotRun, 0, "");
        m["parameter_found"] = true;
        return render_output_of(m);
    }
    Signal expected(sine.size());
    for (std::size_t i = 0; i < sine.size(); ++i) {
        expected[i] = static_cast<float>(static_cast<double>(sine[i]) * (i < kStep ? 0.5 : 0.25));
    }
    double difference = 0.0;
    double peak = 0.0;
    std::uint64_t compared = 0;
    for (const auto& bus : renderer.outputs()) {
        for (const Signal& channel : bus) {
            std::uint64_t n = 0;
            difference = std::max(difference, max_difference(expected, channel, 0, &n));
            compared += n;
            peak = std::max(peak, peak_value(channel));
        }
    }
    m["prepared"] = true;
    m["failure"] = nullptr;
    m["parameter_found"] = true;
    m["step_sample"] = kStep;
    m["compared"] = json_count(compared);
    m["difference_cdb"] = to_cdb(difference);
    m["output_peak_cdb"] = to_cdb(peak);
    add_render_stats(m, renderer);
    m["thread_violations"] = json_count(renderer.stats().thread_violations);
    return render_output_of(m);
}
const TestRegistration registered_dev_gain_render{test_id::kDevGainRender, &run_dev_gain_render};

}  // namespace quarnel::suite
