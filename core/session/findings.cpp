#include "core/session/findings.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/attribution/attribution.h"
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

namespace {

bool before_plugin_load(const ObservedProcess& p) {
    return started_before_plugin_load({p.created_system_ms, p.seen_system_ms, p.plugin_load_began_system_ms});
}

}  // namespace

bool only_allowed_children(const Observation& o, const AllowTest& allow) {
    if (!allow || o.processes_dropped != 0) return false;
    bool any = false;
    for (const auto& p : o.processes) {
        if (is_conhost_child(p, o.processes) || before_plugin_load(p)) continue;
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
    // What came up before the plug-in's module was loaded, by name.
    std::map<std::string, std::uint64_t> before_load;
    for (const auto& p : o.processes) {
        if (is_conhost_child(p, o.processes)) continue;
        if (before_plugin_load(p)) {
            ++before_load[p.name];
            continue;
        }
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
    std::string before_list;
    if (!before_load.empty()) {
        Json before = Json::array();
        for (const auto& [name, count] : before_load) {
            Json g = Json::object();
            g["name"] = name;
            g["count"] = count;
            before.push_back(std::move(g));
            if (!before_list.empty()) before_list += "、";
            before_list += (name.empty() ? std::string("（名前を聞けなかったもの）") : name) + " " +
                           std::to_string(count) + " 個";
        }
        detail["before_plugin_load"] = std::move(before);
    }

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
    if (!before_list.empty()) j.message += started_before_plugin_load_text(before_list);
    return j;
}

}  // namespace quarnel::core

namespace quarnel::core {
namespace {

std::string_view address_that_matters(const ObservedConnection& c) {
    return c.listening ? c.local_address : c.remote_address;
}
std::uint16_t port_that_matters(const ObservedConnection& c) { return c.listening ? c.local_port : c.remote_port; }

std::string joined_texts(const std::vector<ObservedConnection>& list) {
    std::string out;
    for (const auto& c : list) {
        if (!out.empty()) out += "、";
        out += connection_text(c);
    }
    return out;
}

}  // namespace

std::string endpoint_text(std::string_view address, std::uint16_t port) {
    std::string out = address.find(':') != std::string_view::npos ? "[" + std::string(address) + "]"
                                                                   : std::string(address);
    return out + ":" + std::to_string(port);
}

std::string connection_text(const ObservedConnection& c) {
    std::string out = c.listening ? "受け口 " + endpoint_text(c.local_address, c.local_port)
                                  : "相手 " + endpoint_text(c.remote_address, c.remote_port);
    out += "（" + c.protocol + "。";
    if (!c.process.empty()) out += c.process + "、";
    out += phase_name(c.during) + "で）";
    return out;
}

bool connection_less(const ObservedConnection& a, const ObservedConnection& b) {
    if (a.protocol != b.protocol) return a.protocol < b.protocol;
    if (a.listening != b.listening) return !a.listening;
    std::string_view x = address_that_matters(a), y = address_that_matters(b);
    if (x != y) return x < y;
    return port_that_matters(a) < port_that_matters(b);
}

Json connections_json(const std::vector<ObservedConnection>& list) {
    Json out = Json::array();
    for (const auto& c : list) {
        Json o = Json::object();
        o["protocol"] = c.protocol;
        o["listening"] = c.listening;
        o["address"] = std::string(address_that_matters(c));
        o["port"] = port_that_matters(c);
        out.push_back(std::move(o));
    }
    return out;
}

bool all_webview2_listeners(const std::vector<ObservedConnection>& list) {
    for (const auto& c : list)
        if (!c.listening || to_lower_ascii(c.process) != "msedgewebview2.exe") return false;
    return true;
}

ObservationJudgement judge_network(const Observation& o, bool tests_ran, bool children_allowed) {
    if (!tests_ran) return no_tests_ran_result();
    // Sockets that name no owner cannot be told apart: nothing seen is no
    // proof that nothing was used.
    if (o.unattributed_polls > 0 && o.owner_polls == 0) {
        ObservationJudgement j;
        j.verdict = Verdict::not_run;
        j.code = "owner_unknown";
        j.message = "この PC では、接続の一覧がどのプロセスの接続かを示さない（どの行も持ち主の番号が 0）ので、確かめていない";
        Json d = Json::object();
        d["tests_ran"] = true;
        d["attributed"] = false;
        j.detail = protocol::render_line_value(d);
        return j;
    }
    std::uint64_t local_count = 0;
    std::vector<ObservedConnection> external, plain;
    for (const auto& c : o.connections) {
        if (c.loopback) {
            ++local_count;
            continue;
        }
        external.push_back(c);
        if (c.protocol == "tcp" && !c.listening && c.remote_port == 80) plain.push_back(c);
    }
    std::stable_sort(external.begin(), external.end(), connection_less);
    std::stable_sort(plain.begin(), plain.end(), connection_less);
    Json detail = Json::object();
    detail["tests_ran"] = true;
    detail["external"] = connections_json(external);
    detail["plain_http"] = connections_json(plain);
    detail["local"] = local_count > 0;
    detail["dropped"] = o.connections_dropped;
    std::string note = "（観測の深さは標準: 接続の一覧を 250 ミリ秒ごとに読むので、ごく短い接続は取りこぼしうる）";
    if (o.poll_failures != 0) note += "（接続の一覧を読めなかったことが " + std::to_string(o.poll_failures) + " 回あった）";
    if (o.connections_dropped != 0)
        note += "（多すぎて、" + std::to_string(o.connections_dropped) + " 件は記録していない）";
    std::string all = joined_texts(external);
    ObservationJudgement j;
    j.detail = protocol::render_line_value(detail);
    if (!plain.empty()) {
        j.verdict = Verdict::warn;
        j.code = "plain_http";
        j.message = "暗号化されていない HTTP（ポート 80）でつないだ: " + joined_texts(plain) +
                    "。アップデートやライセンスの確認は HTTPS で行うこと（外の通信の全部: " + all + "）";
    } else if (!external.empty() && children_allowed && all_webview2_listeners(external)) {
        j.verdict = Verdict::pass;
        j.code = "webview2_listener";
        j.message = "外にはつながなかった。WebView2 の画面の部品（msedgewebview2.exe）が、受け口を開いた: " + all +
                    "。WebView2 が中で使うもので、プラグインのコードが開いたものではない（外から受け付けるかは、Windows "
                    "のファイアウォールの設定しだい）";
    } else if (!external.empty()) {
        j.verdict = Verdict::warn;
        j.code = "network_used";
        j.message = "外につないだ・外から受け付ける口を開いた: " + all +
                    "。何のために、どこへ、何を送るかを説明書に書くこと（人が確かめる。SYS-13）";
    } else if (local_count > 0) {
        j.verdict = Verdict::pass;
        j.code = "ok";
        j.message = "外にはつながなかった。自分の PC の中だけの接続・受け口（127.0.0.1・::1）が " +
                    std::to_string(local_count) + " 件あった";
    } else {
        j.verdict = Verdict::pass;
        j.code = "ok";
        j.message = "どこにもつながず、受け口も開かなかった";
    }
    j.message += note;
    return j;
}

}  // namespace quarnel::core
