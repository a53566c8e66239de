#pragma once
#include <optional>
#include <string>
#include <string_view>

// The proxy that the system's own settings give for an address when the
// program names none. On Windows they are the user's Internet settings: an
// automatic-configuration script or automatic detection, else a fixed proxy
// list with its exceptions. The answer is a proxy list as a named proxy is
// written ("host:port", or "http=host:port https=host:port"), or "" for a
// direct connection. nullopt where the system leaves it to the environment's
// proxy variables, which the Internet client reads itself (Linux).
std::optional<std::string> SystemProxyFor(const std::string& url);

// Whether `host` is among the exceptions of a proxy list: entries apart by
// ';' or blanks, each a host name or address in which '*' stands for any
// text, in any letter case; "<local>" stands for every name without a dot.
bool BypassesProxy(std::string_view host, std::string_view exceptions);
