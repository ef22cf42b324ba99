#include "core/export/export_command.h"

namespace quarnel::core {

CommandOutput export_command(const std::string&, std::string_view, ExportFormat, const std::string&) {
    return CommandOutput{3, {}, "書き出しは、このビルドにはまだ入っていません"};
}

}  // namespace quarnel::core
