#pragma once
// What a session loads is the copy the intake verified. Nothing of ours
// guards the run folder while a run goes on: an antivirus may remove or cut
// short the copy, or the drive that holds it may go away. A session that
// loaded what is left would book our own copy's state against the plug-in,
// so every session that loads the copy first checks that its module still
// is the file the intake hashed, and that no other file of the copy was
// removed or emptied.
#include <string>
#include <string_view>

#include "core/scan/static_inspection.h"

namespace quarnel::core {

// The copy's module, the file the load command names; empty when the intake
// staged none.
std::string staged_module_path(const StaticInspection& inspection);

// Takes the stamp of the copy's module once the intake has verified the
// copy; nothing when there is no verified copy.
void stamp_staged_copy(StaticInspection& inspection);

// Empty when the copy's module is still the one the intake verified (its
// size, last write, identity, and its digest where that is cheap) and every
// other file of the copy is still there as a file, not emptied; otherwise
// the text that says what became of the first file that is not and that the
// plug-in is not to blame. A copy that was never stamped is not checked.
std::string staged_copy_problem(const StaticInspection& inspection);
// That text for a change already found (`change`, as staged_copy_change
// gives it).
std::string staged_copy_problem(const StaticInspection& inspection, const std::string& change);

// What became of the first file of the copy that is not as verified (the
// part of staged_copy_problem after its opening); empty when nothing did.
// Without `rehash` the module is not read again (its stamp and the listing
// only): enough to say that the copy changed while a session ran, which the
// next session's full check before it loads confirms.
std::string staged_copy_change(const StaticInspection& inspection, bool rehash = true);

// The problem text for a change found right after a session that loaded the
// plug-in outside the AppContainer (`session` names it), the copy found as
// verified before that session: the plug-in ran with the right to write its
// own bundle, so the words no longer say the change was not its doing.
std::string copy_changed_in_session(const StaticInspection& inspection, std::string_view session,
                                    const std::string& change);

// Copies the plug-in's files from the original again over the copy, each
// checked against the digest the intake took, and stamps the copy anew:
// the copy is the verified one again. False with the reason when the
// original is no longer what the intake hashed or a file cannot be written;
// what was already copied stays.
bool restage_copy(StaticInspection& inspection, std::string& error);

// The code of the tests left unrun, and of the scan's LOAD-01, for that
// reason.
inline constexpr const char* kCopyChangedCode = "copy_changed";

}  // namespace quarnel::core
