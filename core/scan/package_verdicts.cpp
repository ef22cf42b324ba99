#include "core/scan/package_verdicts.h"

#include <algorithm>
#include <cstdio>

#include "core/scan/static_inspection.h"

namespace quarnel::core {
namespace {

const char* const kNotAPlugin = "VST3 のプラグインとして受け付けていない";

std::string sheet_hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

SheetResult judge_code_signature(const SignatureCheck& check) {
    SheetResult r;
    r.sheet_id = "DIST-02";
    const std::string signer = check.signer.empty() ? "" : "（署名者: " + check.signer + "）";
    switch (check.status) {
        case SignatureStatus::not_signed:
            r.verdict = Verdict::reference;
            r.code = "not_signed";
            r.message = "コード署名がない。なくても読み込みには問題ないが、配る版には付けることを勧める（Windows の警告が出にくくなり、ウイルス対策ソフトに止められにくくなる）";
            break;
        case SignatureStatus::valid:
            r.verdict = Verdict::pass;
            r.code = "valid";
            r.message = "コード署名があり、検証に通った" + signer + "。失効の確認はしていない（通信をしないため）";
            break;
        case SignatureStatus::invalid:
            r.verdict = Verdict::fail;
            r.code = "invalid";
            r.message = "コード署名はあるが、検証に失敗した: " + check.detail + signer + "（" + sheet_hex32(check.error_code) + "）";
            break;
        case SignatureStatus::error:
            r.verdict = Verdict::not_run;
            r.code = "check_failed";
            r.message = "コード署名を確かめられなかった: " + check.detail;
            break;
        default:
            r.verdict = Verdict::not_run;
            r.code = "not_checked";
            r.message = "コード署名を確かめていない";
            break;
    }
    return r;
}

SheetSource package_format_source() {
    return {"Steinberg VST 3 Developer Portal「Plug-in Format Structure」",
            "https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Locations+Format/Plugin+Format.html",
            "For the Windows platform", "2026-11-10"};
}

SheetResult check_package_form(PluginShape shape, const BundleLayout* layout) {
    SheetResult r;
    r.sheet_id = "DIST-08";
    switch (shape) {
        case PluginShape::bundle:
            r.verdict = Verdict::pass;
            r.code = "bundle";
            r.message = "バンドル形式（.vst3 のフォルダー）で、構成が決まりどおり";
            break;
        case PluginShape::single_file:
            r.verdict = Verdict::warn;
            r.code = "single_file";
            r.message = "単一ファイル形式。Steinberg は VST 3.6.10 から非推奨。テストはできるが、配布はバンドル形式を推奨";
            r.sources.push_back(package_format_source());
            break;
        case PluginShape::malformed_bundle:
            r.verdict = Verdict::fail;
            r.code = layout != nullptr && !layout->malformed.code.empty() ? layout->malformed.code : "malformed_bundle";
            r.message = "バンドルの形が崩れている";
            if (layout != nullptr && !layout->malformed.code.empty()) r.message += "（" + layout->malformed.message + "）";
            r.sources.push_back(package_format_source());
            break;
        default:
            r.verdict = Verdict::not_run;
            r.code = "not_a_plugin";
            r.message = kNotAPlugin;
            break;
    }
    return r;
}

SheetResult check_moduleinfo_present(PluginShape shape, const BundleLayout* layout) {
    SheetResult r;
    r.sheet_id = "LOAD-12";
    if (shape == PluginShape::single_file) {
        r.verdict = Verdict::not_run;
        r.code = "single_file";
        r.message = "単一ファイル形式なので、moduleinfo.json の置き場所がない（原因は DIST-08）";
    } else if ((shape == PluginShape::bundle || shape == PluginShape::malformed_bundle) && layout != nullptr) {
        if (layout->moduleinfo_json) {
            r.verdict = Verdict::pass;
            r.code = "present";
            r.message = "Contents/Resources/moduleinfo.json がある（中身の照合はスキャンのときに行う）";
        } else {
            r.verdict = Verdict::fail;
            r.code = "missing";
            r.message = "Contents/Resources/moduleinfo.json がない（重要度は低）";
        }
    } else {
        r.verdict = Verdict::not_run;
        r.code = "not_a_plugin";
        r.message = kNotAPlugin;
    }
    return r;
}

std::string bundle_manifest_text(std::vector<FileHash> files) {
    std::sort(files.begin(), files.end(), [](const FileHash& a, const FileHash& b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    std::string text;
    for (const FileHash& f : files) text += f.sha256 + "  " + f.path + "\n";
    return text;
}

}  // namespace quarnel::core
