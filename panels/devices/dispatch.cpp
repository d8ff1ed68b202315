#include "panels/devices/dispatch.h"

#include "engine/dsp/catalogue.h"
#include "panels/devices/amp_panel.h"
#include "panels/devices/compressor_panel.h"
#include "panels/devices/delay_panel.h"
#include "panels/devices/fet_panel.h"
#include "panels/devices/dynamics_panels.h"
#include "panels/devices/generic_panel.h"
#include "panels/devices/halftime_panel.h"
#include "panels/devices/modulation_panels.h"
#include "panels/devices/multiband_panel.h"
#include "panels/devices/reverb_panel.h"
#include "panels/devices/synth_panel.h"

namespace vornell {

DevicePanelKind device_panel_kind(std::string_view kind) {
  if (kind == "compressor") return DevicePanelKind::compressor;
  if (kind == "amp") return DevicePanelKind::amp;
  if (kind == "fet") return DevicePanelKind::fet;
  if (kind == "reverb") return DevicePanelKind::reverb;
  if (kind == "delay") return DevicePanelKind::delay;
  if (kind == "phaser") return DevicePanelKind::phaser;
  if (kind == "halftime") return DevicePanelKind::halftime;
  if (kind == "synth") return DevicePanelKind::synth;
  if (kind == "multiband") return DevicePanelKind::multiband;
  if (kind == "gate") return DevicePanelKind::gate;
  if (kind == "limiter") return DevicePanelKind::limiter;
  if (kind == "deesser") return DevicePanelKind::deesser;
  // Kinds whose own panels are not drawn yet are edited through their
  // parameter table, like the kinds that never get one.
  if (find_device_spec(kind)) return DevicePanelKind::generic;
  return DevicePanelKind::background_only;
}

void draw_builtin_panel(DevicePanelView& view) {
  switch (device_panel_kind(view.ctx.device.type)) {
    case DevicePanelKind::compressor:
      draw_compressor_panel(view);
      break;
    case DevicePanelKind::amp:
      draw_amp_panel(view);
      break;
    case DevicePanelKind::fet:
      draw_fet_panel(view);
      break;
    case DevicePanelKind::reverb:
      draw_reverb_panel(view);
      break;
    case DevicePanelKind::delay:
      draw_delay_panel(view);
      break;
    case DevicePanelKind::phaser:
      draw_phaser_panel(view);
      break;
    case DevicePanelKind::halftime:
      draw_halftime_panel(view);
      break;
    case DevicePanelKind::synth:
      draw_synth_panel(view);
      break;
    case DevicePanelKind::multiband:
      draw_multiband_panel(view);
      break;
    case DevicePanelKind::gate:
      draw_gate_panel(view);
      break;
    case DevicePanelKind::limiter:
      draw_limiter_panel(view);
      break;
    case DevicePanelKind::deesser:
      draw_deesser_panel(view);
      break;
    case DevicePanelKind::generic:
      draw_generic_panel(view);
      break;
    case DevicePanelKind::background_only:
      break;
  }
}

}  // namespace vornell
