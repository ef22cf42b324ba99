#include "core/session/sandbox.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <span>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/containment.h"
#include "core/platform/text.h"
#include "core/words/owner_record.h"

namespace sandbox_test {
using namespace quarnel::core;
namespace pf = quarnel::platform;

namespace {
const std::string kTmp = QUARNEL_TEST_TMP_DIR;
const std::string kSource = std::string(QUARNEL_TEST_BIN_DIR) + "\\session_test.exe";
std::string fresh_root(const char* name) {
    std::string root = kTmp + "\\" + name;
    pf::RemovalCounts counts;
    std::string error;
    pf::remove_directory_tree(root, counts, error);
    pf::create_directories(root, error);
    return root;
}
}  // namespace

TEST(Sandbox, UncontainedLayoutAndRelease) {
    std::string root = fresh_root("sandbox-a");
    std::string error;
    auto s = create_sandbox(SandboxOptions{root, kSource, true, "flag"}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->name.size(), 8u);
    EXPECT_EQ(s->lock_path, s->path + ".lock");
    EXPECT_TRUE(s->sid.empty());
    EXPECT_TRUE(s->profile_name.empty());
    EXPECT_EQ(s->consent, "flag");
    for (const char* sub : {"runner", "vm", "evidence", "snapshot", "inputs"})
        EXPECT_EQ(pf::path_kind(s->subfolder_path(sub)), pf::PathKind::directory) << sub;
    EXPECT_EQ(pf::path_kind(s->runner_path), pf::PathKind::file);
    EXPECT_TRUE(s->allow_folder(root, error));
    // A live sandbox's lock is held: another creation's stale cleanup leaves it.
    EXPECT_EQ(remove_stale_sandboxes(root), 0u);
    EXPECT_EQ(pf::path_kind(s->path), pf::PathKind::directory);
    std::string path = s->path, lock = s->lock_path;
    s.reset();
    EXPECT_EQ(pf::path_kind(path), pf::PathKind::missing);
    EXPECT_EQ(pf::path_kind(lock), pf::PathKind::missing);
}

// A sandbox gone before its runner starts is said with what is known of
// why: the sandbox alone gone (another Quarnel on the same work root took
// it for a leftover), or the whole work root gone with it (a drive taken
// away, a folder moved), which is never put on another Windows.
TEST(Sandbox, AGoneSandboxIsSaidWithItsCause) {
    const std::string root = fresh_root("sandbox-gone") + "\\work";
    std::string error;
    auto s = create_sandbox(SandboxOptions{root, kSource, true, "flag"}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(sandbox_gone_text(*s), "");
    s->keep = true;  // released by hand below
    pf::RemovalCounts counts;
    ASSERT_TRUE(pf::remove_directory_tree(s->path, counts, error)) << error;
    EXPECT_EQ(sandbox_gone_text(*s).rfind("。砂場（" + s->path + "）が、実行の途中で消された。同じデータのフォルダー（作業の根）を別の Windows", 0),
              0u);
    s->lock.reset();
    ASSERT_TRUE(pf::remove_directory_tree(root, counts, error)) << error;
    EXPECT_EQ(sandbox_gone_text(*s),
              "。砂場を作った作業の根（" + s->root + "）ごと、実行の途中でなくなった（移されたか消されたか、ドライブが外された）");
}

TEST(Sandbox, KeptFolderStaysWithoutALockFile) {
    std::string root = fresh_root("sandbox-b");
    std::string error;
    auto s = create_sandbox(SandboxOptions{root, kSource, true, "interactive"}, error);
    ASSERT_TRUE(s) << error;
    s->keep = true;
    std::string path = s->path, lock = s->lock_path;
    s.reset();
    EXPECT_EQ(pf::path_kind(path), pf::PathKind::directory);
    EXPECT_EQ(pf::path_kind(lock), pf::PathKind::missing);
    // So no later cleanup can take the kept folder for a stale sandbox.
    EXPECT_EQ(remove_stale_sandboxes(root), 0u);
    EXPECT_EQ(pf::path_kind(path), pf::PathKind::directory);
}

TEST(Sandbox, StaleSandboxesAreRemovedOthersLeftAlone) {
    std::string root = fresh_root("sandbox-c");
    std::string error;
    ASSERT_TRUE(pf::create_directories(root + "\\0a1b2c3d\\vm", error)) << error;
    ASSERT_TRUE(pf::write_file(root + "\\0a1b2c3d.lock", std::string_view(), error));
    // Upper case on a stem of its own: names differing only in case are one
    // file on this file system.
    ASSERT_TRUE(pf::write_file(root + "\\0A1B2C3F.lock", std::string_view(), error));
    ASSERT_TRUE(pf::write_file(root + "\\0a1b2c3.lock", std::string_view(), error));
    ASSERT_TRUE(pf::create_directories(root + "\\0a1b2c3e.lock", error));
    std::string profile_error;
    bool profiles_deletable = pf::delete_app_container_profile("PluginQuarnel.R.0a1b2c3d", profile_error);
    EXPECT_EQ(remove_stale_sandboxes(root), profiles_deletable ? 1u : 0u);
    EXPECT_EQ(pf::path_kind(root + "\\0A1B2C3F.lock"), pf::PathKind::file);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3.lock"), pf::PathKind::file);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3e.lock"), pf::PathKind::directory);
    if (!profiles_deletable) {
        // The profile could not be deleted: the lock is written again for a
        // later cleanup and the folder stays.
        EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d.lock"), pf::PathKind::file);
        EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d"), pf::PathKind::directory);
        // Under Wine 8 the deletion succeeds and this test runs in full.
        GTEST_SKIP() << "AppContainer profiles cannot be deleted here (the system refused): " << profile_error;
    }
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d"), pf::PathKind::missing);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d.lock"), pf::PathKind::missing);
}

// A runner left alive by a supervisor that died keeps a file of its sandbox
// open: the cleanup cannot remove the folder then, and must leave the lock
// file in place so that the next cleanup (once the runner is gone) does.
// The same holds for an owner's own release.
TEST(Sandbox, AFolderStillInUseKeepsItsLockUntilItGoes) {
    std::string root = fresh_root("sandbox-e");
    std::string error, profile_error;
    if (!pf::delete_app_container_profile("PluginQuarnel.R.0a1b2c3d", profile_error))
        GTEST_SKIP() << "AppContainer profiles cannot be deleted here: " << profile_error;
    ASSERT_TRUE(pf::create_directories(root + "\\0a1b2c3d\\runner", error)) << error;
    const std::string held = root + "\\0a1b2c3d\\runner\\quarnel-runner-x64.exe";
    ASSERT_TRUE(pf::write_file(held, std::string_view("MZ"), error)) << error;
    ASSERT_TRUE(pf::write_file(root + "\\0a1b2c3d.lock", std::string_view(), error));
    HANDLE in_use = CreateFileW(pf::to_wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in_use, INVALID_HANDLE_VALUE);
    EXPECT_EQ(remove_stale_sandboxes(root), 0u);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d.lock"), pf::PathKind::file);
    EXPECT_EQ(pf::path_kind(held), pf::PathKind::file);
    CloseHandle(in_use);
    EXPECT_EQ(remove_stale_sandboxes(root), 1u);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d"), pf::PathKind::missing);
    EXPECT_EQ(pf::path_kind(root + "\\0a1b2c3d.lock"), pf::PathKind::missing);

    auto s = create_sandbox(SandboxOptions{root, kSource, true, "flag"}, error);
    ASSERT_TRUE(s) << error;
    in_use = CreateFileW(pf::to_wide(s->runner_path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in_use, INVALID_HANDLE_VALUE);
    const std::string path = s->path, lock = s->lock_path;
    s.reset();
    EXPECT_EQ(pf::path_kind(lock), pf::PathKind::file);
    CloseHandle(in_use);
    EXPECT_EQ(remove_stale_sandboxes(root), 1u);
    EXPECT_EQ(pf::path_kind(path), pf::PathKind::missing);
    EXPECT_EQ(pf::path_kind(lock), pf::PathKind::missing);
}

TEST(Sandbox, ContainedNeverFallsBackSilently) {
    std::string root = fresh_root("sandbox-d");
    std::string error;
    auto s = create_sandbox(SandboxOptions{root, kSource, false, "flag"}, error);
    if (!s) {
        EXPECT_FALSE(error.empty());
        // Nothing of the half-made sandbox is left behind.
        auto entries = pf::list_directory(root);
        ASSERT_TRUE(entries);
        EXPECT_TRUE(entries->empty());
        GTEST_SKIP() << "AppContainer is not available here (Wine): " << error;
    }
    EXPECT_FALSE(s->sid.empty());
    EXPECT_EQ(s->profile_name, "PluginQuarnel.R." + s->name);
    EXPECT_TRUE(s->consent.empty());
}

TEST(Sandbox, WorkRootAndNames) {
    EXPECT_EQ(create_sandbox(SandboxOptions{"", kSource, true, ""}, *std::make_unique<std::string>()), nullptr);
    std::string error;
    create_sandbox(SandboxOptions{"", kSource, true, ""}, error);
    EXPECT_EQ(error, "作業の根（砂場を作る場所）が決まらない");
    EXPECT_EQ(resolve_work_root("C:\\given", "C:\\data"), "C:\\given");
    auto env = pf::get_environment_variable("QUARNEL_WORK_DIR");
    if (!env || env->empty()) {
        EXPECT_EQ(resolve_work_root("", "C:\\data"), "C:\\data\\w");
    }
    EXPECT_EQ(sandbox_profile_name("0a1b2c3d"), "PluginQuarnel.R.0a1b2c3d");
    EXPECT_EQ(sandbox_profile_name("0A1B2C3D"), "");
    EXPECT_EQ(utf16_units(std::string(80, 'a')), 80u);
    EXPECT_EQ(utf16_units("\xF0\x9F\x98\x80" "a"), 3u);
}

TEST(Sandbox, ConsentAnswers) {
    struct Case {
        bool console;
        bool yes;
        const char* answer;
        ConsentAnswer expected;
    };
    const Case cases[] = {
        {true, false, "\xE3\x80\x80はい ", ConsentAnswer::interactive},
        {true, false, " YES", ConsentAnswer::interactive},
        {true, false, "はい。", ConsentAnswer::declined},
        {true, false, "y", ConsentAnswer::declined},
        {true, false, nullptr, ConsentAnswer::declined},
        {false, true, nullptr, ConsentAnswer::flag},
        {false, false, "yes", ConsentAnswer::needs_yes},
        {true, true, "no", ConsentAnswer::flag},
    };
    for (const auto& c : cases) {
        std::string a = c.answer ? c.answer : "";
        EXPECT_EQ(check_consent_answer(c.console, c.yes, c.answer ? &a : nullptr), c.expected) << a;
    }
    EXPECT_EQ(consent_kind_name(ConsentAnswer::flag), "flag");
    EXPECT_EQ(consent_kind_name(ConsentAnswer::needs_yes), "");
    EXPECT_EQ(no_container_warning({true, true}).size(), 1420u);
    EXPECT_EQ(trim_spaces(" \t\xE3\x80\x80 a \xE3\x80\x80\n"), " a ");
}

TEST(Sandbox, TheWarningNamesOnlyTheJobLimitsThatHold) {
    // The Job limits this PC does not enforce are not among what holds, and
    // are named as set but not enforced.
    struct Case {
        quarnel::platform::JobLimitsSeen seen;
        const char* held;
        const char* unheld;
    };
    const Case cases[] = {
        {{true, true}, "  これまでどおり効くもの: Job の歯止め（メモリ・プロセスの数・時間・生存の合図）。\n", nullptr},
        {{false, false}, "  これまでどおり効くもの: 歯止め（時間・生存の合図）。\n",
         "  Job のメモリとプロセスの数の上限は、この PC の OS が守らせません（上限はかけてあります）。\n"},
        {{true, false}, "  これまでどおり効くもの: 歯止め（メモリ・時間・生存の合図）。\n",
         "  Job のプロセスの数の上限は、この PC の OS が守らせません（上限はかけてあります）。\n"},
        {{false, true}, "  これまでどおり効くもの: 歯止め（プロセスの数・時間・生存の合図）。\n",
         "  Job のメモリの上限は、この PC の OS が守らせません（上限はかけてあります）。\n"},
    };
    for (const Case& c : cases) {
        const std::string warning = no_container_warning(c.seen);
        EXPECT_NE(warning.find(c.held), std::string::npos) << warning;
        EXPECT_EQ(warning.find("守らせません") != std::string::npos, c.unheld != nullptr) << warning;
        if (c.unheld) EXPECT_NE(warning.find(c.unheld), std::string::npos) << warning;
    }
}

}  // namespace sandbox_test

namespace sandbox_test {

// Two Wine prefixes on one work root do not see each other's share modes: a
// live owner's lock can be deleted from the other prefix. The record in the
// lock (process id and start time) keeps a live owner's sandbox, whatever
// the deletion would allow; a record of a process that is gone, or of the
// same id started at another time, names nobody. The cleanup is shown on
// locks nobody holds open, which is what the other prefix sees.
TEST(Sandbox, ALiveOwnerIsKnownByItsRecordNotOnlyByItsOpenLock) {
    const std::string root = fresh_root("sandbox-owner");
    std::string error;
    {
        auto s = create_sandbox(SandboxOptions{root, kSource, true, "flag"}, error);
        ASSERT_TRUE(s) << error;
        std::string record;
        auto file = pf::open_read_only_file(s->lock_path, error);
        ASSERT_TRUE(file) << error;
        record.resize(static_cast<std::size_t>(file->size()));
        ASSERT_TRUE(file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(record.data()),
                                                             record.size())));
        EXPECT_EQ(record, own_owner_record());
        EXPECT_TRUE(pf::file_is_held(s->lock_path));
    }
    const std::string own = own_owner_record();
    const std::string id = std::to_string(GetCurrentProcessId());
    struct Case {
        const char* stem;
        std::string record;
        bool kept;
    };
    const Case cases[] = {
        {"1a1b2c3d", own, true},
        {"2a1b2c3d", "quarnel.owner/1 " + id + " 1\n", false},       // the id again, another start
        {"3a1b2c3d", "quarnel.owner/1 4294967200 " + own.substr(own.rfind(' ') + 1), false},  // no such process
        {"4a1b2c3d", "", false},                                        // an empty lock names nobody
        {"5a1b2c3d", own.substr(0, own.size() - 1), false},              // cut short
    };
    std::string profile_error;
    const bool profiles_deletable = pf::delete_app_container_profile("PluginQuarnel.R.2a1b2c3d", profile_error);
    for (const Case& c : cases) {
        ASSERT_TRUE(pf::create_directories(root + "\\" + c.stem + "\\vm", error)) << error;
        ASSERT_TRUE(pf::write_file(root + "\\" + c.stem + ".lock", c.record, error)) << error;
        EXPECT_FALSE(pf::file_is_held(root + "\\" + c.stem + ".lock"));
    }
    remove_stale_sandboxes(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        if (c.kept) {
            EXPECT_EQ(pf::path_kind(root + "\\" + c.stem), pf::PathKind::directory);
            EXPECT_EQ(pf::path_kind(root + "\\" + c.stem + ".lock"), pf::PathKind::file);
        } else if (profiles_deletable) {
            EXPECT_EQ(pf::path_kind(root + "\\" + c.stem), pf::PathKind::missing);
            EXPECT_EQ(pf::path_kind(root + "\\" + c.stem + ".lock"), pf::PathKind::missing);
        }
    }
    if (!profiles_deletable) GTEST_SKIP() << "AppContainer profiles cannot be deleted here: " << profile_error;
}

}  // namespace sandbox_test
