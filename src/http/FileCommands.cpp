// The get commands and runapp: files and programs under the HTTP root.

#include <cstring>
#include <stdexcept>

#include "http/FolderAuth.h"
#include "http/HttpCommands.h"
#include "http/HttpParts.h"
#include "http/OpenFile.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"
#include "log/LogEscape.h"
#include "outside/ProgramStarter.h"

namespace parlo::http {

namespace fs = std::filesystem;

namespace {

// One row for each get command. Extensions are in lower case with their dot; a row that names one
// extension leaves the second pointer null, which servesExtension skips.
struct GetCommand {
  const char* action;
  const char* extensions[2];
  const char* contentType;
};

constexpr GetCommand kGetCommands[] = {
    {"getxml", {".xml"}, "text/xml"},
    {"gettxt", {".txt"}, "text/plain"},
    {"getcss", {".css"}, "text/css"},
    {"gethtm", {".htm", ".html"}, "text/html"},
    {"getjpg", {".jpg", ".jpeg"}, "image/jpeg"},
    {"getgif", {".gif"}, "image/gif"},
    {"getpng", {".png"}, "image/png"},
    {"getdir", {".dir"}, "application/x-director"},
    {"getdxr", {".dxr"}, "application/x-director"},
    {"getdcr", {".dcr"}, "application/x-director"},
    {"getcst", {".cst"}, "application/x-director"},
    {"getcxt", {".cxt"}, "application/x-director"},
    {"getswf", {".swf"}, "application/x-shockwave-flash"},
    {"getflv", {".flv"}, "video/x-flv"},
    {"getmp3", {".mp3"}, "audio/mpeg3"},
    {"getavi", {".avi"}, "video/avi"},
    {"getmpeg", {".mpg"}, "video/mpeg"},
    {"getrtf", {".rtf"}, "application/rtf"},
    {"getzip", {".zip"}, "application/zip"},
};

// The match is exact, letter case included, so "getXml" does not find the "getxml" row. The
// pointer leads into the static table and stays valid; null means the action is no get command.
const GetCommand* findGetCommand(const std::string& action) {
  for (auto& c : kGetCommands)
    if (action == c.action) return &c;
  return nullptr;
}

bool servesExtension(const GetCommand& c, const std::string& ext) {
  for (const char* e : c.extensions)
    if (e && ext == e) return true;
  return false;
}

// The error_code overload keeps a failed look at the disk from throwing: it counts as "no folder",
// which the commands answer with NoRootFolder.
bool isFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The outcome travels in the XML body; answer.status is left alone, so a refusal goes out with
// HTTP status 200 unless that was changed elsewhere.
void answerStatus(HttpAnswer& answer, StatusCode code) {
  answer.contentType = "text/xml";
  answer.body = resultsStatus(code);
}

}  // namespace

bool isGetCommand(const std::string& action) { return findGetCommand(action) != nullptr; }

// Hands over the opened file once each check has passed. A refusal is an answer too and returns
// true; a caught exception returns false. The caller must have had true from isGetCommand for this
// action, since the row found is dereferenced without a test.
bool getFileCommand(HttpParts& m, const HttpSettings& settings, const std::string& action, const HttpRequest& request,
                    HttpAnswer& answer) {
  const GetCommand& command = *findGetCommand(action);
  const fs::path root = settings.httpRootFolder;
  // Declared outside the try so that the catch block can name it; it is still empty when the
  // failure comes before the parameter is read.
  std::string path;
  try {
    if (!isFolder(root)) {
      answerStatus(answer, StatusCode::NoRootFolder);
      return true;
    }
    // Lowered once, so that the lookup and the extension test see the same spelling: "Pic.JPG" is
    // looked up as "pic.jpg" and tested as a .jpg file.
    std::string fileParam = toLowerAscii(request.param("file"));
    path = settings.httpRootFolder + fileParam;
    auto file = findUnderRoot(root, fileParam);
    if (!file) {
      answerStatus(answer, StatusCode::NoSuchFile);
      return true;
    }
    if (!servesExtension(command, lowerExtension(fileParam))) {
      answerStatus(answer, StatusCode::ExtensionNotServed);
      return true;
    }
    // Opened here, not when the answer goes out: a file that cannot be read
    // is this command's failure. The answer sends this descriptor, so its
    // length is the size measured now.
    std::shared_ptr<const OpenFile> opened = OpenFile::open(file->path);
    // The limit counts units of 1024 bytes, and the division keeps its fraction: with a limit of
    // 10, a file of 10240 bytes passes and one of 10241 is refused. Whole-number division would
    // let up to 11263 bytes through.
    if (static_cast<double>(opened->size()) / 1024.0 > settings.maxDocLength) {
      answerStatus(answer, StatusCode::FileTooLarge);
      return true;
    }
    // A "Parlo.auth" that does not parse makes passesFolderAuth throw, so the request ends in the
    // catch block and the file is not served.
    if (folderAuthRequired(root) && !passesFolderAuth(root, request.param("user"), request.param("password"))) {
      answerStatus(answer, StatusCode::FolderAuthFailed);
      return true;
    }
    // The answer is filled in last: a failure in the checks above leaves it untouched for the
    // steps that follow a false return.
    answer.contentType = command.contentType;
    answer.file = std::move(opened);
    return true;
  } catch (const std::exception& e) {
    m.log.logError("http server getFile " + log::escapeLogText(path) + ": " + log::escapeLogText(e.what()));
    return false;
  }
}

void runAppCommand(HttpParts& m, const HttpSettings& settings, const HttpRequest& request, HttpAnswer& answer) {
  const fs::path root = settings.httpRootFolder;
  std::string path;
  try {
    if (!isFolder(root)) return answerStatus(answer, StatusCode::NoRootFolder);
    std::string fileParam = toLowerAscii(request.param("file"));
    path = settings.httpRootFolder + fileParam;
    auto file = findUnderRoot(root, fileParam);
    if (!file) return answerStatus(answer, StatusCode::NoSuchFile);
    if (folderAuthRequired(root) && !passesFolderAuth(root, request.param("user"), request.param("password")))
      return answerStatus(answer, StatusCode::FolderAuthFailed);
    // The program itself, no shell, no arguments; it must be executable.
    int rc = outside::startProgram(file->path.string());
    // A non-zero result is read as an errno value; throwing it brings a failed start to the same
    // log line and answer as a failed lookup or login check.
    if (rc != 0) throw std::runtime_error(std::strerror(rc));
    answerStatus(answer, StatusCode::Ok);
  } catch (const std::exception& e) {
    // Nothing was started: say so, rather than report success.
    m.log.logError("http server runApp " + log::escapeLogText(path) + ": " + log::escapeLogText(e.what()));
    answerStatus(answer, StatusCode::UnknownCommandOrFailure);
  }
}

}  // namespace parlo::http
