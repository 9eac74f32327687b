// The audio input extension: samples = audiorecord(duration [, options])
// records duration seconds from the wave input, audiorecordset builds its
// options (SampleRate, Stereo).
//
// The result is an int16 array of duration * rate frames (truncated) by 1 or
// 2 channels, recorded straight into its own storage on the stack; a
// duration of 0 or less gives an empty single array without opening the
// device. A recording larger than the data stack fails with 3 before the
// device is used. The call blocks and polls the engine's interrupt test
// every 5 ms: the break key stops it (221, the device closed).
#include <cstdint>

#include "audio_device.h"
#include "orv_extension.h"

namespace {

const OptionDescriptor kOptions[] = {
    ORV_OPTION_ROW("SampleRate", ORV_OPTION_REAL, 44100, 0, 0, 0),
    ORV_OPTION_ROW("Stereo", ORV_OPTION_LOGICAL, 1, 0, 0, 0),
    ORV_OPTION_END_ROW,
};

int32_t raise(EngineContext* ctx, const char* identifier, const char* message) {
  return orv_raiseErrorId(ctx, identifier, -1, message, -1);
}

int32_t audiorecordBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = orv_checkArgs(ctx, nargin, nullptr);
  if (st != ORV_ST_OK) return st;
  double rate = 44100, stereo = 1;
  if (nargin == 2) {
    if ((st = orv_getOptionNumber(ctx, 0, "SampleRate", kOptions, 44100, &rate)) != ORV_ST_OK) return st;
    if ((st = orv_getOptionNumber(ctx, 0, "Stereo", kOptions, 1, &stereo)) != ORV_ST_OK) return st;
    orv_dropValues(ctx, 0, 1);
  }
  double duration = 0;
  if ((st = orv_popRealScalar(ctx, &duration)) != ORV_ST_OK) return st;
  if (duration <= 0) {
    const int32_t empty[2] = {0, 0};
    float* re = nullptr;
    return orv_pushNewSingleArray(ctx, 2, empty, &re, nullptr);
  }
  const int32_t channels = stereo != 0 ? 2 : 1;
  const int32_t sampleRate = orvClampToInt32(rate);
  AudioInput in;
  if (sampleRate <= 0 || !audioInputOpen(&in, uint32_t(sampleRate), uint32_t(channels))) {
    return raise(ctx, "audio:open", "Cannot open audio input device");
  }
  const int32_t frames = orvClampToInt32(duration * double(sampleRate));
  // frames x channels 16-bit samples must be countable in bytes.
  if (int64_t(frames) * channels * 2 > INT32_MAX) {
    audioInputClose(&in);
    return ORV_ST_DATA_OVERFLOW;
  }
  const int32_t dims[2] = {frames, channels};
  void* data = nullptr;
  if ((st = orv_pushNewTypedArray(ctx, 2, dims, 2, 0, &data)) != ORV_ST_OK) {
    audioInputClose(&in);
    return st;
  }
  if (frames > 0) {
    audioInputStart(&in, static_cast<int16_t*>(data), frames);
    for (;;) {
      const int64_t recorded = audioInputPump(&in);
      if (recorded < 0) {
        audioInputClose(&in);
        return raise(ctx, "audiorec:read", "Audio input error");
      }
      if (recorded >= frames) break;
      if (orv_pollInterrupt(ctx)) {
        audioInputClose(&in);
        return ORV_ST_HALTED;
      }
      audioSleep();
    }
  }
  audioInputClose(&in);
  return ORV_ST_OK;
}

int32_t audiorecordsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return orv_setOptions(ctx, nargin, kOptions);
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@audiorec"),
    ORV_BUILTIN_ROW("audiorecord", &audiorecordBuiltin, 0, 0, 1, 2, 1, 1),
    ORV_BUILTIN_ROW("audiorecordset", &audiorecordsetBuiltin, 0, 0, 0, ORV_ANY_COUNT, 1, 1),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion(void) { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return orvPrintBannerLine(ctx, "Audio input extension: audiorecord, audiorecordset");
}
