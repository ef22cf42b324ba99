// The Authenticode check of the staged module through the system's trust
// provider. No revocation check: the intake makes no network connections.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/scan/static_inspection.h"

namespace quarnel::core {

SignatureCheck check_code_signature(std::string_view path) {
    SignatureCheck check;
    std::wstring wide;
    try {
        wide = platform::extended_length_path(path);
    } catch (...) {
        wide.clear();
    }
    if (wide.empty()) {
        check.status = SignatureStatus::error;
        check.detail = "パスを変換できない";
        return check;
    }
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const auto code = static_cast<std::uint32_t>(result);
    if (code == 0) {
        check.status = SignatureStatus::valid;
    } else if (code == 0x800B0100u /* TRUST_E_NOSIGNATURE */ || code == 0x800B0003u /* TRUST_E_SUBJECT_FORM_UNKNOWN */ ||
               code == 0x800B0001u /* TRUST_E_PROVIDER_UNKNOWN */) {
        check.status = SignatureStatus::not_signed;
    } else if ((code & 0xFFFF0000u) == 0x800B0000u || (code & 0xFFFF0000u) == 0x80090000u ||
               code == 0x80096010u) {
        check.status = SignatureStatus::invalid;
        check.error_code = code;
        check.detail = platform::os_error_text(code);
    } else {
        check.status = SignatureStatus::error;
        check.error_code = code;
        check.detail = platform::os_error_text(code);
    }
    return check;
}

}  // namespace quarnel::core
