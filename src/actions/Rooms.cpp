// Client-made rooms: addRoom, addRoomGame, delRoom.
#include "socket/Actions.h"

namespace parlo::socket {

// Not available yet: answered as an unknown action.
bool actionAddRoom(ActionRequest&) { return false; }
bool actionAddRoomGame(ActionRequest&) { return false; }
bool actionDelRoom(ActionRequest&) { return false; }

}  // namespace parlo::socket
