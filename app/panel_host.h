#pragma once
// The application as the panels see it: commands with the standard reply
// handling, the frame time, the pending parameter values, the MIDI-learn
// target and the newest snapshot.
#include "app/app.h"
#include "panels/param.h"

namespace vornell {

class AppPanelHost final : public PanelHost {
 public:
  explicit AppPanelHost(App& app) : app_(app) {}
  void send_command(const std::string& name, nlohmann::json args) override;
  double frame_time() const override { return app_.frame_time; }
  PendingParams& pending_params() override { return app_.pending_params; }
  std::optional<MidiLearnTarget>& midi_learn_target() override { return app_.midi_learn_target; }
  const Project& project() const override { return *app_.snapshot(); }

 private:
  App& app_;
};

}  // namespace vornell
