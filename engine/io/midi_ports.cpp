#include "engine/io/midi_ports.h"

#include <mutex>
#include <vector>

namespace vornell {

namespace {

struct PortTable {
  std::mutex mutex;
  std::vector<std::string> names;
};

PortTable& port_table() {
  static PortTable table;
  return table;
}

}  // namespace

std::uint8_t midi_port_index(const std::string& name) {
  PortTable& table = port_table();
  std::lock_guard lock(table.mutex);
  for (std::size_t i = 0; i < table.names.size(); ++i)
    if (table.names[i] == name) return static_cast<std::uint8_t>(i);
  if (table.names.size() >= kAnyMidiPort) return kAnyMidiPort;
  table.names.push_back(name);
  return static_cast<std::uint8_t>(table.names.size() - 1);
}

std::optional<std::string> midi_port_name(std::uint8_t index) {
  PortTable& table = port_table();
  std::lock_guard lock(table.mutex);
  if (index >= table.names.size()) return std::nullopt;
  return table.names[index];
}

}  // namespace vornell
