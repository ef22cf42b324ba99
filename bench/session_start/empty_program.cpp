// Starts and ends at once: the cost of a process under Wine and nothing else.
int main() { return 0; }
