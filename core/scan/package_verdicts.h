#pragma once
// The three test-sheet verdicts decided from the package on disk alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/signature.h"
#include "core/scan/bundle_layout.h"
#include "core/scan/input_shape.h"
#include "core/words/judgement_texts.h"
#include "core/words/sheet_result.h"

namespace quarnel::core {

using platform::SignatureCheck;
using platform::SignatureStatus;
using platform::signature_status_name;

SheetResult judge_code_signature(const SignatureCheck& check);
SheetResult check_package_form(PluginShape shape, const BundleLayout* layout);
SheetResult check_moduleinfo_present(PluginShape shape, const BundleLayout* layout);
SheetSource package_format_source();
struct FileHash;
std::string bundle_manifest_text(std::vector<FileHash> files);


}  // namespace quarnel::core
