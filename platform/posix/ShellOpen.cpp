#include "platform/ShellOpen.h"

#include "platform/Process.h"

bool OpenWithDefaultHandler(const std::string& document, const std::string& working_folder) {
  return StartDetached({{"xdg-open", document}, working_folder, {}}) == 0;
}
