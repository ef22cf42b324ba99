#include "runner/locale_snapshot.h"

#include <windows.h>

#include <clocale>
#include <cstring>

#include "core/platform/text.h"

namespace quarnel::runner {

suite::LocaleSnapshot take_locale_snapshot() {
    suite::LocaleSnapshot s;
    try {
        if (const char* own = std::setlocale(LC_ALL, nullptr)) s.crt_locale.assign(own, strnlen(own, 512));
        // Never loaded for this: only a runtime a plug-in brought in counts.
        if (HMODULE ucrt = GetModuleHandleW(L"ucrtbase.dll")) {
            s.ucrt_loaded = true;
            using WSetLocale = wchar_t*(__cdecl*)(int, const wchar_t*);
            using ConfigThreadLocale = int(__cdecl*)(int);
            auto wsetlocale = reinterpret_cast<WSetLocale>(GetProcAddress(ucrt, "_wsetlocale"));
            auto config = reinterpret_cast<ConfigThreadLocale>(GetProcAddress(ucrt, "_configthreadlocale"));
            if (wsetlocale) {
                if (const wchar_t* text = wsetlocale(LC_ALL, nullptr))
                    s.ucrt_locale = platform::to_utf8(std::wstring_view(text, wcsnlen(text, 512)));
            }
            if (config) s.ucrt_thread_mode = config(0);
        }
        s.thread_locale = GetThreadLocale();
        s.thread_ui_language = GetThreadUILanguage();
        s.taken = true;
    } catch (...) {
        s.taken = false;
    }
    return s;
}

}  // namespace quarnel::runner
