// The document entries: whole-text readers, pretty and compact writers and
// value writers of every record, on top of the field tables.
#include "engine/model/document.h"

#include "engine/model/record_traits.h"

namespace vornell {

// ---------------------------------------------------------------- the document

Result<Project> parse_project(std::string_view text) { return json::read_text<Project>(text); }
Result<Project> deserialize_project(std::string_view text) { return parse_project(text); }

Status serialize_project_pretty(const Project& project, std::string& out) {
  return json::write_pretty(out, project, 0);
}

Result<std::string> serialize_project_pretty(const Project& project) {
  std::string out;
  out.reserve(128);
  Status s = serialize_project_pretty(project, out);
  if (!s.ok()) return std::move(s).take_error();
  return out;
}

nlohmann::json serialize_project(const Project& project) { return json::write_value(project); }
Result<Project> project_from_value(const nlohmann::json& value) { return json::read_value<Project>(value); }

// ---------------------------------------------------------------- per record

#define VORNELL_DEFINE_RECORD_IO(Type, name)                                                   \
  nlohmann::json serialize_##name(const Type& record) { return json::write_value(record); }    \
  Status serialize_##name##_pretty(std::string& out, const Type& record, int level) {          \
    return json::write_pretty(out, record, level);                                             \
  }                                                                                            \
  Result<Type> deserialize_##name(std::string_view text) { return json::read_text<Type>(text); } \
  Result<Type> name##_from_value(const nlohmann::json& value) { return json::read_value<Type>(value); }

VORNELL_DEFINE_RECORD_IO(Track, track)
VORNELL_DEFINE_RECORD_IO(TrackSend, track_send)
VORNELL_DEFINE_RECORD_IO(Master, master)
VORNELL_DEFINE_RECORD_IO(Plugin, plugin)
VORNELL_DEFINE_RECORD_IO(SideKey, side_key)
VORNELL_DEFINE_RECORD_IO(Clip, clip)
VORNELL_DEFINE_RECORD_IO(Note, note)
VORNELL_DEFINE_RECORD_IO(NoteExpr, note_expr)
VORNELL_DEFINE_RECORD_IO(Ctl, ctl)
VORNELL_DEFINE_RECORD_IO(ChordMark, chord_mark)
VORNELL_DEFINE_RECORD_IO(TakeGroup, take_group)
VORNELL_DEFINE_RECORD_IO(Take, take_record)
VORNELL_DEFINE_RECORD_IO(Seg, seg)
VORNELL_DEFINE_RECORD_IO(StretchState, stretch_state)
VORNELL_DEFINE_RECORD_IO(WarpMarker, warp_marker)
VORNELL_DEFINE_RECORD_IO(TuneState, tune_state)
VORNELL_DEFINE_RECORD_IO(NoteEdit, note_edit)
VORNELL_DEFINE_RECORD_IO(Automation, automation)
VORNELL_DEFINE_RECORD_IO(Lane, lane)
VORNELL_DEFINE_RECORD_IO(Point, point)
VORNELL_DEFINE_RECORD_IO(Marker, marker)
VORNELL_DEFINE_RECORD_IO(TempoTrack, tempo_track)
VORNELL_DEFINE_RECORD_IO(TempoPoint, tempo_point)
VORNELL_DEFINE_RECORD_IO(SigPoint, sig_point)
VORNELL_DEFINE_RECORD_IO(Asset, asset)
VORNELL_DEFINE_RECORD_IO(Reference, reference)
VORNELL_DEFINE_RECORD_IO(Profile, profile)
VORNELL_DEFINE_RECORD_IO(MidiMap, midi_map)
VORNELL_DEFINE_RECORD_IO(Video, video)
VORNELL_DEFINE_RECORD_IO(Hit, hit)
VORNELL_DEFINE_RECORD_IO(Recent, recent)
VORNELL_DEFINE_RECORD_IO(UserPreset, user_preset_record)
VORNELL_DEFINE_RECORD_IO(Pt, pt)
VORNELL_DEFINE_RECORD_IO(Rect, rect)
VORNELL_DEFINE_RECORD_IO(Recipe, recipe)
VORNELL_DEFINE_RECORD_IO(Desc, desc)
VORNELL_DEFINE_RECORD_IO(Slice, slice)
VORNELL_DEFINE_RECORD_IO(SliceSource, slice_source)

#undef VORNELL_DEFINE_RECORD_IO

// ---------------------------------------------------------------- lists and maps

Result<std::vector<Track>> deserialize_track_list(std::string_view t) { return json::read_text<std::vector<Track>>(t); }
Result<std::vector<TrackSend>> deserialize_track_sends(std::string_view t) { return json::read_text<std::vector<TrackSend>>(t); }
Result<std::vector<Plugin>> deserialize_plugin_list(std::string_view t) { return json::read_text<std::vector<Plugin>>(t); }
Result<std::vector<Clip>> deserialize_clip_list(std::string_view t) { return json::read_text<std::vector<Clip>>(t); }
Result<std::vector<Note>> deserialize_note_list(std::string_view t) { return json::read_text<std::vector<Note>>(t); }
Result<std::vector<ExprPoint>> deserialize_expr_curve(std::string_view t) { return json::read_text<std::vector<ExprPoint>>(t); }
Result<std::vector<Ctl>> deserialize_ctl_list(std::string_view t) { return json::read_text<std::vector<Ctl>>(t); }
Result<std::vector<ChordMark>> deserialize_chord_mark_list(std::string_view t) { return json::read_text<std::vector<ChordMark>>(t); }
Result<std::vector<Take>> deserialize_take(std::string_view t) { return json::read_text<std::vector<Take>>(t); }
Result<std::vector<Seg>> deserialize_seg_list(std::string_view t) { return json::read_text<std::vector<Seg>>(t); }
Result<std::vector<WarpMarker>> deserialize_warp_marker_list(std::string_view t) { return json::read_text<std::vector<WarpMarker>>(t); }
Result<std::vector<NoteEdit>> deserialize_note_edit_list(std::string_view t) { return json::read_text<std::vector<NoteEdit>>(t); }
Result<std::vector<Lane>> deserialize_lane_list(std::string_view t) { return json::read_text<std::vector<Lane>>(t); }
Result<std::vector<Point>> deserialize_point_list(std::string_view t) { return json::read_text<std::vector<Point>>(t); }
Result<std::vector<Marker>> deserialize_marker_list(std::string_view t) { return json::read_text<std::vector<Marker>>(t); }
Result<std::vector<TempoPoint>> deserialize_tempo_point_list(std::string_view t) { return json::read_text<std::vector<TempoPoint>>(t); }
Result<std::vector<SigPoint>> deserialize_sig_point_list(std::string_view t) { return json::read_text<std::vector<SigPoint>>(t); }
Result<std::map<std::string, Asset>> deserialize_asset_map(std::string_view t) { return json::read_text<std::map<std::string, Asset>>(t); }
Result<std::vector<Reference>> deserialize_reference_list(std::string_view t) { return json::read_text<std::vector<Reference>>(t); }
Result<std::optional<Profile>> deserialize_optional_profile(std::string_view t) { return json::read_text<std::optional<Profile>>(t); }
Result<std::vector<MidiMap>> deserialize_midi_map_list(std::string_view t) { return json::read_text<std::vector<MidiMap>>(t); }
Result<std::vector<Hit>> deserialize_hit_list(std::string_view t) { return json::read_text<std::vector<Hit>>(t); }
Result<std::vector<Recent>> deserialize_recent_list(std::string_view t) { return json::read_text<std::vector<Recent>>(t); }

Status serialize_marker_list(std::string& out, const std::vector<Marker>& markers, int level) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  append_json_string(out, "markers");
  out.append(": ");
  return json::write_pretty(out, markers, level);
}

// ---------------------------------------------------------------- enumerations

namespace {
template <class E>
std::string_view spelling(E v) {
  return json::EnumTraits<E>::names[static_cast<std::size_t>(v)];
}
}  // namespace

std::string_view serialize_track_kind(TrackKind v) { return spelling(v); }
std::string_view serialize_plugin_kind(PluginKind v) { return spelling(v); }
std::string_view serialize_clip_kind(ClipKind v) { return spelling(v); }
std::string_view serialize_stretch_mode(StretchMode v) { return spelling(v); }
std::string_view serialize_automation_mode(AutomationMode v) { return spelling(v); }
std::string_view serialize_point_curve(PointCurve v) { return spelling(v); }
Result<TrackKind> deserialize_track_kind(std::string_view t) { return json::read_text<TrackKind>(t); }
Result<PluginKind> deserialize_plugin_kind(std::string_view t) { return json::read_text<PluginKind>(t); }
Result<ClipKind> deserialize_clip_kind(std::string_view t) { return json::read_text<ClipKind>(t); }
Result<StretchMode> deserialize_stretch_mode(std::string_view t) { return json::read_text<StretchMode>(t); }
Result<AutomationMode> deserialize_automation_mode(std::string_view t) { return json::read_text<AutomationMode>(t); }
Result<PointCurve> deserialize_point_curve(std::string_view t) { return json::read_text<PointCurve>(t); }

// ---------------------------------------------------------------- compact text

Result<std::string> serialize_tune_state_text(const TuneState& v) { return json::write_compact(v); }
Result<std::string> serialize_desc_text(const Desc& v) { return json::write_compact(v); }
Result<std::string> serialize_delvin_source(const SliceSource& v) { return json::write_compact(v); }
Result<std::string> serialize_pt_text(const Pt& v) { return json::write_compact(v); }
Result<std::string> serialize_rect_text(const Rect& v) { return json::write_compact(v); }
Result<std::string> serialize_recipe_text(const Recipe& v) { return json::write_compact(v); }

// ---------------------------------------------------------------- library files

Result<std::string> serialize_user_preset(const UserPreset& preset) {
  std::string out;
  Status s = json::write_pretty(out, preset, 0);
  if (!s.ok()) return std::move(s).take_error();
  return out;
}

Result<UserPreset> parse_user_preset(std::string_view text) { return json::read_text<UserPreset>(text); }

nlohmann::json param_description_value(const ParamRow& row) {
  nlohmann::json v = nlohmann::json::object();
  v["name"] = std::string(row.name);
  v["min"] = row.min;
  v["max"] = row.max;
  v["default"] = row.default_value;
  v["unit"] = std::string(row.unit);
  v["help"] = std::string(row.help);
  return v;
}

nlohmann::json param_descriptions_value(const std::vector<ParamRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const ParamRow& row : rows) list.push_back(param_description_value(row));
  return list;
}

Result<SliceSource> deserialize_slice_source_fields(
    const std::vector<std::pair<std::string, nlohmann::json>>& entries) {
  SliceSource out;
  bool taken[4] = {false, false, false, false};
  static constexpr std::string_view kKeys[4] = {"source", "from", "how", "slices"};
  for (const auto& [key, value] : entries) {
    int k = -1;
    for (int i = 0; i < 4; ++i)
      if (kKeys[i] == key) k = i;
    if (k < 0) continue;
    if (taken[k]) return fail("duplicate field `" + key + "`");
    taken[k] = true;
    switch (k) {
      case 0: {
        auto r = json::read_value<std::optional<std::string>>(value);
        if (!r.ok()) return std::move(r).take_error();
        out.source = std::move(*r);
        break;
      }
      case 1:
      case 2: {
        auto r = json::read_value<std::string>(value);
        if (!r.ok()) return std::move(r).take_error();
        (k == 1 ? out.from : out.how) = std::move(*r);
        break;
      }
      default: {
        auto r = json::read_value<std::vector<Slice>>(value);
        if (!r.ok()) return std::move(r).take_error();
        out.slices = std::move(*r);
      }
    }
  }
  return out;
}

}  // namespace vornell
