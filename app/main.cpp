// quarnel.exe: the GUI program's entry.
#include <windows.h>
#include <shellapi.h>

#include <exception>

#include "app/run_app.h"
#include "core/platform/text.h"
#include "core/words/exit_codes.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace quarnel;
    try {
        std::vector<std::string> arguments;
        int count = 0;
        if (wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count)) {
            arguments = platform::utf8_arguments(count, list);
            LocalFree(list);
        }
        return app::run_app(arguments);
    } catch (const std::exception& e) {
        std::wstring text = L"中で誤りが起きました: ";
        try {
            text += platform::to_wide(e.what());
        } catch (...) {
        }
        app::show_error_box(text);
    } catch (...) {
        app::show_error_box(L"中で誤りが起きました（理由は分かりません）");
    }
    return quarnel::core::kExitInputOrToolError;
}
