#include "core/words/judgement_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

std::string format(const char* pattern, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// A value in hundredths as one decimal shows it, read back in hundredths.
std::int64_t shown_tenths_cdb(std::int64_t cdb) {
    return static_cast<std::int64_t>(std::llround(std::strtod(format("%.1f", static_cast<double>(cdb) / 100.0).c_str(), nullptr) * 100.0));
}

int order(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Whether one decimal keeps a figure on its side of the threshold, which
// is shown with every digit it has (a figure of 1.04 dB shown as 1.0 dB
// against a threshold of 1.0 dB would read as within it).
bool tenths_decide(std::int64_t value_cdb, std::int64_t limit_cdb) {
    return order(shown_tenths_cdb(value_cdb), limit_cdb) == order(value_cdb, limit_cdb);
}

}  // namespace

std::string db_within_text(std::int64_t value_cdb, std::int64_t limit_cdb) {
    if (tenths_decide(value_cdb, limit_cdb)) return db_text(value_cdb);
    return format("%.2f dB", static_cast<double>(value_cdb) / 100.0);
}

std::string db_limit_text(std::int64_t limit_cdb) {
    if (limit_cdb % 10 == 0) return db_text(limit_cdb);
    return format("%.2f dB", static_cast<double>(limit_cdb) / 100.0);
}

std::string dbfs_within_text(std::int64_t level_cdb, std::int64_t limit_cdb) {
    if (level_cdb <= -20000 || level_cdb >= 100000 || tenths_decide(level_cdb, limit_cdb)) return dbfs_text(level_cdb);
    return format("%+.2f dBFS", static_cast<double>(level_cdb) / 100.0);
}

std::string dbfs_limit_text(std::int64_t limit_cdb) {
    if (limit_cdb <= -20000 || limit_cdb >= 100000 || limit_cdb % 10 == 0) return dbfs_text(limit_cdb);
    return format("%+.2f dBFS", static_cast<double>(limit_cdb) / 100.0);
}

std::string dbfs_text(std::int64_t level_cdb) {
    if (level_cdb <= -20000) return "無音";
    if (level_cdb < 100000) return format("%+.1f dBFS", static_cast<double>(level_cdb) / 100.0);
    return "無限大";
}

std::string dbfs_hundredths_text(std::int64_t level_cdb) {
    return format("%.2f dBFS", static_cast<double>(level_cdb) / 100.0);
}

std::string db_text(std::int64_t difference_cdb) {
    return format("%.1f dB", static_cast<double>(difference_cdb) / 100.0);
}

std::string value_n9_text(std::int64_t value_n9) {
    if (value_n9 < 0) return "数でない値";
    return format("%.6f", static_cast<double>(value_n9) / 1000000000.0);
}

std::string hex32_text(std::uint32_t code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    return buffer;
}

std::string tenths_text(std::uint64_t n) { return std::to_string(n / 10) + "." + std::to_string(n % 10); }

std::string microseconds_text(std::uint64_t us) {
    if (us > 999) return tenths_text((us + 50) / 100) + " ミリ秒";
    return std::to_string(us) + " マイクロ秒";
}

std::string duration_us_text(std::uint64_t microseconds) {
    if (microseconds < 1000000) return std::to_string(microseconds / 1000) + " ミリ秒";
    return format("%.1f 秒", static_cast<double>(microseconds) / 1000000.0);
}

std::string samples_seconds_text(std::uint64_t samples, std::uint64_t rate) {
    const double r = rate == 0 ? 1.0 : static_cast<double>(rate);
    return format("%.1f 秒", static_cast<double>(samples) / r);
}

std::string khz_text(std::uint64_t rate) {
    if (rate % 1000 == 0) return std::to_string(rate / 1000) + " kHz";
    return format("%.1f kHz", static_cast<double>(rate) / 1000.0);
}

std::string signal_display_name(std::string_view key) {
    if (key == "sine") return "正弦波 1 kHz";
    if (key == "pink") return "ピンクノイズ";
    if (key == "silence") return "無音";
    if (key == "impulse") return "インパルス";
    if (key == "sweep") return "スイープ";
    return std::string(key);
}

std::string clip_for_message(std::string_view text, std::size_t limit) {
    std::string out = core::truncate_utf8(text, limit);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string join_limited_list(const std::vector<std::string>& items, std::size_t limit,
                              std::uint64_t declared_total) {
    const std::size_t shown = std::min(items.size(), limit);
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += "、";
        out += items[i];
    }
    const std::uint64_t total = std::max<std::uint64_t>(items.size(), declared_total);
    if (items.empty() || total <= limit) return out;
    out += "、ほか " + std::to_string(total - shown) + " 件";
    return out;
}

std::string switch_levels_text(const SwitchResult& result) {
    return "切り替えの前は " + dbfs_text(result.before) + "、落ち着いたあとは " + dbfs_text(result.settled);
}

std::string non_finite_elsewhere_note(const std::vector<std::string_view>& others) {
    std::string names;
    for (std::size_t i = 0; i < others.size() && i < 3; ++i) names += (i ? "・" : "") + std::string(others[i]);
    if (others.size() > 3) names += " など";
    return "。ただし、同じ実行のほかのテスト " + std::to_string(others.size()) + " 個（" + names +
           "）では、このクラスの出力に NaN・inf が出た。このテストの信号とパラメーターでは出なかった"
           "だけで、出力がいつも有限とはいえない";
}

}  // namespace quarnel::core
