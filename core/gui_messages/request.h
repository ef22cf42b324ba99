#pragma once
// Requests from the screens to App: one JSON object per request, {"type",
// "id", the kind's own members at the top level}. The window host wraps them
// with `request_json`; `parse_request` accepts one or refuses it with one
// Japanese sentence, and only an accepted record reaches App.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/export_command/export_format.h"
#include "core/json/json.h"
#include "core/gui_messages/ui_settings.h"

namespace quarnel::core::gui_messages {

enum class RequestKind : std::uint32_t {
    ready = 0,
    pick_file = 1,
    pick_folder = 2,
    open_path = 3,
    open_external = 4,
    open_run = 5,
    estimate = 6,
    pick_profile = 7,
    pick_older = 8,
    start_run = 9,
    cancel_run = 10,
    history = 11,
    compare_runs = 12,
    trend = 13,
    evidence_image = 14,
    open_evidence_folder = 15,
    export_run = 16,
    delete_runs = 17,
    rerun = 18,
    settings_get = 19,
    settings_set = 20,
    profile_load = 21,
    profile_check = 22,
    profile_save = 23,
    pick_work_root = 24,
    open_data_folder = 25,
    usage = 26,
    licenses = 27,
    sheet_pick = 28,
    sheet_plan = 29,
    sheet_write = 30,
    pick_pluginval = 31,
    pluginval_check = 32,
    rescan_uncontained = 33,
    setup_status = 34,
    setup_install = 35,
    setup_remove = 36,
    setup_later = 37,
    setup_open_installed = 38,
    open_manual = 39,
    export_copy = 40,
    open_dump_folder = 41,
};
inline constexpr std::uint32_t kRequestKindCount = 42;

// The run choices of "estimate" and "start_run".
struct RunRequest {
    Preset preset = Preset::standard;
    Strictness strictness = Strictness::normal;
    PluginKindOption plugin_kind;
    std::vector<std::string> only;
    std::string class_id;
    bool no_editor = false;
    std::string profile_path;
    std::string older_path;
    bool uncontained = false;
    bool consent = false;
};

struct Request {
    RequestKind kind = RequestKind::ready;
    std::uint64_t id = 0;
    std::string path;
    std::string url;
    std::string run_id;
    RunRequest run;
    bool close = false;
    std::string current;
    std::vector<std::string> run_ids;
    std::string file;
    std::string format;
    std::string filter;
    UiSettings settings;
    std::string profile;  // the "profile" object written back as compact JSON
    bool overwrite = false;
    bool install_copy = true;
    bool install_path = true;
    bool install_shortcut = true;
    bool install_register = true;
};

inline constexpr std::size_t kRequestMaxBytes = 65536;
inline constexpr int kRequestMaxDepth = 4;
inline constexpr std::size_t kRequestPathMax = 32767;

std::string_view request_kind_name(RequestKind kind);

// {"type", "id", then the payload object's members except "type" and "id"};
// a payload that is not a JSON object is dropped.
std::string request_json(std::string_view type, std::uint64_t number, std::string_view payload);
// Resets `out` first; on refusal `error` holds the sentence and `out` must
// not be used. Never throws for bad input.
bool parse_request(std::string_view text, Request& out, std::string& error);

bool request_text_field(const json::Json& value, std::size_t max_bytes, std::string& out);
bool request_optional_text_field(const json::Json& value, std::size_t max_bytes, std::string& out);
bool request_run_id(const json::Json& value, std::string& out);
bool request_run_id_list(const json::Json& value, std::size_t largest, std::vector<std::string>& out);
// An absent member succeeds and leaves `out` as it was.
bool request_bool_field(const json::Json& object, std::string_view name, bool& out, std::string& error);
bool is_openable_url(std::string_view text);
bool has_member(const json::Json& object, std::string_view name);
// The formats whose export is text that fits the clipboard: json, junit, csv, sheet-csv.
bool is_copyable_export_format(ExportFormat format);

// The run members of "estimate" and "start_run".
bool read_run_request(const json::Json& object, RunRequest& out, std::string& error);

}  // namespace quarnel::core::gui_messages
