// vst3.parameter-flags: the parameter flags against what hosts do with them,
// units and program lists through IUnitInfo, and the step texts of up to
// four program-change parameters against the program names. No audio.
#include <algorithm>

#include "adapters/vst3/module.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using core::vst3::ParameterFlags::kIsProgramChange;
json::Json write_flag_examples(const std::vector<FlagExample>& examples, std::uint64_t count) {
    json::Json o = json::Json::object();
    o["total"] = json_count(count);
    json::Json items = json::Json::array();
    for (const FlagExample& e : examples) {
        json::Json x = json::Json::object();
        x["id"] = static_cast<std::uint32_t>(e.id);
        x["title"] = utf8_prefix(e.title, 64);
        x["step_count"] = e.step_count;
        x["unit_id"] = e.unit_id;
        items.push_back(std::move(x));
    }
    o["items"] = std::move(items);
    return o;
}

}  // namespace

TestOutput run_vst3_parameter_flags(TestContext& context) {
    TestOutput out;
    json::Json m = json::Json::object();
    const auto index = find_test_class(context);
    adapters::vst3::StepFailure failure;
    adapters::vst3::PluginInstance instance;
    if (index && context.module != nullptr)
        instance = context.module->create_instance(static_cast<std::uint32_t>(*index), failure);
    if (!instance) {
        m["created"] = false;
        m["failure"] = index ? failed_step_value("", failure.step, failure.result, failure.message)
                             : failed_step_value("", kClassNotFound, 0, "");
        out.measurements = json::write_compact(m);
        return out;
    }

    const std::vector<adapters::vst3::ParameterInfo> parameters = instance.parameters();
    const bool has_unit_info = instance.has_unit_info();
    std::vector<adapters::vst3::UnitInfo> units;
    std::vector<adapters::vst3::ProgramListInfo> lists;
    UnitList known;
    if (has_unit_info) {
        const std::int32_t n = std::clamp(instance.unit_count(), 0, 1024);
        for (std::int32_t i = 0; i < n; ++i) {
            adapters::vst3::UnitInfo u;
            if (instance.unit_info(i, u) == 0) units.push_back(u);
        }
        const std::int32_t lm = std::clamp(instance.program_list_count(), 0, 256);
        for (std::int32_t i = 0; i < lm; ++i) {
            adapters::vst3::ProgramListInfo l;
            if (instance.program_list_info(i, l) == 0) lists.push_back(l);
        }
        known.read = true;
        for (const auto& u : units) known.ids.push_back(u.id);
    }
    FlagCounts counts;
    const ParameterFlagCensus census = check_parameter_flags(parameters, known, counts);

    struct ProgramParameter {
        const adapters::vst3::ParameterInfo* parameter;
        const adapters::vst3::ProgramListInfo* list;
    };
    std::vector<ProgramParameter> programs;
    for (const auto& p : parameters) {
        if (programs.size() >= 4) break;
        if ((p.flags & kIsProgramChange) == 0) continue;
        const adapters::vst3::ProgramListInfo* list = nullptr;
        for (const auto& u : units) {
            if (u.id != p.unit_id || u.program_list_id == -1) continue;
            const auto l = std::find_if(lists.begin(), lists.end(),
                                        [&](const adapters::vst3::ProgramListInfo& x) { return x.id == u.program_list_id; });
            if (l != lists.end()) {
                list = &*l;
                break;
            }
        }
        programs.push_back({&p, list});
    }
    const auto names_of = [](const adapters::vst3::ParameterInfo& p) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count + 1, 0, 128));
    };
    std::uint64_t budget = 0;
    for (const auto& pp : programs)
        if (pp.list != nullptr) budget += static_cast<std::uint64_t>(names_of(*pp.parameter));

    json::Json program_items = json::Json::array();
    std::uint64_t asked_so_far = 0;
    for (const auto& pp : programs) {
        const auto& p = *pp.parameter;
        json::Json o = json::Json::object();
        o["id"] = p.id;
        o["title"] = utf8_prefix(p.title, 64);
        o["step_count"] = p.step_count;
        o["unit_id"] = p.unit_id;
        o["list_id"] = pp.list != nullptr ? json::Json(pp.list->id) : json::Json(nullptr);
        o["list_count"] = pp.list != nullptr ? json::Json(pp.list->program_count) : json::Json(nullptr);
        std::uint64_t asked = 0, failed = 0, mismatches_total = 0;
        json::Json mismatches = json::Json::array();
        if (pp.list != nullptr) {
            for (std::int32_t i = 0; i < names_of(p); ++i) {
                ++asked_so_far;
                if (context.step)
                    context.step(asked_so_far, budget == 0 ? 1 : budget, "program-name-" + std::to_string(i));
                ++asked;
                std::string name;
                if (instance.program_name(pp.list->id, i, name) != 0) {
                    ++failed;
                    continue;
                }
                const double value = p.step_count < 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(p.step_count);
                std::string text;
                instance.param_string_by_value(p.id, value, text);
                if (text != name) {
                    ++mismatches_total;
                    if (mismatches.size() < 8) {
                        json::Json x = json::Json::object();
                        x["index"] = i;
                        x["step_name"] = utf8_prefix(text, 64);
                        x["program_name"] = utf8_prefix(name, 64);
                        mismatches.push_back(std::move(x));
                    }
                }
            }
        }
        o["asked"] = json_count(asked);
        o["failed"] = json_count(failed);
        o["mismatches_total"] = json_count(mismatches_total);
        o["mismatches"] = std::move(mismatches);
        program_items.push_back(std::move(o));
    }
    instance.destroy();

    m["created"] = true;
    m["failure"] = nullptr;
    m["parameters"] = json_count(parameters.size());
    m["has_unit_info"] = has_unit_info;
    m["units"] = json_count(units.size());
    json::Json list_items = json::Json::array();
    for (std::size_t i = 0; i < lists.size() && i < 16; ++i) {
        json::Json x = json::Json::object();
        x["id"] = lists[i].id;
        x["name"] = utf8_prefix(lists[i].name, 64);
        x["count"] = lists[i].program_count;
        list_items.push_back(std::move(x));
    }
    m["program_lists"] = std::move(list_items);
    json::Json flags = json::Json::object();
    flags["bypass_count"] = json_count(census.bypass_parameters);
    flags["bypass_not_toggle"] = write_flag_examples(census.bypass_not_toggle, counts.bypass_not_toggle);
    flags["list_without_steps"] = write_flag_examples(census.list_without_steps, counts.list_without_steps);
    flags["hidden_automatable"] = write_flag_examples(census.hidden_automatable, counts.hidden_automatable);
    flags["read_only_automatable"] = write_flag_examples(census.read_only_automatable, counts.read_only_automatable);
    flags["unknown_unit"] = write_flag_examples(census.unknown_unit, counts.unknown_unit);
    json::Json shared = json::Json::object();
    shared["total"] = json_count(counts.shared_ids);
    shared["parameters"] = json_count(counts.shared_id_parameters);
    json::Json shared_items = json::Json::array();
    for (const SharedIdExample& e : census.shared_id) {
        json::Json x = json::Json::object();
        x["id"] = e.id;
        x["parameters"] = json_count(e.parameters);
        json::Json titles = json::Json::array();
        for (const std::string& t : e.titles) titles.push_back(utf8_prefix(t, 64));
        x["titles"] = std::move(titles);
        shared_items.push_back(std::move(x));
    }
    shared["items"] = std::move(shared_items);
    flags["shared_id"] = std::move(shared);
    m["flags"] = std::move(flags);
    m["programs"] = std::move(program_items);
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_vst3_parameter_flags{test_id::kVst3ParameterFlags, &run_vst3_parameter_flags};

}  // namespace quarnel::suite
