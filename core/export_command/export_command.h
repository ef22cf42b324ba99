#pragma once
// The core command behind `quarnel-cli export` and the file writer that the
// run's own export options share with it: one run rendered in one format, to
// standard output or a file, with every check made before a byte is written.
// A stored run's text is read once per export; the run's own record is
// rendered as it stands, with the refusal its text would have met.
#include <memory>
#include <string>
#include <string_view>

#include "core/export_command/export_format.h"
#include "core/store/command_output.h"
#include "core/store/evidence_image.h"

namespace quarnel::core {

// Exit 0 with the rendered content (or the confirmation line when `output_path`
// is given); exit 3 with one message on standard error otherwise.
CommandOutput export_command(const std::string& data_folder, std::string_view reference, ExportFormat format,
                             const std::string& output_path);

// Renders and writes; on false `error` holds the message (no final line break)
// and no file was created or changed.
bool write_export_file(std::string_view document, ExportFormat format, const std::string& output_path,
                       std::string& error, const std::string& data_folder);
// The same for the run's own record and `text`, the bytes written of it.
bool write_export_file(std::shared_ptr<const run_model::Document> run, std::string_view text, ExportFormat format,
                       const std::string& output_path, std::string& error, const std::string& data_folder);

// The evidence image reader of the run for html; an empty callable for every
// other format, so that no other export opens an image file. The record's
// form reads nothing of a document.
EvidenceImageReader export_image_reader(const std::string& data_folder, std::string_view document,
                                        ExportFormat format);
EvidenceImageReader export_image_reader(const std::string& data_folder, const run_model::Document& run,
                                        ExportFormat format);

}  // namespace quarnel::core
