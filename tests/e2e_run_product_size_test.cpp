// End to end through quarnel-cli's run subcommand on clean plug-ins of a
// product's size and cost: the quick check passes what they do right. One
// has a 21 MB module, 2,500 parameters of a product's kinds under hashed
// ids, a 50 KB state and an editor of a product's size; the other is a
// reverb that costs what a product's does, whose level builds up for
// seconds at its largest size and whose tail the wait doubles for its kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;
using suite::bundle;

struct Expect {
    const char* test;
    const char* verdict;
    const char* code;
    const char* part;  // a piece of the message
};

json::Json measurements_of(const json::Json& t) {
    if (t.contains("measurements") && t["measurements"].is_object()) return t["measurements"];
    return json::Json::object();
}

TEST(RunProductSizeE2E, CleanPlugInsOfAProductsSizeAndCostPassTheQuickCheck) {
    struct Case {
        const char* plugin;
        std::vector<Expect> tests;
    };
    const Case cases[] = {
        {"QuarnelProductSize",
         {{"load.lifecycle.repeat", "pass", "ok", "10 回くり返して"},
          {"safe.nan-inf.signals", "pass", "ok", "動かしたパラメーター 2499 個"},
          {"safe.runaway-gain", "pass", "ok", "+12.0 dBFS（入力「インパルス」・パラメーター「全部最大」"},
          {"safe.returns-to-silence", "pass", "ok", "テイル（報告は 0 サンプル）"},
          {"ui.open-once", "pass", "ok", "エディターを開いて（960×600）"}}},
        {"QuarnelHallReverb",
         {{"load.lifecycle.repeat", "pass", "ok", "10 回くり返して"},
          {"safe.nan-inf.signals", "pass", "ok", "動かしたパラメーター 3 個"},
          {"safe.runaway-gain", "pass", "ok", "パラメーター「全部最大」"},
          {"safe.returns-to-silence", "pass", "ok", "種類「Reverb」のため、無音に戻るまでの待ちを、テイル × 2 にした"},
          {"ui.open-once", "not_run", "no_editor", "エディターがない"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const std::string data = fresh_folder(std::string("product-size-") + c.plugin);
        const RunResult r = cli_run(data, {bundle(c.plugin), "--preset", "quick", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        for (const Expect& e : c.tests) {
            SCOPED_TRACE(e.test);
            expect_entry(test_entry(r.doc, e.test), e.verdict, e.code, e.part);
        }
        if (std::string(c.plugin) == "QuarnelProductSize") {
            // Every sheet the scan judges passes but the two a person decides
            // (the signature and the plug-in's information).
            EXPECT_EQ(r.code, 0) << r.err;
            for (const json::Json& s : r.doc["results"])
                if (s["sheet_id"] != "DIST-02" && s["sheet_id"] != "LOAD-10")
                    EXPECT_EQ(s["verdict"], "pass") << s["sheet_id"] << ": " << s["message"];
        } else {
            // The reverb's level still rose at the end of a second under some
            // parameter set and was followed until it settled, under its limit.
            const json::Json* t = test_entry(r.doc, "safe.runaway-gain");
            ASSERT_TRUE(t);
            bool followed = false;
            for (const json::Json& k : measurements_of(*t).value("cases", json::Json::array())) {
                followed = followed || k.value("seconds", 1) > 1;
                EXPECT_FALSE(k.value("rising", false)) << k;
            }
            EXPECT_TRUE(followed) << "no case of the reverb was followed";
        }
    }
}

}  // namespace
}  // namespace quarnel
