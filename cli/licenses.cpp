// --licenses: the outside components the programs use, from the inventory
// built into the program.
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/setup/product.h"
#include "core/setup/third_party.h"

namespace quarnel::cli {

int print_licenses(Console& console) {
    // A broken compiled-in inventory throws; the entry's guard reports it.
    const auto components = core::read_third_party_inventory(core::third_party_inventory_json());
    std::string t(core::product_name());
    t += " ";
    t += core::product_version();
    t += " が使っている第三者の部品（" + std::to_string(components.size()) + " 件）\n\n";
    t += core::third_party_listing_text(components);
    t += "ライセンス文の全文は、配布物では THIRD_PARTY_NOTICES.txt と licenses フォルダー（「配布物に入る」部品の分）、\n"
         "ソースでは third_party/licenses フォルダー（Debian のパッケージの copyright ファイルの写し）にあります。\n"
         "この一覧は、ソースの third_party/manifest.json から作り、プログラムに組み込んでいます。\n";
    console.write_stdout(t);
    return kExitOk;
}

}  // namespace quarnel::cli
