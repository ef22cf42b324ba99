// Starts and ends at once: what a console program's start costs under Wine.
int main() { return 0; }
