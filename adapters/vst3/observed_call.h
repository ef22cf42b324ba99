#pragma once
// Every call into plug-in code is announced to a CallObserver under a label,
// guarded so that a C++ exception thrown by the plug-in (built by g++ or by
// MSVC) becomes a note and a fixed result instead of an unwound runner, and
// ended again. Processor faults are not caught: they reach the runner's crash
// filter with the label still in the observer's call record.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarnel::adapters::vst3 {

class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void call_begin(std::string_view label) = 0;
    virtual void call_end() = 0;
    virtual void note(std::string_view text) = 0;
    virtual void process_begin(std::uint64_t block) = 0;
    virtual void process_end() = 0;
};

// The observer that drops everything; one per process.
CallObserver& quiet_observer();

// Result of an observed call whose plug-in code threw a C++ exception.
inline constexpr std::int32_t kCppException = -9999;

struct StepFailure {
    bool ok = false;
    std::string step;
    std::int64_t result = 0;
    std::string message;
};

struct CallThreadCounts {
    std::uint64_t process_calls = 0;
    std::uint64_t process_calls_on_creator = 0;
    std::uint64_t calls_off_creator = 0;
};

// "C++ の例外" for kCppException, else "戻り値 0x%08X".
std::string result_text(std::int32_t result);

// Runs fn(context) under a guard at the level of the system's structured
// exceptions. Returns true when a C++ exception of either compiler left it;
// every other exception goes on to the outer handlers untouched.
bool run_guarded(void (*fn)(void*), void* context);

template <class F>
bool run_guarded(F& f) {
    return run_guarded([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

inline const char* const kThrewSuffix = " が C++ の例外を投げた";

// One plug-in call that answers a tresult.
template <class Call>
std::int32_t observed_call(CallObserver& observer, std::string_view label, Call&& call) {
    observer.call_begin(label);
    std::int32_t result = 0;
    auto body = [&] { result = static_cast<std::int32_t>(call()); };
    if (run_guarded(body)) {
        std::string text(label);
        text += kThrewSuffix;
        observer.note(text);
        observer.call_end();
        return kCppException;
    }
    observer.call_end();
    return result;
}

// One plug-in call whose answer the action stores itself; after an exception
// whatever the action did not store keeps the caller's fallback. True when
// the plug-in code threw, for the callers to whom a fallback is no answer.
template <class Action>
bool observed_action(CallObserver& observer, std::string_view label, Action&& action) {
    observer.call_begin(label);
    auto body = [&] { action(); };
    const bool threw = run_guarded(body);
    if (threw) {
        std::string text(label);
        text += kThrewSuffix;
        observer.note(text);
    }
    observer.call_end();
    return threw;
}

}  // namespace quarnel::adapters::vst3
