#include "platform/SystemProxy.h"

// libcurl reads http_proxy, https_proxy, ftp_proxy, all_proxy and no_proxy itself.
std::optional<std::string> SystemProxyFor(const std::string&) { return std::nullopt; }
