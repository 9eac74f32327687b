// The ALSA back end: a PCM device opened non-blocking with 16-bit
// little-endian interleaved frames (ALSA converts the rate and the channels
// where the hardware takes others), fed or read at each poll of the
// built-in, so that nothing here ever waits for the device.
//
// Playback writes as many frames as the device's buffer has room for,
// passing from the end of the samples to their start while loops are left.
// An underrun (the poll came too late) is recovered and playback goes on.
// After the last frame the stream is started if it has not started yet (a
// sound shorter than the buffer), and the polls go on until the device has
// played all it holds: its delay is 0, or it has stopped of its own once
// its buffer ran empty. A device that never reports that is given up
// after its buffer's time and a second more.
//
// Recording starts the capture at once and reads at each poll what the
// device has recorded straight into the result's storage, which is never
// more than its buffer holds (nor does one read take more); an overrun loses
// the sound of that moment and recording goes on.
//
// ALSA reports its errors on stderr unless told otherwise: every function
// here installs a silent handler for this thread while it runs, and puts
// back the one it found, so that the libraries' errors are the only report
// and no handler of an unloaded library is left behind.
#include "audio_alsa.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

// ALSA's header declares this one outside its extern "C" block; declared
// first here, it keeps its C name in C++.
extern "C" {
typedef void (*AlsaLocalErrorHandler)(const char*, int, const char*, int, const char*, va_list);
AlsaLocalErrorHandler snd_lib_error_set_local(AlsaLocalErrorHandler func);
}

#include <alsa/asoundlib.h>

namespace {

constexpr unsigned kLatencyMicroseconds = 200000;  // the device's buffer
constexpr int64_t kPollsPerSecond = 200;           // polls are 5 ms apart

void silent(const char*, int, const char*, int, const char*, va_list) {}

struct QuietAlsa {
  snd_local_error_handler_t previous;
  QuietAlsa() : previous(snd_lib_error_set_local(&silent)) {}
  ~QuietAlsa() { snd_lib_error_set_local(previous); }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;
};

snd_pcm_t* openPcm(const char* name, snd_pcm_stream_t stream, uint32_t rate, uint32_t channels) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                         kLatencyMicroseconds) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// After an underrun, overrun or suspension: true when the stream can go on.
bool recovered(snd_pcm_t* pcm, long error) { return snd_pcm_recover(pcm, int(error), 1) == 0; }

bool moreToWrite(const AudioOutput* out) { return out->frames > 0 && (out->endless || out->loopsLeft > 0); }

// Writes what the device has room for; false when the device failed.
bool writeWhatFits(AudioOutput* out) {
  snd_pcm_sframes_t room = snd_pcm_avail(out->pcm);
  if (room < 0) {
    if (!recovered(out->pcm, room)) return false;
    room = snd_pcm_avail(out->pcm);
    if (room < 0) return false;
  }
  while (room > 0 && moreToWrite(out)) {
    const int64_t left = out->frames - out->position;
    const snd_pcm_uframes_t n = snd_pcm_uframes_t(left < room ? left : room);
    const snd_pcm_sframes_t written = snd_pcm_writei(out->pcm, out->samples + out->position * out->channels, n);
    if (written == -EAGAIN) break;
    if (written < 0) {
      // Recovered, the device takes the rest at the next poll.
      return recovered(out->pcm, written);
    }
    room -= written;
    out->position += written;
    if (out->position == out->frames) {
      out->position = 0;
      if (!out->endless) --out->loopsLeft;
    }
  }
  return true;
}

// The frames the device's buffer holds, 1 where it does not say.
int64_t bufferFrames(snd_pcm_t* pcm) {
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || buffer == 0) return 1;
  return int64_t(buffer);
}

}  // namespace

bool alsaOutputOpen(AudioOutput* out, const char* name, uint32_t rate, uint32_t channels) {
  QuietAlsa quiet;
  out->pcm = openPcm(name, SND_PCM_STREAM_PLAYBACK, rate, channels);
  out->rate = rate;
  return out->pcm != nullptr;
}

bool alsaOutputPump(AudioOutput* out) {
  if (out->failed || out->frames <= 0) return false;
  QuietAlsa quiet;
  if (!out->draining) {
    if (!writeWhatFits(out)) {
      out->failed = true;
      return false;
    }
    if (moreToWrite(out)) return true;
    out->draining = true;
    // At most its buffer's time and a second more.
    out->drainPolls = bufferFrames(out->pcm) * kPollsPerSecond / out->rate + kPollsPerSecond;
    if (snd_pcm_state(out->pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(out->pcm) < 0) {
      out->failed = true;
      return false;
    }
  }
  if (snd_pcm_state(out->pcm) != SND_PCM_STATE_RUNNING) return false;
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(out->pcm, &delay) < 0 || delay <= 0) return false;
  return --out->drainPolls > 0;
}

void alsaOutputReset(AudioOutput* out) {
  QuietAlsa quiet;
  snd_pcm_drop(out->pcm);
}

bool alsaOutputClose(AudioOutput* out) {
  QuietAlsa quiet;
  return snd_pcm_close(out->pcm) == 0 && !out->failed;
}

bool alsaInputOpen(AudioInput* in, const char* name, uint32_t rate, uint32_t channels) {
  QuietAlsa quiet;
  in->pcm = openPcm(name, SND_PCM_STREAM_CAPTURE, rate, channels);
  if (in->pcm == nullptr) return false;
  in->deviceFrames = bufferFrames(in->pcm);
  return true;
}

void alsaInputStart(AudioInput* in) {
  // The storage starts silent: a device may count frames it did not fill
  // (ALSA's file plugin past the end of its input file does).
  std::memset(in->buffer, 0, size_t(in->frames) * in->channels * 2);
  QuietAlsa quiet;
  if (snd_pcm_start(in->pcm) < 0) in->failed = true;
}

int64_t alsaInputPump(AudioInput* in) {
  if (in->failed) return -1;
  QuietAlsa quiet;
  const int64_t left = in->frames - in->recorded;
  const snd_pcm_sframes_t got = snd_pcm_readi(in->pcm, in->buffer + in->recorded * in->channels,
                                              snd_pcm_uframes_t(left < in->deviceFrames ? left : in->deviceFrames));
  if (got > 0) {
    in->recorded += got;
  } else if (got < 0 && got != -EAGAIN) {
    if (!recovered(in->pcm, got) ||
        (snd_pcm_state(in->pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(in->pcm) < 0)) {
      in->failed = true;
      return -1;
    }
  }
  return in->recorded;
}

void alsaInputClose(AudioInput* in) {
  QuietAlsa quiet;
  snd_pcm_drop(in->pcm);
  snd_pcm_close(in->pcm);
}
