#pragma once
// Small widgets several panels share: the splitter handle, the chip, the
// icon button and the platform form of shortcut texts.
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "panels/theme.h"
#include "panels/widgets.h"

namespace vornell {

// "Cmd-Z" and "Shift-Cmd-O" as this platform writes them: "Ctrl+Z",
// "Ctrl+Shift+O".
std::string platform_shortcut_text(std::string_view text);
// The same replacements at every place in a longer sentence.
std::string platform_shortcut_string(std::string text);

struct SplitMove {
  bool double_clicked = false;
  float movement = 0;  // pointer travel along the handle's axis this frame
};

// A splitter on a 1-pixel line; `vertical` lines move sideways. The handle
// senses a few pixels either side of the line.
SplitMove split_handle(const ImRect& line, bool vertical, std::string_view name);

// A rounded label button; `on` tints it with the accent.
void paint_chip(ImDrawList* dl, const ImRect& rect, std::string_view label, bool on, bool hovered, Color accent);
Response chip(const ImRect& rect, std::string_view id, std::string_view label, bool on, Color accent,
              std::string_view hover_text = {});

// A small square button with a one-letter or symbol label.
Response icon_btn(const ImRect& rect, std::string_view id, std::string_view symbol, bool selected, Color accent,
                  std::string_view hover_text = {});

}  // namespace vornell
