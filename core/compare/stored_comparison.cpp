#include "core/compare/stored_comparison.h"

namespace quarnel::core {

CommandOutput compare_command(const std::string&, const std::string&, const std::string&, bool) {
    return CommandOutput{3, {}, "比較は、このビルドにはまだ入っていません"};
}

}  // namespace quarnel::core
