#pragma once
// The parts of a user's .xlsx package that the filler needs: unpacking under
// one size budget per job, relationship paths and targets, and readers for
// relationships, shared strings and the workbook part. Element names are
// compared by local name; namespace URIs are never looked at.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sheets/zip.h"

namespace quarnel::core {

inline constexpr std::uint64_t kPartMaxBytes = 134217728;
inline constexpr std::uint64_t kPartsMaxTotalBytes = 536870912;

// The shared-string table: every string in one buffer, so a part of millions
// of tiny items costs a few bytes per item rather than a string object each.
class SharedStrings {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    void push_back(std::string_view s) {
        text_ += s;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    // Text appended here belongs to the next string that `close` ends.
    std::string& open_text() { return text_; }
    void close() { ends_.push_back(static_cast<std::uint32_t>(text_.size())); }

private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
};

struct PartExtractor {
    const ZipArchive* archive = nullptr;
    std::uint64_t extracted_total = 0;
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // empty for an external target
};

struct WorkbookSheet {
    std::string name;
    std::string relationship_id;
};

struct WorkbookInfo {
    std::vector<WorkbookSheet> sheets;
    std::string root_prefix;
    bool has_calc_pr = false;
    std::uint64_t calc_pr_start = 0;
    std::uint64_t calc_pr_end = 0;
    bool calc_pr_empty = true;
    std::vector<std::pair<std::string, std::string>> calc_pr_attributes;
    bool full_calc_on_load = false;
    std::uint64_t calc_pr_insert_at = 0;
};

// A missing part is no error: true with `found` false.
bool extract_part(PartExtractor& extractor, std::string_view part_name, std::string& content, bool& found,
                  std::string& error);
std::string part_directory(std::string_view part_path);
std::string rels_path_of(std::string_view part_path);
std::string resolve_part_target(std::string_view base_directory, std::string_view target);
bool parse_relationships(std::string_view document, std::string_view base_directory,
                         std::vector<Relationship>& relationships, std::string& error);
bool parse_shared_strings(std::string_view document, SharedStrings& strings, std::string& error);
bool read_workbook(std::string_view document, WorkbookInfo& info, std::string& error);

}  // namespace quarnel::core
