// The starter panel's layout for tall, low, wide and narrow lanes.
#include <gtest/gtest.h>

#include "app/arrangement/starter.h"

namespace vornell {
namespace {

TEST(StarterPanel, LayoutOfTheCardsAndThePrompt) {
  // Tall and wide: full cards capped at 172 px, the prompt at 620 px.
  StarterLayout wide = starter_layout(Box{304, 100, 2304, 900});
  EXPECT_FALSE(wide.compact);
  EXPECT_FLOAT_EQ(wide.card_w, 172);
  EXPECT_FLOAT_EQ(wide.y0, 500 - 150);
  EXPECT_FLOAT_EQ(wide.cards[0].y0, wide.y0 + 58);
  EXPECT_FLOAT_EQ(wide.cards[0].height(), 112);
  EXPECT_FLOAT_EQ(wide.cards[1].x0 - wide.cards[0].x1, 10);
  EXPECT_FLOAT_EQ(wide.prompt.width(), 620);
  EXPECT_FLOAT_EQ(wide.prompt.y0, wide.cards[0].y1 + 22);
  // Lower than 330 px: compact, cards 86 px high.
  StarterLayout low = starter_layout(Box{304, 100, 1304, 400});
  EXPECT_TRUE(low.compact);
  EXPECT_FLOAT_EQ(low.y0, 122);
  EXPECT_FLOAT_EQ(low.cards[0].height(), 86);
  // Narrow lanes keep 104 px cards, centred even when they overflow.
  StarterLayout narrow = starter_layout(Box{304, 100, 604, 900});
  EXPECT_FLOAT_EQ(narrow.card_w, 104);
  EXPECT_FLOAT_EQ((narrow.cards[0].x0 + narrow.cards[4].x1) / 2, 454);
  EXPECT_TRUE(starter_shown(0, 300));
  EXPECT_FALSE(starter_shown(0, 299));
  EXPECT_FALSE(starter_shown(1, 900));
  EXPECT_EQ(starter_cards()[0].title, "Record");
  EXPECT_EQ(starter_cards()[3].action, "drop");
}

}  // namespace
}  // namespace vornell
