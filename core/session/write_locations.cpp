#include "core/session/write_locations.h"

#include <algorithm>
#include <array>

#include "core/platform/text.h"
#include "core/protocol/vm_profile.h"

namespace quarnel::core {

using protocol::Json;
using protocol::WriteLocation;

namespace {

constexpr std::size_t kLocationCount = 5;

// Attempts to write outside the pseudo user never reach this tree, and no
// check of this system watches them: the tree is walked only for a runner in
// an AppContainer, where the system itself refuses such writes.
constexpr const char* kOutsideWritesNote =
    "（仮のユーザーの外への書き込みの試みを見る確かめは、ここにはない。AppContainer の中では、OS が止める）";

const char* location_label(std::size_t location) {
    switch (location) {
        case 0: return "AppData";
        case 1: return "一時フォルダー";
        case 2: return "ドキュメント";
        case 3: return "ProgramData";
        default: return "ふつう設定を置かない場所";
    }
}

bool looks_like_log(const std::string& path) {
    std::string lowered = to_lower_ascii(path);
    return lowered.size() > 4 && (lowered.ends_with(".log") || lowered.ends_with(".txt"));
}

}  // namespace

std::string megabytes_text(std::uint64_t n) {
    // Truncated, never rounded up, so a size just under a guide value never reads as the guide value.
    std::uint64_t tenth = ((n % 1048576) * 10) >> 20;
    return std::to_string(n >> 20) + "." + std::to_string(tenth) + " MB";
}

std::string first_ten_text(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < 10; ++i) {
        if (i != 0) out += "、";
        out += texts[i];
    }
    if (texts.size() > 10) out += "、ほか " + std::to_string(texts.size() - 10) + " 件";
    return out;
}

Json strings_json(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

ObservationJudgement judge_write_locations(const std::vector<WrittenEntry>& entries, std::uint64_t dropped,
                                           bool listed, bool onedrive, bool tests_ran, const Thresholds& limits) {
    ObservationJudgement j;
    if (!listed) {
        j.verdict = Verdict::not_run;
        j.code = "no_vm";
        j.message = "疑似 VM（仮のユーザー）を使わなかったので、確かめていない";
        Json d = Json::object();
        d["listed"] = false;
        j.detail = protocol::render_line_value(d);
        return j;
    }
    if (!tests_ran) return no_tests_ran_result();

    std::array<std::uint64_t, kLocationCount> files{}, bytes{};
    std::uint64_t total = 0;
    std::vector<std::string> unusual, large_logs;
    for (const auto& e : entries) {
        auto location = protocol::classify_write_location(e.path, onedrive);
        auto index = std::min<std::size_t>(static_cast<std::size_t>(location), kLocationCount - 1);
        // A folder in an odd place is a finding of its own, even with nothing in it.
        if (location == WriteLocation::unusual) unusual.push_back(e.path);
        if (e.directory) continue;
        ++files[index];
        bytes[index] += e.bytes;
        total += e.bytes;
        if (looks_like_log(e.path) && e.bytes > limits.vm_large_log_bytes) large_logs.push_back(e.path);
    }
    std::sort(unusual.begin(), unusual.end());
    std::sort(large_logs.begin(), large_logs.end());

    Json detail = Json::object();
    detail["listed"] = true;
    detail["tests_ran"] = true;
    Json locations = Json::array();
    std::string lines;
    for (std::size_t i = 0; i < kLocationCount; ++i) {
        if (files[i] == 0) continue;
        Json l = Json::object();
        l["location"] = protocol::write_location_name(static_cast<WriteLocation>(i));
        l["files"] = files[i];
        locations.push_back(std::move(l));
        if (!lines.empty()) lines += "、";
        lines += std::string(location_label(i)) + " に " + std::to_string(files[i]) + " 個（" + megabytes_text(bytes[i]) +
                 "）";
    }
    detail["locations"] = std::move(locations);
    detail["unusual"] = strings_json(unusual);
    detail["large_logs"] = strings_json(large_logs);
    detail["dropped"] = dropped;
    j.detail = protocol::render_line_value(detail);

    std::string summary = lines.empty() ? std::string("仮のユーザーには、何も書かなかった") : "仮のユーザーに書いたもの: " + lines;
    std::string note = kOutsideWritesNote;
    if (dropped != 0) note += "（多すぎて、" + std::to_string(dropped) + " 件は一覧に入れていない）";

    std::string part;
    if (!unusual.empty()) {
        j.verdict = Verdict::warn;
        j.code = "unusual_location";
        part = "。ふつう設定を置かない場所（デスクトップ・ダウンロード・ユーザーフォルダーの直下など）に書いた: " +
               first_ten_text(unusual) + "。設定やキャッシュは AppData に置くこと";
    } else if (!large_logs.empty()) {
        j.verdict = Verdict::warn;
        j.code = "large_log";
        part = "。大きなログらしいファイルがある（目安 " + megabytes_text(limits.vm_large_log_bytes) +
               "）: " + first_ten_text(large_logs) + "。ログには大きさの上限を付けること";
    } else if (total > limits.vm_large_writes_bytes) {
        j.verdict = Verdict::warn;
        j.code = "large_writes";
        part = "。書いた量が多い（合計 " + megabytes_text(total) + "。目安 " + megabytes_text(limits.vm_large_writes_bytes) +
               "）";
    } else {
        j.verdict = Verdict::pass;
        j.code = "ok";
        if (!lines.empty()) part = "。どれも決まった場所";
    }
    j.message = summary + part + note;
    return j;
}

}  // namespace quarnel::core
