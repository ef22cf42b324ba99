#include "core/judge/runner_result.h"

#include <cstdio>
#include <exception>

#include "core/judge/field_readers.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/protocol/requests.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kShape = "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる";
constexpr std::string_view kNotJson = "JSON として読めない";
constexpr std::string_view kNotObject = "オブジェクトではない";

// Checks the text's outer form and parses it; false with the problem set.
bool parse_payload(std::string_view text, std::size_t max_bytes, Json& value, std::string& problem) {
    if (text.size() > max_bytes || !core::is_valid_utf8(text) ||
        !protocol::json_depth_within(text, protocol::kMaxLineDepth)) {
        problem = std::string(kShape);
        return false;
    }
    json::ParseError error;
    auto parsed = json::parse(text, &error);
    if (!parsed) {
        problem = std::string(kNotJson) + ": " + parse_error_description(error);
        return false;
    }
    if (!parsed->is_object()) {
        problem = std::string(kNotObject);
        return false;
    }
    value = std::move(*parsed);
    return true;
}

std::string exception_problem(const std::exception* e) {
    if (e && e->what() && *e->what()) return std::string(kNotJson) + ": " + e->what();
    return std::string(kNotJson);
}

bool read_result(std::string_view payload, RunnerTestResult& out, std::string& problem) {
    Json o;
    if (!parse_payload(payload, kMaxResultPayloadBytes, o, problem)) return false;
    PayloadReader r{o, problem};
    if (!read_payload_string_field(r, "test", protocol::kMaxResultIdBytes, out.test) ||
        !read_payload_string_field(r, "class", protocol::kMaxResultIdBytes, out.class_id) ||
        !read_payload_string_field(r, "status", protocol::kMaxResultStatusBytes, out.status) ||
        !read_payload_string_field(r, "message", protocol::kMaxResultMessageBytes, out.message) ||
        !read_payload_object_field(r, "measurements", out.measurements) ||
        !read_payload_object_field(r, "timings", out.timings))
        return false;
    if (!protocol::is_test_id(out.test)) {
        problem = "「test」がテストの ID の形ではない";
        return false;
    }
    if (!out.class_id.empty() && !protocol::is_class_id(out.class_id)) {
        problem = "「class」がクラス ID の形ではない";
        return false;
    }
    if (out.status != "done" && out.status != "error") {
        problem = "「status」が done・error のどちらでもない";
        return false;
    }
    if (out.measurements.text().size() + out.timings.text().size() > kMaxMeasurementBytes) {
        problem = "計測値が大きすぎる";
        return false;
    }
    if (const Json* ev = field_value(o, "evidence")) {
        if (!ev->is_array() || ev->size() > kMaxEvidenceNames) {
            problem = "「evidence」が配列ではない、または多すぎる";
            return false;
        }
        for (const Json& e : *ev) {
            if (!e.is_string() || !is_valid_evidence_name(e.get_ref<const std::string&>(), out.test)) {
                problem = "「evidence」の名前が決まりに合わない";
                return false;
            }
            out.evidence.push_back(e.get<std::string>());
        }
    }
    for (char& c : out.message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return true;
}

bool read_progress(std::string_view payload, RunnerTestProgress& out, std::string& problem) {
    Json o;
    if (!parse_payload(payload, protocol::kMaxStepPayloadBytes, o, problem)) return false;
    PayloadReader r{o, problem};
    if (!read_payload_string_field(r, "test", protocol::kMaxResultIdBytes, out.test) ||
        !read_payload_string_field(r, "class", protocol::kMaxResultIdBytes, out.class_id) ||
        !read_ranged_uint_field(r, "index", protocol::kMaxStepTotal, out.index) ||
        !read_ranged_uint_field(r, "total", protocol::kMaxStepTotal, out.total) ||
        !read_payload_string_field(r, "label", protocol::kMaxStepLabelBytes, out.label))
        return false;
    if (!protocol::is_test_id(out.test) || (!out.class_id.empty() && !protocol::is_class_id(out.class_id))) {
        problem = "「test」・「class」の形が決まりに合わない";
        return false;
    }
    if (out.total == 0 || out.index == 0 || out.index > out.total) {
        problem = "番号が範囲の外";
        return false;
    }
    if (!protocol::is_step_label(out.label)) {
        problem = "「label」の形が決まりに合わない";
        return false;
    }
    return true;
}

}  // namespace

bool read_runner_result(std::string_view payload, RunnerTestResult& out, std::string& problem) {
    out = RunnerTestResult{};
    try {
        return read_result(payload, out, problem);
    } catch (const std::exception& e) {
        problem = exception_problem(&e);
    } catch (...) {
        problem = exception_problem(nullptr);
    }
    return false;
}

bool read_runner_progress(std::string_view payload, RunnerTestProgress& out, std::string& problem) {
    out = RunnerTestProgress{};
    try {
        return read_progress(payload, out, problem);
    } catch (const std::exception& e) {
        problem = exception_problem(&e);
    } catch (...) {
        problem = exception_problem(nullptr);
    }
    return false;
}

std::string input_file_name(std::string_view test, std::string_view class_id, std::uint64_t item) {
    char number[16];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(item % 100000));
    std::string out(test);
    out += ".";
    out += class_id;
    out += ".input-";
    out += number;
    out += ".bin";
    return out;
}

}  // namespace quarnel::core
