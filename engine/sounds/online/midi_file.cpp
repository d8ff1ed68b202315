#include "engine/sounds/online/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <utility>

namespace vornell {

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

struct Open {
  std::uint64_t tick;
  std::uint8_t velocity;
};

struct Finished {
  std::uint64_t start;
  std::uint8_t pitch;
  std::uint8_t velocity;
  std::uint64_t ticks;
};

// A variable-length number of at most four bytes; `ended` when the data ran out.
std::uint64_t read_varlen(std::string_view d, std::size_t& pos, bool& ended) {
  std::uint64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= d.size()) {
      ended = true;
      return v;
    }
    std::uint8_t b = std::uint8_t(d[pos++]);
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return v;
}

void read_track(std::string_view d, std::vector<Finished>& done, std::uint64_t& last_tick, std::uint16_t division) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  std::map<std::pair<int, int>, std::deque<Open>> open;
  std::size_t pos = 0;
  auto data_at = [&](std::size_t at) -> std::uint8_t { return at < d.size() ? std::uint8_t(d[at]) : 0; };
  while (pos < d.size()) {
    bool ended = false;
    tick += read_varlen(d, pos, ended);
    if (ended || pos >= d.size()) break;
    std::uint8_t b = std::uint8_t(d[pos]);
    if (b == 0xF0 || b == 0xF7) {
      ++pos;
      std::uint64_t len = read_varlen(d, pos, ended);
      if (ended) break;
      pos = len > d.size() - pos ? d.size() : pos + len;
      continue;
    }
    if (b == 0xFF) {
      ++pos;
      if (pos >= d.size()) break;
      std::uint8_t type = std::uint8_t(d[pos++]);
      std::uint64_t len = read_varlen(d, pos, ended);
      if (type == 0x2F) {
        last_tick = std::max(last_tick, tick);
        break;
      }
      if (ended) break;
      pos = len > d.size() - pos ? d.size() : pos + len;
      continue;
    }
    std::uint8_t status;
    if (b >= 0x80) {
      status = b;
      running = b;
      ++pos;
    } else {
      status = running;
    }
    std::uint8_t high = status >> 4;
    if (status == 0) {
      ++pos;  // a data byte before any status
      continue;
    }
    if (high == 0x8 || high == 0x9) {
      std::uint8_t key = data_at(pos), vel = data_at(pos + 1);
      pos += 2;
      auto slot = std::make_pair(status & 0x0F, int(key));
      if (high == 0x9 && vel != 0) {
        open[slot].push_back({tick, vel});
      } else {
        auto it = open.find(slot);
        if (it != open.end() && !it->second.empty()) {
          Open o = it->second.front();
          it->second.pop_front();
          std::uint64_t ticks = tick - o.tick;
          done.push_back({o.tick, std::min<std::uint8_t>(key, 127), std::min<std::uint8_t>(o.velocity, 127), ticks == 0 ? 1 : ticks});
          last_tick = std::max(last_tick, tick);
        }
      }
    } else if (high == 0xA || high == 0xB || high == 0xE) {
      pos += 2;
    } else {
      pos += 1;
    }
  }
  // Notes left open last to the end of their track, at least a sixteenth.
  for (auto& [slot, list] : open)
    for (const Open& o : list) {
      std::uint64_t ticks = std::max<std::uint64_t>(tick - o.tick, division / 4);
      done.push_back({o.tick, std::min<std::uint8_t>(std::uint8_t(slot.second), 127), std::min<std::uint8_t>(o.velocity, 127), ticks});
    }
}

}  // namespace

Result<MidiFileNotes> parse_midi_file(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.substr(0, 4) != "MThd") return fail("not a MIDI file");
  if (bytes.size() < 14) return fail("short MIDI header");
  std::uint16_t division = std::uint16_t((std::uint8_t(bytes[12]) << 8) | std::uint8_t(bytes[13]));
  if (division == 0 || (division & 0x8000)) return fail("MIDI files timed in SMPTE frames are not supported");
  std::vector<Finished> done;
  std::uint64_t last_tick = 0;
  std::uint64_t pos = 8 + std::uint64_t(be32(bytes, 4));
  while (pos + 8 <= bytes.size()) {
    std::string_view type = bytes.substr(pos, 4);
    std::uint64_t len = be32(bytes, pos + 4);
    std::uint64_t data = pos + 8;
    std::uint64_t end = std::min<std::uint64_t>(data + len, bytes.size());
    if (type == "MTrk") read_track(bytes.substr(data, end - data), done, last_tick, division);
    pos = data + len;
  }
  MidiFileNotes out;
  const double div = division;
  for (const Finished& f : done)
    out.notes.push_back({double(f.start) / div, f.pitch, f.velocity, double(f.ticks) / div});
  std::stable_sort(out.notes.begin(), out.notes.end(), [](const MidiFileNote& a, const MidiFileNote& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.pitch < b.pitch;
  });
  double end = 0;
  for (const MidiFileNote& n : out.notes) end = std::max(end, n.start + n.length);
  out.length = std::max(end, double(last_tick) / div);
  return out;
}

Result<MidiFileNotes> read_midi_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot read " + path + ": " + std::strerror(errno));
  return parse_midi_file(bytes);
}

}  // namespace vornell
