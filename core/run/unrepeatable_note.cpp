#include "core/run/unrepeatable_note.h"

#include <set>
#include <string>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/catalogue_ids.h"

namespace quarnel::core {

void note_unrepeatable_output(std::vector<TestResult>& tests) {
    std::set<std::string> unrepeatable;
    for (const TestResult& t : tests)
        if (t.definition && t.definition->id == quarnel::test_id::kCorrDeterministic && t.code == "not_deterministic")
            unrepeatable.insert(t.class_id);
    if (unrepeatable.empty()) return;
    const std::string note =
        "。なお、このクラスの出力は、同じ入力・同じ設定でも、インスタンスごとに変わる（corr.deterministic が示した）。"
        "この結果は、そのとき鳴ったインスタンスのもので、同じ種で走らせ直しても同じになるとは限らない";
    for (TestResult& t : tests) {
        if (!t.definition || t.definition->id == quarnel::test_id::kCorrDeterministic || !unrepeatable.count(t.class_id))
            continue;
        if (t.verdict != Verdict::warn && t.verdict != Verdict::fail) continue;
        const TestGroup g = t.definition->group;
        if (g != TestGroup::safety && g != TestGroup::correctness && g != TestGroup::state) continue;
        t.message += note;
        for (SheetVerdict& v : t.sheet_verdicts)
            if (!v.message.empty()) v.message += note;
    }
}

}  // namespace quarnel::core
