#pragma once
// Writes one document member by member, in exactly the bytes write_compact
// (indent 0) or write_indented gives for the same tree, without building the
// tree: a run document of thousands of tests is written straight from its
// typed record.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::json {

class StreamWriter {
public:
    // Appends to `out`; indent 0 writes the compact form.
    explicit StreamWriter(std::string& out, int indent = 2) : out_(out), indent_(indent) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Inside an object, before each member's value.
    void key(std::string_view name);
    // The same with a blank after the comma before it and after its colon:
    // the form in which a runner's test result line has always set off the
    // objects it carries (the rest of that line is compact).
    void spaced_key(std::string_view name);

    void string(std::string_view text);
    // An empty text is written as null.
    void string_or_null(std::string_view text);
    void null();
    void boolean(bool value);
    void number(double value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void integer(T value) {
        if constexpr (std::is_signed_v<T>) signed_integer(static_cast<std::int64_t>(value));
        else unsigned_integer(static_cast<std::uint64_t>(value));
    }
    // A whole tree in its place.
    void tree(const Json& value);
    // JSON text in its place, as a json_text value is written.
    void text(std::string_view json_text);

    // Shorthands for one member.
    void member(std::string_view name, std::string_view text) {
        key(name);
        string(text);
    }
    void member(std::string_view name, const char* text) { member(name, std::string_view(text)); }
    void member(std::string_view name, const std::string& text) { member(name, std::string_view(text)); }
    void member(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void member(std::string_view name, T value) {
        key(name);
        integer(value);
    }
    void member_or_null(std::string_view name, std::string_view text) {
        key(name);
        string_or_null(text);
    }
    void strings(std::string_view name, const std::vector<std::string>& list);

private:
    void before_value();
    void signed_integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void open(char bracket);
    void close(char bracket);

    std::string& out_;
    int indent_;
    // Per open bracket: whether anything was written in it yet.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

}  // namespace quarnel::json
