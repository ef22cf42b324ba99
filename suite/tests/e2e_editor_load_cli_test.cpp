// Editor verdicts that must rest on the plug-in's own doing, through the real
// quarnel-cli run: the machine's load is not the editor's, a window request
// the plug-in's own size does not bear out is found at every scale, a hang
// while closing is named as closing, and moving no parameter is no reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "suite/tests/busy_cpu.h"
#include "suite/tests/fault_plugins.h"

namespace quarnel::suite {
namespace {

struct Found {
    json::Json doc;
    json::Json test;
    std::string verdict, code, message;
};

Found run_one(const std::string& bundle_name, const std::vector<std::string>& extra, const std::string& test,
              const std::string& tag) {
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-load-" + tag;
    std::vector<std::string> args = {"run", bundle(bundle_name), "--only", test};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--no-container", "--yes", "--json", "--no-compare", "--data-dir", data});
    const cli::Outcome outcome = cli::run_cli(args, "editor-load-" + tag);
    Found f;
    if (auto d = json::parse(outcome.out)) f.doc = *d;
    if (!f.doc.is_object() || !f.doc.contains("tests")) {
        ADD_FAILURE() << tag << ": " << outcome.err;
        return f;
    }
    for (const json::Json& t : f.doc["tests"])
        if (t["test"] == test) f.test = t;
    const auto text = [&](const char* key) {
        return f.test.is_object() && f.test.contains(key) && f.test[key].is_string() ? f.test[key].get<std::string>()
                                                                                      : std::string();
    };
    f.verdict = text("verdict");
    f.code = text("code");
    f.message = text("message");
    return f;
}

// Busy threads of this test compete with the runner for every core while
// the editor opens and closes under audio, as a loaded PC does. The clean
// editor's verdict does not move: its audio thread's misses come as often
// without the editor as with it. The editor that holds the audio lock in
// attached is still caught: its blocked calls come in the editor's stretch
// of every cycle. The load is named in both texts.
TEST(EditorLoadCli, OpenWhileProcessingOnABusyCpuBlamesOnlyTheEditorsOwnFault) {
    BusyCpu load;
    const Found clean = run_one("QuarnelGain", {}, "ui.open-while-processing", "busy-gain");
    const Found locked = run_one("EditorFaults", {"--class", fault_class(822)}, "ui.open-while-processing", "busy-lock");
    load.stop();

    EXPECT_EQ(clean.verdict + " " + clean.code, "pass ok") << clean.message;
    EXPECT_NE(clean.message.find("PC の負荷"), std::string::npos) << clean.message;
    EXPECT_EQ(locked.verdict + " " + locked.code, "fail audio_blocked") << locked.message;
    EXPECT_NE(locked.message.find("IPlugView::attached"), std::string::npos) << locked.message;
    EXPECT_NE(locked.message.find("PC の負荷"), std::string::npos) << locked.message;

    // The stretches without and with the editor alternate, one pair per
    // cycle, in both renders; the load is recorded where the system gives it.
    ASSERT_TRUE(clean.test.contains("measurements")) << clean.test.dump();
    const json::Json& m = clean.test["measurements"];
    ASSERT_TRUE(m["cycles"].is_array()) << m.dump();
    EXPECT_EQ(m["cycles"].size(), 10u);
    ASSERT_TRUE(m["realtime"].is_object()) << m.dump();
    EXPECT_EQ(m["realtime"]["cycles"].size(), 10u);
    for (const json::Json& c : m["cycles"]) {
        EXPECT_GT(c["quiet"]["calls"].get<std::uint64_t>(), 0u) << c.dump();
        EXPECT_GT(c["editor"]["calls"].get<std::uint64_t>(), 0u) << c.dump();
    }
    if (m["load"].is_object()) {
        EXPECT_GT(m["load"]["processors"].get<std::uint64_t>(), 0u);
        EXPECT_LE(m["load"]["busy_tenths"].get<std::uint64_t>(), 1000u);
    } else {
        EXPECT_NE(clean.message.find("PC の負荷は、この PC では読めなかった"), std::string::npos) << clean.message;
    }
}

// The process grows slow on its own 2.5 s after its first call, once every
// 250 ms, editor or not: the load a PC adds after the first seconds. A
// baseline taken once at the start saw none of it and blamed the editor for
// every slow call after it (a warning "audio_slowed"); set against the
// stretches without the editor between the cycles, it is the same with and
// without, and the verdict names it beside the load instead.
TEST(EditorLoadCli, SlownessThatComesWithAndWithoutTheEditorIsNotTheEditors) {
    const Found f = run_one("EditorFaults", {"--class", fault_class(839)}, "ui.open-while-processing", "slows-later");
    EXPECT_EQ(f.verdict + " " + f.code, "pass ok") << f.message;
    EXPECT_NE(f.message.find("エディターの操作のときに偏っていない"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("PC の負荷"), std::string::npos) << f.message;
}

// At 125 % and up the editor asks the window for its own size times the
// scale once more; its getSize is right, so the size check alone passed it.
// Our frame honours the request and the view takes the size it is given, so
// the size shown afterwards is the request: only the view's own size at
// that scale shows the request wrong, in the opens and in the live change.
TEST(EditorLoadCli, WindowRequestAgainstTheEditorsOwnSizeIsFoundAtEveryScale) {
    const Found f = run_one("EditorFaults", {"--class", fault_class(837)}, "ui.content-scale", "asks-scaled");
    EXPECT_EQ(f.verdict, "warn") << f.message;
    EXPECT_NE(f.message.find("200% で 1600×1200 を求めたが、getSize は 800×600"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("125% で 625×469 を求めたが、getSize は 500×375"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("開いたまま 100% → 200% で 1600×1200 を求めたが、200% で開いたときの getSize は 800×600"),
              std::string::npos)
        << f.message;
    EXPECT_EQ(f.message.find("100% で"), std::string::npos) << "at 100 % the request is its own size: " << f.message;
    // The opens' sizes follow the scale; the live change's size is the
    // request's and is off the scale too. The request is what breaks the
    // picture, and the test carries its code.
    EXPECT_EQ(f.code, "size_request_mismatch") << f.message;
    EXPECT_NE(f.message.find("開いたまま 100% → 200% で 400×300 → 1600×1200（800×600 のはず）"), std::string::npos)
        << f.message;
}

// removed never returns: the stop comes while the last editor is closed,
// after every editor opened.
TEST(EditorLoadCli, ManyEditorsHangInRemovedIsNamedAsClosing) {
    const Found f = run_one("EditorFaults", {"--class", fault_class(836)}, "ui.many-editors", "many-hang");
    EXPECT_EQ(f.verdict, "crashed") << f.test.dump();
    EXPECT_NE(f.message.find("個目のエディターを閉じている途中で"), std::string::npos) << f.message;
    EXPECT_EQ(f.message.find("を開いている途中で"), std::string::npos) << f.message;
}

TEST(EditorLoadCli, EditorAutomationWithoutParametersIsNotExercised) {
    const Found f = run_one("EditorFaults", {"--class", fault_class(838)}, "ref.editor-automation", "no-params");
    EXPECT_EQ(f.verdict + " " + f.code, "not_run not_exercised") << f.message;
    EXPECT_NE(f.message.find("動かせるパラメーターがない"), std::string::npos) << f.message;
}

}  // namespace
}  // namespace quarnel::suite
