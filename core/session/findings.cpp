#include "core/session/findings.h"

#include <map>
#include <tuple>

#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {

using protocol::Json;

ObservationJudgement no_tests_ran_result() {
    ObservationJudgement j;
    j.verdict = Verdict::not_run;
    j.code = "no_tests_ran";
    j.message = "実行役でテストが 1 つも動かなかったので、確かめていない";
    Json d = Json::object();
    d["tests_ran"] = false;
    j.detail = protocol::render_line_value(d);
    return j;
}

bool is_conhost(std::string_view name) { return to_lower_ascii(name) == "conhost.exe"; }

bool is_conhost_child(const ObservedProcess& p, const std::vector<ObservedProcess>& list) {
    if (!is_conhost(p.name) || p.parent_process_id == 0) return false;
    for (const auto& q : list)
        if (&q != &p && q.session == p.session && q.process_id == p.parent_process_id) return true;
    return false;
}

bool only_allowed_children(const Observation& o, const AllowTest& allow) {
    if (!allow || o.processes_dropped != 0) return false;
    bool any = false;
    for (const auto& p : o.processes) {
        if (is_conhost_child(p, o.processes)) continue;
        if (p.path.empty() || !allow(p.path)) return false;
        any = true;
    }
    return any;
}

ObservationJudgement judge_child_processes(const Observation& o, bool tests_ran, const AllowTest& allow) {
    if (!tests_ran) return no_tests_ran_result();
    // Ordered by name, then phase (bytes), then left (false first).
    std::map<std::tuple<std::string, std::string, bool>, std::uint64_t> groups;
    std::uint64_t counted = 0, left_count = 0;
    for (const auto& p : o.processes) {
        if (is_conhost_child(p, o.processes)) continue;
        ++groups[{p.name, p.during, p.left}];
        ++counted;
        if (p.left) ++left_count;
    }
    Json detail = Json::object();
    detail["tests_ran"] = true;
    Json children = Json::array();
    std::string list;
    for (const auto& [key, count] : groups) {
        const auto& [name, during, left] = key;
        Json g = Json::object();
        g["name"] = name;
        g["during"] = during;
        g["left"] = left;
        g["count"] = count;
        children.push_back(std::move(g));
        if (!list.empty()) list += "、";
        list += name.empty() ? std::string("（名前を聞けなかったもの）") : name;
        list += " " + std::to_string(count) + " 個（" + phase_name(during) + "で起動";
        if (left) list += "。残っていた";
        list += "）";
    }
    detail["children"] = std::move(children);
    detail["dropped"] = o.processes_dropped;

    ObservationJudgement j;
    j.detail = protocol::render_line_value(detail);
    std::uint64_t total = o.processes_dropped + counted;
    std::string n = std::to_string(total);
    if (total == 0) {
        j.verdict = Verdict::pass;
        j.code = "ok";
        j.message = "実行役のほかに、プロセスを起動しなかった（Job の知らせで確かめた）";
    } else if (left_count > 0) {
        j.verdict = Verdict::fail;
        j.code = "child_processes_left";
        j.message = "子プロセスを " + n + " 個起動し、実行役を片づけるときに " + std::to_string(left_count) +
                    " 個が残っていた（Job ごと止めた）: " + list +
                    "。プラグインを閉じるときに、自分で起動したものを必ず終わらせること";
    } else if (only_allowed_children(o, allow)) {
        j.verdict = Verdict::pass;
        j.code = "webview2_only";
        j.message = "WebView2 の画面の部品（Microsoft の署名つきの msedgewebview2.exe）だけを " + n +
                    " 個起動した（どれも、実行役を片づけるまでに終わった）: " + list +
                    "。WebView2 で画面を作るプラグイン（JUCE の WebView の画面など）では、ふつうの動き。"
                    "説明書には、画面に WebView2（Microsoft Edge WebView2 ランタイム）を使うことを書くとよい";
    } else {
        j.verdict = Verdict::warn;
        j.code = "child_processes";
        j.message = "子プロセスを " + n + " 個起動した（どれも、実行役を片づけるまでに終わった）: " + list +
                    "。起動するなら、目的と数を説明書に書くこと（人が確かめる）";
    }
    if (o.processes_dropped != 0)
        j.message += "（多すぎて、" + std::to_string(o.processes_dropped) + " 個は記録していない）";
    return j;
}

}  // namespace quarnel::core
