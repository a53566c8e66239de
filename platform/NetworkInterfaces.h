#pragma once

// Online means an interface other than the loopback is up, running and has an
// address of its own (a link-local IPv6 address alone does not reach anything).
bool HaveNetworkInterface();
