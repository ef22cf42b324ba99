#include "core/scan/scan_verdicts.h"

#include <algorithm>
#include <cstdio>

#include "core/attribution/attribution.h"
#include "core/platform/files.h"
#include "core/protocol/crash_record.h"
#include "core/platform/text.h"
#include "core/session/session_tracker.h"

namespace quarnel::core {
namespace {

bool compatibility_id_form(std::string_view id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool scanned(const ScanData& scan, std::string_view cid) {
    for (const ScanClass& c : scan.classes)
        if (equals_ignoring_case(c.cid, cid)) return true;
    return false;
}

void add_field_mismatch(std::vector<ModuleInfoMismatch>& list, const char* code, const ScanClass& c,
                        const char* label, const std::string& plugin, const std::string& declared) {
    list.push_back({code, c.cid,
                    "クラス「" + c.name + "」の" + label + "が違う（プラグイン「" + plugin + "」、moduleinfo.json「" +
                        declared + "」）",
                    true});
}

std::string hex32(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", static_cast<unsigned>(v));
    return t;
}

std::string call_part(const SessionResult& s) { return s.call.empty() ? "" : "。呼んでいたもの: " + s.call; }

std::string location_part(const SessionResult& s) {
    std::string out;
    if (s.location == "plugin") out = "。場所: プラグインの DLL";
    else if (s.location == "runner") out = "。場所: 実行役";
    else if (s.location == "other") out = "。場所: ほかのモジュール";
    if (!s.module.empty()) out += "（" + std::string(file_name_of(s.module)) + "）";
    return out;
}

CrashFacts crash_facts(const SessionResult& s) {
    CrashFacts f;
    f.location = s.location;
    f.plugin_call_on_thread = s.call_kind == protocol::CrashCall::plugin;
    f.call = s.call;
    f.heap_checked = s.heap != protocol::HeapState::unchecked;
    f.heap_damaged = s.heap == protocol::HeapState::damaged;
    f.heap_call = s.heap_call;
    return f;
}

const ResultEntry* step_result(const SessionResult& s, std::string_view name) {
    for (const ResultEntry& r : s.results)
        if (r.command == name) return &r;
    return nullptr;
}

}  // namespace

const ModuleInfoClass* find_moduleinfo_class(const std::vector<ModuleInfoClass>& classes, std::string_view cid) {
    for (const ModuleInfoClass& c : classes)
        if (equals_ignoring_case(c.cid, cid)) return &c;
    return nullptr;
}

std::vector<ModuleInfoMismatch> check_against_moduleinfo(const ScanData& scan) {
    std::vector<ModuleInfoMismatch> out;
    if (!scan.moduleinfo || !scan.moduleinfo->present || !scan.moduleinfo->parsed) return out;
    const ModuleInfoData& m = *scan.moduleinfo;
    const bool extended = scan.factory && scan.factory->interface_level != "IPluginFactory";
    const std::string fallback_vendor = scan.factory ? scan.factory->vendor : "";
    for (const ScanClass& c : scan.classes) {
        const ModuleInfoClass* d = find_moduleinfo_class(m.classes, c.cid);
        if (!d) {
            out.push_back({"missing_in_moduleinfo", c.cid, "クラス「" + c.name + "」（" + c.cid + "）が moduleinfo.json にない", false});
            continue;
        }
        if (c.category != d->category)
            out.push_back({"category", c.cid,
                           "クラス「" + c.name + "」のカテゴリが違う（プラグイン「" + c.category + "」、moduleinfo.json「" +
                               d->category + "」）",
                           false});
        if (c.name != d->name)
            out.push_back({"name", c.cid,
                           "クラス " + c.cid + " の名前が違う（プラグイン「" + c.name + "」、moduleinfo.json「" + d->name + "」）",
                           true});
        if (extended) {
            if (c.sub_categories != d->sub_categories)
                add_field_mismatch(out, "sub_categories", c, "サブカテゴリー", c.sub_categories, d->sub_categories);
            const std::string vendor = c.vendor.empty() ? fallback_vendor : c.vendor;
            if (vendor != d->vendor) add_field_mismatch(out, "vendor", c, "メーカー", vendor, d->vendor);
            if (c.version != d->version) add_field_mismatch(out, "version", c, "版", c.version, d->version);
            if (c.sdk_version != d->sdk_version)
                add_field_mismatch(out, "sdk_version", c, "SDK の版", c.sdk_version, d->sdk_version);
            if (c.class_flags != d->class_flags)
                add_field_mismatch(out, "class_flags", c, "クラスの印（Class Flags）", std::to_string(c.class_flags),
                                   std::to_string(d->class_flags));
        }
        if (c.cardinality != d->cardinality)
            add_field_mismatch(out, "cardinality", c, "Cardinality", std::to_string(c.cardinality),
                               std::to_string(d->cardinality));
    }
    for (const ModuleInfoClass& d : m.classes)
        if (!scanned(scan, d.cid))
            out.push_back({"missing_in_plugin", d.cid,
                           "moduleinfo.json のクラス「" + d.name + "」（" + d.cid + "）を、プラグインが返さない", false});
    for (const CompatibilityEntry& e : m.compatibility) {
        if (compatibility_id_form(e.new_cid)) {
            if (!scanned(scan, e.new_cid))
                out.push_back({"compatibility_unknown_class", e.new_cid,
                               "互換の宣言（Compatibility）の新しいクラス ID " + e.new_cid + " を、プラグインのファクトリーが返さない",
                               false});
        } else {
            out.push_back({"compatibility_malformed", e.new_cid,
                           "互換の宣言（Compatibility）の新しいクラス ID「" + e.new_cid + "」が、16 進 32 桁の形ではない", false});
        }
        if (e.old_cids.empty())
            out.push_back({"compatibility_malformed", e.new_cid,
                           "互換の宣言（Compatibility）の、新しいクラス ID「" + e.new_cid + "」に、古いクラス ID が 1 つもない",
                           false});
        for (const std::string& old : e.old_cids)
            if (!compatibility_id_form(old))
                out.push_back({"compatibility_malformed", e.new_cid,
                               "互換の宣言（Compatibility）の古いクラス ID「" + old + "」が、16 進 32 桁の形ではない", false});
    }
    return out;
}

std::vector<ModuleInfoMismatch> check_previous_compatibility(
    const ScanData& scan, const std::vector<std::pair<std::string, std::string>>& earlier) {
    std::vector<ModuleInfoMismatch> out;
    if (!scan.moduleinfo || !scan.moduleinfo->present || !scan.moduleinfo->parsed) return out;
    for (const auto& [cid, name] : earlier) {
        if (scanned(scan, cid)) continue;
        bool declared = false;
        for (const CompatibilityEntry& e : scan.moduleinfo->compatibility)
            for (const std::string& old : e.old_cids) declared = declared || equals_ignoring_case(old, cid);
        if (declared) continue;
        out.push_back({"compatibility_missing_previous", cid,
                       "前の版のクラス「" + name + "」（" + cid +
                           "）が、いまの版のクラスにも、moduleinfo.json の互換の宣言（Compatibility）の古いクラス ID にもない（DAW は、前の版で保存したプロジェクトのこのクラスを、いまの版に差し替えられない。STATE-05 を見る）",
                       true});
    }
    return out;
}

SheetResult judge_load_outcome(const SessionResult& s, const ScanData& scan, const std::string& data_error) {
    SheetResult r;
    r.sheet_id = "LOAD-01";
    auto set = [&](Verdict v, std::string code, std::string message) {
        r.verdict = v;
        r.code = std::move(code);
        r.message = std::move(message);
        return r;
    };
    switch (s.outcome) {
        case SessionOutcome::crashed:
        {
            // The crash record names the module the fault came from, what the
            // faulting thread was inside and how the heaps were.
            const CrashFacts facts = crash_facts(s);
            switch (whose_crash(facts)) {
            case CrashOwner::ours:
                return set(Verdict::not_run, "runner_crashed",
                           crash_of_ours_text(s.message, location_part(s), s.call) + heap_unchecked_text(facts));
            case CrashOwner::plugin_call:
            case CrashOwner::plugin_heap:
                return set(Verdict::crashed, "crashed",
                           "落ちた: " + s.message + location_part(s) + plugins_crash_in_our_code_text(facts));
            case CrashOwner::plugin: break;
            }
        }
            if (s.guard_side != 0)
                return set(Verdict::crashed, "buffer_out_of_bounds",
                           "落ちた: " + s.message + "。プラグインが、" +
                               protocol::describe_buffer_location(s.guard_side, s.guard_tag) + "を" +
                               (s.access_kind == 0 ? "読もうとした" : "書こうとした") + "（ブロック長を超えた読み書き）" +
                               location_part(s) + call_part(s));
            return set(Verdict::crashed, "crashed", "落ちた: " + s.message + location_part(s) + call_part(s));
        case SessionOutcome::hung:
            return set(Verdict::crashed, "hung", s.message + (s.code == "call_limit" ? "" : call_part(s)));
        case SessionOutcome::guard: {
            const std::uint64_t free = s.available_at_start_bytes;
            const std::uint64_t reserve = s.limits.system_free_min_bytes;
            const std::uint64_t used = s.peak_job_memory_bytes;
            if (stop_for_pcs_memory({s.outcome, s.code, free, reserve, used}))
                return set(Verdict::not_run, "system_memory_low",
                           s.message + pcs_memory_text(format_megabytes(used), format_megabytes(free)) + call_part(s));
            std::string message = s.message + "（上限 " + std::to_string(s.limit) + "、そのとき " +
                                  std::to_string(s.observed) + "）" + call_part(s);
            if (s.code == "system_memory")
                message += "。実行役が使ったメモリ（" + format_megabytes(used) + "）で、空きメモリが線を切った";
            return set(Verdict::fail, "guard_" + s.code, message);
        }
        case SessionOutcome::runner_error:
            if (stopped_before_plugin(s.code))
                return set(Verdict::not_run, "runner_error", "プラグインを呼ぶ前に実行役が止まったので、判定できない: " + s.message);
            return set(Verdict::not_run, "runner_error", "実行役とのやりとりがおかしくなったので、判定できない: " + s.message);
        case SessionOutcome::launch_failed:
            if (s.code == "system_memory_low")
                return set(Verdict::not_run, "system_memory_low", s.message + "。ほかのアプリを閉じて、やり直してほしい");
            return set(Verdict::not_run, "launch_failed", "実行役を起動できなかったので、判定できない: " + s.message);
        case SessionOutcome::cancelled:
            return set(Verdict::not_run, "cancelled", "使う人が止めたので、判定していない（スキャンの途中で止めた）");
        default: break;
    }
    if (!data_error.empty())
        return set(Verdict::not_run, "runner_error", "実行役から届いたデータが決まりに合わないので、判定できない: " + data_error);
    const ResultEntry* load = step_result(s, "load");
    if (!load || !load->ok)
        return set(Verdict::fail, "load_failed", "読み込めない: " + (load ? load->message : std::string("読み込みの結果が届かなかった")));
    std::vector<std::string> failed;
    for (const ClassDetail& d : scan.details) {
        if (d.ok) continue;
        const std::string name = d.class_index < scan.classes.size() ? scan.classes[d.class_index].name : "?";
        failed.push_back("「" + name + "」（" + d.failed_step + "、戻り値 " + hex32(static_cast<std::uint32_t>(d.failed_result)) + "）");
    }
    if (!failed.empty()) return set(Verdict::fail, "class_failed", "作成・初期化できないクラスがある: " + join_limited_list(failed, 5));
    const ResultEntry* unload = step_result(s, "unload");
    if (!unload || !unload->ok) return set(Verdict::fail, "unload_failed", "片づけ（解放）がうまくいかなかった");
    return set(Verdict::pass, "ok",
               "読み込み → クラス " + std::to_string(scan.classes.size()) + " 個の情報 → オーディオのクラス " +
                   std::to_string(scan.details.size()) + " 個の作成・初期化・片づけ → 解放まで、落ちずに・固まらずに終わった");
}

SheetResult judge_factory_info(const ScanData& scan, const std::vector<ModuleInfoMismatch>& mismatches, bool loaded) {
    SheetResult r;
    r.sheet_id = "LOAD-10";
    if (!loaded || !scan.factory) {
        r.verdict = Verdict::not_run;
        r.code = "scan_incomplete";
        r.message = "スキャンが終わらなかったので、プラグインの情報を確かめていない";
        return r;
    }
    std::vector<std::string> problems;
    const FactoryInfo& f = *scan.factory;
    if (f.vendor.empty()) problems.push_back("ファクトリーのメーカーが空");
    for (const ScanClass& c : scan.classes) {
        const std::string who = "クラス " + std::to_string(c.index) + (c.name.empty() ? "" : "「" + c.name + "」");
        if (c.name.empty()) problems.push_back(who + " の名前が空");
        if (c.category.empty()) problems.push_back(who + " のカテゴリが空");
        if (f.interface_level != "IPluginFactory") {
            if (c.vendor.empty() && f.vendor.empty()) problems.push_back(who + " のメーカーが空");
            if (c.version.empty()) problems.push_back(who + " の版が空");
        }
    }
    for (const ModuleInfoMismatch& m : mismatches)
        if (m.code == "name" || m.code == "category") problems.push_back(m.message);
    if (!problems.empty()) {
        r.verdict = Verdict::fail;
        r.code = "problems";
        r.message = "プラグインの情報に、空欄か食い違いがある（" + std::to_string(problems.size()) + " 件）: " + join_limited_list(problems, 5);
        return r;
    }
    r.verdict = Verdict::not_run;
    r.code = "human_check";
    r.message = "人の確認待ち: 自動で見た範囲（空欄、moduleinfo.json との食い違い）では問題なし。名前・メーカー・版・カテゴリが正しいかは、人が確かめる";
    return r;
}

SheetResult compare_moduleinfo(const SheetResult& static_load12, const ScanData& scan,
                               const std::vector<ModuleInfoMismatch>& mismatches, bool loaded) {
    SheetResult r = static_load12;
    if (r.verdict != Verdict::pass) return r;
    if (!loaded || !scan.moduleinfo) {
        r.message = "Contents/Resources/moduleinfo.json がある（スキャンが終わらなかったので、中身は照らしていない）";
        return r;
    }
    const ModuleInfoData& m = *scan.moduleinfo;
    if (!m.parsed) {
        r.verdict = Verdict::fail;
        r.code = "unreadable";
        r.message = "moduleinfo.json を読めない: " + m.error;
        return r;
    }
    std::vector<std::string> major, minor;
    for (const ModuleInfoMismatch& x : mismatches) (x.minor ? minor : major).push_back(x.message);
    const std::string compat = m.compatibility.empty()
                                   ? ""
                                   : "（互換の宣言 " + std::to_string(m.compatibility.size()) + " 個も、形を確かめた）";
    if (!major.empty()) {
        r.verdict = Verdict::fail;
        r.code = "mismatch";
        r.message = "moduleinfo.json の中身が、スキャンの結果と合わない（" + std::to_string(major.size()) + " 件）: " + join_limited_list(major, 5);
        if (!minor.empty())
            r.message += "。ほかに、表示などの食い違い " + std::to_string(minor.size()) + " 件: " + join_limited_list(minor, 5);
    } else if (!minor.empty()) {
        r.verdict = Verdict::warn;
        r.code = "mismatch_minor";
        r.message = "moduleinfo.json の、クラス ID・カテゴリ・互換の宣言の形はスキャンの結果と合っているが、ほかに食い違いがある（" +
                    std::to_string(minor.size()) + " 件。DAW の一覧の表示がずれるだけで、読み込みには効かない）: " + join_limited_list(minor, 5);
    } else {
        r.code = "match";
        r.message = "moduleinfo.json があり、クラス ID・名前・カテゴリ・サブカテゴリー・メーカー・版・SDK の版・クラスの印・Cardinality がスキャンの結果と合っている" + compat;
    }
    return r;
}

MissingDlls find_missing_dlls(const PeFacts& pe, const std::function<bool(const std::string&)>& exists) {
    MissingDlls out;
    if (!exists) return out;
    for (const PeImport& i : pe.imports) {
        if (i.delay_load) continue;
        const std::string lower = to_lower_ascii(i.name);
        if (lower.starts_with("api-ms-win-") || lower.starts_with("ext-ms-")) continue;
        if (i.name.find_first_of("\\/:") != std::string::npos) continue;
        if (exists(i.name)) continue;
        out.names.push_back(i.name);
        if (i.kind == DllKind::vc_runtime) out.vc_runtime = true;
        else if (i.kind == DllKind::vc_runtime_debug) out.vc_runtime_debug = true;
        else out.other = true;
    }
    return out;
}

std::function<bool(const std::string&)> dll_exists_in(std::vector<std::string> folders) {
    return [folders = std::move(folders)](const std::string& name) {
        for (const std::string& f : folders)
            if (platform::path_kind(join_path(f, name)) == platform::PathKind::file) return true;
        return false;
    };
}

std::string explain_missing_dlls(const MissingDlls& missing, bool error_126) {
    if (missing.names.empty())
        return error_126 ? "。126 は、依存する DLL が見つからないという意味。プラグインが直接依存する DLL は、この PC で見つかったので、それらがさらに依存する DLL が足りない"
                         : "";
    std::string out = "。この PC で見つからない DLL: " + join_limited_list(missing.names, 8);
    if (missing.vc_runtime_debug)
        out += "。デバッグ版の Visual C++ のランタイムは、開発環境のない PC にはない（配るのは Release のビルドにする）";
    if (missing.vc_runtime)
        out += "。Visual C++ のランタイムは、この PC に「Microsoft Visual C++ 再頒布可能パッケージ」（x64）を入れると読み込める（配る側は、C ランタイムを静的リンクにするか、インストーラーで入れると、使う人が入れずに済む）";
    if (missing.other)
        out += std::string(missing.vc_runtime || missing.vc_runtime_debug ? "。ほかの DLL は" : "。これらは") +
               "、プラグインと一緒に配られるはずのものか、別に入れる必要があるもの（Windows の DLL なら、Windows の版や機能の違い）";
    return out;
}

LoadReach load_reach(const SessionResult& session) {
    LoadReach reach;
    const ResultEntry* load = find_step_result(session, "load");
    reach.answered = load != nullptr;
    reach.ok = load != nullptr && load->ok;
    for (const TextEntry& e : session.runner_errors) {
        if (e.first != "load_failed") continue;
        const std::string_view text = e.second;
        reach.failed_step = text.substr(0, std::min(text.find(": "), text.size()));
        constexpr std::string_view kNumber = "（OS の番号 ";
        if (const std::size_t at = text.find(kNumber); at != std::string_view::npos)
            for (std::size_t i = at + kNumber.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                reach.os_error = reach.os_error * 10 + static_cast<std::uint32_t>(text[i] - '0');
        break;
    }
    return reach;
}

}  // namespace quarnel::core
