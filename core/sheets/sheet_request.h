#pragma once
// The store's side of filling a test sheet: the checks made before the user's
// sheet is read (never opened for writing), reading it, the filler, the plan
// handed out before anything is written, and writing the filled copy; and the
// export command that does this for a stored run.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/sheets/sheet_plan.h"
#include "core/store/command_output.h"

namespace quarnel::core {

namespace run_model {
struct Document;
}

// The output is also refused when it names the history database of
// `data_folder` (empty: the default one) or a stored run's own files.
bool fill_sheet_from_request(std::string_view document, const SheetFileRequest& request, SheetPlan& plan,
                             std::string& error, const std::function<void(const SheetPlan&)>& on_plan,
                             const std::string& data_folder = {});
// The same for the run's own record and `text`, the bytes written of it.
bool fill_sheet_from_request(std::shared_ptr<const run_model::Document> run, std::string_view text,
                             const SheetFileRequest& request, SheetPlan& plan, std::string& error,
                             const std::function<void(const SheetPlan&)>& on_plan, const std::string& data_folder = {});
bool read_sheet_file(const SheetFileRequest& request, std::string& bytes, std::string& error);
// By name (absolute, slashes and ASCII case folded) or as a second name of
// the same file.
bool same_sheet_file(const SheetFileRequest& request, const std::string& output_path);
CommandOutput sheet_export_command(const std::string& data_folder, std::string_view reference,
                                   const SheetFileRequest& request,
                                   const std::function<void(std::string_view)>& progress);

}  // namespace quarnel::core
