#include "core/words/verdict.h"

namespace quarnel::core {

std::string_view verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::pass: return "pass";
        case Verdict::fail: return "fail";
        case Verdict::warn: return "warn";
        case Verdict::reference: return "reference";
        case Verdict::crashed: return "crashed";
        case Verdict::not_run: break;
    }
    return "not_run";
}

int verdict_weight(Verdict verdict) {
    switch (verdict) {
        case Verdict::pass: return 0;
        case Verdict::not_run: return 1;
        case Verdict::reference: return 2;
        case Verdict::warn: return 3;
        case Verdict::fail: return 4;
        case Verdict::crashed: return 5;
    }
    return 0;
}

std::string verdict_display_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::pass: return "合格";
        case Verdict::fail: return "不合格";
        case Verdict::warn: return "警告";
        case Verdict::reference: return "参考";
        case Verdict::not_run: return "未実施";
        case Verdict::crashed: break;
    }
    return "落ちた・固まった";
}

}  // namespace quarnel::core
