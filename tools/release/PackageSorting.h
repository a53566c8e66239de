#pragma once
#include <optional>
#include <string>
#include <string_view>

// Which package a release file goes into, by the installer's table of file
// kinds and names, or why no client would install it.
enum class TPackageKind { program, data };

struct TPackageChoice {
  std::optional<TPackageKind> package;
  std::string refusal;  // when there is no package: why no client installs the file
};

TPackageChoice ChoosePackage(std::string_view bare_name);
