#pragma once
// The choices of the export dialog and the figures of the test-sheet write
// dialog, kept apart from the drawing so they can be checked as tables.
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct ExportOption {
    std::string format;
    std::string label;
    bool copyable = false;  // may go to the clipboard
};

const std::vector<ExportOption>& export_formats();
// Row label in `value`, row text in `label`, in the dialog's order.
std::vector<widgets::Choice> sheet_plan_rows(const Value& payload);
// "テスト N 件・シートの ID N 件を書き出します（実行 …）。…"
std::string export_summary_text(const core::run_model::Document& document, std::string_view run_id);
// {"run_id", "overwrite"} of the sheet requests.
std::string overwrite_fields(std::string_view run_id, bool overwrite);

}  // namespace quarnel::ui
