#pragma once
// Controls bound to device parameters: the MIDI-learn and reset menu, the
// binding of a drawn control to a built-in device's parameter (highlight,
// menu, drag, pending value, the fx_set edit), and the parameter knob. Every
// change leaves as an engine command through the panel host; nothing here
// touches the project.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"
#include "panels/drag.h"
#include "panels/widgets.h"

namespace vornell {

// A value a control shows before the engine has it: the value and the
// window's frame time at which it was set. Keyed by parameter name.
struct PendingValue {
  double value = 0;
  double time = 0;
};
using PendingParams = std::map<std::string, PendingValue, std::less<>>;

// The control that waits for a MIDI controller.
struct MidiLearnTarget {
  std::string track;
  std::optional<std::string> device;  // none for a track-level control
  std::string param;
  bool operator==(const MidiLearnTarget&) const = default;
};

// What the panels need of the application; the window's App provides it.
class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // Queues an engine command; an error reply becomes the window's error
  // notice, a success is dropped.
  virtual void send_command(const std::string& name, nlohmann::json args) = 0;
  // Seconds of the window's clock at the start of this frame.
  virtual double frame_time() const = 0;
  virtual PendingParams& pending_params() = 0;
  virtual std::optional<MidiLearnTarget>& midi_learn_target() = 0;
  // The project of the newest engine snapshot.
  virtual const Project& project() const = 0;
};

// A device panel's context: the host, the track and the device record of the
// current snapshot.
struct DevicePanelCtx {
  PanelHost& host;
  std::string track_id;
  const Plugin& device;
};

// --- MIDI learn ---

struct MidiLearnInfo {
  std::optional<std::string> description;  // the control's mapping, if any
  bool learning = false;                    // the control is the learn target
};

enum class MidiLearnAction : uint8_t { Learn = 0, CancelLearn = 1, Forget = 2, Reset = 3 };

// The text of a mapping: "CC 74", then " · ch 1" when bound to one channel,
// then " · " and the port when it names one.
std::string midi_map_description(const MidiMap& map);

MidiLearnInfo midi_learn_state(PanelHost& host, std::string_view track, std::optional<std::string_view> device,
                               std::string_view param);

// One line of the menu body, top to bottom.
struct MidiLearnEntry {
  enum class Kind : uint8_t { hint, button, separator } kind = Kind::button;
  std::string text;
  std::optional<MidiLearnAction> action;  // what a click on a button gives
  std::string tooltip;
};
std::vector<MidiLearnEntry> midi_learn_entries(const std::optional<MidiLearnInfo>& state, bool offer_reset);

// The body of a control's MIDI-learn menu, inside an open popup; closes the
// popup when an entry is chosen.
std::optional<MidiLearnAction> midi_learn_button(const std::optional<MidiLearnInfo>& state, bool offer_reset);

// True when the control has said its own menu is open (a true flag in the
// window's state storage under the control's id and "own_menu").
bool own_menu_open(const Response& response);

// --- device parameters ---

// The value a panel should show: the pending value under the name, else the
// device's value, else the catalogue default, else 0.
double param_value(PanelHost& host, const Plugin& device, std::string_view name);

// The device's value, else the catalogue default, else 0.
double stored_param_value(const Plugin& device, std::string_view name);

// The catalogue row of a device's parameter, if any.
const ParamSpec* device_param_spec(const Plugin& device, std::string_view name);

// Records each value as pending and sends fx_set to the device; with a
// gesture text, calls that share it become one undo step.
void send_fx_set(PanelHost& host, std::string_view track, const Plugin& device, const nlohmann::json& params,
                 std::optional<std::string> gesture = std::nullopt);

// Carries out a MIDI-learn menu choice (codes of MidiLearnAction; any other
// code learns).
void device_param_action(DevicePanelCtx& ctx, std::string_view name, uint8_t action);

// Binds a control the panel interacted with to a device parameter: the
// learn highlight and menu, the standard knob drag over `travel` points, the
// pending value and the edit. Returns the value to paint.
double device_knob_interaction(DevicePanelCtx& ctx, const Response& response, std::string_view name,
                               KnobTravel travel = {});

// One frame of a drag on a device parameter: the shown value becomes pending,
// a due value is sent with the drag's gesture. Returns the value to paint.
double apply_param_drag(DevicePanelCtx& ctx, std::string_view name, const KnobDrag& drag, double stored);

// A parameter knob of `diameter` points centred on (x, y) with its caption
// and value text; nothing when the device kind has no such parameter.
void device_param_knob(DevicePanelCtx& ctx, float x, float y, float diameter, std::string_view name,
                       std::string_view caption, Color accent);

}  // namespace vornell
