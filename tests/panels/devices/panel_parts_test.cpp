// The device panels' plain parts: point and coefficient collectors, enum
// labels of help texts, knob scales and value texts, the compressor's
// static curve and handle rules.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/amp/amp_sim.h"
#include "panels/devices/amp_panel.h"
#include "panels/devices/collectors.h"
#include "panels/devices/compressor_panel.h"
#include "panels/devices/dispatch.h"
#include "panels/devices/dynamics_panels.h"
#include "panels/devices/fet_panel.h"
#include "panels/devices/generic_panel.h"
#include "panels/devices/knobs.h"
#include "panels/devices/multiband_panel.h"
#include "panels/devices/synth_panel.h"
#include "panels/devices/halftime_panel.h"
#include "panels/devices/modulation_panels.h"
#include "engine/dsp/modfx/modfx.h"
#include "panels/devices/delay_panel.h"
#include "panels/devices/reverb_panel.h"
#include "engine/dsp/reverb/algo_reverb.h"

namespace vornell {
namespace {

TEST(Collectors, DiagonalArcAndArrowPointsFollowTheirFormulas) {
  EXPECT_TRUE(collect_diagonal_points(0, 0, 1, 1, {5, 4}).empty());
  EXPECT_EQ(collect_diagonal_points(0, 0, 1, 1, {7, 7}).size(), 1u);

  const float ox = 100, oy = 50, sx = 40, sy = 30;
  const auto d = collect_diagonal_points(ox, oy, sx, sy, {0, 100});
  ASSERT_EQ(d.size(), 101u);
  EXPECT_NEAR(d[0].x, ox - sx, 1e-4);
  EXPECT_NEAR(d[0].y, oy + 6 + sy, 1e-4);
  EXPECT_NEAR(d[50].x, ox, 1e-4);
  EXPECT_NEAR(d[50].y, oy + 6, 1e-4);
  EXPECT_NEAR(d[100].x, ox + sx, 1e-4);
  EXPECT_NEAR(d[100].y, oy + 6 - sy, 1e-4);
  const auto far = collect_diagonal_points(ox, oy, sx, sy, {150, 150});
  EXPECT_NEAR(far[0].x, ox + 2 * sx, 1e-4);
  EXPECT_NEAR(far[0].y, oy + 6 - 1.25f * sy, 1e-4);

  const auto arc = collect_arc_points(10, 20, 7, {0, 12});
  ASSERT_EQ(arc.size(), 13u);
  EXPECT_NEAR(arc[0].x, 17, 1e-4);
  EXPECT_NEAR(arc[0].y, 20, 1e-4);
  EXPECT_NEAR(arc[6].x, 10, 1e-4);
  EXPECT_NEAR(arc[6].y, 27, 1e-4);  // below the centre, y grows down
  EXPECT_NEAR(arc[12].x, 3, 1e-4);
  EXPECT_NEAR(arc[12].y, 20, 1e-4);

  for (float s : {1.0f, -1.0f}) {
    const auto arrow = collect_arrow_arc_points(50, 60, s, {0, 10});
    ASSERT_EQ(arrow.size(), 11u);
    EXPECT_NEAR(arrow[0].x, 50 - 5 * s, 1e-4);
    EXPECT_NEAR(arrow[0].y, 62, 1e-4);
    EXPECT_NEAR(arrow[5].y, 62 - 5, 0.05);
    EXPECT_NEAR(arrow[10].x, 50 + 4.94f * s, 0.01);
    EXPECT_NEAR(arrow[10].y, 61.22f, 0.01);
  }
}

TEST(Collectors, BandCoefficientsKeepOrderAndMatchTheDevicesDesign) {
  EXPECT_TRUE(collect_band_coefficients({}, 48000).empty());
  const std::vector<FilterSpec> specs{{130, 0.707f, 3, 6}, {650, 0.7f, 2, -4}, {5200, 0.8f, 0, 0}};
  const auto filters = collect_band_coefficients(specs, 48000);
  ASSERT_EQ(filters.size(), 3u);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const BiquadCoeffs want = design_biquad(specs[i].kind, 48000, specs[i].freq, specs[i].q, specs[i].gain_db);
    EXPECT_EQ(filters[i].c.b0, want.b0) << i;
    EXPECT_EQ(filters[i].c.a2, want.a2) << i;
    EXPECT_EQ(filters[i].s1, 0);
    EXPECT_EQ(filters[i].s2, 0);
  }
  // A bell's response at its centre is its gain; a list sums in dB.
  const FilterSpec bell{1000, 1.0f, 2, 6};
  EXPECT_NEAR(filter_list_response_db(std::span(&bell, 1), 48000, 1000), 6.0, 0.05);
  const std::vector<FilterSpec> two{bell, bell};
  EXPECT_NEAR(filter_list_response_db(two, 48000, 1000), 12.0, 0.1);
  EXPECT_NEAR(filter_list_response_db(two, 48000, 20), 0.0, 0.1);
}

TEST(GenericPanel, EnumLabelsComeFromTheHelpText) {
  struct Case {
    const char* item;
    const char* label;
  } cases[] = {
      {"0 soft", "soft"},
      {"+2 hard clip", "hard clip"},
      {"tape (soft top, head bump)", "tape"},
      {"1 = warm", "warm"},
      {"= = odd", "odd"},
      {"- minus", "- minus"},
      {"99999999999 big", "99999999999 big"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(next_enum_label(c.item), c.label) << c.item;
  EXPECT_EQ(parse_enum_labels("Mode: 0 = up, 1 = down, 2 = both"),
            (std::vector<std::string>{"up", "down", "both"}));
  EXPECT_EQ(parse_enum_labels("a, b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(parse_enum_labels("").empty());
  EXPECT_EQ(generic_knob_label("attack_ms"), "ATTACK");
  EXPECT_EQ(generic_knob_label("gain_db"), "GAIN");
  EXPECT_EQ(generic_knob_label("low_cut_hz"), "LOW CUT");
  EXPECT_EQ(generic_knob_label("decay_s"), "DECAY");
}

TEST(Dispatch, EveryCatalogueKindHasAPanelAndUnknownKindsOnlyTheBackground) {
  EXPECT_EQ(device_panel_kind("compressor"), DevicePanelKind::compressor);
  EXPECT_EQ(device_panel_kind("gate"), DevicePanelKind::gate);
  EXPECT_EQ(device_panel_kind("limiter"), DevicePanelKind::limiter);
  EXPECT_EQ(device_panel_kind("deesser"), DevicePanelKind::deesser);
  EXPECT_EQ(device_panel_kind("amp"), DevicePanelKind::amp);
  EXPECT_EQ(device_panel_kind("fet"), DevicePanelKind::fet);
  EXPECT_EQ(device_panel_kind("reverb"), DevicePanelKind::reverb);
  EXPECT_EQ(device_panel_kind("delay"), DevicePanelKind::delay);
  EXPECT_EQ(device_panel_kind("phaser"), DevicePanelKind::phaser);
  EXPECT_EQ(device_panel_kind("halftime"), DevicePanelKind::halftime);
  EXPECT_EQ(device_panel_kind("synth"), DevicePanelKind::synth);
  EXPECT_EQ(device_panel_kind("multiband"), DevicePanelKind::multiband);
  EXPECT_EQ(device_panel_kind("utility"), DevicePanelKind::generic);
  EXPECT_EQ(device_panel_kind("distortion"), DevicePanelKind::generic);
  EXPECT_EQ(device_panel_kind("Compressor"), DevicePanelKind::background_only);
  EXPECT_EQ(device_panel_kind(""), DevicePanelKind::background_only);
}

TEST(Knobs, ScalesAndValueTexts) {
  EXPECT_DOUBLE_EQ(knob_scale_position(KnobScale::linear, -12, 12, 0), 0.5);
  EXPECT_DOUBLE_EQ(knob_scale_position(KnobScale::linear, -12, 12, 50), 1.0);
  EXPECT_NEAR(knob_scale_position(KnobScale::logarithmic, 20, 20000, 632.4555), 0.5, 1e-6);
  EXPECT_DOUBLE_EQ(knob_scale_position(KnobScale::square_root, 0, 100, 25), 0.5);
  for (KnobScale s : {KnobScale::linear, KnobScale::logarithmic, KnobScale::square_root})
    EXPECT_NEAR(knob_scale_value(s, 20, 2000, knob_scale_position(s, 20, 2000, 440)), 440, 1e-9);
  struct Case {
    ValueFormat f;
    double v;
    const char* text;
  } cases[] = {
      {format_percent, 0.5, "50 %"},          {format_signed_percent, 0.25, "+25 %"},
      {format_feel, 0.3, "straight"},         {format_feel, -12, "-12 %"},
      {format_width, 1.002, "as is"},         {format_width, 0.001, "mono"},
      {format_width, 1.5, "150 %"},           {format_mono_percent, 0.0, "mono"},
      {format_early_tail, 0.01, "tail only"}, {format_early_tail, 0.99, "early only"},
      {format_hz_2dp, 0.4, "0.40 Hz"},        {format_rate_hz, 0.5, "0.50 Hz"},
      {format_rate_hz, 2.25, "2.2 Hz"},       {format_integer, 5.6, "6"},
      {format_offset_ms, 0.00001, "0"},       {format_offset_ms, 2.25, "2.2 ms"},
      {format_microseconds, 200, "200 \xc2\xb5s"}, {format_ms_adaptive, 5, "5.00 ms"},
      {format_ms_adaptive, 50, "50.0 ms"},    {format_ms_adaptive, 500, "500 ms"},
      {format_degrees, 90, "90\xc2\xb0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.v), c.text) << c.v;
}

TEST(CompressorPanel, TheCurveIsTheProcessorsGainComputer) {
  // Hard knee: unity below the threshold, 1/ratio above it.
  EXPECT_FLOAT_EQ(compressor_curve_db(-40, -18, 4, 0, 0), -40);
  EXPECT_FLOAT_EQ(compressor_curve_db(-10, -18, 4, 0, 0), -18 + 8.0f / 4);
  EXPECT_FLOAT_EQ(compressor_curve_db(-10, -18, 4, 0, 5), -18 + 8.0f / 4 + 5);
  // A ratio below 1 draws as 1.
  EXPECT_FLOAT_EQ(compressor_curve_db(-5, -18, 0.5f, 0, 0), -5);
  // Soft knee: the quadratic joins both lines at the knee's ends.
  const float knee = 6;
  for (float v : {-21.0f, -15.0f})
    EXPECT_NEAR(compressor_curve_db(v, -18, 3, knee, 0), compressor_curve_db(v, -18, 3, 0, 0), 1e-4) << v;
  EXPECT_NEAR(compressor_curve_db(-18, -18, 3, knee, 0), -18 - (2.0f / 3) * 9 / 12, 1e-5);
  // The same function the device runs.
  EXPECT_FLOAT_EQ(-18 - knee_curve(0, 2.0f / 3, knee), compressor_curve_db(-18, -18, 3, knee, 0));
}

TEST(CompressorPanel, HandleRulesStepByATenthAndStayInRange) {
  const double px = 5;  // points per dB
  EXPECT_DOUBLE_EQ(threshold_drag_value(-18, 10, px, false), -16);
  EXPECT_DOUBLE_EQ(threshold_drag_value(-18, 10, px, true), -17.5);
  EXPECT_DOUBLE_EQ(threshold_drag_value(-18, 1000, px, false), 0);
  EXPECT_DOUBLE_EQ(threshold_drag_value(-18, -1000, px, false), -60);
  EXPECT_DOUBLE_EQ(threshold_drag_value(-18, 0.37, px, false), -17.9);
  EXPECT_DOUBLE_EQ(knee_drag_value(6, -5, px), 8);
  EXPECT_DOUBLE_EQ(knee_drag_value(6, 500, px), 0);
  EXPECT_DOUBLE_EQ(knee_drag_value(6, -500, px), 24);
  // Ratio: up to the top ends at 1, down to the bottom at 20.
  EXPECT_DOUBLE_EQ(ratio_drag_value(3, -18, -10000, px), 1);
  EXPECT_DOUBLE_EQ(ratio_drag_value(3, -18, 10000, px), 20);
  EXPECT_DOUBLE_EQ(ratio_drag_value(3, -18, 0, px), 3);
  // span 21 dB, rise 7 dB; 14 points down lowers the rise to 4.2 dB -> 5:1.
  EXPECT_DOUBLE_EQ(ratio_drag_value(3, -18, 14, px), 5);
}

TEST(Gate, ThresholdDragAndLamp) {
  // 84 dB over the trace area; beyond it the value stays at the range's ends.
  EXPECT_DOUBLE_EQ(vertical_db_drag_value(-45, -84, 168, 84, -80, 0, false), -3);
  EXPECT_DOUBLE_EQ(vertical_db_drag_value(-45, -84, 168, 84, -80, 0, true), -34.5);
  EXPECT_DOUBLE_EQ(vertical_db_drag_value(-45, 10000, 168, 84, -80, 0, false), -80);
  EXPECT_DOUBLE_EQ(vertical_db_drag_value(-45, -10000, 168, 84, -80, 0, false), 0);
  EXPECT_FALSE(gate_open(1.0f));
  EXPECT_TRUE(gate_open(0.99f));
}

TEST(LimiterAndDeEsser, HandlesReadoutsAndAxis) {
  // 42 dB over the plot's height; dragging up raises the ceiling.
  EXPECT_DOUBLE_EQ(ceiling_drag_value(-1, -42, 420, false), 0);
  EXPECT_DOUBLE_EQ(ceiling_drag_value(-1, 50, 420, false), -6);
  EXPECT_DOUBLE_EQ(ceiling_drag_value(-1, 50, 420, true), -2.3);
  EXPECT_DOUBLE_EQ(ceiling_drag_value(-1, 5000, 420, false), -12);
  EXPECT_NEAR(deesser_x(0, 1, 2000), std::log(10.0) / std::log(110.0), 1e-6);
  EXPECT_NEAR(deesser_x(0, 1, 12000), 0.87, 0.005);
  // A whole axis width to the right multiplies the frequency by 110.
  EXPECT_DOUBLE_EQ(split_drag_value(2000, 0, 500), 2000);
  EXPECT_DOUBLE_EQ(split_drag_value(6000, 5000, 500), 12000);
  EXPECT_DOUBLE_EQ(split_drag_value(6000, -5000, 500), 2000);
  EXPECT_NEAR(split_drag_value(2000, 500 * std::log(2.0) / std::log(110.0), 500), 4000, 1);
  EXPECT_EQ(readout_text(-0.6f, "dBTP", true), "-0.6 dBTP");
  EXPECT_EQ(readout_text(-0.6f, "dBTP", false), "\xe2\x80\x94  dBTP");
  EXPECT_EQ(readout_text(-120, "LUFS", true), "\xe2\x80\x94  LUFS");
  EXPECT_EQ(lookahead_text(48000), "5 ms \xc2\xb7 240 smp");
  EXPECT_EQ(lookahead_text(44100), "5 ms \xc2\xb7 220 smp");
}

TEST(AmpPanel, ToneCurvesAreTheDevicesBandsInClosedForm) {
  const float rate = 48000;
  // Flat controls without the cabinet: no change anywhere.
  for (float f : {30.f, 130.f, 650.f, 3200.f, 12000.f}) EXPECT_NEAR(amp_tone_response_db(0, 0, 0, 0, false, rate, f), 0, 1e-3);
  // A bell peaks at its own gain at its centre; a shelf passes half its
  // gain (in dB) at its corner and all of it far below.
  EXPECT_NEAR(amp_tone_response_db(0, 6, 0, 0, false, rate, 650), 6, 0.01);
  EXPECT_NEAR(amp_tone_response_db(0, 0, 0, -9, false, rate, 4200), -9, 0.01);
  EXPECT_NEAR(amp_tone_response_db(12, 0, 0, 0, false, rate, 130), 6, 0.05);
  EXPECT_NEAR(amp_tone_response_db(12, 0, 0, 0, false, rate, 20), 12, 0.3);
  EXPECT_NEAR(amp_tone_response_db(0, 0, -12, 0, false, rate, 3200), -6, 0.05);
  // The cabinet's high-pass at 85 Hz takes the lows away; its 2.7 kHz bell
  // lifts the upper mids.
  EXPECT_LT(amp_tone_response_db(0, 0, 0, 0, true, rate, 30), -12);
  EXPECT_GT(amp_tone_response_db(0, 0, 0, 0, true, rate, 2700), 2);
}

TEST(AmpPanel, StagesDrivesAndSmoothing) {
  struct Case {
    double model;
    int stages;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {2.7, 3}, {-1, 1}, {1.4, 2}};
  for (const Case& c : cases) EXPECT_EQ(amp_stage_count(c.model), c.stages) << c.model;
  // Silence stays silent through every stage.
  for (int stage = 0; stage < 3; ++stage) EXPECT_NEAR(amp_stage_shape(stage, 0), 0, 1e-6);
  EXPECT_FLOAT_EQ(amp_stage_drive(0, 2, 1.5f), 1.5f);
  EXPECT_FLOAT_EQ(amp_stage_drive(0, 2, 9.0f), 3.0f);
  EXPECT_FLOAT_EQ(amp_stage_drive(1, 1, 0.5f), 1.25f);
  EXPECT_FLOAT_EQ(amp_stage_drive(1, 2, 4.0f), 3.0f);
  EXPECT_FLOAT_EQ(amp_stage_drive(2, 2, 0.0f), 2.5f);
  // Up at once, down by 8 % of the way each frame.
  EXPECT_FLOAT_EQ(amp_smooth_drive(0.2f, 1.0f), 1.0f);
  float d = 1.0f;
  for (int i = 0; i < 10; ++i) d = amp_smooth_drive(d, 0.0f);
  EXPECT_NEAR(d, std::pow(0.92, 10), 1e-5);
}

TEST(FetPanel, RatioSegmentsColourWordsAndBar) {
  struct Case {
    double ratio;
    bool all;
    std::size_t segment;
  } cases[] = {{4, false, 0}, {5, false, 0}, {6, false, 1}, {10, false, 2}, {16, false, 3}, {20, false, 3}, {8, true, 4}};
  for (const Case& c : cases) EXPECT_EQ(fet_ratio_segment(c.ratio, c.all), c.segment) << c.ratio;
  EXPECT_EQ(fet_colour_word(0.9f, false), "rises with GR");
  EXPECT_EQ(fet_colour_word(0.1f, true), "clean");
  EXPECT_EQ(fet_colour_word(0.15f, true), "warm");
  EXPECT_EQ(fet_colour_word(0.5f, true), "gritty");
  EXPECT_EQ(fet_colour_word(0.75f, true), "crushed");
  EXPECT_EQ(fet_colour_word(3.0f, true), "crushed");
  EXPECT_EQ(fet_colour_bar(0), rgb(0xe3, 0xa5, 0x45));
  EXPECT_EQ(fet_colour_bar(1), rgb(0xe0, 0x6a, 0x4a));
}

TEST(ReverbPanel, DecayTimesFollowTheLineDesign) {
  const float rate = 48000;
  // Undamped lines ring for decay_s at every frequency; damping shortens
  // the highs so that at 8 kHz they fall 60 dB in decay_s x (1 - 0.85 x damping).
  for (double algo : {1.0, 2.0, 3.0, 4.0, 5.0}) {
    ParamMap flat{{"algo", algo}, {"decay_s", 2.5}, {"damping", 0.0}, {"size", 0.6}};
    EXPECT_NEAR(reverb_decay_at(flat, rate, 250), 2.5, 1e-3) << algo;
    EXPECT_NEAR(reverb_decay_at(flat, rate, 6000), 2.5, 1e-3) << algo;
    ParamMap damped{{"algo", algo}, {"decay_s", 2.5}, {"damping", 0.5}, {"size", 0.6}};
    EXPECT_NEAR(reverb_decay_at(damped, rate, 8000), 2.5 * (1 - 0.85 * 0.5), 0.01) << algo;
    EXPECT_LT(reverb_decay_at(damped, rate, 6000), reverb_decay_at(damped, rate, 250));
  }
  // The classic tank: a comb loop of 1378 samples at 44.1 kHz whose gain,
  // undamped, is 0.7 + 0.28 x size.
  ParamMap classic{{"algo", 0.0}, {"size", 0.5}, {"damping", 0.0}};
  EXPECT_NEAR(reverb_decay_at(classic, rate, 250), -3.0 * (1378.0 / 44100.0) / std::log10(0.84), 1e-6);
  // Pre-delay: synced beats at the tempo, else milliseconds.
  EXPECT_NEAR(reverb_predelay_seconds({{"predelay_sync", 0.25}, {"predelay_ms", 80}}, 120), 0.125, 1e-12);
  EXPECT_NEAR(reverb_predelay_seconds({{"predelay_sync", 0.0}, {"predelay_ms", 80}}, 120), 0.08, 1e-9);
}

TEST(ReverbPanel, SpanLabelsAndAlgorithmSegments) {
  EXPECT_EQ(reverb_view_span(0.02 + 1.15 * 1.8), 2.5);
  EXPECT_EQ(reverb_label_step(2.5), 0.5);
  EXPECT_EQ(reverb_view_span(100 * 1.15), 120);
  EXPECT_EQ(reverb_label_step(120), 20);
  EXPECT_EQ(reverb_view_span(0.1), 0.5);
  EXPECT_EQ(reverb_view_span(2.0), 2.0);
  EXPECT_EQ(reverb_algo_segment(0), 5u);
  EXPECT_EQ(reverb_algo_segment(1), 0u);
  EXPECT_EQ(reverb_algo_segment(2.6), 2u);
  EXPECT_EQ(reverb_algo_segment(9), 4u);
  for (std::size_t s = 0; s < 6; ++s) EXPECT_EQ(reverb_algo_segment(reverb_segment_algo(s)), s);
}

TEST(DelayPanel, RepeatsBarsAndTimeTexts) {
  // No feedback: one repeat, three delay times rounded up to whole bars.
  DelayNumbers n = delay_numbers(350, 0, 0, 0, 0, 120);
  EXPECT_EQ(n.repeats, 1);
  EXPECT_EQ(n.bars, 1);
  EXPECT_DOUBLE_EQ(n.span, 2.0);
  n = delay_numbers(1500, 0, 0, 0, 0, 120);
  EXPECT_EQ(n.bars, 3);  // 4.5 s over 2 s bars
  // 0.95: 48 repeats spanning 48.6 x 0.35 = 17.01 s, so nine bars at 120 bpm.
  n = delay_numbers(350, 0, 0.95, 0, 0, 120);
  EXPECT_EQ(n.repeats, 48);
  EXPECT_EQ(n.bars, 9);
  EXPECT_NEAR(n.to_minus60, 0.35 * std::log(0.001) / std::log(0.95), 1e-9);
  // Never more than 16 bars; a tempo below 20 counts as 20.
  EXPECT_EQ(delay_numbers(2000, 0, 0.95, 50, 0, 300).bars, 16);
  EXPECT_DOUBLE_EQ(delay_numbers(350, 1, 0.3, 0, 0, 5).beat, 3.0);
  // Synced: 0.75 beats at 120 bpm is the dotted eighth, 375 ms.
  n = delay_numbers(350, 0.75, 0.3, 0, 0, 120);
  EXPECT_DOUBLE_EQ(n.time, 0.375);
  EXPECT_EQ(note_length_label(0.75), "1/8 dotted");
  EXPECT_EQ(note_length_label(1.0 / 3), "1/8 triplet");
  EXPECT_EQ(note_length_label(4), "1 bar");
  EXPECT_EQ(note_length_label(0.7), "0.70 beats");
  EXPECT_EQ(format_feedback_repeats(0.0), "0 % \xc2\xb7 1 repeat");
  // A digital delay bouncing between the sides shows "Ping-pong".
  EXPECT_EQ(delay_style_segment(0, true), 4u);
  EXPECT_EQ(delay_style_segment(1, true), 1u);
  EXPECT_EQ(delay_style_segment(3.4, false), 3u);
}

TEST(PhaserPanel, NotchesStatusAndSweep) {
  struct Case {
    double stages;
    int notches;
  } cases[] = {{2, 1}, {3, 1}, {4, 2}, {5.5, 3}, {12, 6}};
  for (const Case& c : cases) EXPECT_EQ(phaser_notches(c.stages), c.notches) << c.stages;
  EXPECT_EQ(phaser_status_text(6, 0, 0.4), "0.40 Hz \xc2\xb7 3 notches");
  EXPECT_EQ(phaser_status_text(2, 4, 0.4), "1 bar per sweep \xc2\xb7 1 notch");
  EXPECT_EQ(phaser_status_text(6, 16, 0.4), "4 bars per sweep \xc2\xb7 3 notches");
  EXPECT_EQ(phaser_status_text(6, 0, 0.02), "0.02 Hz \xc2\xb7 3 notches");
  // The sweep: bottom at phase 0, centre a quarter on, top at half; the
  // right channel runs the spread ahead.
  EXPECT_NEAR(phaser_sweep_hz(800, 0.7f, 0.25f, 0.0f, 0), 800 * std::exp2(-1.75), 0.01);
  EXPECT_NEAR(phaser_sweep_hz(800, 0.7f, 0.25f, 0.25f, 0), 800, 0.01);
  EXPECT_NEAR(phaser_sweep_hz(800, 0.7f, 0.25f, 0.5f, 0), 800 * std::exp2(1.75), 0.05);
  EXPECT_NEAR(phaser_sweep_hz(800, 0.7f, 0.25f, 0.0f, 1), 800, 0.01);
  EXPECT_DOUBLE_EQ(effective_rate_hz(2, 0.4, 120), 1.0);
  EXPECT_DOUBLE_EQ(effective_rate_hz(0, 0.4, 120), 0.4);
  EXPECT_NEAR(sweep_position(SweepRange{50, 16000, true}, std::sqrt(50.0 * 16000)), 0.5, 1e-12);
  EXPECT_EQ(sweep_position(SweepRange{50, 16000, true}, 10), 0);
}

TEST(HalftimePanel, ReadMapsGridAndLabels) {
  // Halftime reads half as far; tape stop ends at 1 / 2.5 of the window.
  EXPECT_DOUBLE_EQ(halftime_read(0, 1.0, 0.25), 0.5);
  EXPECT_NEAR(halftime_read(3, 1.0, 0.25), 0.4, 1e-12);
  EXPECT_NEAR(halftime_read(3, 0.01, 0.25), 0.01, 1e-3);  // starts at full speed
  // Stutter repeats the first slice; with s = 1 it follows the input and
  // drops to 0 at the window's end.
  EXPECT_NEAR(halftime_read(1, 0.3, 0.25), 0.05, 1e-12);
  EXPECT_NEAR(halftime_read(1, 0.99, 1.0), 0.99, 1e-12);
  EXPECT_DOUBLE_EQ(halftime_read(1, 1.0, 1.0), 0.0);
  // Reverse plays each slice backwards from its end.
  EXPECT_NEAR(halftime_read(2, 0.3, 0.25), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, 0.25), -0.25);
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, 1.0), -0.5);
  EXPECT_DOUBLE_EQ(halftime_read_floor(1, 0.25), 0.0);
  const double s = halftime_slice_fraction(0.25, 4);
  EXPECT_DOUBLE_EQ(s, 1.0 / 16);
  EXPECT_EQ(halftime_grid_columns(1, s), 16);
  EXPECT_EQ(halftime_grid_columns(2, 0.005), 64);
  EXPECT_EQ(halftime_grid_columns(0, s), 4);
  EXPECT_EQ(halftime_grid_columns(3, s), 4);
  EXPECT_DOUBLE_EQ(halftime_slice_fraction(8, 4), 1.0);
  EXPECT_EQ(beats_label(4), "1 bar");
  EXPECT_EQ(beats_label(8), "2 bars");
  EXPECT_EQ(beats_label(0.25), "1/4 beat");
  EXPECT_EQ(beats_label(1), "1 beat");
  EXPECT_EQ(beats_label(1.5), "1.5 beats");
}

TEST(SynthPanel, FilterEnvelopeScopeAndWaves) {
  // A two-pole low-pass of Q q passes 20 log10(q) dB at its cutoff and
  // falls 12 dB per octave well above it.
  const float rate = 48000;
  EXPECT_NEAR(synth_filter_response_db(1000, 0.7071, rate, 1000), -3.01, 0.02);
  EXPECT_NEAR(synth_filter_response_db(1000, 1.0, rate, 1000), 0.0, 0.02);
  EXPECT_NEAR(synth_filter_response_db(1000, 8.0, rate, 1000), 20 * std::log10(8.0), 0.05);
  EXPECT_NEAR(synth_filter_response_db(1000, 0.7071, rate, 20) , 0.0, 0.01);
  EXPECT_NEAR(synth_filter_response_db(100, 0.7071, rate, 1000) - synth_filter_response_db(100, 0.7071, rate, 2000), 12,
              0.3);
  // Envelope: attack 0.5, decay 1, release 1 gives a 50 ms hold of 52.5.
  const EnvelopeShape e = synth_envelope_shape(0.5, 1, 0.7, 1);
  EXPECT_DOUBLE_EQ(e.hold, 50);
  EXPECT_DOUBLE_EQ(e.total, 52.5);
  ASSERT_EQ(e.points.size(), 51u);
  EXPECT_EQ(e.points[1], (std::pair<double, double>{0.5, 1.0}));
  EXPECT_NEAR(e.points.back().second, 0.7 * std::exp(-6.9), 1e-12);
  // Scope trigger: the first rising zero crossing, else the oldest entry.
  std::vector<float> x(2048, -0.5f);
  EXPECT_EQ(scope_trigger(x), 0u);
  x[300] = 0.2f;
  EXPECT_EQ(scope_trigger(x), 300u);
  x.assign(2048, 0.0f);
  x[1500] = 1.0f;
  EXPECT_EQ(scope_trigger(x), 0u);
  // Waves and the stored value.
  EXPECT_EQ(synth_wave_index(2.6), 3);
  EXPECT_EQ(synth_wave_index(7), 3);
  EXPECT_EQ(synth_wave_index(-1), 0);
  EXPECT_FLOAT_EQ(synth_wave_shape(0, 0.75f), 0.5f);
  EXPECT_FLOAT_EQ(synth_wave_shape(1, 0.75f), -1.0f);
  EXPECT_NEAR(synth_wave_shape(2, 0.25f), 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(synth_wave_shape(3, 0.5f), -1.0f);
  // Dot drags: an octave's worth of travel doubles the cutoff; up raises Q.
  const double width = std::log(20000.0 / 30) / std::log(2.0);  // one point per octave
  EXPECT_NEAR(synth_cutoff_drag_value(1000, 1, width), 2000, 1e-6);
  EXPECT_EQ(synth_cutoff_drag_value(17000, 50, width), 18000);
  EXPECT_NEAR(synth_resonance_drag_value(1.0, -100), 3.32, 1e-9);
  EXPECT_EQ(synth_resonance_drag_value(1.0, 1000), 0.3);
}

TEST(MultibandPanel, ScalesEdgesAndRows) {
  const MultibandLayout wide = multiband_layout(ImRect(0, 0, 1040, 640));
  const MultibandLayout narrow = multiband_layout(ImRect(0, 0, 700, 500));
  EXPECT_TRUE(wide.strip.wide);
  EXPECT_FALSE(narrow.strip.wide);
  // Two knob rows below 780 wide.
  EXPECT_NEAR(narrow.strip.controls.GetHeight(), 2 * narrow.strip.row + 8, 1e-3);
  const ImRect& d = wide.display;
  EXPECT_FLOAT_EQ(multiband_level_y(d, -60), d.Max.y - 16);
  EXPECT_FLOAT_EQ(multiband_level_y(d, 0), d.Min.y + 30);
  EXPECT_FLOAT_EQ(multiband_freq_x(d, 16), d.Min.x);
  EXPECT_NEAR(multiband_freq_x(d, 24000), d.Max.x, 1e-3);
  EXPECT_DOUBLE_EQ(multiband_high_edge(400, 500), 600);
  EXPECT_DOUBLE_EQ(multiband_high_edge(150, 3000), 3000);
  EXPECT_FLOAT_EQ(multiband_gr_height(d, 30), d.GetHeight() / 2);
  EXPECT_FLOAT_EQ(multiband_gr_height(d, -3), 0);
  // A crossover dragged by a tenth of the width moves a tenth of the
  // 1500:1 span, in the Hz steps, within its range.
  const double moved = multiband_crossover_drag_value(d, 150, d.GetWidth() / 10, 40, 500);
  EXPECT_NEAR(moved, std::round(150 * std::pow(1500.0, 0.1)), 1e-9);
  EXPECT_EQ(multiband_crossover_drag_value(d, 150, d.GetWidth(), 40, 500), 500);
}

}  // namespace
}  // namespace vornell
