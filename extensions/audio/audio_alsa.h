// The ALSA back end of the audio device layer (see audio_device.h): the
// device layer calls these for the records whose back end is audioAlsa.
#pragma once

#include "audio_device.h"

// Opens the ALSA device name for playback, non-blocking; false when ALSA has
// no such device or the device takes no 16-bit frames of this format.
bool alsaOutputOpen(AudioOutput* out, const char* name, uint32_t rate, uint32_t channels);
bool alsaOutputPump(AudioOutput* out);
void alsaOutputReset(AudioOutput* out);
bool alsaOutputClose(AudioOutput* out);

bool alsaInputOpen(AudioInput* in, const char* name, uint32_t rate, uint32_t channels);
void alsaInputStart(AudioInput* in);
int64_t alsaInputPump(AudioInput* in);
void alsaInputClose(AudioInput* in);
