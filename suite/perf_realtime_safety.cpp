// perf.realtime-safety: 200 blocks through one instance while the runner's
// call watch sees which blocking system functions the plug-in calls inside
// process on the audio thread.
#include <algorithm>
#include <iterator>

#include "core/platform/text.h"
#include "suite/audio_cases.h"
#include "suite/corr_shared.h"
#include "suite/perf_timing_tests.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kWarmupBlocks = 16;
constexpr std::uint64_t kWatchedBlocks = 184;
constexpr const char* kKinds[] = {"allocation", "lock", "wait", "file", "network", "debug_output"};
constexpr const char* kTimeouts[] = {"zero", "yield", "finite", "infinite"};
constexpr const char* kNotArmed = "見張りを始められなかった";

json::Json zero_kind_report() {
    json::Json e = json::Json::object();
    e["count"] = 0;
    e["warmup"] = 0;
    e["first_block"] = 0;
    e["modules"] = json::Json::array();
    e["other_modules"] = 0;
    e["sites"] = json::Json::array();
    e["other_sites"] = 0;
    e["blocks_with_calls"] = 0;
    return e;
}

json::Json zero_summary() {
    json::Json o = json::Json::object();
    o["max_single_ns"] = 0;
    o["max_single_block"] = 0;
    o["worst_block_total_ns"] = 0;
    o["worst_block"] = 0;
    return o;
}

// The member of the collected report, or its zero form when the watch
// never ran.
json::Json member_or(const json::Json& report, const char* group, const char* key, const json::Json& zero) {
    const auto g = report.find(group);
    if (g == report.end() || !g->is_object()) return zero;
    const auto v = g->find(key);
    return v == g->end() ? zero : *v;
}

}  // namespace

TestOutput run_perf_realtime_safety(TestContext& context) {
    TestReport report(context, test_id::kPerfRealtimeSafety);
    bool armed = false;
    json::Json watch = json::Json::object();
    std::uint64_t blocks = 0;
    {
        rig::Rig rig(context, report);
        RenderSetup setup;
        setup.max_block = 512;
        if (rig.open() && rig.start(setup)) {
            Renderer& renderer = *rig.renderer();
            const BusSignals noise = main_bus_signal(renderer.input_buses(), performance_noise(context.seed));
            const BusSignals silence = main_bus_signal(renderer.input_buses(), Signal(48000, 0.0f));
            ConcurrentOptions plain;
            plain.block = 512;
            plain.seed = context.seed;
            plain.change_every = 1;
            ConcurrentOptions automation = plain;
            const auto parameters = rig.instance()->parameters();
            for (const auto& p :
                 pick_parameters(automatable_parameters(context, parameters), 16, context.seed ^ 0x52544741)) {
                automation.movable.push_back(
                    {p.id, static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count, 0, 1048576))});
            }
            ConcurrentOptions bypass = plain;
            if (const auto b = find_bypass_parameter(parameters)) bypass.held.push_back({b->id, 1.0});

            if (context.executor != nullptr)
                armed = context.executor->arm_call_watch(platform::to_wide(context.plugin_path), kWarmupBlocks);
            struct Pass {
                const BusSignals* signal;
                ConcurrentOptions* options;
                std::uint64_t blocks;
                const char* label;
            };
            const Pass passes[] = {{&noise, &plain, 62, "noise"},
                                   {&noise, &automation, 46, "automation"},
                                   {&silence, &plain, 46, "silence"},
                                   {&noise, &bypass, 46, "bypass"}};
            for (std::size_t k = 0; k < std::size(passes); ++k) {
                const Pass& pass = passes[k];
                context.progress(k + 1, std::size(passes), pass.label);
                pass.options->min_blocks = pass.blocks;
                pass.options->max_blocks = pass.blocks;
                blocks += renderer.render_during(*pass.signal, *pass.options, [] {}).blocks;
            }
            if (context.executor != nullptr) watch = context.executor->collect_call_watch().value;
        }
    }
    const auto text_of = [&](const char* key) {
        const auto v = watch.find(key);
        return v != watch.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    const bool installed = watch.value("installed", false);
    const std::string error = text_of("error");
    json::Json& m = report.measurements;
    m["watch"] = armed && installed;
    m["watch_error"] = armed || !error.empty() ? error : std::string(kNotArmed);
    m["warmup_blocks"] = kWarmupBlocks;
    m["watched_blocks"] = kWatchedBlocks;
    const auto missing = watch.find("missing");
    m["missing"] = missing != watch.end() && missing->is_array() ? *missing : json::Json::array();
    json::Json found = json::Json::object();
    json::Json ignored = json::Json::object();
    for (const char* kind : kKinds) {
        found[kind] = member_or(watch, "found", kind, zero_kind_report());
        ignored[kind] = member_or(watch, "ignored", kind, json::Json(0));
    }
    m["found"] = std::move(found);
    json::Json timeouts = json::Json::object();
    for (const char* t : kTimeouts) timeouts[t] = member_or(watch, "wait_timeouts", t, json::Json(0));
    m["wait_timeouts"] = std::move(timeouts);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, EvidenceCase{});
    json::Json timings = json::Json::object();
    timings["blocks"] = json_count(blocks);
    timings["ignored"] = std::move(ignored);
    const auto summary = [&](const char* key) {
        const auto v = watch.find(key);
        return v != watch.end() && v->is_object() ? *v : zero_summary();
    };
    timings["wait"] = summary("wait");
    timings["lock"] = summary("lock");
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_realtime_safety{test_id::kPerfRealtimeSafety, &run_perf_realtime_safety};

}  // namespace quarnel::suite
