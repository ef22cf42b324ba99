// The judge of the editor's drawing load: the CPU the editor uses while
// visible, hidden and minimised beyond what the instance uses without it,
// judged only from a figure known to read the CPU. It registers itself under
// its test id.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/attribution/attribution.h"
#include "core/judge/performance_judges.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

// A share of the processors busy outside the runner from which the PC is
// busy enough to give an editor's own ticks less often.
// The least CPU time the runner's known load must have used for the read-back
// to be judged: many steps of the platform's CPU-time clock.
constexpr std::uint64_t kCpuCheckMinUs = 100000;
// The least CPU the runner's own figure must have gained beyond the drawing
// thread while the runner drew with a software GL, for that GL's own threads
// to count as read: as many steps of the clock.
constexpr std::uint64_t kGlThreadsReadUs = 100000;

namespace {

// The most a microsecond figure and a count of the runner's readings may hold.
constexpr std::uint64_t kRenderMaxMicros = 4294967296000ull;
constexpr std::uint64_t kRenderMaxCount = 0x100000;

// The CPU a stretch used and how long it lasted, so that the same
// stretch measured twice is judged over both.
struct StretchSum {
    std::uint64_t cpu_us = 0, ms = 0;
    std::uint64_t rate() const { return ms == 0 ? 0 : cpu_us / ms; }
    StretchSum operator+(const StretchSum& o) const { return {cpu_us + o.cpu_us, ms + o.ms}; }
};
StretchSum stretch_sum(const TestCheckpoint& a, const TestCheckpoint& b) {
    const std::uint64_t d =
        a.cpu_time_us && b.cpu_time_us && *b.cpu_time_us > *a.cpu_time_us ? *b.cpu_time_us - *a.cpu_time_us : 0;
    return {d, b.at_ms > a.at_ms ? b.at_ms - a.at_ms : 0};
}

// The judged stretches of one round: visible, hidden, minimised.
struct RenderRound {
    StretchSum visible, hidden, minimized;
    RenderRound operator+(const RenderRound& o) const {
        return {visible + o.visible, hidden + o.hidden, minimized + o.minimized};
    }
};

// One source of CPU figures for the drawing load: the stretches' rates and
// the start-up note, read from one list of checkpoints. Where the runner
// measured the stretches once more ("again-" checkpoints), both rounds.
struct RenderFigures {
    bool complete = false;  // every stage has a CPU time
    std::uint64_t base = 0, visible = 0, hidden = 0, minimized = 0;
    std::string startup;
    std::optional<std::uint64_t> spin_read;  // CPU read between spin-start and spin-end
    RenderRound first;
    std::optional<RenderRound> again;  // every stage of the second round has a CPU time

    std::uint64_t excess(std::uint64_t v) const { return v > base ? v - base : 0; }
    // The figures judged: those of the rounds given, each stretch over all of them.
    void judge_rounds(const RenderRound& r) {
        visible = excess(r.visible.rate());
        hidden = excess(r.hidden.rate());
        minimized = excess(r.minimized.rate());
    }
    std::string round_text(const RenderRound& r) const {
        return "見えているとき " + tenths_text(excess(r.visible.rate())) + "%、隠れているとき " +
               tenths_text(excess(r.hidden.rate())) + "%、最小化のとき " + tenths_text(excess(r.minimized.rate())) + "%";
    }
};

// The round whose stages carry `prefix`, where each has a CPU time.
std::optional<RenderRound> render_round(const std::vector<TestCheckpoint>& checkpoints, const std::string& prefix,
                                        const TestCheckpoint*& opened) {
    static constexpr const char* kStages[] = {"opened", "visible", "hiding", "hidden", "minimizing", "minimized"};
    const TestCheckpoint* s[6];
    for (int i = 0; i < 6; ++i) {
        s[i] = find_checkpoint(checkpoints, prefix + kStages[i]);
        if (s[i] == nullptr || !s[i]->cpu_time_us) return std::nullopt;
    }
    opened = s[0];
    return RenderRound{stretch_sum(*s[0], *s[1]), stretch_sum(*s[2], *s[3]), stretch_sum(*s[4], *s[5])};
}

RenderFigures render_figures(const std::vector<TestCheckpoint>& checkpoints) {
    RenderFigures f;
    if (const TestCheckpoint *a = find_checkpoint(checkpoints, "spin-start"), *b = find_checkpoint(checkpoints, "spin-end");
        a != nullptr && b != nullptr && a->cpu_time_us && b->cpu_time_us)
        f.spin_read = *b->cpu_time_us > *a->cpu_time_us ? *b->cpu_time_us - *a->cpu_time_us : 0;
    const TestCheckpoint* start = find_checkpoint(checkpoints, "start");
    const TestCheckpoint* idle = find_checkpoint(checkpoints, "idle");
    if (start == nullptr || !start->cpu_time_us || idle == nullptr || !idle->cpu_time_us) return f;
    const TestCheckpoint* opened = nullptr;
    const std::optional<RenderRound> first = render_round(checkpoints, "", opened);
    if (!first) return f;
    f.complete = true;
    f.base = cpu_rate_between(*start, *idle);
    f.first = *first;
    f.judge_rounds(f.first);
    const TestCheckpoint* again_opened = nullptr;
    f.again = render_round(checkpoints, "again-", again_opened);
    const TestCheckpoint* attached_at = find_checkpoint(checkpoints, "attached");
    if (attached_at != nullptr && attached_at->cpu_time_us && attached_at->at_ms < opened->at_ms)
        f.startup = "。開いた直後の " + tenths_text((opened->at_ms - attached_at->at_ms + 50) / 100) + " 秒は " +
                    tenths_text(f.excess(cpu_rate_between(*attached_at, *opened))) +
                    "%（エディターが立ち上がる分。判定には入れず、そのあとの区切りで判定する）";
    return f;
}

// The runner's own readings of its process's CPU ("own_cpu"), as
// checkpoints of its own clock; the most processes descending from the
// runner at any of them. Absent or null: no readings.
bool read_own_cpu(FieldReader& reader, const Json& m, std::vector<TestCheckpoint>& points, std::uint64_t& descendants) {
    const Json* own = field_value(m, "own_cpu");
    if (own == nullptr || own->is_null()) return true;
    if (!own->is_object() || !read_array_field(reader, *own, "points", 64)) {
        if (reader.problem.empty()) reader.problem = "「own_cpu」がオブジェクトではない";
        return false;
    }
    for (const Json& p : *field_value(*own, "points")) {
        TestCheckpoint c;
        std::uint64_t cpu = 0, count = 0;
        if (!read_string_field(reader, p, "name", c.name) || !read_uint_field(reader, p, "at_ms", kRenderMaxMicros, c.at_ms) ||
            !read_uint_field(reader, p, "cpu_us", kRenderMaxMicros, cpu) ||
            !read_uint_field(reader, p, "descendants", kRenderMaxCount, count))
            return false;
        c.ok = true;
        c.cpu_time_us = cpu;
        descendants = std::max(descendants, count);
        points.push_back(std::move(c));
    }
    return true;
}

// Where the drawing's figures come from, and which of them is judged. A
// figure is judged only once it is known to be read: the runner spun a known
// load between two checkpoints, and the figure must hold most of it. The
// supervisor's figure (the runner and its child processes) comes first; where
// it does not read the load back, the runner's own figure of its process
// does. Older documents carry no such check.
struct RenderSources {
    RenderFigures supervisor;
    RenderFigures own;
    // The most processes descending from the runner at its own readings.
    std::uint64_t descendants = 0;
    // The runner's known load ("cpu_check"), when `checked`.
    std::uint64_t spun = 0;
    bool checked = false;
    // The figure judged is the runner's own.
    bool by_runner = false;
    const RenderFigures& used() const { return by_runner ? own : supervisor; }
    bool reads_back(const RenderFigures& f) const { return f.spin_read && *f.spin_read * 2 >= spun; }
};

// False with `reader.problem` set where the runner's readings or its check
// are malformed.
bool read_render_sources(FieldReader& reader, const Json& m, const std::vector<TestCheckpoint>& checkpoints,
                         RenderSources& s) {
    std::vector<TestCheckpoint> own_points;
    if (!read_own_cpu(reader, m, own_points, s.descendants)) return false;
    s.supervisor = render_figures(checkpoints);
    s.own = render_figures(own_points);
    if (const Json* check = field_value(m, "cpu_check"); check != nullptr && !check->is_null()) {
        if (!check->is_object() || !read_uint_field(reader, *check, "spin_cpu_us", 1099511627776ull, s.spun)) {
            if (reader.problem.empty()) reader.problem = "「cpu_check」がオブジェクトではない";
            return false;
        }
        s.checked = true;
    }
    const bool supervisor_reads = s.supervisor.complete && s.reads_back(s.supervisor);
    s.by_runner = s.checked && !supervisor_reads && s.own.complete && (s.reads_back(s.own) || !s.supervisor.complete);
    return true;
}

TestJudgement render_not_observed(const std::string& label) {
    return make_judgement(
        Verdict::not_run, "not_observed", label + "監視役が、CPU の時間を測れなかった区切りがあるので、描画の負荷を判定しない");
}

// An editor that draws through the GPU, or through a software GL whose
// own threads the figure may not count, shows only part of its drawing
// here: such a figure is named, never passed. A software GL's threads
// are counted where the runner's own drawing showed them in its figure.
struct GpuNote {
    // Empty where the editor showed no sign of drawing through the GPU.
    std::string text;
    bool gl_threads_read = false;
};
GpuNote gpu_note_of(const Json& m, bool by_runner) {
    GpuNote note;
    const Json* signs = field_value(m, "gpu_signs");
    if (signs == nullptr || !signs->is_array() || signs->empty()) return note;
    std::vector<std::string> texts;
    for (const Json& v : *signs)
        if (v.is_string()) texts.push_back(clip_for_message(v.get_ref<const std::string&>(), 256));
    note.text = "。エディターは GPU の口で描いている（" + join_first_texts(texts, 3) + "）";
    const Json* gl = field_value(m, "gl_renderer");
    bool software = false;
    std::string name;
    FieldReader optional;
    if (gl != nullptr && gl->is_object() && read_bool_field(optional, *gl, "software", software) &&
        read_string_field(optional, *gl, "name", name) && software) {
        note.text += "。この PC の OpenGL はソフトウェアで描く（" + clip_for_message(name, 128) + "）";
        std::uint64_t other = 0, drawn = 0;
        const Json* threads = field_value(*gl, "threads_check");
        const bool measured = by_runner && threads != nullptr && threads->is_object() &&
                              read_uint_field(optional, *threads, "other_threads_cpu_us", kRenderMaxMicros, other) &&
                              read_uint_field(optional, *threads, "drawing_ms", kRenderMaxMicros, drawn);
        note.gl_threads_read = measured && other >= kGlThreadsReadUs;
        if (note.gl_threads_read)
            note.text += "。その GL が自分で持つスレッドの CPU も、この数に入っている（実行役が自分で OpenGL で " +
                         std::to_string(drawn) + " ミリ秒描いたとき、描いたスレッドのほかに " +
                         std::to_string(other / 1000) + " ミリ秒を読めた）";
        else if (measured)
            note.text += "。その描画は GL が自分で持つスレッドで動くが、そのスレッドの CPU がこの数に入ることは確かめられなかった（実行役が自分で OpenGL で " +
                         std::to_string(drawn) + " ミリ秒描いたとき、描いたスレッドのほかに読めたのは " +
                         std::to_string(other / 1000) + " ミリ秒）";
        else if (by_runner)
            note.text += "。その描画は GL が自分で持つスレッドで動くが、そのスレッドの CPU がこの数に入るかは確かめられなかった";
        else
            note.text += "が、その描画は GL が自分で持つスレッドで動くので、この CPU の数に入らない";
    } else {
        note.text += "。GPU で描く分は、この CPU の数に入らない";
    }
    return note;
}

// Which drawing the figure holds, as measured: a software GL draws on
// the CPU, on threads of its own that the runner's own figure was seen
// to count; a GPU's own work is in no CPU figure.
std::string counted_text(bool by_runner, bool gl_threads_read) {
    return !by_runner ? std::string("%（監視役が OS から測った、実行役と子プロセスの CPU の時間。GPU で描く分とフレームの数は、外から見えないので数えない）")
        : gl_threads_read
            ? std::string("%（実行役が自分で読んだ、自分のプロセスの CPU の時間。子プロセスの分とフレームの数は数えない。GPU の代わりにソフトウェアの GL が CPU で描く分は、その GL 自身のスレッドの分も入る）")
            : std::string("%（実行役が自分で読んだ、自分のプロセスの CPU の時間。子プロセスの分と、GPU で描く分とフレームの数は数えない）");
}

// Whether the figure judged is known to read the CPU: where it is not, the
// judgement that leaves the drawing load unjudged; otherwise none, and
// `check_note` says how it was checked (nothing where the document carries no
// check). `body` and `gpu_note` are what was read, said beside the refusal.
std::optional<TestJudgement> read_back_refused(const RenderSources& s, const std::string& label, const std::string& body,
                                               const std::string& gpu_note, std::string& check_note) {
    if (!s.checked) return std::nullopt;
    const RenderFigures& used = s.used();
    const auto ms = [](std::uint64_t us) { return std::to_string(us / 1000); };
    if (s.spun < kCpuCheckMinUs)
        return make_judgement(Verdict::not_run, "cpu_unreadable",
                              label + "CPU を読めるかを確かめられなかった（確かめの負荷が " + ms(s.spun) +
                                  " ミリ秒ぶんしか回らなかった。PC が混んでいる）ので、描画の負荷は判定しない。測った数: " +
                                  body + gpu_note);
    if (!used.spin_read) return render_not_observed(label);
    if (!s.reads_back(used)) {
        std::string own_read;
        if (s.own.spin_read) own_read = "、実行役が自分のプロセスの CPU として読めたのは " + ms(*s.own.spin_read) + " ミリ秒";
        return make_judgement(Verdict::not_run, "cpu_unreadable",
                              label + "CPU を読めない（実行役が自分で CPU を " + ms(s.spun) + " ミリ秒使ったのに、" +
                                  (s.supervisor.spin_read ? "監視役が OS から読めたのは " + ms(*s.supervisor.spin_read) + " ミリ秒"
                                                        : std::string("監視役は CPU の時間を測れなかった")) +
                                  own_read + "）ので、描画の負荷は判定しない。読めた数: " + body + gpu_note);
    }
    const std::string read = "実行役が回した " + ms(s.spun) + " ミリ秒のうち " + ms(std::min(*used.spin_read, s.spun)) +
                             " ミリ秒を読めた";
    if (!s.by_runner) {
        check_note = "。CPU の読み取りは確かめた（" + read + "）";
    } else {
        const std::string why =
            !s.supervisor.spin_read ? std::string("監視役は CPU の時間を測れなかったので")
            : s.reads_back(s.supervisor)
                ? std::string("監視役が CPU の時間を測れなかった区切りがあるので")
                : "監視役が OS から読めたのは、実行役が回した " + ms(s.spun) + " ミリ秒のうち " +
                      ms(*s.supervisor.spin_read) + " ミリ秒だけだったので";
        check_note = "。CPU は、" + why + "、実行役が自分のプロセスの CPU として読んだ。CPU の読み取りは確かめた（" + read + "）";
    }
    return std::nullopt;
}

// A busy PC gives an editor that draws on ticks of its own fewer of
// them, and its figure reads lighter than on a quiet PC: a pass says the
// load its figure was taken at, and near its line on a PC busy outside
// the runner (or of a load that could not be split) says that the
// figure may be low.
std::string visible_load_note(const Json& m, std::uint64_t visible, const Thresholds& thresholds) {
    const StretchLoad visible_load = load_over(m, LoadStretch::visible);
    std::string load_note = "（" + load_text(visible_load) + "）";
    if (visible * 2 >= thresholds.render_heavy_pct * 10 && pc_busy_outside(visible_load))
        load_note += "。見えているときの CPU は目安の半分を超えていて、" + busy_outside_words(visible_load) +
                     "。混んだ PC では、自分の間隔で描くエディターは描く回数が減って軽く読めるので、静かな PC でも確かめるとよい";
    return load_note;
}

// The words of why the runner measured every stretch again, from the
// reasons it wrote; empty where it wrote none it knows.
std::string again_reasons_text(const Json& again, const Thresholds& thresholds) {
    std::vector<std::string> said;
    if (const Json* reasons = field_value(again, "reasons"); reasons != nullptr && reasons->is_array())
        for (const Json& r : *reasons) {
            if (!r.is_string()) continue;
            const std::string& code = r.get_ref<const std::string&>();
            if (code == "near_line")
                said.push_back("1 回目の隠れている・最小化のときの数が目安（" + std::to_string(thresholds.render_hidden_pct) +
                               "%）の近くだった");
            else if (code == "figure_unread")
                said.push_back("実行役が自分でその数を読めず、目安の近くかどうかを決められなかった");
            else if (code == "busy_pc")
                said.push_back("PC の負荷で、描く分が隠れるかもしれなかった");
        }
    if (said.empty()) return {};
    std::string text = said.front();
    for (std::size_t i = 1; i < said.size(); ++i) text += (i + 1 == said.size() ? "ことと、" : "こと、") + said[i];
    return text + (said.size() > 1 ? "ことから、" : "ので、");
}

// Which rounds the figures judged come from, and what is said of it: where
// the runner measured again, both rounds over all their time, or the second
// alone where only the first was taken on a PC whose load could hide the
// drawing; and, where a round judged was taken on such a PC, that the
// verdict rests on its figure. Documents that carry no load of the hidden
// stretches say neither.
struct RoundsJudged {
    std::string again_note;
    std::string busy_note;
};
RoundsJudged judge_rounds(const Json& m, RenderFigures& f, const Thresholds& thresholds) {
    RoundsJudged out;
    const StretchLoad first_load = load_over(m, LoadStretch::hidden);
    const bool first_hides = field_value(m, "hidden_load") != nullptr && load_can_hide_drawing(first_load);
    const Json* again = field_value(m, "measured_again");
    if (again == nullptr || !again->is_object() || !f.again) {
        if (first_hides) out.busy_note = drawing_figure_on_busy_pc_text(first_load);
        return out;
    }
    const StretchLoad again_load = load_over(*again, LoadStretch::hidden);
    const bool again_hides = load_can_hide_drawing(again_load);
    const bool second_alone = first_hides && !again_hides;
    f.judge_rounds(second_alone ? *f.again : f.first + *f.again);
    out.again_note = "。" + again_reasons_text(*again, thresholds) +
                     "エディターをもう一度見せてから、どの区切りも測り直した（1 回目: " + f.round_text(f.first) +
                     "。2 回目: " + f.round_text(*f.again) + "）。" +
                     (second_alone ? drawing_judged_on_second_round_text() : std::string("2 回を合わせた数で判定する"));
    if (again_hides) out.busy_note = drawing_figure_on_busy_pc_text(again_load);
    return out;
}

}  // namespace

static TestJudgement ui_render_load_judged(const Json& m, const Thresholds& thresholds,
                                           const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    bool attached = false;
    if (!read_bool_field(reader, m, "attached", attached)) return make_runner_error_judgement(reader.problem);
    if (!attached)
        return make_judgement(Verdict::fail, "editor_attach_failed", label + "エディターを、Quarnel のウィンドウにつなげなかった");
    RenderSources sources;
    if (!read_render_sources(reader, m, checkpoints, sources)) return make_runner_error_judgement(reader.problem);
    RenderFigures used = sources.used();
    if (!used.complete) return render_not_observed(label);
    const RoundsJudged rounds = judge_rounds(m, used, thresholds);
    const GpuNote gpu = gpu_note_of(m, sources.by_runner);
    const std::string& gpu_note = gpu.text;
    const std::string body =
        "CPU（1 コアに対して。エディターなしのとき " + tenths_text(used.base) + "% との差）: 見えているとき " +
        tenths_text(used.visible) + "%、隠れているとき " + tenths_text(used.hidden) + "%、最小化のとき " +
        tenths_text(used.minimized) + counted_text(sources.by_runner, gpu.gl_threads_read) + used.startup +
        rounds.again_note;
    const std::string summary = label + body;
    // The runner's own figure leaves out the processes that descend from it.
    const std::string children = sources.by_runner && sources.descendants > 0
                                     ? "。実行役から生まれたプロセスが " + std::to_string(sources.descendants) +
                                           " 個あった。その CPU は、この数に入らない"
                                     : std::string();
    std::string check_note;
    if (std::optional<TestJudgement> refused = read_back_refused(sources, label, body, gpu_note, check_note))
        return *refused;
    const std::uint64_t h = std::max(used.hidden, used.minimized);
    FindingList findings;
    if (h > thresholds.render_hidden_pct * 10 && h * 100 > used.visible * thresholds.render_hidden_ratio_pct)
        findings.add("render_while_hidden", "隠れている・最小化のときも描き続けている（目安: " +
                                                std::to_string(thresholds.render_hidden_pct) + "% を超えて、見えているときの " +
                                                std::to_string(thresholds.render_hidden_ratio_pct) + "% も超えたら）");
    if (used.visible > thresholds.render_heavy_pct * 10)
        findings.add("render_heavy",
                     "見えているときの描画が重い（目安 " + std::to_string(thresholds.render_heavy_pct) + "% 以内）");
    if (!findings.texts.empty()) {
        std::string text = summary;
        for (const auto& f : findings.texts) text += "。" + f;
        return make_judgement(Verdict::warn, findings.code,
                              text + check_note + gpu_note + children + rounds.busy_note + "（時間で決まる判定）");
    }
    if ((!gpu_note.empty() && !gpu.gl_threads_read) || !children.empty())
        return make_judgement(Verdict::not_run, "drawing_cpu_unreadable",
                              summary + check_note + gpu_note + children + "。描画の CPU を読めないので、描画の負荷は判定しない");
    return make_judgement(Verdict::pass, "ok",
                          summary + check_note + gpu_note + "。描画の負荷は目安以内" +
                              visible_load_note(m, used.visible, thresholds) + rounds.busy_note + "（時間で決まる判定）");
}
const JudgeRegistration judge_ui_render_load{test_id::kUiRenderLoad,
    [](const JudgeInput& in) { return ui_render_load_judged(in.m, in.th, in.checkpoints); }};

}  // namespace quarnel::core
