// End to end: a crash or a hang in a test that answers to no sheet id (the
// editor's opening test) is in every headline the run has. The real
// quarnel-cli runs the real runner on an editor that hangs in removed and on
// one that crashes there; the stored run is then read back through the
// history listing (text and JSON), the HTML report's head and the result
// screen's digest, and each counts the stop and names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/export_command.h"
#include "cli/history_command.h"
#include "core/json/json.h"
#include "tests/run_e2e.h"
#include "ui/model.h"
#include "ui/results/run_digest.h"
#include "ui/results/sheet_rows.h"
#include "ui/widgets/widgets.h"

namespace quarnel {
namespace {

using namespace e2e;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

struct Case {
    const char* name;
    std::string bundle;
    std::vector<std::string> class_args;
    const char* code;  // the stopped test's code
    const char* word;  // how the headline names its end
};

TEST(HeadlineE2E, CrashOrHangWithoutSheetIdIsCountedAndNamedEverywhere) {
    const std::string plugins = QUARNEL_TEST_PLUGIN_DIR;
    const std::vector<Case> cases = {
        {"hangs-in-removed", plugins + "\\QuarnelEditorHangsInRemoved.vst3", {}, "hung", "固まった"},
        {"crashes-in-removed", plugins + "\\EditorFaults.vst3", {"--class", fault_class_id(831)}, "crashed", "落ちた"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = fresh_folder(std::string("headline-") + c.name);
        std::vector<std::string> args = {c.bundle, "--only", "ui.open-once", "--test-limit-s", "10", "--no-compare"};
        args.insert(args.end(), c.class_args.begin(), c.class_args.end());
        const RunResult r = cli_run(data, args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        const json::Json* t = test_entry(r.doc, "ui.open-once");
        ASSERT_TRUE(t) << r.err;
        ASSERT_EQ((*t)["verdict"], "crashed") << (*t)["message"];
        EXPECT_EQ((*t)["code"], c.code) << (*t)["message"];
        EXPECT_TRUE((*t)["sheet_ids"].empty());
        // The run's own summary line counts and names it as the history does.
        const std::size_t summary = r.out.find("\nまとめ: 合格 ");
        ASSERT_NE(summary, std::string::npos) << r.out;
        const std::string line = r.out.substr(summary + 1, r.out.find('\n', summary + 1) - summary - 1);
        EXPECT_TRUE(contains(line, "（シートの ID のないテスト: ui.open-once「")) << line;
        EXPECT_TRUE(contains(line, std::string("」: ") + c.word + "）、警告 ")) << line;

        // quarnel-cli history, text and JSON.
        RecordingConsole text;
        EXPECT_EQ(cli::list_history({"quarnel-cli", "history", "--data-dir", data}, text), 0) << text.err;
        EXPECT_TRUE(contains(text.out, "・落ちた/固まった 1・")) << text.out;
        RecordingConsole listed;
        EXPECT_EQ(cli::list_history({"quarnel-cli", "history", "--json", "--data-dir", data}, listed), 0);
        const auto history = json::parse(listed.out);
        ASSERT_TRUE(history && (*history)["runs"].size() == 1) << listed.out;
        EXPECT_EQ((*history)["runs"][0]["counts"]["crashed"], 1);
        EXPECT_EQ((*history)["runs"][0]["counts"]["hung"], std::string_view(c.code) == "hung" ? 1 : 0);

        // The HTML report's head.
        const std::string html_path = data + "\\report.html";
        RecordingConsole exported;
        ASSERT_EQ(cli::export_run({"quarnel-cli", "export", "latest", "--format", "html", "--out", html_path,
                                   "--data-dir", data},
                                  exported),
                  0)
            << exported.err;
        const std::string html = read_file(html_path);
        const std::string head = html.substr(0, html.find("<h2>実行のこと</h2>"));
        EXPECT_TRUE(contains(head, "落ちた・固まった <b>1</b>")) << head;
        EXPECT_TRUE(contains(head, "シートの ID のないテストで、実行役が止まりました: ui.open-once（")) << head;
        EXPECT_TRUE(contains(head, std::string("）: ") + c.word)) << head;

        // The result screen's headline, from the same stored document.
        ui::RunDocument shown;
        shown.run_id = (*history)["runs"][0]["id"].get<std::string>();
        ui::take_document(shown, ui::read_shown_document(r.doc));
        EXPECT_EQ(shown.digest.counts.crashed, 1);
        ASSERT_EQ(shown.digest.pipeline.size(), 5u);
        EXPECT_EQ(shown.digest.pipeline[3].state, ui::widgets::pipeline_failed);
        EXPECT_TRUE(contains(shown.digest.pipeline[3].detail, std::string(c.word) + " 1"))
            << shown.digest.pipeline[3].detail;
        shown.verdict_filter = "crashed";
        EXPECT_TRUE(contains(ui::counting_note(shown), "ui.open-once")) << ui::counting_note(shown);
    }
}

}  // namespace
}  // namespace quarnel
