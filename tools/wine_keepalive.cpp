// Keeps one idle Wine process alive for the whole test run, so that the
// wineserver stays up and every test program starts in a fraction of a second.
#include <windows.h>

int main() {
    // Ends by itself after three hours in case nobody stops it.
    Sleep(3u * 60u * 60u * 1000u);
    return 0;
}
