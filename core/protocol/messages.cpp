#include "core/protocol/messages.h"

#include <exception>

#include "core/protocol/identifiers.h"
#include "core/protocol/line_reader.h"

namespace quarnel::core::protocol {
namespace {

bool read_hello(const Json& o, RunnerMessage& m, ProtocolError& e) {
    std::uint64_t protocol = 0;
    if (!read_integer_member(o, "protocol", 65535, protocol, e)) return false;
    m.protocol = static_cast<std::uint32_t>(protocol);
    return read_string_member(o, "runner_version", 1, 64, m.runner_version, e) &&
           read_string_member(o, "arch", 1, 16, m.arch, e);
}

bool read_heartbeat(const Json& o, RunnerMessage& m, ProtocolError& e) {
    if (!read_integer_member(o, "seq", kMaxJsonInteger, m.seq, e)) return false;
    if (!read_integer_member(o, "unit", kMaxJsonInteger, m.unit, e)) return false;
    auto it = o.find("call");
    if (it == o.end()) {
        set_line_error(e, "bad_field", "「call」がない");
        return false;
    }
    if (!it->is_null()) {
        std::string call;
        if (!read_string_member(o, "call", 0, 256, call, e)) return false;
        m.call = std::move(call);
    }
    return read_integer_member(o, "call_ms", kMaxJsonInteger, m.call_ms, e);
}

bool read_progress(const Json& o, RunnerMessage& m, ProtocolError& e) {
    return read_integer_member(o, "current", kMaxJsonInteger, m.current, e) &&
           read_integer_member(o, "total", kMaxJsonInteger, m.total, e) &&
           read_optional_string_member(o, "message", 1024, m.message, e);
}

bool read_log(const Json& o, RunnerMessage& m, ProtocolError& e) {
    if (!read_string_member(o, "level", 1, 16, m.level, e)) return false;
    if (!read_string_member(o, "message", 0, 4096, m.message, e)) return false;
    if (m.level != "info" && m.level != "warn" && m.level != "error") {
        set_line_error(e, "bad_field", "「level」が info・warn・error のどれでもない");
        return false;
    }
    return true;
}

bool read_result(const Json& o, RunnerMessage& m, ProtocolError& e) {
    if (!read_string_member(o, "command", 1, 32, m.command, e)) return false;
    if (!read_bool_member(o, "ok", m.ok, e)) return false;
    if (!read_optional_string_member(o, "message", 4096, m.message, e)) return false;
    auto it = o.find("data");
    if (it != o.end()) {
        if (!it->is_object()) {
            set_line_error(e, "bad_field", "「data」がオブジェクトではない");
            return false;
        }
        m.data = render_line_value(*it);
    }
    return true;
}

bool read_error(const Json& o, RunnerMessage& m, ProtocolError& e) {
    return read_string_member(o, "code", 1, 64, m.code, e) &&
           read_string_member(o, "message", 0, 4096, m.message, e);
}

bool read_data(const Json& o, RunnerMessage& m, ProtocolError& e) {
    if (!read_string_member(o, "kind", 1, 32, m.kind, e)) return false;
    for (char c : m.kind) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) {
            set_line_error(e, "bad_field", "「kind」に使えない文字がある");
            return false;
        }
    }
    auto it = o.find("payload");
    if (it == o.end() || !it->is_object()) {
        set_line_error(e, "bad_field", "「payload」がない、またはオブジェクトではない");
        return false;
    }
    m.payload = render_line_value(*it);
    return true;
}

std::string line_of(const char* type) { return to_json_line(message_object(type)); }

}  // namespace

bool detail::read_runner_message_full(std::string_view line, RunnerMessage& message, ProtocolError& error) {
    message = RunnerMessage{};
    Json object;
    if (!check_line(line, object, error)) return false;
    try {
        std::string type;
        if (!read_string_member(object, "type", 1, 32, type, error)) return false;
        using T = RunnerMessage::Type;
        if (type == "hello") { message.type = T::hello; return read_hello(object, message, error); }
        if (type == "heartbeat") { message.type = T::heartbeat; return read_heartbeat(object, message, error); }
        if (type == "progress") { message.type = T::progress; return read_progress(object, message, error); }
        if (type == "log") { message.type = T::log; return read_log(object, message, error); }
        if (type == "result") { message.type = T::result; return read_result(object, message, error); }
        if (type == "error") { message.type = T::error; return read_error(object, message, error); }
        if (type == "data") { message.type = T::data; return read_data(object, message, error); }
        set_line_error(error, "unknown_type", "知らない種類のメッセージ");
        return false;
    } catch (const std::exception& ex) {
        set_line_error(error, "not_json", std::string("読み取りに失敗: ") + ex.what());
        return false;
    }
}

bool read_runner_message(std::string_view line, RunnerMessage& message, ProtocolError& error) {
    // The quick pass reads the runner's own lines; anything it is not sure
    // of is decided, with its refusal text, by the reader over the tree.
    if (detail::read_runner_message_fast(line, message)) return true;
    return detail::read_runner_message_full(line, message, error);
}

std::string load_command(std::string_view path, std::string_view bundle, bool bare_windows) {
    Json o = message_object("load");
    add_string_member(o, "path", path, kMaxCommandPathBytes);
    if (!bundle.empty()) add_string_member(o, "bundle", bundle, kMaxCommandPathBytes);
    if (bare_windows) o["bare_windows"] = true;
    return to_json_line(o);
}

std::optional<std::uint64_t> read_load_began(std::string_view payload) {
    Json value;
    ProtocolError error;
    if (!check_line(payload, value, error) || !value.is_object()) return std::nullopt;
    std::uint64_t moment = 0;
    if (!read_integer_member(value, "system_time_ms", kMaxJsonInteger, moment, error) || moment == 0)
        return std::nullopt;
    return moment;
}

std::string scan_command() { return line_of("scan"); }
std::string unload_command() { return line_of("unload"); }
std::string shutdown_command() { return line_of("shutdown"); }

std::string run_command(std::string_view test, std::string_view class_id, std::uint64_t limit_ms,
                        std::string_view conditions) {
    if (conditions.empty()) conditions = "{}";
    if (!is_test_id(test)) return {};
    if (!class_id.empty() && !is_class_id(class_id)) return {};
    if (conditions.size() > kMaxConditionsBytes || conditions.find('\n') != std::string_view::npos ||
        conditions.front() != '{')
        return {};
    if (limit_ms > kMaxJsonInteger) limit_ms = kMaxJsonInteger;
    // The conditions go in as the supervisor wrote them (one line of JSON is
    // copied as it stands).
    Json o = message_object("run");
    o["test"] = std::string(test);
    o["class"] = std::string(class_id);
    o["limit_ms"] = limit_ms;
    o["conditions"] = quarnel::json::json_text(conditions);
    return to_json_line(o);
}

std::string checkpoint_done_command(std::string_view name) {
    if (!is_checkpoint_name(name)) return {};
    Json o = message_object("checkpoint_done");
    add_string_member(o, "name", name, 32);
    return to_json_line(o);
}

std::string capture_done_command(std::string_view file, bool ok, bool blank, std::string_view error,
                                 std::uint32_t edge_bottom_rows, std::uint32_t edge_right_columns) {
    if (!is_capture_file_name(file)) return {};
    Json o = message_object("capture_done");
    add_string_member(o, "file", file, 200);
    o["ok"] = ok;
    o["blank"] = blank;
    add_string_member(o, "error", error, 4096);
    o["edge_bottom_rows"] = edge_bottom_rows;
    o["edge_right_columns"] = edge_right_columns;
    return to_json_line(o);
}

}  // namespace quarnel::core::protocol
