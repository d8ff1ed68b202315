// Placeholder entry until start-up lands: prints the usage line.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("usage: vornell [options]\n");
  return 0;
}
