// The device layer of the audio libraries: the back end chosen by the
// environment, the null device and WAV files (see audio_device.h), and the
// calls into the ALSA back end where the build has one. A WAV file is RIFF
// "WAVE" with a 16-byte PCM "fmt " chunk and one "data" chunk; the writer
// puts its sizes in when it closes.
#include "audio_device.h"

#if ORV_AUDIO_ALSA
#include "audio_alsa.h"
#endif

#include <time.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;  // what the RIFF sizes can describe

// The back end that the variable names, with its file or device name.
AudioBackend backendOf(const char* variable, const char** path) {
  const char* spec = std::getenv(variable);
  *path = nullptr;
  if (spec == nullptr || *spec == 0 || std::strcmp(spec, "alsa") == 0) {
    *path = "default";
    return audioAlsa;
  }
  if (std::strcmp(spec, "null") == 0) return audioNull;
  if (std::strncmp(spec, "wav:", 4) == 0 && spec[4] != 0) {
    *path = spec + 4;
    return audioWav;
  }
  if (std::strncmp(spec, "alsa:", 5) == 0 && spec[5] != 0) {
    *path = spec + 5;
    return audioAlsa;
  }
  return audioNone;
}

#if !ORV_AUDIO_ALSA
// Without ALSA the ALSA selections open nothing, and the rest is never called.
bool alsaOutputOpen(AudioOutput*, const char*, uint32_t, uint32_t) { return false; }
bool alsaOutputPump(AudioOutput*) { return false; }
void alsaOutputReset(AudioOutput*) {}
bool alsaOutputClose(AudioOutput*) { return false; }
bool alsaInputOpen(AudioInput*, const char*, uint32_t, uint32_t) { return false; }
void alsaInputStart(AudioInput*) {}
int64_t alsaInputPump(AudioInput*) { return -1; }
void alsaInputClose(AudioInput*) {}
#endif

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFFu);
  put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

// A 44-byte header of 16-bit PCM with dataBytes of frames.
void wavHeader(uint8_t* h, uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, channels);
  put32(h + 24, rate);
  put32(h + 28, 2 * channels * rate);
  put16(h + 32, 2 * channels);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

// Both formats: 16 bits, 1 or 2 channels, a rate whose byte rate fits.
bool formatAccepted(uint32_t rate, uint32_t channels) {
  return rate > 0 && (channels == 1 || channels == 2) && uint64_t(rate) * 2 * channels <= 0xFFFFFFFFull;
}

}  // namespace

bool audioOutputOpen(AudioOutput* out, uint32_t rate, uint32_t channels) {
  *out = AudioOutput{};
  if (!formatAccepted(rate, channels)) return false;
  const char* path = nullptr;
  out->backend = backendOf("ORV_AUDIO", &path);
  out->channels = channels;
  if (out->backend == audioAlsa) {
    if (alsaOutputOpen(out, path, rate, channels)) return true;
    *out = AudioOutput{};
    return false;
  }
  if (out->backend != audioWav) return out->backend == audioNull;
  out->file = std::fopen(path, "wb");
  if (out->file == nullptr) return false;
  uint8_t h[44];
  wavHeader(h, rate, channels, 0);
  if (std::fwrite(h, 1, sizeof h, out->file) != sizeof h) {
    std::fclose(out->file);
    out->file = nullptr;
    return false;
  }
  return true;
}

bool audioOutputStart(AudioOutput* out, const int16_t* samples, int64_t frames, uint32_t loops, bool endless) {
  out->samples = samples;
  out->frames = frames;
  out->loopsLeft = loops;
  out->endless = endless;
  return true;
}

bool audioOutputPump(AudioOutput* out) {
  if (out->backend == audioAlsa) return alsaOutputPump(out);
  if (out->frames <= 0 || (!out->endless && out->loopsLeft == 0)) return false;
  if (!out->endless) --out->loopsLeft;
  if (out->file != nullptr && !out->failed) {
    const uint64_t bytes = uint64_t(out->frames) * out->channels * 2;
    // A file that is full takes no more: the rest plays silently.
    if (out->dataBytes + bytes <= kMaxDataBytes) {
      if (std::fwrite(out->samples, 1, bytes, out->file) != bytes || std::fflush(out->file) != 0) out->failed = true;
      else out->dataBytes += bytes;
    }
  }
  return out->endless || out->loopsLeft > 0;
}

void audioOutputReset(AudioOutput* out) {
  if (out->backend == audioAlsa) alsaOutputReset(out);
  out->loopsLeft = 0;
  out->endless = false;
}

bool audioOutputClose(AudioOutput* out) {
  bool ok = !out->failed;
  if (out->backend == audioAlsa) {
    ok = alsaOutputClose(out);
  } else if (out->file != nullptr) {
    uint8_t sizes[4];
    put32(sizes, uint32_t(36 + out->dataBytes));
    ok = ok && std::fseek(out->file, 4, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, out->file) == 4;
    put32(sizes, uint32_t(out->dataBytes));
    ok = ok && std::fseek(out->file, 40, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, out->file) == 4;
    ok = std::fclose(out->file) == 0 && ok;
  }
  *out = AudioOutput{};
  return ok;
}

bool audioInputOpen(AudioInput* in, uint32_t rate, uint32_t channels) {
  *in = AudioInput{};
  if (!formatAccepted(rate, channels)) return false;
  const char* path = nullptr;
  in->backend = backendOf("ORV_AUDIO_IN", &path);
  in->channels = channels;
  in->rate = rate;
  if (in->backend == audioAlsa) {
    if (alsaInputOpen(in, path, rate, channels)) return true;
    *in = AudioInput{};
    return false;
  }
  if (in->backend != audioWav) return in->backend == audioNull;
  in->file = std::fopen(path, "rb");
  if (in->file == nullptr) return false;
  // The chunks up to "data"; "fmt " must come first and say 16-bit PCM of
  // this rate and channel count.
  uint8_t h[12];
  bool ok = std::fread(h, 1, 12, in->file) == 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
  bool format = false;
  while (ok) {
    uint8_t c[8];
    if (std::fread(c, 1, 8, in->file) != 8) {
      ok = false;
      break;
    }
    const uint32_t size = get32(c + 4);
    if (std::memcmp(c, "fmt ", 4) == 0) {
      uint8_t f[16];
      if (size < 16 || std::fread(f, 1, 16, in->file) != 16) {
        ok = false;
        break;
      }
      format = get16(f) == 1 && get16(f + 2) == channels && get32(f + 4) == rate && get16(f + 14) == 16;
      if (!format || std::fseek(in->file, long(size - 16) + long(size & 1), SEEK_CUR) != 0) ok = false;
    } else if (std::memcmp(c, "data", 4) == 0) {
      ok = format;
      in->fileFrames = int64_t(size / (2 * channels));
      break;
    } else if (std::fseek(in->file, long(size) + long(size & 1), SEEK_CUR) != 0) {
      ok = false;
    }
  }
  if (!ok) {
    std::fclose(in->file);
    *in = AudioInput{};
  }
  return ok;
}

void audioInputStart(AudioInput* in, int16_t* buffer, int64_t frames) {
  in->buffer = buffer;
  in->frames = frames;
  in->recorded = 0;
  if (in->backend == audioAlsa) alsaInputStart(in);
}

int64_t audioInputPump(AudioInput* in) {
  if (in->backend == audioAlsa) return alsaInputPump(in);
  if (in->failed) return -1;
  int64_t n = in->frames - in->recorded;
  const int64_t step = in->rate / 20 + 1;
  if (n > step) n = step;
  int16_t* at = in->buffer + in->recorded * in->channels;
  int64_t fromFile = in->file != nullptr ? (n < in->fileFrames ? n : in->fileFrames) : 0;
  if (fromFile > 0) {
    const size_t got = std::fread(at, 2 * in->channels, size_t(fromFile), in->file);
    if (got != size_t(fromFile)) {
      in->failed = true;
      return -1;
    }
    in->fileFrames -= fromFile;
  }
  std::memset(at + fromFile * in->channels, 0, size_t(n - fromFile) * 2 * in->channels);
  in->recorded += n;
  return in->recorded;
}

void audioInputClose(AudioInput* in) {
  if (in->backend == audioAlsa) alsaInputClose(in);
  if (in->file != nullptr) std::fclose(in->file);
  *in = AudioInput{};
}

void audioSleep() {
  struct timespec t = {0, 5000000};
  while (nanosleep(&t, &t) != 0) {
  }
}
