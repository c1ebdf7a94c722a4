#pragma once
// Looking at a TCP port before the server takes it: is it free, who listens on
// it, and freeing it by stopping those listeners.
#include <string>
#include <vector>

namespace ombrix {

// Binds a throw-away socket (address reuse on) to host:port and closes it.
// Any failure, including a port outside 1..65535 or an unknown host, means
// the port is not available.
bool is_port_available(const std::string& host, int port);

// Ids of the processes listening on a TCP port, as `lsof` reports them.
// Empty when `lsof` is missing, fails or finds nobody.
std::vector<int> find_processes_on_port(int port);

// Sends SIGTERM to the port's listeners, then SIGKILL if the port is still
// taken after a grace period. True when the port ends up available; false
// when nobody was found or the port stays taken.
bool stop_processes_on_port(const std::string& host, int port);

}  // namespace ombrix
