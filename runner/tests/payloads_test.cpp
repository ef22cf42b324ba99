#include <gtest/gtest.h>

#include <cmath>

#include "core/json/json.h"
#include "core/json/object_text.h"
#include "core/platform/text.h"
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
    r.measurements.set_text("[1]");
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    std::string widest(262144 - 2, ' ');
    widest[0] = '{';
    r.measurements.set_text(widest);
    r.timings.set_text("{}");
    EXPECT_FALSE(qr::test_result_payload(r).empty());
    r.timings.set_text("{} ");
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    r.measurements.set_text("{}");
    r.timings.set_text("{}");
    r.evidence.assign(21, "load.speed.a.wav");
    EXPECT_TRUE(qr::test_result_payload(r).empty());
    quarnel::core::protocol::CaptureRequest c{"ui.open-once", "", "ui.open-once.a.png", 0, 10, 10};
    EXPECT_TRUE(qr::capture_request_payload(c).empty());
    c.window = 5;
    EXPECT_FALSE(qr::capture_request_payload(c).empty());
    c.width = 8193;
    EXPECT_TRUE(qr::capture_request_payload(c).empty());
}

namespace {

// The test result line as it was built before it was written as one value:
// the record's members rendered compactly, the closing brace taken off and
// the two texts appended. Kept here only to hold the bytes of the line.
std::string line_built_by_parts(const qr::RunnerTestResult& r) {
    namespace json = quarnel::json;
    json::Json o = json::Json::object();
    o["test"] = r.test;
    o["class"] = r.class_id;
    o["status"] = r.status;
    o["message"] = quarnel::core::truncate_utf8(r.message, quarnel::core::protocol::kMaxResultMessageBytes);
    json::Json ev = json::Json::array();
    for (const std::string& e : r.evidence) ev.push_back(e);
    o["evidence"] = std::move(ev);
    std::string out = json::write_compact(o);
    out.pop_back();
    out += ", \"measurements\": ";
    out += r.measurements.empty() ? std::string("{}") : r.measurements.text();
    out += ", \"timings\": ";
    out += r.timings.empty() ? std::string("{}") : r.timings.text();
    out += "}";
    return out;
}

}  // namespace

// The line written as one value has the bytes it had when it was put
// together from parts: key order, number forms, escapes and the cut message.
TEST(Payloads, TestResultLineKeepsItsBytes) {
    namespace json = quarnel::json;
    const auto compact = [](const char* text) { return json::write_compact(*json::parse(text)); };
    std::vector<qr::RunnerTestResult> records;
    qr::RunnerTestResult done;
    done.test = "safe.dc-offset";
    done.class_id = "0123456789ABCDEF0123456789ABCDEF";
    done.status = "done";
    done.measurements.set_text(compact(R"({"sample_rate":48000,"prepared":true,"failure":null,"cases":[{"signal":"sine",
        "mean_cdb":-12000,"ratio":0.1,"tiny":5e-324,"big":1e+300,"neg":-0.0,"two":2.0,"u":18446744073709551615}],
        "name":"日本語 \"q\" \\ \n\t\u0001","rates":[{"sample_rate":96000,"measurements":{}}]})"));
    done.timings.set_text(compact(R"({"offline":{"calls":12,"mean_ns":1234.5}})"));
    done.evidence = {"safe.dc-offset.sine.wav", "safe.dc-offset.PNG-1.png"};
    records.push_back(done);
    qr::RunnerTestResult error;
    error.test = "load.speed";
    error.message = "テストの途中で、実行役の中の誤り: \x01 \"x\" \\ \xFF";
    records.push_back(error);
    qr::RunnerTestResult cut = done;
    cut.class_id.clear();
    cut.message = std::string(4094, 'a') + "日本";  // cut inside a character at 4096 bytes
    cut.measurements.set_text("");
    cut.timings.set_text("");
    cut.evidence.clear();
    records.push_back(cut);
    qr::RunnerTestResult read = done;
    read.measurements = json::ObjectText::of(*json::parse(done.measurements.text()));
    records.push_back(read);
    for (const qr::RunnerTestResult& r : records) {
        SCOPED_TRACE(r.test + " " + r.status);
        const std::string line = qr::test_result_payload(r);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line, line_built_by_parts(r));
    }
}
