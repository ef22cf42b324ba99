#include "core/judge/finding_weight.h"

namespace quarnel::core {
namespace {

struct Weighed {
    std::string_view code;
    int weight;
};

// Only the findings that weigh other than 1.
constexpr Weighed kWeights[] = {
    // The window takes the request and the content is drawn at getSize:
    // the editor is seen broken.
    {"size_request_mismatch", 2},
    // The main thread, and with it the host's window, stops answering.
    {"unresponsive", 2},
    // A plug-in may size its editor itself.
    {"size_not_scaled", 0},
    // Frameworks keep a pool of threads, and helper processes (WebView2)
    // stay a while after their window.
    {"thread_left", 0},
    {"process_left", 0},
};

}  // namespace

int finding_weight(std::string_view code) {
    for (const Weighed& w : kWeights)
        if (w.code == code) return w.weight;
    return 1;
}

void keep_heavier_code(std::string& code, std::string_view candidate) {
    if (code.empty() || finding_weight(candidate) > finding_weight(code)) code = candidate;
}

}  // namespace quarnel::core
