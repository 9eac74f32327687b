// The audio output extension: audioplay(samples [, options]) plays an array
// of samples on the wave output, audioset builds its options.
//
// One row of the samples is one frame, one column one channel: the engine's
// row-major storage is already the interleaved order the device takes.
// Doubles become 16-bit samples by x * 32767 (in single precision, truncated;
// below -1 and above 1 clipped, NaN silent); other values are converted to
// int16 as they are (wrapped, unscaled). Of more than two columns the first
// two are played.
//
// Repeat: how many times the buffer is played; Inf plays until the user
// stops it. NaN, negative values and 0 play nothing, values beyond the int32
// range play that many times (2^31 - 1). SampleRate is truncated to an
// integer; a rate the device does not take fails to open it.
//
// The samples stay on the stack, where the device reads them, until the
// sound has been played; the call blocks and polls the engine's interrupt
// test every 5 ms, so that the break key stops it (221, the device dropped).
#include <cmath>
#include <cstdint>

#include "audio_device.h"
#include "orv_extension.h"

namespace {

const OptionDescriptor kOptions[] = {
    ORV_OPTION_ROW("Repeat", ORV_OPTION_REAL, 1, 0, 0, 0),
    ORV_OPTION_ROW("SampleRate", ORV_OPTION_REAL, 44100, 0, 0, 0),
    ORV_OPTION_END_ROW,
};

int32_t raise(EngineContext* ctx, const char* identifier, const char* message) {
  return orv_raiseErrorId(ctx, identifier, -1, message, -1);
}

// The value on top as int16 samples: values is how many values the call
// leaves above the arguments (the converted copy of doubles).
int32_t samplesOnTop(EngineContext* ctx, int32_t* ndims, const int32_t** dims, int16_t** samples, int32_t* values) {
  int32_t rows = 0, cols = 0, count = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (orv_getPlainMatrix(ctx, 0, &rows, &cols, &re, &im) == ORV_ST_OK) {
    uint8_t changed = 0;
    int32_t st = orv_convertToFloat(ctx, 0, 1, &changed);
    if (st != ORV_ST_OK) return st;
    float* x = nullptr;
    float* xi = nullptr;
    if ((st = orv_getSingleArray(ctx, 0, ndims, dims, &count, &x, &xi)) != ORV_ST_OK) return st;
    void* data = nullptr;
    if ((st = orv_pushNewTypedArray(ctx, *ndims, *dims, 2, 0, &data)) != ORV_ST_OK) return st;
    int16_t* s = static_cast<int16_t*>(data);
    for (int32_t i = 0; i < count; ++i) {
      const float v = x[i];
      s[i] = v < -1.0f ? int16_t(-32768) : v > 1.0f ? int16_t(32767) : int16_t(orvClampToInt32(double(v * 32767.0f)));
    }
    *samples = s;
    *values = 1;
    // The pushed array's own dimensions (the single array's may lie below it).
    int32_t size = 0;
    uint8_t isUnsigned = 0;
    return orv_getIntegerArray(ctx, 0, ndims, dims, &count, &size, &isUnsigned, &data);
  }
  int32_t st = orv_convertToInteger(ctx, 0, 2, 0);
  if (st != ORV_ST_OK) return st;
  int32_t size = 0;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if ((st = orv_getIntegerArray(ctx, 0, ndims, dims, &count, &size, &isUnsigned, &data)) != ORV_ST_OK) return st;
  *samples = static_cast<int16_t*>(data);
  *values = 0;
  return ORV_ST_OK;
}

int32_t audioplayBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  double rate = 44100, repeat = 1;
  int32_t st = ORV_ST_OK;
  if (nargin == 2) {
    if ((st = orv_getOptionNumber(ctx, 0, "SampleRate", kOptions, 44100, &rate)) != ORV_ST_OK) return st;
    if ((st = orv_getOptionNumber(ctx, 0, "Repeat", kOptions, 1, &repeat)) != ORV_ST_OK) return st;
    orv_dropValues(ctx, 0, 1);
  }
  const bool endless = std::isinf(repeat) && repeat > 0;
  const int32_t loops = endless ? 0 : orvClampToInt32(repeat);

  int32_t ndims = 0, values = 0;
  const int32_t* dims = nullptr;
  int16_t* samples = nullptr;
  if ((st = samplesOnTop(ctx, &ndims, &dims, &samples, &values)) != ORV_ST_OK) return st;
  if (ndims != 2) return ORV_ST_BAD_SIZE;
  const int64_t frames = dims[1] > 0 ? dims[0] : 0;
  uint32_t channels = dims[1] >= 2 ? 2 : 1;
  if (dims[1] > 2) {
    // The first two samples of each frame moved to the front.
    for (int64_t r = 0; r < frames; ++r) {
      samples[2 * r] = samples[r * dims[1]];
      samples[2 * r + 1] = samples[r * dims[1] + 1];
    }
  }
  const int32_t sampleRate = orvClampToInt32(rate);

  AudioOutput out;
  if (sampleRate <= 0 || !audioOutputOpen(&out, uint32_t(sampleRate), channels)) {
    return raise(ctx, "audio:open", "Cannot open audio output device");
  }
  if (frames > 0 && (endless || loops > 0) &&
      !audioOutputStart(&out, samples, frames, uint32_t(loops > 0 ? loops : 0), endless)) {
    audioOutputReset(&out);
    (void)audioOutputClose(&out);
    return raise(ctx, "audio:write", "Error when writing samples to audio output device");
  }
  while (audioOutputPump(&out)) {
    if (orv_pollInterrupt(ctx)) {
      audioOutputReset(&out);
      (void)audioOutputClose(&out);
      return ORV_ST_HALTED;
    }
    audioSleep();
  }
  if (!audioOutputClose(&out)) {
    return raise(ctx, "audio:write", "Error when writing samples to audio output device");
  }
  orv_dropValues(ctx, 0, 1 + values);
  return nargout < 0 ? orv_pushVoid(ctx) : ORV_ST_OK;
}

int32_t audiosetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return orv_setOptions(ctx, nargin, kOptions);
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@audio"),
    ORV_BUILTIN_ROW("audioplay", &audioplayBuiltin, 0, 0, 1, 2, 0, 0),
    ORV_BUILTIN_ROW("audioset", &audiosetBuiltin, 0, 0, 0, ORV_ANY_COUNT, 1, 1),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion(void) { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return orvPrintBannerLine(ctx, "Audio output extension: audioplay, audioset");
}
