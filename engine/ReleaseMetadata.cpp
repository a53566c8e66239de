#include "engine/ReleaseMetadata.h"

#include <algorithm>

namespace {

constexpr std::string_view kControlFileExtension = ".inf";

}  // namespace

std::string SignatureAddress(const std::string& address) {
  std::string sig = address;
  return sig.insert(std::min(sig.find('?'), sig.size()), kSignatureSuffix);
}

bool IsReleaseMetadata(std::string_view file_name) {
  if (file_name.ends_with(kSignatureSuffix)) file_name.remove_suffix(kSignatureSuffix.size());
  const size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && file_name.substr(dot) == kControlFileExtension;
}
