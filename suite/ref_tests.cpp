// The reference tests: whether the plug-in changes the locale of the process
// or thread, what it does with parameter values outside 0..1, and what it
// does with blocks longer than it was prepared for. They record only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "suite/audio_cases.h"
#include "suite/corr_shared.h"
#include "suite/ref_tests.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

constexpr std::int32_t kPreparedMax = 512;

RenderSetup reference_setup() {
    RenderSetup setup;
    setup.max_block = kPreparedMax;
    return setup;
}

struct OutOfRange {
    const char* name;
    double value;
};

const OutOfRange kValues[] = {
    {"below-zero", -0.5},
    {"above-one", 1.5},
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"plus-inf", std::numeric_limits<double>::infinity()},
    {"minus-inf", -std::numeric_limits<double>::infinity()},
};

json::Json identity(const adapters::vst3::ParameterInfo& p) {
    json::Json o = json::Json::object();
    o["id"] = p.id;
    o["title"] = utf8_prefix(p.title, 64);
    return o;
}

}  // namespace

std::string value_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

json::Json locale_stage_json(std::string_view stage, const LocaleSnapshot& s) {
    json::Json o = json::Json::object();
    o["stage"] = std::string(stage);
    o["ok"] = s.taken;
    o["own_crt"] = s.crt_locale;
    o["shared_crt_loaded"] = s.ucrt_loaded;
    o["shared_crt"] = s.ucrt_locale;
    o["shared_per_thread"] = s.ucrt_thread_mode;
    o["thread_locale"] = s.thread_locale;
    o["thread_ui_language"] = static_cast<std::uint16_t>(s.thread_ui_language);
    return o;
}

TestOutput run_ref_locale(TestContext& context) {
    TestReport report(context, test_id::kRefLocale);
    json::Json stages = json::Json::array();
    const bool readable = static_cast<bool>(context.locale_now);
    if (readable) {
        const auto stage = [&](std::string_view name) { stages.push_back(locale_stage_json(name, context.locale_now())); };
        stages.push_back(locale_stage_json("before-load", context.locale_at_load));
        stage("test-start");
        rig::Rig rig(context, report);
        if (rig.open()) {
            stage("created");
            Renderer& renderer = *rig.renderer();
            if (renderer.start(reference_setup())) {
                stage("prepared");
                const Signal sine = sine_signal(48000, 48000.0, 1000.0, -12.0);
                renderer.render(main_bus_signal(renderer.input_buses(), sine), block_list(48000, 512), {});
                stage("processed");
                renderer.deactivate();
                stage("stopped");
            } else {
                report.record_failure(renderer.step_text(), renderer.step_result());
            }
            rig.close();
            stage("destroyed");
        }
    }
    report.measurements["readable"] = readable;
    report.measurements["stages"] = std::move(stages);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_ref_locale{test_id::kRefLocale, &run_ref_locale};

TestOutput run_ref_out_of_range_values(TestContext& context) {
    TestReport report(context, test_id::kRefOutOfRangeValues);
    std::uint64_t total_parameters = 0, cases = 0, non_finite_cases = 0, controller_out = 0;
    std::vector<adapters::vst3::ParameterInfo> picked;
    json::Json non_finite_examples = json::Json::array();
    json::Json controller_examples = json::Json::array();
    EvidenceCase evidence;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            const auto parameters = rig.instance()->parameters();
            total_parameters = parameters.size();
            picked = pick_parameters(automatable_parameters(context, parameters), 64, context.seed ^ 0x4155544F3032ull);
            if (!picked.empty() && rig.start(reference_setup())) {
                Renderer& renderer = *rig.renderer();
                adapters::vst3::PluginInstance& instance = *rig.instance();
                const BusSignals inputs =
                    main_bus_signal(renderer.input_buses(), sine_signal(1536, 48000.0, 1000.0, -12.0));
                const std::uint64_t steps = picked.size() * std::size(kValues);
                for (const auto& p : picked) {
                    const double restore =
                        std::clamp(p.default_normalized && std::isfinite(*p.default_normalized) ? *p.default_normalized
                                                                                                : 0.5,
                                   0.0, 1.0);
                    for (const OutOfRange& v : kValues) {
                        ++cases;
                        if (context.step) context.step(cases, steps, v.name);
                        const std::uint64_t at = renderer.position();
                        renderer.render(inputs, {512, 512, 512}, {{at, p.id, v.value}, {at + 1024, p.id, restore}});
                        if (count_non_finite(renderer.outputs(), 0, 1536) != 0) {
                            ++non_finite_cases;
                            if (non_finite_examples.size() < 8) {
                                json::Json e = identity(p);
                                e["value"] = v.name;
                                non_finite_examples.push_back(std::move(e));
                            }
                            if (!evidence.present)
                                evidence = EvidenceCase("「" + utf8_prefix(p.title, 64) + "」に " + value_text(v.value),
                                                        inputs, renderer.outputs());
                        }
                        instance.set_param_normalized(p.id, v.value);
                        const double got = instance.get_param_normalized(p.id);
                        if (!(got >= 0.0 && got <= 1.0)) {
                            ++controller_out;
                            if (controller_examples.size() < 8) {
                                json::Json e = identity(p);
                                e["value"] = v.name;
                                e["got"] = value_text(got);
                                controller_examples.push_back(std::move(e));
                            }
                        }
                        instance.set_param_normalized(p.id, restore);
                    }
                }
            }
        }
    }
    json::Json& m = report.measurements;
    m["parameters_total"] = json_count(total_parameters);
    m["parameters_tested"] = json_count(picked.size());
    json::Json names = json::Json::array();
    for (const OutOfRange& v : kValues) names.push_back(v.name);
    m["values"] = std::move(names);
    m["cases"] = json_count(cases);
    m["non_finite_cases"] = json_count(non_finite_cases);
    m["non_finite_examples"] = std::move(non_finite_examples);
    m["controller_out_of_range"] = json_count(controller_out);
    m["controller_examples"] = std::move(controller_examples);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_ref_out_of_range_values{test_id::kRefOutOfRangeValues, &run_ref_out_of_range_values};

TestOutput run_ref_oversized_block(TestContext& context) {
    TestReport report(context, test_id::kRefOversizedBlock);
    json::Json cases = json::Json::array();
    EvidenceCase evidence;
    {
        rig::Rig rig(context, report);
        RenderSetup setup = reference_setup();
        setup.oversize_block = 4096;
        if (rig.open() && rig.start(setup)) {
            Renderer& renderer = *rig.renderer();
            const BusSignals inputs =
                main_bus_signal(renderer.input_buses(), sine_signal(4096 + 512, 48000.0, 1000.0, -12.0));
            renderer.render(inputs, {512}, {});
            std::uint64_t i = 0;
            for (const std::int32_t n : {1024, 4096}) {
                ++i;
                if (context.step) context.step(i, 2, "block-" + std::to_string(n));
                const std::uint64_t failures = renderer.stats().process_failures;
                const std::uint64_t unwritten = renderer.stats().unwritten_samples;
                renderer.render(inputs, {n, 512}, {});
                const auto un = static_cast<std::uint64_t>(n);
                const std::uint64_t inside = count_non_finite(renderer.outputs(), 0, un);
                const std::uint64_t after = count_non_finite(renderer.outputs(), un, un + 512);
                json::Json c = json::Json::object();
                c["samples"] = n;
                c["process_failures"] = json_count(renderer.stats().process_failures - failures);
                c["unwritten"] = json_count(renderer.stats().unwritten_samples - unwritten);
                c["non_finite"] = json_count(inside);
                c["after_non_finite"] = json_count(after);
                cases.push_back(std::move(c));
                if ((inside != 0 || after != 0) && !evidence.present) {
                    evidence = EvidenceCase(std::to_string(n) + " サンプルのブロック（準備は " +
                                                std::to_string(kPreparedMax) + "）",
                                            inputs, renderer.outputs());
                }
            }
        }
    }
    report.measurements["prepared_max"] = kPreparedMax;
    report.measurements["cases"] = std::move(cases);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_ref_oversized_block{test_id::kRefOversizedBlock, &run_ref_oversized_block};

}  // namespace quarnel::suite
