// The correctness tests that compare whole renders of fresh instances:
// block configurations, two identical runs, and 64-bit against 32-bit
// processing. They only measure; the supervisor decides what a difference
// means.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "suite/corr_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

// Renders of corr.block-size-independent: a static first half, then a half
// in which parameters move.
constexpr std::uint64_t kBlockRenderLength = 98304;
constexpr std::uint64_t kStaticSamples = 49152;
constexpr std::int32_t kReferenceBlock = 512;
constexpr std::int32_t kCorrLargestBlock = 1024;
constexpr std::uint64_t kIrregularGroups = 96;
// One second at 48 kHz for the comparisons of two instances.
constexpr std::uint64_t kRenderSecond = 48000;
// The longest reported latency corr.deterministic renders past the signal
// (a minute, as safe.dc-offset waits out).
constexpr std::uint64_t kLongestLatencyCover = 60 * kRenderSecond;

struct BlockConfig {
    std::string name;
    std::vector<std::int32_t> blocks;
};

}  // namespace

TestOutput run_corr_block_size_independent(TestContext& context) {
    TestReport report(context, test_id::kCorrBlockSizeIndependent);
    // The worst comparison of each part, as the judge picks it (the first of
    // the largest); the evidence is the one its text will name: the static
    // worst when that part differs beyond the run's limit, else the
    // automated worst.
    struct Worst {
        std::int64_t level = std::numeric_limits<std::int64_t>::min();
        EvidenceCase evidence;
    };
    Worst static_worst, automated_worst;

    const auto signals = correctness_signal_set(context.seed, kBlockRenderLength);
    const std::vector<BlockConfig> configs{
        {"512", block_list(kBlockRenderLength, kReferenceBlock)},
        {"repeat", block_list(kBlockRenderLength, kReferenceBlock)},
        {"32", block_list(kBlockRenderLength, 32)},
        {"64", block_list(kBlockRenderLength, 64)},
        {"1024", block_list(kBlockRenderLength, 1024)},
        {"irregular", irregular_block_list(kIrregularGroups, context.seed)},
    };
    FreshRenderSettings settings;
    settings.setup.max_block = kCorrLargestBlock;
    settings.automate_parameters = true;

    std::uint64_t automated = 0;
    std::vector<BusSignals> reference;
    Json comparisons = Json::array();
    std::vector<BusSignals> inputs, outputs;  // passed round from render to render
    for (std::size_t c = 0; c < configs.size(); ++c) {
        const BlockConfig& config = configs[c];
        context.progress(c + 1, configs.size(), "blocks-" + config.name);
        settings.blocks = config.blocks;
        if (!render_with_fresh_instance(context, report, settings, signals, inputs, outputs, &automated)) break;
        if (c == 0) {
            reference = std::move(outputs);
            continue;
        }
        for (std::size_t i = 0; i < signals.size() && i < outputs.size() && i < reference.size(); ++i) {
            const std::int64_t static_cdb =
                to_cdb(output_difference(reference[i], outputs[i], 0, kStaticSamples).max_difference);
            const std::int64_t automated_cdb =
                to_cdb(output_difference(reference[i], outputs[i], kStaticSamples, kBlockRenderLength).max_difference);
            Json comparison = Json::object();
            comparison["config"] = config.name;
            comparison["signal"] = signals[i].name;
            comparison["static_difference_cdb"] = static_cdb;
            comparison["automated_difference_cdb"] = automated_cdb;
            comparison["automated_reference_cdb"] =
                to_cdb(peak_level(reference[i], kStaticSamples, kBlockRenderLength));
            comparisons.push_back(std::move(comparison));
            // A random plug-in differs in "repeat" too; that is shown by the
            // judge, never kept as the block-size evidence.
            if (config.name == "repeat") continue;
            for (auto [worst, level] : {std::pair{&static_worst, static_cdb}, std::pair{&automated_worst, automated_cdb}}) {
                if (level <= worst->level) continue;
                worst->level = level;
                worst->evidence = EvidenceCase(signals[i].name + " / " + config.name, inputs[i], outputs[i], reference[i],
                                               48000);
            }
        }
    }
    const EvidenceCase& evidence =
        static_worst.level > context.null_limit_cdb ? static_worst.evidence : automated_worst.evidence;

    report.measurements["reference_block"] = kReferenceBlock;
    report.measurements["max_block"] = kCorrLargestBlock;
    report.measurements["static_samples"] = kStaticSamples;
    report.measurements["parameters_automated"] = json_count(automated);
    report.measurements["comparisons"] = std::move(comparisons);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_block_size_independent{test_id::kCorrBlockSizeIndependent, &run_corr_block_size_independent};

TestOutput run_corr_deterministic(TestContext& context) {
    TestReport report(context, test_id::kCorrDeterministic);
    EvidenceCase evidence;
    const auto signals = correctness_signal_set(context.seed, kRenderSecond);
    FreshRenderSettings settings;
    settings.blocks = block_list(kRenderSecond, 512);
    // A plug-in that delays its output by its latency would give back only
    // silence within the signal's second: the renders cover the latency.
    settings.latency_cover_limit = kLongestLatencyCover;

    Json cases = Json::array();
    std::vector<BusSignals> first_in, first_out, second_in, second_out;
    std::uint64_t latency = 0, second_latency = 0;
    context.progress(1, 2, "first-instance");
    bool rendered = render_with_fresh_instance(context, report, settings, signals, first_in, first_out, nullptr, &latency);
    if (rendered) {
        context.progress(2, 2, "second-instance");
        rendered =
            render_with_fresh_instance(context, report, settings, signals, second_in, second_out, nullptr, &second_latency);
    }
    const std::uint64_t covered = std::min(std::max(latency, second_latency), kLongestLatencyCover);
    if (rendered) {
        std::uint64_t most_different = 0;
        for (std::size_t i = 0; i < signals.size(); ++i) {
            const OutputDifference d = output_difference(first_out[i], second_out[i], 0, kRenderSecond + covered);
            Json c = Json::object();
            c["signal"] = signals[i].name;
            c["samples"] = json_count(d.compared);
            c["different_samples"] = json_count(d.different);
            c["difference_cdb"] = to_cdb(d.max_difference);
            cases.push_back(std::move(c));
            if (i == 0 || d.different > most_different) {
                most_different = d.different;
                evidence = EvidenceCase(signals[i].name, second_in[i], second_out[i], first_out[i], 48000);
            }
        }
    }
    report.measurements["latency"] = json_count(latency);
    report.measurements["latency_covered"] = json_count(covered);
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_deterministic{test_id::kCorrDeterministic, &run_corr_deterministic};

TestOutput run_corr_double_precision(TestContext& context) {
    TestReport report(context, test_id::kCorrDoublePrecision);
    EvidenceCase evidence;
    bool supported = false;
    {
        rig::Rig probe(context, report);
        if (probe.open()) supported = probe.instance()->can_process_64bit();
    }

    Json cases = Json::array();
    if (supported && !report.has_failure()) {
        const auto signals = correctness_signal_set(context.seed, kRenderSecond);
        FreshRenderSettings single;
        single.blocks = block_list(kRenderSecond, 512);
        FreshRenderSettings twice = single;
        twice.setup.double_precision = true;
        std::vector<BusSignals> in_a, out_a, in_b, out_b, in_64, out_64;
        const auto render_step = [&](std::uint64_t n, const char* label, const FreshRenderSettings& settings,
                                     std::vector<BusSignals>& in, std::vector<BusSignals>& out) {
            context.progress(n, 3, label);
            return render_with_fresh_instance(context, report, settings, signals, in, out);
        };
        const bool rendered = render_step(1, "single", single, in_a, out_a) &&
                              render_step(2, "single-again", single, in_b, out_b) &&
                              render_step(3, "double", twice, in_64, out_64);
        if (rendered) {
            std::int64_t worst = 0;
            for (std::size_t i = 0; i < signals.size(); ++i) {
                const std::int64_t difference = to_cdb(output_difference(out_a[i], out_64[i], 0, kRenderSecond).max_difference);
                Json c = Json::object();
                c["signal"] = signals[i].name;
                c["difference_cdb"] = difference;
                c["repeat_difference_cdb"] = to_cdb(output_difference(out_a[i], out_b[i], 0, kRenderSecond).max_difference);
                cases.push_back(std::move(c));
                if (i == 0 || difference > worst) {
                    worst = difference;
                    evidence = EvidenceCase(signals[i].name, in_64[i], out_64[i], out_a[i], 48000);
                }
            }
        }
    }
    report.measurements["supported"] = supported;
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_double_precision{test_id::kCorrDoublePrecision, &run_corr_double_precision};

}  // namespace quarnel::suite
