#include <gtest/gtest.h>

#include <cmath>

#include "runner/payloads.h"

namespace qr = quarnel::runner;
namespace v = quarnel::adapters::vst3;

TEST(Payloads, LoadAndScan) {
    v::FactoryInfo f;
    f.vendor = std::string("ab\xFF" "cd");
    f.flags = -1;
    const std::string fp = qr::factory_payload(f);
    EXPECT_NE(fp.find("\"vendor\":\"ab?cd\""), std::string::npos) << fp;
    EXPECT_NE(fp.find("\"flags\":4294967295"), std::string::npos);
    v::ClassScan s;
    s.tail_samples = 1ull << 60;
    s.failed_result = static_cast<std::int32_t>(0x80004005);
    const std::string cd = qr::class_detail_payload(s);
    EXPECT_NE(cd.find("\"latency_samples\":null"), std::string::npos);
    EXPECT_NE(cd.find("\"tail_samples\":9007199254740992"), std::string::npos);
    EXPECT_NE(cd.find("\"failed_result\":-2147467259"), std::string::npos) << cd;
    std::vector<v::ParameterInfo> params(2);
    params[0].default_normalized = std::nan("");
    params[1].default_normalized = 0.5;
    const std::string pp = qr::parameters_payload(3, params);
    EXPECT_NE(pp.find("\"default_normalized\":null"), std::string::npos);
    EXPECT_NE(pp.find("\"default_normalized\":0.5"), std::string::npos);
    v::ModuleInfo mi;
    mi.compatibility.resize(70);
    mi.compatibility[0].old_cids.resize(40, "X");
    const std::string mp = qr::moduleinfo_payload(mi);
    std::size_t n = 0;
    for (std::size_t p = 0; (p = mp.find("new_cid", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 64u);
}

TEST(Payloads, TestPayloadRefusals) {
    EXPECT_TRUE(qr::test_step_payload("load.speed", "", 0, 3, "a").empty());
    EXPECT_TRUE(qr::test_step_payload("load.speed", "", 4, 3, "a").empty());
    EXPECT_TRUE(qr::test_step_payload("load.speed", "", 1, 1001, "a").empty());
    EXPECT_TRUE(qr::test_step_payload("load.speed", "", 1, 3, "A").empty());
    EXPECT_TRUE(qr::test_step_payload("load.speed", "", 1, 3, "a_b").empty());
    EXPECT_FALSE(qr::test_step_payload("load.speed", "", 1, 3, "").empty());
    EXPECT_EQ(qr::checkpoint_payload("load.speed", "", "after-load"),
              "{\"test\":\"load.speed\",\"class\":\"\",\"name\":\"after-load\"}");
    qr::RunnerTestResult r;
    r.test = "load.speed";
    r.status = "done";
    EXPECT_EQ(qr::test_result_payload(r),
              "{\"test\":\"load.speed\",\"class\":\"\",\"status\":\"done\",\"message\":\"\",\"evidence\":[], "
              "\"measurements\": {}, \"timings\": {}}");
    r.status = "ok";
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    r.status = "done";
    r.measurements = "[1]";
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    r.measurements = std::string(262144 - 2, ' ');
    r.measurements[0] = '{';
    r.timings = "{}";
    EXPECT_FALSE(qr::test_result_payload(r).empty());
    r.timings = "{} ";
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    r.measurements = "{}";
    r.timings = "{}";
    r.evidence.assign(21, "load.speed.a.wav");
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    quarnel::core::protocol::CaptureRequest c{"ui.open-once", "", "ui.open-once.a.png", 0, 10, 10};
    EXPECT_TRUE(qr::capture_request_payload(c).empty());
    c.window = 5;
    EXPECT_FALSE(qr::capture_request_payload(c).empty());
    c.width = 8193;
    EXPECT_TRUE(qr::capture_request_payload(c).empty());
}
