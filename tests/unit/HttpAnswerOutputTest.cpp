// The bytes of the HTTP answers: the headers every answer carries, the
// content types (none where the handler set none), an answer to HEAD, a file
// as an attachment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "http/HttpAnswerOutput.h"

namespace parlo::http {
namespace {

namespace fs = std::filesystem;

// Turns HttpAnswer values into the output to be sent and compares it byte for byte.
// AnswerOutput::of() takes the answer, the server name and whether only the head is wanted; it
// yields a text plus, for an answer with an open file, a descriptor and size from which the body
// is read. The first test covers bodies held in memory, the second follows one file answer through
// GET, HEAD, a missing type and the removal of the file.
TEST(HttpAnswerOutputTest, TextAnswersCarryTheirLengthAndTheServer) {
  struct {
    std::string name;
    HttpAnswer answer;
    bool headOnly;
    std::string expected;
  } cases[] = {
      {"a typed body", {200, "text/xml", "<a/>", nullptr, {{"Set-Cookie", "k=v"}}}, false,
       "HTTP/1.1 200 OK\r\nSet-Cookie: k=v\r\nContent-Type: text/xml\r\nContent-Length: 4\r\nServer: S\r\n"
       "Connection: close\r\n\r\n<a/>"},
      {"a body without a type goes without one", {200, std::nullopt, "x", nullptr, {}}, false,
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nServer: S\r\nConnection: close\r\n\r\nx"},
      {"no body, no type", {401, std::nullopt, "", nullptr, {}}, false,
       "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nServer: S\r\nConnection: close\r\n\r\n"},
      {"HEAD: the same head, no body", {200, "text/xml", "<a/>", nullptr, {}}, true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 4\r\nServer: S\r\nConnection: close\r\n\r\n"},
      {"a line break cannot start a header", {200, std::nullopt, "", nullptr, {{"X", "a\r\nEvil: 1"}}}, false,
       "HTTP/1.1 200 OK\r\nX: aEvil: 1\r\nContent-Length: 0\r\nServer: S\r\nConnection: close\r\n\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerOutput out = AnswerOutput::of(c.answer, "S", c.headOnly);
    // Header order counts too: the handler's own headers come straight after the status line. In
    // "a\r\nEvil: 1" both line break bytes are dropped, which leaves the single line "X: aEvil:
    // 1".
    EXPECT_EQ(out.text(), c.expected);
    EXPECT_EQ(out.file(), -1);
  }
  EXPECT_EQ(AnswerOutput::empty(413, "S").text(),
            "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nServer: S\r\nConnection: close\r\n\r\n");
}

TEST(HttpAnswerOutputTest, AFileGoesAsAnAttachmentFromDisk) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("parlo-answer-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Quotes and a backslash in the name make the header escape them, each with a backslash in
  // front.
  fs::path file = folder / "a \"b\"\\c.zip";
  // The temporary stream is closed at the end of this statement, so all five bytes are written
  // before the file is opened below.
  std::ofstream(file) << "12345";
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
      "Content-Disposition: attachment; filename=\"a \\\"b\\\"\\\\c.zip\"\r\nContent-Length: 5\r\nServer: S\r\n"
      "Connection: close\r\n\r\n";
  HttpAnswer answer{200, "application/zip", "", OpenFile::open(file), {}};
  AnswerOutput get = AnswerOutput::of(answer, "S", false);
  EXPECT_EQ(get.text(), head);
  // Stops the test here if there is no descriptor, as the reads below need one.
  ASSERT_GE(get.file(), 0);
  EXPECT_EQ(get.fileSize(), 5u);
  char first[5];
  // pread takes its own offset and leaves the file position alone, so the later read through the
  // same open file starts at byte 0 again.
  EXPECT_EQ(::pread(get.file(), first, sizeof first, 0), 5);
  // HEAD: the length of the file, none of its bytes.
  AnswerOutput head1 = AnswerOutput::of(answer, "S", true);
  EXPECT_EQ(head1.text(), head);
  EXPECT_EQ(head1.file(), -1);
  // Without a type: application/octet-stream.
  answer.contentType.reset();
  EXPECT_NE(AnswerOutput::of(answer, "S", false).text().find("Content-Type: application/octet-stream\r\n"),
            std::string::npos);
  // The answer sends what was opened, whatever happens to the name since.
  fs::remove_all(folder);
  // On POSIX systems a removed file stays readable while a descriptor is open, and `answer` still
  // holds the open file.
  AnswerOutput afterRemoval = AnswerOutput::of(answer, "S", false);
  EXPECT_EQ(::pread(afterRemoval.file(), first, sizeof first, 0), 5);
  // Opening by name fails now, which shows that the read above did not go through the path.
  EXPECT_THROW(OpenFile::open(file), std::runtime_error);
  EXPECT_THROW(OpenFile::open(fs::temp_directory_path()), std::runtime_error);  // not a regular file
}

}  // namespace
}  // namespace parlo::http
