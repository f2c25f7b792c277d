// refused: a socket plug-in whose acceptance text fails the server's check,
// so the server never calls its functions.
#include "ParloXtra.h"

PARLO_XTRA_EXPORT const char* iniSocketXtra(uint32_t) { return "refused-0"; }

PARLO_XTRA_EXPORT const char* hello(const char*, int32_t, const char*, const char*, const char*, const char*) {
  return "<hello/>";
}
