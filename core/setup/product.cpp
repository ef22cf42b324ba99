#include "core/setup/product.h"

namespace quarnel::core {

std::string_view product_name() { return "Plugin Quarnel"; }
std::string_view product_version() { return "1.0.0"; }
std::string_view product_publisher() { return "Orvane"; }
std::string_view vst3_sdk_version() { return "3.8.1"; }

}  // namespace quarnel::core
