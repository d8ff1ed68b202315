/* A stand-in for the MP3 encoder library with LAME's entry points, built
 * twice: without the tag-frame function, or refusing its parameters. It
 * encodes nothing. */
#include <stddef.h>
#include <stdlib.h>

typedef struct stub_flags {
  int rate;
} stub_flags;

void* lame_init(void) { return calloc(1, sizeof(stub_flags)); }
int lame_close(void* flags) {
  free(flags);
  return 0;
}
int lame_set_in_samplerate(void* flags, int rate) {
  ((stub_flags*)flags)->rate = rate;
  return 0;
}
int lame_set_out_samplerate(void* flags, int rate) {
  (void)flags;
  (void)rate;
  return 0;
}
int lame_set_num_channels(void* flags, int n) {
  (void)flags;
  (void)n;
  return 0;
}
int lame_set_quality(void* flags, int q) {
  (void)flags;
  (void)q;
  return 0;
}
int lame_set_bWriteVbrTag(void* flags, int on) {
  (void)flags;
  (void)on;
  return 0;
}
int lame_set_VBR(void* flags, int mode) {
  (void)flags;
  (void)mode;
  return 0;
}
int lame_set_VBR_quality(void* flags, float q) {
  (void)flags;
  (void)q;
  return 0;
}
int lame_set_brate(void* flags, int kbps) {
  (void)flags;
  (void)kbps;
  return 0;
}
int lame_init_params(void* flags) {
  (void)flags;
#ifdef STUB_REFUSE_PARAMS
  return -1;
#else
  return 0;
#endif
}
int lame_encode_buffer_ieee_float(void* flags, const float* l, const float* r, int n, unsigned char* out, int size) {
  (void)flags;
  (void)l;
  (void)r;
  (void)n;
  (void)out;
  (void)size;
  return 0;
}
int lame_encode_flush(void* flags, unsigned char* out, int size) {
  (void)flags;
  (void)out;
  (void)size;
  return 0;
}
#ifndef STUB_NO_TAG_FRAME
size_t lame_get_lametag_frame(void* flags, unsigned char* out, size_t size) {
  (void)flags;
  (void)out;
  (void)size;
  return 0;
}
#endif
