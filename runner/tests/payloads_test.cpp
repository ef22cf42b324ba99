#include <gtest/gtest.h>

#include <cmath>

#include "core/scan/scan_data.h"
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
    v::ModuleInfoData mi;
    mi.compatibility.resize(70);
    mi.compatibility[0].old_cids.resize(40, "X");
    const std::string mp = qr::moduleinfo_payload(mi);
    std::size_t n = 0;
    for (std::size_t p = 0; (p = mp.find("new_cid", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 64u);
}

// What the runner writes of a scan, the supervisor's reader takes back
// unchanged: the flags and counts are the plug-in's 32 bits, the top one set
// included. A class number beyond the factory's 1024 classes is refused, not
// wrapped onto another class.
TEST(Payloads, ScanRecordsReadBackAsWritten) {
    namespace qc = quarnel::core;
    for (const std::uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        qc::ScanData scan;
        std::string error;
        v::FactoryInfo f;
        f.flags = value;
        f.class_count = value;
        f.interface_level = "IPluginFactory3";
        ASSERT_TRUE(qc::read_scan_data("factory", qr::factory_payload(f), scan, error)) << error;
        EXPECT_EQ(scan.factory->flags, value);
        EXPECT_EQ(scan.factory->class_count, value);

        v::ScanClass c;
        c.cid = "0123456789ABCDEF0123456789ABCDEF";
        c.class_flags = value;
        ASSERT_TRUE(qc::read_scan_data("class", qr::class_payload(c), scan, error)) << error;
        EXPECT_EQ(scan.classes.at(0).class_flags, value);

        v::ModuleInfoData m;
        m.flags = value;
        m.classes.resize(1);
        m.classes[0].class_flags = value;
        ASSERT_TRUE(qc::read_scan_data("moduleinfo", qr::moduleinfo_payload(m), scan, error)) << error;
        EXPECT_EQ(scan.moduleinfo->flags, value);
        EXPECT_EQ(scan.moduleinfo->classes.at(0).class_flags, value);

        v::ClassScan detail;
        detail.ok = true;
        ASSERT_TRUE(qc::read_scan_data("class_detail", qr::class_detail_payload(detail), scan, error)) << error;
        v::ScanBus bus;
        bus.media = "audio";
        bus.direction = "input";
        bus.type = "main";
        bus.channels = value;
        bus.flags = value;
        ASSERT_TRUE(qc::read_scan_data("buses", qr::buses_payload(0, std::span(&bus, 1)), scan, error)) << error;
        EXPECT_EQ(scan.details.at(0).buses.at(0).channels, value);
        EXPECT_EQ(scan.details.at(0).buses.at(0).flags, value);
        v::ParameterInfo parameter;
        parameter.id = value;
        parameter.flags = static_cast<std::int32_t>(value);
        ASSERT_TRUE(qc::read_scan_data("parameters", qr::parameters_payload(0, std::span(&parameter, 1)), scan, error))
            << error;
        EXPECT_EQ(scan.details.at(0).parameters.at(0).id, value);
        EXPECT_EQ(scan.details.at(0).parameters.at(0).flags, value);
    }
    for (const std::uint32_t index : {1024u, 0x80000000u, 0xFFFFFFFFu}) {
        qc::ScanData scan;
        std::string error;
        v::ScanClass c;
        c.index = index;
        c.cid = "0123456789ABCDEF0123456789ABCDEF";
        EXPECT_FALSE(qc::read_scan_data("class", qr::class_payload(c), scan, error)) << index;
        EXPECT_EQ(error, "「index」が範囲の外") << index;
        EXPECT_TRUE(scan.classes.empty());
    }
}

TEST(Payloads, TestPayloadRefusals) {
    EXPECT_TRUE(qr::test_step_payload({"load.speed", "", 0, 3, "a"}).empty());
    EXPECT_TRUE(qr::test_step_payload({"load.speed", "", 4, 3, "a"}).empty());
    EXPECT_TRUE(qr::test_step_payload({"load.speed", "", 1, 1001, "a"}).empty());
    EXPECT_TRUE(qr::test_step_payload({"load.speed", "", 1, 3, "A"}).empty());
    EXPECT_TRUE(qr::test_step_payload({"load.speed", "", 1, 3, "a_b"}).empty());
    EXPECT_FALSE(qr::test_step_payload({"load.speed", "", 1, 3, ""}).empty());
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
