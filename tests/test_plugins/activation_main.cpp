// Stands for a licence activation program that a plugin starts: it waits
// until it is ended.
#include <unistd.h>

int main() {
  for (;;) pause();
}
