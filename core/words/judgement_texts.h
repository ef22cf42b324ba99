#pragma once
// The few forms in which judgement messages show measured values: levels,
// level differences, normalized values, result codes, durations, rates,
// lists with a counted remainder and the names of the test signals. Judges
// call these and never format such values themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

// "無音" at or below -20000, "%+.1f dBFS" below 100000, "無限大" above.
std::string dbfs_text(std::int64_t level_cdb);
// "%.2f dBFS", no forced sign.
std::string dbfs_hundredths_text(std::int64_t level_cdb);
// "%.1f dB".
std::string db_text(std::int64_t difference_cdb);
// "数でない値" for a negative value, else "%.6f" of the normalized value.
std::string value_n9_text(std::int64_t value_n9);
// A measured figure shown beside its threshold: as db_text / dbfs_text
// give it, or in hundredths where one decimal would put it on the other
// side of the threshold (or on it) as the threshold is shown. What a text
// shows as within its threshold is then within it.
std::string db_within_text(std::int64_t value_cdb, std::int64_t limit_cdb);
std::string dbfs_within_text(std::int64_t level_cdb, std::int64_t limit_cdb);
// A threshold with every digit it has: one decimal for a whole tenth of a
// decibel, else hundredths.
std::string db_limit_text(std::int64_t limit_cdb);
std::string dbfs_limit_text(std::int64_t limit_cdb);
// "0x%08X".
std::string hex32_text(std::uint32_t code);
// "N.n" of a figure in tenths ("12.3" of 123).
std::string tenths_text(std::uint64_t tenths);
// Whole microseconds up to 999 ("250 マイクロ秒"), else "%.1f ミリ秒"
// rounded to the nearest tenth.
std::string microseconds_text(std::uint64_t microseconds);
// Whole milliseconds below one second ("999 ミリ秒"), else "%.1f 秒".
std::string duration_us_text(std::uint64_t microseconds);
// "%.1f 秒" of samples / rate.
std::string samples_seconds_text(std::uint64_t samples, std::uint64_t rate);
// "48 kHz", "44.1 kHz".
std::string khz_text(std::uint64_t rate);
// The Japanese name of a standard test signal; any other key unchanged.
std::string signal_display_name(std::string_view key);
// Cut to the limit on a UTF-8 boundary (a stray byte becomes "?"), every
// control byte replaced by "?": the only way runner text reaches a message.
std::string clip_for_message(std::string_view text, std::size_t limit);
// The first `limit` items joined by "、"; when the list (or the declared
// total, when larger) holds more, "、ほか " + the rest + " 件".
std::string join_limited_list(const std::vector<std::string>& items, std::size_t limit,
                              std::uint64_t declared_total = 0);

// One judged switch of safe.switching-transients.
struct SwitchResult {
    std::string text;
    std::int64_t before = -20000;
    std::int64_t peak = -20000;
    std::int64_t settled = -20000;
    std::int64_t rise = 0;
    std::uint64_t non_finite = 0;
};
// "切り替えの前は " + level before + "、落ち着いたあとは " + settled level.
std::string switch_levels_text(const SwitchResult& result);

// The notes a run adds to a verdict from what other tests of the class found.
// A pass of the NaN test when `others` (by id, in the run's order) saw NaN or
// infinity in the class's output: the first three are named.
std::string non_finite_elsewhere_note(const std::vector<std::string_view>& others);
// A warning or failure of a class whose output changed from one instance to
// the next.
inline constexpr std::string_view kUnrepeatableOutputNote =
    "。なお、このクラスの出力は、同じ入力・同じ設定でも、インスタンスごとに変わる（corr.deterministic が示した）。"
    "この結果は、そのとき鳴ったインスタンスのもので、同じ種で走らせ直しても同じになるとは限らない";
// A class's first pass of a test that gave the audio input buses past the
// main one nothing of their own: they got the main bus's signal, said once
// for the tests of the class.
inline constexpr std::string_view kSideInputsGotMainInRun =
    "（このクラスのテストでは、サイドチェインなど、ほかの入力のバスにも、本線と同じ信号を入れた）";

}  // namespace quarnel::core
