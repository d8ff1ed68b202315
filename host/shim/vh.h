#pragma once
// The plugin-host shim: a flat interface over JUCE's VST3 hosting. Plain
// functions over opaque handles; every text or byte buffer it hands out is
// the caller's, released with vh_free_string. Return codes: 0 success, -1
// wrong thread or not started, -2 program index out of range.
#include <cstddef>
#include <cstdint>

namespace vornell {

// Where the song is at the start of one block (64 bytes, little-endian).
struct VhTransport {
  uint8_t playing = 0;
  uint8_t recording = 0;
  uint8_t looping = 0;
  uint8_t padding[5] = {};
  double bpm = 0;
  int32_t numerator = 0;
  int32_t denominator = 0;
  int64_t sample_position = 0;
  double ppq_position = 0;
  double bar_start_ppq = 0;
  double loop_start = 0;
  double loop_end = 0;
};
static_assert(sizeof(VhTransport) == 64);

// One MIDI message at a frame of the block; size is the number of bytes used.
struct VhMidiEvent {
  uint32_t offset;
  uint8_t data[3];
  uint8_t size;
};
static_assert(sizeof(VhMidiEvent) == 8);

struct VhPlugin;

}  // namespace vornell

extern "C" {

// Start, message loop and strings.
int vh_init(int32_t unused);
bool vh_is_initialised();
bool vh_is_main_thread();
bool vh_pump_messages(int32_t milliseconds);
int vh_run_on_main(void (*callback)(void*), void* data);
void vh_free_string(void* text);
void vh_set_owner_window(void* native_window);

// Plugin files and instances.
char* vh_list_plugin_files();
char* vh_describe_plugin_file(const char* format, const char* file);
vornell::VhPlugin* vh_create_plugin(const char* format, const char* file, const char* name,
                                    int32_t unique_id, int32_t deprecated_id, double sample_rate,
                                    int32_t block_size, char** error);
void vh_destroy_plugin(vornell::VhPlugin* plugin);
char* vh_plugin_info(vornell::VhPlugin* plugin);
int vh_process(vornell::VhPlugin* plugin, float* const* channels, int32_t channel_count,
               int32_t frames, const vornell::VhMidiEvent* events, int32_t event_count,
               const vornell::VhTransport* transport);
int vh_prepare(vornell::VhPlugin* plugin, double sample_rate, int32_t block_size);
void vh_reset(vornell::VhPlugin* plugin);
void vh_set_non_realtime(vornell::VhPlugin* plugin, int32_t flag);
int vh_latency_samples(vornell::VhPlugin* plugin);
char* vh_params_json(vornell::VhPlugin* plugin);
void vh_set_param(vornell::VhPlugin* plugin, int32_t index, float value);
int vh_get_state(vornell::VhPlugin* plugin, uint8_t** data, size_t* size);
int vh_set_state(vornell::VhPlugin* plugin, const uint8_t* data, size_t size);
char* vh_programs_json(vornell::VhPlugin* plugin);
int vh_set_program(vornell::VhPlugin* plugin, int32_t index);

// The control lock that vh_process only tries (held by prepare and friends).
void vh_lock(vornell::VhPlugin* plugin);
void vh_unlock(vornell::VhPlugin* plugin);

// Editor windows, capture and gestures.
int vh_open_editor(vornell::VhPlugin* plugin, const char* title);
void vh_hide_editor(vornell::VhPlugin* plugin);
bool vh_is_editor_open(vornell::VhPlugin* plugin);
int vh_open_quiet_editor(vornell::VhPlugin* plugin, const char* title);
void vh_close_quiet_editor(vornell::VhPlugin* plugin);
char* vh_editor_snapshot(vornell::VhPlugin* plugin, double scale, uint8_t** png, size_t* png_size);
char* vh_editor_gesture(vornell::VhPlugin* plugin, const char* gesture);
char* vh_editor_window_state(vornell::VhPlugin* plugin);
int vh_count_visible_windows(int32_t pid);
char* vh_null_json(const uint8_t* png, size_t size);
}
