#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// The kinds of files a package may install, in their fixed order. `none` is
// the answer for an extension of no listed kind and belongs to no set.
enum class Texetype : uint8_t {
  exe,
  dll,
  bpl,
  dat,
  zipped,
  hlp,
  cnt,
  pdf,
  ini,
  txt,
  stp,
  xml,
  tag,
  rtf,
  chm,
  els,
  res,
  none
};

inline constexpr int ExeTypeCount = 17;

inline constexpr std::array<std::string_view, ExeTypeCount> ExeTypeExtensions = {
    ".exe", ".dll", ".bpl", ".dat", ".zip", ".hlp", ".cnt", ".pdf", ".ini",
    ".txt", ".stp", ".xml", ".tag", ".rtf", ".chm", ".els", ".res"};

// A set of kinds held as bits, bit n for ordinal n.
class TExeTypeSet {
 public:
  constexpr TExeTypeSet(std::initializer_list<Texetype> kinds) {
    for (Texetype k : kinds) bits_ |= Bit(k);
  }
  constexpr bool Contains(Texetype kind) const { return (bits_ & Bit(kind)) != 0; }
  constexpr uint32_t Bits() const { return bits_; }

 private:
  static constexpr uint32_t Bit(Texetype k) { return uint32_t(1) << unsigned(k); }
  uint32_t bits_ = 0;
};

inline constexpr TExeTypeSet ProgramFileKinds = {Texetype::exe, Texetype::dll, Texetype::bpl};
inline constexpr TExeTypeSet DataFileKinds = {Texetype::dat, Texetype::hlp, Texetype::cnt, Texetype::pdf,
                                              Texetype::ini, Texetype::txt, Texetype::stp, Texetype::xml,
                                              Texetype::tag, Texetype::rtf, Texetype::chm, Texetype::els};
static_assert((ProgramFileKinds.Bits() & DataFileKinds.Bits()) == 0);
static_assert(!ProgramFileKinds.Contains(Texetype::none) && !DataFileKinds.Contains(Texetype::none));

// The kind whose extension equals `extension` (dot included) once its ASCII
// letters are lower-cased; nothing is trimmed. Texetype::none when no kind matches.
Texetype ExtensionToExeType(std::string_view extension);

// The part of an archive entry's stored name after its last '/' or '\'.
std::string_view BareName(std::string_view stored_name);
// From the last dot to the end, dot included; empty when the name has no dot.
std::string_view ExtensionOf(std::string_view bare_name);

enum class TFileNameRule { fnrInstall, fnrSkip, fnrInstallIntoTemp };

// What happens to a package file of this bare name: ".ini" files and the
// occasional DLL are never installed; the updater's own executable cannot be
// replaced while it runs, so it goes to a "temp" folder. Case of ASCII letters is ignored.
TFileNameRule FileNameRule(std::string_view bare_name, std::string_view occasional_dll_name,
                           std::string_view own_exe_name);
