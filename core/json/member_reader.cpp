#include "core/json/member_reader.h"

#include <limits>
#include <utility>

namespace quarnel::json {
namespace {
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}  // namespace

MemberReader::MemberReader(MemberReader&& other) noexcept
    : object_(other.object_), own_(std::move(other.own_)),
      problems_(other.problems_ == &other.own_ ? &own_ : other.problems_), null_(other.null_),
      prefix_(std::move(other.prefix_)) {}

const Json* MemberReader::find(std::string_view name) const {
    const Json* v = json::find(*object_, name);
    if (v != nullptr && v->is_null() && null_ == NullMember::missing) return nullptr;
    return v;
}

void MemberReader::add_problem(std::string_view name, MemberProblemKind kind) {
    MemberProblem p;
    p.path = prefix_;
    p.path += name;
    p.name = std::string(name);
    p.kind = kind;
    problems_->push_back(std::move(p));
}

const Json* MemberReader::found_or_missing(std::string_view name) {
    const Json* v = find(name);
    if (!v) add_problem(name, MemberProblemKind::missing);
    return v;
}

std::optional<bool> MemberReader::read_bool(std::string_view name) {
    const Json* v = found_or_missing(name);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<std::int64_t> MemberReader::read_int(std::string_view name, std::int64_t lo, std::int64_t hi) {
    const Json* v = found_or_missing(name);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return std::nullopt;
    }
    const bool beyond = v->is_number_unsigned() && v->get<std::uint64_t>() > kInt64Max;
    const std::int64_t x =
        v->is_number_unsigned() ? static_cast<std::int64_t>(v->get<std::uint64_t>()) : v->get<std::int64_t>();
    if (beyond || x < lo || x > hi) {
        add_problem(name, MemberProblemKind::out_of_range);
        return std::nullopt;
    }
    return x;
}

std::optional<std::uint64_t> MemberReader::read_uint(std::string_view name, std::uint64_t max) {
    const Json* v = found_or_missing(name);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return std::nullopt;
    }
    if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) {
        add_problem(name, MemberProblemKind::out_of_range);
        return std::nullopt;
    }
    const std::uint64_t x = v->is_number_unsigned() ? v->get<std::uint64_t>()
                                                    : static_cast<std::uint64_t>(v->get<std::int64_t>());
    if (x > max) {
        add_problem(name, MemberProblemKind::out_of_range);
        return std::nullopt;
    }
    return x;
}

const std::string* MemberReader::read_string(std::string_view name, std::size_t min_bytes, std::size_t max_bytes) {
    const Json* v = found_or_missing(name);
    if (!v) return nullptr;
    if (!v->is_string()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return nullptr;
    }
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() < min_bytes) {
        add_problem(name, MemberProblemKind::too_short);
        return nullptr;
    }
    if (s.size() > max_bytes) {
        add_problem(name, MemberProblemKind::too_long);
        return nullptr;
    }
    return &s;
}

bool MemberReader::read_optional_string(std::string_view name, std::size_t max_bytes, const std::string*& out) {
    out = nullptr;
    if (!has(name)) return true;
    out = read_string(name, 0, max_bytes);
    return out != nullptr;
}

const Json* MemberReader::read_object(std::string_view name) {
    const Json* v = found_or_missing(name);
    if (!v) return nullptr;
    if (!v->is_object()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return nullptr;
    }
    return v;
}

const Json* MemberReader::read_array(std::string_view name, std::size_t max_count) {
    const Json* v = found_or_missing(name);
    if (!v) return nullptr;
    if (!v->is_array()) {
        add_problem(name, MemberProblemKind::wrong_type);
        return nullptr;
    }
    if (v->size() > max_count) {
        add_problem(name, MemberProblemKind::too_many);
        return nullptr;
    }
    return v;
}

std::optional<MemberReader> MemberReader::nested(std::string_view name) {
    const Json* v = read_object(name);
    if (!v) return std::nullopt;
    std::string prefix = prefix_;
    prefix += name;
    prefix += '.';
    return MemberReader(*v, problems_, null_, std::move(prefix));
}

}  // namespace quarnel::json
