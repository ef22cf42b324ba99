#include "core/run/observation_verdicts.h"

#include <memory>

#include "core/catalogue/catalogue_ids.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/session/write_locations.h"

namespace quarnel::core {

bool list_vm_files(const std::string& folder, const std::string& prefix, std::uint32_t depth,
                   const protocol::VmRoot& root, PluginRunReport& report, std::uint64_t& hashed_bytes) {
    auto listing = platform::list_directory(folder);
    if (!listing) return false;
    for (const platform::DirectoryEntry& e : *listing) {
        const std::string relative = prefix.empty() ? e.name : prefix + "\\" + e.name;
        const std::string full = join_path(folder, e.name);
        const bool is_folder = e.kind == platform::PathKind::directory;
        const bool tree_folder = is_folder && !e.is_link && protocol::is_vm_profile_folder(relative, root.onedrive);
        if (!tree_folder) {
            if (report.vm_files.size() < kMaxVmEntries) {
                VmFileEntry entry;
                entry.path = relative;
                entry.directory = is_folder;
                entry.link = e.is_link;
                if (!is_folder) {
                    entry.bytes = e.size;
                    if (!e.is_link && e.size <= kVmHashFileLimit && hashed_bytes + e.size <= kVmHashTotalLimit) {
                        std::string error;
                        if (auto digest = platform::sha256_file(full, error)) {
                            entry.sha256 = *digest;
                            hashed_bytes += e.size;
                        }
                    }
                }
                report.vm_files.push_back(std::move(entry));
            } else {
                ++report.vm_dropped;
            }
        }
        // Links are listed, never followed.
        if (is_folder && !e.is_link && depth < kVmListDepth)
            list_vm_files(full, relative, depth + 1, root, report, hashed_bytes);
    }
    return true;
}

std::function<bool(const std::string&)> is_allowed_child_process(SignatureChecker check) {
    auto cache = std::make_shared<std::map<std::string, bool>>();
    if (!check) check = [](std::string_view path) { return platform::check_code_signature(path); };
    return [cache, check](const std::string& path) {
        auto it = cache->find(path);
        if (it != cache->end()) return it->second;
        bool allowed = false;
        if (to_lower_ascii(file_name_of(path)) == "msedgewebview2.exe") {
            const platform::SignatureCheck s = check(path);
            allowed = s.status == platform::SignatureStatus::valid && s.signer == "Microsoft Corporation";
        }
        cache->emplace(path, allowed);
        return allowed;
    };
}

namespace {

const SupervisorJudgeRegistration registered_sys_child_processes{ObservationJudgeEntry{
    test_id::kSysChildProcesses,
    [](const ObservationInput& in) { return judge_child_processes(in.report.observation, in.tests_ran, in.allow); }}};
const SupervisorJudgeRegistration registered_sys_network{ObservationJudgeEntry{
    test_id::kSysNetwork,
    [](const ObservationInput& in) { return judge_network(in.report.observation, in.tests_ran, in.children_allowed); }}};
const SupervisorJudgeRegistration registered_sys_write_locations{ObservationJudgeEntry{
    test_id::kSysWriteLocations, [](const ObservationInput& in) {
        const PluginRunReport& report = in.report;
        std::vector<WrittenEntry> entries;
        for (const VmFileEntry& f : report.vm_files) entries.push_back(WrittenEntry{f.path, f.directory, f.bytes});
        const bool onedrive = report.scan.pseudo_user && report.scan.pseudo_user->onedrive;
        return judge_write_locations(entries, report.vm_dropped, report.vm_listed, onedrive, in.tests_ran,
                                     report.thresholds);
    }}};

}  // namespace

void judge_observation_tests(PluginRunReport& report, const std::vector<std::uint64_t>& supervisor_tests,
                             bool scan_complete, const SignatureChecker& check) {
    bool tests_ran = false;
    for (const TestResult& t : report.tests)
        if (t.definition && !t.definition->supervisor && t.session != 0) tests_ran = true;
    const auto allow = is_allowed_child_process(check);
    const bool children_allowed = only_allowed_children(report.observation, allow);
    const ObservationInput input{report, tests_ran, allow, children_allowed};
    for (std::uint64_t index : supervisor_tests) {
        if (index >= report.tests.size()) continue;
        TestResult& t = report.tests[index];
        const ObservationJudgeEntry* judge =
            t.definition ? find_stage_judge<ObservationJudgeEntry>(t.definition->id) : nullptr;
        if (!judge) continue;
        const ObservationJudgement j = judge->judge(input);
        t.verdict = j.verdict;
        t.code = j.code;
        t.message = j.message;
        t.measurements.set_text(j.detail);
        if (!scan_complete && j.verdict == Verdict::pass) {
            mark_not_run(t, "scan_incomplete",
                         "スキャンが最後まで進んでいないので、確かめきれていない（見えた範囲での結果: " + j.message + "）");
        }
    }
}

}  // namespace quarnel::core
