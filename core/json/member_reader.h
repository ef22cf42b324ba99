#pragma once
// Reading the members of an object that came from outside (the runner, a
// stored document, a request): each read checks one member's presence, type
// and bounds and, when it fails, adds a problem naming the member instead of
// throwing. The reader knows no texts: each caller turns a problem's kind into
// its own message, so every family keeps its words and codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::json {

enum class MemberProblemKind {
    missing,       // no such member (or the value read is not an object)
    wrong_type,    // present with another type
    out_of_range,  // an integer outside the bounds
    too_short,     // a string with fewer bytes than the least
    too_long,      // a string with more bytes than the most
    too_many,      // an array with more elements than the most
};

struct MemberProblem {
    // Dotted from the reader's top object ("failure.step"); `name` is the
    // last part, the member itself.
    std::string path;
    std::string name;
    MemberProblemKind kind = MemberProblemKind::missing;
};

// Whether a member holding null counts as there (and so as of another type)
// or as missing, as stored documents write an absent value.
enum class NullMember { present, missing };

class MemberReader {
public:
    // Reads members of `object`; a value that is not an object has none.
    explicit MemberReader(const Json& object, NullMember null = NullMember::present)
        : object_(&object), problems_(&own_), null_(null) {}
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;
    MemberReader(MemberReader&& other) noexcept;

    // The member, or null when there is none; records nothing. A nested
    // reader reads nulls as its parent does.
    const Json* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }

    std::optional<bool> read_bool(std::string_view name);
    // A JSON integer within [lo, hi] (one beyond the signed 64-bit range is
    // out of range); 1.0 and 1e3 are floats, so of another type.
    std::optional<std::int64_t> read_int(std::string_view name, std::int64_t lo, std::int64_t hi);
    // Any JSON integer (up to 2^64 - 1) within [0, max]; a negative one is out
    // of range.
    std::optional<std::uint64_t> read_uint(std::string_view name, std::uint64_t max);
    // A string of [min_bytes, max_bytes] bytes, returned as stored (null on a
    // problem); the caller cuts or cleans it.
    const std::string* read_string(std::string_view name, std::size_t min_bytes, std::size_t max_bytes);
    // As read_string, but a missing member is no problem: true with `out`
    // null. False (with a problem) only when the member is present and bad.
    bool read_optional_string(std::string_view name, std::size_t max_bytes, const std::string*& out);
    const Json* read_object(std::string_view name);
    const Json* read_array(std::string_view name, std::size_t max_count);

    // A reader of the object held by member `name` (missing/wrong_type
    // recorded here when it is none). Its problems go to this reader's list,
    // their path led by `name`; this reader must outlive it.
    std::optional<MemberReader> nested(std::string_view name);

    // Records a problem the caller found itself (a value the reader took
    // in but the caller refuses), under this reader's path.
    void add_problem(std::string_view name, MemberProblemKind kind);

    bool ok() const { return problems_->empty(); }
    const std::vector<MemberProblem>& problems() const { return *problems_; }
    // The newest problem; only when !ok().
    const MemberProblem& last_problem() const { return problems_->back(); }

private:
    MemberReader(const Json& object, std::vector<MemberProblem>* problems, NullMember null, std::string prefix)
        : object_(&object), problems_(problems), null_(null), prefix_(std::move(prefix)) {}
    const Json* found_or_missing(std::string_view name);

    const Json* object_;
    std::vector<MemberProblem> own_;
    std::vector<MemberProblem>* problems_;
    NullMember null_;
    std::string prefix_;  // "a.b." for a nested reader, empty at the top
};

}  // namespace quarnel::json
