#include "app/embedded_documents.h"

#include "core/setup/third_party.h"

namespace quarnel::app {
namespace embedded {

std::string_view terms();
std::string_view logo();

struct LicenseEntry {
    std::string_view path;
    std::string_view (*text)();
};
extern const LicenseEntry kLicenses[];
extern const unsigned kLicenseCount;

}  // namespace embedded

std::string_view terms_text() { return embedded::terms(); }

std::string_view logo_png() { return embedded::logo(); }

std::optional<std::string_view> embedded_license_text(std::string_view path) {
    for (unsigned i = 0; i < embedded::kLicenseCount; ++i)
        if (embedded::kLicenses[i].path == path) return embedded::kLicenses[i].text();
    return std::nullopt;
}

std::string_view embedded_inventory_text() { return core::third_party_inventory_json(); }

}  // namespace quarnel::app
