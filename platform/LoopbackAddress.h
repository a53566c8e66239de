#pragma once
#include <string>

// True when the host of `address` (a URL, as libcurl parses it) is this
// machine itself: "localhost", an IPv4 address of 127.0.0.0/8 or the IPv6
// address ::1. Only the host counts, never text elsewhere in the address.
bool IsLoopbackAddress(const std::string& address);
