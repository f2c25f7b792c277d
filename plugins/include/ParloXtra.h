/*
 * ParloXtra.h - the interface between the Parlo server and its plug-ins (xtras).
 *
 * A plug-in is a shared object in the "xtras/" folder of the server's home
 * folder, registered by name in Parlo.config. It exports plain C functions
 * (C calling convention, default visibility):
 *
 *   socket plug-ins
 *     const char* iniSocketXtra(uint32_t hostValue);
 *     const char* <any name>(const char* peerIp, int32_t localPort,
 *                            const char* nickName, const char* room,
 *                            const char* domainName, const char* param);
 *
 *   HTTP plug-ins
 *     const char* iniHttpXtra(uint32_t hostValue);
 *     const char* httpFormat(const char* functionName);   -- content type
 *     const char* <any name>(const char* remoteIp, int32_t localPort,
 *                            const char* user, const char* password,
 *                            const char* param);
 *
 * Loading. The server loads a plug-in on its first use, calls its init entry
 * once and checks the text it returns (the acceptance text, see below); a
 * plug-in whose text fails the check is unloaded again and refused. An
 * accepted plug-in stays loaded until its server restarts, then it is
 * unloaded and loaded afresh on its next use. Only the low 16 bits of
 * hostValue are defined (PARLO_XTRA_HOST_VALUE).
 *
 * Texts. Every text goes both ways as a zero-terminated byte string. A text
 * a plug-in returns belongs to the plug-in: the server copies it at once,
 * before it calls anything else in that plug-in, and never frees it. A null
 * result reads as the empty text. Since the server calls a plug-in from many
 * threads at once, a plug-in returns texts that stay valid on the calling
 * thread, for instance from a thread-local buffer.
 *
 * Unloading. A library that holds thread-local objects with destructors, or
 * C++ "unique" symbols (function-local statics of inline code in the C++
 * library, std::to_string among them), can never be unloaded and keeps its
 * state across restarts: prefer plain thread-local arrays and snprintf.
 *
 * Results. A socket function's result is placed unchanged into the XML answer
 * to the client, so it must be well-formed XML content (escape & < > " in
 * values). An HTTP function's result is the body of the HTTP answer and
 * httpFormat gives its content type.
 *
 * Functions. A client may name any function the plug-in itself exports; keep
 * everything else hidden (-fvisibility=hidden and PARLO_XTRA_EXPORT on the
 * entries).
 *
 * Acceptance text. "<token>-<code>", where token is any text without a
 * hyphen and code is parloXtraCheckCode(token) in upper-case hexadecimal
 * without leading zeros. parloXtraAcceptance() writes one.
 */
#ifndef PARLO_XTRA_H
#define PARLO_XTRA_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#define PARLO_XTRA_EXTERN extern "C"
#else
#define PARLO_XTRA_EXTERN
#endif
#define PARLO_XTRA_EXPORT PARLO_XTRA_EXTERN __attribute__((visibility("default")))

/* The value the server passes to the init entries (protocol 2.8). */
#define PARLO_XTRA_HOST_VALUE 0x0208u

/* Constants of the acceptance check, shared by the server and its plug-ins. */
#define PARLO_XTRA_CHECK_SEED 0x6A09E667u
#define PARLO_XTRA_CHECK_MULTIPLIER 0x01000193u
#define PARLO_XTRA_CHECK_ADDEND 0x3C6EF372u

/* Entry names. */
#define PARLO_XTRA_SOCKET_INIT "iniSocketXtra"
#define PARLO_XTRA_HTTP_INIT "iniHttpXtra"
#define PARLO_XTRA_HTTP_FORMAT "httpFormat"

typedef const char* (*ParloXtraInit)(uint32_t hostValue);
typedef const char* (*ParloSocketXtraFunction)(const char* peerIp, int32_t localPort, const char* nickName,
                                               const char* room, const char* domainName, const char* param);
typedef const char* (*ParloHttpXtraFormat)(const char* functionName);
typedef const char* (*ParloHttpXtraFunction)(const char* remoteIp, int32_t localPort, const char* user,
                                             const char* password, const char* param);

/* The check state over the token's bytes: state starts at the seed and becomes
   (state + byte) * multiplier * state + addend, modulo 2^32, for each byte. */
static inline uint32_t parloXtraCheckCode(const char* token, size_t length) {
  uint32_t state = PARLO_XTRA_CHECK_SEED;
  for (size_t i = 0; i < length; ++i) {
    uint32_t sum = (uint32_t)(state + (unsigned char)token[i]);
    state = (uint32_t)((uint32_t)(sum * PARLO_XTRA_CHECK_MULTIPLIER) * state + PARLO_XTRA_CHECK_ADDEND);
  }
  return state;
}

/* Writes the acceptance text for `token` (no hyphen in it) into out.
   Returns the text's length, or -1 when the token holds a hyphen or out is
   too small. */
static inline int parloXtraAcceptance(const char* token, char* out, size_t outSize) {
  size_t length = 0;
  while (token[length] != '\0') {
    if (token[length] == '-') return -1;
    ++length;
  }
  int written = snprintf(out, outSize, "%s-%X", token, (unsigned)parloXtraCheckCode(token, length));
  if (written < 0 || (size_t)written >= outSize) return -1;
  return written;
}

#endif /* PARLO_XTRA_H */
