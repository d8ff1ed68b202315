// vornell-plugin-scan: a small executable that serves only the helper roles,
// so scanning does not start the whole application for each plugin file.
#include <cstdio>

#include "host/isolate/helper.h"
#include "host/scan.h"

int main(int argc, char** argv) {
  vornell::maybe_run_scan_helper(argc, argv);
  vornell::maybe_run_plugin_helper(argc, argv);
  std::fprintf(stderr, "vornell: vornell-plugin-scan only runs as a helper of vornell\n");
  return 2;
}
