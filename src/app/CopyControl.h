#pragma once
// What both programs (parlo-basic and parlo-console) do with the home folder
// and the copy that runs for it: find the home, stop the running copy ("q"),
// and name it in messages.
#include <filesystem>
#include <string>

#include "app/SingleInstance.h"

namespace parlo::app {

// The folder of the running executable.
std::filesystem::path executableFolder();
// The home folder: `given` when not empty, else $PARLO_HOME, else the
// executable's folder; made absolute.
std::filesystem::path resolveHome(const std::filesystem::path& given);
// " (pid N)" for the copy that holds the lock, or empty when unknown.
std::string pidText(const SingleInstance& instance);
// Writes "{program}: {text}" to stderr and returns the failure status 1.
int failWith(const std::string& program, const std::string& text);
// "q": stops the copy that runs for this home and waits until it has ended.
// Returns the program's exit status; failures are said on stderr.
int quitRunningCopy(SingleInstance& instance, const std::filesystem::path& home, const std::string& program);

}  // namespace parlo::app
