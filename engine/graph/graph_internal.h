#pragma once
// Helpers shared by the graph's own source files.

namespace vornell::graph_detail {

// Suspends this thread's device probe (returns whether it was armed), so that
// blocks that are not part of the result are not counted.
bool suspend_device_probe();
void restore_device_probe(bool armed);

}  // namespace vornell::graph_detail
