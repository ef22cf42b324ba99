#include <gtest/gtest.h>

#include <functional>

#include "core/scan/bundle_layout.h"
#include "core/scan/input_shape.h"
#include "core/scan/tests/fake_file_system.h"

namespace quarnel::core {
namespace {

using testing::FakeFileSystem;

TEST(Classification, TableOfInputs) {
    struct Case {
        const char* name;
        PathKind kind;
        InputKind expected;
        const char* code;
    };
    const Case cases[] = {
        {"Synth.VST3", PathKind::directory, InputKind::bundle_folder, ""},
        {"Synth.vst3", PathKind::file, InputKind::vst3_file, ""},
        {".vst3", PathKind::file, InputKind::unsupported, "not_vst3"},
        {"Synth.dll", PathKind::file, InputKind::dll_file, ""},
        {"Synth.zip", PathKind::file, InputKind::zip_file, "zip_not_yet"},
        {"Setup.EXE", PathKind::file, InputKind::unsupported, "installer"},
        {"Setup.msi", PathKind::file, InputKind::unsupported, "installer"},
        {"Synth.clap", PathKind::directory, InputKind::unsupported, "clap"},
        {"Synth.clap", PathKind::file, InputKind::unsupported, "clap"},
        {"Synth.vst", PathKind::directory, InputKind::unsupported, "mac_vst"},
        {"Synth.component", PathKind::file, InputKind::unsupported, "au_component"},
        {"Plugins", PathKind::directory, InputKind::plain_folder, ""},
        {"Synth.vst3", PathKind::missing, InputKind::missing, "not_found"},
        {"NUL", PathKind::device, InputKind::unsupported, "not_a_file"},
        {"readme.txt", PathKind::file, InputKind::unsupported, "not_vst3"},
    };
    for (const Case& c : cases) {
        const PathClass r = classify_plugin_path(c.name, c.kind);
        EXPECT_EQ(r.kind, c.expected) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.code.empty(), r.message.empty()) << c.name;
    }
    EXPECT_EQ(classify_plugin_path("x", PathKind::missing).message, "見つからない（パスを確かめる）");
}

PeFacts x64_vst3() {
    PeFacts f;
    f.is_pe = true;
    f.is_dll = true;
    f.architecture = Architecture::x64;
    f.exports.complete = true;
    f.exports.vst3_entry = true;
    return f;
}

TEST(Classification, DllChecksInOrder) {
    PeFacts f = x64_vst3();
    EXPECT_EQ(check_plugin_dll(f).code, "");
    f.architecture = Architecture::x86;
    Reason r = check_plugin_dll(f);
    EXPECT_EQ(r.code, "not_x64");
    EXPECT_EQ(r.message, "この PC では読み込めない（x86 用の DLL。いま動かせるのは x64 だけ）");
    ShapeVerdict single = check_single_file(f);
    EXPECT_EQ(single.shape, PluginShape::single_file);
    EXPECT_FALSE(single.accepted);

    // A 32-bit VST 2 DLL is refused for being VST 2, not for its processor.
    f.exports.vst3_entry = false;
    f.exports.vst2_entry_vstpluginmain = true;
    EXPECT_EQ(check_plugin_dll(f).code, "vst2_only");
    EXPECT_EQ(check_single_file(f).shape, PluginShape::unsupported);

    f.exports.vst2_entry_vstpluginmain = false;
    EXPECT_EQ(check_plugin_dll(f).code, "no_vst3_entry");
    f.exports.complete = false;
    EXPECT_EQ(check_plugin_dll(f).code, "exports_unreadable");

    PeFacts none;
    none.issues.push_back({"cannot_open", "ファイルを開けない: x"});
    r = check_plugin_dll(none);
    EXPECT_EQ(r.code, "not_pe");
    EXPECT_EQ(r.message, "PE の DLL ではない（ファイルを開けない: x）");

    EXPECT_EQ(check_dll_file(x64_vst3()).code, "vst3_with_dll_extension");
    EXPECT_EQ(check_dll_file(x64_vst3()).shape, PluginShape::unsupported);
    EXPECT_EQ(check_dll_file(none).code, "not_vst3");

    const ShapeVerdict ok = check_single_file(x64_vst3());
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.code, "single_file");
}

TEST(BundleLayoutCheck, WellFormedAndCaseInsensitive) {
    FakeFileSystem fs;
    fs.folder("C:\\p\\Synth.vst3");
    fs.folder("C:\\p\\Synth.vst3\\contents");
    fs.folder("C:\\p\\Synth.vst3\\contents\\X86_64-WIN");
    fs.file("C:\\p\\Synth.vst3\\contents\\X86_64-WIN\\synth.VST3", 1000);
    fs.folder("C:\\p\\Synth.vst3\\contents\\Resources");
    fs.file("C:\\p\\Synth.vst3\\contents\\Resources\\moduleinfo.json");
    fs.file("C:\\p\\Synth.vst3\\desktop.ini");
    fs.file("C:\\p\\Synth.vst3\\Plugin.ico");
    const BundleWalk walk = walk_bundle(fs, "C:\\p\\Synth.vst3");
    EXPECT_TRUE(walk.complete);
    ASSERT_EQ(walk.files.size(), 4u);
    EXPECT_EQ(walk.files[0].path, "Plugin.ico");  // byte order: upper case first
    EXPECT_EQ(walk.files[2].path, "contents/X86_64-WIN/synth.VST3");
    EXPECT_EQ(walk.files[2].size, 1000u);
    const BundleLayout l = check_bundle_layout("Synth.vst3", walk);
    EXPECT_TRUE(l.well_formed);
    EXPECT_EQ(l.loadable_module, "contents/X86_64-WIN/synth.VST3");
    EXPECT_TRUE(l.moduleinfo_json && l.desktop_ini && l.plugin_ico);
    ASSERT_EQ(l.architectures.size(), 6u);
    EXPECT_TRUE(l.architectures[0].present);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_FALSE(l.architectures[i].present);
}

TEST(BundleLayoutCheck, Faults) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        const char* code;
        const char* loadable;
        bool well_formed;
    };
    const Case cases[] = {
        {{"Contents", "Contents/x86_64-win"}, {"Contents/x86_64-win/SynthFX.vst3"}, "module_name_mismatch",
         "Contents/x86_64-win/SynthFX.vst3", false},
        {{"Contents", "Contents/x86_64-win"}, {"Contents/x86_64-win/A.vst3", "Contents/x86_64-win/B.vst3"},
         "module_name_mismatch", "", false},
        {{}, {"Synth.vst3"}, "no_contents", "Synth.vst3", false},
        {{"Contents", "Contents/arm64-win"}, {"Contents/arm64-win/Synth.vst3"}, "", "", true},
        {{"Contents", "Contents/arm64-win", "Contents/x86-win"}, {"Contents/arm64-win/Synth.vst3"}, "no_module", "",
         false},
        {{"Contents"}, {}, "no_architecture_folder", "", false},
        {{"Contents", "Contents/x86_64-win"}, {}, "no_module", "", false},
    };
    for (const Case& c : cases) {
        BundleWalk walk;
        walk.folders = c.folders;
        for (const auto& f : c.files) walk.files.push_back({f, 1});
        const BundleLayout l = check_bundle_layout("Synth.vst3", walk);
        EXPECT_EQ(l.malformed.code, c.code) << c.code;
        EXPECT_EQ(l.loadable_module, c.loadable) << c.code;
        EXPECT_EQ(l.well_formed, c.well_formed) << c.code;
    }
    BundleWalk walk;
    walk.folders = {"Contents", "Contents/arm64-win", "Contents/x86-win"};
    walk.files = {{"Contents/arm64-win/Synth.vst3", 1}};
    EXPECT_EQ(check_bundle_layout("Synth.vst3", walk).malformed.message,
              "Contents/x86-win の中に DLL（Synth.vst3）がない");
}

// Every entry is followed to its end before anything is read, whether the
// listing marks it as a link or not (Wine shows the host's links as plain
// files and folders): one that leads out of the bundle, into a folder that
// holds it or nowhere refuses the bundle by name, as a device or a pipe
// does; one that stays inside is listed and never read; the rest is walked.
TEST(BundleWalkLimits, EveryLinkIsFollowedToItsEndBeforeAnythingIsRead) {
    const std::string b = "C:\\b\\S.vst3";
    struct Case {
        const char* name;
        std::function<void(FakeFileSystem&)> add;
        std::string refused;  // the reason, empty when the bundle may be staged
        std::string file_link;
    } cases[] = {
        {"out to a file", [&](FakeFileSystem& fs) { fs.host_link(b + "\\Contents\\a.txt", "C:\\secret.txt", PathKind::file); },
         "バンドルの外の C:\\secret.txt を指すリンク", "Contents/a.txt"},
        {"out to a folder", [&](FakeFileSystem& fs) { fs.host_link(b + "\\root", "C:\\elsewhere", PathKind::directory); },
         "バンドルの外の C:\\elsewhere を指すリンク", ""},
        {"marked, out", [&](FakeFileSystem& fs) { fs.link(b + "\\root", "C:\\elsewhere", PathKind::directory); },
         "バンドルの外の C:\\elsewhere を指すリンク", ""},
        {"to its own folder", [&](FakeFileSystem& fs) { fs.host_link(b + "\\Contents\\up", b + "\\Contents", PathKind::directory); },
         "自分を含むフォルダー " + b + "\\Contents を指すリンク（輪になる）", ""},
        {"to the bundle", [&](FakeFileSystem& fs) { fs.host_link(b + "\\Contents\\top", b, PathKind::directory); },
         "自分を含むフォルダー " + b + " を指すリンク（輪になる）", ""},
        {"nowhere", [&](FakeFileSystem& fs) { fs.link(b + "\\Contents\\gone", "C:\\nowhere", PathKind::file); },
         "たどれないリンク（輪になっているか、先がない）: " + platform::os_error_text(1921), "Contents/gone"},
        {"to a device", [&](FakeFileSystem& fs) { fs.host_link(b + "\\zero", "C:\\dev\\zero", PathKind::file); },
         "C:\\dev\\zero を指すリンク。ファイルでもフォルダーでもない（デバイスかパイプ）", "zero"},
        {"a pipe", [&](FakeFileSystem& fs) { fs.device(b + "\\fifo"); }, "ファイルでもフォルダーでもない（デバイスかパイプ）", ""},
        {"inside, a file", [&](FakeFileSystem& fs) { fs.host_link(b + "\\again.txt", b + "\\Contents\\real.txt", PathKind::file); },
         "", "again.txt"},
        {"inside, a folder", [&](FakeFileSystem& fs) { fs.host_link(b + "\\Alias", b + "\\Contents\\x86_64-win", PathKind::directory); },
         "", ""},
    };
    for (const Case& c : cases) {
        FakeFileSystem fs;
        fs.folder(b);
        fs.folder(b + "\\Contents");
        fs.folder(b + "\\Contents\\x86_64-win");
        fs.file(b + "\\Contents\\x86_64-win\\S.vst3", 5);
        fs.file(b + "\\Contents\\real.txt", 2);
        fs.folder("C:\\elsewhere");
        fs.file("C:\\elsewhere\\big.bin", 5);
        fs.file("C:\\secret.txt", 5);
        fs.device("C:\\dev\\zero");
        c.add(fs);
        const BundleWalk walk = walk_bundle(fs, b);
        if (c.refused.empty()) {
            EXPECT_TRUE(walk.refused.empty()) << c.name << " " << walk.refused.front().reason;
        } else {
            ASSERT_EQ(walk.refused.size(), 1u) << c.name;
            EXPECT_EQ(walk.refused[0].reason, c.refused) << c.name;
        }
        // Nothing a link leads to is listed for reading; the bundle's own files are.
        std::vector<std::string> files;
        for (const PluginFile& f : walk.files) files.push_back(f.path);
        EXPECT_EQ(files, (std::vector<std::string>{"Contents/real.txt", "Contents/x86_64-win/S.vst3"})) << c.name;
        EXPECT_EQ(walk.file_links, c.file_link.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file_link})
            << c.name;
        EXPECT_TRUE(walk.complete) << c.name;
    }
}

TEST(BundleWalkLimits, LinksDepthAndUnreadable) {
    FakeFileSystem fs;
    fs.folder("C:\\b\\S.vst3");
    fs.folder("C:\\b\\S.vst3\\Contents");
    fs.folder("C:\\elsewhere");
    fs.file("C:\\elsewhere\\S.vst3", 5);
    fs.file("C:\\secret.txt", 5);
    fs.link("C:\\b\\S.vst3\\Contents\\x86_64-win", "C:\\elsewhere", PathKind::directory);
    fs.link("C:\\b\\S.vst3\\Contents\\stolen.txt", "C:\\secret.txt", PathKind::file);
    BundleWalk walk = walk_bundle(fs, "C:\\b\\S.vst3");
    EXPECT_TRUE(walk.complete);
    EXPECT_TRUE(walk.files.empty());  // neither link is followed
    EXPECT_EQ(walk.file_links, std::vector<std::string>{"Contents/stolen.txt"});
    ASSERT_EQ(walk.notes.size(), 2u);
    EXPECT_EQ(walk.notes[0], "バンドルの中のファイルがリンクなので、読まない: Contents/stolen.txt");
    EXPECT_EQ(walk.notes[1], "バンドルの中のフォルダーがリンクなので、中には入らない: Contents/x86_64-win");
    // Both lead out of the bundle: it is not staged.
    ASSERT_EQ(walk.refused.size(), 2u);
    EXPECT_EQ(walk.refused[0].path, "Contents/stolen.txt");
    EXPECT_EQ(walk.refused[0].reason, "バンドルの外の C:\\secret.txt を指すリンク");
    EXPECT_EQ(walk.refused[1].reason, "バンドルの外の C:\\elsewhere を指すリンク");
    BundleLayout l = check_bundle_layout("S.vst3", walk);
    EXPECT_TRUE(l.architectures[0].present);
    EXPECT_EQ(l.malformed.code, "no_module");

    // A file link beside a good module: the layout is faulty, the module loadable.
    walk.files = {{"Contents/x86_64-win/S.vst3", 1}};
    walk.folders = {"Contents", "Contents/x86_64-win"};
    l = check_bundle_layout("S.vst3", walk);
    EXPECT_FALSE(l.well_formed);
    EXPECT_EQ(l.malformed.code, "file_link");
    EXPECT_EQ(l.loadable_module, "Contents/x86_64-win/S.vst3");

    FakeFileSystem deep;
    std::string path = "C:\\d\\S.vst3";
    deep.folder(path);
    for (int i = 1; i <= 33; ++i) {
        path += "\\f" + std::to_string(i);
        deep.folder(path);
    }
    deep.file(path + "\\x.txt");
    walk = walk_bundle(deep, "C:\\d\\S.vst3");
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(walk.folders.size(), 33u);
    EXPECT_TRUE(walk.files.empty());
    ASSERT_EQ(walk.notes.size(), 1u);
    EXPECT_TRUE(walk.notes[0].starts_with("フォルダーが深すぎるので、中には入らない: f1/f2/"));

    FakeFileSystem closed;
    closed.folder("C:\\u\\S.vst3");
    closed.unreadable("C:\\u\\S.vst3");
    walk = walk_bundle(closed, "C:\\u\\S.vst3");
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(walk.notes, std::vector<std::string>{"読めないフォルダーがある: ."});
}

TEST(BundleWalkLimits, TooManyFiles) {
    FakeFileSystem fs;
    fs.folder("C:\\m\\S.vst3");
    fs.folder("C:\\m\\S.vst3\\a");
    fs.folder("C:\\m\\S.vst3\\b");
    for (int i = 0; i < 60000; ++i) {
        fs.file("C:\\m\\S.vst3\\a\\" + std::to_string(100000 + i));
        fs.file("C:\\m\\S.vst3\\b\\" + std::to_string(100000 + i));
    }
    fs.folder("C:\\m\\S.vst3\\b\\zz");
    const BundleWalk walk = walk_bundle(fs, "C:\\m\\S.vst3");
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(walk.files.size(), 100000u);
    EXPECT_EQ(walk.notes, std::vector<std::string>{"ファイルが多すぎるので、途中までしか見ていない"});
}

TEST(BundleChoice, AcceptedMalformedAndNoX64) {
    BundleLayout l;
    l.malformed = {"module_name_mismatch", "名前が違う"};
    l.loadable_module = "Contents/x86_64-win/Other.vst3";
    PeFacts good = x64_vst3();
    ShapeVerdict v = choose_bundle_dll(l, &good);
    EXPECT_TRUE(v.accepted);
    EXPECT_EQ(v.shape, PluginShape::malformed_bundle);
    EXPECT_EQ(v.message, "名前が違う。読み込める DLL（Contents/x86_64-win/Other.vst3）があるので、続ける");
    PeFacts bad = good;
    bad.exports.vst3_entry = false;
    v = choose_bundle_dll(l, &bad);
    EXPECT_FALSE(v.accepted);
    EXPECT_EQ(v.code, "module_name_mismatch");
    EXPECT_EQ(v.message, "名前が違う。中の DLL（Contents/x86_64-win/Other.vst3）は: VST3 の入り口（GetPluginFactory）がない");

    BundleLayout arm;
    arm.well_formed = true;
    v = choose_bundle_dll(arm, nullptr);
    EXPECT_EQ(v.code, "no_x64");
    EXPECT_EQ(v.shape, PluginShape::bundle);
    EXPECT_FALSE(v.accepted);
}

TEST(FolderSearch, LoopsLinksAndLimits) {
    FakeFileSystem fs;
    fs.folder("C:\\P");
    fs.folder("C:\\P\\Synth.vst3");
    fs.folder("C:\\P\\sub");
    fs.file("C:\\P\\sub\\Other.VST3", 10);
    fs.link("C:\\P\\loop", "C:\\P", PathKind::directory);
    fs.link("C:\\P\\sub\\again.vst3", "C:\\P\\Synth.vst3", PathKind::directory);
    fs.link("C:\\P\\dangling", "C:\\nowhere", PathKind::directory);
    fs.no_identity("C:\\P\\dangling");
    const FolderListing l = find_vst3_in_folder(fs, "C:\\P", {32, 20000});
    EXPECT_TRUE(l.complete);
    ASSERT_EQ(l.candidates.size(), 2u);
    EXPECT_EQ(l.candidates[0].path, "C:\\P\\Synth.vst3");
    EXPECT_TRUE(l.candidates[0].is_folder);
    EXPECT_EQ(l.candidates[1].name, "Other.VST3");
    EXPECT_FALSE(l.candidates[1].is_folder);
    const std::vector<std::string> notes = {
        "すでに見た場所を指すリンクを飛ばした: C:\\P\\loop",
        "リンクの先が分からないので飛ばした: C:\\P\\dangling",
        "同じ場所を指しているので、1 回だけ数えた: C:\\P\\sub\\again.vst3",
    };
    std::vector<std::string> sorted = notes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(l.notes, sorted);

    FakeFileSystem wide;
    wide.folder("C:\\W");
    for (int i = 0; i < 30; ++i) wide.folder("C:\\W\\f" + std::to_string(i));
    const FolderListing capped = find_vst3_in_folder(wide, "C:\\W", {32, 10});
    EXPECT_FALSE(capped.complete);
    EXPECT_EQ(wide.listings, 10);
    EXPECT_EQ(capped.notes, std::vector<std::string>{"フォルダーが多すぎるので、途中までしか探していない"});
}

}  // namespace
}  // namespace quarnel::core
