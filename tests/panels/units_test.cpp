// Parameter values as text, typed text read back, unit steps and the
// value <-> position mappings.
#include "panels/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "param_row.h"

namespace vornell {
namespace {

ParamSpec row(std::string_view unit, double min, double max) { return testing_support::param_row(unit, min, max); }

TEST(ParamUnits, ValuesFormatByUnitKind) {
  struct Case {
    ParamUnit unit;
    double value;
    const char* want;
  } cases[] = {
      {ParamUnit::Db, 0.04, "0.0 dB"},       {ParamUnit::Db, -0.04, "0.0 dB"},     {ParamUnit::Db, 3, "+3.0 dB"},
      {ParamUnit::Db, -12.5, "-12.5 dB"},    {ParamUnit::Cents, 0.4, "0 ct"},      {ParamUnit::Cents, 12, "+12 ct"},
      {ParamUnit::Ms, 250, "250 ms"},        {ParamUnit::Ms, 12.5, "12.5 ms"},     {ParamUnit::Ms, 99.96, "100.0 ms"},
      {ParamUnit::Percent, 0.5, "50 %"},     {ParamUnit::Plain, 0.125, "0.12"},    {ParamUnit::Plain, 0.5, "0.50"},
      {ParamUnit::Ratio, 4, "4.0:1"},        {ParamUnit::Semitones, -7, "-7.0 st"}, {ParamUnit::Semitones, 0.01, "0.0 st"},
      {ParamUnit::NoteName, 60.4, "C4"},     {ParamUnit::NoteName, 61.5, "D4"},    {ParamUnit::NoteName, -5, "C-1"},
      {ParamUnit::NoteName, 300, "G9"},      {ParamUnit::NoteName, 127, "G9"},     {ParamUnit::Hz, 440, "440 Hz"},
      {static_cast<ParamUnit>(9), 1250, "1.25 kHz"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_param_value(c.unit, c.value), c.want) << int(c.unit) << " " << c.value;
  EXPECT_EQ(format_param_value(ParamUnit::NoteName, std::nan("")), "C-1");
}

TEST(ParamUnits, FrequenciesChangeDecimalsAtTheirBounds) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {{9999, "10.00 kHz"}, {99.99, "100.0 Hz"}, {12500, "12.5 kHz"}, {1250, "1.25 kHz"},
               {440, "440 Hz"},     {20, "20.0 Hz"},     {-3, "-3.0 Hz"},     {10000, "10.0 kHz"}};
  for (const Case& c : cases) EXPECT_EQ(format_hz(c.value), c.want) << c.value;
}

TEST(ParamUnits, ValuesFormatByUnitText) {
  struct Case {
    double value;
    const char* unit;
    const char* want;
  } cases[] = {
      {0, "dB", "+0.0 dB"},    {0.5, "", "50%"},          {0, "beats", "free"},   {-1, "beats", "free"},
      {0.25, "beats", "0.25 bt"}, {0.707, "Q", "Q 0.71"}, {20, "Hz", "20 Hz"},   {999.6, "Hz", "1000 Hz"},
      {12500, "Hz", "12.5 kHz"}, {3, "oct", "3.00 oct"},  {4, ":1", "4.0:1"},     {150, "ms", "150 ms"},
      {-3.25, "dB", "-3.2 dB"},  // an exact tie rounds to the even digit
  };
  for (const Case& c : cases) EXPECT_EQ(format_unit_value(c.value, c.unit), c.want) << c.value << " " << c.unit;
}

TEST(ParamUnits, TypedTextReadsBackInItsUnit) {
  struct Case {
    ParamUnit unit;
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {ParamUnit::Hz, " 1.5 kHz ", 1500},   {ParamUnit::Hz, "2k", 2000},       {ParamUnit::Hz, "  440 Hz  ", 440},
      {ParamUnit::Hz, "kHz", std::nullopt}, {ParamUnit::Percent, "50%", 0.5},  {ParamUnit::Percent, "50%%", 0.5},
      {ParamUnit::Ratio, "4:1", 4},         {ParamUnit::Ratio, "2.5", 2.5},    {ParamUnit::Cents, "-7 cents", -7},
      {ParamUnit::Cents, "5ct", 5},         {ParamUnit::Cents, "3cc", 3},      {ParamUnit::Db, "+3 dB", 3},
      {ParamUnit::Db, "++3", 3},            {ParamUnit::Db, "loud", std::nullopt}, {ParamUnit::Db, "-6DB", -6},
      {ParamUnit::Ms, "1 s", std::nullopt}, {ParamUnit::Ms, "12.5ms", 12.5},   {ParamUnit::Semitones, "-2 st", -2},
      {ParamUnit::Plain, "1e-3", 0.001},    {ParamUnit::Plain, "", std::nullopt},
      {ParamUnit::NoteName, "C4", 60},      {ParamUnit::NoteName, "c-1", 0},   {ParamUnit::NoteName, "F#2", 42},
      {ParamUnit::NoteName, "61", 61},      {ParamUnit::NoteName, "H4", std::nullopt},
      // Texts that name no finite number give no value.
      {ParamUnit::Plain, "nan", std::nullopt}, {ParamUnit::Db, "inf dB", std::nullopt},
      {ParamUnit::Hz, "-infinity", std::nullopt}, {ParamUnit::Percent, "NaN%", std::nullopt},
      {ParamUnit::Plain, "1e999", std::nullopt}, {ParamUnit::NoteName, "inf", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = parse_unit_value(c.unit, c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << int(c.unit) << " '" << c.text << "'";
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << int(c.unit) << " '" << c.text << "'";
    }
  }
}

TEST(ParamMappings, PanelMappingIsLogarithmicForLogUnitsAboveZero) {
  const ParamSpec hz = row("Hz", 20, 20000);
  EXPECT_NEAR(param_normalized(hz, 632.456), 0.5, 1e-6);
  EXPECT_NEAR(param_from_normalized(hz, 0.5), 632.456, 1e-3);
  EXPECT_DOUBLE_EQ(param_normalized(hz, 20), 0);
  EXPECT_DOUBLE_EQ(param_normalized(hz, 20000), 1);
  EXPECT_DOUBLE_EQ(param_normalized(hz, 5), 0);
  EXPECT_NEAR(param_normalized(row("kHz", 20, 20000), 10010), 0.5, 1e-12);  // another unit maps linearly
  EXPECT_NEAR(param_normalized(row("Hz", 0, 100), 25), 0.25, 1e-12);       // minimum 0: linear
  EXPECT_NEAR(param_normalized(row(":1", 1, 16), 4), 0.5, 1e-12);
  EXPECT_NEAR(param_normalized(row("Q", 0.1, 10), 1), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(param_from_normalized(hz, 1.5), 20000);
  EXPECT_DOUBLE_EQ(param_from_normalized(hz, -1), 20);
}

TEST(ParamMappings, InspectorAndDeviceRowMappings) {
  const ParamSpec ms = row("ms", 0, 1000);
  EXPECT_NEAR(normalize_param_value(ms, 125), 0.5, 1e-12);
  EXPECT_NEAR(denormalize_param_value(ms, 0.5), 125, 1e-9);
  EXPECT_NEAR(normalize_param_value(row(":1", 1, 16), 8.5), 0.5, 1e-12);  // linear here
  EXPECT_NEAR(spec_param_from_position(row("Hz", 200, 20000), 0.5), 2000, 1e-9);
  EXPECT_NEAR(spec_param_from_position(row("ms", 0, 2000), 0.5), 500, 1e-9);
  EXPECT_DOUBLE_EQ(spec_param_from_position(row("Hz", 200, 20000), -0.5), 200);
  EXPECT_DOUBLE_EQ(spec_param_from_position(row("Hz", 200, 20000), 2), 20000);
  EXPECT_NEAR(spec_param_position(row("Hz", 20, 2000), 200), 0.5, 1e-12);
  EXPECT_NEAR(spec_param_position(row("ms", 0, 200), 50), 0.5, 1e-12);
  EXPECT_NEAR(spec_param_position(row("dB", 0, 200), 50), 0.25, 1e-12);
}

TEST(ParamMappings, PositionsRoundTripOnAGrid) {
  const ParamSpec rows[] = {row("Hz", 20, 20000), row("ms", 0, 2000), row("ms", 0.5, 100), row("dB", -60, 0),
                            row(":1", 1, 20),     row("Q", 0.1, 18),  row("", 0, 1)};
  for (const ParamSpec& r : rows) {
    for (int i = 0; i <= 20; ++i) {
      const double p = i / 20.0;
      EXPECT_NEAR(param_normalized(r, param_from_normalized(r, p)), p, 1e-9) << r.unit << " " << p;
      EXPECT_NEAR(normalize_param_value(r, denormalize_param_value(r, p)), p, 1e-9) << r.unit << " " << p;
      EXPECT_NEAR(spec_param_position(r, spec_param_from_position(r, p)), p, 1e-9) << r.unit << " " << p;
    }
  }
}

TEST(ParamMappings, ARangeWhoseEndsMeetNeverDividesByZero) {
  for (std::string_view unit : {"Hz", "ms", ":1", "Q", "dB", ""}) {
    for (double bound : {0.0, 50.0}) {
      const ParamSpec r = row(unit, bound, bound);
      for (double v : {bound - 1, bound, bound + 1}) {
        EXPECT_EQ(param_normalized(r, v), 0) << unit << " " << bound;
        EXPECT_EQ(normalize_param_value(r, v), 0) << unit << " " << bound;
        EXPECT_EQ(spec_param_position(r, v), 0) << unit << " " << bound;
      }
      EXPECT_EQ(param_from_normalized(r, 0.7), bound);
      EXPECT_EQ(denormalize_param_value(r, 0.7), bound);
      EXPECT_EQ(spec_param_from_position(r, 0.7), bound);
    }
  }
}

TEST(ParamSnapping, ValuesRoundToTheirUnitStep) {
  struct Case {
    double value;
    ParamUnit unit;
    double want;
  } cases[] = {
      {12345, ParamUnit::Hz, 12300}, {1234.5, ParamUnit::Hz, 1230},  {123.45, ParamUnit::Hz, 123},
      {12.345, ParamUnit::Hz, 12.3}, {99.94, ParamUnit::Ms, 99.9},   {150.4, ParamUnit::Ms, 150},
      {-3.56, ParamUnit::Db, -3.6},  {0.123, ParamUnit::Percent, 0.12}, {0.125, ParamUnit::Plain, 0.13},
      {2.45, ParamUnit::Ratio, 2.5}, {-6.5, ParamUnit::Cents, -7},   {61.5, ParamUnit::NoteName, 62},
      {-0.25, ParamUnit::Semitones, -0.3},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(snap_param_value(c.value, c.unit), c.want) << c.value;
}

}  // namespace
}  // namespace vornell
