#pragma once
// A Lua script run by the shared store: EVALSHA with the script's SHA-1
// (computed here, so no SCRIPT LOAD round trip is needed first), and EVAL
// with the source when the store does not know it yet (NOSCRIPT: a new or
// restarted store), which also caches it there.
//
// Threads: immutable after construction; run() from any thread.
#include <string>
#include <vector>

#include "cluster/StoreLink.h"

namespace parlo::cluster {

class StoreScript {
 public:
  explicit StoreScript(std::string source);

  const std::string& sha() const { return sha_; }
  const std::string& source() const { return source_; }

  // Runs the script with `keys` and `args`; `done` gets its reply (on the
  // link's thread). `deadline` as for StoreLink::command.
  void run(StoreLink& link, const std::vector<std::string>& keys, const std::vector<std::string>& args,
           ReplyCallback done, std::chrono::milliseconds deadline) const;
  void run(StoreLink& link, const std::vector<std::string>& keys, const std::vector<std::string>& args,
           ReplyCallback done) const {
    run(link, keys, args, std::move(done), link.options().answerTimeout);
  }
  // SCRIPT LOAD: puts the script in the store's cache ahead of its first run.
  void load(StoreLink& link, ReplyCallback done = {}) const;

 private:
  std::string source_;
  std::string sha_;  // lower-case hex
};

}  // namespace parlo::cluster
