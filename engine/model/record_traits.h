#pragma once
// The JSON mapping of every document record and enumeration, for modules
// that embed these records in their own mapped records (json::Codec<Track>
// and friends work once this header is included).
#include <array>
#include <span>
#include <string_view>

#include "engine/model/json_io.h"
#include "engine/model/library_records.h"
#include "engine/model/project.h"

namespace vornell::json {

#define VORNELL_MAPPED_RECORD(Type)                        \
  template <>                                              \
  struct RecordTraits<Type> {                              \
    static constexpr std::string_view name = #Type;        \
    static std::span<const Field<Type>> fields();          \
  };

VORNELL_MAPPED_RECORD(SideKey)
VORNELL_MAPPED_RECORD(Plugin)
VORNELL_MAPPED_RECORD(NoteExpr)
VORNELL_MAPPED_RECORD(Note)
VORNELL_MAPPED_RECORD(Ctl)
VORNELL_MAPPED_RECORD(ChordMark)
VORNELL_MAPPED_RECORD(Take)
VORNELL_MAPPED_RECORD(Seg)
VORNELL_MAPPED_RECORD(TakeGroup)
VORNELL_MAPPED_RECORD(WarpMarker)
VORNELL_MAPPED_RECORD(StretchState)
VORNELL_MAPPED_RECORD(NoteEdit)
VORNELL_MAPPED_RECORD(TuneState)
VORNELL_MAPPED_RECORD(Clip)
VORNELL_MAPPED_RECORD(Point)
VORNELL_MAPPED_RECORD(Lane)
VORNELL_MAPPED_RECORD(Automation)
VORNELL_MAPPED_RECORD(TrackSend)
VORNELL_MAPPED_RECORD(Track)
VORNELL_MAPPED_RECORD(Master)
VORNELL_MAPPED_RECORD(Marker)
VORNELL_MAPPED_RECORD(TempoPoint)
VORNELL_MAPPED_RECORD(SigPoint)
VORNELL_MAPPED_RECORD(TempoTrack)
VORNELL_MAPPED_RECORD(Asset)
VORNELL_MAPPED_RECORD(Profile)
VORNELL_MAPPED_RECORD(Reference)
VORNELL_MAPPED_RECORD(MidiMap)
VORNELL_MAPPED_RECORD(Hit)
VORNELL_MAPPED_RECORD(Video)
VORNELL_MAPPED_RECORD(Project)
VORNELL_MAPPED_RECORD(Recent)
VORNELL_MAPPED_RECORD(UserPreset)
VORNELL_MAPPED_RECORD(Pt)
VORNELL_MAPPED_RECORD(Rect)
VORNELL_MAPPED_RECORD(Recipe)
VORNELL_MAPPED_RECORD(Desc)
VORNELL_MAPPED_RECORD(Slice)
VORNELL_MAPPED_RECORD(SliceSource)

#undef VORNELL_MAPPED_RECORD

template <>
struct EnumTraits<TrackKind> {
  static constexpr std::array<std::string_view, 3> names{"audio", "instrument", "bus"};
};
template <>
struct EnumTraits<PluginKind> {
  static constexpr std::array<std::string_view, 2> names{"builtin", "external"};
};
template <>
struct EnumTraits<ClipKind> {
  static constexpr std::array<std::string_view, 2> names{"audio", "midi"};
};
template <>
struct EnumTraits<StretchMode> {
  static constexpr std::array<std::string_view, 4> names{"auto", "poly", "rhythmic", "mono"};
};
template <>
struct EnumTraits<AutomationMode> {
  static constexpr std::array<std::string_view, 4> names{"read", "touch", "latch", "write"};
};
template <>
struct EnumTraits<PointCurve> {
  static constexpr std::array<std::string_view, 2> names{"linear", "hold"};
};

}  // namespace vornell::json
