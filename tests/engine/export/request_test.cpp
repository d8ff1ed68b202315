// The export request: range, tail, path and format, tags and targets, each
// error sentence exactly as the user reads it.
#include <gtest/gtest.h>

#include "engine/core/paths.h"
#include "engine/export/request.h"
#include "engine/export/targets.h"
#include "export_support.h"

namespace vornell {
namespace {

using nlohmann::json;
using exporttest::song_with_clips;

Result<ExportRequest> mix(const json& args, const Project& p) { return export_range("export_mix", args, p); }

std::string error_of(const Result<ExportRequest>& r) { return r.ok() ? "(ok)" : r.error(); }

TEST(ExportRange, EmptyProjectComesAfterTheLoopSentence) {
  Project empty = Project::create("Empty", 48000);
  EXPECT_EQ(error_of(mix(json::object(), empty)), "the project is empty");
  Project at_zero = song_with_clips({{0.0, 0.0}});
  EXPECT_EQ(error_of(mix(json::object(), at_zero)), "the project is empty");
  empty.loop_start = 4.0;
  empty.loop_end = 4.005;
  EXPECT_EQ(error_of(mix({{"range", "loop"}}, empty)),
            "there is no loop range \u2014 set one with transport_set loop_start/loop_end");
  empty.loop_end = 8.0;
  EXPECT_EQ(error_of(mix({{"range", "LOOP"}}, empty)), "the project is empty");
  // A bad start is reported before the empty project.
  EXPECT_EQ(error_of(mix({{"start", json::array()}}, empty)),
            "'start' must be seconds or a time like \"bar 17\" or a section name");
}

TEST(ExportRange, RangesAndTheirDefaultTails) {
  const Project p = song_with_clips({{0.0, 30.0}, {40.0, 20.0}});  // song end 60
  struct Case {
    json args;
    double start, end;
    TailMode::Kind tail;
  } cases[] = {
      {json::object(), 0, 60, TailMode::Kind::automatic},
      {{{"range", "song"}, {"start", 10}}, 0, 60, TailMode::Kind::automatic},
      {{{"start", 10}}, 10, 60, TailMode::Kind::automatic},
      {{{"start", 10}, {"end", 20}}, 10, 20, TailMode::Kind::none},
      {{{"start", -5}, {"end", 3}}, 0, 3, TailMode::Kind::none},
      {{{"range", "Whole"}}, 0, 60, TailMode::Kind::automatic},
      {{{"range", "loop"}}, 0, 8, TailMode::Kind::none},
      {{{"range", "loop"}, {"tail", true}}, 0, 8, TailMode::Kind::automatic},
      {{{"range", "custom"}}, 0, 60, TailMode::Kind::automatic},
      {{{"start", "5.5s"}, {"end", nullptr}}, 5.5, 60, TailMode::Kind::automatic},
  };
  for (const Case& c : cases) {
    Result<ExportRequest> r = mix(c.args, p);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    EXPECT_DOUBLE_EQ(r->start, c.start) << c.args;
    EXPECT_DOUBLE_EQ(r->end, c.end) << c.args;
    EXPECT_EQ(r->tail.kind, c.tail) << c.args;
  }
  EXPECT_EQ(error_of(mix({{"range", "Chorus"}}, p)), "unknown range 'chorus' \u2014 use song, loop or custom");
  EXPECT_EQ(error_of(mix({{"start", 20}, {"end", 20.0005}}, p)), "the range is empty (20.00s to 20.00s)");
  EXPECT_EQ(error_of(export_range("export_video", json::object(), p)), "unknown command 'export_video'");
}

TEST(ExportRange, SectionsByMarker) {
  Project p = song_with_clips({{0.0, 60.0}});
  p.markers.push_back(Marker{"mk_1", "Verse", 10.0, 0.0, ""});
  p.markers.push_back(Marker{"mk_2", "Chorus", 20.0, 8.0, ""});
  p.markers.push_back(Marker{"mk_3", "Outro", 70.0, 0.0, ""});
  Result<ExportRequest> verse = mix({{"section", "verse"}}, p);
  ASSERT_TRUE(verse.ok()) << verse.error();
  EXPECT_DOUBLE_EQ(verse->start, 10.0);
  EXPECT_DOUBLE_EQ(verse->end, 20.0);  // the next marker
  EXPECT_EQ(verse->tail.kind, TailMode::Kind::none);
  Result<ExportRequest> chorus = mix({{"section", "Chorus"}, {"end", 25}}, p);
  ASSERT_TRUE(chorus.ok()) << chorus.error();
  EXPECT_DOUBLE_EQ(chorus->start, 20.0);
  EXPECT_DOUBLE_EQ(chorus->end, 25.0);  // a given end wins
  // No later marker and past the song end: the end is the section start.
  EXPECT_EQ(error_of(mix({{"section", "Outro"}}, p)), "the range is empty (70.00s to 70.00s)");
  // A blank section is ignored.
  EXPECT_DOUBLE_EQ(mix({{"section", "  "}}, p)->end, 60.0);
}

TEST(ExportRange, Tails) {
  const Project p = song_with_clips({{0.0, 30.0}});
  struct Case {
    json tail;
    TailMode::Kind kind;
    double seconds;
  } cases[] = {
      {"2.5", TailMode::Kind::seconds, 2.5}, {500, TailMode::Kind::seconds, 120.0},
      {0, TailMode::Kind::none, 0.0},        {"off", TailMode::Kind::none, 0.0},
      {"NONE", TailMode::Kind::none, 0.0},   {"Auto", TailMode::Kind::automatic, 0.0},
      {false, TailMode::Kind::none, 0.0},    {"-1", TailMode::Kind::none, 0.0},
  };
  for (const Case& c : cases) {
    Result<ExportRequest> r = mix({{"tail", c.tail}}, p);
    ASSERT_TRUE(r.ok()) << c.tail << ": " << r.error();
    EXPECT_EQ(r->tail.kind, c.kind) << c.tail;
    if (c.kind == TailMode::Kind::seconds) {
      EXPECT_DOUBLE_EQ(r->tail.seconds, c.seconds) << c.tail;
    }
  }
  EXPECT_EQ(error_of(mix({{"tail", "Soon"}}, p)), "tail 'Soon' \u2014 use \"auto\", \"none\" or a number of seconds");
  EXPECT_EQ(error_of(mix({{"tail", json::array()}}, p)), "tail must be \"auto\", \"none\" or a number of seconds");
  Result<ExportRequest> clamped = mix({{"tail_db", -200}, {"tail_max", 500}}, p);
  ASSERT_TRUE(clamped.ok());
  EXPECT_DOUBLE_EQ(clamped->tail.tail_db, -140.0);
  EXPECT_DOUBLE_EQ(clamped->tail.tail_max, 120.0);
  Result<ExportRequest> defaults = mix({{"tail_db", "loud"}}, p);
  EXPECT_DOUBLE_EQ(defaults->tail.tail_db, -80.0);
  EXPECT_DOUBLE_EQ(defaults->tail.tail_max, 15.0);
}

TEST(ExportRange, MixPathAndFormat) {
  const Project p = song_with_clips({{0.0, 30.0}}, "My Song");
  const std::string home_song = expand_home("~/out/song");
  struct Case {
    json args;
    std::string path;
    ExportFileFormat format;
  } cases[] = {
      {{{"path", " ~/out/song.FLAC "}}, home_song + ".FLAC", ExportFileFormat::flac},
      {{{"path", "~/out/song.FLAC"}, {"format", "wav"}}, home_song + ".wav", ExportFileFormat::wav},
      {{{"path", "notes.txt"}, {"format", "mp3"}}, "notes.txt.mp3", ExportFileFormat::mp3},
      {{{"path", "/tmp/song.take1"}, {"format", ".WAVE"}}, "/tmp/song.take1.wav", ExportFileFormat::wav},
      {{{"path", "/tmp/v1.0/song"}}, "/tmp/v1.0/song.wav", ExportFileFormat::wav},
  };
  for (const Case& c : cases) {
    Result<ExportRequest> r = mix(c.args, p);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    const auto& m = std::get<MixExport>(r->kind);
    EXPECT_EQ(m.path.string(), c.path) << c.args;
    EXPECT_EQ(m.options.format, c.format) << c.args;
    EXPECT_TRUE(m.master);
  }
  EXPECT_EQ(error_of(mix({{"path", "notes.txt"}}, p)), "cannot write .txt files \u2014 use .wav, .flac or .mp3");
  EXPECT_EQ(error_of(mix({{"format", "ogg"}, {"path", "a.txt"}}, p)), "unknown format 'ogg' \u2014 use wav, flac or mp3");
  // No path: the project's export folder and safe name.
  Result<ExportRequest> fallback = mix({{"format", "flac"}, {"master", false}}, p);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(std::get<MixExport>(fallback->kind).path,
            default_library_folder() / "Exports" / "My Song" / "My Song.flac");
  EXPECT_FALSE(std::get<MixExport>(fallback->kind).master);
}

TEST(ExportRange, ComposedNamesFitAFileName) {
  // 80 four-byte letters are 320 bytes: more than a file name holds.
  std::string name;
  for (int i = 0; i < 80; ++i) name += "\U0001D538";
  const Project p = song_with_clips({{0.0, 30.0}}, name);
  Result<ExportRequest> r = mix({{"format", "flac"}}, p);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string file = std::get<MixExport>(r->kind).path.filename().string();
  EXPECT_LE(file.size() + 5, 255u);
  EXPECT_EQ(file.size(), 61u * 4 + 5);  // whole letters only, then ".flac"
  EXPECT_EQ(file.substr(file.size() - 5), ".flac");
}

TEST(FormatOptions, BitDepthRateModeAndDither) {
  const ExportTags none;
  struct Case {
    json args;
    uint16_t bits;
  } accepted[] = {
      {{{"format", "flac"}, {"bit_depth", 16}}, 16}, {{{"format", "mp3"}, {"bit_depth", 8}}, 24},
      {{{"format", "mp3"}, {"bit_depth", 32}}, 24},  {{{"format", "wav"}, {"bit_depth", 32.9}}, 32},
      {{{"bit_depth", "16"}}, 24},
  };
  for (const Case& c : accepted) {
    Result<ExportFormat> f = parse_format_options(c.args, std::nullopt, none);
    ASSERT_TRUE(f.ok()) << c.args << ": " << f.error();
    EXPECT_EQ(f->bit_depth, c.bits) << c.args;
  }
  EXPECT_EQ(parse_format_options({{"format", "flac"}, {"bit_depth", 32}}, std::nullopt, none).error(),
            "FLAC is 16 or 24 bit \u2014 use bit_depth 24, or wav for 32-bit float");
  EXPECT_EQ(parse_format_options({{"format", "wav"}, {"bit_depth", 20}}, std::nullopt, none).error(),
            "bit_depth must be 16, 24 or 32");
  EXPECT_EQ(*parse_format_options({{"sample_rate", 44100.4}}, std::nullopt, none)->sample_rate, 44100.0);
  EXPECT_FALSE(parse_format_options({{"sample_rate", "44100"}}, std::nullopt, none)->sample_rate.has_value());
  EXPECT_EQ(parse_format_options({{"sample_rate", 500}}, std::nullopt, none).error(),
            "sample_rate 500 is out of range (8000\u2013384000)");
  EXPECT_EQ(parse_format_options({{"sample_rate", 7999.5}}, std::nullopt, none).error(),
            "sample_rate 7999.5 is out of range (8000\u2013384000)");
  EXPECT_EQ(parse_format_options({{"mp3_mode", "V0"}}, std::nullopt, none)->mp3_mode, Mp3Mode::vbr);
  EXPECT_EQ(parse_format_options({{"mp3_mode", "ABR"}}, std::nullopt, none).error(),
            "unknown mp3_mode 'abr' \u2014 use cbr (320 kbps) or vbr");
  EXPECT_FALSE(parse_format_options({{"dither", false}}, std::nullopt, none)->dither);
  EXPECT_TRUE(parse_format_options({{"dither", 0}}, std::nullopt, none)->dither);
  EXPECT_EQ(format_from_name(" ..Wave "), ExportFileFormat::wav);
  EXPECT_EQ(format_from_name("aiff"), std::nullopt);
}

TEST(ExportRange, StemsTargetsAndTags) {
  Project p = song_with_clips({{0.0, 30.0}}, "Song");
  Result<ExportRequest> stems = export_range(
      "export_stems", {{"prefix", "My Song"}, {"stems", "Busses"}, {"tracks", {"bass"}}, {"click", true}}, p);
  ASSERT_TRUE(stems.ok()) << stems.error();
  const auto& s = std::get<StemsExport>(stems->kind);
  EXPECT_EQ(s.prefix, "My Song ");
  EXPECT_TRUE(s.buses);
  EXPECT_TRUE(s.click);
  EXPECT_FALSE(s.master);
  ASSERT_TRUE(s.tracks.has_value());
  EXPECT_EQ(*s.tracks, std::vector<std::string>{p.tracks[0].id});
  EXPECT_EQ(std::get<StemsExport>(export_range("export_stems", {{"prefix", ""}}, p)->kind).prefix, "");
  EXPECT_EQ(export_range("export_stems", {{"stems", "Groups"}}, p).error(),
            "unknown stems 'groups' \u2014 use tracks or buses");
  EXPECT_EQ(export_range("export_stems", {{"tracks", {"Drums"}}}, p).error(), "no track 'Drums'. Tracks: Bass");

  Result<ExportRequest> targets =
      export_range("export_targets", {{"targets", {"streaming", "Streaming", "loud"}}, {"name", "A/B"}}, p);
  ASSERT_TRUE(targets.ok()) << targets.error();
  const auto& t = std::get<TargetsExport>(targets->kind);
  ASSERT_EQ(t.targets.size(), 3u);
  EXPECT_EQ(t.targets[0].name, "streaming");
  EXPECT_EQ(t.targets[1].name, "streaming 2");
  EXPECT_EQ(t.targets[2].name, "loud");
  EXPECT_EQ(t.name, "A_B");
  Result<ExportRequest> defaults = export_range("export_targets", json::object(), p);
  EXPECT_EQ(std::get<TargetsExport>(defaults->kind).targets.size(), 3u);
  EXPECT_EQ(std::get<TargetsExport>(defaults->kind).targets[2].name, "archive");

  Result<ExportRequest> tagged =
      mix({{"tags", {{"year", " 2024 "}, {"track", 3}, {"title", "   "}, {"artist", true}}}}, p);
  const ExportTags& tags = std::get<MixExport>(tagged->kind).options.tags;
  EXPECT_EQ(tags.year, "2024");
  EXPECT_EQ(tags.track, "3");
  EXPECT_FALSE(tags.title.has_value());
  EXPECT_FALSE(tags.artist.has_value());
  EXPECT_EQ(range_report(1.23456, 2.0005, std::nan("")),
            (json{{"start", 1.235}, {"end", 2.001}, {"tail_seconds", nullptr}}));
}

TEST(MasterTargets, PresetsObjectsAndRanges) {
  const ExportTags tags;
  EXPECT_EQ(parse_master_targets("MP3", tags)->options.format, ExportFileFormat::mp3);
  EXPECT_EQ(parse_master_targets("Streaming", tags)->lufs, -14.0);
  EXPECT_EQ(parse_master_targets("stream", tags).error(),
            "unknown target 'stream'. Presets: streaming, loud, archive, cd, mp3. Or give an object with name, lufs, "
            "ceiling_db, format");
  EXPECT_EQ(parse_master_targets({{"preset", "club"}}, tags).error(),
            "unknown preset 'club'. Presets: streaming, loud, archive, cd, mp3");
  EXPECT_EQ(parse_master_targets(3, tags).error(), "each target is a preset name or an object");

  Result<LoudnessTarget> loud_flac = parse_master_targets({{"preset", "loud"}, {"format", "flac"}}, tags);
  ASSERT_TRUE(loud_flac.ok());
  EXPECT_EQ(loud_flac->lufs, -9.0);
  EXPECT_EQ(loud_flac->ceiling_db, -1.0);
  EXPECT_EQ(loud_flac->options.format, ExportFileFormat::flac);
  EXPECT_EQ(loud_flac->options.bit_depth, 24);
  EXPECT_EQ(loud_flac->name, "loud");

  EXPECT_EQ(parse_master_targets({{"lufs", -16}}, tags)->name, "-16 LUFS");
  EXPECT_EQ(parse_master_targets({{"lufs", -12.5}}, tags)->name, "-12.5 LUFS");
  EXPECT_EQ(parse_master_targets({{"lufs", -12}, {"target_lufs", -20}}, tags)->lufs, -20.0);
  Result<LoudnessTarget> plain = parse_master_targets(json::object(), tags);
  EXPECT_EQ(plain->name, "mix level");
  EXPECT_FALSE(plain->lufs.has_value());
  EXPECT_EQ(plain->options.bit_depth, 24);
  EXPECT_FALSE(parse_master_targets({{"lufs", nullptr}}, tags)->lufs.has_value());
  for (const json& bad : {json(-2), json(3), json("x"), json(true)}) {
    EXPECT_EQ(parse_master_targets({{"lufs", bad}}, tags).error(),
              "a target's lufs must be a number between -40 and -3")
        << bad;
  }
  Result<LoudnessTarget> cd = parse_master_targets({{"preset", "cd"}, {"lufs", -14}}, tags);
  EXPECT_EQ(cd->options.bit_depth, 16);
  EXPECT_EQ(cd->options.sample_rate, 44100.0);
  EXPECT_EQ(cd->lufs, -14.0);
  EXPECT_EQ(cd->name, "cd");
  EXPECT_EQ(parse_master_targets({{"ceiling_db", -20}}, tags)->ceiling_db, -12.0);
  EXPECT_EQ(parse_master_targets({{"ceiling_db", 0.5}}, tags)->ceiling_db, 0.0);
  EXPECT_EQ(parse_master_targets({{"format", "flac"}, {"bit_depth", 32}}, tags).error(),
            "FLAC is 16 or 24 bit \u2014 use bit_depth 24, or wav for 32-bit float");
  EXPECT_EQ(parse_master_targets({{"name", "  Club  "}}, tags)->name, "Club");
  EXPECT_EQ(find_target_preset("STREAMING")->at("name"), "streaming");
  EXPECT_FALSE(find_target_preset(" streaming").has_value());
}

}  // namespace
}  // namespace vornell
