// Field tables: each record's keys in writer order (also the order of its
// array form), what a reader does when a key is missing, and when the
// writers leave a key out.
#include "engine/model/record_traits.h"

namespace vornell::json {
namespace {

constexpr Presence REQ = Presence::required;
constexpr Presence DEF = Presence::defaulted;
constexpr Presence OPT = Presence::optional;

// Legacy names of the Mirrel synth and the Core instrument, replaced on read.
struct LegacyKindName {
  static bool read(TextReader& r, std::string& v) {
    if (!r.read_string(v)) return false;
    if (v == "sorvane") v = "mirrel";
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

struct LegacyDisplayName {
  static bool read(TextReader& r, std::string& v) {
    if (!r.read_string(v)) return false;
    if (v == "Sorvane") v = "Mirrel";
    else if (v == "Sampler") v = "Core";
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

}  // namespace

#define FIELDS(Type, ...)                                   \
  std::span<const Field<Type>> RecordTraits<Type>::fields() { \
    static constexpr Field<Type> table[] = {__VA_ARGS__};   \
    return table;                                           \
  }

FIELDS(SideKey,
       fld<&SideKey::source>("source", REQ),
       fld<&SideKey::post_fader>("post_fader", DEF))

FIELDS(Plugin,
       fld<&Plugin::id>("id", REQ),
       fld<&Plugin::kind>("kind", REQ),
       fld<&Plugin::type, LegacyKindName>("type", REQ),
       fld<&Plugin::name, LegacyDisplayName>("name", REQ),
       fld<&Plugin::bypass>("bypass", REQ),
       fld<&Plugin::params>("params", REQ),
       fld<&Plugin::state>("state", OPT),
       fld<&Plugin::sidechain>("sidechain", DEF, [](const Plugin& p) { return !p.sidechain; }),
       fld<&Plugin::isolate>("isolate", DEF, [](const Plugin& p) { return p.isolate; }))

FIELDS(NoteExpr,
       fld<&NoteExpr::bend>("bend", DEF, [](const NoteExpr& e) { return e.bend.empty(); }),
       fld<&NoteExpr::pressure>("pressure", DEF, [](const NoteExpr& e) { return e.pressure.empty(); }),
       fld<&NoteExpr::slide>("slide", DEF, [](const NoteExpr& e) { return e.slide.empty(); }))

FIELDS(Note,
       fld<&Note::pitch>("pitch", REQ),
       fld<&Note::velocity>("velocity", REQ),
       fld<&Note::start>("start", REQ),
       fld<&Note::length>("length", REQ),
       fld<&Note::expr>("expr", DEF, [](const Note& n) { return !n.expr; }))

FIELDS(Ctl,
       fld<&Ctl::at>("at", REQ),
       fld<&Ctl::num>("num", REQ),
       fld<&Ctl::val>("val", REQ))

FIELDS(ChordMark,
       fld<&ChordMark::at>("at", REQ),
       fld<&ChordMark::len>("len", REQ),
       fld<&ChordMark::name>("name", REQ))

FIELDS(Take,
       fld<&Take::id>("id", REQ),
       fld<&Take::name>("name", REQ),
       fld<&Take::color>("color", DEF, [](const Take& t) { return !t.color; }),
       fld<&Take::rating>("rating", DEF),
       fld<&Take::asset>("asset", DEF, [](const Take& t) { return !t.asset; }),
       fld<&Take::start>("start", DEF),
       fld<&Take::length>("length", DEF),
       fld<&Take::offset>("offset", DEF),
       fld<&Take::gain_db>("gain_db", DEF),
       fld<&Take::notes>("notes", DEF, [](const Take& t) { return t.notes.empty(); }),
       fld<&Take::ctl>("ctl", DEF, [](const Take& t) { return t.ctl.empty(); }))

FIELDS(Seg,
       fld<&Seg::start>("start", REQ),
       fld<&Seg::end>("end", REQ),
       fld<&Seg::take>("take", REQ),
       fld<&Seg::xfade>("xfade", DEF))

FIELDS(TakeGroup,
       fld<&TakeGroup::takes>("takes", REQ),
       fld<&TakeGroup::comp>("comp", REQ),
       fld<&TakeGroup::length>("length", DEF),
       fld<&TakeGroup::audition>("audition", DEF, [](const TakeGroup& g) { return !g.audition; }),
       fld<&TakeGroup::flat_at>("flat_at", DEF, [](const TakeGroup& g) { return !g.flat_at; }))

FIELDS(WarpMarker,
       fld<&WarpMarker::src>("src", REQ),
       fld<&WarpMarker::dst>("dst", REQ))

FIELDS(StretchState,
       fld<&StretchState::source_asset>("source_asset", REQ),
       fld<&StretchState::source_offset>("source_offset", REQ),
       fld<&StretchState::source_length>("source_length", REQ),
       fld<&StretchState::length>("length", REQ),
       fld<&StretchState::mode>("mode", REQ),
       fld<&StretchState::resolved>("resolved", REQ),
       fld<&StretchState::pitch>("pitch", DEF),
       fld<&StretchState::formant>("formant", DEF),
       fld<&StretchState::markers>("markers", DEF),
       fld<&StretchState::follow_tempo>("follow_tempo", DEF),
       fld<&StretchState::rendered_asset>("rendered_asset", REQ))

FIELDS(NoteEdit,
       fld<&NoteEdit::index>("index", REQ),
       fld<&NoteEdit::pitch>("pitch", DEF),
       fld<&NoteEdit::start_shift>("start_shift", DEF),
       fld<&NoteEdit::end_shift>("end_shift", DEF))

FIELDS(TuneState,
       fld<&TuneState::source_asset>("source_asset", REQ),
       fld<&TuneState::source_offset>("source_offset", REQ),
       fld<&TuneState::source_length>("source_length", REQ),
       fld<&TuneState::key>("key", REQ),
       fld<&TuneState::scale>("scale", REQ),
       fld<&TuneState::strength>("strength", REQ),
       fld<&TuneState::drift>("drift", REQ),
       fld<&TuneState::vibrato>("vibrato", REQ),
       fld<&TuneState::tolerance_cents>("tolerance_cents", REQ),
       fld<&TuneState::speed_ms>("speed_ms", REQ),
       fld<&TuneState::formant>("formant", REQ),
       fld<&TuneState::notes>("notes", REQ))

FIELDS(Clip,
       fld<&Clip::id>("id", REQ),
       fld<&Clip::name>("name", REQ),
       fld<&Clip::kind>("kind", REQ),
       fld<&Clip::start>("start", REQ),
       fld<&Clip::length>("length", REQ),
       fld<&Clip::muted>("muted", REQ),
       fld<&Clip::asset>("asset", OPT),
       fld<&Clip::offset>("offset", REQ),
       fld<&Clip::gain_db>("gain_db", REQ),
       fld<&Clip::fade_in>("fade_in", REQ),
       fld<&Clip::fade_out>("fade_out", REQ),
       fld<&Clip::original_asset>("original_asset", OPT),
       fld<&Clip::original_offset>("original_offset", DEF),
       fld<&Clip::notes>("notes", REQ),
       fld<&Clip::tune>("tune", DEF),
       fld<&Clip::stretch>("stretch", DEF, [](const Clip& c) { return !c.stretch; }),
       fld<&Clip::takes>("takes", DEF, [](const Clip& c) { return !c.takes; }),
       fld<&Clip::chords>("chords", DEF, [](const Clip& c) { return c.chords.empty(); }),
       fld<&Clip::fade_in_power>("fade_in_power", DEF, [](const Clip& c) { return !c.fade_in_power; }),
       fld<&Clip::fade_out_power>("fade_out_power", DEF, [](const Clip& c) { return !c.fade_out_power; }),
       fld<&Clip::ctl>("ctl", DEF, [](const Clip& c) { return c.ctl.empty(); }))

FIELDS(Point,
       fld<&Point::t>("t", REQ),
       fld<&Point::v>("v", REQ),
       fld<&Point::curve>("curve", DEF, [](const Point& p) { return p.curve != PointCurve::hold; }),
       fld<&Point::bend>("bend", DEF, [](const Point& p) { return p.bend == 0; }))

FIELDS(Lane,
       fld<&Lane::param>("param", REQ),
       fld<&Lane::read>("read", DEF),
       fld<&Lane::shown>("shown", DEF, [](const Lane& l) { return !l.shown; }),
       fld<&Lane::index>("index", DEF, [](const Lane& l) { return !l.index; }),
       fld<&Lane::points>("points", DEF))

FIELDS(Automation,
       fld<&Automation::mode>("mode", DEF),
       fld<&Automation::lanes>("lanes", DEF))

FIELDS(TrackSend,
       fld<&TrackSend::bus>("bus", REQ),
       fld<&TrackSend::level_db>("level_db", REQ))

FIELDS(Track,
       fld<&Track::id>("id", REQ),
       fld<&Track::name>("name", REQ),
       fld<&Track::kind>("kind", REQ),
       fld<&Track::color>("color", REQ),
       fld<&Track::volume_db>("volume_db", REQ),
       fld<&Track::pan>("pan", REQ),
       fld<&Track::mute>("mute", REQ),
       fld<&Track::solo>("solo", REQ),
       fld<&Track::armed>("armed", REQ),
       fld<&Track::monitor>("monitor", REQ),
       fld<&Track::input, ListCodec<std::uint64_t, UsizeCodec>>("input", REQ),
       fld<&Track::output>("output", REQ),
       fld<&Track::sends>("sends", REQ),
       fld<&Track::instrument>("instrument", OPT),
       fld<&Track::midi_fx>("midi_fx", DEF, [](const Track& t) { return !t.midi_fx; }),
       fld<&Track::chain>("chain", REQ),
       fld<&Track::clips>("clips", REQ),
       fld<&Track::automation>("automation", DEF, [](const Track& t) { return t.automation.is_default(); }),
       fld<&Track::low_latency>("low_latency", DEF, [](const Track& t) { return t.low_latency; }),
       fld<&Track::midi_in>("midi_in", DEF, [](const Track& t) { return !t.midi_in; }),
       fld<&Track::midi_ch>("midi_ch", DEF, [](const Track& t) { return t.midi_ch == 0; }))

FIELDS(Master,
       fld<&Master::volume_db>("volume_db", REQ),
       fld<&Master::chain>("chain", REQ),
       fld<&Master::automation>("automation", DEF, [](const Master& m) { return m.automation.is_default(); }))

FIELDS(Marker,
       fld<&Marker::id>("id", REQ),
       fld<&Marker::name>("name", REQ),
       fld<&Marker::time>("time", REQ),
       fld<&Marker::length>("length", DEF, [](const Marker& m) { return m.length == 0; }),
       fld<&Marker::color>("color", DEF, [](const Marker& m) { return m.color.empty(); }))

FIELDS(TempoPoint,
       fld<&TempoPoint::beat>("beat", REQ),
       fld<&TempoPoint::bpm>("bpm", REQ),
       fld<&TempoPoint::ramp>("ramp", DEF))

FIELDS(SigPoint,
       fld<&SigPoint::bar>("bar", REQ),
       fld<&SigPoint::sig>("sig", REQ))

FIELDS(TempoTrack,
       fld<&TempoTrack::points>("points", DEF),
       fld<&TempoTrack::sigs>("sigs", DEF))

FIELDS(Asset,
       fld<&Asset::id>("id", REQ),
       fld<&Asset::name>("name", REQ),
       fld<&Asset::path>("path", REQ),
       fld<&Asset::channels>("channels", REQ),
       fld<&Asset::sample_rate>("sample_rate", REQ),
       fld<&Asset::frames>("frames", REQ),
       fld<&Asset::duration>("duration", REQ))

FIELDS(Profile,
       fld<&Profile::duration_s>("duration_s", DEF),
       fld<&Profile::integrated_lufs>("integrated_lufs", DEF),
       fld<&Profile::true_peak_dbtp>("true_peak_dbtp", DEF),
       fld<&Profile::loudness_range_lu>("loudness_range_lu", DEF),
       fld<&Profile::short_term_max_lufs>("short_term_max_lufs", DEF),
       fld<&Profile::crest_db>("crest_db", DEF),
       fld<&Profile::band_hz>("band_hz", DEF),
       fld<&Profile::spectrum_db>("spectrum_db", DEF),
       fld<&Profile::width_db>("width_db", DEF),
       fld<&Profile::correlation>("correlation", DEF),
       fld<&Profile::width_overall_db>("width_overall_db", DEF),
       fld<&Profile::correlation_overall>("correlation_overall", DEF),
       fld<&Profile::low_side_db>("low_side_db", DEF),
       fld<&Profile::low_correlation>("low_correlation", DEF),
       fld<&Profile::short_term_lufs>("short_term_lufs", DEF),
       fld<&Profile::short_term_hop_s>("short_term_hop_s", DEF),
       fld<&Profile::loud_share>("loud_share", DEF))

FIELDS(Reference,
       fld<&Reference::id>("id", REQ),
       fld<&Reference::name>("name", REQ),
       fld<&Reference::asset>("asset", REQ),
       fld<&Reference::offset>("offset", DEF),
       fld<&Reference::loop_enabled>("loop_enabled", DEF),
       fld<&Reference::loop_start>("loop_start", DEF),
       fld<&Reference::loop_end>("loop_end", DEF),
       fld<&Reference::analysis>("analysis", DEF))

FIELDS(MidiMap,
       fld<&MidiMap::port>("port", DEF, [](const MidiMap& m) { return !m.port; }),
       fld<&MidiMap::ch>("ch", DEF),
       fld<&MidiMap::cc>("cc", REQ),
       fld<&MidiMap::track>("track", REQ),
       fld<&MidiMap::plugin>("plugin", DEF, [](const MidiMap& m) { return !m.plugin; }),
       fld<&MidiMap::param>("param", REQ),
       fld<&MidiMap::min>("min", REQ),
       fld<&MidiMap::max>("max", REQ),
       fld<&MidiMap::stepped>("stepped", DEF, [](const MidiMap& m) { return !m.stepped; }),
       fld<&MidiMap::log>("log", DEF, [](const MidiMap& m) { return !m.log; }))

FIELDS(Hit,
       fld<&Hit::id>("id", REQ),
       fld<&Hit::name>("name", REQ),
       fld<&Hit::time>("time", REQ))

FIELDS(Video,
       fld<&Video::path>("path", REQ),
       fld<&Video::name>("name", REQ),
       fld<&Video::start>("start", REQ),
       fld<&Video::fps>("fps", REQ),
       fld<&Video::duration>("duration", REQ),
       fld<&Video::width>("width", REQ),
       fld<&Video::height>("height", REQ),
       fld<&Video::tc_start>("tc_start", DEF, [](const Video& v) { return v.tc_start == 0; }),
       fld<&Video::drop_frame>("drop_frame", DEF, [](const Video& v) { return !v.drop_frame; }),
       fld<&Video::audio_track>("audio_track", DEF, [](const Video& v) { return !v.audio_track; }),
       fld<&Video::audio_clip>("audio_clip", DEF, [](const Video& v) { return !v.audio_clip; }),
       fld<&Video::hits>("hits", DEF, [](const Video& v) { return v.hits.empty(); }))

FIELDS(Project,
       fld<&Project::name>("name", REQ),
       fld<&Project::path>("path", OPT),
       fld<&Project::sample_rate>("sample_rate", REQ),
       fld<&Project::bpm>("bpm", REQ),
       fld<&Project::time_sig>("time_sig", REQ),
       fld<&Project::key>("key", REQ),
       fld<&Project::scale>("scale", REQ),
       fld<&Project::loop_enabled>("loop_enabled", REQ),
       fld<&Project::loop_start>("loop_start", REQ),
       fld<&Project::loop_end>("loop_end", REQ),
       fld<&Project::metronome>("metronome", REQ),
       fld<&Project::metronome_db>("metronome_db", DEF, [](const Project& p) { return p.metronome_db == 0; }),
       fld<&Project::metronome_pan>("metronome_pan", DEF, [](const Project& p) { return p.metronome_pan == 0; }),
       fld<&Project::tracks>("tracks", REQ),
       fld<&Project::master>("master", REQ),
       fld<&Project::assets>("assets", REQ),
       fld<&Project::tempo>("tempo", DEF, [](const Project& p) { return p.tempo.empty(); }),
       fld<&Project::markers>("markers", DEF, [](const Project& p) { return p.markers.empty(); }),
       fld<&Project::automation_follows_clips>("automation_follows_clips", DEF),
       fld<&Project::references>("references", DEF),
       fld<&Project::midi_map>("midi_map", DEF, [](const Project& p) { return p.midi_map.empty(); }),
       fld<&Project::video>("video", DEF, [](const Project& p) { return !p.video; }))

FIELDS(Recent,
       fld<&Recent::path>("path", REQ),
       fld<&Recent::name>("name", REQ),
       fld<&Recent::opened>("opened", REQ))

FIELDS(UserPreset,
       fld<&UserPreset::name>("name", REQ),
       fld<&UserPreset::type>("type", REQ),
       fld<&UserPreset::category>("category", DEF),
       fld<&UserPreset::about>("about", DEF),
       fld<&UserPreset::tags>("tags", DEF),
       fld<&UserPreset::params>("params", REQ),
       fld<&UserPreset::state>("state", DEF))

FIELDS(Pt,
       fld<&Pt::x>("x", REQ),
       fld<&Pt::y>("y", REQ))

FIELDS(Rect,
       fld<&Rect::x>("x", REQ),
       fld<&Rect::y>("y", REQ),
       fld<&Rect::w>("w", REQ),
       fld<&Rect::h>("h", REQ))

FIELDS(Recipe,
       fld<&Recipe::plugin>("plugin", DEF),
       fld<&Recipe::version>("version", DEF),
       fld<&Recipe::open>("open", DEF, [](const Recipe& r) { return !r.open; }),
       fld<&Recipe::list>("list", DEF, [](const Recipe& r) { return !r.list; }),
       fld<&Recipe::search>("search", DEF, [](const Recipe& r) { return !r.search; }),
       fld<&Recipe::next>("next", DEF, [](const Recipe& r) { return !r.next; }),
       fld<&Recipe::prev>("prev", DEF, [](const Recipe& r) { return !r.prev; }),
       fld<&Recipe::name>("name", DEF, [](const Recipe& r) { return !r.name; }),
       fld<&Recipe::page_lines>("page_lines", DEF),
       fld<&Recipe::double_click>("double_click", DEF),
       fld<&Recipe::source>("source", DEF),
       fld<&Recipe::at>("at", DEF))

FIELDS(Desc,
       fld<&Desc::brightness>("brightness", REQ),
       fld<&Desc::centroid_hz>("centroid_hz", REQ),
       fld<&Desc::attack_ms>("attack_ms", REQ),
       fld<&Desc::sustain>("sustain", REQ),
       fld<&Desc::low_end>("low_end", REQ),
       fld<&Desc::width>("width", REQ),
       fld<&Desc::movement>("movement", REQ),
       fld<&Desc::noisiness>("noisiness", REQ),
       fld<&Desc::pitched>("pitched", REQ),
       fld<&Desc::loudness_db>("loudness_db", REQ),
       fld<&Desc::tail_s>("tail_s", DEF))

FIELDS(Slice,
       fld<&Slice::s>("s", REQ),
       fld<&Slice::e>("e", REQ),
       fld<&Slice::pitch>("pitch", DEF, [](const Slice& s) { return !s.pitch; }),
       fld<&Slice::gain_db>("gain_db", DEF, [](const Slice& s) { return s.gain_db == 0; }),
       fld<&Slice::tune>("tune", DEF, [](const Slice& s) { return s.tune == 0; }),
       fld<&Slice::rev>("rev", DEF, [](const Slice& s) { return !s.rev; }),
       fld<&Slice::name>("name", DEF, [](const Slice& s) { return s.name.empty(); }))

FIELDS(SliceSource,
       fld<&SliceSource::source>("source", DEF),
       fld<&SliceSource::from>("from", DEF),
       fld<&SliceSource::how>("how", DEF),
       fld<&SliceSource::slices>("slices", DEF))

#undef FIELDS

}  // namespace vornell::json
