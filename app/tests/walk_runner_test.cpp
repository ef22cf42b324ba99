// The program as a user drives it, in the real window under Xvfb with the
// real App, core and runner: a run stored by quarnel-cli first, then the
// path typed on the home screen, the failed contained scan and the rescan
// outside after consent, a run stopped through the stop dialog, a finished
// run, the history's comparison of two runs and the stored run's evidence
// with its editor screenshot in the viewer. Every step waits on the screen
// model with deadlines far longer than the work, and keeps a screenshot.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/app.h"
#include "app/tests/window_walk.h"
#include "app/tests/wrap_checks.h"
#include "cli/tests/cli_test_support.h"
#include "core/catalogue/catalogue_ids.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "ui/flow/flow.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/run_digest.h"
#include "ui/results/run_summaries.h"
#include "ui/results/sheet_rows.h"
#include "ui/widgets/pipeline_step.h"
#include "ui/widgets/text_fit.h"
#include "ui/view/value_readers.h"
#include "ui/view/window_words.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

const std::string kGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";

// The PC's free memory as this process reads it, lowered on demand: the
// guard's check before a runner starts, and its watch while one runs, then
// see a PC short of memory, as the App and the core of this process read it
// through the system's own call. The test's executable imports
// GlobalMemoryStatusEx; its import slot is pointed once at a stand-in that
// takes the real figures and, while `g_memory_low` is set, reports 256 MiB
// free.
std::atomic<bool> g_memory_low{false};
using MemoryStatusCall = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
MemoryStatusCall g_real_memory_status = nullptr;

BOOL WINAPI lowered_memory_status(LPMEMORYSTATUSEX status) {
    const BOOL ok = g_real_memory_status(status);
    if (ok && g_memory_low) status->ullAvailPhys = std::min<DWORDLONG>(status->ullAvailPhys, 256ull << 20);
    return ok;
}

bool lower_memory_on_demand() {
    if (g_real_memory_status) return true;
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0 || !d->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "GlobalMemoryStatusEx") != 0) continue;
            DWORD was = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) return false;
            g_real_memory_status = reinterpret_cast<MemoryStatusCall>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&lowered_memory_status);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return true;
        }
    }
    return false;
}
// One class of it writes through a null pointer in process: its runner crashes.
const std::string kProcessFaults = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\ProcessFaults.vst3";
const std::string kNullWriteClass = "51A7F0000000000000000000000000CF";
// An editor that hangs in IPlugView::removed: the editor's opening test,
// which answers to no sheet id, hangs.
const std::string kHangsInRemoved = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorHangsInRemoved.vst3";
// Two classes that crash with an access violation in every process call and
// a third whose process never returns.
const std::string kCrashesAndHang = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelCrashesAndHang.vst3";
constexpr int kRunWait = 600000;  // a whole run or scan on a busy machine

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Opens the plug-in as a new user does: the paste row of the home screen,
// the path typed into it and Enter (for a folder, then the bundle chosen on
// the folder card); then the contained scan fails (no AppContainer here) and
// the rescan outside runs after the consent tick. `before_rescan` runs just
// before the rescan is asked; with `rescan_loads` false the rescan is only
// waited for, not expected to load.
void take_in(Walk& w, const std::string& tag, const std::string& typed, const std::string& candidate = {},
             std::function<void()> before_rescan = {}, bool rescan_loads = true) {
    ui::Model* m = &w.model();
    w.click("ホーム");
    w.until("home for the paste row", [m] { return m->screen == ui::ModelScreen::home; });
    w.then([&w, m] {
        if (!m->paste_open) w.click_now("パスを貼り付ける");
    });
    w.until("no paste field", [&w] { return w.rect("##paste") != nullptr; });
    w.click("##paste");
    w.wait(3);
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.wait(3);
    w.then([&w, typed] { type_text(w.window(), wide(typed)); });
    w.until("the typed path did not arrive", [m, typed] { return m->paste_path == typed; });
    w.then([&w] { press_key(w.window(), VK_RETURN); });
    w.until(tag + ": no intake of the typed path", [m, typed] {
        return m->intake && m->intake->input == typed && m->screen == ui::ModelScreen::plan;
    });
    if (!candidate.empty()) {
        w.until(tag + ": no folder card", [&w, m, candidate] {
            return m->intake->folder && m->intake->folder->size() == 2 && w.rect(candidate);
        });
        w.check(tag + "-folder", candidate);
        w.click(candidate);
        w.until(tag + ": the chosen bundle was not taken in", [m, typed] {
            return m->intake && !m->intake->folder && m->intake->input != typed;
        });
    }
    // While the scans run, the class list's note says what is done and
    // where: on a PC without AppContainer (Wine) no note drawn says that the
    // plug-in loads, or loaded, inside.
    auto inside_said = std::make_shared<std::string>();
    auto watch_note = [&w, m, inside_said] {
        if (!m->features.known || m->features.app_container || !inside_said->empty()) return;
        for (const ui::ItemRect& r : w.rects)
            if (r.id.starts_with("text:スキャン") && r.id.find("閉じ込めの中で読み込ん") != std::string::npos)
                *inside_said = r.id;
    };
    w.until(tag + ": the contained scan did not end", [m, watch_note] {
        watch_note();
        return m->scan && m->scan->status != "ok" && !m->busy;
    }, kRunWait);
    const std::string rescan_tick = "内容を読み、このプラグインを信頼できると判断しました##rescan";
    const std::string rescan_button = "閉じ込めの外でスキャンし直す";
    // What the plan waits for, the consent, is in view as the plan asks for
    // it (at the window's first size, 1440 x 900), without scrolling.
    w.then([&w, m, tag] {
        if (!ui::awaiting_outside_consent(*m))
            w.failures.push_back(tag + ": the plan does not wait for the consent to scan outside");
    });
    w.in_view(tag + ": the consent and its rescan button are not in view", {"consent-box", rescan_tick, rescan_button});
    w.check(tag + "-failed-scan", rescan_tick);
    w.click(rescan_tick);
    w.until(tag + ": the consent tick did not take", [m] { return m->rescan_consent; });
    w.reach(rescan_button);
    if (before_rescan) w.then(before_rescan);
    w.click(rescan_button);
    if (rescan_loads)
        w.until(tag + ": the rescan outside did not succeed", [m, watch_note] {
            watch_note();
            return m->scan && m->scan->status == "ok";
        }, kRunWait);
    else
        w.until(tag + ": the rescan outside did not end", [m, watch_note] {
            watch_note();
            return m->scan && !m->scan->contained && !m->busy;
        }, kRunWait);
    w.then([&w, m, tag, inside_said] {
        // The rescan's consent carries over to the run, as the screen says.
        if (!m->run_form.uncontained || !m->run_form.consent)
            w.failures.push_back(tag + ": the run is not set to go outside with consent");
        if (!inside_said->empty())
            w.failures.push_back(tag + ": a scan on this PC without AppContainer was said to load inside: " + *inside_said);
    });
}

// The verdict counts the result screen shows, read from the badges it drew
// ("count:不合格 1"), by verdict key.
std::map<std::string, std::int64_t> shown_counts(const Walk& w) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"合格", "pass"}, {"不合格", "fail"}, {"落ちた・固まった", "crashed"},
        {"警告", "warn"}, {"参考", "reference"}, {"未実施", "not_run"}};
    std::map<std::string, std::int64_t> counts;
    for (const auto& r : w.rects) {
        if (!r.id.starts_with("count:")) continue;
        const std::string label = r.id.substr(6);
        const auto space = label.rfind(' ');
        if (space == std::string::npos) continue;
        for (const auto& [word, key] : kWords)
            if (label.substr(0, space) == word) counts[key] = std::stoll(label.substr(space + 1));
    }
    return counts;
}

// What the result screen shows of the run now open: its counts, its exit
// code and whether its result step carries the failure mark.
struct Shown {
    std::map<std::string, std::int64_t> counts;
    std::int64_t exit_code = -1;
    std::int32_t result_step = -1;
};

Shown shown_run(const Walk& w, ui::Model* m) {
    Shown s;
    s.counts = shown_counts(w);
    s.exit_code = m->document->document.exit_code;
    s.result_step = ui::document_pipeline(m->document->document)[4].state;
    return s;
}

std::map<std::string, std::int64_t> tally_counts(const ui::VerdictTally& t) {
    return {{"pass", t.pass}, {"fail", t.fail},           {"crashed", t.crashed},
            {"warn", t.warn}, {"reference", t.reference}, {"not_run", t.not_run}};
}

std::string counts_text(const std::map<std::string, std::int64_t>& counts) {
    std::string out;
    for (const auto& [key, n] : counts) out += key + " " + std::to_string(n) + " ";
    return out;
}

// What a run showed on its way, before its result opened: the running
// page's count of the sheet ids so far as the run's messages last left it,
// the finished view's count of the run's end, whether the side panel drew
// the counts it held, the static check's step, and the run step's words as
// the running page or the finished view last had them.
struct Seen {
    std::map<std::string, std::int64_t> running, finished;
    bool drawn = false;
    std::int32_t check_step = -1;
    std::string run_step;
};

// Follows the messages of the run that `following` names: what the running
// page and the finished view take from them. (The result of a short run may
// replace the finished view before a frame shows it; the messages still
// say what it held.)
void watch_run_messages(Walk& w, const std::shared_ptr<std::shared_ptr<Seen>>& following) {
    w.on_message = [following](const std::string& text) {
        const std::shared_ptr<Seen> seen = *following;
        if (!seen) return;
        ui::Model scratch;
        scratch.run = ui::starting_run_view(scratch, {});
        if (!ui::apply_message(scratch, text) || !scratch.run) return;
        if (scratch.run->sheet_tally) seen->running = tally_counts(*scratch.run->sheet_tally);
        if (scratch.run->outcome) seen->finished = tally_counts(ui::sheet_tally(*scratch.run));
    };
}

// Waits until `done` (the run's result is open), noting on every frame the
// static check's step and whether the side panel drew what the run held.
void follow_run(Walk& w, const std::string& what, const std::shared_ptr<Seen>& seen, std::function<bool()> done) {
    ui::Model* m = &w.model();
    w.until(what, [&w, m, seen, done = std::move(done)] {
        if (m->run) seen->run_step = ui::run_pipeline(*m->run)[3].detail;
        if (m->run && m->run->sheet_tally && !m->run->outcome) {
            seen->check_step = ui::run_pipeline(*m->run)[1].state;
            if (m->screen == ui::ModelScreen::running && w.rect("h2:いまの判定")) {
                // The side panel shows pass and what is not 0.
                const std::map<std::string, std::int64_t> held = tally_counts(*m->run->sheet_tally);
                std::map<std::string, std::int64_t> drawn = shown_counts(w);
                for (const auto& [key, n] : held) drawn.emplace(key, 0);
                seen->drawn = seen->drawn || drawn == held;
            }
        }
        return done();
    }, kRunWait);
}

// The running page, the finished view and the result count one run alike:
// the result's badges are the finished view's counts, and, for a run that
// was not stopped, those of the running page as it last stood; the side
// panel drew what it held.
void compare_with_running(Walk& w, const std::string& tag, const Seen& seen, const Shown& shown, bool stopped) {
    if (seen.finished != shown.counts)
        w.failures.push_back(tag + ": the finished view counts " + counts_text(seen.finished) + ", the result " +
                             counts_text(shown.counts));
    if (!stopped && seen.running != shown.counts)
        w.failures.push_back(tag + ": the running page counted " + counts_text(seen.running) + ", the result " +
                             counts_text(shown.counts));
    if (!seen.drawn) w.failures.push_back(tag + ": the running page never drew the sheet counts it held");
}

// Every badge of the result is a chip of the table the result opens on, and
// the chip lists exactly the rows its badge counts: clicked through the
// window, each keeps as many rows as its badge says (none for a badge of 0),
// and every row it draws has its verdict.
void check_chips(Walk& w, const std::string& tag, std::function<std::map<std::string, std::int64_t>()> counts_of) {
    ui::Model* m = &w.model();
    static const std::pair<const char*, const char*> kChips[] = {
        {"fail", "✕ 不合格"}, {"crashed", "‼ 落ちた"}, {"warn", "▲ 警告"}, {"reference", "ⓘ 参考"}};
    w.then([&w, m, tag] {
        if (m->document->sheet_mode != "sheet")
            w.failures.push_back(tag + ": the result opened on " + m->document->sheet_mode + ", not on what its badges count");
    });
    for (const auto& [verdict, chip] : kChips) {
        const std::string key = verdict, label = chip;
        w.reach(label);
        w.click_until(label, tag + ": the chip " + label + " did not take",
                      [m, key] { return m->document->verdict_filter == key; });
        w.wait(4);
        w.then([&w, m, tag, key, label, counts_of] {
            const std::map<std::string, std::int64_t> counts = counts_of();
            const auto it = counts.find(key);
            const std::int64_t n = it == counts.end() ? -1 : it->second;
            const auto rows = ui::visible_sheet_rows(*m->document);
            if (static_cast<std::int64_t>(rows.size()) != n)
                w.failures.push_back(tag + ": the chip " + label + " keeps " + std::to_string(rows.size()) +
                                     " rows, its badge counts " + std::to_string(n));
            std::size_t drawn = 0;
            for (const auto& r : w.rects) {
                if (!r.id.starts_with("sheet-row:")) continue;
                ++drawn;
                if (!r.id.starts_with("sheet-row:" + key + ":"))
                    w.failures.push_back(tag + ": the chip " + label + " shows " + r.id);
            }
            if (n > 0 && drawn == 0) w.failures.push_back(tag + ": the chip " + label + " shows no row");
            if (n > 0) w.shot(tag + "-chip-" + key);
        });
    }
    w.reach("全部");
    w.click_until("全部", tag + ": the chip 全部 did not take", [m] { return m->document->verdict_filter == "all"; });
}

// The HTML report's head of a stored run, exported by quarnel-cli, and the
// counts its badges give ("不合格 <b>1</b>"), by verdict key.
struct HtmlHead {
    std::string text;
    std::map<std::string, std::int64_t> counts;
};

HtmlHead html_head(const std::string& data, const std::string& run_id) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"合格", "pass"}, {"不合格", "fail"}, {"落ちた・固まった", "crashed"},
        {"警告", "warn"}, {"参考", "reference"}, {"未実施", "not_run"}};
    const std::string path = data + "\\report-" + run_id + ".html";
    cli::run_cli({"export", run_id, "--format", "html", "--out", path, "--data-dir", data}, "walk-html-" + run_id);
    std::ifstream in(path, std::ios::binary);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HtmlHead head;
    head.text = report.substr(0, report.find("<h2>実行のこと</h2>"));
    const std::size_t from = head.text.find("<div class=\"counts\">");
    const std::string counts = from == std::string::npos ? std::string() : head.text.substr(from, head.text.find("</div>", from) - from);
    for (const auto& [word, key] : kWords) {
        const std::string marked = "</span>" + std::string(word) + " <b>";
        const std::size_t at = counts.find(marked);
        if (at != std::string::npos) head.counts[key] = std::stoll(counts.substr(at + marked.size()));
    }
    return head;
}

// The counts of `quarnel-cli history` and of the HTML report's head for each
// shown run must be the screen's, and so must the exit code; a failed run's
// result step has the failure mark and a stopped run's never a tick.
void compare_with_history(Walk& w, const std::string& data, const std::map<std::string, Shown>& shown) {
    const cli::Outcome listed = cli::run_cli({"history", "--json", "--data-dir", data}, "walk-history");
    const auto doc = json::parse(listed.out);
    if (!doc || !doc->is_object()) {
        w.failures.push_back("quarnel-cli history gave no list: " + listed.err);
        return;
    }
    for (const auto& [id, s] : shown) {
        const json::Json* found = nullptr;
        for (const auto& run : (*doc)["runs"])
            if (run.value("id", std::string()) == id) found = &run;
        if (!found) {
            w.failures.push_back("quarnel-cli history does not list " + id);
            continue;
        }
        for (const char* key : {"pass", "fail", "crashed", "warn", "reference", "not_run"}) {
            const std::int64_t listed_count = (*found)["counts"].value(key, std::int64_t{-1});
            const auto on_screen = s.counts.find(key);
            if (on_screen == s.counts.end() || on_screen->second != listed_count)
                w.failures.push_back(id + ": the screen shows " + key + " " +
                                     (on_screen == s.counts.end() ? std::string("nothing")
                                                                  : std::to_string(on_screen->second)) +
                                     ", quarnel-cli history " + std::to_string(listed_count));
        }
        if ((*found).value("exit_code", std::int64_t{-1}) != s.exit_code)
            w.failures.push_back(id + ": exit code " + std::to_string(s.exit_code) + " on the screen, " +
                                 std::to_string((*found).value("exit_code", std::int64_t{-1})) + " in the history");
        const bool failed = (*found)["counts"].value("fail", 0) + (*found)["counts"].value("crashed", 0) > 0;
        if (failed && s.result_step != ui::widgets::pipeline_failed)
            w.failures.push_back(id + ": a failed run's result step has no failure mark");
        if ((*found).value("cancelled", false) && s.result_step == ui::widgets::pipeline_done)
            w.failures.push_back(id + ": a stopped run's result step has the tick");
        const HtmlHead head = html_head(data, id);
        if (head.counts != s.counts)
            w.failures.push_back(id + ": the HTML report's head counts " + counts_text(head.counts) + ", the screen " +
                                 counts_text(s.counts));
        if ((*found).value("cancelled", false) && head.text.find("使う人が途中で止めた実行です") == std::string::npos)
            w.failures.push_back(id + ": the HTML report's head does not say the run was stopped");
    }
    // The console listing names a stopped run as stopped, not only by its
    // exit code.
    const cli::Outcome text = cli::run_cli({"history", "--data-dir", data}, "walk-history-text");
    for (const auto& run : (*doc)["runs"]) {
        const std::string id = run.value("id", std::string());
        const std::size_t at = text.out.find(id + "  ");
        const std::size_t end = at == std::string::npos ? at : text.out.find('\n', text.out.find('\n', at) + 1);
        const std::string rows = at == std::string::npos ? std::string() : text.out.substr(at, end - at);
        if (run.value("cancelled", false) != (rows.find("（途中で止めた）") != std::string::npos))
            w.failures.push_back(id + ": quarnel-cli history lists it as " + rows);
    }
}

// The automatic setup offer of a first start, put off with Escape.
void put_off_setup_offer(Walk& w) {
    ui::Model* m = &w.model();
    w.until("no setup answer", [m] { return m->setup.has_value(); });
    w.wait(3);
    w.then([&w, m] {
        if (!m->dialogs.empty()) {
            w.shot("setup-offer");
            press_key(w.window(), VK_ESCAPE);
        }
    });
    w.until("the setup offer stayed", [m] { return m->dialogs.empty(); });
}

// Narrows the plan to one test through the window's filter field: one
// entry for each of the `classes` audio classes the plan takes.
void only_test(Walk& w, const std::string& test, std::function<bool()> also = [] { return true; },
               std::int64_t classes = 1) {
    ui::Model* m = &w.model();
    w.reach("##only");
    w.click("##only");
    w.wait(3);
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.then([&w, test] { type_text(w.window(), std::wstring(test.begin(), test.end())); });
    w.until("the filter did not narrow the plan to " + test, [m, test, also, classes] {
        return m->run_form.only == test && m->estimate && m->estimate->tests == classes && also();
    }, kRunWait);
}

// Opens `bundle` as take_in does, with a test limit of 10 s instead of a
// minute from a profile the run takes, so that a hang is caught soon.
void take_in_with_short_limit(Walk& w, const std::string& name, const std::string& bundle) {
    ui::Model* m = &w.model();
    const std::string profile = test_tmp(name + "-profile.json");
    {
        std::ofstream out(profile, std::ios::binary | std::ios::trunc);
        out << R"({"schema":"quarnel.profile/1","name":")" << name << R"(","limits":{"test_limit_ms":10000}})";
        EXPECT_TRUE(out.good());
    }
    take_in(w, name + "-plan", bundle);
    w.then([m, profile, name] {
        m->run_form.profile = ui::PickedProfile{profile, name + "-profile.json", "", name};
        m->schedule_estimate();
    });
}

// Starts the planned run and waits for its result, following what the
// running page and the finished view showed of it on the way. With
// `stop_dialog_left_open`, the stop dialog is opened once the run goes and
// left unanswered until the run ends.
std::shared_ptr<Seen> start_and_follow_run(Walk& w, const std::string& what, bool stop_dialog_left_open = false) {
    ui::Model* m = &w.model();
    auto seen = std::make_shared<Seen>();
    auto following = std::make_shared<std::shared_ptr<Seen>>();
    watch_run_messages(w, following);
    w.reach("テストを始める");
    w.then([following, seen] { *following = seen; });
    w.click("テストを始める");
    if (stop_dialog_left_open) {
        w.until("the run did not start", [m] { return m->run && m->run->running; }, kRunWait);
        w.click_until("■ 止める", "no stop dialog while the run went",
                      [m] { return !m->dialogs.empty() || !m->run || !m->run->running; });
        w.then([&w, m] {
            if (m->dialogs.empty()) w.failures.push_back("the run ended before its stop dialog opened");
        });
        w.check("walk-stop-dialog-left-open", "dialog-title");
    }
    follow_run(w, what, seen, [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; });
    return seen;
}

// The stop dialog left open while the run ended has gone, and the run's
// result says that the run ended before the stop was asked.
void check_ended_before_stop(Walk& w, const std::string& tag) {
    ui::Model* m = &w.model();
    const std::string word = "止める前に、実行が終わりました（止めてはいません）。";
    w.until(tag + ": the result does not show that the run ended before the stop", [&w, m, word] {
        return m->dialogs.empty() && m->notice && m->notice->text == word &&
               w.rect("text:" + ui::widgets::shorten_text(word, 24)) != nullptr;
    });
    w.then([&w, m, tag] {
        if (ui::tally_document(m->document->document).cancelled != 0)
            w.failures.push_back(tag + ": the run left under the stop dialog was stopped");
    });
}

// The pipeline of the run now open names its stops: the run step marked
// failed with `run_word` after its count, the result step with
// `result_word`, and the words drawn.
void check_pipeline_stops(Walk& w, const std::string& tag, const std::string& run_word, const std::string& result_word) {
    ui::Model* m = &w.model();
    w.then([&w, m, tag, run_word, result_word] {
        const auto steps = ui::document_pipeline(m->document->document);
        const ui::widgets::PipelineStep& step = steps[3];
        if (step.state != ui::widgets::pipeline_failed || step.detail.find("、" + run_word) == std::string::npos)
            w.failures.push_back(tag + ": the pipeline's run step reads " + step.detail + " (state " +
                                 std::to_string(step.state) + ")");
        if (steps[4].detail.find(result_word) != 0)
            w.failures.push_back(tag + ": the pipeline's result step reads " + steps[4].detail);
        const std::string word = run_word.substr(0, run_word.rfind(' '));
        if (!w.rect("text:" + ui::widgets::shorten_text(step.detail, 24)) &&
            !std::any_of(w.rects.begin(), w.rects.end(),
                         [&](const ui::ItemRect& r) { return r.id.starts_with("text:") && r.id.find(word) != std::string::npos; }))
            w.failures.push_back(tag + ": the pipeline does not show " + word);
    });
}

// Home, the side bar and History's row name the stops of the run `run_id`
// with `mark` exactly, and History's row counts what the result showed.
void check_marks_on_home_and_history(Walk& w, const std::string& tag, const std::string& run_id,
                                     const std::string& mark, const Shown& shown) {
    ui::Model* m = &w.model();
    w.click("ホーム");
    w.until(tag + ": the run is not on the home screen as " + mark, [&w, m, &run_id, mark] {
        return m->screen == ui::ModelScreen::home && w.rect("mark:" + run_id + ":" + mark);
    });
    w.check(tag + "-home", "drop");
    w.then([&w, m, &run_id, tag, mark] {
        // Home's recent runs cut no cell, and the side bar keeps each run's
        // time (what tells runs of one day apart).
        for (const ui::ItemRect& r : w.rects)
            if (r.id.starts_with("clip:")) w.failures.push_back(tag + ": Home draws cut: " + r.id.substr(5));
        for (const std::string& f : wrap_faults(w.rects)) w.failures.push_back(tag + ": Home: " + f);
        for (std::size_t i = 0; i < m->recent.size() && i < 3; ++i) {
            const std::string stamp = ui::short_timestamp(m->recent[i].started_at);
            if (stamp.size() != 16) {
                w.failures.push_back(tag + ": a recent run started at " + m->recent[i].started_at);
                continue;
            }
            const std::string time = stamp.substr(11);
            const bool shown = std::any_of(w.rects.begin(), w.rects.end(), [&](const ui::ItemRect& r) {
                return r.x < 232 && r.id.starts_with("text:") && r.id.find(time) != std::string::npos;
            });
            if (!shown) w.failures.push_back(tag + ": the side bar does not show the time " + time + " of a recent run");
        }
        bool listed = false;
        for (const ui::RecentRun& run : m->recent)
            if (run.id == run_id) {
                listed = true;
                if (ui::run_counts_text(run).find("、" + mark) == std::string::npos)
                    w.failures.push_back(tag + ": the side bar says " + ui::run_counts_text(run));
            }
        if (!listed) w.failures.push_back(tag + ": the side bar does not list the run");
    });
    w.click("履歴");
    w.until(tag + ": the history did not load",
            [m] { return m->history && m->history->loaded && m->history->runs.size() == 1; }, kRunWait);
    w.until(tag + ": the history's row does not say " + mark, [&w, mark] { return w.rect("badge:" + mark) != nullptr; });
    w.check(tag + "-history", "h2:runs");
    w.then([&w, m, &shown, tag] {
        const auto& counts = m->history->runs[0]["counts"];
        for (const auto& [key, n] : shown.counts)
            if (counts.value(key, std::int64_t{0}) != n)
                w.failures.push_back(tag + ": the history counts " + key + " " +
                                     std::to_string(counts.value(key, std::int64_t{0})) + ", the result " + std::to_string(n));
    });
}

// Sets the window's UI scale as the system does when the DPI changes, at a
// client of 1440 x 900 scaled, and waits until the frames are drawn at it.
// (A screen smaller than that holds the window at what it can show: at
// scale 2 on this desktop of 1920 x 1080 about the smallest window, 1280 x
// 720 scaled.)
void set_scale(Walk& w, float scale) {
    w.then([&w, scale] {
        const UINT dpi = static_cast<UINT>(96 * scale);
        RECT r{0, 0, static_cast<LONG>(1440 * scale), static_cast<LONG>(900 * scale)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        RECT suggested{0, 0, r.right - r.left, r.bottom - r.top};
        SendMessageW(w.window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    });
    w.until("the window did not take the scale " + std::to_string(scale), [&w, scale] {
        RECT client{};
        GetClientRect(w.window(), &client);
        return w.host->ui_scale() == scale && client.right >= 1280 * scale - 4 && client.right <= 1440 * scale + 4;
    });
    w.wait(6);  // the cards settle at the new size
}

// Sets the window's client area to `width` x `height` at the scale it has
// (the smallest the program allows is 1280 x 720) and waits until the
// frames are drawn at that size.
void set_client_size(Walk& w, int width, int height) {
    w.then([&w, width, height] {
        const float scale = w.host->ui_scale();
        const UINT dpi = static_cast<UINT>(96 * scale);
        RECT r{0, 0, static_cast<LONG>(width * scale), static_cast<LONG>(height * scale)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        SetWindowPos(w.window(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
    });
    w.until("the window did not take the size " + std::to_string(width) + " x " + std::to_string(height),
            [&w, width, height] {
                RECT client{};
                GetClientRect(w.window(), &client);
                const float scale = w.host->ui_scale();
                return std::abs(client.right - width * scale) <= 4 && std::abs(client.bottom - height * scale) <= 4;
            });
    w.wait(6);  // the cards settle at the new size
}

// The faults of the wrapped texts and the cut cells the last frame drew
// inside the rectangle recorded as `box`, each recorded under `tag`.
void check_texts_in(Walk& w, const std::string& tag, const std::string& box) {
    w.then([&w, tag, box] {
        const ui::ItemRect* b = w.rect(box);
        if (!b) {
            w.failures.push_back(tag + ": no " + box);
            return;
        }
        const ui::ItemRect area = *b;
        auto in_box = [&area](const ui::ItemRect& r) {
            return r.x >= area.x - 1 && r.y >= area.y - 1 && r.x + r.w <= area.x + area.w + 1 &&
                   r.y + r.h <= area.y + area.h + 1;
        };
        std::vector<ui::ItemRect> inside;
        for (const ui::ItemRect& r : w.rects) {
            if (!in_box(r)) continue;
            inside.push_back(r);
            if (r.id.starts_with("clip:")) w.failures.push_back(tag + ": drawn cut: " + r.id.substr(5));
        }
        for (const std::string& f : wrap_faults(inside)) w.failures.push_back(tag + ": " + f);
    });
}

// At scale 2 the pipeline's run step of the open result wraps its count and
// its stops' word, and puts `word` (落ちた・固まった 3) whole on a line of its
// own rather than parting it after its dot.
void check_pipeline_word_at_scale_2(Walk& w, const std::string& tag, const std::string& word) {
    set_scale(w, 2.0f);
    w.until(tag + ": the result was not drawn at scale 2", [&w] { return w.rect("result-ready") && w.rect("pipeline"); });
    w.then([&w, tag] { w.shot(tag + "-pipeline-scale-2"); });
    check_texts_in(w, tag + " at scale 2", "pipeline");
    w.then([&w, tag, word] {
        const ui::ItemRect* p = w.rect("pipeline");
        bool wrapped = false, whole = false;
        for (const ui::ItemRect& r : w.rects) {
            if (!p || r.y < p->y || r.y > p->y + p->h) continue;
            if (r.id.starts_with("wrap:") && r.id.find(word) != std::string::npos) wrapped = true;
            if (r.id.starts_with("wrap:") && r.id.find("\x01" + word) != std::string::npos) whole = true;
            if (r.id.starts_with("wrap:") && r.id.find("\x02" + word) != std::string::npos) whole = true;
        }
        // A run step on one line never shows what the check is for.
        if (!wrapped) w.failures.push_back(tag + ": at scale 2 the run step did not wrap " + word);
        else if (!whole) w.failures.push_back(tag + ": at scale 2 the run step does not start a line with " + word);
    });
    set_scale(w, 1.0f);
}

// History at 1440 x 900 and at the smallest window, its row holding the
// wide mark `mark` and the run level's name: the run table keeps its
// headings, the run id, the level and every cell whole.
void check_history_texts(Walk& w, const std::string& tag, const std::string& mark) {
    for (const auto& [width, height] : {std::pair{1440, 900}, std::pair{1280, 720}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        set_client_size(w, width, height);
        w.until(tag + ": the history's row does not say " + mark + " at " + size,
                [&w, mark] { return w.rect("badge:" + mark) != nullptr && w.rect("h2:runs") != nullptr; });
        w.then([&w, tag, size] {
            w.shot(tag + "-history-" + size);
            for (const ui::ItemRect& r : w.rects)
                if (r.id.starts_with("clip:")) w.failures.push_back(tag + " at " + size + ": drawn cut: " + r.id.substr(5));
            for (const std::string& f : wrap_faults(w.rects)) w.failures.push_back(tag + " at " + size + ": " + f);
        });
    }
    set_client_size(w, 1440, 900);
}

// The walk's steps, run by the window of a real App over the data folder;
// the walk passes when no step recorded a failure.
void walk_with_app(Walk& w, const std::string& data) {
    {
        App app(AppPaths{data, {}}, std::move(w.owned));
        std::string error;
        ASSERT_TRUE(app.start(error)) << error;
        w.host->run();
        EXPECT_FALSE(app.running());
    }
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
}

void create_fresh_folder(const std::string& folder) {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(folder, counts, error);
    ASSERT_TRUE(platform::create_directories(folder, error)) << error;
}

}  // namespace

TEST(Walk, UserDrivesTheProgramThroughARealRunStopHistoryAndEvidence) {
    const std::string data = test_tmp("walk");
    {
        platform::RemovalCounts counts;
        std::string error;
        platform::remove_directory_tree(data, counts, error);
        ASSERT_TRUE(platform::create_directories(data, error)) << error;
    }
    // A run stored by the command line into the same data folder: the editor
    // test, whose screenshot is the evidence looked at below.
    const cli::Outcome stored = cli::run_cli({"run", kGain, "--only", "ui.open-once", "--no-container", "--yes", "--json",
                                              "--data-dir", data},
                                             "walk-stored");
    const auto stored_doc = json::parse(stored.out);
    ASSERT_TRUE(stored_doc && stored_doc->is_object()) << stored.err;
    const std::string cli_run = (*stored_doc)["run"]["id"].get<std::string>();
    std::size_t stored_images = 0;
    for (const auto& t : (*stored_doc)["tests"])
        for (const auto& e : t.value("evidence", json::Json::array()))
            stored_images += e.value("file", std::string()).ends_with(".png");

    // A folder of two bundles: a rebuilt QuarnelGain (its module differs by
    // one byte at the end, so its hash differs: the walk's first runs are of
    // its previous build) and another plug-in.
    const std::string rebuilt = data + "-rebuilt\\QuarnelGain.vst3";
    {
        std::error_code failed;
        std::filesystem::remove_all(data + "-rebuilt", failed);
        std::filesystem::create_directories(data + "-rebuilt", failed);
        std::filesystem::copy(kGain, rebuilt, std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
        std::ofstream module(rebuilt + "\\Contents\\x86_64-win\\QuarnelGain.vst3", std::ios::binary | std::ios::app);
        module.put('\0');
        ASSERT_TRUE(module.good());
        std::filesystem::copy(std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelSlowInit.vst3",
                              data + "-rebuilt\\QuarnelSlowInit.vst3", std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
    }

    Walk w;
    ui::Model* m = &w.model();
    std::string stopped_run, finished_run, failed_run, crashed_run;
    bool dump_folder_asked = false;
    std::map<std::string, Shown> shown;
    auto stopped_seen = std::make_shared<Seen>(), finished_seen = std::make_shared<Seen>(),
         failed_seen = std::make_shared<Seen>(), crashed_seen = std::make_shared<Seen>();
    auto following = std::make_shared<std::shared_ptr<Seen>>();
    watch_run_messages(w, following);

    // Home with the stored run in the recent list.
    put_off_setup_offer(w);
    w.until("the stored run is not in the recent list", [m] { return !m->recent.empty(); });
    w.check("walk-home", "drop");

    take_in(w, "walk-plan", kGain);
    w.until("no estimate", [m] { return m->estimate && m->estimate->tests > 1; }, kRunWait);
    w.reach("詳しい設定（閉じ込め）");
    w.check("walk-plan", "estimate-ready");

    // A standard run, stopped through the dialog once a test has finished:
    // Escape keeps it going, "止める" ends it.
    w.reach("テストを始める");
    w.then([following, stopped_seen] { *following = stopped_seen; });
    w.click("テストを始める");
    w.until("the run did not start", [m] { return m->run && m->run->running; }, kRunWait);
    w.until("no test finished", [m] { return m->run && !m->run->finished.empty(); }, kRunWait);
    w.check("walk-running", "■ 止める");
    w.click("■ 止める");
    w.until("no stop dialog", [m] { return !m->dialogs.empty(); });
    w.check("walk-stop-dialog", "dialog-title");
    w.then([&w] { press_key(w.window(), VK_ESCAPE); });
    w.until("Escape left the stop dialog open", [m] { return m->dialogs.empty(); });
    w.wait(10);
    w.then([&w, m] {
        if (!m->run || !m->run->running || m->run->cancelling) w.failures.push_back("Escape stopped the run");
    });
    // The running screen grows as tests finish, so a click can land where
    // the button was a frame earlier.
    w.click_until("■ 止める", "no stop dialog the second time", [m] { return !m->dialogs.empty(); });
    w.until("the stop dialog has no stop button", [&w] { return w.rect("止める") != nullptr; });
    w.click("止める");
    follow_run(w, "the stopped run was not shown", stopped_seen,
               [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; });
    w.check("walk-result-stopped", "result-ready");
    w.then([&w, m, &stopped_run, &shown, stopped_seen] {
        stopped_run = m->document->run_id;
        const ui::DocumentTally tally = ui::tally_document(m->document->document);
        if (tally.cancelled < 1) w.failures.push_back("the stopped run has no cancelled tests");
        if (tally.pass + tally.fail + tally.warn + tally.reference < 1)
            w.failures.push_back("the stopped run kept no finished test");
        if (!w.rect("counts")) w.failures.push_back("no count bar on the stopped run");
        shown[stopped_run] = shown_run(w, m);
        compare_with_running(w, "stopped", *stopped_seen, shown[stopped_run], true);
        const ui::Pipeline p = ui::document_pipeline(m->document->document);
        if (p[4].detail.find("不合格なし") != std::string::npos)
            w.failures.push_back("the stopped run's result step reads " + p[4].detail);
    });
    check_chips(w, "walk-stopped", [&] { return shown[stopped_run].counts; });

    // Its sheet tab on the real document, by test: the "not run" chip, a
    // filter typed, the first row's detail opened.
    w.reach("テストごと");
    w.click_until("テストごと", "the view by test was not chosen", [m] { return m->document->sheet_mode == "test"; });
    w.reach("– 未実施");
    w.click("– 未実施");
    w.until("the chip did not take", [m] { return m->document->verdict_filter == "not_run"; });
    w.reach("##sheet-filter");
    w.click("##sheet-filter");
    w.wait(3);
    w.then([&w] { type_text(w.window(), L"safe"); });
    w.until("the filter text did not arrive", [m] { return m->document->sheet_filter == "safe"; });
    w.reach("row:first");
    w.click("row:first");
    w.until("the row's detail did not open", [&w, m] { return !m->document->open_details.empty() && w.rect("detail-open"); });
    w.reach("detail-open");
    w.check("walk-result-sheet", "detail-open");

    // A short run of the rebuilt bundle to its end, chosen from a folder of
    // two bundles, with the filter typed into the plan.
    take_in(w, "walk-plan-again", data + "-rebuilt", "QuarnelGain.vst3（バンドル）");
    w.reach("##only");
    w.click("##only");
    w.wait(3);
    // An id of the wrong form is the estimate's red error, and the start
    // stays shut.
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.then([&w] { type_text(w.window(), L"LOAD-01/2"); });
    w.until("no error for an id of the wrong form", [m] {
        return m->run_form.only == "LOAD-01/2" && m->estimate && m->estimate->errors.size() == 1 &&
               m->estimate->errors[0].find("LOAD-01/2") != std::string::npos;
    });
    w.check("walk-plan-bad-filter", "##only");
    w.reach("テストを始める");
    w.click("テストを始める");
    w.wait(30);
    w.then([&w, m] {
        if (m->run) w.failures.push_back("a run started from a filter of the wrong form");
    });
    only_test(w, "load.speed");
    w.reach("テストを始める");
    w.then([following, finished_seen] { *following = finished_seen; });
    w.click("テストを始める");
    follow_run(w, "the finished run was not shown", finished_seen, [m, &stopped_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id != stopped_run && !m->run;
    });
    w.check("walk-result-finished", "counts");
    w.then([&w, m, &finished_run, &shown, finished_seen] {
        finished_run = m->document->run_id;
        const ui::DocumentTally tally = ui::tally_document(m->document->document);
        if (tally.pass + tally.fail + tally.warn + tally.reference + tally.not_run != 1 || tally.cancelled != 0)
            w.failures.push_back("the finished run is not the one test it was narrowed to");
        shown[finished_run] = shown_run(w, m);
        compare_with_running(w, "clean", *finished_seen, shown[finished_run], false);
        // The unsigned bundle's signature check, a reference on the plan,
        // keeps its place in the result.
        bool dist02 = false;
        for (const auto& r : m->document->document.results) dist02 = dist02 || r.sheet_id == "DIST-02";
        if (!dist02) w.failures.push_back("DIST-02 has no place in the clean run's result");
    });
    check_chips(w, "walk-clean", [&] { return shown[finished_run].counts; });

    // Its comparison with the earlier runs of the same plug-in.
    w.click("tab:compare");
    w.until("the compare tab was not chosen", [m] { return m->document->tab == "compare"; });
    w.wait(6);
    w.then([&w, m] {
        w.shot("walk-result-compare");
        const ui::Value& comparison = m->document->document.comparison;
        if (ui::member_string(comparison, "status") != "compared")
            w.failures.push_back("the rebuilt bundle's run was not compared with the earlier build: " +
                                 comparison.dump());
    });

    // A run of the other bundle, which has no moduleinfo.json: its only
    // failure may be the scan's sheet item LOAD-12, and the screen must say
    // 不合格 as the exit code and the history do.
    take_in(w, "walk-plan-failing", data + "-rebuilt", "QuarnelSlowInit.vst3（バンドル）");
    only_test(w, "load.speed");
    w.reach("テストを始める");
    w.then([following, failed_seen] { *following = failed_seen; });
    w.click("テストを始める");
    follow_run(w, "the failing run was not shown", failed_seen, [m, &stopped_run, &finished_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id != stopped_run &&
               m->document->run_id != finished_run && !m->run;
    });
    w.check("walk-result-failing", "counts");
    w.then([&w, m, &failed_run, &shown, failed_seen] {
        failed_run = m->document->run_id;
        shown[failed_run] = shown_run(w, m);
        if (shown[failed_run].exit_code != 1)
            w.failures.push_back("the run of the bundle without moduleinfo.json did not fail: exit code " +
                                 std::to_string(shown[failed_run].exit_code));
        compare_with_running(w, "failed", *failed_seen, shown[failed_run], false);
        // LOAD-12 failed in the static checks: the running page said so.
        if (failed_seen->check_step != ui::widgets::pipeline_failed)
            w.failures.push_back("the running page marked the failed static check " +
                                 std::to_string(failed_seen->check_step));
    });
    check_chips(w, "walk-failed", [&] { return shown[failed_run].counts; });

    // A run whose runner crashes: one class of a bundle of several, one test.
    take_in(w, "walk-plan-crashing", kProcessFaults);
    w.then([m] {
        m->run_form.class_id = kNullWriteClass;
        m->schedule_estimate();
    });
    only_test(w, "load.block-sizes", [m] { return m->run_form.class_id == kNullWriteClass; });
    w.reach("テストを始める");
    w.then([following, crashed_seen] { *following = crashed_seen; });
    w.click("テストを始める");
    follow_run(w, "the crashing run was not shown", crashed_seen, [m, &stopped_run, &finished_run, &failed_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id != stopped_run &&
               m->document->run_id != finished_run && m->document->run_id != failed_run && !m->run;
    });
    w.check("walk-result-crashed", "counts");
    w.then([&w, m, &crashed_run, &shown, crashed_seen] {
        crashed_run = m->document->run_id;
        shown[crashed_run] = shown_run(w, m);
        if (shown[crashed_run].counts["crashed"] < 1) w.failures.push_back("the crashing run shows no crash");
        compare_with_running(w, "crashed", *crashed_seen, shown[crashed_run], false);
        // The bundle of nine classes is named after its file.
        if (m->document->digest.subtitle.rfind("ProcessFaults", 0) != 0)
            w.failures.push_back("the crashing run is titled " + m->document->digest.subtitle);
    });
    check_chips(w, "walk-crashed", [&] { return shown[crashed_run].counts; });
    // Its dump in the evidence tab, and named by the crashed test's evidence.
    w.click("tab:evidence");
    w.until("the evidence tab was not chosen", [m] { return m->document->tab == "evidence"; });
    w.wait(6);
    w.then([&w, m] {
        const auto& dumps = m->document->digest.dumps;
        if (dumps.empty()) {
            w.failures.push_back("the crashed run lists no dump in its evidence");
            return;
        }
        const ui::DumpRow& dump = dumps.front();
        const std::string id = "dump:" + (dump.file.empty() ? dump.test : ui::path_leaf(dump.file));
        if (!w.rect(id)) w.failures.push_back("the evidence tab does not show " + id);
        if (!dump.file.empty() && !dump.bytes) w.failures.push_back("the dump " + dump.file + " has no size");
        if (!dump.file.empty() && !w.rect("ダンプのフォルダーを開く")) w.failures.push_back("no way to the dumps' folder");
        if (dump.file.empty()) std::fprintf(stderr, "[   NOTE   ] no dump of the crashed runner here: %s\n", dump.error.c_str());
        for (std::size_t i = 0; i < m->document->document.tests.size(); ++i)
            if (m->document->document.tests[i].verdict == "crashed" &&
                ui::detail_texts(*m->document, i).files.find("クラッシュダンプ") == std::string::npos)
                w.failures.push_back("the crashed test's evidence names no dump");
    });
    w.check("walk-evidence-crashed", "h2:クラッシュダンプ");
    // Where the dump was written, its folder opens through the shell.
    w.then([&w, &dump_folder_asked] {
        if (!w.rect("ダンプのフォルダーを開く")) return;
        w.click_now("ダンプのフォルダーを開く");
        dump_folder_asked = true;
    });
    w.wait(6);

    // A failed, a stopped, a crashed and a clean run: the screen's counts are
    // those of quarnel-cli history.
    w.then([&w, &data, &shown] { compare_with_history(w, data, shown); });

    // The stopped run on the home screen and in the side bar: stopped, never
    // the pass mark.
    w.click("ホーム");
    w.until("no stopped run in the recent list", [&w, m, &stopped_run] {
        return m->screen == ui::ModelScreen::home && w.rect("mark:" + stopped_run + ":途中で止めた");
    });
    w.check("walk-home-recent", "drop");
    w.then([&w, m, &stopped_run] {
        if (w.rect("mark:" + stopped_run + ":不合格なし"))
            w.failures.push_back("the stopped run has the pass mark on the home screen");
        for (const auto& run : m->recent)
            if (run.id == stopped_run && ui::run_counts_text(run).find("不合格なし") != std::string::npos)
                w.failures.push_back("the side bar says 不合格なし for the stopped run");
    });

    // The history holds the four runs; two ticks compare them.
    w.click("履歴");
    w.until("the history did not load",
            [m] { return m->history && m->history->loaded && m->history->runs.size() == 5; }, kRunWait);
    w.then([&w, m, &crashed_run, &shown] {
        for (const auto& run : m->history->runs) {
            const std::string id = run.value("id", std::string());
            if (id == crashed_run && run.value("plugin", std::string()) != "ProcessFaults")
                w.failures.push_back("the history names the bundle of several classes " +
                                     run.value("plugin", std::string()));
            // The history's rows count each run as its result screen did.
            const auto s = shown.find(id);
            if (s == shown.end()) continue;
            for (const auto& [key, n] : s->second.counts)
                if (run["counts"].value(key, std::int64_t{0}) != n)
                    w.failures.push_back(id + ": the history counts " + key + " " +
                                         std::to_string(run["counts"].value(key, std::int64_t{0})) + ", the result " +
                                         std::to_string(n));
        }
    });
    // The failing bundle's runs come first; the gain's group is chosen.
    w.then([&w, m, &cli_run] {
        for (const auto& run : m->history->runs)
            if (run.value("id", std::string()) == cli_run) w.click_now("plugin:" + run.value("plugin", std::string()));
    });
    w.until("the gain's runs were not chosen", [&w, &cli_run] { return w.rect("##select:" + cli_run) != nullptr; });
    w.check("walk-history", "h2:runs");
    w.then([&w, m] {
        for (const auto& run : m->history->runs)
            if (run.value("isolation", std::string()) != "uncontained")
                w.failures.push_back("a run outside with consent is listed as " + run.value("isolation", std::string()));
    });
    w.click_later([&] { return "##select:" + cli_run; });
    w.click_later([&] { return "##select:" + finished_run; });
    w.until("the two ticks did not take", [m] { return m->history->selected.size() == 2; });
    w.click("2 つを比べる");
    w.until("no comparison", [&w] { return w.rect("comparison-ready") != nullptr; }, kRunWait);
    w.reach("comparison-ready");
    w.check("walk-history-compare", "comparison-ready");

    // The stored run opened from the history: its evidence tab, the
    // thumbnail of the editor screenshot and the viewer.
    w.reach_later([&] { return "##select:" + cli_run; });
    w.then([&w, &cli_run] {
        const ui::ItemRect* tick = w.rect("##select:" + cli_run);
        const ui::ItemRect* open = nullptr;
        for (const auto& r : w.rects)
            if (r.id == "開く" && tick &&
                (!open || std::abs(r.y - tick->y) < std::abs(open->y - tick->y)))
                open = &r;
        if (open) send_click(w.window(), static_cast<int>(open->x + open->w / 2), static_cast<int>(open->y + open->h / 2));
        else w.failures.push_back("no open button on the stored run's row");
    });
    w.until("the stored run did not open", [m, &cli_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id == cli_run;
    }, kRunWait);
    w.check("walk-result-stored", "result-ready");
    w.click("tab:evidence");
    w.until("the evidence tab was not chosen", [m] { return m->document->tab == "evidence"; });
    w.until("no thumbnail", [&w] { return w.rect("thumb:first") != nullptr; });
    w.until("the screenshot was not read", [m] {
        for (const auto& [key, image] : m->images)
            if (!image.pending && !image.bytes.empty()) return true;
        return false;
    }, kRunWait);
    w.reach("thumb:first");
    w.check("walk-evidence", "thumb:first");
    w.click("thumb:first");
    w.until("the viewer did not open", [&w] { return w.rect("viewer-image") != nullptr; });
    w.wait(6);
    w.then([&w] {
        w.shot("walk-viewer");
        if (const ui::ItemRect* image = w.rect("viewer-image")) {
            const Shot shot = take_shot(*w.host);
            if (!shot.varied(static_cast<int>(image->x), static_cast<int>(image->y), static_cast<int>(image->w),
                             static_cast<int>(image->h)))
                w.failures.push_back("the viewer's image is blank");
        }
    });
    w.then([&w] { press_key(w.window(), VK_ESCAPE); });
    w.until("Escape left the viewer open", [m] { return !m->image_viewer; });

    // The stopped run deleted from the history through its dialog.
    w.click("履歴");
    w.until("the history did not come back", [&w, m, &stopped_run] {
        return m->screen == ui::ModelScreen::history && m->history && m->history->loaded &&
               w.rect("##select:" + stopped_run);
    }, kRunWait);
    // Back on a page outside the steps after a stored run was opened, the
    // pipeline still shows the plug-in in hand as its run ended.
    w.then([&w, m] {
        const ui::Pipeline p = ui::workflow_pipeline(*m);
        if (p[3].state == ui::widgets::pipeline_waiting || p[4].state == ui::widgets::pipeline_waiting)
            w.failures.push_back("after a stored run, the history's pipeline went back: run step '" + p[3].detail +
                                 "', result step '" + p[4].detail + "'");
    });
    // The history keeps the two ticks of the comparison: they are taken off
    // and the stopped run ticked alone.
    w.reach_later([&] { return "##select:" + stopped_run; });
    w.click_later([&] { return "##select:" + cli_run; });
    w.wait(3);
    w.click_later([&] { return "##select:" + finished_run; });
    w.wait(3);
    w.click_later([&] { return "##select:" + stopped_run; });
    w.until("the ticks did not change", [m, &stopped_run] {
        return m->history->selected.size() == 1 && m->history->selected.count(stopped_run) == 1;
    });
    w.reach("消す…");
    w.click("消す…");
    w.until("no delete dialog", [&w, m] { return !m->dialogs.empty() && w.rect("消す（1 件）"); });
    w.check("walk-delete-dialog", "dialog-title");
    w.click("消す（1 件）");
    w.until("the stopped run was not deleted", [m, &stopped_run] {
        if (!m->history || !m->history->loaded || !m->history->runs.is_array() || m->history->runs.size() != 4)
            return false;
        for (const auto& run : m->history->runs)
            if (run.value("id", std::string()) == stopped_run) return false;
        return true;
    }, kRunWait);
    w.check("walk-history-deleted", "h2:runs");

    std::vector<std::string> opened;
    {
        App app(AppPaths{data, {}}, std::move(w.owned));
        app.set_shell_open([&opened](std::string_view verb, std::string_view target) {
            opened.push_back(std::string(verb) + " " + std::string(target));
            return std::intptr_t{42};
        });
        std::string error;
        ASSERT_TRUE(app.start(error)) << error;
        w.host->run();
        EXPECT_FALSE(app.running());
    }
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
    EXPECT_GE(stored_images, 1u) << "the stored editor run took no screenshot";
    // Nothing opened through the shell but the crashed run's dump folder,
    // once, where it was asked for.
    if (dump_folder_asked) {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].starts_with("explore ") && opened[0].ends_with(crashed_run + "\\dumps")) << opened[0];
    } else {
        EXPECT_TRUE(opened.empty());
    }
}

// A run whose editor test hangs, in the real window with the real core and
// runner: the test answers to no sheet id, and every view of the run still
// counts the hang and names it: the result's badges, its 落ちた chip (by
// sheet id a note names the test, by test the row is there), the pipeline,
// the running page and the finished view, Home, the side bar, History, the
// HTML report's head and quarnel-cli history.
TEST(Walk, AHangInATestWithoutASheetIdIsCountedAndNamedInEveryView) {
    const std::string data = test_tmp("walk-hang");
    create_fresh_folder(data);
    Walk w;
    ui::Model* m = &w.model();
    std::string hung_run;
    Shown shown;
    put_off_setup_offer(w);

    take_in_with_short_limit(w, "walk-hang", kHangsInRemoved);
    only_test(w, "ui.open-once");
    // The stop dialog, opened while the editor hangs, is left unanswered:
    // the run ends under it.
    const std::shared_ptr<Seen> seen = start_and_follow_run(w, "the hung run was not shown", true);
    check_ended_before_stop(w, "walk-hang");
    w.check("walk-hang-result", "counts");
    w.then([&w, m, &hung_run, &shown, seen] {
        hung_run = m->document->run_id;
        shown = shown_run(w, m);
        const core::run_model::Document& doc = m->document->document;
        if (doc.tests.size() != 1 || doc.tests[0].verdict != "crashed" || doc.tests[0].code != "hung" ||
            !doc.tests[0].sheet_ids.empty())
            w.failures.push_back("the run is not one hung test without a sheet id");
        if (shown.counts["crashed"] != 1)
            w.failures.push_back("the badges count " + counts_text(shown.counts) + " for a hung test");
        compare_with_running(w, "hung", *seen, shown, false);
    });
    check_pipeline_stops(w, "hung", "固まった 1", "固まった 1");
    // By sheet id, the 落ちた chip has no row to show: a note above the table
    // names the hung test. By test, the chip keeps its row.
    w.reach("‼ 落ちた");
    w.click_until("‼ 落ちた", "the 落ちた chip did not take", [m] { return m->document->verdict_filter == "crashed"; });
    w.wait(4);
    w.then([&w, m] {
        const std::string note = ui::counting_note(*m->document);
        if (note.find("ui.open-once") == std::string::npos)
            w.failures.push_back("the 落ちた chip's note does not name the hung test: " + note);
        const bool drawn = std::any_of(w.rects.begin(), w.rects.end(), [&](const ui::ItemRect& r) {
            return r.id.starts_with("text:") && note.starts_with(r.id.substr(5, r.id.size() - 5 - (r.id.ends_with("…") ? 3 : 0)));
        });
        if (!drawn) w.failures.push_back("the 落ちた chip's note is not drawn: " + note);
        w.shot("walk-hang-chip-sheet");
    });
    w.reach("テストごと");
    w.click_until("テストごと", "the view by test was not chosen", [m] { return m->document->sheet_mode == "test"; });
    w.wait(4);
    w.then([&w, m] {
        const auto rows = ui::visible_test_rows(*m->document);
        if (m->document->verdict_filter != "crashed" || rows.size() != 1)
            w.failures.push_back("by test, the 落ちた chip keeps " + std::to_string(rows.size()) + " rows");
        w.shot("walk-hang-chip-test");
    });

    // Home, the side bar and History's row: the hang named and counted.
    check_marks_on_home_and_history(w, "walk-hang", hung_run, "固まった 1", shown);

    // quarnel-cli history and the HTML report's head, of the same stored run.
    w.then([&w, &data, &hung_run, &shown] {
        const cli::Outcome listed = cli::run_cli({"history", "--json", "--data-dir", data}, "walk-hang-history");
        const auto doc = json::parse(listed.out);
        const json::Json* run = doc && doc->is_object() && (*doc)["runs"].size() == 1 ? &(*doc)["runs"][0] : nullptr;
        if (!run || (*run).value("id", std::string()) != hung_run) {
            w.failures.push_back("quarnel-cli history does not list the hung run: " + listed.out + listed.err);
            return;
        }
        for (const auto& [key, n] : shown.counts)
            if ((*run)["counts"].value(key, std::int64_t{0}) != n)
                w.failures.push_back("quarnel-cli history counts " + key + " " +
                                     std::to_string((*run)["counts"].value(key, std::int64_t{0})) + ", the window " +
                                     std::to_string(n));
        if ((*run)["counts"].value("hung", std::int64_t{0}) != 1) w.failures.push_back("quarnel-cli history counts no hang");
        const cli::Outcome text = cli::run_cli({"history", "--data-dir", data}, "walk-hang-history-text");
        if (text.out.find("・落ちた/固まった 1・") == std::string::npos)
            w.failures.push_back("quarnel-cli history prints " + text.out);
        const HtmlHead head = html_head(data, hung_run);
        if (head.counts != shown.counts)
            w.failures.push_back("the HTML report's head counts " + counts_text(head.counts) + ", the window " +
                                 counts_text(shown.counts));
        if (head.text.find("シートの ID のないテストで、実行役が止まりました: ui.open-once（") == std::string::npos ||
            head.text.find("）: 固まった") == std::string::npos)
            w.failures.push_back("the HTML report's head does not name the hang: " + head.text.substr(0, 2000));
    });

    walk_with_app(w, data);
}

// A working editor that draws with OpenGL, run from the real window with the
// real runner: where this PC's way of taking pictures cannot see its drawing
// (under Wine it cannot), the picture is not left to read as an editor that
// draws nothing: the test's row and the evidence tab's card say so in words.
TEST(Walk, APictureThatCannotShowAGlEditorSaysSoOnTheRowAndTheCard) {
    const std::string data = test_tmp("walk-gl");
    create_fresh_folder(data);
    const std::string bundle = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\EditorGlAnimated.vst3";
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    Walk w;
    ui::Model* m = &w.model();
    put_off_setup_offer(w);
    take_in(w, "walk-gl-plan", bundle);
    only_test(w, "ui.open-once");
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the GL editor's run was not shown",
            [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; }, kRunWait);
    w.check("walk-gl-result", "result-ready");
    // What the runner found of the picture, and the words it needs.
    auto note = std::make_shared<std::string>();
    auto file = std::make_shared<std::string>();
    w.then([&w, m, note, file, wine] {
        const core::run_model::Document& doc = m->document->document;
        if (doc.tests.size() != 1 || doc.tests[0].test != "ui.open-once" || doc.tests[0].evidence.size() != 1) {
            w.failures.push_back("the run is not the editor's opening test with one picture");
            return;
        }
        const core::run_model::Evidence& e = doc.tests[0].evidence[0];
        *file = e.file;
        if (!e.picture) {
            w.failures.push_back("the picture of " + e.file + " carries nothing of its measurements");
            return;
        }
        if (wine && !e.picture->unseen) w.failures.push_back("under Wine the GL editor's picture is not unseen");
        *note = ui::pictures_note(doc.tests[0]);
        const bool needs_words = e.picture->unseen || e.picture->blank;
        if (needs_words != !note->empty()) w.failures.push_back("the row's words do not follow the picture: " + *note);
        if (e.picture->unseen && note->find(e.picture->unseen_reason) == std::string::npos)
            w.failures.push_back("the row's words leave out the runner's reason: " + *note);
    });
    // The row, by test (the opening test answers to no sheet id).
    w.reach("テストごと");
    w.click_until("テストごと", "the view by test was not chosen", [m] { return m->document->sheet_mode == "test"; });
    w.wait(4);
    w.then([&w, note] {
        const bool drawn = w.rect("row-picture:ui.open-once") != nullptr;
        if (drawn != !note->empty())
            w.failures.push_back(std::string("the row ") + (drawn ? "says something of a fine picture" : "says nothing of its picture"));
        if (!note->empty() && !w.rect("text:" + ui::widgets::shorten_text(*note, 24)))
            w.failures.push_back("the row's words are not drawn: " + *note);
        w.shot("walk-gl-row");
    });
    // The card of the picture on the evidence tab.
    w.click("tab:evidence");
    w.until("the evidence tab was not chosen", [m] { return m->document->tab == "evidence"; });
    w.until("no thumbnail", [&w] { return w.rect("thumb:first") != nullptr; });
    w.wait(4);
    w.then([&w, m, note, file] {
        const std::string id = "picture-note:" + ui::evidence_display_name(*file);
        const bool drawn = w.rect(id) != nullptr;
        if (drawn != !note->empty())
            w.failures.push_back(std::string("the card ") + (drawn ? "says something of a fine picture" : "says nothing of its picture"));
        const std::string card = ui::picture_note(m->document->document.tests[0].evidence[0]);
        if (drawn && !w.rect("text:" + ui::widgets::shorten_text(card, 24)))
            w.failures.push_back("the card's words are not drawn: " + card);
        w.shot("walk-gl-card");
    });

    walk_with_app(w, data);
}

// A run in which two classes crash with an access violation and a third
// hangs, all in the one test answering to SAFE-01, from the real window with
// the real runner: the sheet id counts one stop and every view names it by
// what happened, "落ちた・固まった", never by the hang alone: the result's
// badges and the line under them, the pipeline, the running page and the
// finished view, Home, the side bar and History's row, each held against
// quarnel-cli history ("crashed" beside "hung" and "crashes") and the HTML
// report's head.
TEST(Walk, CrashesAndAHangInOneTestAreNamedTogetherInEveryView) {
    const std::string data = test_tmp("walk-crash-hang");
    create_fresh_folder(data);
    Walk w;
    put_off_setup_offer(w);
    take_in_with_short_limit(w, "walk-crash-hang", kCrashesAndHang);
    // The quick level, whose name is the widest a run table holds.
    ui::Model* plan = &w.model();
    w.reach("かんたん確認");
    w.click_until("かんたん確認", "the quick level was not chosen", [plan] { return plan->run_form.preset == "quick"; });
    // The one test, for each of the three classes.
    const std::string test = std::string(test_id::kSafeNanInfSignals);
    only_test(w, test, [] { return true; }, 3);
    const std::shared_ptr<Seen> seen = start_and_follow_run(w, "the run of crashes and a hang was not shown");
    ui::Model* m = &w.model();
    std::string run_id;
    Shown shown;
    w.check("walk-crash-hang-result", "counts");
    w.then([&w, m, &run_id, &shown, seen, test] {
        run_id = m->document->run_id;
        shown = shown_run(w, m);
        const Shown& s = shown;
        const core::run_model::Document& doc = m->document->document;
        std::int64_t crashes = 0, hangs = 0;
        for (const core::run_model::Test& t : doc.tests) {
            if (t.test != test || t.verdict != "crashed" ||
                std::find(t.sheet_ids.begin(), t.sheet_ids.end(), "SAFE-01") == t.sheet_ids.end())
                continue;
            if (t.code == "hung") ++hangs;
            else ++crashes;
        }
        if (doc.tests.size() != 3 || crashes != 2 || hangs != 1)
            w.failures.push_back("the run is not two crashes and a hang in " + test + ": " + std::to_string(crashes) +
                                 " crashes, " + std::to_string(hangs) + " hangs in " + std::to_string(doc.tests.size()) +
                                 " tests");
        // SAFE-01's own result names a crash and counts the other crash and
        // the hang beside it, as its row in the sheet view reads.
        const auto safe01 = std::find_if(doc.results.begin(), doc.results.end(),
                                         [](const core::run_model::SheetResult& r) { return r.sheet_id == "SAFE-01"; });
        if (safe01 == doc.results.end() || safe01->code != "crashed" ||
            !safe01->message.ends_with("（ほかに 1 件が落ち、1 件が固まった）"))
            w.failures.push_back("SAFE-01's result does not name the crashes and the hang: " +
                                 (safe01 == doc.results.end() ? std::string("none") : safe01->code + " " + safe01->message));
        // SAFE-01 carries the three stops as one.
        if (s.counts.count("crashed") == 0 || s.counts.at("crashed") != 1)
            w.failures.push_back("the badges count " + counts_text(s.counts) + " for one sheet id that stopped");
        if (!w.rect("count:落ちた・固まった 1")) w.failures.push_back("the result has no badge 落ちた・固まった 1");
        // The line under the badges counts what they count.
        std::int64_t badges = 0;
        for (const auto& [key, n] : s.counts) badges += n;
        const std::int64_t counted = m->document->digest.sheet_items +
                                     static_cast<std::int64_t>(m->document->digest.crashed_apart.size());
        if (badges != counted || !m->document->digest.crashed_apart.empty())
            w.failures.push_back("the badges sum to " + std::to_string(badges) + ", the line under them counts " +
                                 std::to_string(counted));
        compare_with_running(w, "crash-hang", *seen, s, false);
        if (seen->run_step.find("、落ちた・固まった 3") == std::string::npos)
            w.failures.push_back("the running page's run step read " + seen->run_step);
    });
    check_pipeline_stops(w, "crash-hang", "落ちた・固まった 3", "落ちた・固まった 1");
    check_pipeline_word_at_scale_2(w, "walk-crash-hang", "落ちた・固まった 3");
    check_chips(w, "walk-crash-hang", [&shown] { return shown.counts; });

    check_marks_on_home_and_history(w, "walk-crash-hang", run_id, "落ちた・固まった 1", shown);
    check_history_texts(w, "walk-crash-hang", "落ちた・固まった 1");

    // quarnel-cli history and the HTML report's head count as the window
    // does, and both say the stops were crashes and a hang.
    w.then([&w, &data, &run_id, &shown] {
        compare_with_history(w, data, {{run_id, shown}});
        const cli::Outcome listed = cli::run_cli({"history", "--json", "--data-dir", data}, "walk-crash-hang-history");
        const auto doc = json::parse(listed.out);
        const json::Json* run = doc && doc->is_object() && (*doc)["runs"].size() == 1 ? &(*doc)["runs"][0] : nullptr;
        if (!run || (*run)["counts"].value("hung", std::int64_t{-1}) != 1 ||
            (*run)["counts"].value("crashes", std::int64_t{-1}) != 2)
            w.failures.push_back("quarnel-cli history does not count two crashes and a hang: " + listed.out);
        const HtmlHead head = html_head(data, run_id);
        if (head.text.find("テストごとに数えると 3 件（落ちた・固まった 3）") == std::string::npos)
            w.failures.push_back("the HTML report's head does not count the three stops: " + head.text.substr(0, 2000));
    });

    walk_with_app(w, data);
}

namespace {

// Waits while the run goes on until the running page draws the finished
// row of `test` (at most as long as a run takes), then checks that its
// reason is drawn whole: every character of it on the page, no line cut
// with "…", no word parted and no line started with a particle.
void check_reason_whole(Walk& w, const std::string& tag, const std::string& test) {
    ui::Model* m = &w.model();
    auto drawn = std::make_shared<std::string>();
    w.until(tag + ": the running page never drew the reason of " + test, [&w, m, test, drawn] {
        if (!m->run || m->screen != ui::ModelScreen::running) return false;
        const ui::TestRow* row = nullptr;
        for (const ui::TestRow& t : m->run->tests)
            if (t.id == test && t.verdict && !t.message.empty()) row = &t;
        if (!row) return false;
        const std::string reason = ui::widgets::printable_text(ui::window_text(row->message));
        for (const auto& r : w.rects) {
            if (!r.id.starts_with("wrap:")) continue;
            std::string joined;
            for (char ch : r.id.substr(5))
                if (ch == '\x02') joined += ' ';
                else if (ch != '\x01') joined += ch;
            // The reason's record, whole or not: it starts as the reason does.
            if (joined.compare(0, 24, reason, 0, 24) == 0) {
                *drawn = r.id;
                return true;
            }
        }
        // A reason short enough for one line is drawn whole as one item.
        if (w.rect("text:" + ui::widgets::shorten_text(reason, 24))) {
            *drawn = "wrap:" + reason;
            return true;
        }
        return false;
    }, kRunWait);
    w.then([&w, m, tag, test, drawn] {
        if (drawn->empty()) return;
        w.shot(tag + "-reason");
        std::string reason;
        for (const ui::TestRow& t : m->run ? m->run->tests : std::vector<ui::TestRow>{})
            if (t.id == test) reason = ui::widgets::printable_text(ui::window_text(t.message));
        std::string joined;
        for (char ch : drawn->substr(5))
            if (ch == '\x02') joined += ' ';
            else if (ch != '\x01') joined += ch;
        if (joined != reason)
            w.failures.push_back(tag + ": the reason of " + test + " is drawn as '" + joined + "', not whole: '" + reason + "'");
        for (const std::string& f : wrap_faults({ui::ItemRect{*drawn, 0, 0, 0, 0}}))
            w.failures.push_back(tag + ": the reason of " + test + ": " + f);
    });
}

}  // namespace

// The block timing's reason, a long run of figures and units, on the
// running page of a real run at 1440 x 900 and at scale 2: drawn whole in
// its column, without "…", parted only between words; the instance cost's,
// with its term in brackets, likewise and at the smallest window too. Then the run is
// stopped through its dialog, whose words keep 「未実施（使う人が止めた）」 on
// one line.
TEST(Walk, TheRunningPageDrawsATimingReasonWholeAtEachScale) {
    const std::string data = test_tmp("walk-timing");
    create_fresh_folder(data);
    Walk w;
    ui::Model* m = &w.model();
    put_off_setup_offer(w);
    take_in(w, "walk-timing-plan", kGain);
    // The block timing and, after it, a test of half a minute that keeps
    // the run going while the page is looked at.
    const std::string timing = std::string(test_id::kPerfBlockTiming);
    // And a figure's term in brackets: the cost of one instance.
    const std::string cost = std::string(test_id::kPerfInstanceCost);
    only_test(w, timing + " " + cost + " " + std::string(test_id::kPerfLongRun), [] { return true; }, 3);
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the run did not start", [m] { return m->run && m->run->running; }, kRunWait);
    check_reason_whole(w, "walk-timing-1440x900", timing);
    set_scale(w, 2.0f);
    check_reason_whole(w, "walk-timing-scale-2", timing);
    set_scale(w, 1.0f);
    // The cost's reason keeps "（48 kHz・512 サンプル）" whole at 1440 x 900,
    // at the smallest window and at scale 2.
    check_reason_whole(w, "walk-cost-1440x900", cost);
    set_client_size(w, 1280, 720);
    check_reason_whole(w, "walk-cost-1280x720", cost);
    set_scale(w, 2.0f);
    check_reason_whole(w, "walk-cost-scale-2", cost);
    set_scale(w, 1.0f);
    // Stopped while it still runs; a run that ended meanwhile is shown as it
    // ended.
    auto stopping = std::make_shared<bool>(false);
    w.then([&w, m, stopping] {
        if (!m->run || !m->run->running || m->run->cancelling) return;
        *stopping = true;
        w.click_now("■ 止める");
    });
    w.until("no stop dialog", [m, stopping] { return !*stopping || !m->dialogs.empty() || !m->run; });
    w.then([&w, m, stopping] {
        if (!*stopping || m->dialogs.empty()) return;
        w.shot("walk-timing-stop-dialog");
        bool whole = false;
        for (const auto& r : w.rects)
            if (r.id.starts_with("wrap:") && r.id.find("「未実施（使う人が止めた）」") != std::string::npos) whole = true;
        if (!whole) w.failures.push_back("the stop dialog parts 「未実施（使う人が止めた）」");
        for (const std::string& f : wrap_faults(w.rects)) w.failures.push_back("the stop dialog: " + f);
        w.click_now("止める");
    });
    w.until("the run's result was not shown", [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; },
            kRunWait);
    w.check("walk-timing-result", "result-ready");
    walk_with_app(w, data);
}

namespace {

// Whether a text or wrap record of the last frame holds `text` (its first
// 24 characters for a text on one line, which the widgets record cut).
bool drawn_text(const Walk& w, const std::string& text) {
    const std::string head = ui::widgets::shorten_text(text, 24);
    const std::string start = head.ends_with("…") ? head.substr(0, head.size() - std::string("…").size()) : head;
    for (const ui::ItemRect& r : w.rects) {
        if (!r.id.starts_with("text:") && !r.id.starts_with("wrap:")) continue;
        std::string joined;
        for (char ch : r.id.substr(5))
            if (ch == '\x02') joined += ' ';
            else if (ch != '\x01') joined += ch;
        if (joined.find(text) != std::string::npos || (r.id.starts_with("text:") && joined.starts_with(start))) return true;
    }
    return false;
}

}  // namespace

// The memory guard as a user meets it in the real window. A scan whose
// runner the guard did not start (this PC's free memory, as this process
// reads it, lowered below the guard and its start margin) is said on the
// class list to have loaded nothing, its red box says why the start waits,
// no rescan outside is offered, and the greyed start button's hover gives
// the guard's own reason. Then a run of 標準 narrowed to six tests, which
// the guard stopped after its first: the running page drew that test's
// NaN・inf whole; its result's head names the stop with its reason; its
// level is said to be narrowed in the subtitle, the plan step, History's
// row, Home and the side bar; its marks name the stop everywhere; and the
// HTML report's head names it too. Last, Help at scale 2, about the
// smallest window, keeps its bracket outside the AppContainer whole.
TEST(Walk, AScanWithoutARunnerAndANarrowedRunTheGuardStoppedSayWhatHappened) {
    ASSERT_TRUE(lower_memory_on_demand()) << "the test's import of GlobalMemoryStatusEx was not found";
    const std::string data = test_tmp("walk-memory");
    create_fresh_folder(data);
    // A second copy of the plug-in, taken in once the guard lets runners start.
    const std::string copy = data + "-copy\\QuarnelGain.vst3";
    {
        std::error_code failed;
        std::filesystem::remove_all(data + "-copy", failed);
        std::filesystem::create_directories(data + "-copy", failed);
        std::filesystem::copy(kGain, copy, std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
    }
    Walk w;
    ui::Model* m = &w.model();
    put_off_setup_offer(w);

    // The scan without a runner: the consent's rescan outside meets the guard.
    take_in(w, "walk-memory-scan", kGain, {}, [] { g_memory_low = true; }, false);
    const std::string note = "スキャン（実行役を起動していないので、プラグインは読み込んでいない）";
    w.until("the class list does not say that nothing was loaded", [&w, m, note] {
        return ui::scan_heading_note(*m) == note && drawn_text(w, note);
    });
    w.then([&w, m] {
        if (!m->scan || m->scan->load != "none" || m->scan->code != "system_memory_low")
            w.failures.push_back("the scan without a runner reads as " + (m->scan ? m->scan->load + " " + m->scan->code : "none"));
        if (!drawn_text(w, "実行役を起動しなかったので、スキャンで読み込めず、テストを始められません。"))
            w.failures.push_back("the red box does not say that no runner started");
        for (const char* never : {"取り出したもの", "閉じ込めの外のファイルが要るプラグインかもしれません。"})
            if (drawn_text(w, never)) w.failures.push_back(std::string("the scan without a runner says ") + never);
    });
    w.check("walk-memory-no-runner", "テストを始める");
    w.reach("テストを始める");
    w.hover_until("テストを始める", "the greyed start button's hover never showed", [&w, m] {
        const std::optional<std::string> blocker = ui::start_blockers(*m);
        return blocker && w.rect("tooltip:" + *blocker) != nullptr;
    });
    w.then([&w, m] {
        w.shot("walk-memory-no-runner-hover");
        const std::string blocker = ui::start_blockers(*m).value_or("");
        if (!blocker.starts_with("実行役を起動しなかったので、テストを始められません: この PC の空きメモリ（") ||
            blocker.find("静的チェック") != std::string::npos)
            w.failures.push_back("the greyed start button's hover says " + blocker);
    });
    w.then([] { g_memory_low = false; });

    // A run narrowed to six tests in four sessions; the guard meets it once
    // its first test has finished.
    take_in(w, "walk-memory-plan", copy);
    const std::string nan = std::string(test_id::kSafeNanInfSignals);
    only_test(w, nan + " corr.deterministic corr.left-right state.size state.garbage auto.short-names", [] { return true; }, 6);
    w.on_message = [](const std::string& text) {
        if (text.find("\"run_test\"") != std::string::npos && text.find("\"finished\"") != std::string::npos) g_memory_low = true;
    };
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the run did not start", [m] { return m->run && m->run->running; }, kRunWait);
    w.then([&w, m] {
        if (m->run && ui::run_settings_summary(*m).find("、標準（絞り込みあり）・") == std::string::npos)
            w.failures.push_back("the running page says " + ui::run_settings_summary(*m));
    });
    check_reason_whole(w, "walk-memory-running", nan);
    w.until("the stopped run's result was not shown", [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; },
            kRunWait);
    w.then([] { g_memory_low = false; });
    w.check("walk-memory-result", "result-ready");
    std::string run_id;
    Shown shown;
    w.then([&w, m, &run_id, &shown] {
        run_id = m->document->run_id;
        shown = shown_run(w, m);
        const ui::RunDigest& digest = m->document->digest;
        if (digest.stop.cause != core::run_model::RunStopCause::memory || digest.stop.left < 1)
            w.failures.push_back("the run is not one the memory guard stopped: " +
                                 std::string(core::run_model::run_stop_cause_name(digest.stop.cause)) + ", " +
                                 std::to_string(digest.stop.left) + " left");
        if (!w.rect("run-stop") || !drawn_text(w, "PC の空きメモリが歯止めを切ったので、途中で止まった実行です。"))
            w.failures.push_back("the result's head does not name the stop");
        if (digest.subtitle.find("、標準（絞り込みあり）・") == std::string::npos)
            w.failures.push_back("the result's subtitle reads " + digest.subtitle);
        if (!digest.pipeline[2].detail.starts_with("標準（絞り込みあり）、") ||
            digest.pipeline[4].detail.find("メモリ不足で止まった") == std::string::npos)
            w.failures.push_back("the result's steps read " + digest.pipeline[2].detail + " / " + digest.pipeline[4].detail);
    });
    check_marks_on_home_and_history(w, "walk-memory", run_id, "メモリ不足で止まった", shown);
    w.then([&w, m] {
        if (!drawn_text(w, "標準（絞り込みあり）")) w.failures.push_back("History's row does not say the run was narrowed");
        if (m->recent.empty() || !m->recent[0].filtered ||
            ui::run_counts_text(m->recent[0]).find("標準（絞り込みあり）") == std::string::npos)
            w.failures.push_back("the side bar does not say the run was narrowed");
    });
    check_history_texts(w, "walk-memory", "メモリ不足で止まった");
    w.then([&w, &data, &run_id] {
        const HtmlHead head = html_head(data, run_id);
        if (head.text.find("PC の空きメモリが歯止めを切ったので、途中で止まった実行です。") == std::string::npos)
            w.failures.push_back("the HTML report's head does not name the stop: " + head.text.substr(0, 2000));
    });

    // Help at scale 2, the window about the smallest the program allows.
    set_scale(w, 2.0f);
    w.click("ヘルプ");
    w.until("Help at scale 2 was not shown", [&w, m] { return m->screen == ui::ModelScreen::help && w.rect("tab:licenses"); });
    w.wait(6);
    w.then([&w] {
        w.shot("walk-memory-help-scale-2");
        if (!drawn_text(w, "（この PC では、承諾した回だけ、AppContainer の外で）"))
            w.failures.push_back("Help does not draw its run step's bracket");
        for (const std::string& f : wrap_faults(w.rects)) w.failures.push_back("Help at scale 2: " + f);
    });
    set_scale(w, 1.0f);
    walk_with_app(w, data);
}
