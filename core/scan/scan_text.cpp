#include "core/scan/scan_report.h"
#include "core/scan/static_sections.h"
#include "core/setup/product.h"

namespace quarnel::core {

namespace {

std::string signature_word(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::not_signed: return "なし";
        case SignatureStatus::valid: return "あり（検証に通った）";
        case SignatureStatus::invalid: return "あり（検証に失敗）";
        case SignatureStatus::error: return "確かめられなかった";
        default: return "確かめていない";
    }
}

}  // namespace

std::string shape_label(PluginShape shape) {
    switch (shape) {
        case PluginShape::bundle: return "バンドル（.vst3 のフォルダー）";
        case PluginShape::single_file: return "単一ファイル（.vst3 のファイル）";
        case PluginShape::malformed_bundle: return "形の崩れたバンドル";
        case PluginShape::plain_folder: return "普通のフォルダー";
        case PluginShape::zip: return "zip";
        case PluginShape::unsupported: return "対象外";
        default: return "見つからない";
    }
}

std::string static_text_report(const PluginScanReport& report, std::string_view pick) {
    const StaticInspection& s = report.inspection;
    std::string t = std::string(product_name()) + " " + std::string(product_version()) +
                    " — 静的チェック（プラグインは動かしていません）\n\n";
    t += "入力: " + s.path + "\n";
    t += "形: " + shape_label(s.shape) + "\n";
    if (s.folder) {
        t += "\n見つかった VST3: " + std::to_string(s.folder->candidates.size()) + " 件\n";
        for (const FolderCandidate& c : s.folder->candidates)
            t += std::string("  ") + (c.is_folder ? "[フォルダー] " : "[ファイル]   ") + c.path + "\n";
        for (const std::string& note : s.folder->notes) t += "  ※ " + note + "\n";
        if (!s.folder->complete) t += "  ※ 全部は探せていません\n";
        t += "\n1 つを選んで、";
        t += pick;
        t += " に渡してください。\n";
        return t;
    }
    t += std::string("受け付け: ") + (s.accepted ? "する" : "しない") + "\n";
    if (!s.reason.code.empty()) t += "  理由: " + s.reason.message + "\n";
    if (!s.plugin_sha256.empty()) {
        t += "SHA-256: " + s.plugin_sha256;
        if (!s.bundle_sha256.empty()) t += "（バンドル全体。ファイル " + std::to_string(s.files.size()) + " 個）";
        t += "\n";
    }
    if (s.bundle) {
        std::vector<std::string> present;
        for (const ArchitectureFolder& a : s.bundle->architectures)
            if (a.present) present.push_back(a.name);
        std::string names;
        for (std::size_t i = 0; i < present.size(); ++i) names += (i ? "、" : "") + present[i];
        t += "アーキテクチャのフォルダー: " + (names.empty() ? std::string("なし") : names) + "\n";
        auto yes = [](bool b) { return std::string(b ? "あり" : "なし"); };
        t += "moduleinfo.json: " + yes(s.bundle->moduleinfo_json) + " / desktop.ini: " + yes(s.bundle->desktop_ini) +
             " / Plugin.ico: " + yes(s.bundle->plugin_ico) + "\n";
    }
    if (s.pe) {
        const PeFacts& pe = *s.pe;
        t += "DLL: " + s.module_path;
        if (pe.is_pe) {
            t += "（" + machine_name(pe.architecture) + "、最小の OS " +
                 version_pair_text(pe.os_version.major, pe.os_version.minor) + "）\n";
            std::size_t windows = 0;
            std::vector<std::string> others;
            for (const PeImport& i : pe.imports) {
                if (i.kind == DllKind::windows) ++windows;
                else others.push_back(i.name + " [" + dll_kind_name(i.kind) + "]");
            }
            std::string joined;
            for (std::size_t i = 0; i < others.size(); ++i) joined += (i ? "、" : "") + others[i];
            t += "  依存する DLL: Windows 標準 " + std::to_string(windows) + " 件、それ以外 " +
                 (joined.empty() ? std::string("なし") : joined) + "\n";
        } else {
            t += "（PE として読めない）\n";
        }
        for (const PeIssue& i : pe.issues) t += "  ※ " + i.message + "\n";
    }
    if (s.signature.status != SignatureStatus::not_checked) {
        t += "コード署名: " + signature_word(s.signature.status);
        if (!s.signature.signer.empty()) t += "（" + s.signature.signer + "）";
        t += "\n";
    }
    if (s.frameworks) t += frameworks_text(*s.frameworks);
    for (const std::string& note : s.notes) t += "※ " + note + "\n";
    if (s.work_folder) t += "作業フォルダー: " + s.work_folder->path + "\n";
    if (!s.error.empty()) t += "\n途中で止まりました: " + s.error + "\n";
    if (!s.results.empty()) {
        t += "\n判定:\n";
        int fail = 0, warn = 0, not_run = 0;
        for (const SheetResult& r : s.results) {
            t += "  [" + verdict_display_name(r.verdict) + "] " + r.sheet_id + "  " + r.message + "\n";
            for (const SheetSource& src : r.sources)
                t += "      出典: " + src.title + "、該当箇所「" + src.section + "」、確認日 " + src.checked_on +
                     "\n            " + src.url + "\n";
            // A crash is a failure in the summary, as in every headline.
            if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) ++fail;
            if (r.verdict == Verdict::warn) ++warn;
            if (r.verdict == Verdict::not_run) ++not_run;
        }
        t += "\nまとめ: 不合格 " + std::to_string(fail) + "、警告 " + std::to_string(warn) + "、未実施 " +
             std::to_string(not_run) + "\n";
    }
    return t;
}

}  // namespace quarnel::core
