// The load group's module tests: repeated load and unload of the module,
// many instances side by side, and the time of loading and instantiation.
// They measure; every failure is written into the measurements.
#include "suite/load_tests.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include "suite/renderer.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::ScanClass;
using adapters::vst3::PluginInstance;
using adapters::vst3::StepFailure;
using json::Json;

constexpr std::string_view kNthInstance = " 個めのインスタンス";
constexpr std::uint64_t kInstanceCaseBase = 0x4C4F414430360000ull;

const ScanClass* class_at(const TestContext& context, std::int32_t index) {
    if (context.classes == nullptr) return nullptr;
    for (const auto& info : *context.classes) {
        if (static_cast<std::int32_t>(info.index) == index) return &info;
    }
    return nullptr;
}

std::string class_name_of(const TestContext& context, std::int32_t index) {
    const ScanClass* info = class_at(context, index);
    return info != nullptr ? info->name : std::string();
}

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

TestOutput output_of(const Json& measurements, const Json* timings = nullptr) {
    TestOutput out;
    out.measurements = json::write_compact(measurements);
    if (timings != nullptr) out.timings = json::write_compact(*timings);
    return out;
}

}  // namespace

std::vector<std::int32_t> audio_class_indexes(const TestContext& context) {
    std::vector<std::int32_t> out;
    if (context.classes == nullptr) return out;
    for (const auto& info : *context.classes) {
        if (!is_audio_module_class(info)) continue;
        if (!context.only_class.empty() && info.cid != context.only_class) continue;
        out.push_back(static_cast<std::int32_t>(info.index));
    }
    return out;
}

namespace {

// Readings this close to a value (in billionths) are that value: a state's
// own round trip of a normalised value may move its last digits.
constexpr std::int64_t kSameValueN9 = 1000;

// The value each instance was given for a parameter, by parameter id.
std::optional<std::int64_t> given_n9(const InstanceValues& given, std::size_t instance, std::uint32_t id) {
    if (instance >= given.values.size()) return std::nullopt;
    for (std::size_t k = 0; k < given.parameters.size() && k < given.values[instance].size(); ++k)
        if (given.parameters[k].id == id) return to_n9(given.values[instance][k]);
    return std::nullopt;
}

bool near(std::int64_t a, std::int64_t b) { return a >= 0 && b >= 0 && std::llabs(a - b) <= kSameValueN9; }

}  // namespace

// A value that moved between the two readings of one instance is named by
// what it moved to: the instance's own given value (the first reading lagged
// behind it), another instance's given value (shared), or neither.
const char* mixed_kind(const InstanceValues& given, std::size_t instance, const ParameterChange& change) {
    const std::optional<std::int64_t> own = given_n9(given, instance, change.id);
    if (!own) return "changed";
    if (near(change.second_n9, *own) && !near(change.first_n9, *own)) return "lagging";
    if (!near(change.second_n9, *own))
        for (std::size_t e = 0; e < given.values.size(); ++e)
            if (e != instance) {
                const std::optional<std::int64_t> other = given_n9(given, e, change.id);
                if (other && near(change.second_n9, *other)) return "shared";
            }
    return "changed";
}

void record_mixed(MixedRecord& record, std::size_t instance_index, std::string_view where,
                  const ParameterComparison& comparison, const InstanceValues& given) {
    for (const ParameterChange& change : comparison.examples) {
        ++record.total;
        const std::string kind = mixed_kind(given, instance_index, change);
        if (kind == "lagging") ++record.lagging;
        else if (kind == "shared") ++record.shared;
        if (record.entries.size() >= 16) continue;
        Json entry = Json::object();
        entry["instance"] = instance_index + 1;
        entry["where"] = std::string(where);
        entry["id"] = change.id;
        entry["title"] = change.title;
        entry["before_n9"] = change.first_n9;
        entry["after_n9"] = change.second_n9;
        const std::optional<std::int64_t> own = given_n9(given, instance_index, change.id);
        entry["given_n9"] = own ? Json(*own) : Json(nullptr);
        entry["kind"] = kind;
        record.entries.push_back(entry);
    }
}

TestOutput run_load_lifecycle_repeat(TestContext& context) {
    const std::uint64_t iterations = context.counts.lifecycle_repeats;
    std::uint64_t completed = 0;
    const std::size_t audio_classes = audio_class_indexes(context).size();
    Json failure = nullptr;
    auto fail = [&](std::string_view class_name, std::string_view step, std::int64_t result, std::string_view message,
                    std::uint64_t iteration) {
        failure = failed_step_value(class_name, step, result, message);
        failure["iteration"] = iteration;
    };

    for (std::uint64_t i = 1; i <= iterations && failure.is_null() && context.module != nullptr; ++i) {
        context.progress(i, iterations, "cycle-" + std::to_string(i));
        // The class list changes with each reread of the factory.
        for (const std::int32_t index : audio_class_indexes(context)) {
            const auto scan = context.module->scan_class(static_cast<std::uint32_t>(index));
            if (!scan.ok) {
                fail(class_name_of(context, index), scan.failed_step, scan.failed_result, "", i);
                break;
            }
        }
        if (!failure.is_null()) break;
        context.module->unload();
        const StepFailure loaded = context.module->load(context.plugin_path);
        if (!loaded.ok) {
            fail("", loaded.step, loaded.result, loaded.message, i);
            break;
        }
        if (context.classes != nullptr) {
            context.classes->clear();
            adapters::vst3::FactoryInfo info;
            const StepFailure read = context.module->read_factory(info, *context.classes);
            if (!read.ok) {
                fail("", read.step, read.result, read.message, i);
                break;
            }
        }
        ++completed;
    }

    Json m = Json::object();
    m["iterations"] = json_count(iterations);
    m["completed"] = json_count(completed);
    m["audio_classes"] = json_count(audio_classes);
    m["failure"] = failure;
    return output_of(m);
}
const TestRegistration registered_load_lifecycle_repeat{test_id::kLoadLifecycleRepeat, &run_load_lifecycle_repeat};

TestOutput run_load_speed(TestContext& context) {
    const auto indexes = audio_class_indexes(context);
    Json failure = nullptr;
    Json classes = Json::array();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::int32_t index = indexes[k];
        if (context.module == nullptr) break;
        report_item(context, k, indexes.size(), "class");
        StepFailure step;
        const std::uint64_t before = steady_ns();
        PluginInstance instance = context.module->create_instance(static_cast<std::uint32_t>(index), step);
        const std::uint64_t after = steady_ns();
        const ScanClass* info = class_at(context, index);
        if (!instance) {
            failure = failed_step_value(info != nullptr ? info->name : "", step.step, step.result, "");
            break;
        }
        instance.destroy();
        Json entry = Json::object();
        entry["cid"] = info != nullptr ? info->cid : std::string();
        entry["name"] = info != nullptr ? info->name : std::string();
        entry["create_us"] = json_count((after - before) / 1000);
        classes.push_back(entry);
    }
    Json m = Json::object();
    m["audio_classes"] = json_count(indexes.size());
    m["failure"] = failure;
    Json t = Json::object();
    t["load_us"] = json_count(context.load_us);
    t["classes"] = classes;
    return output_of(m, &t);
}
const TestRegistration registered_load_speed{test_id::kLoadSpeed, &run_load_speed};

void InstanceSteps::report(Phase phase, std::uint64_t instance) const {
    if (context == nullptr || instances == 0) return;
    static constexpr const char* kWhat[] = {"create-", "set-", "check-"};
    context->progress(phase * instances + instance, 3 * instances, prefix + kWhat[phase] + std::to_string(instance));
}

Json check_many_instances(TestContext& context, std::int32_t class_index, const std::string& class_name,
                          std::vector<PluginInstance>& instances, const InstanceSteps& steps) {
    Json record = Json::object();
    bool checked = false;
    std::string reason;
    bool prepared = true;
    Json failure = nullptr;
    std::uint64_t process_failures = 0;
    std::uint64_t thread_violations = 0;
    std::uint64_t states_unsaved = 0;
    MixedRecord mixed;
    InstanceValues given;
    std::vector<ParameterInfo> testable;

    if (!instances.empty()) {
        const auto parameters = instances.front().parameters();
        testable = testable_parameters(context, parameters, true);
        const auto writable = writable_parameters(parameters);
        if (testable.empty()) {
            reason = "no_parameters";
        } else if (!instances.front().has_processor()) {
            reason = "no_audio";
        } else {
            checked = true;
        }

        if (checked) {
            std::vector<std::unique_ptr<Renderer>> renderers;
            for (std::size_t i = 0; i < instances.size(); ++i) {
                auto renderer = std::make_unique<Renderer>(context, instances[i]);
                const bool ok = renderer->start(RenderSetup(testable.size()));
                if (!ok) {
                    prepared = false;
                    failure = failed_step_value(class_name, renderer->step_text(), renderer->step_result(),
                                                std::to_string(i + 1) + std::string(kNthInstance));
                }
                renderers.push_back(std::move(renderer));
                if (!ok) break;
            }
            if (prepared) {
                const auto blocks = block_list(512, 512);
                std::vector<std::vector<double>> before(instances.size());
                std::vector<SavedState> first_states(instances.size());
                given.parameters = testable;
                for (std::size_t i = 0; i < instances.size(); ++i) {
                    steps.report(InstanceSteps::set, i + 1);
                    auto values = random_parameter_values(testable, context.seed, kInstanceCaseBase + i);
                    round_values_through_text(instances[i], testable, values);
                    given.values.push_back(values);
                    const auto events =
                        apply_parameter_values(instances[i], testable, values, renderers[i]->position());
                    renderers[i]->render({}, blocks, events);
                    before[i] = read_parameter_values(instances[i], writable);
                    first_states[i] = save_state(instances[i]);
                }
                StepFailure fresh_failure;
                PluginInstance fresh =
                    context.module->create_instance(static_cast<std::uint32_t>(class_index), fresh_failure);
                for (std::size_t d = 0; d < instances.size(); ++d) {
                    steps.report(InstanceSteps::check, d + 1);
                    renderers[d]->render({}, blocks, {});
                    const auto after = read_parameter_values(instances[d], writable);
                    record_mixed(mixed, d, "controller", compare_parameter_values(writable, before[d], after), given);
                    const SavedState second = save_state(instances[d]);
                    if (first_states[d].component_result != 0 || second.component_result != 0 || !fresh) {
                        ++states_unsaved;
                        continue;
                    }
                    restore_state(fresh, first_states[d], true);
                    const auto first_values = read_parameter_values(fresh, writable);
                    restore_state(fresh, second, true);
                    const auto second_values = read_parameter_values(fresh, writable);
                    record_mixed(mixed, d, "state", compare_parameter_values(writable, first_values, second_values),
                                 given);
                }
                if (fresh) fresh.destroy();
            }
            for (std::size_t i = 0; i < renderers.size(); ++i) {
                renderers[i]->deactivate();
                const RenderStats& s = renderers[i]->stats();
                process_failures += s.process_failures;
                thread_violations += s.thread_violations;
                // Blocks that never reached the audio thread checked nothing.
                if (s.renders_not_run != 0 && prepared) {
                    prepared = false;
                    failure = failed_step_value(class_name, kAudioThreadDidNotRun, 0,
                                                std::to_string(i + 1) + std::string(kNthInstance));
                }
            }
        }
    }

    record["checked"] = checked;
    record["reason"] = reason;
    record["instances"] = json_count(instances.size());
    record["parameters"] = json_count(testable.size());
    record["prepared"] = prepared;
    record["failure"] = failure;
    record["process_failures"] = json_count(process_failures);
    record["thread_violations"] = json_count(thread_violations);
    record["states_unsaved"] = json_count(states_unsaved);
    record["mixed_total"] = json_count(mixed.total);
    record["mixed"] = mixed.entries;
    record["mixed_lagging"] = json_count(mixed.lagging);
    record["mixed_shared"] = json_count(mixed.shared);
    return record;
}

TestOutput run_load_instances_many(TestContext& context) {
    const std::uint64_t requested = context.counts.instances;
    Json classes = Json::array();
    const std::vector<std::int32_t> indexes = audio_class_indexes(context);
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::int32_t index = indexes[k];
        if (context.module == nullptr) break;
        const ScanClass* info = class_at(context, index);
        const std::string name = info != nullptr ? info->name : std::string();
        const InstanceSteps steps{&context, indexes.size() > 1 ? "c" + std::to_string(k + 1) + "-" : std::string(),
                                  requested};
        std::vector<PluginInstance> instances;
        Json failure = nullptr;
        while (instances.size() < requested) {
            steps.report(InstanceSteps::create, instances.size() + 1);
            StepFailure step;
            PluginInstance instance = context.module->create_instance(static_cast<std::uint32_t>(index), step);
            if (!instance) {
                failure = failed_step_value(name, step.step, step.result, "");
                break;
            }
            instances.push_back(std::move(instance));
        }
        Json isolation = nullptr;
        if (instances.size() == requested) isolation = check_many_instances(context, index, name, instances, steps);
        const std::size_t created = instances.size();
        std::size_t released = 0;
        while (!instances.empty()) {
            instances.back().destroy();
            instances.pop_back();
            ++released;
        }
        Json entry = Json::object();
        entry["cid"] = info != nullptr ? info->cid : std::string();
        entry["name"] = name;
        entry["created"] = json_count(created);
        entry["released"] = json_count(released);
        entry["failure"] = failure;
        entry["isolation"] = isolation;
        classes.push_back(entry);
    }
    Json m = Json::object();
    m["requested"] = json_count(requested);
    m["seed"] = json_count(context.seed);
    m["classes"] = classes;
    return output_of(m);
}
const TestRegistration registered_load_instances_many{test_id::kLoadInstancesMany, &run_load_instances_many};

}  // namespace quarnel::suite
