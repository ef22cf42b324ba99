#pragma once
// Work by the wall clock for the test plug-ins that are slow on purpose: the
// call takes its time however busy the PC is, and it never stalls.
#include <windows.h>

namespace quarnel::testplugins {

inline void work_for_microseconds(LONGLONG us) {
    if (us <= 0) return;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG ticks = us * frequency.QuadPart / 1000000;
    volatile double sink = 1.0;
    do {
        for (int i = 0; i < 64; ++i) sink = sink * 1.0000001 + 1e-9;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

}  // namespace quarnel::testplugins
