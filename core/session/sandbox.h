#pragma once
// The sandbox of a run: a folder with a random name under the work root,
// its lock file beside it (held open for the sandbox's whole life), the
// runner's own copy and the pseudo user's root. A contained sandbox also owns
// an AppContainer profile whose SID has access to the folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/containment.h"
#include "core/platform/job_limit_probe.h"

namespace quarnel::core {

struct SandboxOptions {
    std::string work_root;
    std::string runner_source;
    bool uncontained = false;
    std::string consent;  // "interactive", "flag" or "window"; kept only when uncontained
};

// The stored consent of a person who ticked the consent box in the window
// (the console's "interactive" means a typed answer, "flag" a given --yes).
inline constexpr std::string_view kWindowConsent = "window";

class Sandbox {
public:
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    std::string subfolder_path(std::string_view name) const;
    bool allow_folder(std::string_view folder, std::string& error) const;

    std::string root;
    std::string name;
    std::string path;
    std::string lock_path;
    std::string profile_name;
    std::string sid;
    std::string consent;
    std::string runner_path;
    bool path_long = false;
    bool keep = false;
    std::unique_ptr<platform::HeldFile> lock;
};

enum class ConsentAnswer : std::uint32_t { interactive = 0, flag = 1, declined = 2, needs_yes = 3 };

std::string resolve_work_root(std::string_view work_dir, std::string_view data_dir);
std::unique_ptr<Sandbox> create_sandbox(const SandboxOptions& options, std::string& error);
// What a refused sandbox is called in front of its reason: the AppContainer
// only where one was asked for.
std::string sandbox_failure_prefix(bool uncontained);
void release_sandbox(Sandbox& sandbox);
// Why a sandbox made for a runner is no longer there when the runner is to
// start, after the text that says the start failed; empty while it is. The
// work root gone with it is a drive taken away or a folder moved or deleted;
// the sandbox alone gone is what another Quarnel on the same work root does.
std::string sandbox_gone_text(const Sandbox& sandbox);
std::uint32_t remove_stale_sandboxes(std::string_view work_root);
bool delete_sandbox_profile(std::string_view profile_name);
std::string sandbox_profile_name(std::string_view sandbox_name);
ConsentAnswer check_consent_answer(bool console_input, bool yes_flag, const std::string* answer);
std::string consent_kind_name(ConsentAnswer answer);
// The warning before a run outside the AppContainer. It names as holding
// only the Job limits this PC was seen to enforce.
std::string no_container_warning(const platform::JobLimitsSeen& seen = platform::job_limits_seen());
std::string trim_spaces(std::string_view text);
// UTF-16 length of a UTF-8 text counted from its lead bytes.
std::size_t utf16_units(std::string_view text);

}  // namespace quarnel::core
