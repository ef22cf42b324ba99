#include "core/run_model/headline.h"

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
