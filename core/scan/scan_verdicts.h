#pragma once
// LOAD-01, LOAD-10 and LOAD-12 after a scan session, and the cross-check of
// moduleinfo.json against the classes the factory returned.
#include <functional>
#include <string>
#include <vector>

#include "core/attribution/attribution.h"
#include "core/scan/pe_reader.h"
#include "core/scan/scan_data.h"
#include "core/scan/package_verdicts.h"
#include "core/session/session_types.h"

namespace quarnel::core {

struct ModuleInfoMismatch {
    std::string code;
    std::string cid;
    std::string message;
    bool minor = false;
};

struct MissingDlls {
    std::vector<std::string> names;
    bool vc_runtime = false;
    bool vc_runtime_debug = false;
    bool other = false;
};

std::vector<ModuleInfoMismatch> check_against_moduleinfo(const ScanData& scan);
std::vector<ModuleInfoMismatch> check_previous_compatibility(
    const ScanData& scan, const std::vector<std::pair<std::string, std::string>>& earlier);
const ModuleInfoClass* find_moduleinfo_class(const std::vector<ModuleInfoClass>& classes, std::string_view cid);

SheetResult judge_load_outcome(const SessionResult& session, const ScanData& scan, const std::string& data_error);
// How far the session's load got, as its step and the runner's error of a
// failed load ("LoadLibrary: …（OS の番号 193）…") tell.
LoadReach load_reach(const SessionResult& session);
SheetResult judge_factory_info(const ScanData& scan, const std::vector<ModuleInfoMismatch>& mismatches, bool loaded);
SheetResult compare_moduleinfo(const SheetResult& static_load12, const ScanData& scan,
                               const std::vector<ModuleInfoMismatch>& mismatches, bool loaded);
MissingDlls find_missing_dlls(const PeFacts& pe, const std::function<bool(const std::string&)>& exists);
std::function<bool(const std::string&)> dll_exists_in(std::vector<std::string> folders);
std::string explain_missing_dlls(const MissingDlls& missing, bool error_126);

}  // namespace quarnel::core
