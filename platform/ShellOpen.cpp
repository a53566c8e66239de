#include "platform/ShellOpen.h"

#include "platform/Process.h"

bool OpenWithDefaultHandler(const std::string& document) {
  return StartDetached({{"xdg-open", document}, {}, {}}) == 0;
}
