#include "core/run_model/headline.h"

#include <algorithm>
#include <optional>
#include <set>

namespace quarnel::core::run_model {

bool crashed_apart(const Test& test) {
    return test.verdict == "crashed" && test.sheet_ids.empty() && test.sheet_verdicts.empty();
}

namespace {

void count_stop(Headline& h, std::string_view code) {
    if (code == "hung") ++h.hung;
    else ++h.crashes;
}

// Whether only the scan gave this sheet id its verdict: no test stands
// behind it to name the stop.
bool from_scan_only(const SheetResult& r) {
    if (r.from.empty()) return false;
    for (const Contribution& c : r.from)
        if (c.source != "scan") return false;
    return true;
}

}  // namespace

Headline run_headline(const Document& document) {
    Headline h;
    for (const SheetResult& r : document.results) {
        // A result without a sheet id is not stored, so no stored run counts it.
        if (r.sheet_id.empty()) continue;
        h.counts.add(r.verdict);
        ++h.sheet_items;
        if (r.verdict == "crashed" && from_scan_only(r)) count_stop(h, r.code);
    }
    for (const Test& t : document.tests) {
        if (t.code == "cancelled") ++h.cancelled;
        if (t.verdict == "crashed") count_stop(h, t.code);
        if (!crashed_apart(t)) continue;
        h.counts.add(t.verdict);
        h.apart.push_back(&t);
    }
    return h;
}

UserStop user_stop(const Document& document) {
    UserStop stop;
    for (const Test& t : document.tests) {
        if (t.code == "cancelled") {
            ++stop.cancelled;
            continue;
        }
        // Unrun for its own reason, and never given to a runner nor timed:
        // the run had not come to it when the stop came.
        if (t.verdict == "not_run" && t.session == 0 && t.duration_ms == 0) ++stop.own_reason;
    }
    stop.left = stop.cancelled + stop.own_reason;
    stop.done = static_cast<std::int64_t>(document.tests.size()) - stop.left;
    return stop;
}

std::string user_stop_left_text(const UserStop& stop) {
    if (stop.own_reason == 0)
        return "残りの " + std::to_string(stop.left) + " 件は「未実施（使う人が止めた）」です。";
    return "残りの " + std::to_string(stop.left) + " 件のうち、" + std::to_string(stop.cancelled) +
           " 件は「未実施（使う人が止めた）」、" + std::to_string(stop.own_reason) + " 件はそれぞれの理由で「未実施」です。";
}

SheetStops sheet_stops(const Document& document, const SheetResult& result) {
    SheetStops stops;
    if (result.verdict != "crashed") return stops;
    auto count = [&stops](std::string_view code) { ++(is_hang_code(code) ? stops.hung : stops.crashes); };
    bool from_scan = false;
    std::set<std::string_view> from_tests;
    for (const Contribution& c : result.from) {
        if (c.verdict != "crashed") continue;
        if (c.source == "scan") from_scan = true;
        else from_tests.insert(c.source);
    }
    // The scan's stopped session is what gave its crashed sheet verdicts.
    if (from_scan)
        if (const json::Json* section = json::find(document.scan, "scan"))
            if (const json::Json* outcome = json::find(*section, "outcome"))
                if (const std::optional<std::string> kind = json::get_string(*outcome, "kind"))
                    count(*kind == "hung" ? "hung" : "crashed");
    for (const Test& t : document.tests) {
        if (t.reference || !from_tests.contains(t.test)) continue;
        if (!t.sheet_verdicts.empty()) {
            for (const SheetVerdict& v : t.sheet_verdicts)
                if (v.sheet_id == result.sheet_id && v.verdict == "crashed") count(v.code);
        } else if (t.verdict == "crashed" &&
                   std::find(t.sheet_ids.begin(), t.sheet_ids.end(), result.sheet_id) != t.sheet_ids.end()) {
            count(t.code);
        }
    }
    // Where the record shows one kind of stop or none, the result's own
    // code names it (so a record written by hand, or one whose tests say
    // otherwise, reads as its result says).
    if (stops.hung == 0 || stops.crashes == 0) {
        if (is_hang_code(result.code) && stops.hung == 0) stops = {1, 0};
        else if (!is_hang_code(result.code) && stops.crashes == 0) stops = {0, 1};
    }
    return stops;
}

std::string stop_word(std::string_view code) {
    if (code == "hung") return "固まった";
    if (code == "guard") return "歯止めで止めた";
    return "落ちた";
}

std::string apart_name(const Test& test) {
    std::string name = test.test;
    if (!test.class_name.empty()) name += "（" + test.class_name + "）";
    return name + ": " + stop_word(test.code);
}

}  // namespace quarnel::core::run_model
