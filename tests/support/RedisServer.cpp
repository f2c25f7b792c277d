/*
 * Runs redis-server as a child process on loopback and sends it single commands through hiredis.
 * process_ is set only while a server that reported itself ready is held: start() fills it and
 * stop() clears it. start() uses the port already in port_, so a server stopped and started again
 * keeps its address.
 */
#include "support/RedisServer.h"

#include <hiredis/hiredis.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/FreePort.h"
#include "support/SystemProgram.h"

namespace parlo::test {

std::string RedisServer::programPath() { return systemProgramPath("redis-server"); }

bool redisMissing() { return systemProgramMissing("redis-server", "the cluster tests"); }

RedisServer::RedisServer(std::string password) : password_(std::move(password)) {
  // A port another process takes between the look and the bind: try another.
  for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
    port_ = freeLoopbackPort();
    start();
  }
  if (!process_) throw std::runtime_error("redis-server did not start");
}

RedisServer::~RedisServer() { stop(); }

void RedisServer::start() {
  // The empty --save and "--appendonly no" turn persistence off, so data does not outlive the
  // process. Without daemonizing, the child stays the server itself and can be signalled.
  std::vector<std::string> args{"--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                                "no", "--dir", folder_.path().string(), "--daemonize", "no"};
  if (!password_.empty()) args.insert(args.end(), {"--requirepass", password_});
  auto p = std::make_unique<ChildProcess>(programPath(), args);
  if (p->waitForLine("Ready to accept connections", std::chrono::seconds(10))) {
    process_ = std::move(p);
    return;
  }
  // process_ stays null here, which tells the constructor to try again with another port.
  p->signal(SIGKILL);
  p->wait();
}

void RedisServer::stop() {
  // Makes a second call harmless, such as the destructor's after a test has stopped the server
  // itself.
  if (!process_) return;
  process_->signal(SIGTERM);
  if (!process_->wait(std::chrono::seconds(10))) {
    process_->signal(SIGKILL);
    process_->wait();
  }
  process_.reset();
}

cluster::StoreReply RedisServer::command(const std::vector<std::string>& args) const {
  timeval timeout{2, 0};
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, timeout);
  // hiredis reports a failed connection either as null or as a context with err set. The latter
  // must still be freed, after its message has been copied.
  if (!c || c->err) {
    std::string why = c ? c->errstr : "no context";
    if (c) redisFree(c);
    return cluster::StoreReply::linkDown(why);
  }
  redisSetTimeout(c, timeout);
  auto run = [&](const std::vector<std::string>& a) {
    // Passing pointers with lengths keeps each argument whole, even with spaces or zero bytes in
    // it.
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (auto& s : a) {
      argv.push_back(s.data());
      lengths.push_back(s.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(a.size()), argv.data(), lengths.data()));
    // A null reply means the connection failed or timed out; an error sent by Redis arrives as a
    // reply.
    if (!r) return cluster::StoreReply::linkDown(c->errstr);
    cluster::StoreReply out = cluster::StoreReply::fromRedis(*r);
    freeReplyObject(r);
    return out;
  };
  // Each call opens a new connection, so it has to authenticate anew before the command.
  if (!password_.empty()) run({"AUTH", password_});
  cluster::StoreReply out = run(args);
  redisFree(c);
  return out;
}

}  // namespace parlo::test
