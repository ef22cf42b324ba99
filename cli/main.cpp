// quarnel-cli: the wide entry point converts the arguments and hands over at
// once; nothing else is set up (no COM, code page, locale, error mode or
// console break handler).
#include "cli/dispatch.h"

int wmain(int argc, wchar_t** argv) {
    return quarnel::cli::entry(argc, argv, quarnel::cli::system_console());
}
