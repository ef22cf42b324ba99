#include "core/store/history_listing.h"

#include "core/json/json.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/run_model/narrowed.h"
#include "core/run_model/run_stop.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoRuns = "保存してある実行は、ありません。\n";
constexpr const char* kEmptyReference = "実行の指定が空";
constexpr const char* kNothingStored = "保存してある実行がない";
constexpr const char* kWrongShape =
    "実行の指定の形が違う（実行の ID の全部、前から一致して 1 つに決まるもの、latest のどれかで書く）: ";
constexpr const char* kNotStored = "その実行は、保存されていない: ";
constexpr const char* kAmbiguousOpen = "実行が 1 つに決まらない（";
constexpr const char* kAmbiguousClose = " 件に当たる）: ";

constexpr std::size_t kCandidateLimit = 10;
constexpr std::size_t kEchoLimit = 64;

json::Json text_or_null(const std::string& text) { return text.empty() ? json::Json(nullptr) : json::Json(text); }

// Why the run stopped before its end: its cause's name, the record's words
// and the tests it left unrun; null for a run that did not stop.
json::Json stop_json(const run_model::RunStop& stop) {
    if (!stop.stopped()) return nullptr;
    json::Json o = json::Json::object();
    o["cause"] = std::string(run_model::run_stop_cause_name(stop.cause));
    o["reason"] = stop.reason;
    o["left"] = stop.left;
    return o;
}

bool is_reference_byte(char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string history_list_json(const std::vector<HistoryRow>& rows, std::string_view filter, std::uint64_t limit) {
    json::Json doc = json::Json::object();
    doc["schema"] = "quarnel.history/1";
    doc["plugin"] = filter.empty() ? json::Json(nullptr) : json::Json(std::string(filter));
    doc["limit"] = static_cast<std::int64_t>(limit);
    json::Json runs = json::Json::array();
    for (const HistoryRow& r : rows) {
        json::Json run = json::Json::object();
        run["id"] = r.id;
        run["started_at"] = r.started_at;
        run["plugin"] = r.name;
        run["vendor"] = r.vendor;
        run["version"] = r.version;
        run["hash"] = r.hash;
        run["preset"] = r.preset;
        run["filtered"] = r.filtered;
        run["profile"] = text_or_null(r.profile);
        json::Json counts = json::Json::object();
        counts["pass"] = r.count_pass;
        counts["fail"] = r.count_fail;
        counts["crashed"] = r.count_crashed;
        counts["warn"] = r.count_warn;
        counts["not_run"] = r.count_not_run;
        counts["reference"] = r.count_reference;
        counts["hung"] = r.count_hung;
        counts["crashes"] = r.count_crashes;
        run["counts"] = std::move(counts);
        run["exit_code"] = r.exit_code;
        run["isolation"] = text_or_null(r.isolation);
        run["cancelled"] = r.cancelled;
        run["stop"] = stop_json(r.stop);
        runs.push_back(std::move(run));
    }
    doc["runs"] = std::move(runs);
    return json::write_indented(doc, 2) + "\n";
}

std::string history_list_text(const std::vector<HistoryRow>& rows) {
    if (rows.empty()) return kNoRuns;
    std::string t;
    for (const HistoryRow& r : rows) {
        t += r.id + "  " + r.started_at + "  " + r.name;
        if (!r.version.empty()) t += " " + r.version;
        if (!r.vendor.empty()) t += "（" + r.vendor + "）";
        t += "\n    ハッシュ " + r.hash.substr(0, 12);
        t += "  段階 " + run_model::narrowed_level_text(r.preset, r.filtered);
        if (!r.profile.empty()) t += "  プロファイル " + r.profile;
        t += "  合格 " + std::to_string(r.count_pass);
        t += "・不合格 " + std::to_string(r.count_fail);
        t += "・落ちた/固まった " + std::to_string(r.count_crashed);
        t += "・警告 " + std::to_string(r.count_warn);
        // The window's badges show the sheet ids' reference verdicts too.
        t += "・参考 " + std::to_string(r.count_reference);
        t += "・未実施 " + std::to_string(r.count_not_run);
        t += "  終了コード " + std::to_string(r.exit_code);
        // A stopped run reads as one, not only as its exit code.
        if (r.cancelled) t += "（途中で止めた）";
        t += "\n";
    }
    return t;
}

RunSelection resolve_run_selector(std::string_view reference, const std::vector<std::string>& run_ids) {
    RunSelection s;
    if (reference.empty()) {
        s.message = kEmptyReference;
        return s;
    }
    if (run_ids.empty()) {
        s.message = kNothingStored;
        return s;
    }
    if (reference == "latest") {
        s.run_id = run_ids.front();
        return s;
    }
    bool shaped = reference.size() <= 22;
    for (const char c : reference) shaped = shaped && is_reference_byte(c);
    if (!shaped) {
        // Cut on a character boundary, bytes that are not UTF-8 shown as "?".
        s.message = kWrongShape + core::truncate_utf8(reference, kEchoLimit);
        return s;
    }
    for (const std::string& id : run_ids) {
        if (id == reference) {
            s.run_id = id;
            return s;
        }
    }
    std::vector<std::string> fitting;
    for (const std::string& id : run_ids)
        if (id.size() > reference.size() && id.starts_with(reference)) fitting.push_back(id);
    if (fitting.size() == 1) {
        s.run_id = fitting.front();
        return s;
    }
    if (fitting.empty()) {
        s.message = kNotStored + std::string(reference);
        return s;
    }
    s.message = kAmbiguousOpen + std::to_string(fitting.size()) + kAmbiguousClose + std::string(reference);
    fitting.resize(std::min(fitting.size(), kCandidateLimit));
    s.candidates = std::move(fitting);
    return s;
}

}  // namespace quarnel::core
