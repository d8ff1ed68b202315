#pragma once
// Reading and writing the project document and its records.
//
// Three forms per record:
//   - pretty text (project.json layout: two spaces per level, keys in field
//     order, skip rules applied): serialize_<record>_pretty appends to `out`
//     at nesting `level`;
//   - JSON value (nlohmann::json, whose objects keep keys in byte order):
//     serialize_<record>;
//   - reading: deserialize_<record> reads one record (object or array form)
//     from a whole text, which may be followed only by whitespace;
//     <record>_from_value reads one from a JSON value (no positions).
// Read errors are the document's error sentences with " at line L column C".
//
// Writers refuse a number that is not finite (NaN, infinities): JSON has no
// form for it and the document would not read back. The text writers then
// return an error sentence naming the key and leave `out` unspecified; the
// value writers keep the number as it is (a value is never saved).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/library_records.h"
#include "engine/model/project.h"

namespace vornell {

// ---------------------------------------------------------------- the document

// Reads a whole project.json text: exactly one Project (object or array
// form) followed only by whitespace.
Result<Project> parse_project(std::string_view text);
// The record reader parse_project runs (same as parse_project).
Result<Project> deserialize_project(std::string_view text);

// The pretty text of project.json, ending with the closing brace.
Result<std::string> serialize_project_pretty(const Project& project);
// Appends the pretty text to `out`.
Status serialize_project_pretty(const Project& project, std::string& out);

// The value form (for project_get, the assistant, the control port).
nlohmann::json serialize_project(const Project& project);
Result<Project> project_from_value(const nlohmann::json& value);

// ---------------------------------------------------------------- per record

#define VORNELL_DECLARE_RECORD_IO(Type, name)                                        \
  nlohmann::json serialize_##name(const Type& record);                               \
  Status serialize_##name##_pretty(std::string& out, const Type& record, int level = 0); \
  Result<Type> deserialize_##name(std::string_view text);                            \
  Result<Type> name##_from_value(const nlohmann::json& value);

VORNELL_DECLARE_RECORD_IO(Track, track)
VORNELL_DECLARE_RECORD_IO(TrackSend, track_send)
VORNELL_DECLARE_RECORD_IO(Master, master)
VORNELL_DECLARE_RECORD_IO(Plugin, plugin)
VORNELL_DECLARE_RECORD_IO(SideKey, side_key)
VORNELL_DECLARE_RECORD_IO(Clip, clip)
VORNELL_DECLARE_RECORD_IO(Note, note)
VORNELL_DECLARE_RECORD_IO(NoteExpr, note_expr)
VORNELL_DECLARE_RECORD_IO(Ctl, ctl)
VORNELL_DECLARE_RECORD_IO(ChordMark, chord_mark)
VORNELL_DECLARE_RECORD_IO(TakeGroup, take_group)
VORNELL_DECLARE_RECORD_IO(Take, take_record)  // one Take; deserialize_take reads the list
VORNELL_DECLARE_RECORD_IO(Seg, seg)
VORNELL_DECLARE_RECORD_IO(StretchState, stretch_state)
VORNELL_DECLARE_RECORD_IO(WarpMarker, warp_marker)
VORNELL_DECLARE_RECORD_IO(TuneState, tune_state)
VORNELL_DECLARE_RECORD_IO(NoteEdit, note_edit)
VORNELL_DECLARE_RECORD_IO(Automation, automation)
VORNELL_DECLARE_RECORD_IO(Lane, lane)
VORNELL_DECLARE_RECORD_IO(Point, point)
VORNELL_DECLARE_RECORD_IO(Marker, marker)
VORNELL_DECLARE_RECORD_IO(TempoTrack, tempo_track)
VORNELL_DECLARE_RECORD_IO(TempoPoint, tempo_point)
VORNELL_DECLARE_RECORD_IO(SigPoint, sig_point)
VORNELL_DECLARE_RECORD_IO(Asset, asset)
VORNELL_DECLARE_RECORD_IO(Reference, reference)
VORNELL_DECLARE_RECORD_IO(Profile, profile)
VORNELL_DECLARE_RECORD_IO(MidiMap, midi_map)
VORNELL_DECLARE_RECORD_IO(Video, video)
VORNELL_DECLARE_RECORD_IO(Hit, hit)
VORNELL_DECLARE_RECORD_IO(Recent, recent)
VORNELL_DECLARE_RECORD_IO(UserPreset, user_preset_record)  // serialize_user_preset writes the whole file
VORNELL_DECLARE_RECORD_IO(Pt, pt)
VORNELL_DECLARE_RECORD_IO(Rect, rect)
VORNELL_DECLARE_RECORD_IO(Recipe, recipe)
VORNELL_DECLARE_RECORD_IO(Desc, desc)
VORNELL_DECLARE_RECORD_IO(Slice, slice)
VORNELL_DECLARE_RECORD_IO(SliceSource, slice_source)

#undef VORNELL_DECLARE_RECORD_IO

// Take's value and pretty writers under their own names.
inline nlohmann::json serialize_take(const Take& take) { return serialize_take_record(take); }
inline Status serialize_take_pretty(std::string& out, const Take& take, int level = 0) {
  return serialize_take_record_pretty(out, take, level);
}

// ---------------------------------------------------------------- lists and maps
// Each reads a whole text holding one JSON array (or object, for maps).

Result<std::vector<Track>> deserialize_track_list(std::string_view text);
Result<std::vector<TrackSend>> deserialize_track_sends(std::string_view text);
Result<std::vector<Plugin>> deserialize_plugin_list(std::string_view text);
Result<std::vector<Clip>> deserialize_clip_list(std::string_view text);
Result<std::vector<Note>> deserialize_note_list(std::string_view text);
Result<std::vector<ExprPoint>> deserialize_expr_curve(std::string_view text);
Result<std::vector<Ctl>> deserialize_ctl_list(std::string_view text);
Result<std::vector<ChordMark>> deserialize_chord_mark_list(std::string_view text);
Result<std::vector<Take>> deserialize_take(std::string_view text);  // the `takes` list of a group
Result<std::vector<Seg>> deserialize_seg_list(std::string_view text);
Result<std::vector<WarpMarker>> deserialize_warp_marker_list(std::string_view text);
Result<std::vector<NoteEdit>> deserialize_note_edit_list(std::string_view text);
Result<std::vector<Lane>> deserialize_lane_list(std::string_view text);
Result<std::vector<Point>> deserialize_point_list(std::string_view text);
Result<std::vector<Marker>> deserialize_marker_list(std::string_view text);
Result<std::vector<TempoPoint>> deserialize_tempo_point_list(std::string_view text);
Result<std::vector<SigPoint>> deserialize_sig_point_list(std::string_view text);
Result<std::map<std::string, Asset>> deserialize_asset_map(std::string_view text);
Result<std::vector<Reference>> deserialize_reference_list(std::string_view text);
Result<std::optional<Profile>> deserialize_optional_profile(std::string_view text);
Result<std::vector<MidiMap>> deserialize_midi_map_list(std::string_view text);
Result<std::vector<Hit>> deserialize_hit_list(std::string_view text);
Result<std::vector<Recent>> deserialize_recent_list(std::string_view text);

// The project's `markers` key with its list, as the project writer writes it
// (a "key": [...] entry at `level`, without the separating comma).
Status serialize_marker_list(std::string& out, const std::vector<Marker>& markers, int level = 1);

// ---------------------------------------------------------------- enumerations

std::string_view serialize_track_kind(TrackKind kind);
std::string_view serialize_plugin_kind(PluginKind kind);
std::string_view serialize_clip_kind(ClipKind kind);
std::string_view serialize_stretch_mode(StretchMode mode);
std::string_view serialize_automation_mode(AutomationMode mode);
std::string_view serialize_point_curve(PointCurve curve);
// Read from a whole text: a JSON string, or a one-key object whose value is null.
Result<TrackKind> deserialize_track_kind(std::string_view text);
Result<PluginKind> deserialize_plugin_kind(std::string_view text);
Result<ClipKind> deserialize_clip_kind(std::string_view text);
Result<StretchMode> deserialize_stretch_mode(std::string_view text);
Result<AutomationMode> deserialize_automation_mode(std::string_view text);
Result<PointCurve> deserialize_point_curve(std::string_view text);

// ---------------------------------------------------------------- compact text
// No spaces or line breaks; same keys, order and skip rules as the pretty form.

Result<std::string> serialize_tune_state_text(const TuneState& state);
Result<std::string> serialize_desc_text(const Desc& desc);
Result<std::string> serialize_delvin_source(const SliceSource& source);
Result<std::string> serialize_pt_text(const Pt& pt);
Result<std::string> serialize_rect_text(const Rect& rect);
Result<std::string> serialize_recipe_text(const Recipe& recipe);

// ---------------------------------------------------------------- library files

// A user preset file: pretty text of one UserPreset.
Result<std::string> serialize_user_preset(const UserPreset& preset);
// The whole text of a preset file; anything after the value but whitespace fails.
Result<UserPreset> parse_user_preset(std::string_view text);
inline Result<UserPreset> deserialize_user_preset(std::string_view text) { return parse_user_preset(text); }

// The parameter description of one device parameter row, and of a table.
nlohmann::json param_description_value(const ParamRow& row);
nlohmann::json param_descriptions_value(const std::vector<ParamRow>& rows);

// Reads a SliceSource from the entries of a larger object that its caller
// gathered (keys other than source/from/how/slices are left alone). A key
// of the four given twice fails with the duplicate-key error.
Result<SliceSource> deserialize_slice_source_fields(
    const std::vector<std::pair<std::string, nlohmann::json>>& entries);

}  // namespace vornell
