#include "core/platform/containment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "core/platform/files.h"
#include "core/platform/job_limit_probe.h"
#include "core/platform/text.h"

namespace qp = quarnel::platform;

TEST(Containment, AppContainerProfilesOrTheirErrorPath) {
    std::string sid, error;
    EXPECT_FALSE(qp::create_app_container_profile("", sid, error));
    EXPECT_EQ(error, "AppContainer の名前が空");
    const std::string name = "PluginQuarnel.R.test" + std::to_string(GetCurrentProcessId());
    error.clear();
    const bool created = qp::create_app_container_profile(name, sid, error);
    if (!created) {
        // Without AppContainer support the ordinary failure comes back.
        EXPECT_EQ(error.rfind("AppContainer を作れない（0x", 0), 0u) << error;
        // Where none can be made none exists: deleting one succeeds, so the
        // folders of stale sandboxes are not kept for a profile that never was.
        std::string delete_error;
        EXPECT_TRUE(qp::delete_app_container_profile(name, delete_error)) << delete_error;
        GTEST_SKIP() << "AppContainer profiles are not available here (Wine lacks them): " << error;
    }
    EXPECT_EQ(sid.rfind("S-1-15-2-", 0), 0u) << sid;
    std::string again;
    ASSERT_TRUE(qp::create_app_container_profile(name, again, error)) << error;
    EXPECT_EQ(again, sid);
    EXPECT_TRUE(qp::delete_app_container_profile(name, error)) << error;
    EXPECT_TRUE(qp::delete_app_container_profile(name, error)) << error;
}

TEST(Containment, HeldFilesRefuseOtherOpeners) {
    const std::string path = std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_held_" +
                             std::to_string(GetCurrentProcessId()) + ".lock";
    std::string error;
    auto held = qp::hold_file(path, error);
    ASSERT_TRUE(held) << error;
    EXPECT_EQ(qp::path_kind(path), qp::PathKind::file);
    error.clear();
    EXPECT_FALSE(qp::hold_file(path, error));
    EXPECT_EQ(error.rfind("印のファイルを作れない（" + path + "）: ", 0), 0u) << error;
    EXPECT_FALSE(DeleteFileW(qp::extended_length_path(path).c_str()));
    held.reset();
    EXPECT_TRUE(qp::delete_file(path, error)) << error;
    EXPECT_EQ(qp::path_kind(path), qp::PathKind::missing);
    error.clear();
    EXPECT_FALSE(qp::hold_file("", error));
    EXPECT_EQ(error, "パスを変換できない");
}

TEST(Containment, FolderGrants) {
    std::string error;
    EXPECT_FALSE(qp::grant_folder_access("C:\\x", "not a sid", true, error));
    EXPECT_EQ(error, "許可を足すフォルダーか SID がおかしい");
    // A well-known SID (all application packages) stands in for a container SID.
    const std::string sid = "S-1-15-2-1";
    error.clear();
    EXPECT_FALSE(qp::grant_folder_access(std::string(QUARNEL_TEST_TMP_DIR) + "\\no_such_folder_here", sid, true, error));
    EXPECT_EQ(error.rfind("フォルダーの許可を読めない: ", 0), 0u) << error;
    const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_grant_" +
                               std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(qp::create_directories(folder, error)) << error;
    error.clear();
    // A read-only grant touches the access list only.
    EXPECT_TRUE(qp::grant_folder_access(folder, sid, true, error)) << error;
    error.clear();
    const bool full = qp::grant_folder_access(folder, sid, false, error);
    qp::RemovalCounts counts;
    std::string ignored;
    qp::remove_directory_tree(folder, counts, ignored);
    if (!full && error.rfind("整合性の印を付けられない: ", 0) == 0)
        GTEST_SKIP() << "the low integrity label cannot be set here (Wine refuses it): " << error;
    EXPECT_TRUE(full) << error;
}

TEST(Containment, WindowOwnersAndElevation) {
    EXPECT_EQ(qp::window_process_id(nullptr), 0u);
    HWND window = CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(qp::window_process_id(window), GetCurrentProcessId());
    DestroyWindow(window);
    EXPECT_EQ(qp::window_process_id(window), 0u);
    EXPECT_FALSE(qp::contains_process_id(0, {0, 1}));
    EXPECT_TRUE(qp::contains_process_id(5, {1, 5}));
    EXPECT_FALSE(qp::contains_process_id(6, {1, 5}));
    (void)qp::is_elevated();
}

// The trial of the Job's limits tells this PC as it is: Wine accepts the
// memory and active-process limits but enforces neither; Windows enforces
// both. What the trial cannot show reads as not enforced.
TEST(Containment, JobLimitsAreTriedNotAssumed) {
    const qp::JobLimitsSeen seen = qp::job_limits_seen();
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(seen.memory, !wine);
    EXPECT_EQ(seen.processes, !wine);
    const qp::JobLimitsSeen again = qp::job_limits_seen();
    EXPECT_EQ(again.memory, seen.memory);
    EXPECT_EQ(again.processes, seen.processes);
    EXPECT_EQ(qp::held_guard_words({false, false}), "時間・生存の合図");
    EXPECT_EQ(qp::unheld_job_limit_words({true, true}), "");
}

// A copy of the trial that runs after all (its program died while the system
// was still starting it, and the system went on starting it as a program
// without arguments) ends at once, before any start-up of the program: this
// very test program, started with the copies' mark, runs none of its tests,
// prints nothing and ends with 0.
TEST(Containment, ATrialCopyThatRunsEndsItself) {
    // A copy that did not end itself runs this test too: it starts no copy
    // of its own.
    if (GetEnvironmentVariableW(qp::kJobTrialCopyMark, nullptr, 0) > 0) GTEST_SKIP() << "a copy that did not end itself";
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    ASSERT_TRUE(SetEnvironmentVariableW(qp::kJobTrialCopyMark, L"1"));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + std::wstring(path) + L"\"";
    const BOOL started =
        CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(qp::kJobTrialCopyMark, nullptr);
    CloseHandle(write);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(read);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(output, "");
}

// A Job that enforces its limits, one that only accepts them, and the ways
// between: the trial reads each as it is, so a trial that always gave one
// answer fails here on any platform.
class FakeJob final : public qp::JobTrialCalls {
public:
    bool job_made = true, copies_start = true, counts_memory = true, second_ends = false;
    DWORD commit_error = 0;  // 0: the commit above the limit is granted
    DWORD second_error = 0;  // 0: the second copy joins
    bool create_job(std::uint64_t memory_limit) override {
        limit = memory_limit;
        return job_made;
    }
    bool start_copy(int which, std::uint32_t& error) override {
        if (!copies_start) {
            error = ERROR_FILE_NOT_FOUND;
            return false;
        }
        if (which == 0 || second_error == 0) return true;
        error = second_error;
        return false;
    }
    bool peak_memory(std::uint64_t& process_bytes, std::uint64_t& job_bytes) override {
        process_bytes = counts_memory ? 4096 : 0;
        job_bytes = 0;
        return true;
    }
    bool commit_in_first(std::uint64_t bytes, std::uint32_t& error) override {
        committed = bytes;
        if (commit_error == 0) return true;
        error = commit_error;
        return false;
    }
    bool copy_ended(int, std::uint32_t) override { return second_ends; }
    std::uint64_t limit = 0, committed = 0;
};

TEST(Containment, JobLimitTrialReadsWhatTheJobDid) {
    struct Case {
        const char* name;
        std::function<void(FakeJob&)> set;
        bool memory, processes;
    };
    const Case cases[] = {
        {"enforces both", [](FakeJob& j) { j.commit_error = ERROR_COMMITMENT_LIMIT, j.second_error = ERROR_NOT_ENOUGH_QUOTA; },
         true, true},
        {"accepts both, enforces neither", [](FakeJob& j) { j.counts_memory = false; }, false, false},
        {"counts memory but grants the commit", [](FakeJob& j) { j.second_error = ERROR_NOT_ENOUGH_QUOTA; }, false, true},
        {"refuses the commit by quota", [](FakeJob& j) { j.commit_error = ERROR_NOT_ENOUGH_QUOTA; }, true, false},
        {"refuses the commit for another reason", [](FakeJob& j) { j.commit_error = ERROR_ACCESS_DENIED; }, false, false},
        {"a refusal that counts no memory", [](FakeJob& j) { j.counts_memory = false, j.commit_error = ERROR_COMMITMENT_LIMIT; },
         false, false},
        {"ends the second copy it refused", [](FakeJob& j) { j.second_error = ERROR_ACCESS_DENIED, j.second_ends = true; },
         false, true},
        {"refuses the second copy, which lives on", [](FakeJob& j) { j.second_error = ERROR_ACCESS_DENIED; }, false, false},
        {"takes the second copy in and ends it at once", [](FakeJob& j) { j.second_ends = true; }, false, true},
        {"no Job", [](FakeJob& j) { j.job_made = false, j.commit_error = ERROR_COMMITMENT_LIMIT, j.second_error = ERROR_NOT_ENOUGH_QUOTA; },
         false, false},
        {"no copy", [](FakeJob& j) { j.copies_start = false, j.commit_error = ERROR_COMMITMENT_LIMIT, j.second_error = ERROR_NOT_ENOUGH_QUOTA; },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeJob job;
        c.set(job);
        const qp::JobLimitsSeen seen = qp::try_job_limits(job);
        EXPECT_EQ(seen.memory, c.memory);
        EXPECT_EQ(seen.processes, c.processes);
        // The commit asked for lies above the limit the Job was given.
        if (job.committed != 0) {
            EXPECT_GT(job.committed, job.limit);
        }
    }
}
