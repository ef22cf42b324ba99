// The tests subcommand: the catalogue as text or as "quarnel.tests/1".
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/catalogue/listing.h"

namespace quarnel::cli {

int list_tests(const Arguments& args, Console& console) {
    bool json = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] != "--json") return unknown_argument(console, args[i]);
        json = true;
    }
    console.write_stdout(json ? core::tests_json() : core::tests_text());
    return kExitOk;
}

}  // namespace quarnel::cli
