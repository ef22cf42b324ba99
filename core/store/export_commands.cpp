#include "core/store/export_commands.h"

namespace quarnel::core {

bool fill_sheet_from_request(std::string_view, const SheetFileRequest& request, SheetPlan& plan, std::string& error,
                             const std::function<void(const SheetPlan&)>&) {
    plan = SheetPlan{};
    error = "テストシートに書く部分は、このビルドにはまだ入っていないので、" + request.output_path + " は書いていない";
    return false;
}

}  // namespace quarnel::core
