// vst3.silence-flags: half a second of noise, a second and a half of
// silence, half a second of noise again, rendered twice on fresh instances:
// with the silent input channels flagged and without any input flags.
#include <algorithm>

#include "suite/audio_cases.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"
#include "suite/vst3_bus_tests.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kLength = 120000;
constexpr std::uint64_t kFirstEnd = 24000;
constexpr std::uint64_t kSilenceEnd = 96000;
constexpr std::uint64_t kLateSilence = 72000;

Signal silence_flag_signal(std::uint64_t seed) {
    Signal s(kLength, 0.0f);
    const Signal first = pink_noise_signal(kFirstEnd, -18.0, seed ^ 0x53494c46);
    const Signal last = pink_noise_signal(kLength - kSilenceEnd, -18.0, seed ^ 0x53494c47);
    std::copy(first.begin(), first.end(), s.begin());
    std::copy(last.begin(), last.end(), s.begin() + static_cast<std::ptrdiff_t>(kSilenceEnd));
    return s;
}

}  // namespace

TestOutput run_vst3_silence_flags(TestContext& context) {
    TestReport report(context, test_id::kVst3SilenceFlags);
    const Signal signal = silence_flag_signal(context.seed);
    bool has_input = false;
    std::uint64_t flagged = 0, violations = 0, first_violation = 0;
    double violation_peak = 0.0;
    std::uint64_t non_finite[2] = {0, 0};
    BusSignals outputs[2];
    BusSignals inputs_on;
    bool ran[2] = {false, false};
    for (int run = 0; run < 2 && !report.has_failure(); ++run) {
        context.progress(static_cast<std::uint64_t>(run + 1), 2, run == 0 ? "flags-on" : "flags-off");
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        RenderSetup setup;
        setup.max_block = 512;
        setup.input_silence_flags = run == 0;
        if (!rig.start(setup)) break;
        Renderer& renderer = *rig.renderer();
        has_input = !renderer.input_buses().empty();
        const BusSignals inputs = bus_signals(renderer.input_buses(), signal);
        renderer.render(inputs, block_list(kLength, 512), {});
        const RenderStats& s = renderer.stats();
        flagged += s.silent_flagged_channels;
        if (violations == 0 && s.wrong_silence_flags != 0) first_violation = s.first_wrong_silence_block;
        violations += s.wrong_silence_flags;
        violation_peak = std::max(violation_peak, s.silent_flagged_peak);
        non_finite[run] = s.non_finite_samples;
        outputs[run] = renderer.outputs();
        ran[run] = !outputs[run].empty();
        if (run == 0) inputs_on = inputs;
    }
    const bool both = ran[0] && ran[1];
    const double difference_first = both ? output_difference_peak(outputs[0], outputs[1], 0, kFirstEnd) : 0.0;
    const double difference = both ? output_difference_peak(outputs[0], outputs[1], kFirstEnd, kLength) : 0.0;
    EvidenceCase evidence;
    if (both && (difference > 0.0 || violations != 0))
        evidence = EvidenceCase("無音の印あり（ref は、印なし）", inputs_on, outputs[0], outputs[1], 48000);

    json::Json& m = report.measurements;
    m["has_input"] = has_input;
    m["difference_first_cdb"] = to_cdb(difference_first);
    m["difference_cdb"] = to_cdb(difference);
    m["peak_first_cdb"] = to_cdb(peak_level(outputs[0], 0, kFirstEnd));
    m["peak_silence_cdb"] = to_cdb(peak_level(outputs[0], kLateSilence, kSilenceEnd));
    m["peak_last_cdb"] = to_cdb(peak_level(outputs[0], kSilenceEnd, kLength));
    m["flagged"] = json_count(flagged);
    m["violations"] = json_count(violations);
    m["first_violation_block"] = json_count(first_violation);
    m["violation_peak_cdb"] = to_cdb(violation_peak);
    json::Json on = json::Json::object(), off = json::Json::object();
    on["non_finite_samples"] = json_count(non_finite[0]);
    off["non_finite_samples"] = json_count(non_finite[1]);
    m["input_flags_on"] = std::move(on);
    m["input_flags_off"] = std::move(off);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_vst3_silence_flags{test_id::kVst3SilenceFlags, &run_vst3_silence_flags};

}  // namespace quarnel::suite
