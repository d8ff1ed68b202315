// Runs the MP3 encoder in a process of its own (the encoder library is
// looked for once per process), then writes a WAV file, and prints one line
// per step: "ok" or the error sentence.
//   export_mp3_probe <folder> <sample rate>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/export/mp3.h"
#include "engine/export/writer.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  const double rate = std::atof(argv[2]);
  std::vector<float> left(4800, 0.25f), right(4800, -0.25f);
  auto encoded = vornell::Mp3Encoder::encode(left, right, static_cast<uint32_t>(rate), vornell::Mp3Mode::cbr);
  std::printf("mp3: %s\n", encoded ? "ok" : encoded.error().c_str());
  vornell::ExportFormat wav;
  auto written = vornell::write_export_tags(folder + "/probe.wav", left, right, rate, wav, false);
  std::printf("wav: %s\n", written ? "ok" : written.error().c_str());
  std::printf("available: %s\n", vornell::mp3_available() ? "yes" : "no");
  return 0;
}
