#include "core/suite_driver/tool_check.h"

#include <memory>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/signature.h"
#include "core/platform/text.h"
#include "core/scan/intake_reading.h"
#include "core/scan/pe_reader.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoTool =
    "pluginval の場所が指定されていない（run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定）";
constexpr const char* kMissing = "pluginval の実行ファイルが見つからない: ";
constexpr const char* kUnreadable = "pluginval の実行ファイルを読めない: ";
constexpr const char* kTooLarge = "pluginval の実行ファイルが大きすぎる（";
constexpr const char* kTooLargeEnd = " バイト）";
constexpr const char* kNotPe = "Windows の実行ファイル（PE）ではない";
constexpr const char* kNotExe = "実行ファイル（.exe）ではない（DLL）";
constexpr const char* kNotX64 = "x64 の実行ファイルではない（";
constexpr const char* kNotUsable = "pluginval として使えない: ";
constexpr const char* kNoHash = "pluginval の実行ファイルのハッシュを取れない: ";

ExternalToolCheck failed(ExternalToolCheck check, const char* code, std::string message) {
    check.code = code;
    check.message = std::move(message);
    return check;
}

}  // namespace

bool check_tool_executable(const PeFacts& facts, std::string& code, std::string& message) {
    if (!facts.is_pe) {
        code = "tool_not_pe";
        message = kNotPe;
        return false;
    }
    if (facts.is_dll) {
        code = "tool_not_exe";
        message = kNotExe;
        return false;
    }
    if (facts.pe32_plus && facts.architecture == Architecture::x64) return true;
    code = "tool_not_x64";
    message = std::string(kNotX64) + machine_name(facts.architecture) + "）";
    return false;
}

ExternalToolCheck check_external_tool(std::string_view configured) {
    ExternalToolCheck check;
    if (configured.empty()) return failed(std::move(check), "no_tool", kNoTool);
    check.path = platform::absolute_path(configured);
    if (check.path.empty()) check.path = std::string(configured);
    check.file_name = std::string(file_name_of(check.path));
    if (platform::path_kind(check.path) != platform::PathKind::file)
        return failed(std::move(check), "tool_missing", kMissing + check.path);

    std::string error;
    std::unique_ptr<platform::ReadOnlyFile> file = platform::open_read_only_file(check.path, error);
    if (!file) return failed(std::move(check), "tool_unreadable", kUnreadable + error);
    check.bytes = file->size();
    if (check.bytes > kToolMaxBytes)
        return failed(std::move(check), "tool_too_large",
                      kTooLarge + std::to_string(check.bytes) + kTooLargeEnd);

    std::unique_ptr<ByteSource> source = make_file_byte_source(std::move(file));
    const PeFacts facts = read_pe(*source);
    source.reset();  // the hash below opens the file again
    check.machine = machine_name(facts.architecture);
    std::string code, message;
    if (!check_tool_executable(facts, code, message))
        return failed(std::move(check), code.c_str(), kNotUsable + message);

    std::optional<std::string> hash = platform::sha256_file(check.path, error);
    if (!hash) return failed(std::move(check), "tool_unreadable", kNoHash + error);
    // The signature never fails the check: its status travels with the
    // evidence, so an unsigned tool is run and said to be unsigned.
    const platform::SignatureCheck signature = platform::check_code_signature(check.path);
    check.sha256 = *hash;
    check.signature = platform::signature_status_name(signature.status);
    check.signer = signature.signer;
    check.ok = true;
    return check;
}

}  // namespace quarnel::core
