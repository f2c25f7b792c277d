// The xtra action: calls into plug-in libraries.
#include "socket/Actions.h"

namespace parlo::socket {

// Not available yet: answered as an unknown action.
bool actionXtra(ActionRequest&) { return false; }

}  // namespace parlo::socket
