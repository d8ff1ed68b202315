#pragma once
// Parameter values as commands and project loading store them: clamping to
// the catalogue range, snapping stepped parameters, and the vocoder's words.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/processor.h"

namespace vornell {

// The value clamped to the row's min..max. NaN takes the row's default;
// +/-infinity clamp to max/min.
double clamp_param_value(const ParamSpec& row, double value);

// Moves a value onto the allowed steps of the stepped dynamics parameters
// (buscomp ratio/attack_ms/release_s/auto_release, fet ratio/all, opto limit,
// clipper delta); every other kind and parameter passes unchanged.
double snap_param_value(std::string_view kind, std::string_view name, double value);

// Looks up a word for a vocoder choice parameter (wave, notes, chord, freeze,
// carrier) by parameter name alone; `root` takes a number or a note name
// with its octave ("C4" is 60). nullopt when not found.
std::optional<double> vocoder_param_from_text(std::string_view name, std::string_view text);

// What fx_set does with one number: finds the kind and the row, clamps and
// snaps. Errors: "unknown builtin '<kind>'" and
// "'<kind>' has no parameter '<p>'. Valid: <list>".
Result<double> check_builtin_param(std::string_view kind, std::string_view name, double value);

// Applies check_builtin_param to every entry and merges them into `params`;
// on the first error nothing is changed.
Status set_builtin_params(std::string_view kind, ParamMap& params,
                          const std::map<std::string, double, std::less<>>& values);

// Cleans a map read from a project: every known name is clamped to its row
// (non-finite values included); unknown names are kept untouched.
void sanitize_params(const DeviceSpec& spec, ParamMap& params);

}  // namespace vornell
