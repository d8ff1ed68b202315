#!/usr/bin/env bash
# Encodes the decoder's test fixtures with ffmpeg and sox, independent of our
# own code. Usage: make_fixtures.sh <dir>
# <dir> must hold stereo.f32 (raw little-endian float, 2 channels, 44100 Hz)
# and six.f32 (raw float, 6 channels, 44100 Hz); every fixture is written
# beside them, named <format>.<extension>.
set -euo pipefail
dir=$1
cd "$dir"

raw=(-f f32le -ar 44100 -ac 2 -i stereo.f32)
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
sx() { sox -D -t raw -r 44100 -e floating-point -b 32 -c 2 -L stereo.f32 "$@"; }

# Lossless at 24 bits or float: bit-exact to the 24-bit source.
ff "${raw[@]}" -c:a pcm_s24le wav_s24.wav
ff "${raw[@]}" -c:a pcm_f32le wav_f32.wav
ff "${raw[@]}" -c:a pcm_f64le wav_f64.wav
sx -b 24 -e signed-integer aiff_s24.aiff
sx -b 32 -e floating-point aifc_f32.aifc
ff "${raw[@]}" -c:a flac -sample_fmt s32 flac_s24.flac
ff "${raw[@]}" -c:a alac -sample_fmt s32p alac_s24.m4a
ff "${raw[@]}" -c:a pcm_s24le -f caf caf_s24.caf
ff "${raw[@]}" -c:a pcm_f32le mkv_f32.mkv
ff "${raw[@]}" -c:a flac -sample_fmt s32 mkv_flac.mkv
# Lossless at fewer bits: within one step of the source.
ff "${raw[@]}" -c:a pcm_s16le wav_s16.wav
ff "${raw[@]}" -c:a pcm_u8 wav_u8.wav
sx -b 16 -e signed-integer aiff_s16.aiff
# Lossy.
ff "${raw[@]}" -c:a libmp3lame -b:a 192k mp3.mp3
ff "${raw[@]}" -c:a aac -b:a 192k aac.m4a
ff "${raw[@]}" -c:a libvorbis -q:a 5 vorbis.ogg
ff "${raw[@]}" -c:a libvorbis -q:a 5 vorbis.webm
ff "${raw[@]}" -c:a adpcm_ms wav_adpcm.wav

# Six channels: only the first two are kept.
ff -f f32le -ar 44100 -ac 6 -i six.f32 -c:a pcm_s24le six.wav

# A mono file, and an MP3 under a WAV name (recognised by content).
ff "${raw[@]}" -af "pan=mono|c0=c0" -c:a pcm_s24le mono.wav
cp mp3.mp3 mp3_named.wav

# Matroska with a video track before the audio, and one with video only.
ff -f lavfi -i color=c=black:s=16x16:d=1:r=5 "${raw[@]}" -map 0:v -map 1:a -c:v ffv1 -c:a pcm_f32le video_first.mkv
ff -f lavfi -i color=c=black:s=16x16:d=1:r=5 -c:v ffv1 video_only.mkv
