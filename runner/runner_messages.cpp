#include "runner/runner_messages.h"

#include <exception>

#include "core/protocol/identifiers.h"

namespace quarnel::runner {
namespace {

namespace proto = core::protocol;
using proto::Json;

std::uint64_t clamp53(std::uint64_t v) { return v > proto::kMaxJsonInteger ? proto::kMaxJsonInteger : v; }

}  // namespace

std::string hello_message(std::uint32_t protocol, std::string_view runner_version, std::string_view arch) {
    Json m = proto::message_object("hello");
    m["protocol"] = protocol;
    proto::add_string_member(m, "runner_version", runner_version, 64);
    proto::add_string_member(m, "arch", arch, 16);
    return proto::to_json_line(m);
}

std::string heartbeat_message(std::uint64_t seq, std::uint64_t unit, std::optional<std::string_view> call,
                              std::uint64_t call_ms) {
    Json m = proto::message_object("heartbeat");
    m["seq"] = clamp53(seq);
    m["unit"] = clamp53(unit);
    if (call)
        proto::add_string_member(m, "call", *call, 256);
    else
        m["call"] = nullptr;
    m["call_ms"] = clamp53(call_ms);
    return proto::to_json_line(m);
}

std::string progress_message(std::uint64_t current, std::uint64_t total, std::string_view message) {
    Json m = proto::message_object("progress");
    m["current"] = clamp53(current);
    m["total"] = clamp53(total);
    proto::add_string_member(m, "message", message, 1024);
    return proto::to_json_line(m);
}

std::string result_message(std::string_view command, bool ok, std::string_view message) {
    Json m = proto::message_object("result");
    proto::add_string_member(m, "command", command, 32);
    m["ok"] = ok;
    proto::add_string_member(m, "message", message, 4096);
    return proto::to_json_line(m);
}

std::string error_message(std::string_view code, std::string_view message) {
    Json m = proto::message_object("error");
    proto::add_string_member(m, "code", code, 64);
    proto::add_string_member(m, "message", message, 4096);
    return proto::to_json_line(m);
}

std::string data_message(std::string_view kind, std::string_view payload) {
    if (kind.empty() || kind.size() > 32) return {};
    for (char c : kind)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return {};
    // Every payload is an encoded object; an empty one is a refused encoding.
    if (payload.empty() || payload.find('\n') != std::string_view::npos) return {};
    std::string line;
    line.reserve(26 + kind.size() + 14 + payload.size() + 2);
    line += "{\"type\": \"data\", \"kind\": \"";
    line += kind;
    line += "\", \"payload\": ";
    line += payload;
    line += "}\n";
    if (line.size() > proto::kMaxLineBytes) return {};
    return line;
}

bool read_supervisor_message(std::string_view line, SupervisorMessage& message, ProtocolError& error) {
    message = SupervisorMessage{};
    Json value;
    if (!proto::check_line(line, value, error)) return false;
    try {
        std::string type;
        if (!proto::read_string_member(value, "type", 1, 32, type, error)) return false;
        using Kind = SupervisorMessage::Kind;
        if (type == "load") {
            message.kind = Kind::load;
            if (!proto::read_string_member(value, "path", 1, proto::kMaxCommandPathBytes, message.path, error))
                return false;
            if (!proto::read_optional_string_member(value, "bundle", proto::kMaxCommandPathBytes, message.bundle,
                                                    error))
                return false;
            return !proto::has_member(value, "bare_windows") ||
                   proto::read_bool_member(value, "bare_windows", message.bare_windows, error);
        }
        if (type == "scan") { message.kind = Kind::scan; return true; }
        if (type == "unload") { message.kind = Kind::unload; return true; }
        if (type == "cancel") { message.kind = Kind::cancel; return true; }
        if (type == "shutdown") { message.kind = Kind::shutdown; return true; }
        if (type == "run") {
            message.kind = Kind::run;
            if (!proto::read_string_member(value, "test", 1, 64, message.test, error)) return false;
            if (!proto::read_optional_string_member(value, "class", 64, message.class_id, error)) return false;
            if (!proto::read_integer_member(value, "limit_ms", proto::kMaxJsonInteger, message.limit_ms, error))
                return false;
            if (!proto::is_test_id(message.test)) {
                proto::set_line_error(error, "bad_field", "「test」がテストの ID の形ではない");
                return false;
            }
            if (!message.class_id.empty() && !proto::is_class_id(message.class_id)) {
                proto::set_line_error(error, "bad_field", "「class」がクラス ID の形ではない");
                return false;
            }
            message.conditions = "{}";
            if (proto::has_member(value, "conditions")) {
                const Json& c = value["conditions"];
                if (!c.is_object()) {
                    proto::set_line_error(error, "bad_field", "「conditions」がオブジェクトではない");
                    return false;
                }
                std::string rendered = proto::render_line_value(c);
                if (rendered.size() > proto::kMaxConditionsBytes) {
                    proto::set_line_error(error, "bad_field", "「conditions」が長すぎる");
                    return false;
                }
                message.conditions = std::move(rendered);
            }
            return true;
        }
        if (type == "checkpoint_done") {
            message.kind = Kind::checkpoint_done;
            if (!proto::read_string_member(value, "name", 1, 32, message.name, error)) return false;
            if (!proto::is_checkpoint_name(message.name)) {
                proto::set_line_error(error, "bad_field", "「name」がチェックポイントの名前の形ではない");
                return false;
            }
            return true;
        }
        if (type == "capture_done") {
            message.kind = Kind::capture_done;
            if (!proto::read_string_member(value, "file", 1, 200, message.file, error)) return false;
            if (!proto::read_bool_member(value, "ok", message.ok, error)) return false;
            if (!proto::read_bool_member(value, "blank", message.blank, error)) return false;
            if (!proto::read_optional_string_member(value, "error", 4096, message.error, error)) return false;
            for (const char* name : {"edge_bottom_rows", "edge_right_columns"}) {
                if (!proto::has_member(value, name)) continue;
                std::uint64_t v = 0;
                if (!proto::read_integer_member(value, name, 65536, v, error)) return false;
                (std::string_view(name) == "edge_bottom_rows" ? message.edge_bottom_rows
                                                              : message.edge_right_columns) =
                    static_cast<std::int32_t>(v);
            }
            if (!proto::is_capture_file_name(message.file)) {
                proto::set_line_error(error, "bad_field", "「file」が画像のファイルの名前の形ではない");
                return false;
            }
            return true;
        }
        proto::set_line_error(error, "unknown_type", "知らない種類のメッセージ");
        return false;
    } catch (const std::exception& e) {
        proto::set_line_error(error, "not_json", std::string("読み取りに失敗: ") + e.what());
        return false;
    }
}

}  // namespace quarnel::runner
