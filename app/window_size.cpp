#include "app/window_size.h"

#include "core/json/json.h"
#include "core/platform/files.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kSchema = "quarnel.ui-window/1";
constexpr std::uint64_t kMaxBytes = 4096;

bool side(const json::Json& doc, std::string_view key, int minimum, int& out) {
    const std::optional<std::int64_t> v = json::get_int64(doc, key);
    if (!v || *v < minimum || *v > kMaxClientSide) return false;
    out = static_cast<int>(*v);
    return true;
}

}  // namespace

std::optional<WindowSize> parse_window_size(std::string_view text) {
    const std::optional<json::Json> doc = json::parse(text);
    if (!doc || !doc->is_object() || json::get_string(*doc, "schema") != std::string(kSchema)) return std::nullopt;
    WindowSize size;
    if (!side(*doc, "width", kMinClientWidth, size.width) || !side(*doc, "height", kMinClientHeight, size.height))
        return std::nullopt;
    size.maximized = json::get_bool(*doc, "maximized").value_or(false);
    return size;
}

std::string window_size_text(const WindowSize& size) {
    json::Json doc = json::Json::object();
    doc["schema"] = std::string(kSchema);
    doc["width"] = size.width;
    doc["height"] = size.height;
    doc["maximized"] = size.maximized;
    return json::write_indented(doc) + "\n";
}

std::optional<WindowSize> read_window_size(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file || file->size() > kMaxBytes) return std::nullopt;
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (!text.empty() && !file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}))
        return std::nullopt;
    return parse_window_size(text);
}

bool write_window_size(const std::string& path, const WindowSize& size, std::string& error) {
    const std::string temporary = path + ".tmp";
    if (!platform::write_file(temporary, window_size_text(size), error)) return false;
    if (platform::replace_file(temporary, path, error)) return true;
    std::string ignored;
    platform::delete_file(temporary, ignored);
    return false;
}

}  // namespace quarnel::app
