#pragma once

namespace http {
class RouterGroup;
}

namespace synchro {

// The positioning and synchronisation routes, each with where it runs.

// The positioning routes on the root, for GET and POST, when a serial port is set.
void BindSerialPort(http::RouterGroup& root);
// "/getDorm" of the data group.
void BindData(http::RouterGroup& data);

}  // namespace synchro
