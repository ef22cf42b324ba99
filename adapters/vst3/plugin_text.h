#pragma once
// Text that a plug-in leaves in fixed buffers becomes clean UTF-8 of at most
// 1024 bytes without control characters; every repair is a note that names
// the field.
#include <cstddef>
#include <string>
#include <string_view>

#include "adapters/vst3/observed_call.h"

namespace quarnel::adapters::vst3 {

std::string to_utf8_checked(const char16_t* buffer, std::size_t capacity, std::string_view field,
                            CallObserver& observer);
std::string copy_utf8_checked(const char* buffer, std::size_t capacity, std::string_view field,
                              CallObserver& observer);

}  // namespace quarnel::adapters::vst3
