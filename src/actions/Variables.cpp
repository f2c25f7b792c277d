// Room variables: variableList, getVariable, setVariable, addVariable, delVariable.
#include "socket/Actions.h"

namespace parlo::socket {

// Not available yet: answered as an unknown action.
bool actionVariableList(ActionRequest&) { return false; }
bool actionVariableGet(ActionRequest&) { return false; }
bool actionVariableSet(ActionRequest&) { return false; }
bool actionVariableAdd(ActionRequest&) { return false; }
bool actionVariableDel(ActionRequest&) { return false; }

}  // namespace parlo::socket
