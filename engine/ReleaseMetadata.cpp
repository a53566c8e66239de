/*
 * Works on names alone, without opening a file: it places the signature suffix in an address, and
 * recognises metadata by taking endings off from the right.
 */
#include "engine/ReleaseMetadata.h"

#include <algorithm>

namespace {

constexpr std::string_view kControlFileExtension = ".inf";
constexpr std::string_view kKeysExtension = ".keys";

}  // namespace

std::string SignatureAddress(const std::string& address) {
  std::string sig = address;
  // Without a query, find gives npos and min turns that into the end; "a.inf?x=1" becomes
  // "a.inf.sig?x=1".
  return sig.insert(std::min(sig.find('?'), sig.size()), kSignatureSuffix);
}

bool IsReleaseMetadata(std::string_view file_name) {
  // "K.keys.3.sig" loses ".sig" here and ".3" below, leaving ".keys" to match.
  if (file_name.ends_with(kSignatureSuffix)) file_name.remove_suffix(kSignatureSuffix.size());
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = file_name.substr(dot);
  if (extension == kControlFileExtension || extension == kKeysExtension) return true;
  // A keys file's copy of one version: "KVUpdate7.keys.3".
  const bool numbered =
      extension.size() > 1 && extension.find_first_not_of("0123456789", 1) == std::string_view::npos;
  if (!numbered) return false;
  file_name.remove_suffix(extension.size());
  dot = file_name.rfind('.');
  return dot != std::string_view::npos && file_name.substr(dot) == kKeysExtension;
}
