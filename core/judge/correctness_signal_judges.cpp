// The judges of the correctness tests that look at the sound itself: the
// sample rates against 48 kHz, the reported tail, and the two channels.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/correctness_shared.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

std::string signal_number(std::uint64_t v) { return std::to_string(v); }

constexpr std::uint64_t kSignalLatencyBound = 4294967296ull;  // 2^32
constexpr std::uint64_t kRateBound = 1000000;
constexpr std::int64_t kGainBound = 20000;
// The two signals whose end corr.tail-reported measures.
constexpr std::string_view kTailSignals = "正弦波・ピンクノイズ";

std::uint64_t absolute_difference(std::int64_t a, std::int64_t b) {
    return a > b ? static_cast<std::uint64_t>(a - b) : static_cast<std::uint64_t>(b - a);
}

// One element of "rates"; false with the reader's problem (or a text of its own).
bool read_rate_record(FieldReader& r, const Json& e, SampleRateRecord& out, bool& t30_wording, bool& band_times) {
    if (!read_uint_field(r, e, "rate", kRateBound, out.rate)) return false;
    if (out.rate == 0) return r.fail("サンプルレートが 0");
    if (!read_bool_field(r, e, "prepared", out.prepared) || !read_string_field(r, e, "step", out.step) ||
        !read_int_field(r, e, "result", out.result))
        return false;
    if (!out.prepared) return true;
    std::int64_t impulse_peak = 0;
    if (!read_uint_field(r, e, "non_finite", kCountBound, out.non_finite) ||
        !read_level_cdb_field(r, e, "impulse_peak_cdb", impulse_peak) ||
        !read_uint_field(r, e, "decay_us", kCountBound, out.time_us) || !read_array_field(r, e, "gains", 8))
        return false;
    if (field_value(e, "t30_us") != nullptr) {
        if (!read_uint_field(r, e, "t30_us", kCountBound, out.time_us)) return false;
        t30_wording = true;
    }
    if (field_value(e, "t30_bands") != nullptr) {
        if (!read_array_field(r, e, "t30_bands", 8)) return false;
        band_times = true;
        for (const Json& b : *field_value(e, "t30_bands")) {
            SampleRateRecord::Band band;
            if (!read_uint_field(r, b, "hz", kRateBound, band.hz) ||
                !read_uint_field(r, b, "t30_us", kCountBound, band.t30_us))
                return false;
            out.bands.push_back(band);
        }
    }
    for (const Json& g : *field_value(e, "gains")) {
        SampleRateRecord::Gain gain;
        if (!read_uint_field(r, g, "hz", kRateBound, gain.hz) || !read_int_field(r, g, "gain_cdb", gain.gain_cdb))
            return false;
        if (gain.gain_cdb < -kGainBound || gain.gain_cdb > kGainBound) return r.fail("「gain_cdb」が範囲の外");
        out.gains.push_back(gain);
    }
    return true;
}

}  // namespace

static TestJudgement corr_sample_rates_compared(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    if (!read_array_field(r, m, "rates", 8)) return make_runner_error_judgement(r.problem);
    const bool band_wording = field_value(m, "gain_band") != nullptr;
    bool t30_wording = false, band_times = false;
    std::vector<SampleRateRecord> records;
    for (const Json& e : *field_value(m, "rates")) {
        SampleRateRecord record;
        if (!read_rate_record(r, e, record, t30_wording, band_times)) return make_runner_error_judgement(r.problem);
        records.push_back(std::move(record));
    }
    if (records.empty()) return make_runner_error_judgement("サンプルレートが 1 つもない");

    if (const std::size_t unprepared = count_unprepared_rates(records); unprepared != 0) {
        const auto first = std::find_if(records.begin(), records.end(), [](const auto& x) { return !x.prepared; });
        std::string message = khz_text(first->rate) + " での準備ができなかった（" + first->step + "、戻り値 " +
                              hex32_text(static_cast<std::uint32_t>(first->result)) + "）。";
        if (unprepared == records.size()) {
            message += "どのサンプルレートでも、準備できなかった";
        } else {
            if (unprepared >= 2) message += "準備できなかったのは " + rate_list_text(records, false) + "。";
            message += rate_list_text(records, true) + " では、処理できた";
        }
        return make_judgement(Verdict::fail, "rate_rejected", message);
    }
    if (const SampleRateRecord* bad = find_first_non_finite_rate(records)) {
        return make_judgement(Verdict::fail, "non_finite",
                      khz_text(bad->rate) + " で処理した出力に、NaN・inf が " + signal_number(bad->non_finite) + " サンプル出た");
    }
    const SampleRateRecord* reference = find_reference_rate(records);
    if (reference == nullptr) return make_runner_error_judgement("48 kHz の結果がない");
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    // The runner measured the gains and the response without them.
    const std::string cv = control_voltage_note(audio.buses);

    std::vector<std::string> problems;
    std::uint64_t largest_gain = 0;
    const std::int64_t gain_tolerance = std::max<std::int64_t>(th.rate_gain_tolerance_cdb, 0);
    RateTimeComparison times{&th, 0, &problems, 0};
    // A cause is named only when the times show it: every time that differs
    // from 48 kHz is what the same count of samples lasts at that rate (a
    // decay set in samples, not in seconds). Gains alone, or times that
    // change otherwise, show no cause: dropped samples or whole-cycle
    // processing change them too.
    bool time_problem = false, times_follow_samples = true;
    const auto compare_time = [&](std::uint64_t t, std::uint64_t t_ref, const std::string& label) {
        const std::size_t before = problems.size();
        compare_rate_time(times, t, t_ref, label);
        if (problems.size() == before) return;
        time_problem = true;
        const std::uint64_t expected = t_ref * 48000 / times.rate;
        const std::uint64_t d = t > expected ? t - expected : expected - t;
        if (d > std::max(expected * th.rate_time_tolerance_percent / 100, th.rate_time_floor_us))
            times_follow_samples = false;
    };
    for (const SampleRateRecord& record : records) {
        if (record.rate == 48000) continue;
        times.rate = record.rate;
        if (record.gains.size() != reference->gains.size())
            return make_runner_error_judgement("測った周波数の数が、サンプルレートで違う");
        for (std::size_t i = 0; i < record.gains.size(); ++i) {
            const std::int64_t gain = record.gains[i].gain_cdb, ref = reference->gains[i].gain_cdb;
            const std::uint64_t d = absolute_difference(gain, ref);
            largest_gain = std::max(largest_gain, d);
            if (d > static_cast<std::uint64_t>(gain_tolerance)) {
                problems.push_back(khz_text(record.rate) + " では、" + hz_text(record.gains[i].hz) +
                                   (band_wording ? " の帯の利得が " : " の利得が ") + gain_text(gain) + "（48 kHz では " +
                                   gain_text(ref) + "。差 " + db_within_text(static_cast<std::int64_t>(d), gain_tolerance) + "）");
            }
        }
        if (band_times) {
            if (record.bands.size() != reference->bands.size())
                return make_runner_error_judgement("残響の長さを測った帯の数が、サンプルレートで違う");
            for (std::size_t k = 0; k < record.bands.size(); ++k) {
                if (record.bands[k].hz != reference->bands[k].hz)
                    return make_runner_error_judgement("残響の長さを測った帯が、サンプルレートで違う");
                if (record.bands[k].t30_us == 0 && reference->bands[k].t30_us == 0) continue;
                compare_time(record.bands[k].t30_us, reference->bands[k].t30_us,
                             hz_text(record.bands[k].hz) + " の帯の残響の長さ（T30）が ");
            }
        } else {
            compare_time(record.time_us, reference->time_us,
                         t30_wording ? "残響の長さ（T30）が " : "インパルスの応答の尾が -60 dB まで減る時間が ");
        }
    }

    const std::string criteria = "利得の差 " + db_limit_text(gain_tolerance) + " 以内、時間の差 " +
                                 signal_number(th.rate_time_tolerance_percent) + "% 以内";
    if (!problems.empty()) {
        return make_judgement(Verdict::warn, "rate_dependent",
                      "サンプルレートで、特性が変わる: " + join_limited_list(problems, 3) + "（目安: " + criteria +
                          "）" +
                          (time_problem && times_follow_samples
                               ? "。違った時間は、48 kHz と同じサンプル数の長さになっている（時間をサンプル数で決めている）。"
                                 "時間の設定を、サンプルレートに合わせて計算していないとみられる"
                               : std::string()) +
                          cv);
    }
    const std::string gains_label = band_wording ? "100 Hz・1 kHz・5 kHz・10 kHz を中心にした 1 オクターブの帯の利得"
                                                 : "100 Hz・1 kHz・5 kHz・10 kHz の利得";
    std::string time_label;
    if (band_times && !reference->bands.empty()) {
        for (const auto& b : reference->bands) time_label += (time_label.empty() ? "" : "・") + hz_text(b.hz);
        time_label += " の帯の残響の長さ（T30。後方積分から）";
    } else {
        time_label = t30_wording ? "残響の長さ（T30。後方積分から）" : "インパルスの応答の尾が -60 dB まで減る時間";
    }
    return make_judgement(Verdict::pass, "ok",
                  rate_list_text(records, true) + " で準備して、処理できた。" + gains_label +
                      "は、48 kHz のときとの差が最大 " + db_within_text(static_cast<std::int64_t>(largest_gain), gain_tolerance) + "、" +
                      time_label + "の差は最大 " + ms_text(times.largest_difference_us) + "（目安: " + criteria + "）" + cv);
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_sample_rates{test_id::kCorrSampleRates,
    [](const JudgeInput& in) {
        return pass_only_on_sound(in.audio, corr_sample_rates_compared(in.m, in.audio, in.th));
    },
    {.audio = AudioOpening::run_counted}};

static TestJudgement corr_tail_reported_compared(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    std::uint64_t latency = 0, tail = 0, wait = 0, measured = 0;
    std::int64_t level = 0, offset = 0;
    bool infinite = false, too_long = false, sounding = false;
    std::string signal;
    if (!read_uint_field(r, m, "latency", kSignalLatencyBound, latency) || !read_uint_field(r, m, "tail", kSignalLatencyBound, tail) ||
        !read_uint_field(r, m, "wait_samples", kCountBound, wait) || !read_string_field(r, m, "tail_signal", signal) ||
        !read_uint_field(r, m, "measured_tail", kCountBound, measured) || !read_level_cdb_field(r, m, "level_cdb", level) ||
        !read_level_cdb_field(r, m, "offset_cdb", offset) || !read_bool_field(r, m, "tail_infinite", infinite) ||
        !read_bool_field(r, m, "tail_too_long", too_long) || !read_bool_field(r, m, "still_sounding", sounding) ||
        !read_array_field(r, m, "resets", 4))
        return make_runner_error_judgement(r.problem);
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    // Control-voltage outputs hold their values on purpose: they are no
    // tail, and the runner measured the tail without them.
    const std::string cv = control_voltage_note(audio.buses);
    const std::string level_text = dbfs_text(level);
    const std::string wait_text = samples_seconds_text(wait, audio.run.sample_rate);
    const std::string measured_text = samples_text(measured, audio.run.sample_rate);
    const std::string fed = "「" + signal_display_name(signal) + "」を 1 秒入れて止めてから";
    if (too_long) {
        return make_judgement(Verdict::not_run, "tail_too_long",
                      "報告された遅れとテイルが長い（待つ長さ " + wait_text + "）ので、確かめていない（待つのは 20 秒まで）");
    }
    if (infinite) {
        std::string message = "プラグインが、テイルを「無限」と報告しているので、確かめていない。" + std::string(kTailSignals) +
                              "を 1 秒ずつ入れて止めてから " + wait_text + "通して、";
        message += sounding ? "「" + signal_display_name(signal) + "」では終わりまで、" + level_text + " より大きい音が出ていた"
                            : "出力が " + level_text + " より下がるまでは、長いほうで " + measured_text + "だった";
        return make_judgement(Verdict::not_run, "infinite_tail", message);
    }
    // A constant value the output holds is no sound that decays: it is read
    // apart from the tail and named for what it is.
    const auto offset_note = [&](std::int64_t held) {
        return "一定の値（直流 " + dbfs_text(held) + "）";
    };
    if (measured >= tail && measured - tail >= th.tail_margin_samples) {
        const std::string first =
            sounding ? fed + " " + wait_text + "通しても、出力が " + level_text + " より下がらなかった"
                     : fed + "、出力が " + level_text + " より下がるまで、" + measured_text + "かかった";
        return make_judgement(Verdict::fail, "tail_too_short",
                      first + "。報告されたテイルは " + signal_number(tail) + " サンプル（遅れ " + signal_number(latency) +
                          " サンプルの分は、引いてある。目安: 報告より " + signal_number(th.tail_margin_samples) +
                          " サンプル以上長くない）。ホストが、音の残っているうちに処理を止めてしまう" +
                          (offset > level ? "。ほかに、入力を止めたあとも、出力に" + offset_note(offset) + "が残った" : "") + cv);
    }
    const Json& resets = *field_value(m, "resets");
    if (resets.empty()) return make_runner_error_judgement("処理の停止・作り直しのあとの結果がない");
    std::int64_t restart_peak = -20000, reactivate_peak = -20000, reactivate_carried = -20000;
    bool restart_sounding = false, reactivate_sounding = false;
    for (const Json& e : resets) {
        std::string mode;
        std::int64_t peak = 0, held = 0, carried = -20000;
        std::uint64_t non_finite = 0;
        if (!read_string_field(r, e, "mode", mode) || !read_level_cdb_field(r, e, "after_peak_cdb", peak) ||
            !read_level_cdb_field(r, e, "after_offset_cdb", held) ||
            (field_value(e, "control_carried_cdb") != nullptr &&
             !read_level_cdb_field(r, e, "control_carried_cdb", carried)) ||
            !read_uint_field(r, e, "non_finite", kCountBound, non_finite))
            return make_runner_error_judgement(r.problem);
        if (mode != "restart" && mode != "reactivate") return make_runner_error_judgement("知らない片づけ方: " + mode);
        offset = std::max(offset, held);
        // A control value held across a processing restart is what a stop
        // of the transport keeps; across a reactivation it is old state.
        if (mode == "reactivate") reactivate_carried = std::max(reactivate_carried, carried);
        if (peak <= th.silence_cdb && non_finite == 0) continue;
        if (mode == "restart") {
            restart_sounding = true;
            restart_peak = std::max(restart_peak, peak);
        } else {
            reactivate_sounding = true;
            reactivate_peak = std::max(reactivate_peak, peak);
        }
    }
    const std::string limit = dbfs_limit_text(th.silence_cdb);
    if (reactivate_sounding) {
        return make_judgement(Verdict::fail, "tail_after_reset",
                      "ピンクノイズを 1 秒通してから、無効化 → 有効化（setActive）をして無音を入れたら、前の音の続きが出てきた（ピーク " +
                          dbfs_within_text(reactivate_peak, th.silence_cdb) + "。目安 " + limit + " 以下）。有効化のときに、中に残った音を片づけていない" + cv);
    }
    if (reactivate_carried > th.silence_cdb) {
        return make_judgement(Verdict::fail, "tail_after_reset",
                      "ピンクノイズを 1 秒通してから、無効化 → 有効化（setActive）をして無音を入れたら、制御電圧の出力に、前の値が"
                      "そのまま出てきた（" + dbfs_within_text(reactivate_carried, th.silence_cdb) +
                          "。作ったばかりのときの値とは違う。目安: 前の値が " + limit +
                          " を超えて残らない）。有効化のときに、中に保った値を片づけていない");
    }
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string tail_text =
        measured == 0 ? "出力は " + level_text + " より下がっていた（" + std::string(kTailSignals) + "とも 0 サンプル）"
                      : "出力が " + level_text + " より下がるまで、長いほうで " + measured_text + "（「" +
                            signal_display_name(signal) + "」）";
    const std::string reported = "報告されたテイルは " + signal_number(tail) + " サンプル、遅れは " + signal_number(latency) + " サンプル";
    if (offset > level) {
        return make_judgement(Verdict::warn, "offset_after_input",
                      "入力がないときも、出力に" + offset_note(offset) +
                          "が出ていた。減っていく音ではないので、テイルとは見ない（その値を除くと、" + std::string(kTailSignals) +
                          "を 1 秒ずつ入れて止めてから、" + tail_text + "。" + reported +
                          "）。入力がないのに、直流を出し続けている（safe.dc-offset も見る）" + cv);
    }
    if (restart_sounding) {
        return make_judgement(Verdict::warn, "tail_after_restart",
                      "ピンクノイズを 1 秒通してから、処理の停止 → 開始（setProcessing）をして無音を入れたら、前の音の続きが出てきた（ピーク " +
                          dbfs_within_text(restart_peak, th.silence_cdb) + "。目安 " + limit +
                          " 以下）。無効化 → 有効化のあとには、出ていない。止めて始め直しても残響を続ける作りなら、問題ない。"
                          "再生を止めたら残響も切りたいなら、setProcessing で中を片づける" + cv);
    }
    return make_judgement(Verdict::pass, "ok",
                  std::string(kTailSignals) + "を 1 秒ずつ入れて止めてから、" + tail_text + "。" + reported +
                      "。処理の停止 → 開始、無効化 → 有効化のあとに、前の音の続きは出なかった" + cv);
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_tail_reported{test_id::kCorrTailReported,
    [](const JudgeInput& in) {
        return pass_only_on_sound(in.audio, corr_tail_reported_compared(in.m, in.audio, in.th));
    },
    {.audio = AudioOpening::run_finite}};

static TestJudgement corr_left_right_compared(const Json& m, const Thresholds& th) {
    FieldReader r;
    bool stereo = false;
    if (!read_bool_field(r, m, "stereo", stereo) || !read_array_field(r, m, "cases", 8))
        return make_runner_error_judgement(r.problem);
    if (!stereo) return make_judgement(Verdict::not_run, "not_stereo", "本線の入出力がステレオではないので、確かめていない");

    struct Side {
        bool present = false;
        std::int64_t left = -20000, right = -20000;
    };
    struct Record {
        std::string signal;
        Side left, right, both;
    };
    std::vector<Record> records;
    for (const Json& c : *field_value(m, "cases")) {
        std::string signal, side;
        std::int64_t left = 0, right = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_string_field(r, c, "side", side) ||
            !read_level_cdb_field(r, c, "left_cdb", left) || !read_level_cdb_field(r, c, "right_cdb", right))
            return make_runner_error_judgement(r.problem);
        if (side != "left" && side != "right" && side != "both")
            return make_runner_error_judgement("知らない入れ方: " + side);
        auto it = std::find_if(records.begin(), records.end(), [&](const Record& x) { return x.signal == signal; });
        if (it == records.end()) {
            records.push_back(Record{signal, {}, {}, {}});
            it = records.end() - 1;
        }
        Side& target = side == "left" ? it->left : side == "right" ? it->right : it->both;
        target = Side{true, left, right};
    }
    if (records.empty()) return make_runner_error_judgement("測った入力が 1 つもない");
    std::vector<std::string> names;
    for (const Record& x : records) {
        if (!x.left.present || !x.right.present || !x.both.present)
            return make_runner_error_judgement("左だけ・右だけ・左右同じの 3 通りがそろっていない");
        names.push_back(x.signal);
    }
    const bool pink_only = signals_include_pink(names);
    const std::string label = pink_only ? "ピンクノイズ（長い平均）" : "正弦波とピンクノイズ";
    std::vector<const Record*> judged_records;
    for (const Record& x : records) {
        if (!pink_only || x.signal == "pink") judged_records.push_back(&x);
    }

    for (const Record* x : judged_records) {
        if (x->left.right > th.silence_cdb && x->left.right - x->left.left > th.channel_swap_cdb) {
            return make_judgement(Verdict::fail, "channels_swapped",
                          "左だけに「" + signal_display_name(x->signal) + "」を入れたら、出力は右のほうが大きい（" +
                              left_right_levels_text(x->left.left, x->left.right) + "）。左右が入れ替わっている");
        }
        if (x->right.left > th.silence_cdb && x->right.left - x->right.right > th.channel_swap_cdb) {
            return make_judgement(Verdict::fail, "channels_swapped",
                          "右だけに「" + signal_display_name(x->signal) + "」を入れたら、出力は左のほうが大きい（" +
                              left_right_levels_text(x->right.left, x->right.right) + "）。左右が入れ替わっている");
        }
    }
    if (th.stereo_asymmetry_allowed != 0) {
        return make_judgement(Verdict::pass, "ok",
                      "左だけ・右だけ・左右同じの入力（" + label +
                          "）で、左右は入れ替わらなかった。左右が非対称でよいプラグインとして扱っているので（プロファイルの "
                          "stereo_asymmetry_allowed か、種類による調整）、左右の出力の大きさの差は見ていない");
    }
    const std::string tolerance = db_limit_text(th.channel_balance_cdb);
    const std::string closing =
        "。左右で処理が違っている。わざと左右を変える作り（残響・空間配置・ステレオ化など）なら問題ない（その回のプロファイルで "
        "stereo_asymmetry_allowed を 1 にするか、--plugin-kind で Fx|Spatial などを指定すると、入れ替わりだけを見る）";
    std::int64_t largest = 0;
    for (const Record* x : judged_records) {
        const std::int64_t single_left = x->left.left, single_right = x->right.right;
        const std::int64_t d1 = single_left > th.silence_cdb || single_right > th.silence_cdb
                                    ? static_cast<std::int64_t>(absolute_difference(single_left, single_right))
                                    : 0;
        if (d1 > th.channel_balance_cdb) {
            return make_judgement(Verdict::warn, "channels_unbalanced",
                          "「" + signal_display_name(x->signal) + "」を、左だけに入れたときの左の出力（" +
                              dbfs_text(single_left) + "）と、右だけに入れたときの右の出力（" + dbfs_text(single_right) +
                              "）が、" + db_within_text(d1, th.channel_balance_cdb) + " 違う（目安 " + tolerance + " 以内）" + closing);
        }
        const std::int64_t d2 = x->both.left > th.silence_cdb || x->both.right > th.silence_cdb
                                    ? static_cast<std::int64_t>(absolute_difference(x->both.left, x->both.right))
                                    : 0;
        if (d2 > th.channel_balance_cdb) {
            return make_judgement(Verdict::warn, "channels_unbalanced",
                          "左右に同じ「" + signal_display_name(x->signal) + "」を入れたのに、左右の出力が " + db_within_text(d2, th.channel_balance_cdb) +
                              " 違う（" + left_right_levels_text(x->both.left, x->both.right) + "。目安 " + tolerance +
                              " 以内）" + closing);
        }
        largest = std::max({largest, d1, d2});
    }
    return make_judgement(Verdict::pass, "ok",
                  "左だけ・右だけ・左右同じの入力（" + label + "）で、左右は入れ替わらず、左右の出力の大きさの差は最大 " +
                      db_within_text(largest, th.channel_balance_cdb) + "（目安 " + tolerance + " 以内）");
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_left_right{test_id::kCorrLeftRight,
    [](const JudgeInput& in) { return pass_only_on_sound(in.audio, corr_left_right_compared(in.m, in.th)); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
