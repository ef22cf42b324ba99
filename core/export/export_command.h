#pragma once
// The core command behind exporting one stored run in one format. This build
// does not carry the export writers yet: the command fails with exit code 3
// and a message that says so, and writes nothing.
#include <string>
#include <string_view>

#include "core/export/export_format.h"
#include "core/store/command_output.h"

namespace quarnel::core {

// Exit 0 with the rendered content (or the confirmation line when `output_path`
// is given); exit 3 with one message on standard error otherwise.
CommandOutput export_command(const std::string& data_folder, std::string_view reference, ExportFormat format,
                             const std::string& output_path);

}  // namespace quarnel::core
