#include "core/scan/scan_report.h"

namespace quarnel::core {

json::Json scan_session_json(const PluginScanReport& report) {
    json::Json out = json::Json::object();
    return out;
}

std::string scan_text_report(const PluginScanReport& report) {
    if (!report.session_attempted) return static_text_report(report);
    return static_text_report(report);
}

}  // namespace quarnel::core
