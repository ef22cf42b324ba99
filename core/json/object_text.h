#pragma once
// The text of a JSON object as it travels and is stored, kept with the value
// it was read into where it was read: whoever needs the value takes it here
// instead of parsing the text again. Setting the text drops the value, so the
// two never tell different things; a copy shares the value.
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json.h"

namespace quarnel::json {

class ObjectText {
public:
    ObjectText() = default;
    ObjectText(std::string text) : text_(std::move(text)) {}
    ObjectText(const char* text) : text_(text) {}
    ObjectText(std::string_view text) : text_(text) {}

    // The value with its compact text (write_compact).
    static ObjectText of(Json value) {
        ObjectText out(write_compact(value));
        out.value_ = std::make_shared<const Json>(std::move(value));
        return out;
    }

    ObjectText& operator=(std::string text) {
        text_ = std::move(text);
        value_.reset();
        return *this;
    }
    ObjectText& operator=(const char* text) { return *this = std::string(text); }

    const std::string& text() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    // The value the text was read into; null when only the text is known.
    const Json* value() const { return value_.get(); }

    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    const char* data() const { return text_.data(); }
    const char* c_str() const { return text_.c_str(); }
    char front() const { return text_.front(); }
    template <typename... Args>
    std::size_t find(Args&&... args) const {
        return text_.find(std::forward<Args>(args)...);
    }
    std::string substr(std::size_t from = 0, std::size_t count = std::string::npos) const {
        return text_.substr(from, count);
    }
    char operator[](std::size_t i) const { return text_[i]; }
    // Writing a character changes the text: the value no longer holds.
    char& operator[](std::size_t i) {
        value_.reset();
        return text_[i];
    }

    friend bool operator==(const ObjectText& a, const ObjectText& b) { return a.text_ == b.text_; }
    friend bool operator==(const ObjectText& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const ObjectText& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const ObjectText& a, const char* b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const ObjectText& t) { return out << t.text_; }

private:
    std::string text_;
    std::shared_ptr<const Json> value_;
};

// The value of the text: the one kept with it, or else the text parsed into
// `storage` (a text made here, never read off a wire); null when the text is
// no JSON.
inline const Json* value_of(const ObjectText& text, std::optional<Json>& storage) {
    if (const Json* kept = text.value()) return kept;
    storage = parse(text);
    return storage ? &*storage : nullptr;
}

}  // namespace quarnel::json
