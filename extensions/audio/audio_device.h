// The wave device of the audio libraries: one output that plays one buffer
// of interleaved 16-bit frames a number of times, and one input that fills
// one buffer, both driven from the built-in's 5 ms poll loop (no threads).
//
// The back end is chosen when a device is opened, by an environment
// variable: ORV_AUDIO for the output, ORV_AUDIO_IN for the input.
//
//   unset or "alsa"   the sound card: ALSA's device "default"
//   "alsa:NAME"       the ALSA device NAME (any PCM name ALSA knows, with
//                     its arguments, e.g. "alsa:hw:1,0")
//   "null"            the null device: accepts everything; plays silently,
//                     records zeros
//   "wav:PATH"        a WAV file: playback writes 16-bit PCM frames to PATH
//                     (created or truncated); recording reads the frames of
//                     the 16-bit PCM file PATH, whose rate and channel count
//                     must be those asked for, and gives zeros after its end
//   anything else     no device: opening fails
//
// A machine without a sound card has no "default" device: opening it fails
// as an unknown device does. A build without ALSA's headers has no ALSA
// back end at all, and the ALSA selections fail in the same way.
//
// Pacing. The null and file back ends have no clock of their own: at each
// poll the output plays one pass over the buffer and the input delivers a
// twentieth of a second of sound, so that a loop without end, or a long
// recording, goes on over many polls and the user can stop it. An ALSA
// device keeps its own time: each poll writes what its buffer has room for,
// or reads what it has recorded, and never waits for it.
#pragma once

#include <cstdint>
#include <cstdio>

enum AudioBackend : int32_t { audioNone = 0, audioNull = 1, audioWav = 2, audioAlsa = 3 };

struct _snd_pcm;  // ALSA's handle of an open device

struct AudioOutput {
  AudioBackend backend = audioNone;
  std::FILE* file = nullptr;
  const int16_t* samples = nullptr;
  int64_t frames = 0;
  uint32_t channels = 0;
  uint32_t loopsLeft = 0;  // passes still to play
  bool endless = false;
  uint64_t dataBytes = 0;  // PCM bytes in the file so far
  bool failed = false;     // a write to the file or the device failed
  // ALSA: the device, the next frame of the buffer to write, and once the
  // last frame is written, the polls left for the device to play it out.
  _snd_pcm* pcm = nullptr;
  int64_t position = 0;
  bool draining = false;
  int64_t drainPolls = 0;
  uint32_t rate = 0;
};

struct AudioInput {
  AudioBackend backend = audioNone;
  std::FILE* file = nullptr;
  int64_t fileFrames = 0;  // frames of the file not yet read
  uint32_t channels = 0;
  uint32_t rate = 0;
  int16_t* buffer = nullptr;
  int64_t frames = 0;
  int64_t recorded = 0;  // frames filled
  bool failed = false;
  // ALSA: the device, and its buffer, which is the most one read can take.
  _snd_pcm* pcm = nullptr;
  int64_t deviceFrames = 0;
};

// Opens the output for rate frames per second of channels 16-bit samples
// (1 or 2); false when no device takes that format.
bool audioOutputOpen(AudioOutput* out, uint32_t rate, uint32_t channels);
// Starts frames frames at samples, played loops times (endless: until reset).
// The samples stay where they are while the output plays; false on failure.
bool audioOutputStart(AudioOutput* out, const int16_t* samples, int64_t frames, uint32_t loops, bool endless);
// Plays what is due at this poll: true while there is more to play.
bool audioOutputPump(AudioOutput* out);
// Stops at once, dropping what is left.
void audioOutputReset(AudioOutput* out);
// Closes the device; false when the file could not be completed.
bool audioOutputClose(AudioOutput* out);

bool audioInputOpen(AudioInput* in, uint32_t rate, uint32_t channels);
// Records frames frames into buffer, over the following polls.
void audioInputStart(AudioInput* in, int16_t* buffer, int64_t frames);
// Records what is due at this poll; the frames recorded so far, -1 when the
// source failed.
int64_t audioInputPump(AudioInput* in);
void audioInputClose(AudioInput* in);

// The 5 ms wait between two polls.
void audioSleep();
