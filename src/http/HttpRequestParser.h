#pragma once
// Reads one HTTP/1.x request from a connection's bytes as they arrive, in
// pieces of any size: the request line, the header lines and a body framed
// by Content-Length or by the chunked coding. The limits are checked while
// reading: a head longer than its limit fails with 431, a Content-Length
// over the body limit fails with 413 before any of the body is read, and a
// chunked body fails with 413 as soon as its chunks pass the limit. A
// malformed request fails with 400 (folded header lines included), a
// transfer coding other than chunked with 501, an HTTP version other than
// 1.0 and 1.1 with 505.
//
// Threads: one parser belongs to one connection and is used by one thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

namespace parlo::http {

class HttpRequestParser {
 public:
  enum class State { Head, Body, Done, Failed };

  explicit HttpRequestParser(const HttpLimits& limits = kHttpLimits);

  // Takes the next bytes; returns how many it used: it stops at the end of
  // the request (the rest is not part of it) or at a failure.
  size_t feed(std::string_view bytes);
  State state() const { return state_; }
  // Failed: the status of the refusal.
  int failureStatus() const { return failureStatus_; }
  // The head asked for "100 Continue" before its body is sent (and a body follows).
  bool expectsContinue() const { return expectsContinue_; }

  // Done: the request as the handlers see it (all but the remote address and
  // the local port): the path percent-decoded, the query text as sent, the
  // header lines in their order, the parameters of a form body and then
  // those of the query. Once only.
  HttpRequest takeRequest();

 private:
  size_t feedHead(std::string_view bytes);
  size_t feedFixedBody(std::string_view bytes);
  size_t feedChunkedBody(std::string_view bytes);
  // Reads into line_ up to a line end; true once the line is whole (its
  // line end removed).
  bool readLine(std::string_view bytes, size_t& used);
  bool parseHead(std::string_view head);
  bool parseRequestLine(std::string_view line);
  bool parseHeaderLine(std::string_view line);
  bool chooseBodyFraming();
  void chunkSizeLine();
  void fail(int status);
  void finish();

  enum class ChunkPart { Size, Data, DataEnd, Trailer };

  const HttpLimits limits_;
  State state_ = State::Head;
  int failureStatus_ = 0;
  bool expectsContinue_ = false;
  std::string head_;
  HttpRequest request_;
  std::string target_;
  std::string body_;
  // Body framing.
  bool chunked_ = false;
  uint64_t bodyLeft_ = 0;  // fixed length: bytes still to come
  ChunkPart chunkPart_ = ChunkPart::Size;
  uint64_t chunkLeft_ = 0;
  std::string line_;        // a chunk-size line or trailer line being read
  size_t trailerBytes_ = 0;
};

}  // namespace parlo::http
