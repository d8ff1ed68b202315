#pragma once
// Hosts for the "alsa" and "jack" drivers, backed by PortAudio's host APIs
// of the same names. A build or machine without that host API gives a host
// with no devices.
#include <memory>
#include <string>

#include "engine/io/driver.h"

namespace vornell {

std::unique_ptr<Host> make_portaudio_host(const std::string& driver_id);

}  // namespace vornell
