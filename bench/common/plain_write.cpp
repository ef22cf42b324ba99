#include "bench/common/plain_write.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/run_record.h"

namespace quarnel::bench {

void append_row_texts(const core::run_model::Document& document, std::string& out) {
    const auto add = [&out](std::string_view text) {
        out += text;
        out += '\t';
    };
    for (const core::run_model::Test& t : document.tests) {
        const core::RecordedTest rows = core::recorded_test(t);
        for (std::string_view text : {std::string_view(t.test), std::string_view(t.class_id),
                                      std::string_view(t.class_name), std::string_view(t.group),
                                      std::string_view(rows.sheet_ids), std::string_view(t.verdict),
                                      std::string_view(t.code), std::string_view(t.message),
                                      std::string_view(rows.measurements), std::string_view(rows.timings),
                                      std::string_view(rows.stop)})
            add(text);
        out += '\n';
    }
    for (const core::run_model::SheetResult& r : document.results) {
        add(r.sheet_id);
        add(r.verdict);
        add(r.code);
        add(r.message);
        add(core::recorded_sheet_result(r).origin);
        out += '\n';
    }
    for (const core::run_model::Session& s : document.sessions) {
        add(core::recorded_session(s).tests);
        add(s.outcome);
        add(s.outcome_code);
        out += '\n';
    }
}

bool write_durably(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(platform::to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ok = WriteFile(file, bytes.data() + done, piece, &written, nullptr) != FALSE && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    // Best effort, as the save's own folder flush: where the platform refuses
    // it, the file's own flush is all either has.
    const std::size_t slash = path.find_last_of("\\/");
    if (ok && slash != std::string::npos) platform::flush_folder(std::string_view(path).substr(0, slash));
    return ok;
}

}  // namespace quarnel::bench
