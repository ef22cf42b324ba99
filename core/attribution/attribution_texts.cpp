// The words of whose doing it was: every excuse a verdict makes for the
// plug-in, and every sentence that holds something its own, in one place.
#include "core/attribution/attribution.h"

#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

// The runner as the texts name it for people.
constexpr const char* kRunnerNamed = "実行役（プラグインを動かすプロセス）";

std::string_view stretch_words(LoadStretch stretch) {
    switch (stretch) {
    case LoadStretch::paced_run: return "実時間ペースのあいだ";
    case LoadStretch::visible: return "見えているときを測ったあいだ";
    case LoadStretch::hidden: return "隠れている・最小化のときを測ったあいだ";
    default: return "テストのあいだ";
    }
}

std::string_view party_name(Party party) {
    switch (party) {
    case Party::editor: return "エディター";
    case Party::state: return "状態";
    default: return "プラグイン";
    }
}

}  // namespace

// ------------------------------------------------------ the machine's load

std::string load_text(const StretchLoad& stretch) {
    const MachineLoad& load = stretch.figures;
    if (!load.read) return "PC の負荷は、この PC では読めなかった";
    std::string text = "PC の負荷: " + std::string(stretch_words(stretch.stretch)) + "、CPU（論理プロセッサー " +
                       std::to_string(load.processors) + " 個）の " + tenths_text(load.busy) + "% が使われていた";
    if (load.plugin_processes > 0)
        text += "（プラグインが起こしたプロセス " + std::to_string(load.plugin_processes) + " 個も" + kRunnerNamed +
                "と同じプラグインの側だが、その CPU は読めないので、外で使われていた分に分けられず、PC の負荷のせいとはしない）";
    else if (const auto outside = load.outside())
        text += "（そのうち、" + std::string(kRunnerNamed) + "の外で使われていたのは " + tenths_text(*outside) + "%）";
    else
        text += "（" + std::string(kRunnerNamed) + "が自分で使った分は読めず、外で使われていた分に分けられない）";
    return text;
}

std::string filled_processors_text(const StretchLoad& stretch) {
    const MachineLoad& load = stretch.figures;
    const std::uint64_t beside = load.beside_audio().value_or(0);
    const std::uint64_t left = 1000 - load.outside().value_or(0);
    return std::string(stretch_words(stretch.stretch)) + "、" + kRunnerNamed + "だけで CPU（論理プロセッサー " +
           std::to_string(load.processors) + " 個）の " + tenths_text(load.runner.value_or(0)) +
           "% を使い（ほかのプログラムが残した " + tenths_text(left) + "% のほとんど）、そのうち音声処理スレッドのほかのスレッドが " +
           (load.audio ? std::string() : std::string("少なくとも ")) + tenths_text(beside) + "%（プロセッサー約 " +
           tenths_text(beside * load.processors / 100) +
           " 個分）を使っていた。プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。DAW では、ほかのトラックや DAW 自身の処理が CPU を使えなくなる）";
}

std::string busy_outside_words(const StretchLoad& load) {
    if (!pc_busy_outside(load)) return {};
    return load.figures.outside() ? "そのとき PC はほかのプログラムで混んでいた"
                                  : "そのとき PC がほかのプログラムでどれだけ混んでいたかは分からない";
}

std::string drawing_figure_on_busy_pc_text(const StretchLoad& load) {
    if (!load_can_hide_drawing(load)) return {};
    const std::string why =
        !load.figures.read
            ? "PC の負荷を読めなかったので、混んだ PC で測った数かもしれない"
            : "混んだ PC で測った数による（" + load_text(load) +
                  (load.figures.outside() ? "。ほかのプログラムが残した空きは、プロセッサー 1 個分に満たなかった）"
                                          : "。PC 全体の空きが、プロセッサー 1 個分に満たなかった）");
    return "。この判定は、" + why +
           "。混んだ PC では、自分のタイマーで描くエディターは描く回数が減って軽く読めたり、ほかのプログラムの動きで数が揺れたりするので、静かな PC でも確かめるとよい";
}

std::string drawing_judged_on_second_round_text() {
    return "1 回目は、PC の負荷で描く分が隠れるかもしれない数だったので、2 回目の数で判定する";
}

// ------------------------------------------ whether late calls ran or waited

std::string waited_text(bool cpu_known, const CallsRun& t) {
    if (!cpu_known)
        return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった）";
    // Several calls are summed: say so beside a single call's figure.
    if (t.count > 1)
        return "その " + std::to_string(t.count) + " 回で音声処理スレッドが自分で使った CPU の時間は合わせて " +
               microseconds_text(t.cpu_us) + " で、かかった時間の合計（" + microseconds_text(t.wall_us) +
               " 以上）の半分に届かない（スレッドが動いていなかった。この PC の負荷）";
    return "その間に音声処理スレッドが自分で使った CPU の時間は " + microseconds_text(t.cpu_us) + " で、かかった時間（" +
           microseconds_text(t.wall_us) + " 以上）の半分に届かない（スレッドが動いていなかった。この PC の負荷）";
}

std::string waited_own_text(const CallsRun& t, const WaitedLateness& w, std::uint64_t work_us, std::uint64_t period_us,
                            std::uint64_t line_pct) {
    return "。ブロックの長さの " + std::to_string(line_pct) + "% 以上かかった " + std::to_string(t.count) +
           " 回の process のあいだ、音声処理スレッドが自分で使った CPU の時間は合わせて " + microseconds_text(t.cpu_us) +
           " で、かかった時間の合計（" + microseconds_text(t.wall_us) +
           " 以上）の半分に届かない（スレッドは動かずに待っていた）。同じ実時間ペースで 1 ブロックおきに入れた、自分で " +
           microseconds_text(work_us) + " だけ動く呼び出しが待たされたのは平均 " + microseconds_text(w.held_up_us) +
           " で、待つ呼び出しをこの PC がそれ以上遅らせることはない。それを除いても、使った割合の平均は " +
           tenths_text(w.own_mean_us * 1000 / (period_us == 0 ? 1 : period_us)) + "% で、" + std::to_string(line_pct) +
           "% を超える。この PC の負荷ではなく、プラグインが自分で待っていた";
}

std::string waited_late_blocks_text(const StretchLoad& load, const CallsRun& t) {
    return "その " + std::to_string(t.count) + " 回で音声処理スレッドが自分で使った CPU の時間は合わせて " +
           microseconds_text(t.cpu_us) + " で、かかった時間の合計（" + microseconds_text(t.wall_us) +
           " 以上）の半分に届かない（スレッドは動いていなかった）が、" +
           (load.figures.plugin_processes > 0
                ? "そのあいだプラグインが起こしたプロセスが動いていたので、この PC の負荷とはしない"
                : "同じ実時間ペースのほかの呼び出しはそれほど待たされていないので、プラグインが自分で待っていた");
}

std::string cpu_step_unclear_text(const CallsRun& t, std::uint64_t step_us) {
    return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は " +
           microseconds_text(t.cpu_us) + " と読めたが、この PC では " + microseconds_text(step_us) +
           " 刻みでしか進まないので、決め手にならない）";
}

std::string cpu_step_unknown_text() {
    return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は、どの刻みで進むのかが分からないので、決め手にならない）";
}

std::string decided_by_repeat_text(std::uint64_t step_us) {
    return "（音声処理スレッドの CPU の時間は、この PC では " + microseconds_text(step_us) +
           " 刻みでしか進まず決め手にならないので、繰り返したことで判定した）";
}

std::string cpu_undecided_text(bool usable, bool known, std::uint64_t cpu_us, std::uint64_t step_us) {
    if (usable)
        return "音声処理スレッドが自分で使った CPU の時間（" + microseconds_text(cpu_us) + " と読めた）は、この PC では " +
               microseconds_text(step_us) + " 刻みでしか進まないので、決め手にならない";
    if (known) return "音声処理スレッドが自分で使った CPU の時間は、どの刻みで進むのかが分からないので、決め手にならない";
    return "音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった";
}

// Running through the late calls is the plug-in's own work; not running, it
// waited: for a lock the editor's side held, or, where the PC had hardly a
// processor free, for a processor, and then which cannot be told. Only the
// PC's load outside the runner can leave the thread without a processor
// through no doing of the plug-in's: what the runner's own threads take is
// the plug-in's, and a load that was not read says nothing of the PC.
LateCallWait late_call_wait(const StretchLoad& load, bool cpu_known, std::uint64_t cpu_us, std::uint64_t wall_us) {
    LateCallWait w;
    const bool ran = ran_through_most(cpu_known, cpu_us, wall_us);
    w.crowded = !ran && load.figures.outside_left_no_processor();
    const std::string when = load.stretch == LoadStretch::paced_run ? "、実時間ペースのあいだ" : std::string();
    if (w.crowded)
        w.how = (cpu_known ? "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた"
                           : std::string("。遅れた process のあいだ、音声処理スレッドが動いていたかは読めなかった")) +
                "が、PC の CPU は" + when + "、" + kRunnerNamed + "の外で " + tenths_text(*load.figures.outside()) +
                "% 使われていて、ほとんど空いていなかったので、エディターの側が持つロックを待ったのか、空いた CPU を待ったのかは分けられない";
    else if (cpu_known && ran)
        w.how = "。遅れた process のあいだ、音声処理スレッドは自分で動いていた";
    else if (cpu_known)
        w.how = "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた（ロックなど" +
                std::string(plugin_filled_processors(load) ? "。プラグイン自身のスレッドが CPU を埋めていたのも、プラグインのせい" : "") +
                "）";
    return w;
}

std::string stretched_or_waited_text(const StretchLoad& load) {
    return "プラグインの処理が、この PC の負荷で延びたのか、自分で待っていたのかは見分けられない（" + load_text(load) +
           "）ので、実時間で処理できるかどうかは判定しない";
}

std::string outside_explains_up_to_text(std::uint64_t explained_us) {
    return std::string(kRunnerNamed) + "の外の負荷で説明がつくのは平均 " + microseconds_text(explained_us) + " まで";
}

std::string inside_runner_text(const StretchLoad& load) {
    return "残りは実行役の中で延びた分（プラグインのスレッドが CPU を使っていた）なので、この PC の負荷とはしない（" +
           load_text(load) + "）";
}

std::string stand_in_no_measure_text(const StretchLoad& load) {
    return "その呼び出しの遅れは、この PC の負荷の目安にしない（" + load_text(load) + "）";
}

std::string stand_in_difference_text(const StretchLoad& load, bool beyond_chance) {
    return (beyond_chance ? "。この差は、偶然や PC の負荷では説明がつかない（" : "。この差は、偶然と PC の負荷で説明がつく（") +
           load_text(load) + "）";
}

std::string plugins_other_threads_text(std::uint64_t beyond_tenths) {
    return "。音声処理スレッドが使えるのは 1 コアまでなので、少なくとも " + tenths_text(beyond_tenths) +
           "% は、プラグインが自分で動かしたほかのスレッドの分（この PC の負荷ではない）";
}

// ------------------------------------------------------ whom it is put down to

std::string not_put_down_to(Party party) { return "ので、" + std::string(party_name(party)) + "のせいとはしない"; }

std::string put_down_to_pc_load() { return "。この PC の負荷なので、プラグインのせいとはしない"; }

std::string not_doing_of(Party party) { return std::string(party_name(party)) + "のせいではない"; }

std::string pc_load_could_do_it() { return "この PC の負荷でも起きる"; }

std::string filled_not_pc_load_text() { return "。プラグインが自分のスレッドで CPU を埋めていたので、この PC の負荷とはしない"; }

std::string our_error_text(std::string_view what) { return "Quarnel の側の誤り: " + std::string(what); }

std::string taken_as_our_failure_text() { return "ので、Quarnel の側の失敗とみる"; }

std::string plugin_or_our_failure_undecided_text() {
    return "ので、プラグインが使い切ったのか、Quarnel の側の失敗なのかは決められない";
}

// ------------------------------------------------- before the plug-in, ours

std::string before_plugin_text(PluginStage stage) {
    return std::string(stage == PluginStage::not_loaded ? "プラグインを読み込む前なので、" : "プラグインを呼ぶ前なので、") +
           not_doing_of(Party::plugin);
}

std::string crash_of_ours_text(std::string_view message, std::string_view where, std::string_view call) {
    return "実行役（Quarnel 自身のコード）の中で落ちた: " + std::string(message) + std::string(where) +
           (call.empty() ? std::string("。プラグインを呼んでいないときだった")
                         : "。そのとき、プラグインの " + std::string(call) +
                               " の最中だった（プラグインが壊したメモリを読んだのかもしれない）") +
           "。落ちたのは Quarnel の側なので、プラグインのせいとは決めず、判定していない";
}

std::string plugins_crash_in_our_code_text(const CrashFacts& f) {
    std::string out = "。落ちたのは実行役（Quarnel）のコードの中だが、";
    if (whose_crash(f) == CrashOwner::plugin_call)
        return out + "そのスレッドはプラグインの " + std::string(f.call) +
               " の最中だった（プラグインが渡したものを使って、またはプラグインに呼ばれて、落ちた）ので、プラグインが落としたものとする";
    out += f.heap_call.empty()
               ? std::string("落ちたときに確かめると、プロセスのヒープが壊れていた")
               : "その前に、プラグインの " + std::string(f.heap_call) + " のあとで、プロセスのヒープが壊れているのが見つかった";
    return out + "（プラグインがバッファーの外に書いた）ので、プラグインが落としたものとする";
}

std::string heap_unchecked_text(const CrashFacts& f) {
    return f.heap_checked ? std::string() : std::string("。プロセスのヒープが壊れていたかどうかは、確かめられなかった");
}

std::string open_allowance_capped_text(std::uint64_t line_ms) {
    return "（この PC の遅さで広げるのは、目安の " + std::to_string(kSlowPcOpenFactor) + " 倍の " +
           std::to_string(line_ms * kSlowPcOpenFactor) + " ミリ秒まで）";
}

std::string started_before_plugin_load_text(std::string_view list) {
    return "（プラグインのモジュールを読み込む前に起動したもの（" + std::string(list) +
           "）は、実行役の起動で始まったもので、" + not_doing_of(Party::plugin) + "ので数えていない）";
}

std::string pcs_memory_text(std::string_view used, std::string_view free_at_start) {
    return "。実行役が使ったメモリ（" + std::string(used) + "）は、起動したときの空きメモリ（" + std::string(free_at_start) +
           "）と残す量の差より少ないので、プラグインのせいとは言えず、判定していない。ほかのアプリを閉じて、やり直してほしい";
}

// ------------------------------------------ the plug-in's calls took the time

std::string calls_took_the_time_text(std::string_view lead, const SlowCalls& calls, std::uint64_t elapsed_ms,
                                     const std::optional<std::string>& progress) {
    std::string slowest;
    for (const SlowCall& c : calls.slowest)
        slowest += (slowest.empty() ? "" : "、") + (c.name.empty() ? std::string("（名前の分からない呼び出し）") : c.name) +
                   " " + std::to_string(c.ms) + " ミリ秒";
    std::string text(lead);
    if (!text.empty()) text += "。";
    if (progress) text += *progress + "。";
    return text + "プラグインの呼び出しが遅く、時間の多くをそれが使っていた: 100 ミリ秒以上かかった呼び出しが " +
           std::to_string(calls.count) + " 回、合わせて少なくとも " + std::to_string(calls.total_ms) + " ミリ秒（" +
           std::to_string(elapsed_ms) + " ミリ秒のうち）。遅かったもの（少なくともこれだけかかった）: " + slowest +
           "。DAW では、この呼び出しのたびに、呼んだスレッドがそれだけ止まる";
}

std::string ui_thread_blocked_text(const SlowCalls& handlers, std::uint64_t dispatched) {
    std::string slowest;
    for (const SlowCall& c : handlers.slowest)
        slowest += (slowest.empty() ? "" : "、") + c.name + " " + std::to_string(c.ms) + " ミリ秒";
    return "エディターが UI スレッドを止めていた: ウィンドウの処理（タイマー・描画など）が 100 ミリ秒以上戻らなかったことが " +
           std::to_string(handlers.count) + " 回（処理したメッセージ " + std::to_string(dispatched) + " 個のうち）、合わせて " +
           std::to_string(handlers.total_ms) + " ミリ秒。長かったもの: " + slowest +
           "。どの処理も戻っていて、固まってはいない。DAW では、そのたびに画面と操作が止まる";
}

// ------------------------------------------------------------------ stops

std::string cut_by_time_text(std::string_view stop_message, const std::optional<std::string>& progress) {
    return std::string(stop_message) + "。" +
           (progress ? *progress : std::string("このテストは途中の区切りを知らせないので、どこまで進んだかは分からない")) +
           "。最後まで走らなかったので、判定していない（テスト 1 件の上限を長くすれば、最後まで走る）";
}


// -------------------------------------------------- our copy of the plug-in

std::string own_bundle_written_text(std::string_view change, std::string_view while_running) {
    return "プラグインが、自分のバンドルのファイルを書き換えた・消した（" + std::string(while_running) +
           "。AppContainer の外で動かした）: " + std::string(change) +
           "。インストールしたバンドルは、ふつう使う人には書き込めない（DAW では書けずに失敗し、管理者で動かせばインストールを壊す）";
}

}  // namespace quarnel::core
