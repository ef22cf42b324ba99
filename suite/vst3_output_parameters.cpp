// vst3.output-parameters: two seconds of pink noise through one instance
// while the renderer keeps every output parameter change point; each point
// is then checked against the plug-in's own parameter declarations.
#include <algorithm>
#include <cmath>
#include <set>

#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"
#include "suite/vst3_bus_tests.h"

namespace quarnel::suite {
using core::vst3::ParameterFlags::kIsReadOnly;

TestOutput run_vst3_output_parameters(TestContext& context) {
    TestReport report(context, test_id::kVst3OutputParameters);
    std::vector<adapters::vst3::ParameterInfo> parameters;
    std::vector<OutputChange> points;
    std::uint64_t total = 0, dropped = 0;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            parameters = rig.instance()->parameters();
            RenderSetup setup;
            setup.max_block = 512;
            setup.output_changes_keep = 65536;
            if (rig.start(setup)) {
                Renderer& renderer = *rig.renderer();
                const Signal noise = pink_noise_signal(96000, -24.0, context.seed ^ 0x4F555450);
                renderer.render(bus_signals(renderer.input_buses(), noise), block_list(96000, 512), {});
                points = renderer.stats().output_changes;
                total = renderer.stats().output_changes_total;
                dropped = renderer.stats().output_changes_dropped;
            }
        }
    }
    std::uint64_t read_only = 0;
    for (const auto& p : parameters) read_only += (p.flags & kIsReadOnly) != 0 ? 1 : 0;

    OutputParameterExamples examples;
    std::uint64_t unknown = 0, out_of_range = 0, bad_offset = 0, writable = 0, read_only_changes = 0;
    std::set<std::uint32_t> read_only_sent;
    for (const OutputChange& point : points) {
        const auto p = std::find_if(parameters.begin(), parameters.end(),
                                    [&](const adapters::vst3::ParameterInfo& x) { return x.id == point.id; });
        if (p == parameters.end()) {
            record_output_parameter_example(examples, 0, point, std::nullopt);
            ++unknown;
            continue;
        }
        if (!(point.value >= 0.0 && point.value <= 1.0)) {
            record_output_parameter_example(examples, 1, point, p->title);
            ++out_of_range;
        }
        if (point.sample_offset < 0 || point.sample_offset >= std::max(point.sample_count, 1)) {
            record_output_parameter_example(examples, 2, point, p->title);
            ++bad_offset;
        }
        if ((p->flags & kIsReadOnly) != 0) {
            ++read_only_changes;
            read_only_sent.insert(p->id);
        } else {
            record_output_parameter_example(examples, 3, point, p->title);
            ++writable;
        }
    }
    json::Json& m = report.measurements;
    m["parameters"] = json_count(parameters.size());
    m["read_only"] = json_count(read_only);
    m["total"] = json_count(total);
    m["examined"] = json_count(points.size());
    m["dropped"] = json_count(dropped);
    m["unknown"] = json_count(unknown);
    m["out_of_range"] = json_count(out_of_range);
    m["bad_offset"] = json_count(bad_offset);
    m["writable"] = json_count(writable);
    m["read_only_changes"] = json_count(read_only_changes);
    m["read_only_sent"] = json_count(read_only_sent.size());
    m["examples"] = std::move(examples.items);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_vst3_output_parameters{test_id::kVst3OutputParameters, &run_vst3_output_parameters};

}  // namespace quarnel::suite
