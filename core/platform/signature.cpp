#include "core/platform/signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kCannotOpen = "ファイルを開けない";

struct TrustText {
    std::uint32_t code;
    const char* text;
};
constexpr TrustText kTrustTexts[] = {
    {0x80096010, "署名のあとでファイルの中身が変わっている"},
    {0x800B0004, "この署名は信頼されていない"},
    {0x800B0101, "証明書の期限が切れている（タイムスタンプがない）"},
    {0x800B0109, "証明書の発行元が、この PC で信頼されていない"},
    {0x800B010A, "証明書を発行元までたどれない"},
    {0x800B010C, "証明書が失効している"},
    {0x800B0110, "証明書がコード署名用ではない"},
    {0x800B0111, "この署名は、この PC で信頼しないと設定されている"},
};
constexpr const char* kTrustOther = "署名の検証に失敗した";

constexpr DWORD kCacheOnlyUrlRetrieval = 0x1000;

std::string signer_name(HANDLE state) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (data == nullptr) return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (signer == nullptr) return {};
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
    if (cert == nullptr || cert->pCert == nullptr) return {};
    wchar_t name[256];
    const DWORD n = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    if (n <= 1) return {};
    try {
        return to_utf8(std::wstring_view(name, n - 1));
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string trust_error_text(std::uint32_t code) {
    for (const TrustText& t : kTrustTexts)
        if (t.code == code) return t.text;
    return kTrustOther;
}

const char* signature_status_name(SignatureStatus status) {
    switch (status) {
    case SignatureStatus::not_signed: return "not_signed";
    case SignatureStatus::valid: return "valid";
    case SignatureStatus::invalid: return "invalid";
    case SignatureStatus::error: return "error";
    default: return "not_checked";
    }
}

SignatureCheck check_code_signature(std::string_view path) {
    SignatureCheck check;
    const std::wstring p = extended_length_path(path);
    if (p.empty() || GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) {
        check.status = SignatureStatus::error;
        check.error_code = GetLastError();
        check.detail = kCannotOpen;
        return check;
    }
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = p.c_str();
    WINTRUST_DATA request{};
    request.cbStruct = sizeof request;
    request.dwUIChoice = WTD_UI_NONE;
    request.fdwRevocationChecks = WTD_REVOKE_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &file;
    request.dwStateAction = WTD_STATEACTION_VERIFY;
    request.dwProvFlags = kCacheOnlyUrlRetrieval;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &request);
    const auto code = static_cast<std::uint32_t>(result);
    if (code == 0) {
        check.status = SignatureStatus::valid;
    } else if (code == 0x800B0100 || code == 0x800B0003 || code == 0x800B0001) {
        check.status = SignatureStatus::not_signed;
    } else {
        check.status = SignatureStatus::invalid;
        check.error_code = code;
        check.detail = trust_error_text(code);
    }
    if (check.status == SignatureStatus::valid || check.status == SignatureStatus::invalid)
        check.signer = signer_name(request.hWVTStateData);
    request.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &request);
    return check;
}

}  // namespace quarnel::platform
