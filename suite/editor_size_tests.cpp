// The editor tests of sizes and of the view's own contract: the resize
// tug-of-war between host and plug-in, opening at display scales from 100 to
// 200 per cent, and the contract calls an ordinary opening never makes
// (live scale change, keys, wheel, size constraint, moving the view to a
// second window). The runner only measures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "suite/editor_kit.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using core::vst3::kResultOk;
using core::vst3::tresult;
using SizeClock = std::chrono::steady_clock;

constexpr std::int64_t kSizeClamp = 1073741824;  // 2^30

json::Json size_or_null(PluginEditor& editor) {
    EditorSize s{0, 0};
    if (editor.get_size(s) != kResultOk) return nullptr;
    return size_json(s);
}

// The last size the plug-in asked the window for (IPlugFrame::resizeView)
// after `since` requests, or null when it asked for none since.
json::Json last_request_since(PluginEditor& editor, std::uint32_t since) {
    const adapters::vst3::ResizeRequestLog log = editor.resize_requests();
    if (log.requests <= since || log.last_sizes.empty()) return nullptr;
    return size_json(log.last_sizes.back());
}

json::Json size_list_json(const std::vector<EditorSize>& sizes) {
    json::Json a = json::Json::array();
    for (const EditorSize& s : sizes) a.push_back(size_json(s));
    return a;
}

}  // namespace

TestOutput run_ui_resize(TestContext& context) {
    TestOutput out;
    EditorTestSetup setup = setup_editor_test(context);
    const std::uint64_t limit = context.counts.editor_resize_limit;
    EditorOpenResult r;
    bool can_resize = false, loop = false;
    json::Json initial = nullptr, after_refusal = nullptr, requests = nullptr;
    json::Json steps = json::Json::array(), watches = json::Json::array();
    if (setup.ready()) {
        OpenEditor pair;
        r = open_editor(context, setup.instance, setup.class_name, pair, {}, 0);
        keep_frame_failure(setup, r);
        if (r.attached) {
            PluginEditor& editor = *pair.editor;
            EditorWindow& window = *pair.window;
            const auto watch = [&](std::string after) {
                const std::uint64_t start_count = editor.resize_requests().requests;
                const auto start = SizeClock::now();
                std::uint64_t made = 0;
                bool found = false;
                while (ms_since(start) < 1000) {
                    context.desk->pump_for(20);
                    made = editor.resize_requests().requests - start_count;
                    if (made > limit) {
                        window.refuse_resizes();
                        found = true;
                        break;
                    }
                }
                json::Json w = json::Json::object();
                w["after"] = std::move(after);
                w["requests"] = json_count(made);
                w["loop"] = found;
                watches.push_back(std::move(w));
                if (found) loop = true;
            };
            can_resize = editor.can_resize();
            watch("open");
            EditorSize size{0, 0};
            const bool size_ok = !loop && editor.get_size(size) == kResultOk;
            if (size_ok) initial = size_json(size);
            if (!loop && can_resize && size_ok && is_valid_editor_size(size)) {
                const auto candidates = resize_candidates(CandidateSize{size.width, size.height});
                std::size_t n = 0;
                for (const CandidateSize& c : candidates) {
                    if (loop) break;
                    ++n;
                    context.progress(n, candidates.size(), "size-" + std::to_string(n));
                    const EditorSize wanted{static_cast<std::int32_t>(std::clamp<std::int64_t>(c.width, 0, kSizeClamp)),
                                            static_cast<std::int32_t>(std::clamp<std::int64_t>(c.height, 0, kSizeClamp))};
                    EditorSize constrained = wanted;
                    const tresult first = editor.check_size_constraint(constrained);
                    EditorSize again = constrained;
                    const tresult second = editor.check_size_constraint(again);
                    json::Json step = json::Json::object();
                    step["wanted"] = size_json(wanted);
                    step["check_result"] = first;
                    step["constrained"] = size_json(constrained);
                    step["check_again_result"] = second;
                    step["constrained_again"] = size_json(again);
                    if (!is_valid_editor_size(constrained)) {
                        step["on_size_result"] = nullptr;
                        step["applied"] = nullptr;
                    } else {
                        window.resize(constrained);
                        step["on_size_result"] = editor.on_size(constrained);
                        step["applied"] = size_or_null(editor);
                    }
                    steps.push_back(std::move(step));
                    watch("step-" + std::to_string(n));
                }
            }
            if (loop) {
                const std::uint64_t before = editor.resize_requests().requests;
                context.desk->pump_for(300);
                after_refusal = json_count(editor.resize_requests().requests - before);
            }
            const auto log = editor.resize_requests();
            requests = json::Json::object();
            requests["requests"] = log.requests;
            requests["accepted"] = log.applied;
            requests["rejected"] = log.refused;
            requests["out_of_range"] = log.out_of_range;
            requests["first"] = size_list_json(log.first_sizes);
            requests["last"] = size_list_json(log.last_sizes);
            close_editor(pair);
        }
        setup.instance.destroy();
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       setup.ready() ? r.created : true, setup.ready() ? r.hwnd_supported : true);
    m["attached"] = r.attached;
    m["attach_result"] = r.result;
    m["can_resize"] = can_resize;
    m["resize_limit"] = json_count(limit);
    m["initial_size"] = initial;
    m["steps"] = std::move(steps);
    m["watches"] = std::move(watches);
    m["requests_after_refusal"] = after_refusal;
    m["resize_requests"] = requests;
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_ui_resize{test_id::kUiResize, &run_ui_resize};

TestOutput run_ui_content_scale(TestContext& context) {
    static constexpr std::uint32_t kFactors[] = {100, 125, 150, 175, 200};
    TestOutput out;
    EditorTestSetup setup = setup_editor_test(context);
    bool content_scale = false, asked = false, all_attached = true;
    std::optional<EditorOpenResult> first;
    std::int64_t frame_dpi = 0;
    json::Json opens = json::Json::array(), live = nullptr;
    if (setup.ready()) {
        for (std::size_t i = 0; i < std::size(kFactors); ++i) {
            const std::uint32_t pct = kFactors[i];
            if (i > 0 && !content_scale) break;
            if (context.step) context.step(i + 1, 6, "scale-" + std::to_string(pct));
            json::Json set_result = nullptr;
            OpenEditor pair;
            const EditorOpenResult r = open_editor(
                context, setup.instance, setup.class_name, pair,
                [&](PluginEditor& editor) {
                    if (!asked) {
                        asked = true;
                        content_scale = editor.supports_content_scale();
                    }
                    if (content_scale) set_result = editor.set_content_scale_factor(static_cast<float>(pct) / 100.0f);
                },
                0);
            if (i == 0) first = r;
            if (keep_frame_failure(setup, r, i > 0 ? std::to_string(pct) + "% で開くとき" : "")) break;
            json::Json o = json::Json::object();
            o["scale_pct"] = pct;
            o["set_result"] = set_result;
            o["attached"] = r.attached;
            o["attach_result"] = r.result;
            o["size"] = r.size_ok ? size_json(r.size) : json::Json(nullptr);
            json::Json shown = nullptr, image = nullptr, image_error = nullptr, request = nullptr;
            if (r.attached) {
                if (frame_dpi == 0) frame_dpi = pair.window->dpi();
                context.desk->pump_for(1000);
                shown = size_or_null(*pair.editor);
                request = last_request_since(*pair.editor, 0);
                image = capture_editor_image(context, *pair.window,
                                             editor_evidence_name(test_id::kUiContentScale, context,
                                                                  "." + std::to_string(pct) + ".png"),
                                             out, image_error);
                close_editor(pair);
            }
            o["shown_size"] = shown;
            o["request"] = request;
            o["image"] = image;
            o["image_error"] = image_error;
            opens.push_back(std::move(o));
            if (!r.attached) {
                all_attached = false;
                break;
            }
        }
        if (all_attached && content_scale && opens.size() == std::size(kFactors)) {
            if (context.step) context.step(6, 6, "live-200");
            OpenEditor pair;
            const EditorOpenResult r = open_editor(
                context, setup.instance, setup.class_name, pair,
                [&](PluginEditor& editor) { editor.set_content_scale_factor(1.0f); }, 0);
            keep_frame_failure(setup, r, "開いたまま拡大率を変えるために開くとき");
            live = json::Json::object();
            live["from_pct"] = 100;
            live["to_pct"] = 200;
            live["attached"] = r.attached;
            json::Json set_result = nullptr, before = nullptr, after = nullptr, image = nullptr,
                       image_error = nullptr, request = nullptr;
            if (r.attached) {
                context.desk->pump_for(500);
                before = size_or_null(*pair.editor);
                const std::uint32_t asked_before = pair.editor->resize_requests().requests;
                set_result = pair.editor->set_content_scale_factor(2.0f);
                context.desk->pump_for(1000);
                after = size_or_null(*pair.editor);
                request = last_request_since(*pair.editor, asked_before);
                image = capture_editor_image(context, *pair.window,
                                             editor_evidence_name(test_id::kUiContentScale, context, ".live-200.png"), out,
                                             image_error);
                close_editor(pair);
            }
            live["set_result"] = set_result;
            live["size_before"] = before;
            live["size_after"] = after;
            live["request"] = request;
            live["image"] = image;
            live["image_error"] = image_error;
        }
        setup.instance.destroy();
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       first ? first->created : true, first ? first->hwnd_supported : true);
    m["content_scale"] = content_scale;
    m["frame_dpi"] = frame_dpi;
    m["opens"] = std::move(opens);
    m["live"] = live;
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_ui_content_scale{test_id::kUiContentScale, &run_ui_content_scale};

TestOutput run_vst3_editor_contract(TestContext& context) {
    struct Key {
        const char* name;
        char16_t character;
        std::int16_t code;
    };
    static constexpr Key kKeys[] = {{"a", u'a', 0},     {"left", 0, 11},     {"up", 0, 12},    {"right", 0, 13},
                                    {"down", 0, 14},    {"return", 0x0D, 4}, {"enter", 0x0D, 19}, {"escape", 0, 6}};
    TestOutput out;
    EditorTestSetup setup = setup_editor_test(context);
    EditorOpenResult r;
    bool content_scale = false;
    json::Json scale = nullptr, constraint = nullptr, reattach = nullptr;
    json::Json keys = json::Json::array(), wheel = json::Json::array();
    const auto step = [&](std::uint64_t n, const char* label) {
        if (context.step) context.step(n, 6, label);
    };
    if (setup.ready()) {
        step(1, "open");
        OpenEditor pair;
        r = open_editor(
            context, setup.instance, setup.class_name, pair,
            [&](PluginEditor& editor) {
                content_scale = editor.supports_content_scale();
                if (content_scale) editor.set_content_scale_factor(1.0f);
            },
            0);
        keep_frame_failure(setup, r);
        if (r.attached) {
            PluginEditor& editor = *pair.editor;
            EditorDesk& desk = *context.desk;
            desk.pump_for(500);
            if (content_scale) {
                scale = json::Json::object();
                scale["size_before"] = size_or_null(editor);
                step(2, "scale-150");
                scale["set_150"] = editor.set_content_scale_factor(1.5f);
                desk.pump_for(500);
                scale["size_150"] = size_or_null(editor);
                step(3, "scale-100");
                scale["set_100"] = editor.set_content_scale_factor(1.0f);
                desk.pump_for(500);
                scale["size_100"] = size_or_null(editor);
            }
            step(4, "keys");
            for (const Key& k : kKeys) {
                json::Json o = json::Json::object();
                o["key"] = k.name;
                o["down"] = editor.on_key_down(k.character, k.code, 0);
                o["up"] = editor.on_key_up(k.character, k.code, 0);
                keys.push_back(std::move(o));
                desk.pump_for(20);
            }
            wheel.push_back(editor.on_wheel(1.0f));
            wheel.push_back(editor.on_wheel(-1.0f));
            desk.pump_for(100);
            step(5, "constraint");
            EditorSize current{0, 0};
            if (editor.get_size(current) == kResultOk && is_valid_editor_size(current)) {
                EditorSize a = current, b = current;
                constraint = json::Json::object();
                constraint["wanted"] = size_json(current);
                constraint["first_result"] = editor.check_size_constraint(a);
                constraint["first"] = size_json(a);
                constraint["second_result"] = editor.check_size_constraint(b);
                constraint["second"] = size_json(b);
            }
            step(6, "reattach");
            reattach = json::Json::object();
            pair.window->hide();
            reattach["removed_result"] = editor.removed();
            std::string title = "Plugin Quarnel — " + setup.class_name + "（付け替え。テスト中。操作しないでください）";
            std::unique_ptr<EditorWindow> second = desk.open_window(title, 1);
            if (!second) {
                reattach["attach_result"] = nullptr;
                reattach["size"] = nullptr;
                reattach["image"] = nullptr;
                reattach["image_error"] = "別の枠のウィンドウを作れない";
                reattach["frame_error"] = desk.window_error();
                reattach["frame"] = frame_facts_json(desk.window_failure_facts());
            } else {
                editor.set_host(second.get());
                EditorSize s{0, 0};
                const bool size_ok = editor.get_size(s) == kResultOk;
                second->resize(size_ok && is_valid_editor_size(s) ? s : kFallbackEditorSize);
                const tresult attached = editor.attached(second->native_handle());
                reattach["attach_result"] = attached;
                reattach["size"] = size_ok ? size_json(s) : json::Json(nullptr);
                json::Json image = nullptr, image_error = nullptr;
                if (attached == kResultOk) {
                    second->show();
                    desk.pump_for(500);
                    image = capture_editor_image(
                        context, *second, editor_evidence_name(test_id::kVst3EditorContract, context, ".reattached.png"),
                        out, image_error);
                    second->hide();
                    editor.removed();
                }
                reattach["image"] = image;
                reattach["image_error"] = image_error;
            }
            editor.set_host(pair.window.get());
            editor.close();
            pair.editor.reset();
            second.reset();
            pair.window.reset();
            desk.pump_for(200);
        }
        setup.instance.destroy();
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       setup.ready() ? r.created : true, setup.ready() ? r.hwnd_supported : true);
    m["attached"] = r.attached;
    m["attach_result"] = r.result;
    m["content_scale"] = content_scale;
    m["scale"] = scale;
    m["keys"] = std::move(keys);
    m["wheel"] = std::move(wheel);
    m["constraint"] = constraint;
    m["reattach"] = reattach;
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_vst3_editor_contract{test_id::kVst3EditorContract, &run_vst3_editor_contract};

}  // namespace quarnel::suite
