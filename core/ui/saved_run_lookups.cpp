#include "core/ui/saved_run_lookups.h"

namespace quarnel::core {
namespace {

// The history database is not in this build yet.
constexpr const char* kNoHistory = "「履歴」は、このビルドにはまだ入っていません";

}  // namespace

bool saved_run_exists(const std::string&, std::string_view) { return false; }

std::string evidence_folder_of_run(const std::string&, std::string_view, std::string& error) {
    error = kNoHistory;
    return {};
}

bool load_evidence_image(const std::string&, std::string_view, std::string_view, std::string& bytes,
                         std::string& error) {
    bytes.clear();
    error = kNoHistory;
    return false;
}

}  // namespace quarnel::core
