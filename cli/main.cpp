// quarnel-cli: the wide entry point converts the arguments and hands over at
// once; nothing else is set up (no COM, code page, locale, error mode or
// console break handler).
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "cli/dispatch.h"

int wmain(int argc, wchar_t** argv) {
    const int code = quarnel::cli::entry(argc, argv, quarnel::cli::system_console());
    // Everything the command had to say is written and its files are closed:
    // the process ends here with the command's own code. The ordinary exit
    // would still run the libraries' own ends, and a system library that
    // fails in its end (a graphics driver has been seen to) would turn a
    // finished, saved run into a crash with an exit code no one documents.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
