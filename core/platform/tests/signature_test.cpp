#include "core/platform/signature.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "core/platform/environment.h"
#include "core/platform/files.h"

namespace qp = quarnel::platform;

TEST(Signature, UnsignedMissingAndNames) {
    const std::string unsigned_file = std::string(QUARNEL_TEST_BIN_DIR) + "\\platform_child.exe";
    const auto plain = qp::check_code_signature(unsigned_file);
    EXPECT_EQ(plain.status, qp::SignatureStatus::not_signed);
    EXPECT_EQ(plain.signer, "");
    EXPECT_EQ(plain.error_code, 0u);
    EXPECT_EQ(plain.detail, "");
    EXPECT_FALSE(plain.revocation_checked);

    const auto missing = qp::check_code_signature(std::string(QUARNEL_TEST_TMP_DIR) + "\\no_such_file.dll");
    EXPECT_EQ(missing.status, qp::SignatureStatus::error);
    EXPECT_EQ(missing.error_code, 2u);
    EXPECT_EQ(missing.detail, "ファイルを開けない");
    EXPECT_FALSE(missing.revocation_checked);
    const auto empty = qp::check_code_signature("");
    EXPECT_EQ(empty.status, qp::SignatureStatus::error);
    EXPECT_EQ(empty.detail, "ファイルを開けない");

    EXPECT_STREQ(qp::signature_status_name(qp::SignatureStatus::not_checked), "not_checked");
    EXPECT_STREQ(qp::signature_status_name(static_cast<qp::SignatureStatus>(7)), "not_checked");
    EXPECT_STREQ(qp::signature_status_name(qp::SignatureStatus::valid), "valid");
    EXPECT_EQ(qp::trust_error_text(0x80096010), "署名のあとでファイルの中身が変わっている");
    EXPECT_EQ(qp::trust_error_text(0x800B0109), "証明書の発行元が、この PC で信頼されていない");
    EXPECT_EQ(qp::trust_error_text(0x12345678), "署名の検証に失敗した");
}

TEST(Signature, SignedSystemFile) {
    // A system file carries a catalogue or embedded signature on Windows;
    // Wine's own files are unsigned.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
    char narrow[1024];
    WideCharToMultiByte(CP_UTF8, 0, kernel.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    const auto check = qp::check_code_signature(narrow);
    if (check.status == qp::SignatureStatus::not_signed)
        GTEST_SKIP() << "no signed system files here (Wine ships unsigned ones)";
    EXPECT_NE(check.status, qp::SignatureStatus::error);
}
