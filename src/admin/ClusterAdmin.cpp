#include "admin/ClusterAdmin.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "socket/Ban.h"
#include "socket/ClusterDelivery.h"
#include "socket/SocketParts.h"

namespace parlo::admin {

namespace {
// Longer than the link's own time-out, which answers every command.
constexpr std::chrono::seconds kStoreWait{5};

// Asks the store through `ask` (which hands its answer to a callback) and
// waits for the answer; nullopt when none came.
template <class T, class Ask>
std::optional<T> awaitStore(Ask ask) {
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  std::future<std::optional<T>> answer = promise->get_future();
  ask([promise](std::optional<T> value) { promise->set_value(std::move(value)); });
  if (answer.wait_for(kStoreWait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}
}  // namespace

std::vector<SocketClientRow> clientRowsElsewhere(socket::SocketParts& m) {
  std::vector<SocketClientRow> rows;
  auto users = m.socketServer.sharedUsers();
  if (!users) return rows;
  using Listed = std::vector<cluster::SharedUsers::ListedUser>;
  auto listed = awaitStore<Listed>([&](auto done) { users->usersElsewhere("", "", std::move(done)); });
  if (!listed) return rows;
  for (const auto& user : *listed) rows.push_back(SocketClientRow{0, "", user.nickName, user.domain, user.room, true, false});
  return rows;
}

bool banElsewhere(socket::SocketParts& m, const std::string& nickName, const std::string& reason,
                  const std::string& account) {
  auto users = m.socketServer.sharedUsers();
  if (!users || nickName.empty()) return false;
  cluster::BusMessage ban = socket::banMessage(*users, nickName, socket::adminBanNotice(reason), account);
  auto found = awaitStore<long long>([&](auto done) { users->toUserInAnyDomain(ban, std::move(done)); });
  return found && *found != 0;
}

}  // namespace parlo::admin
