// What a Windows error code means to the user: our own words for the causes
// a user meets, then the system's text.
#include <windows.h>

#include <string>
#include <string_view>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

std::string_view own_words(std::uint32_t code, bool writing) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND: return "見つからない";
    case ERROR_PATH_NOT_FOUND: return "途中のフォルダーが見つからない";
    case ERROR_ACCESS_DENIED: return writing ? "書く権限がない" : "アクセスを拒まれた（権限がない）";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "メモリが足りない";
    case ERROR_WRITE_PROTECT: return "書き込みが禁止されている（読み取り専用）";
    case ERROR_SHARING_VIOLATION: return "ほかのプロセスが使っている";
    case ERROR_LOCK_VIOLATION: return "ほかのプロセスがロックしている";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "ディスクがいっぱい";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "同じ名前のものが、もうある";
    case ERROR_INVALID_NAME: return "名前に使えない文字がある";
    case ERROR_MOD_NOT_FOUND: return "必要な DLL が見つからない";
    case ERROR_PROC_NOT_FOUND: return "DLL に、要る関数がない（DLL の版が合わない）";
    case ERROR_BAD_EXE_FORMAT: return "正しい形の x64 のプログラムではない（壊れている、途中で切れている、または別の CPU 用）";
    case ERROR_FILENAME_EXCED_RANGE: return "パスが長すぎる";
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: return "この PC の CPU 用ではない";
    case 225: return "ウイルス対策のソフトが止めた";  // ERROR_VIRUS_INFECTED
    case ERROR_DIRECTORY: return "フォルダーではない";
    case ERROR_DIR_NOT_EMPTY: return "フォルダーの中に、消せなかったものが残っている";
    case 577: return "署名が正しくないので、Windows が読み込みを止めた";  // ERROR_INVALID_IMAGE_HASH
    case ERROR_DLL_INIT_FAILED: return "DLL の初期化（DllMain）が失敗した";
    case ERROR_ACCESS_DISABLED_BY_POLICY: return "グループ ポリシーで止められている";
    case ERROR_COMMITMENT_LIMIT: return "メモリ（ページファイル）が足りない";
    case 4551: return "アプリの制御のポリシーで止められている";  // ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION
    case ERROR_BAD_NETPATH: return "ネットワークの場所が見つからない（共有フォルダーにつながらない）";
    case ERROR_BAD_DEV_TYPE: return "ネットワークの場所につながらない（共有フォルダーが使えない）";
    case ERROR_BAD_NET_NAME: return "共有フォルダーの名前が見つからない";
    case 1921: return "リンクをたどれない（リンクが輪になっているか、先がない）";  // ERROR_CANT_RESOLVE_FILENAME
    case ERROR_SXS_CANT_GEN_ACTCTX: return "side-by-side の設定が合わない（要るランタイムがない）";
    default: return {};
    }
}

std::string system_text(std::uint32_t code) {
    std::string message;
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n > 0 && buffer != nullptr) {
        std::wstring_view text(buffer, n);
        while (!text.empty() &&
               (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
            text.remove_suffix(1);
        try {
            message = to_utf8(text);
        } catch (...) {
            message.clear();
        }
    }
    if (buffer != nullptr) LocalFree(buffer);
    return message;
}

std::string meaning_of(std::uint32_t code, bool writing) {
    std::string text(own_words(code, writing));
    const std::string system = system_text(code);
    if (!text.empty() && !system.empty()) text += ": ";
    return text + system;
}

std::string with_number(std::string meaning, std::uint32_t code) {
    return meaning + "（OS の番号 " + std::to_string(code) + "）";
}

}  // namespace

std::string os_error_meaning(std::uint32_t code) { return meaning_of(code, false); }

std::string os_error_text(std::uint32_t code) { return with_number(meaning_of(code, false), code); }

std::string os_write_error_text(std::uint32_t code) { return with_number(meaning_of(code, true), code); }

}  // namespace quarnel::platform
