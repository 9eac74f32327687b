// Text-mode reading shared by the device classes that convert line ends on
// input: CR becomes LF, and an LF right after a CR (also when the two come
// in separate reads, through *lastWasCR) is dropped. Converted in place;
// answers the bytes kept, which never run ahead of the bytes read.
#pragma once
#include <cstdint>

inline int32_t convertTextRead(char* bytes, int32_t count, uint8_t* lastWasCR) {
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k) {
    const char b = bytes[k];
    if (b == '\n' && *lastWasCR) {
      *lastWasCR = 0;
      continue;
    }
    *lastWasCR = b == '\r';
    bytes[kept++] = b == '\r' ? '\n' : b;
  }
  return kept;
}
