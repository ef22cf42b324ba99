#include "ui/results/sheet_rows.h"

#include <algorithm>
#include <numeric>

#include <emmintrin.h>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/verdict_words.h"
#include "ui/view/result_ordering.h"

namespace quarnel::ui {
namespace {

std::vector<std::uint64_t> positions_of(const Value& array) {
    std::vector<std::uint64_t> out(array.is_array() ? array.size() : 0);
    std::iota(out.begin(), out.end(), std::uint64_t{0});
    return out;
}

}  // namespace

const std::vector<widgets::Choice>& verdict_chips() {
    static const std::vector<widgets::Choice> chips = {
        {"all", "全部"},         {"fail", "✕ 不合格"},   {"crashed", "‼ 落ちた"},
        {"warn", "▲ 警告"},      {"reference", "ⓘ 参考"}, {"not_run", "– 未実施"},
    };
    return chips;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool any_text_contains(const std::vector<std::string>& texts, std::string_view needle) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return ascii_lower(t).find(needle) != std::string::npos; });
}

bool verdict_and_group_pass(const RunDocument& run, std::string_view verdict, std::string_view group) {
    if (run.verdict_filter != "all" && verdict != run.verdict_filter) return false;
    return run.sheet_group.empty() || group == run.sheet_group;
}

bool sheet_row_matches(const RunDocument& run, std::string_view verdict, std::string_view group,
                       const std::vector<std::string>& texts) {
    if (!verdict_and_group_pass(run, verdict, group)) return false;
    return run.sheet_filter.empty() || any_text_contains(texts, ascii_lower(run.sheet_filter));
}

namespace {

// The first place at or after `from` where `needle` (not empty) starts in
// `hay`. Sixteen places are tried at once by their first and last byte;
// the library's byte search is a plain loop on some systems, and this runs
// over every row's texts on each typed character.
std::size_t find_text(std::string_view hay, std::string_view needle, std::size_t from) {
    const std::size_t n = needle.size();
    if (n == 0 || from > hay.size() || hay.size() - from < n) return std::string_view::npos;
    const char* h = hay.data();
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    std::size_t i = from;
    for (; i + n - 1 + 16 <= hay.size(); i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (n <= 2 || std::equal(needle.begin() + 1, needle.end() - 1, h + at + 1)) return at;
            mask &= mask - 1;
        }
    }
    for (; i + n <= hay.size(); ++i)
        if (h[i] == needle[0] && std::equal(needle.begin() + 1, needle.end(), h + i + 1)) return i;
    return std::string_view::npos;
}

}  // namespace

void RowTextIndex::clear() {
    text_.clear();
    text_end_.clear();
    text_row_.clear();
    row_end_.clear();
}

void RowTextIndex::add_row(const std::vector<std::string>& texts) {
    const std::size_t row = row_end_.size();
    for (const std::string& t : texts) {
        text_ += ascii_lower(t);
        text_end_.push_back(text_.size());
        text_row_.push_back(row);
    }
    row_end_.push_back(text_.size());
}

std::vector<bool> RowTextIndex::rows_containing(std::string_view needle) const {
    std::vector<bool> hit(rows(), needle.empty());
    if (needle.empty()) return hit;
    std::size_t from = 0;
    std::size_t k = 0;  // the text the match starts in (matches only move forward)
    for (;;) {
        const std::size_t at = find_text(text_, needle, from);
        if (at == std::string_view::npos) break;
        while (text_end_[k] <= at) ++k;
        // It counts only when it ends in the same text.
        if (at + needle.size() <= text_end_[k]) {
            hit[text_row_[k]] = true;
            from = row_end_[text_row_[k]];
        } else {
            from = at + 1;
        }
    }
    return hit;
}

RowKeys test_row_keys(const Value& row) {
    RowKeys keys{member_string(row, "verdict"), member_string(row, "group"),
                 {member_string(row, "test"), member_string(row, "title"), member_string(row, "message"),
                  member_string(row, "class_name")}};
    for (std::string& id : member_strings(row, "sheet_ids")) keys.texts.push_back(std::move(id));
    return keys;
}

RowKeys sheet_row_keys(const Value& row, const Value& tests) {
    return {member_string(row, "verdict"), sheet_row_group(row, tests),
            {member_string(row, "sheet_id"), member_string(row, "message")}};
}

std::vector<std::uint64_t> sorted_test_rows(const Value& document) {
    const Value& tests = member_view(document, "tests");
    std::vector<std::uint64_t> order = positions_of(tests);
    std::stable_sort(order.begin(), order.end(), test_row_less{tests});
    return order;
}

std::vector<std::uint64_t> sorted_sheet_rows(const Value& document) {
    const Value& results = member_view(document, "results");
    std::vector<std::uint64_t> order = positions_of(results);
    std::stable_sort(order.begin(), order.end(), sheet_row_less{results});
    return order;
}

std::vector<std::uint64_t> visible_test_rows(const RunDocument& run) {
    const Value& tests = member_view(run.document, "tests");
    std::vector<std::uint64_t> kept;
    for (std::uint64_t i : sorted_test_rows(run.document)) {
        const RowKeys keys = test_row_keys(tests[i]);
        if (sheet_row_matches(run, keys.verdict, keys.group, keys.texts)) kept.push_back(i);
    }
    return kept;
}

std::vector<std::uint64_t> visible_sheet_rows(const RunDocument& run) {
    const Value& results = member_view(run.document, "results");
    const Value& tests = member_view(run.document, "tests");
    std::vector<std::uint64_t> kept;
    for (std::uint64_t i : sorted_sheet_rows(run.document)) {
        const RowKeys keys = sheet_row_keys(results[i], tests);
        if (sheet_row_matches(run, keys.verdict, keys.group, keys.texts)) kept.push_back(i);
    }
    return kept;
}

std::string sheet_row_group(const Value& row, const Value& tests) {
    const Value& from = member_view(row, "from");
    if (!from.is_array()) return {};
    std::optional<std::string> source;
    for (const Value& f : from) {
        if (member_string(f, "source") != "scan") {
            source = member_string(f, "source");
            break;
        }
    }
    if (!source || !tests.is_array()) return {};
    for (const Value& t : tests)
        if (member_string(t, "test") == *source) return member_string(t, "group");
    return {};
}

std::string sheet_sources_text(const Value& row) {
    std::vector<std::string> parts;
    if (const Value& from = member_view(row, "from"); from.is_array())
        for (const Value& f : from) {
            std::string source = member_string(f, "source");
            parts.push_back(source == "scan" ? std::string("スキャン") : std::move(source));
        }
    return join_texts(parts, "・");
}

std::string measurements_text(const Value& m) {
    if (!m.is_object()) return "—";
    std::vector<std::string> items;
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (items.size() == 12) {
            items.push_back("…");
            break;
        }
        const Value& v = it.value();
        if (v.is_number() || v.is_boolean())
            items.push_back(it.key() + " " + value_text(v));
        else if (v.is_string() && v.get_ref<const std::string&>().size() <= 80)
            items.push_back(it.key() + " " + v.get<std::string>());
    }
    if (items.empty()) return "（詳しい値は、書き出した JSON にあります）";
    return join_texts(items, "、");
}

std::optional<Value> find_change(const Value& document, std::string_view scope, std::string_view id,
                                 std::string_view class_id) {
    const Value& changes = member_view(member_view(document, "comparison"), "changes");
    if (!changes.is_array()) return std::nullopt;
    for (const Value& c : changes) {
        if (member_string(c, "scope") != scope || member_string(c, "id") != id) continue;
        if (scope == "test" && member_string(c, "class") != class_id) continue;
        return c;
    }
    return std::nullopt;
}

std::string previous_build_text(const Value& document, const Value& row) {
    const Value& baseline = member_view(member_view(document, "comparison"), "baseline");
    if (!baseline.is_object()) return "比べていない";
    const std::optional<Value> change =
        find_change(document, "test", member_string(row, "test"), member_string(row, "class"));
    if (!change) return "変わっていない";
    std::string version = member_string(baseline, "version");
    if (version.empty()) version = member_string(baseline, "run_id");
    return version + " では " + result_verdict_text(member_view(*change, "before"));
}

std::string evidence_files_text(const Value& test) {
    std::string text;
    const Value& evidence = member_view(test, "evidence");
    for (std::size_t j = 0; evidence.is_array() && j < evidence.size(); ++j) {
        if (j) text += "、";
        text += evidence_display_name(member_string(evidence[j], "file"));
        if (member_bool(evidence[j], "hazardous")) text += "（読ませると落ちるかもしれない）";
    }
    return text;
}

std::vector<widgets::Choice> evidence_images(const Value& test) {
    std::vector<widgets::Choice> images;
    if (const Value& evidence = member_view(test, "evidence"); evidence.is_array())
        for (const Value& e : evidence)
            if (member_string(e, "kind") == "image") images.push_back({member_string(e, "file"), {}});
    return images;
}

std::string source_link_text(const Value& source) {
    return member_string(source, "title") + "（確認日 " + member_string(source, "checked_on") + "） 開く ↗";
}

}  // namespace quarnel::ui
