/*
 * Builds the head of an answer in one string: status line, headers, then endHead, which writes the
 * blank line. What is appended after endHead is body, so further headers must go in before it. A
 * file's bytes are not read here; the result shares ownership of the open file, which keeps its
 * descriptor usable while the connection sends from it.
 */
#include "http/HttpAnswerOutput.h"

#include <utility>

namespace parlo::http {

namespace {

// The file's name as a quoted-string of the Content-Disposition header.
std::string dispositionName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    // Control characters are dropped. The cast matters where char is signed: bytes from 0x80 up,
    // as in UTF-8 names, would be negative and be dropped too.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

void addHeader(std::string& text, std::string_view name, std::string_view value) {
  text.append(name).append(": ");
  for (char c : value)  // a line break would start a header of its own
    if (c != '\r' && c != '\n') text += c;
  text += "\r\n";
}

std::string statusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
}

void endHead(std::string& text, uint64_t contentLength, std::string_view serverName) {
  addHeader(text, "Content-Length", std::to_string(contentLength));
  addHeader(text, "Server", serverName);
  text += "Connection: close\r\n\r\n";
}

}  // namespace

// A status without an entry still gives a complete status line, such as "HTTP/1.1 418 Unknown".
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

AnswerOutput AnswerOutput::of(const HttpAnswer& answer, std::string_view serverName, bool headOnly) {
  AnswerOutput out;
  std::string& text = out.text_;
  text = statusLine(answer.status);
  for (auto& [name, value] : answer.headers) addHeader(text, name, value);
  // A file takes precedence: when one is set, answer.body is not sent.
  if (answer.file) {
    addHeader(text, "Content-Type", answer.contentType.value_or("application/octet-stream"));
    addHeader(text, "Content-Disposition",
              "attachment; filename=\"" + dispositionName(answer.file->path().filename().string()) + "\"");
    endHead(text, answer.file->size(), serverName);
    // For HEAD the length above still tells the file's size, but without the file here fileSize()
    // is 0 and the connection stops after the text.
    if (!headOnly) out.file_ = answer.file;
    return out;
  }
  if (answer.contentType) addHeader(text, "Content-Type", *answer.contentType);
  endHead(text, answer.body.size(), serverName);
  if (!headOnly) text += answer.body;
  return out;
}

AnswerOutput AnswerOutput::empty(int status, std::string_view serverName) {
  AnswerOutput out;
  out.text_ = statusLine(status);
  endHead(out.text_, 0, serverName);
  return out;
}

}  // namespace parlo::http
