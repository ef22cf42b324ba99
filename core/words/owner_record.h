#pragma once
// Who holds a lock file: the holder writes its process id and start time into
// the lock it keeps open. A cleanup that could delete the lock (delete sharing
// is not seen everywhere: programs of two Wine prefixes do not see each
// other's share modes) still leaves it while that process lives.
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/containment.h"

namespace quarnel::core {

// "quarnel.owner/1 <process id> <start time>\n" of this process.
std::string own_owner_record();
// The lock file held (created when missing) with this process's record in it.
std::unique_ptr<platform::HeldFile> hold_owned_lock(std::string_view path, std::string& error);
// The lock file names a process that is running now with the start time it
// recorded. An empty or unreadable file, or another shape, names nobody.
bool lock_owner_alive(std::string_view lock_path);
// The same decision over a record's text.
bool owner_record_alive(std::string_view record);

}  // namespace quarnel::core
