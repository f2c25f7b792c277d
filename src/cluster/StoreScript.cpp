/*
 * Sends a script by its hash first and falls back to the full source when the store answers
 * NOSCRIPT, so the caller sees one reply either way.
 */
#include "cluster/StoreScript.h"

#include <memory>

#include "net/Sha1.h"

namespace parlo::cluster {

StoreScript::StoreScript(std::string source) : source_(std::move(source)), sha_(net::sha1Hex(source_)) {}

void StoreScript::run(StoreLink& link, const std::vector<std::string>& keys, const std::vector<std::string>& args,
                      ReplyCallback done, std::chrono::milliseconds deadline) const {
  // Both commands end alike: two keys and one argument give "2", key, key, argument.
  std::vector<std::string> tail{std::to_string(keys.size())};
  tail.insert(tail.end(), keys.begin(), keys.end());
  tail.insert(tail.end(), args.begin(), args.end());
  std::vector<std::string> evalsha{"EVALSHA", sha_};
  evalsha.insert(evalsha.end(), tail.begin(), tail.end());
  auto eval = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"EVAL", source_});
  eval->insert(eval->end(), tail.begin(), tail.end());
  // The callback holds `link` by reference, so the link must outlive it. A retry starts with the
  // whole `deadline` again.
  link.command(std::move(evalsha), [&link, eval, done = std::move(done), deadline](const StoreReply& reply) {
    if (reply.isError() && reply.text.starts_with("NOSCRIPT")) {
      link.command(std::move(*eval), done, deadline);
      return;
    }
    if (done) done(reply);
  }, deadline);
}

void StoreScript::load(StoreLink& link, ReplyCallback done) const {
  link.command({"SCRIPT", "LOAD", source_}, std::move(done));
}

}  // namespace parlo::cluster
