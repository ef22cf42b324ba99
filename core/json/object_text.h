#pragma once
// The text of a JSON object as it travels and is stored, kept with the value
// it was read into where it was read: whoever needs the value takes it here
// instead of parsing the text again. A new text drops the value, so the two
// never tell different things; a copy shares the value.
//
// Nothing converts it to a string by itself: a caller says which it wants,
// `text()` or `value()`, so a call that reads the text is never mistaken for
// one that reads the value, and no string operation can change the text
// behind the value's back.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/json/json.h"

namespace quarnel::json {

class ObjectText {
public:
    ObjectText() = default;
    // A text alone (made here, or read where no value was kept).
    explicit ObjectText(std::string text) : text_(std::move(text)) {}

    // The value with its compact text (write_compact).
    static ObjectText of(Json value) {
        ObjectText out(write_compact(value));
        out.value_ = std::make_shared<const Json>(std::move(value));
        return out;
    }

    const std::string& text() const { return text_; }
    // The value the text was read into; null when only the text is known.
    const Json* value() const { return value_.get(); }
    // No text at all (a member that was missing), not an empty object.
    bool empty() const { return text_.empty(); }

    // Puts a new text in place of the old one; the value goes with the old.
    void set_text(std::string text) {
        text_ = std::move(text);
        value_.reset();
    }

private:
    std::string text_;
    std::shared_ptr<const Json> value_;
};

// The value of the text: the one kept with it, or else the text parsed into
// `storage` (a text made here, never read off a wire); null when the text is
// no JSON.
inline const Json* value_of(const ObjectText& text, std::optional<Json>& storage) {
    if (const Json* kept = text.value()) return kept;
    storage = parse(text.text());
    return storage ? &*storage : nullptr;
}

}  // namespace quarnel::json
