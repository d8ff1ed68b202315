#include "engine/export/report.h"

#include <cmath>

#include "engine/export/mp3.h"

namespace vornell {

using nlohmann::json;

namespace {

// The text with every byte that is not valid UTF-8 replaced by U+FFFD.
json valid_text(const std::string& text) {
  return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

json export_report(const WrittenFile& written, const ExportFormat& format, double engine_rate) {
  json out = json::object();
  const bool mp3 = format.format == ExportFileFormat::mp3;
  out["format"] = format_extension(format.format);
  if (mp3) {
    out["mp3_mode"] = format.mp3_mode == Mp3Mode::vbr ? "vbr" : "cbr";
  } else {
    out["bit_depth"] = format.bit_depth;
    out["dithered"] = format.bit_depth == 16 && format.dither;
  }
  const double rate = format.sample_rate.value_or(engine_rate);
  const double shown_rate = mp3 ? mp3_output_rate(rate) : rate;
  out["sample_rate"] = std::isfinite(shown_rate) ? json(shown_rate) : json(nullptr);
  out["path"] = valid_text(written.path.string());
  out["file"] = valid_text(written.path.filename().string());
  out["channels"] = 2;
  out["duration"] = rounded_json(written.sample_rate > 0 ? double(written.frames) / written.sample_rate : 0.0, 3);
  out["bytes"] = written.bytes;
  out["integrated_lufs"] = rounded_json(written.integrated_lufs, 2);
  out["true_peak_dbtp"] = rounded_json(written.true_peak_dbtp, 2);
  return out;
}

}  // namespace vornell
