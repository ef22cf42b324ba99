#include "tests/plugins/perf/perf_base.h"

namespace quarnel::testplugins::perf {

std::uint64_t now_us() {
    static const LONGLONG f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return q.QuadPart;
    }();
    LARGE_INTEGER n;
    QueryPerformanceCounter(&n);
    return static_cast<std::uint64_t>(n.QuadPart / f * 1000000 + n.QuadPart % f * 1000000 / f);
}

void spin_for_us(std::uint64_t microseconds) {
    const std::uint64_t end = now_us() + microseconds;
    while (now_us() < end) YieldProcessor();
}

namespace {
std::uint64_t thread_cpu_us() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10;
}
}  // namespace

void spin_cpu_for_us(std::uint64_t microseconds) {
    const std::uint64_t start = thread_cpu_us();
    const std::uint64_t cap = now_us() + 1000000;
    spin_for_us(microseconds);
    while (thread_cpu_us() - start < microseconds && now_us() < cap) spin_for_us(100);
}

void spin_running_for_us(std::uint64_t microseconds) {
    // Longer than this between two readings, the thread was not running.
    constexpr std::uint64_t kGapUs = 50;
    std::uint64_t done = 0, last = now_us();
    while (done < microseconds) {
        YieldProcessor();
        const std::uint64_t t = now_us();
        if (t - last < kGapUs) done += t - last;
        last = t;
    }
}

DWORD WINAPI IdleThreads::idle(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

bool IdleThreads::start_one() {
    if (stop_event_ == nullptr) stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_event_ == nullptr) return false;
    HANDLE t = CreateThread(nullptr, 64 * 1024, &IdleThreads::idle, stop_event_, STACK_SIZE_PARAM_IS_A_RESERVATION,
                            nullptr);
    if (t == nullptr) return false;
    threads_.push_back(t);
    return true;
}

void IdleThreads::stop() {
    if (stop_event_ == nullptr) return;
    SetEvent(stop_event_);
    for (HANDLE t : threads_) {
        WaitForSingleObject(t, 120000);
        CloseHandle(t);
    }
    threads_.clear();
    CloseHandle(stop_event_);
    stop_event_ = nullptr;
}

}  // namespace quarnel::testplugins::perf
