// An editor that works and draws with OpenGL in a child window, through the
// real quarnel-cli run: where this PC's capture cannot see GPU drawing (the
// runner's own GL check comes back flat), its pictures are "unseen", never
// blank, and the tests that judge pictures say so; its drawing load is
// judged only on a CPU figure seen to count the GL's own threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "suite/tests/fault_plugins.h"

namespace quarnel::suite {
namespace {

const json::Json* test_entry(const json::Json& doc, std::string_view id) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    for (const json::Json& t : doc["tests"])
        if (t["test"] == id) return &t;
    return nullptr;
}

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(EditorGlCli, GpuDrawnPicturesAreUnseenAndItsDrawingCpuIsJudgedOnlyWhereCounted) {
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-cli-gl";
    std::vector<std::string> args = {"run", bundle("EditorGlAnimated"), "--class", fault_class(850), "--preset", "deep"};
    for (const char* id : {"ui.open-once", "ui.content-scale", "vst3.editor.contract", "ui.render-load"})
        args.insert(args.end(), {"--only", id});
    args.insert(args.end(), {"--no-container", "--yes", "--json", "--no-compare", "--data-dir", data});
    const cli::Outcome outcome = cli::run_cli(args, "editor-gl");
    const auto doc = json::parse(outcome.out);
    ASSERT_TRUE(doc && doc->is_object()) << outcome.err;

    const json::Json* once = test_entry(*doc, "ui.open-once");
    ASSERT_TRUE(once);
    const json::Json& image = (*once)["measurements"]["image"];
    ASSERT_TRUE(image.is_object()) << once->dump();
    // Whether this PC shows GPU drawing is the runner's own finding; under
    // Wine with Mesa it does not.
    const bool seen = !image["unseen"].get<bool>();
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine) EXPECT_FALSE(seen) << image.dump();
    if (seen) GTEST_SKIP() << "this PC's capture shows GPU drawing: the pictures are judged as pictures";

    EXPECT_FALSE(image["blank"].get<bool>()) << image.dump();
    const std::string why = text_of(image, "unseen_reason");
    EXPECT_TRUE(contains(why, "OpenGL")) << why;
    EXPECT_TRUE(contains(why, "試しの窓も、同じ撮り方で一色に写った")) << why;

    EXPECT_EQ(text_of(*once, "verdict"), "pass") << once->dump();
    EXPECT_TRUE(contains(text_of(*once, "message"), "撮った画像には、エディターが写らなかった")) << text_of(*once, "message");
    EXPECT_FALSE(contains(text_of(*once, "message"), "画像を撮って")) << text_of(*once, "message");

    const json::Json* scale = test_entry(*doc, "ui.content-scale");
    ASSERT_TRUE(scale);
    EXPECT_EQ(text_of(*scale, "verdict"), "not_run") << text_of(*scale, "message");
    EXPECT_EQ(text_of(*scale, "code"), "image_unseen") << text_of(*scale, "message");
    EXPECT_FALSE(contains(text_of(*scale, "message"), "画像が全部同じ色")) << text_of(*scale, "message");

    const json::Json* contract = test_entry(*doc, "vst3.editor.contract");
    ASSERT_TRUE(contract);
    EXPECT_NE(text_of(*contract, "code"), "reattach_blank") << text_of(*contract, "message");
    EXPECT_EQ(text_of(*contract, "verdict"), "pass") << text_of(*contract, "message");
    EXPECT_TRUE(contains(text_of(*contract, "message"), "描いたかどうかは確かめていない")) << text_of(*contract, "message");

    // The drawing's CPU is never a measured "0.0 %" pass on a figure that
    // leaves it out. A software GL draws on threads of its own: they are in
    // the count only where the runner saw its own GL drawing in its figure
    // (Wine: the runner's own process times count Mesa's native threads);
    // otherwise the drawing load is not judged.
    const json::Json* load = test_entry(*doc, "ui.render-load");
    ASSERT_TRUE(load);
    const std::string load_text = text_of(*load, "message");
    const std::string verdict = text_of(*load, "verdict"), code = text_of(*load, "code");
    // The GL drawing is named either way.
    EXPECT_TRUE(contains(load_text, "子ウィンドウに OpenGL のピクセル形式がある")) << load_text;
    EXPECT_TRUE(contains(load_text, "EditorGlAnimated.vst3 が opengl32.dll を使う")) << load_text;
    const json::Json& gl = (*load)["measurements"]["gl_renderer"];
    const bool software = gl.is_object() && gl["software"].get<bool>();
    if (software) EXPECT_TRUE(contains(load_text, "ソフトウェアで描く")) << load_text;
    const bool counted = contains(load_text, "その GL が自分で持つスレッドの CPU も、この数に入っている");
    if (wine && software) {
        EXPECT_TRUE(counted) << load_text;
        ASSERT_TRUE(gl["threads_check"].is_object()) << gl.dump();
        EXPECT_GE(gl["threads_check"]["other_threads_cpu_us"].get<std::uint64_t>(), 100000u) << gl.dump();
    }
    if (counted) {
        EXPECT_TRUE(verdict == "pass" || verdict == "warn") << code << " " << load_text;
        EXPECT_TRUE(contains(load_text, "CPU の読み取りは確かめた")) << load_text;
        return;
    }
    EXPECT_EQ(verdict, "not_run") << load_text;
    EXPECT_TRUE(code == "drawing_cpu_unreadable" || code == "cpu_unreadable") << code << " " << load_text;
    EXPECT_TRUE(contains(load_text, "CPU を読めない")) << load_text;
    if (code == "drawing_cpu_unreadable") EXPECT_TRUE(contains(load_text, "CPU の読み取りは確かめた")) << load_text;
}

}  // namespace
}  // namespace quarnel::suite
