#include "core/judge/machine_load.h"

#include <algorithm>

#include "core/judge/performance_judges.h"

namespace quarnel::core {
namespace {

// The runner's threads beside its audio thread used at least this share of
// the processors' time.
constexpr std::uint64_t kBesideAudioTenths = 450;
// An outside share that leaves (almost) nothing: every stretch is explained.
constexpr std::uint64_t kFullTenths = 990;

std::optional<std::uint64_t> tenths_member(const Json& load, std::string_view key) {
    const Json* v = field_value(load, key);
    if (v == nullptr || !is_json_int64(*v) || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > 1000)
        return std::nullopt;
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
}

}  // namespace

std::optional<std::uint64_t> MachineLoad::outside() const {
    if (!read || !runner) return std::nullopt;
    return busy - std::min(busy, *runner);
}

std::optional<std::uint64_t> MachineLoad::beside_audio() const {
    if (!read || !runner || processors == 0) return std::nullopt;
    const std::uint64_t audio_share = audio ? *audio : 1000 / processors;
    return *runner - std::min(*runner, audio_share);
}

bool MachineLoad::filled_by_runner() const {
    const auto beside = beside_audio();
    const auto left = outside();
    if (!beside || !left || processors < 2) return false;
    // The runner took nearly all that other programs left, and its threads
    // beside the audio thread alone nearly half of every processor's time:
    // a plug-in that keeps a few threads busy never reads so, however busy
    // the PC, and one whose threads spin on every processor always does
    // while it gets the processors at all.
    return *runner * 10 >= (1000 - *left) * 9 && *beside >= kBesideAudioTenths;
}

bool MachineLoad::outside_left_no_processor() const {
    const auto o = outside();
    return o && (1000 - *o) * processors < 1000;
}

MachineLoad read_machine_load(const Json* load) {
    MachineLoad out;
    if (load == nullptr || !load->is_object()) return out;
    const Json* n = field_value(*load, "processors");
    const auto busy = tenths_member(*load, "busy_tenths");
    if (n == nullptr || !is_json_int64(*n) || n->get<std::int64_t>() <= 0 || n->get<std::int64_t>() > 4096 || !busy)
        return out;
    out.read = true;
    out.processors = static_cast<std::uint64_t>(n->get<std::int64_t>());
    out.busy = *busy;
    out.runner = tenths_member(*load, "runner_tenths");
    if (out.runner) out.audio = tenths_member(*load, "audio_tenths");
    if (out.audio) out.audio = std::min(*out.audio, *out.runner);
    return out;
}

std::string machine_load_text(const MachineLoad& load, std::string_view during) {
    if (!load.read) return "PC の負荷は、この PC では読めなかった";
    std::string text = "PC の負荷: " + std::string(during) + "、CPU（論理プロセッサー " + std::to_string(load.processors) +
                       " 個）の " + tenths_text(load.busy) + "% が使われていた";
    if (const auto outside = load.outside())
        text += "（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは " + tenths_text(*outside) + "%）";
    else
        text += "（実行役（プラグインを動かすプロセス）が自分で使った分は読めず、外で使われていた分に分けられない）";
    return text;
}

std::uint64_t explained_stretch_permille(std::uint64_t outside) {
    return 1000000 / (1000 - std::min(outside, kFullTenths));
}

std::string filled_processors_text(const MachineLoad& load, std::string_view during) {
    const std::uint64_t beside = load.beside_audio().value_or(0);
    const std::uint64_t left = 1000 - load.outside().value_or(0);
    return std::string(during) + "、実行役（プラグインを動かすプロセス）だけで CPU（論理プロセッサー " +
           std::to_string(load.processors) + " 個）の " + tenths_text(load.runner.value_or(0)) +
           "% を使い（ほかのプログラムが残した " + tenths_text(left) + "% のほとんど）、そのうち音声処理スレッドのほかのスレッドが " +
           (load.audio ? std::string() : std::string("少なくとも ")) + tenths_text(beside) + "%（プロセッサー約 " +
           tenths_text(beside * load.processors / 100) +
           " 個分）を使っていた。プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。DAW では、ほかのトラックや DAW 自身の処理が CPU を使えなくなる）";
}

}  // namespace quarnel::core
