#include "app/panel_host.h"

namespace vornell {

void AppPanelHost::send_command(const std::string& name, nlohmann::json args) {
  app_.send_command(name, std::move(args), default_reply_callback);
}

}  // namespace vornell
