#include "engine/restart_helper/HelperArguments.h"

#include <charconv>
#include <cstdint>

#include "platform/PathRoutines.h"

std::optional<pid_t> ParseProcessId(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  // 32 bits as the engine passes it, on Linux and Windows alike (pid_t is wider on Windows).
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid_t(value);
}

std::optional<THelperArguments> ReadHelperArguments(const std::vector<std::string>& args,
                                                    const std::string& current_folder) {
  auto arg = [&](size_t n) { return n < args.size() ? args[n] : std::string(); };
  auto pid = ParseProcessId(arg(1));
  if (!pid) return std::nullopt;
  THelperArguments out;
  out.wait_for = *pid;
  out.logging = arg(2) == "L";
  out.program = arg(3);
  out.parameters = arg(4);
  // An empty folder would make every component a file of the root.
  out.source_folder = WithTrailingDelimiter(arg(5).empty() ? current_folder : arg(5));
  for (size_t n = 6; n < args.size(); ++n) out.components.push_back(args[n]);
  return out;
}
