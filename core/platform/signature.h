#pragma once
// Authenticode check of a file through the system's trust provider: no
// window, no revocation check, nothing fetched from the network.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::platform {

enum class SignatureStatus : std::int32_t { not_checked = 0, not_signed = 1, valid = 2, invalid = 3, error = 4 };

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::not_checked;
    std::string signer;
    std::uint32_t error_code = 0;
    std::string detail;
    bool revocation_checked = false;
};

SignatureCheck check_code_signature(std::string_view path);
const char* signature_status_name(SignatureStatus status);
// The Japanese explanation of a trust provider result.
std::string trust_error_text(std::uint32_t code);

}  // namespace quarnel::platform
