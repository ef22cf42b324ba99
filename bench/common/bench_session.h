#pragma once
// How the benchmarks start a session of the real runner outside the
// AppContainer, and the scratch folders they time it in.
#include <memory>
#include <string>

#include "core/session/sandbox.h"
#include "core/session/session_types.h"

namespace quarnel::bench {

// A new sandbox under `root` (uncontained, the runner copied from `runner`)
// and a request of `kind` for it, writing into `work`; the caller adds the
// steps. The request points into the sandbox, which lives as long as it.
struct UncontainedSession {
    std::unique_ptr<core::Sandbox> sandbox;
    core::SessionRequest request;
};
// False, with the error printed, when the sandbox cannot be made.
bool uncontained_session(const std::string& runner, const std::string& root, const std::string& work,
                         std::uint32_t kind, UncontainedSession& out);

// The user's temporary folder; empty when it cannot be read.
std::string temp_folder();
// Removes a folder tree, warning where it cannot.
void remove_folder(const std::string& folder);

}  // namespace quarnel::bench
