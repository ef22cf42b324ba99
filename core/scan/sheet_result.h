#pragma once
// One test-sheet verdict with the documents it rests on, and the three
// verdicts decided from the package on disk alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/judge/judgement_texts.h"
#include "core/judge/verdict.h"
#include "core/platform/signature.h"
#include "core/scan/bundle_layout.h"
#include "core/scan/input_shape.h"

namespace quarnel::core {

struct SheetSource {
    std::string title;
    std::string url;
    std::string section;
    std::string checked_on;
};

struct SheetResult {
    std::string sheet_id;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::vector<SheetSource> sources;
};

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
