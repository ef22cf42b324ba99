#include "core/judge/finding_weight.h"

namespace quarnel::core {
namespace {

struct Weighed {
    std::string_view code;
    int weight;
};

// Only the findings that weigh other than 1. (A window request against the
// editor's own size weighs 2 where its picture shows the editor broken;
// its judge says so when it adds it.)
constexpr Weighed kWeights[] = {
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


}  // namespace quarnel::core
