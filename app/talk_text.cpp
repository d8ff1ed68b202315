#include "app/talk_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "app/assist_text.h"
#include "engine/commands/text.h"

namespace vornell {

namespace {

struct WordsTo {
  std::vector<std::string_view> words;
  std::string_view written;
};

const std::vector<WordsTo>& term_table() {
  static const std::vector<WordsTo> table = {
      {{"de", "esser"}, "de-esser"},  {{"dee", "esser"}, "de-esser"}, {{"deesser"}, "de-esser"},
      {{"de", "ess"}, "de-ess"},      {{"dee", "ess"}, "de-ess"},     {{"deess"}, "de-ess"},
      {{"high", "pass"}, "high-pass"}, {{"hi", "pass"}, "high-pass"}, {{"highpass"}, "high-pass"},
      {{"low", "pass"}, "low-pass"},  {{"lowpass"}, "low-pass"},      {{"band", "pass"}, "band-pass"},
      {{"side", "chain"}, "sidechain"}, {{"side", "chained"}, "sidechained"}, {{"side-chain"}, "sidechain"},
      {{"bvs"}, "BVs"},               {{"bv's"}, "BVs"},              {{"bee", "vees"}, "BVs"},
      {{"lead", "fox"}, "lead vox"},
  };
  return table;
}

struct UnitEntry {
  std::vector<std::string_view> words;
  std::string_view unit;
  std::string_view separator;
};

const std::vector<UnitEntry>& unit_table() {
  static const std::vector<UnitEntry> table = {
      {{"dbtp"}, "dBTP", " "},
      {{"db", "tp"}, "dBTP", " "},
      {{"d", "b", "t", "p"}, "dBTP", " "},
      {{"db", "t", "p"}, "dBTP", " "},
      {{"db", "true", "peak"}, "dBTP", " "},
      {{"decibels", "true", "peak"}, "dBTP", " "},
      {{"db"}, "dB", " "},
      {{"dbs"}, "dB", " "},
      {{"d", "b"}, "dB", " "},
      {{"decibel"}, "dB", " "},
      {{"decibels"}, "dB", " "},
      {{"khz"}, "kHz", " "},
      {{"kilohertz"}, "kHz", " "},
      {{"kilo", "hertz"}, "kHz", " "},
      {{"k", "hertz"}, "kHz", " "},
      {{"k", "hz"}, "kHz", " "},
      {{"hz"}, "Hz", " "},
      {{"hertz"}, "Hz", " "},
      {{"herz"}, "Hz", " "},
      {{"hurts"}, "Hz", " "},
      {{"lufs"}, "LUFS", " "},
      {{"luffs"}, "LUFS", " "},
      {{"l", "u", "f", "s"}, "LUFS", " "},
      {{"ms"}, "ms", " "},
      {{"millisecond"}, "ms", " "},
      {{"milliseconds"}, "ms", " "},
      {{"bpm"}, "BPM", " "},
      {{"b", "p", "m"}, "BPM", " "},
      {{"beats", "per", "minute"}, "BPM", " "},
      {{"percent"}, "%", ""},
  };
  return table;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLoneUnits = {{
    {"hz", "Hz"}, {"db", "dB"}, {"khz", "kHz"}, {"bpm", "BPM"}, {"lufs", "LUFS"}, {"dbtp", "dBTP"}}};

constexpr std::array<std::string_view, 7> kLoudnessAlikes = {"luff", "lofs", "loves", "loofs",
                                                             "luffs", "laughs", "loughs"};

constexpr std::array<std::string_view, 20> kSmall = {
    "zero", "one",    "two",    "three",    "four",     "five",    "six",       "seven",    "eight",    "nine",
    "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};

bool is_punct(char c) { return c == ',' || c == '.' || c == '!' || c == ':' || c == ';' || c == '?'; }

std::string key_of(std::string_view token) {
  token.remove_suffix(trailing_punctuation(token).size());
  return cmdtext::lower(token);
}

bool words_match(const std::vector<std::string>& keys, size_t at, const std::vector<std::string_view>& words) {
  if (at + words.size() > keys.size()) return false;
  for (size_t k = 0; k < words.size(); ++k)
    if (keys[at + k] != words[k]) return false;
  return true;
}

std::optional<UnitPhrase> unit_phrase_in(const std::vector<std::string>& keys, size_t j) {
  const UnitEntry* best = nullptr;
  for (const UnitEntry& e : unit_table())
    if (words_match(keys, j, e.words) && (!best || e.words.size() > best->words.size())) best = &e;
  if (!best) return std::nullopt;
  return UnitPhrase{std::string(best->unit), std::string(best->separator), best->words.size()};
}

std::optional<SpokenNumber> number_in(const std::vector<std::string>& keys, size_t i) {
  if (i >= keys.size()) return std::nullopt;
  if (auto t = numeric_token(keys[i])) {
    if (i + 1 < keys.size() && keys[i + 1] == "point" && t->find('.') == std::string::npos) {
      std::string digits;
      size_t last = i;
      for (size_t k = i + 2; k < keys.size(); ++k) {
        const std::string& key = keys[k];
        bool all_digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
        if (all_digits) {
          digits += key;
        } else if (auto d = small_number_word(key); d && *d < 10) {
          digits += static_cast<char>('0' + *d);
        } else {
          break;
        }
        last = k;
      }
      if (!digits.empty()) return SpokenNumber{*t + "." + digits, last - i + 1};
    }
    return SpokenNumber{*t, 1};
  }
  enum class State { start, unit, tens } state = State::start;
  uint64_t v = 0, thousands = 0;
  size_t k = i;
  if (keys[i] == "a" && i + 1 < keys.size() && (keys[i + 1] == "hundred" || keys[i + 1] == "thousand")) {
    v = 1;
    k = i + 1;
  }
  size_t read = 0;
  for (; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    if (auto s = small_number_word(key)) {
      if (state == State::unit) break;
      if (state == State::tens && (*s == 0 || *s >= 10)) break;
      v += *s;
      state = State::unit;
    } else if (auto t = tens_number_word(key)) {
      if (state != State::start) break;
      v += *t;
      state = State::tens;
    } else if (key == "and") {
      bool next_number = k + 1 < keys.size() &&
                         (small_number_word(keys[k + 1]).has_value() || tens_number_word(keys[k + 1]).has_value());
      if (read == 0 || state != State::start || !next_number) break;
    } else if (key == "hundred") {
      if (!(v > 0 && v < 100)) break;
      v *= 100;
      state = State::start;
    } else if (key == "thousand") {
      if (!(v > 0 && thousands == 0)) break;
      thousands = v * 1000;
      v = 0;
      state = State::start;
    } else {
      break;
    }
    ++read;
  }
  if (read == 0) return std::nullopt;
  const std::string whole = whole_number_text(v + thousands);
  if (k < keys.size() && keys[k] == "point") {
    std::string digits;
    size_t last = k;
    for (size_t d = k + 1; d < keys.size(); ++d) {
      auto s = small_number_word(keys[d]);
      if (!s || *s >= 10) break;
      digits += static_cast<char>('0' + *s);
      last = d;
    }
    if (!digits.empty()) return SpokenNumber{whole + "." + digits, last - i + 1};
  }
  return SpokenNumber{whole, k - i};
}

bool starts_signed(const std::string& t) { return !t.empty() && (t[0] == '+' || t[0] == '-'); }

}  // namespace

std::string_view trailing_punctuation(std::string_view token) {
  size_t n = token.size();
  while (n > 0 && is_punct(token[n - 1])) --n;
  return token.substr(n);
}

std::optional<std::string> numeric_token(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x88\x92") == 0) {
      s += '-';
      i += 2;
    } else {
      s += text[i];
    }
  }
  size_t pos = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) pos = 1;
  if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return std::nullopt;
  for (size_t i = pos; i < s.size(); ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || c == ',' || c == '.')) return std::nullopt;
  }
  std::string out;
  for (char c : s)
    if (c != ',') out += c;
  while (!out.empty() && out.back() == '.') out.pop_back();
  // It must read as a number: at most one point.
  std::string_view body(out);
  if (body.front() == '+') body.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return out;
}

std::optional<uint32_t> small_number_word(std::string_view key) {
  for (uint32_t i = 0; i < kSmall.size(); ++i)
    if (kSmall[i] == key) return i;
  return std::nullopt;
}

std::optional<uint32_t> tens_number_word(std::string_view key) {
  for (uint32_t i = 0; i < kTens.size(); ++i)
    if (kTens[i] == key) return 20 + 10 * i;
  return std::nullopt;
}

std::string whole_number_text(uint64_t value) { return std::to_string(value); }

std::optional<std::pair<std::string, std::string>> split_number_unit(std::string_view word) {
  std::string_view punct = trailing_punctuation(word);
  std::string_view rest = word.substr(0, word.size() - punct.size());
  size_t letter = std::string_view::npos;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letter = i;
      break;
    }
  }
  if (letter == std::string_view::npos || letter == 0) return std::nullopt;
  if (!numeric_token(cmdtext::lower(rest.substr(0, letter)))) return std::nullopt;
  const std::string unit = cmdtext::lower(rest.substr(letter));
  bool one_word_unit = false;
  for (const UnitEntry& e : unit_table())
    if (e.words.size() == 1 && e.words[0] == unit) one_word_unit = true;
  if (!one_word_unit) return std::nullopt;
  return std::make_pair(std::string(word.substr(0, letter)), std::string(word.substr(letter)));
}

std::optional<SpokenNumber> parse_spoken_number(const std::vector<std::string>& tokens, size_t i) {
  std::vector<std::string> keys;
  keys.reserve(tokens.size());
  for (const std::string& t : tokens) keys.push_back(key_of(t));
  return number_in(keys, i);
}

std::optional<UnitPhrase> match_unit_phrase(const std::vector<std::string>& tokens, size_t j) {
  std::vector<std::string> keys;
  keys.reserve(tokens.size());
  for (const std::string& t : tokens) keys.push_back(key_of(t));
  return unit_phrase_in(keys, j);
}

std::string normalize_spoken_text(std::string_view heard) {
  std::vector<std::string> tokens;
  for (std::string_view word : split_unicode_space(heard)) {
    if (auto parts = split_number_unit(word)) {
      tokens.push_back(std::move(parts->first));
      tokens.push_back(std::move(parts->second));
    } else {
      tokens.emplace_back(word);
    }
  }
  std::vector<std::string> keys;
  keys.reserve(tokens.size());
  for (const std::string& t : tokens) keys.push_back(key_of(t));
  auto punct = [&](size_t k) { return std::string(trailing_punctuation(tokens[k])); };

  std::vector<std::string> out;
  const size_t n = tokens.size();
  size_t g = 0;
  while (g < n) {
    const WordsTo* term = nullptr;
    for (const WordsTo& t : term_table()) {
      if (words_match(keys, g, t.words)) {
        term = &t;
        break;
      }
    }
    if (term) {
      out.push_back(std::string(term->written) + punct(g + term->words.size() - 1));
      g += term->words.size();
      continue;
    }
    const std::string& k = keys[g];
    std::string sign;
    size_t at = g;
    bool ignore = false;
    if (k == "plus") {
      sign = "+";
      at = g + 1;
    } else if (k == "negative" || k == "minus") {
      sign = "-";
      at = g + 1;
    } else if (g > 0 && !numeric_token(k)) {
      const std::string& before = keys[g - 1];
      ignore = small_number_word(before) || tens_number_word(before) || before == "point" || before == "hundred" ||
               before == "thousand";
    }
    std::optional<SpokenNumber> number = ignore ? std::nullopt : number_in(keys, at);
    if (number) {
      const size_t after = at + number->tokens;
      const std::string shown_sign = starts_signed(number->text) ? "" : sign;
      if (auto unit = unit_phrase_in(keys, after)) {
        out.push_back(shown_sign + number->text + unit->separator + unit->unit + punct(after + unit->tokens - 1));
        g = after + unit->tokens;
        continue;
      }
      bool negative = sign == "-" || (!number->text.empty() && number->text[0] == '-');
      if (negative && after < n) {
        bool alike = false;
        for (std::string_view a : kLoudnessAlikes) alike = alike || keys[after] == a;
        if (alike) {
          out.push_back(shown_sign + number->text + " LUFS" + punct(after));
          g = after + 1;
          continue;
        }
      }
    }
    bool lone = false;
    for (const auto& [word, unit] : kLoneUnits) {
      if (k == word) {
        out.push_back(std::string(unit) + punct(g));
        lone = true;
        break;
      }
    }
    if (!lone) out.push_back(tokens[g]);
    ++g;
  }
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) joined += ' ';
    joined += out[i];
  }
  std::string result(trim_unicode(joined));
  while (!result.empty() && result.back() == '.') result.pop_back();
  return std::string(trim_unicode(result));
}

std::vector<std::string> talk_hint_phrases(const Project* project) {
  static constexpr std::array<std::string_view, 130> kVocabulary = {
      "LUFS", "dBTP", "dB", "Hz", "kHz", "true peak", "de-ess", "de-esser", "high-pass", "low-pass", "band-pass",
      "high shelf", "low shelf", "low end", "low mids", "high mids", "top end", "sidechain", "BVs", "backing vocals",
      "lead vox", "vox", "overheads", "room mics", "kick", "snare", "hi-hat", "toms", "bass DI", "bus", "drum bus",
      "mix bus", "master", "aux", "send", "return", "reverb", "plate", "delay", "slapback", "compressor", "limiter",
      "gate", "expander", "EQ", "dynamic EQ", "saturation", "transient", "attack", "release", "threshold", "ratio",
      "makeup gain", "knee", "wet", "dry", "pan", "hard left", "hard right", "mute", "solo", "unmute", "bypass",
      "gain stage", "headroom", "clip gain", "fade in", "fade out", "crossfade", "quantize", "quantise",
      "tighten this up", "tune it", "comp the takes", "double track", "punch in", "loop", "metronome", "click",
      "tempo", "BPM", "bar", "verse", "chorus", "pre-chorus", "bridge", "intro", "outro", "rough mix", "master it",
      "bounce", "export", "stems", "undo", "redo", "she's flat", "he's sharp", "pitchy", "muddy", "boxy", "harsh",
      "boomy", "sibilant", "sibilance", "clean up the low end", "100 Hz", "200 Hz", "1 kHz", "3 kHz", "10 kHz",
      "minus 14 LUFS", "minus 1 dBTP", "3 dB", "6 dB", "minus 6 dB", "semitones", "cents", "milliseconds", "C sharp",
      "D sharp", "F sharp", "G sharp", "A sharp", "B flat", "E flat", "A flat", "D flat", "G flat", "major", "minor"};
  constexpr size_t kMaxPhrases = 400;
  std::vector<std::string> phrases;
  if (project) {
    for (const Track& t : project->tracks) add_hint_phrase(phrases, t.name);
    for (const Track& t : project->tracks) {
      for (const Plugin& p : t.chain) add_hint_phrase(phrases, p.name);
      if (t.instrument) add_hint_phrase(phrases, t.instrument->name);
    }
    for (const Plugin& p : project->master.chain) add_hint_phrase(phrases, p.name);
  }
  for (std::string_view v : kVocabulary) add_hint_phrase(phrases, v);
  if (phrases.size() > kMaxPhrases) phrases.resize(kMaxPhrases);
  return phrases;
}

}  // namespace vornell
