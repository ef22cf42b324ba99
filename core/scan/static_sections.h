#pragma once
// The static sections of the scan document and the framework block of the
// text reports.
#include <string>

#include "core/json/json.h"
#include "core/scan/bundle_layout.h"
#include "core/scan/framework_hints.h"
#include "core/scan/pe_reader.h"
#include "core/scan/package_verdicts.h"

namespace quarnel::core {

json::Json bundle_json(const BundleLayout& layout);
json::Json pe_json(const PeFacts& facts);
json::Json signature_json(const SignatureCheck& check);
json::Json frameworks_json(const FrameworkGuesses& guesses);
std::string frameworks_text(const FrameworkGuesses& guesses);
std::string version_pair_text(std::uint16_t major, std::uint16_t minor);
json::Json string_or_null_json(const std::string& text);
json::Json string_list_json(const std::vector<std::string>& texts);
json::Json reason_json(const Reason& reason);

}  // namespace quarnel::core
