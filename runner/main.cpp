// quarnel-runner-x64: hosts one plug-in for one supervisor session.
#include <windows.h>

#include "core/platform/text.h"
#include "runner/runner_entry.h"

int wmain(int argc, wchar_t** argv) {
    try {
        return quarnel::runner::runner_main(quarnel::platform::utf8_arguments(argc, argv));
    } catch (...) {
        return 3;
    }
}
