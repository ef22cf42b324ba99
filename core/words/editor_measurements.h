#pragma once
// The members every editor test's measurements begin with, in this order:
// the class, the failure that stopped the test (null for none), whether the
// view was created and whether it takes a window of this platform. The
// runner's editor tests write them and the editor judges read them.
namespace quarnel::core::editor_keys {

inline constexpr char kClass[] = "class";
inline constexpr char kFailure[] = "failure";
inline constexpr char kCreated[] = "created";
inline constexpr char kHwndSupported[] = "hwnd_supported";

}  // namespace quarnel::core::editor_keys
