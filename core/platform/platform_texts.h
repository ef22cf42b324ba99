#pragma once
// Refusal texts that several parts of the platform layer give alike, so that
// every caller reads one wording.

namespace quarnel::platform {

inline constexpr const char* kNoPath = "パスを変換できない";

}  // namespace quarnel::platform
