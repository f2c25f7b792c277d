#pragma once
// The bytes of one HTTP answer as they go out on a connection: the status
// line and headers, then a text body or a file read from disk piece by
// piece. Every answer carries the server's name (Server), its length
// (Content-Length) and "Connection: close" (one request per connection); an
// answer whose handler set no content type has no Content-Type; a file goes as an
// attachment under its own name (Content-Disposition), application/octet-
// stream unless the handler named a type. An answer to HEAD has the headers
// of the GET answer and no body.
//
// Threads: built on a handler thread or the I/O thread, then owned by the
// connection's I/O thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/HttpExchange.h"
#include "http/OpenFile.h"

namespace parlo::http {

class AnswerOutput {
 public:
  AnswerOutput() = default;

  // A handler's answer.
  static AnswerOutput of(const HttpAnswer& answer, std::string_view serverName, bool headOnly);
  // An answer without body: the empty 200 answer (methods that reach no
  // handler, a handler that failed) and the refusals of a bad request.
  static AnswerOutput empty(int status, std::string_view serverName);

  // The status line, the headers and the blank line, and the body text.
  std::string& text() { return text_; }
  // An open file whose first fileSize() bytes follow the text; -1: none.
  int file() const { return file_ ? file_->fd() : -1; }
  uint64_t fileSize() const { return file_ ? file_->size() : 0; }

 private:
  std::string text_;
  std::shared_ptr<const OpenFile> file_;
};

// The reason phrase of a status ("OK", "Payload Too Large").
std::string_view reasonPhrase(int status);

}  // namespace parlo::http
