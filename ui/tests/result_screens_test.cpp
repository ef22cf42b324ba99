// The stored-run screens drawn through the frame in a headless context: what
// they show, the requests and Model changes their controls make, and that
// odd documents draw without breaking anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "core/run_model/run_stop.h"
#include "ui/results/evidence_rows.h"
#include "ui/flow/flow.h"
#include "ui/results/history_texts.h"
#include "ui/results/result_screens.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/draw.h"
#include "ui/tests/headless.h"

using namespace quarnel::ui;
using quarnel::ui::test::Headless;

namespace {

std::string screen_msg(const std::string& type, const std::string& payload) {
    return "{\"type\":\"" + type + "\",\"payload\":" + payload + "}";
}

// A stored run: 10 tests of which 4 were left by the user's stop, run outside
// the AppContainer without a consent text, two regressions, review items,
// evidence with five images and the criteria block.
std::string fixture_document(bool criteria = true) {
    std::string tests;
    for (int i = 0; i < 10; ++i) {
        if (i) tests += ",";
        const bool cancelled = i >= 6;
        tests += R"({"test":"t)" + std::to_string(i) + R"(","title":"Title )" + std::to_string(i) +
                 R"(","group":"G0)" + std::to_string(1 + i % 3) + R"(","verdict":")" +
                 (cancelled ? "not_run" : i == 2 ? "fail" : i == 3 ? "warn" : "pass") + R"(","code":")" +
                 (cancelled ? "cancelled" : i == 4 || i == 5 ? "human_check" : "") + R"(","sheet_ids":["S-)" +
                 std::to_string(i) + R"("],"measurements":{"peak":0.5},"sources":[{"title":"Doc","url":"https://example.org/d","checked_on":"2025-01-01"}])";
        if (i == 4)
            tests += R"(,"evidence":[{"file":"evidence/a.png","kind":"image"},{"file":"evidence/b.png","kind":"image"},
                {"file":"evidence/c.png","kind":"image"},{"file":"evidence/d.png","kind":"image"},{"file":"evidence/e.png","kind":"image"},
                {"file":"evidence/s.bin","kind":"state","hazardous":true,"bytes":2048,"sha256":"0123456789abcdef"}])";
        tests += "}";
    }
    std::string doc = R"({"format":"quarnel.run/1","exit_code":3,"environment":{"isolation":{"level":"uncontained"}},
        "sessions":[{},{}],"input":{"name":"Gain.vst3","shape":"bundle"},"plan":{"preset":"quick"},
        "scan":{"classes":[{"name":"Gain","version":"1.0","category":"Audio Module Class"}]},
        "run":{"started_at":"2025-01-31T12:34:56"},"tests":[)" + tests + R"(],
        "results":[{"sheet_id":"S-2","verdict":"fail","message":"bad","from":[{"source":"t2"}]},{"sheet_id":"S-1","verdict":"pass"}],
        "comparison":{"status":"compared","baseline":{"version":"0.9","run_id":"R0"},"changes":[
          {"kind":"regressed","id":"t2","before":{"verdict":"pass"},"after":{"verdict":"fail"}},
          {"kind":"regressed","id":"t3","before":{"verdict":"pass"},"after":{"verdict":"warn"}},
          {"kind":"improved","id":"t1"}]})";
    if (criteria)
        doc += R"(,"pluginval_criteria":{"level":3,"aspects":[{"number":1,"level":1,"title":"Loads","status":"ok"},
            {"number":2,"title":"Own","status":"warn"},{"number":3,"title":"Outside","status":"outside","out_of_spec":true}]})";
    return doc + "}";
}

// Opens the document on the result screen; the sheet tab then shows `mode`
// (the tests here look at the test rows unless they say otherwise), or the
// view a run opens on when `mode` is null.
void open_run(Headless& h, const std::string& document, bool work_folder = false, bool evidence = true,
              const char* mode = "test") {
    ASSERT_TRUE(apply_message(h.model, screen_msg("run_view", R"({"run_id":"R1","work_folder":)" +
                                                           std::string(work_folder ? "true" : "false") +
                                                           R"(,"evidence_folder":)" + (evidence ? "true" : "false") +
                                                           R"(,"document":)" + document + "}")));
    if (mode && h.model.document) h.model.document->sheet_mode = mode;
}

// The text items drawn in one frame, as ImGui's log sees them.
std::string frame_text(Headless& h) {
    std::string out;
    h.frame(
        [&] {
            ImGui::LogToBuffer();
            draw(h.view);
            out = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        },
        true);
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A text without its line breaks and blanks: where the window wraps a
// sentence is not what these tests look at.
std::string bare(const std::string& t) {
    std::string out;
    for (char ch : t)
        if (ch != '\n' && ch != '\r' && ch != ' ') out += ch;
    return out;
}

// The rects recorded under ids starting with `prefix`, by id.
std::map<std::string, ItemRect> rects_with(const Headless& h, const std::string& prefix) {
    std::map<std::string, ItemRect> out;
    for (const ItemRect& r : h.rects)
        if (r.id.rfind(prefix, 0) == 0) out[r.id] = r;
    return out;
}

ImGuiWindow* work_area() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("##work") != std::string_view::npos) return w;
    return nullptr;
}

// A long list drawn with rows out of view passed over must show every row
// that can be seen where a frame drawing all of them puts it. `redraw_all`
// makes the next frame draw every row (the screen left for a frame).
void expect_rows_in_view_as_drawn_in_full(Headless& h, const std::vector<std::string>& prefixes,
                                          const std::function<void()>& redraw_all) {
    auto draw_frame = [&] { draw(h.view); };
    // No room taken by the scroll bar: the rows keep their width whether the
    // page scrolls or not (the full frame comes after a short screen).
    ImGui::GetStyle().ScrollbarSize = 0;
    for (int i = 0; i < 8; ++i) h.frame(draw_frame, true);  // cards settle, rows measured
    redraw_all();
    h.frame(draw_frame, true);
    std::map<std::string, ItemRect> full;
    for (const std::string& p : prefixes) full.merge(rects_with(h, p));
    ImGuiWindow* work = work_area();
    ASSERT_TRUE(work);
    ASSERT_FLOAT_EQ(work->Scroll.y, 0.0f);
    // Far enough down that no row in view was in view at the top.
    float lowest = 0;
    for (const auto& [id, r] : full) lowest = std::max(lowest, r.y + r.h);
    const float scroll = 2000.0f;
    ASSERT_GT(lowest, scroll + 2 * ImGui::GetIO().DisplaySize.y) << "the list is too short to scroll";
    ImGui::SetScrollY(work, scroll);
    for (int i = 0; i < 3; ++i) h.frame(draw_frame, true);
    ASSERT_FLOAT_EQ(work->Scroll.y, scroll);
    const float top = work->InnerClipRect.Min.y, bottom = work->InnerClipRect.Max.y;
    std::map<std::string, ItemRect> shown;
    for (const std::string& p : prefixes) shown.merge(rects_with(h, p));
    EXPECT_LT(shown.size(), full.size());  // rows out of view were passed over
    // ImGui truncates positions toward zero, and what lies above the view
    // now has negative positions: a pixel per nesting level may move the
    // whole view; the rows in view keep their distances exactly.
    std::optional<float> offset;
    for (const auto& [id, r] : full) {
        const float y = r.y - scroll;
        const bool in_view = y + r.h > top && y < bottom;
        const auto it = shown.find(id);
        if (in_view) EXPECT_TRUE(it != shown.end()) << id << " is in view but was not drawn";
        if (it == shown.end()) continue;
        EXPECT_NEAR(it->second.y, y, 2.0f) << id;
        if (!offset) offset = it->second.y - y;
        EXPECT_NEAR(it->second.y - y, *offset, 0.01f) << id;
        EXPECT_NEAR(it->second.h, r.h, 0.01f) << id;
    }
    EXPECT_TRUE(h.stacks_balanced);
}

}  // namespace

TEST(ResultScreen, ShowsTheDocumentAndActsOnItsButtons) {
    Headless h;
    open_run(h, fixture_document());
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    const std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "終了コード 3、AppContainer の外（承諾: —）、実行役 2 回")) << text;
    EXPECT_TRUE(has(text, "6 件目のあとで、使う人が止めました。残りの 4 件は「未実施（使う人が止めた）」です。"));
    EXPECT_TRUE(has(text, "AppContainer の外で動かしました（承諾: —）。"));
    EXPECT_TRUE(has(text, "前の版（0.9）より悪くなった項目が 2 つあります。"));
    EXPECT_TRUE(has(text, "この実行の作業フォルダーは、もうありません"));
    for (const char* id : {"result-ready", "counts", "tab:sheet", "tab:review", "tab:criteria", "人の確認待ち 2"})
        EXPECT_TRUE(h.rect(id)) << id;

    ASSERT_TRUE(h.click("もう一度動かす", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"rerun", R"({"run_id":"R1"})"}));
    ASSERT_TRUE(h.click("比較を見る", draw_frame, true));
    EXPECT_EQ(h.model.document->tab, "compare");
    EXPECT_TRUE(has(frame_text(h), "基準: 0.9（実行 R0、）"));
    ASSERT_TRUE(h.click("tab:review", draw_frame, true));
    EXPECT_TRUE(has(frame_text(h), "人が確かめてください"));
    ASSERT_TRUE(h.click("書き出す…", draw_frame, true));
    ASSERT_FALSE(h.model.dialogs.empty());
    EXPECT_EQ(h.model.dialogs.back().kind, dialog_export);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(ResultScreen, CriteriaOnlyWithTheBlockAndTheSheetTabOtherwise) {
    Headless h;
    open_run(h, fixture_document(false), true);
    h.model.document->tab = "criteria";
    const std::string text = frame_text(h);
    EXPECT_FALSE(h.rect("tab:criteria"));
    EXPECT_TRUE(h.rect("row:first"));  // the sheet tab stands in
    EXPECT_FALSE(has(text, "作業フォルダーは、もうありません"));

    open_run(h, fixture_document(true), true);
    h.model.document->tab = "criteria";
    const std::string criteria = frame_text(h);
    EXPECT_TRUE(has(criteria, "レベル 3 相当の観点まで問題なし"));
    EXPECT_TRUE(has(criteria, "仕様の外の呼び方への振る舞い"));
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(SheetTab, FilterChipsViewsRowsAndLinks) {
    Headless h;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);  // every row in view
    open_run(h, fixture_document(), true);
    auto draw_frame = [&] { draw(h.view); };
    for (int i = 0; i < 6; ++i) h.frame(draw_frame, true);  // the nested auto-height cards settle
    // Worst first: the failing test leads, under "row:first".
    const ItemRect* first = h.rect("row:first");
    ASSERT_TRUE(first);
    EXPECT_TRUE(h.rect("row-verdict:fail"));
    EXPECT_TRUE(h.rect("row-sheet:S-2"));
    EXPECT_TRUE(h.rect("row:t3"));

    ASSERT_TRUE(h.click("row:first", draw_frame, true));
    EXPECT_EQ(h.model.document->open_details, (std::set<std::string>{"t2"}));
    for (int i = 0; i < 6; ++i) h.frame(draw_frame, true);
    ASSERT_TRUE(h.rect("detail"));
    const ItemRect* link = nullptr;
    for (const ItemRect& r : h.rects)
        if (r.id == "detail") link = &r;
    ASSERT_TRUE(link);
    // The source link inside the detail sends its address.
    h.sent.clear();
    const ImVec2 at(link->x + 40, link->y + link->h - 12);
    h.move_to(at);
    h.frame(draw_frame, true);
    h.mouse(true);
    h.frame(draw_frame, true);
    h.mouse(false);
    h.frame(draw_frame, true);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].first, "open_external");
    EXPECT_EQ(h.sent[0].second, R"({"url":"https://example.org/d"})");

    ASSERT_TRUE(h.click("▲ 警告", draw_frame, true));
    EXPECT_EQ(h.model.document->verdict_filter, "warn");
    h.frame(draw_frame, true);
    EXPECT_TRUE(h.rect("row:first"));
    EXPECT_FALSE(h.rect("row-verdict:fail"));
    ASSERT_TRUE(h.click("全部", draw_frame, true));
    h.model.document->sheet_filter = "TITLE 5";
    h.frame(draw_frame, true);
    EXPECT_TRUE(h.rect("row-sheet:S-5"));
    EXPECT_FALSE(h.rect("row-sheet:S-2"));
    h.model.document->sheet_filter = "nothing like it";
    EXPECT_TRUE(has(frame_text(h), "絞り込みに当たるものがありません。"));
    h.model.document->sheet_filter.clear();

    ASSERT_TRUE(h.click("シートの ID ごと", draw_frame, true));
    EXPECT_EQ(h.model.document->sheet_mode, "sheet");
    h.model.document->sheet_group = "G03";  // S-2 comes from t2, of group G03
    EXPECT_TRUE(has(frame_text(h), "bad"));
    h.model.document->sheet_group = "G01";
    EXPECT_TRUE(has(frame_text(h), "絞り込みに当たるものがありません。"));
    EXPECT_TRUE(h.stacks_balanced);
}

// The sheet ids' table has no row for a hang in a test without a sheet id:
// above its rows it names the test the badge counts, also when the chip
// "‼ 落ちた" leaves the table empty.
TEST(SheetTab, NamesAHangNoSheetIdCarriesAboveTheRows) {
    Headless h;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);
    open_run(h, R"({"exit_code":2,"tests":[
        {"test":"safe.x","sheet_ids":["SAFE-01"],"verdict":"pass"},
        {"test":"ui.open-once","class_name":"Demo","verdict":"crashed","code":"hung","message":"固まった"}],
        "results":[{"sheet_id":"SAFE-01","verdict":"pass","message":"ok","from":[{"source":"safe.x"}]}]})",
             false, false, nullptr);
    auto draw_frame = [&] { draw(h.view); };
    for (int i = 0; i < 6; ++i) h.frame(draw_frame, true);
    const ItemRect* note = h.rect("counting-note");
    const ItemRect* row = h.rect("sheet-row:pass:SAFE-01");
    ASSERT_TRUE(note && row);
    EXPECT_LE(note->y + note->h, row->y) << "the note stands above the rows";
    ASSERT_TRUE(h.click("‼ 落ちた", draw_frame, true));
    const std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "ui.open-once（Demo）: 固まった")) << text;
    EXPECT_TRUE(has(text, "絞り込みに当たるものがありません。")) << text;
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(SheetTab, RowsInViewAreWhereAFullFrameDrawsThem) {
    // Rows of one to several lines of reason.
    std::string tests;
    for (int i = 0; i < 240; ++i) {
        if (i) tests += ",";
        const std::string message(20 + (i * 37) % 300, static_cast<char>('a' + i % 26));
        tests += R"({"test":"t)" + std::to_string(i) + R"(","verdict":")" + (i % 7 ? "pass" : "fail") +
                 R"(","message":")" + message + R"(","sheet_ids":["S-)" + std::to_string(i) + R"("]})";
    }
    Headless h;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    open_run(h, R"({"tests":[)" + tests + "]}", true);
    expect_rows_in_view_as_drawn_in_full(h, {"row:t"}, [&] {
        h.model.screen = ModelScreen::home;
        h.frame([&] { draw(h.view); }, true);
        h.model.screen = ModelScreen::result;
    });
}

TEST(ResultScreen, AReplacedDocumentShowsAtOnce) {
    Headless h;
    open_run(h, fixture_document());
    for (int i = 0; i < 3; ++i) h.frame([&] { draw(h.view); }, true);
    EXPECT_TRUE(h.rect("人の確認待ち 2"));
    // The same run read again: one review item, no stop, no regression.
    open_run(h, R"({"tests":[{"test":"t0","verdict":"pass","code":"human_check"},{"test":"t1","verdict":"fail"}]})");
    const std::string text = frame_text(h);
    EXPECT_TRUE(h.rect("人の確認待ち 1"));
    EXPECT_TRUE(has(text, "t1"));
    EXPECT_FALSE(has(text, "使う人が止めました"));
    EXPECT_FALSE(has(text, "悪くなった項目"));
}

TEST(EvidenceTab, ThumbnailsOpenTheViewerWhichStepsAndCloses) {
    Headless h;
    open_run(h, fixture_document(), true);
    h.model.document->tab = "evidence";
    h.view.load_texture = [](const std::string& key) {
        Texture t;
        if (key == "R1|evidence/b.png") t = {ImTextureRef(ImTextureID(1)), 4000, 3000};
        if (key == "R1|evidence/a.png") t = {ImTextureRef(ImTextureID(2)), 100, 50};
        return t;
    };
    auto draw_frame = [&] { draw(h.view); };
    const std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "読ませると落ちるかもしれない"));
    EXPECT_TRUE(has(text, "0123456789ab…"));
    EXPECT_TRUE(has(text, "2.0 KB"));
    const ItemRect* first = h.rect("thumb:first");
    const ItemRect* fifth = h.rect("thumb:e.png");
    ASSERT_TRUE(first && fifth);
    EXPECT_FALSE(h.rect("thumb:a.png"));
    EXPECT_NEAR(fifth->x, first->x, 0.5f);
    EXPECT_GT(fifth->y, first->y + first->h);
    // Each image is asked for once.
    auto requests = h.model.take_requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto& r) { return r.first == "evidence_image"; }), 5);
    h.frame(draw_frame, true);
    EXPECT_TRUE(h.model.take_requests().empty());

    ASSERT_TRUE(h.click("thumb:first", draw_frame, true));
    ASSERT_TRUE(h.model.image_viewer);
    EXPECT_EQ(h.model.image_viewer->images[0].label, "S-4");
    std::string viewer = frame_text(h);
    EXPECT_TRUE(has(viewer, "100×50 ピクセル（元の大きさ）")) << viewer;
    ASSERT_TRUE(h.rect("image-viewer"));
    h.press(ImGuiKey_LeftArrow, draw_frame, true);
    EXPECT_EQ(h.model.image_viewer->index, 0u);
    h.press(ImGuiKey_RightArrow, draw_frame, true);
    EXPECT_EQ(h.model.image_viewer->index, 1u);
    viewer = frame_text(h);
    EXPECT_TRUE(has(viewer, "4000×3000 ピクセル（31% に縮めて表示）")) << viewer;
    ASSERT_TRUE(h.click("窓に合わせる", draw_frame, true) || h.click("等倍", draw_frame, true));
    EXPECT_TRUE(h.model.image_viewer->actual_size);
    EXPECT_TRUE(has(frame_text(h), "4000×3000 ピクセル（元の大きさ。はみ出す分はスクロール）"));
    h.press(ImGuiKey_RightArrow, draw_frame, true);
    EXPECT_FALSE(h.model.image_viewer->actual_size);
    EXPECT_TRUE(has(frame_text(h), "読み込んでいます…"));
    h.press(ImGuiKey_Escape, draw_frame, true);
    EXPECT_FALSE(h.model.image_viewer);

    // A dialog closes an open viewer.
    ASSERT_TRUE(h.click("thumb:first", draw_frame, true));
    ASSERT_TRUE(h.model.image_viewer);
    h.model.open_export_dialog();
    h.frame(draw_frame, true);
    EXPECT_FALSE(h.model.image_viewer);
    EXPECT_TRUE(h.stacks_balanced);
}

// A run whose only failure is a sheet item of the scan (LOAD-12): every test
// passed, the exit code is 1 and the history counts 不合格 1. The counts and
// the result step say so, and the screen says what it counted.
TEST(ResultScreen, CountsTheSheetVerdictsAsTheExitCodeAndTheHistoryDo) {
    Headless h;
    open_run(h, R"({"exit_code":1,"input":{"shape":"bundle"},"plan":{"preset":"quick"},"tests":[
        {"test":"load.speed","verdict":"pass","sheet_ids":["LOAD-03"]},{"test":"safe.nan","verdict":"pass","sheet_ids":["SAFE-02"]}],
      "results":[{"sheet_id":"LOAD-12","verdict":"fail","message":"moduleinfo.json がない","from":[{"source":"scan"}]},
                 {"sheet_id":"LOAD-03","verdict":"pass","from":[{"source":"load.speed"}]},
                 {"sheet_id":"SAFE-02","verdict":"warn","from":[{"source":"safe.nan"}]}]})");
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    const std::string text = frame_text(h);
    for (const char* id : {"count:合格 1", "count:不合格 1", "count:警告 1", "count:未実施 0"}) EXPECT_TRUE(h.rect(id)) << id;
    EXPECT_FALSE(h.rect("count:不合格 0"));
    EXPECT_TRUE(has(text, "数は、シートの ID ごとの判定（3 件）です（テストは 2 件）。")) << text;
    const Pipeline p = document_pipeline(h.model.document->document);
    EXPECT_EQ(p[1].state, widgets::pipeline_failed) << "the scan's check found the failure";
    EXPECT_EQ(p[4].state, widgets::pipeline_failed);
    EXPECT_EQ(p[4].detail, "不合格 1、警告 1");
    EXPECT_TRUE(h.stacks_balanced);
}

// A hang in a test without a sheet id is in the badges, and the line under
// them counts it as the running page and the HTML head do: one sentence, one
// count, on every view.
TEST(ResultScreen, TheCountedLineCountsWhatTheBadgesCount) {
    Headless h;
    open_run(h, R"({"exit_code":2,"input":{"shape":"bundle"},"plan":{"preset":"quick"},"tests":[
        {"test":"load.speed","verdict":"pass","sheet_ids":["LOAD-03"]},
        {"test":"ui.open-once","class_name":"Demo","verdict":"crashed","code":"hung"}],
      "results":[{"sheet_id":"LOAD-12","verdict":"fail","from":[{"source":"scan"}]},
                 {"sheet_id":"LOAD-03","verdict":"pass","from":[{"source":"load.speed"}]}]})");
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    const std::string text = frame_text(h);
    for (const char* id : {"count:合格 1", "count:不合格 1", "count:落ちた・固まった 1"}) EXPECT_TRUE(h.rect(id)) << id;
    EXPECT_TRUE(has(text, "数は、シートの ID ごとの判定（2 件）と、シートの ID のないテストで落ちた・固まったもの（1 件）です"
                          "（テストは 2 件）。")) << text;
}

// The table a run opens on shows what the badges count: every verdict chip
// of the default table lists the sheet ids its badge counts, those that
// came from the scan included, and nothing else.
TEST(SheetTab, EachBadgesChipShowsTheRowsItCounts) {
    Headless h;
    open_run(h, R"({"exit_code":1,"tests":[
        {"test":"load.speed","verdict":"pass","sheet_ids":["LOAD-03"]},
        {"test":"ref.locale","verdict":"reference"},{"test":"ref.cpu","verdict":"reference"}],
      "results":[{"sheet_id":"DIST-02","verdict":"reference","message":"コード署名がない","from":[{"source":"scan"}]},
                 {"sheet_id":"LOAD-12","verdict":"fail","message":"moduleinfo.json がない","from":[{"source":"scan"}]},
                 {"sheet_id":"LOAD-03","verdict":"pass","from":[{"source":"load.speed"}]}]})",
             false, true, nullptr);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);
    auto draw_frame = [&] { draw(h.view); };
    for (int i = 0; i < 4; ++i) h.frame(draw_frame, true);
    struct Case { const char* chip; const char* badge; std::vector<const char*> rows; };
    const Case cases[] = {
        {"✕ 不合格", "count:不合格 1", {"sheet-row:fail:LOAD-12"}},
        {"ⓘ 参考", "count:参考 1", {"sheet-row:reference:DIST-02"}},
        {"全部", "count:合格 1", {"sheet-row:reference:DIST-02", "sheet-row:fail:LOAD-12", "sheet-row:pass:LOAD-03"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(h.rect(c.badge)) << c.badge;
        ASSERT_TRUE(h.click(c.chip, draw_frame, true)) << c.chip;
        h.frame(draw_frame, true);
        const auto shown = rects_with(h, "sheet-row:");
        std::vector<std::string> ids;
        for (const auto& [id, r] : shown) ids.push_back(id);
        std::vector<std::string> expected(c.rows.begin(), c.rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << c.chip;
    }
    EXPECT_TRUE(h.stacks_balanced);
}

// A run whose runner crashed: its evidence tab lists the dump with its size
// and opens its folder, another crash says why it has no dump, and the
// crashed test's own evidence names the dump.
TEST(EvidenceTab, CrashDumpsAreListedWithTheirSizeAndFolder) {
    Headless h;
    const std::string document = R"({"exit_code":2,"tests":[
        {"test":"load.block-sizes","verdict":"crashed","sheet_ids":["LOAD-07"],"code":"crashed",
         "class":"51A7C0DE51A7C0DE51A7C0DE51A7C0DE","class_name":"Example Gain",
         "stop":{"kind":"crashed","code":"crashed","phase":"test",
                 "crash":{"exception_code":"0xC0000005","dump":"C:\\data\\runs\\R1\\dumps\\quarnel-runner-x64-42.dmp","dump_error":null}}},
        {"test":"load.bus-arrangements","verdict":"crashed","code":"crashed",
         "stop":{"kind":"crashed","code":"crashed","phase":"test",
                 "crash":{"exception_code":"0xC0000005","dump":null,"dump_error":"ダンプを書けない: アクセスが拒否されました"}}},
        {"test":"load.speed","verdict":"pass"}]})";
    ASSERT_TRUE(apply_message(h.model, screen_msg("run_view", R"({"run_id":"R1","work_folder":true,"evidence_folder":false,)"
                                                             R"("dumps":[{"name":"quarnel-runner-x64-42.dmp","bytes":1048576}],)"
                                                             R"("document":)" + document + "}")));
    h.model.document->tab = "evidence";
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    const std::string text = frame_text(h);
    EXPECT_FALSE(has(text, "この実行には、証跡がありません。")) << text;
    EXPECT_TRUE(h.rect("dump:quarnel-runner-x64-42.dmp"));
    EXPECT_TRUE(h.rect("dump:load.bus-arrangements"));
    EXPECT_TRUE(has(text, "1.0 MB")) << text;
    // The row names the class that crashed, beside its test and sheet.
    EXPECT_TRUE(has(text, "クラス Example Gain")) << text;
    EXPECT_TRUE(has(text, "ダンプを書けない: アクセスが拒否されました")) << text;
    h.sent.clear();
    ASSERT_TRUE(h.click("ダンプのフォルダーを開く", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"open_dump_folder", R"({"run_id":"R1"})"}));

    // The crashed test's own evidence.
    EXPECT_EQ(detail_texts(*h.model.document, 0).files, "dumps/quarnel-runner-x64-42.dmp（クラッシュダンプ）");
    EXPECT_EQ(detail_texts(*h.model.document, 1).files,
              "クラッシュダンプなし（ダンプを書けない: アクセスが拒否されました）");
    EXPECT_EQ(detail_texts(*h.model.document, 2).files, "");
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(HistoryScreen, GroupsTicksCompareAndOpen) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.model.go_to(ModelScreen::history);
    EXPECT_TRUE(has(frame_text(h), "読んでいます…"));
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[
        {"id":"a2","plugin":"A","vendor":"V","started_at":"2025-02-02T10:00:00","version":"2","isolation":"uncontained","counts":{"fail":2,"warn":1},"cancelled":true},
        {"id":"b1","plugin":"B","vendor":"V","started_at":"2025-02-01T10:00:00","version":"1","isolation":"contained"},
        {"id":"a1","plugin":"A","vendor":"V","started_at":"2025-01-01T10:00:00","version":"1"}]})")));
    h.model.take_requests();
    std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "A の実行"));
    ASSERT_TRUE(h.rect("plugin:A") && h.rect("plugin:B") && h.rect("select:1"));

    // One tick: comparing is not possible, the button does nothing.
    ASSERT_TRUE(h.click("select:0", draw_frame, true));
    EXPECT_EQ(h.model.history->selected, (std::set<std::string>{"a2"}));
    ASSERT_TRUE(h.click("2 つを比べる", draw_frame, true));
    EXPECT_TRUE(h.model.take_requests().empty());
    ASSERT_TRUE(h.click("select:1", draw_frame, true));
    ASSERT_TRUE(h.click("2 つを比べる", draw_frame, true));
    const auto requests = h.model.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::pair<std::string, std::string>{"compare_runs", R"({"run_id":"a1","current":"a2"})"}));
    EXPECT_TRUE(has(frame_text(h), "比べています…"));
    ASSERT_TRUE(apply_message(h.model, screen_msg("comparison", R"({"baseline":"a1","current":"a2","error":"読めない"})")));
    EXPECT_TRUE(has(frame_text(h), "読めない"));

    ASSERT_TRUE(h.click("開く", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"open_run", R"({"run_id":"a2"})"}));

    ASSERT_TRUE(h.click("plugin:B", draw_frame, true));
    EXPECT_EQ(h.model.history->group, std::string("B") + '\0' + "V");
    EXPECT_TRUE(h.model.history->selected.empty());
    EXPECT_TRUE(has(frame_text(h), "B の実行"));

    ASSERT_TRUE(apply_message(h.model, screen_msg("trend", R"({"runs":[{"id":"b1","sheets":{"S-1":"warn","S-0":"pass"}}]})")));
    text = frame_text(h);
    EXPECT_TRUE(has(text, "S-1"));
    EXPECT_FALSE(has(text, "S-0"));
    EXPECT_FALSE(has(text, "シートの ID・テスト"));
    // A hang in a test without a sheet id shows in the trend under the
    // test's own id, even in a run whose sheets all passed.
    ASSERT_TRUE(apply_message(h.model, screen_msg("trend", R"({"runs":[{"id":"b1","sheets":{"S-0":"pass"},)"
                                                           R"("tests":{"load.hang":"crashed","load.fine":"pass"}}]})")));
    text = frame_text(h);
    EXPECT_TRUE(has(text, "load.hang"));
    EXPECT_FALSE(has(text, "load.fine"));
    EXPECT_TRUE(has(text, "シートの ID・テスト"));
    EXPECT_FALSE(has(text, "どの実行でも、不合格・警告は出ていません。"));
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(HistoryScreen, LongListsShowRowsInViewAndFollowANewList) {
    // 60 plug-ins, the first with 40 runs.
    std::string runs;
    for (int i = 0; i < 100; ++i) {
        if (i) runs += ",";
        const int plugin = i < 40 ? 0 : i - 40;
        runs += R"({"id":"r)" + std::to_string(i) + R"(","plugin":"P)" + std::to_string(plugin) +
                R"(","vendor":"V","started_at":"2025-01-01T10:00:00","version":"1.)" + std::to_string(i) +
                R"(","counts":{"fail":1}})";
    }
    Headless h;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    h.model.go_to(ModelScreen::history);
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[)" + runs + "]}")));
    h.model.take_requests();
    expect_rows_in_view_as_drawn_in_full(h, {"plugin:", "select:"}, [&] {
        h.model.screen = ModelScreen::home;
        h.frame([&] { draw(h.view); }, true);
        h.model.screen = ModelScreen::history;
    });
    // A new list shows its own groups and rows in the next frame.
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[{"id":"n1","plugin":"New","vendor":"W","version":"9"}]})")));
    ImGui::SetScrollY(work_area(), 0);
    h.frame([&] { draw(h.view); }, true);
    const std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "New の実行"));
    EXPECT_TRUE(h.rect("plugin:New") && h.rect("select:0"));
    EXPECT_FALSE(h.rect("plugin:P0"));
}

TEST(HistoryScreen, EmptyListsAndTheDeleteRule) {
    Headless h;
    h.model.go_to(ModelScreen::history);
    h.model.history->filter = "Zeta";
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[]})")));
    EXPECT_TRUE(has(frame_text(h), "「Zeta」に当たる実行はありません。"));
    h.model.history->filter.clear();
    EXPECT_TRUE(has(frame_text(h), "まだ実行がありません。"));

    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[{"id":"r1"}]})")));
    auto draw_frame = [&] { draw(h.view); };
    EXPECT_TRUE(has(frame_text(h), "（名前なし） の実行"));
    ASSERT_TRUE(h.rect("plugin:"));
    ASSERT_TRUE(h.click("select:0", draw_frame, true));
    h.model.run = RunView{};
    h.model.run->running = true;
    ASSERT_TRUE(h.click("消す…", draw_frame, true));
    EXPECT_TRUE(h.model.dialogs.empty());
    h.model.run.reset();
    ASSERT_TRUE(h.click("消す…", draw_frame, true));
    ASSERT_EQ(h.model.dialogs.size(), 1u);
    EXPECT_EQ(h.model.dialogs[0].kind, dialog_delete_runs);
}

// The comparison's change tables have their column headings, a reason
// column only where a row has a reason, and "なし → 合格" says which run
// lacks the result; the history names the earlier run once, the result's
// tab names it itself.
TEST(HistoryScreen, ComparisonTablesAreHeadedAndNameTheBaselineOnce) {
    const std::string comparison = R"({"status":"compared","baseline":{"version":"0.9.0","run_id":"a1","started_at":"2025-01-01T10:00:00"},
        "changes":[{"kind":"not_comparable","id":"load.speed","class_name":"Gain","after":{"verdict":"pass"}},
                   {"kind":"regressed","id":"safe.nan","class_name":"Gain","before":{"verdict":"pass"},"after":{"verdict":"fail"}}]})";
    Headless h;
    h.model.go_to(ModelScreen::history);
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[{"id":"a2","plugin":"A"},{"id":"a1","plugin":"A"}]})")));
    h.model.take_requests();
    h.model.history->comparing = true;
    ASSERT_TRUE(apply_message(h.model, screen_msg("comparison", R"({"baseline":"a1","current":"a2","error":"",
        "result":{"baseline":{"run_id":"a1","version":"0.9.0"},"current":{"run_id":"a2","version":"1.0.0"},"comparison":)" +
                                                                         comparison + "}}")));
    std::string text = frame_text(h);
    auto count = [&](const std::string& id) {
        return std::count_if(h.rects.begin(), h.rects.end(), [&](const ItemRect& r) { return r.id == id; });
    };
    EXPECT_EQ(count("text:ID"), 2);
    EXPECT_EQ(count("text:前 → いま"), 2);
    EXPECT_EQ(count("text:理由"), 1);  // the regression has no reason to show
    EXPECT_TRUE(has(text, "前の版には、この結果がない"));
    EXPECT_TRUE(has(text, "基準 0.9.0（実行 a1） → 相手 1.0.0（実行 a2）"));
    EXPECT_FALSE(has(text, "基準: 0.9.0"));

    Headless r;
    open_run(r, R"({"format":"quarnel.run/1","comparison":)" + comparison + "}");
    r.model.document->tab = "compare";
    text = frame_text(r);
    EXPECT_TRUE(has(text, "基準: 0.9.0（実行 a1、2025-01-01 10:00）"));
}

// A history narrowed by the top bar's search says so, with how many runs it
// left, and its button brings every run back.
TEST(HistoryScreen, AFilteredListSaysSoAndCanBeCleared) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.model.search = "Gain";
    h.model.go_to(ModelScreen::history);
    h.model.history->filter = "Gain";
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[{"id":"r1","plugin":"Gain"},{"id":"r2","plugin":"Gain"}]})")));
    h.model.take_requests();
    EXPECT_TRUE(has(frame_text(h), "「Gain」で絞り込んだ実行だけを並べています（2 件）。"));
    ASSERT_TRUE(h.click("絞り込みをやめる", draw_frame, true));
    EXPECT_EQ(h.model.search, "");
    h.model.now_ms += 1000;
    const auto requests = h.model.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::pair<std::string, std::string>{"history", R"({"filter":""})"}));
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[{"id":"r1","plugin":"Gain"},{"id":"o1","plugin":"Other"}]})")));
    EXPECT_FALSE(has(frame_text(h), "絞り込んだ"));
}

TEST(ResultDialogs, ButtonsFollowTheChoice) {
    Headless h;
    auto labels = [](const std::vector<DialogButton>& buttons) {
        std::vector<std::string> out;
        for (const auto& b : buttons) out.push_back(b.label + (b.enabled ? "" : " (off)"));
        return out;
    };
    Dialog d;
    d.kind = dialog_export;
    d.run_id = "R1";
    EXPECT_EQ(labels(result_dialog_buttons(h.view, d)), (std::vector<std::string>{"やめる", "クリップボードにコピー", "次へ…"}));
    d.format = "html";
    EXPECT_EQ(labels(result_dialog_buttons(h.view, d)), (std::vector<std::string>{"やめる", "次へ…"}));
    d.format = "xlsx";
    result_dialog_buttons(h.view, d).back().action();
    d.format = "csv";
    result_dialog_buttons(h.view, d)[1].action();
    result_dialog_buttons(h.view, d)[2].action();
    EXPECT_EQ(h.sent, (std::vector<std::pair<std::string, std::string>>{
                          {"sheet_pick", R"({"run_id":"R1","overwrite":false})"},
                          {"export_copy", R"({"run_id":"R1","format":"csv"})"},
                          {"export_run", R"({"run_id":"R1","format":"csv"})"}}));

    h.sent.clear();
    d = Dialog{};
    d.kind = dialog_sheet_write;
    d.run_id = "R1";
    auto buttons = result_dialog_buttons(h.view, d);
    EXPECT_EQ(labels(buttons), (std::vector<std::string>{"やめる", "書く行がありません (off)"}));
    buttons.back().action();
    EXPECT_TRUE(h.sent.empty());
    d.value = *quarnel::json::parse(R"({"plan":{"counts":{"write":2}}})");
    d.overwrite = true;
    buttons = result_dialog_buttons(h.view, d);
    buttons.back().action();
    EXPECT_EQ(h.sent.back(), (std::pair<std::string, std::string>{"sheet_write", R"({"run_id":"R1","overwrite":true})"}));

    d = Dialog{};
    d.kind = dialog_delete_runs;
    d.run_ids = {"a", "b", "c"};
    buttons = result_dialog_buttons(h.view, d);
    EXPECT_EQ(buttons.back().label, "消す（3 件）");
    buttons.back().action();
    EXPECT_EQ(h.sent.back(), (std::pair<std::string, std::string>{"delete_runs", R"({"run_ids":["a","b","c"]})"}));
}

TEST(ResultDialogs, DrawnThroughTheDialogQueue) {
    Headless h;
    open_run(h, fixture_document(), true);
    auto draw_frame = [&] { draw(h.view); };
    h.model.open_export_dialog();
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    ASSERT_TRUE(h.click("format:html", draw_frame, true));
    EXPECT_EQ(h.model.dialogs.front().format, "html");
    EXPECT_FALSE(h.rect("クリップボードにコピー"));
    h.press(ImGuiKey_Escape, draw_frame, true);
    EXPECT_TRUE(h.model.dialogs.empty());

    ASSERT_TRUE(apply_message(h.model, screen_msg("sheet_plan", R"({"ok":true,"run_id":"R1","sheet_path":"C:\\s.xlsx","overwrite":false,
        "plan":{"sheets":["Main"],"counts":{"write":1}}})")));
    h.frame(draw_frame, true);
    const std::string text = frame_text(h);
    EXPECT_TRUE(has(text, "シート: Main"));
    EXPECT_TRUE(has(text, "元のファイル（C:\\s.xlsx）は変えません。"));
    h.sent.clear();
    ASSERT_TRUE(h.click("入っている行にも書く（式の行と、シートで対象外の行には書きません）##overwrite", draw_frame, true));
    ASSERT_FALSE(h.sent.empty());
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"sheet_plan", R"({"run_id":"R1","overwrite":true})"}));
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(ResultScreen, OddDocumentsDrawOnEveryTabAtEveryScale) {
    const std::string base = fixture_document();
    std::mt19937 rng(7);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Headless h(scale);
        for (int round = 0; round < 40; ++round) {
            std::string text = base;
            for (int k = 0; k < 6; ++k) text[rng() % text.size()] = "{}[],:\"0a\x01\xff"[rng() % 13];
            auto doc = quarnel::json::parse(text);
            if (!doc || !doc->is_object()) doc = quarnel::json::parse(base);
            open_run(h, quarnel::json::write_compact(*doc), round % 2 == 0, round % 3 != 0);
            for (const char* tab : {"sheet", "review", "compare", "evidence", "criteria", "unknown"}) {
                h.model.document->tab = tab;
                h.model.document->sheet_mode = round % 2 ? "test" : "sheet";
                h.model.document->open_details = {"t0", "t1", "t2", "t3"};
                ASSERT_NO_THROW(h.frame([&] { draw(h.view); }, true));
            }
        }
        // Texts that are long, hold controls or bidi overrides, or are not UTF-8.
        std::string hostile = R"({"tests":[{"test":")" + std::string(10000, 'x') + R"(","message":"\u202e\u0001<b>m</b>","sheet_ids":["\u0000"]}],
            "scan":{"classes":[{"name":"\u202eevil\u0007"}]}})";
        open_run(h, hostile, true, true);
        h.frame([&] { draw(h.view); }, true);
        EXPECT_TRUE(h.stacks_balanced) << scale;
    }
}

// The rules between the runs, the comparison and the trend belong to the
// right column: with a plug-in list longer than that column they never run
// through the list.
TEST(HistoryScreen, RulesStayInTheRunsColumn) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.model.go_to(ModelScreen::history);
    std::string runs;
    for (int i = 0; i < 12; ++i)
        runs += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","plugin":"Plugin )" +
                std::to_string(i) + R"(","vendor":"V","started_at":"2025-02-02T10:00:00","version":"1"})";
    ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[)" + runs + "]}")));
    h.model.take_requests();
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    float list_right = 0;
    std::size_t rules = 0;
    for (const ItemRect& r : h.rects)
        if (r.id.rfind("plugin:", 0) == 0) list_right = std::max(list_right, r.x + r.w);
    ASSERT_GT(list_right, 0);
    for (const ItemRect& r : h.rects)
        if (r.id == "rule") {
            ++rules;
            EXPECT_GE(r.x, list_right) << r.y;
        }
    EXPECT_GE(rules, 1u);
}

// A stop asked for while tests the plan will not run for their own reason
// are still ahead: the stop dialog, the ended run's note and the stopped
// run's result page say the
// same numbers (where the stop came, how many were left, and of those how
// many the stop left unrun and how many kept their own reason).
TEST(ResultScreen, AStopIsCountedFromWhereItCameAsTheDialogCountedIt) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    ASSERT_TRUE(apply_message(h.model, screen_msg("run_started", R"({"message":"Gain"})")));
    std::string plan;
    for (int i = 0; i < 6; ++i)
        plan += std::string(i ? "," : "") + R"({"index":)" + std::to_string(i) + R"(,"id":"t)" + std::to_string(i) +
                R"(","will_not_run":)" + (i >= 4 ? "true" : "false") + "}";
    ASSERT_TRUE(apply_message(h.model, screen_msg("run_plan", R"({"tests":[)" + plan + "]}")));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(apply_message(h.model, screen_msg("run_test", R"({"state":"finished","test":{"index":)" +
                                                                      std::to_string(i) + R"(,"id":"t)" +
                                                                      std::to_string(i) + R"(","verdict":"pass"}})")));
    h.model.open_stop_dialog(dialog_stop_run);
    ASSERT_EQ(h.model.dialogs.size(), 1u);
    const std::string asked = bare(h.logged_text(draw_frame));
    EXPECT_TRUE(has(asked, bare("ここまでの結果（2 件）は判定して保存し、残りの 4 件のうち、2 件は「未実施（使う人が止めた）」、"
                                "2 件はそれぞれの理由で「未実施」になります。")))
        << asked;

    // The run's end, on the running page: the same tests left.
    ASSERT_TRUE(apply_message(h.model, screen_msg("run_finished", R"({"run_id":"R1","exit_code":6,"cancelled":true,
        "saved":true,"counts":{"pass":2,"not_run":4,"cancelled":2},"unrun_own":2})")));
    const std::string ended = bare(h.logged_text(draw_frame));
    EXPECT_TRUE(has(ended, bare("途中で止めました。残りの 4 件のうち、2 件は「未実施（使う人が止めた）」、"
                                "2 件はそれぞれの理由で「未実施」です。それまでの結果は保存しました。")))
        << ended;

    // The run as stored after that stop: the two tests judged in the first
    // session, two the stop left, two without an editor to open.
    std::string tests;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        tests += std::string(i ? "," : "") + R"({"test":"t)" + n + R"(","sheet_ids":["S-)" + n + R"("],)" +
                 (i < 2   ? R"("verdict":"pass","code":"","session":1})"
                  : i < 4 ? R"("verdict":"not_run","code":"cancelled","message":"使う人が止めたので、実行していない"})"
                          : R"("verdict":"not_run","code":"no_desktop","message":"エディターを開けない"})");
    }
    open_run(h, R"({"format":"quarnel.run/1","exit_code":6,"sessions":[{}],"tests":[)" + tests + "]}");
    const std::string shown = bare(h.logged_text(draw_frame));
    EXPECT_TRUE(has(shown, bare("2 件目のあとで、使う人が止めました。残りの 4 件のうち、2 件は「未実施（使う人が止めた）」、"
                                "2 件はそれぞれの理由で「未実施」です。")))
        << shown;
}

// Pictures that are not what the editor showed say so, on the evidence
// tab's card and on the test's row: one colour (taken with PrintWindow where
// Windows.Graphics.Capture was not there, or by the supervisor), or unseen
// with the runner's reason; a picture that shows the editor says nothing.
TEST(EvidenceTab, PicturesThatCannotShowTheEditorSaySoOnTheCardAndTheRow) {
    const std::string image = R"({"file":"evidence/%.png","kind":"image","bytes":10,"sha256":"ab"})";
    auto evidence = [&](std::initializer_list<const char*> names) {
        std::string out;
        for (const char* n : names) {
            std::string e = image;
            e.replace(e.find('%'), 1, n);
            out += (out.empty() ? "" : ",") + e;
        }
        return "[" + out + "]";
    };
    const std::string doc =
        R"({"format":"quarnel.run/1","tests":[)"
        // One colour, taken by the runner because the supervisor could not.
        R"({"test":"ui.open-once","verdict":"pass","message":"エディターを開いて（400×300）、画像を撮って、閉じた",)"
        R"("measurements":{"image":{"file":"black.png","width":400,"height":300,"blank":true,"method":"print_window",)"
        R"("fallback_reason":"この Windows では、Windows.Graphics.Capture を使えない","unseen":false,"unseen_reason":null}},)"
        R"("evidence":)" + evidence({"black"}) + "},"
        // Three pictures deep in the measurements: one unseen with its
        // reason, one the supervisor took that is one colour, one fine.
        R"({"test":"ui.content-scale","verdict":"not_run","message":"画像を判定できない",)"
        R"("measurements":{"opens":[{"image":{"file":"gl.png","blank":false,"method":"print_window","unseen":true,)"
        R"("unseen_reason":"GPU で描いた画面が写らない"}},{"image":{"file":"flat.png","blank":true,)"
        R"("method":"graphics_capture_supervisor","unseen":false}}],"live":{"image":{"file":"fine.png","blank":false,)"
        R"("method":"print_window","unseen":false}}},"evidence":)" + evidence({"gl", "flat", "fine"}) + "},"
        // A picture that shows the editor.
        R"({"test":"ui.editor-fine","verdict":"pass","message":"ok","measurements":{"image":{"file":"ok.png",)"
        R"("blank":false,"method":"print_window","fallback_reason":"この Windows では、Windows.Graphics.Capture を使えない",)"
        R"("unseen":false}},"evidence":)" + evidence({"ok"}) + "}]}";
    const std::string one_colour_printed =
        "この画像は、全体が一色です。Windows.Graphics.Capture で撮れなかったので（この Windows では、"
        "Windows.Graphics.Capture を使えない）、PrintWindow で撮りました。PrintWindow には、GPU（OpenGL・Direct3D "
        "など）で描いた画面が写らないことがあります。一色に見えても、エディターが何も描いていないとは言えません。";
    const std::string unseen =
        "この画像には、エディターの画面が写っていません（GPU で描いた画面が写らない）。一色に見えても、"
        "エディターが何も描いていないとは言えません。";
    const std::string one_colour_captured =
        "この画像は、全体が一色です。エディターが何も描いていないか、撮るまでに描き終わらなかったようです。";

    Headless h;
    open_run(h, doc, true);
    auto draw_frame = [&] { draw(h.view); };
    ASSERT_TRUE(h.model.document);
    const auto& tests = h.model.document->document.tests;
    ASSERT_EQ(tests.size(), 3u);
    EXPECT_EQ(picture_note(tests[0].evidence[0]), one_colour_printed);
    EXPECT_EQ(picture_note(tests[1].evidence[0]), unseen);
    EXPECT_EQ(picture_note(tests[1].evidence[1]), one_colour_captured);
    EXPECT_EQ(picture_note(tests[1].evidence[2]), "");
    EXPECT_EQ(picture_note(tests[2].evidence[0]), "");
    EXPECT_EQ(pictures_note(tests[0]), one_colour_printed);
    EXPECT_EQ(pictures_note(tests[1]), "画像 3 枚のうち 2 枚: " + unseen + one_colour_captured);
    EXPECT_EQ(pictures_note(tests[2]), "");
    // An unseen picture without a reason, and a file no record names.
    quarnel::core::run_model::Evidence plain;
    plain.file = "evidence/x.png";
    plain.kind = "image";
    EXPECT_EQ(picture_note(plain), "");
    plain.picture = quarnel::core::run_model::Picture{false, true, "", "print_window", ""};
    EXPECT_EQ(picture_note(plain), "この画像には、エディターの画面が写っていません（この撮り方では見えない）。一色に見えても、"
                                   "エディターが何も描いていないとは言えません。");

    // The rows: the notes under the reasons; none on the fine test's row.
    const std::string rows = bare(frame_text(h));
    EXPECT_TRUE(h.rect("row-picture:ui.open-once"));
    EXPECT_TRUE(h.rect("row-picture:ui.content-scale"));
    EXPECT_FALSE(h.rect("row-picture:ui.editor-fine"));
    EXPECT_TRUE(has(rows, bare(one_colour_printed))) << rows;
    EXPECT_TRUE(has(rows, bare("画像 3 枚のうち 2 枚: " + unseen))) << rows;

    // The cards: each picture's own words; none on the fine pictures'.
    h.model.document->tab = "evidence";
    const std::string cards = bare(frame_text(h));
    EXPECT_TRUE(h.rect("picture-note:black.png"));
    EXPECT_TRUE(h.rect("picture-note:gl.png"));
    EXPECT_TRUE(h.rect("picture-note:flat.png"));
    EXPECT_FALSE(h.rect("picture-note:fine.png"));
    EXPECT_FALSE(h.rect("picture-note:ok.png"));
    EXPECT_TRUE(has(cards, bare(one_colour_printed))) << cards;
    EXPECT_TRUE(has(cards, bare(unseen))) << cards;
    EXPECT_TRUE(has(cards, bare(one_colour_captured))) << cards;
    h.frame(draw_frame, true);
    EXPECT_TRUE(h.stacks_balanced);
}

// An aspect held back only by a timing warning reads so on the criteria tab:
// its status says "時間だけの警告", and the headline names it among those left
// out of the level, as a warning the PC's load can give.
TEST(ResultScreen, CriteriaNameATimingOnlyWarningAsSuch) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    std::string doc = fixture_document(false);
    doc.pop_back();
    doc += R"(,"pluginval_criteria":{"level":4,"timing_only":[9],"aspects":[
        {"number":1,"level":1,"title":"Loads","status":"ok"},
        {"number":9,"level":5,"title":"Timing","status":"timing_only"}]}})";
    open_run(h, doc, true);
    h.model.document->tab = "criteria";
    const std::string shown = bare(h.logged_text(draw_frame));
    // The status badge is drawn, not logged: its recorded place carries its words.
    EXPECT_TRUE(h.rect("badge:時間だけの警告"));
    EXPECT_TRUE(has(shown, bare("pluginval 基準（参考）: レベル 4 相当の観点まで問題なし（#9 は、時間だけで決まる警告"
                                "（この PC の負荷でも出る）なので、レベルの判定から外した）")))
        << shown;
    EXPECT_TRUE(h.rect("aspect-status:9"));
    EXPECT_TRUE(h.stacks_balanced);
}

// A run narrowed to a few tests says so wherever its level is named (the
// result's subtitle and plan step, the history's row, Home's table and the
// side bar), as `quarnel-cli history` does; a run the memory guard (or its
// time limit, or our changed copy) stopped says so with the reason at the
// head of its result and in its row's marks, never as a clean pass. A run
// that was neither shows its level and marks as before.
TEST(ResultScreen, ANarrowedRunAndAStoppedRunSayWhatTheyWereWhereverTheyAreHeaded) {
    const std::string memory = "この PC の空きメモリ（900 MB）が、歯止めの残す量（3,686 MB）に起動の余裕（256 MB）を足した量より少ないので、"
                               "実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい";
    struct Case {
        const char* what;
        const char* only;   // the plan's "only", a JSON array
        const char* code;   // the code of the last two tests (unrun by the stop), empty for none
        int exit_code;
        const char* level;  // the level as every head names it
        const char* stop_word;
        std::string notice;  // the result's head, empty for none
    };
    const Case cases[] = {
        {"a whole standard run", "[]", "", 0, "標準", "", ""},
        {"narrowed to five tests", R"(["safe.a","safe.b","safe.c","safe.d","safe.e"])", "", 0, "標準（絞り込みあり）", "", ""},
        {"stopped by the memory guard", "[]", "system_memory_low", 2, "標準", "メモリ不足で止まった",
         "PC の空きメモリが歯止めを切ったので、途中で止まった実行です。" + memory + "。残りの 2 件は「未実施」です。"},
        {"narrowed and cut short by its time limit", R"(["safe.a"])", "time_limit", 2, "標準（絞り込みあり）",
         "時間切れで止まった",
         "1 回の実行の時間の上限で、途中で止まった実行です。" + memory + "。残りの 2 件は「未実施」です。"},
        {"our copy changed", "[]", "copy_changed", 3, "標準", "写しが変わり止めた",
         "プラグインの写しが変わったので、途中で止めた実行です。" + memory + "。残りの 2 件は「未実施」です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Headless h;
        auto draw_frame = [&] { draw(h.view); };
        std::string tests;
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            const bool left = i >= 2 && *c.code;
            tests += std::string(i ? "," : "") + R"({"test":"safe.t)" + n + R"(","sheet_ids":["S-)" + n + R"("],)" +
                     (left ? R"("verdict":"not_run","code":")" + std::string(c.code) + R"(","message":")" + memory + R"("})"
                           : std::string(R"("verdict":"pass","code":"","session":1})"));
        }
        open_run(h, R"({"format":"quarnel.run/1","exit_code":)" + std::to_string(c.exit_code) +
                        R"(,"sessions":[{}],"plan":{"preset":"standard","only":)" + c.only + R"(},"tests":[)" + tests +
                        R"(],"results":[{"sheet_id":"S-0","verdict":"pass","from":[{"source":"safe.t0"}]}]})");
        ASSERT_TRUE(h.model.document);
        const RunDigest& digest = h.model.document->digest;
        EXPECT_TRUE(has(digest.subtitle, std::string("、") + c.level + "・ふつう、")) << digest.subtitle;
        EXPECT_EQ(digest.pipeline[2].detail, std::string(c.level) + "、4 件");
        const std::string shown = bare(h.logged_text(draw_frame));
        // The run step of a stopped run is never a step done.
        EXPECT_EQ(digest.pipeline[3].state == widgets::pipeline_stopped, !c.notice.empty());
        if (c.notice.empty()) {
            EXPECT_FALSE(h.rect("run-stop"));
            EXPECT_FALSE(has(shown, "途中で止まった実行です")) << shown;
        } else {
            EXPECT_TRUE(h.rect("run-stop"));
            EXPECT_TRUE(has(shown, bare(c.notice))) << shown;
            EXPECT_TRUE(has(digest.pipeline[4].detail, c.stop_word)) << digest.pipeline[4].detail;
        }
        if (!*c.code) EXPECT_TRUE(has(digest.pipeline[4].detail, "不合格なし")) << digest.pipeline[4].detail;

        // The same run as the history lists it: its row, Home and the side bar.
        const std::string listed_stop =
            *c.code ? std::string(R"({"cause":")") +
                          std::string(quarnel::core::run_model::run_stop_cause_name(quarnel::core::run_model::run_stop_cause_of_code(c.code))) +
                          R"(","reason":"r","left":2})"
                    : "null";
        const std::string row = R"({"id":"R1","plugin":"Gain","vendor":"V","started_at":"2025-02-02T10:00:00","version":"1",)"
                                R"("preset":"standard","filtered":)" + std::string(std::string(c.only) == "[]" ? "false" : "true") +
                                R"(,"exit_code":)" + std::to_string(c.exit_code) + R"(,"cancelled":false,"stop":)" + listed_stop +
                                R"(,"counts":{"pass":1}})";
        const auto listed = quarnel::json::Json::parse(row);
        std::vector<std::string> badges;
        for (const auto& b : run_summary_badges(listed)) badges.push_back(b.label);
        EXPECT_EQ(badges, (*c.stop_word ? std::vector<std::string>{c.stop_word} : std::vector<std::string>{"不合格なし"}));
        EXPECT_EQ(listed_level_text(listed), c.level);
        h.model.go_to(ModelScreen::history);
        ASSERT_TRUE(apply_message(h.model, screen_msg("history", R"({"runs":[)" + row + "]}")));
        EXPECT_TRUE(has(bare(h.logged_text(draw_frame)), bare(c.level))) << c.level;
        ASSERT_TRUE(apply_message(h.model, screen_msg("state", R"({"version":"1","recent":[)" + row + "]}")));
        ASSERT_EQ(h.model.recent.size(), 1u);
        const std::string side = run_counts_text(h.model.recent[0]);
        EXPECT_EQ(has(side, "標準（絞り込みあり）"), std::string(c.only) != "[]") << side;
        EXPECT_TRUE(has(side, *c.stop_word ? c.stop_word : "不合格なし")) << side;
        h.model.go_to(ModelScreen::home);
        const std::string home = bare(h.logged_text(draw_frame));
        EXPECT_TRUE(has(home, bare(c.level))) << home;
        EXPECT_TRUE(h.rect(std::string("mark:R1:") + (*c.stop_word ? c.stop_word : "不合格なし")));

        // The same run while it runs and as it finishes: the running page's
        // subtitle and plan step, and the finished view's subtitle.
        Model m;
        m.run_form.only = std::string(c.only) == "[]" ? "" : "safe.a  safe.b";
        m.run = starting_run_view(m, "Gain");
        m.run->stages = {{"plan", "finished"}};
        EXPECT_TRUE(has(run_settings_summary(m), std::string("Gain、") + c.level + "・ふつう、")) << run_settings_summary(m);
        EXPECT_TRUE(run_pipeline(*m.run)[2].detail.starts_with(std::string(c.level) + "、")) << run_pipeline(*m.run)[2].detail;
        EXPECT_TRUE(has(finished_subtitle(m), std::string("、") + c.level + "・ふつう")) << finished_subtitle(m);
    }
}
