// The floor for start-up: a program that does nothing, linked as the tool is
// (fully statically where the toolchain can). Its time per run is what the
// system takes to start and end a process.
int main() { return 0; }
