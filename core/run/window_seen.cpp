#include "core/run/window_seen.h"

#include "core/catalogue/catalogue.h"
#include "core/json/json.h"

namespace quarnel::core {
namespace {

using json::Json;

// The runner's facts of its frame failure in a test's measurements, from
// wherever the test keeps its failure; null without them.
const Json* frame_facts(const Json& m) {
    for (const char* key : {"failure", "open_failure"}) {
        const Json* f = json::find(m, key);
        if (f != nullptr && f->is_object())
            if (const Json* facts = json::find(*f, "frame")) return facts;
    }
    return nullptr;
}

// The frames the plug-in was given before, as the facts say (0 without).
std::uint64_t frames_before(const Json* facts) {
    if (facts == nullptr || !facts->is_object()) return 0;
    const auto n = json::get_int64(*facts, "frames_before");
    return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

// The runner's reason, without the wrapping "枠のウィンドウを作れない（…）".
std::string frame_reason(const Json& m) {
    for (const char* key : {"failure", "open_failure"}) {
        const Json* f = json::find(m, key);
        if (f == nullptr || !f->is_object()) continue;
        const Json* text = json::find(*f, "message");
        if (text == nullptr || !text->is_string()) continue;
        std::string s = text->get<std::string>();
        constexpr std::string_view kWrap = "枠のウィンドウを作れない（";
        if (s.starts_with(kWrap) && s.ends_with("）"))
            s = s.substr(kWrap.size(), s.size() - kWrap.size() - std::string_view("）").size());
        if (!s.empty()) return s;
    }
    return {};
}

}  // namespace

std::string no_window_made_reason(const PluginRunReport& report) {
    std::string reason;
    bool met = false;
    for (const TestResult& t : report.tests) {
        if (t.definition == nullptr || !(t.definition->needs & needs_editor) || t.session == 0) continue;
        // Any other end of an editor test that ran may have come past its frame.
        if (t.code != "frame_window_failed") return {};
        Json parsed;
        const Json* m = t.measurements.value();
        if (m == nullptr) {
            auto read = json::parse(t.measurements.text());
            if (!read) return {};
            parsed = std::move(*read);
            m = &parsed;
        }
        if (!m->is_object() || frames_before(frame_facts(*m)) > 0) return {};
        if (!met) reason = frame_reason(*m);
        met = true;
    }
    if (!met) return {};
    return "この実行では、Quarnel がエディターを入れる枠のウィンドウを 1 つも作れなかった" +
           (reason.empty() ? std::string() : "（" + reason + "）");
}

}  // namespace quarnel::core
