#pragma once
// VnlProbe's JSON log from a saved plugin state. The host keeps a VST3
// plugin's state as JUCE's binary XML with the component state in JUCE's
// own base64 ("<size>.<chars>", bits taken low first); the log is the start
// of that component state.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vornell::testenv {

inline std::string juce_base64_decode(const std::string& text) {
  static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
  const size_t dot = text.find('.');
  const size_t size = size_t(std::stoul(text.substr(0, dot)));
  std::string out(size, '\0');
  size_t bit = 0;
  for (size_t i = dot + 1; i < text.size(); ++i) {
    const size_t value = table.find(text[i]);
    for (int b = 0; b < 6; ++b, ++bit)
      if ((value >> b) & 1u && bit / 8 < size) out[bit / 8] = char(out[bit / 8] | (1 << (bit % 8)));
  }
  return out;
}

inline nlohmann::json probe_log_of(const std::vector<uint8_t>& state) {
  const std::string xml(state.begin(), state.end());
  const size_t open = xml.find("<IComponent>");
  const size_t close = xml.find("</IComponent>");
  EXPECT_NE(open, std::string::npos);
  if (open == std::string::npos || close == std::string::npos) return nullptr;
  const std::string component = juce_base64_decode(xml.substr(open + 12, close - open - 12));
  const size_t end = component.rfind(']', component.find("JUCEPrivateData"));
  return nlohmann::json::parse(component.substr(0, end + 1));
}

}  // namespace vornell::testenv
