// The test programs' own main: it runs the cases as GoogleTest's does, then
// ends the process at once. Under Wine, on a busy machine, a test program
// that made windows now and then stalls for minutes in its ordinary exit
// (while the system's libraries are detached) after every case has passed,
// and CTest counts that as a time-out. Nothing a test checks happens after
// its cases, so the exit skips that stage.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
