// The control-file reader and its value kinds on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "engine/ControlFileIni.h"
#include "engine/VersionText.h"

namespace {

const TDateTimeForm kForms[] = {
    {},
    {.DateFormat = "mm/dd/yy", .DateSeparator = '-', .TimeSeparator = '.'},
    {.DateFormat = "yyyy.mm.dd", .DateSeparator = '.', .TimeFormat = "hh:nn:ss ampm"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ini = TControlFileIni::FromBytes(bytes);
  // Every value of the file through every kind.
  for (const auto& section : ini.Sections())
    for (const auto& [key, value] : section.entries) {
      if (ini.ReadTextWithBreaks(section.name, key).find("\\n") != std::string::npos) __builtin_trap();
      (void)ini.ReadPath(section.name, key);
      (void)ini.ReadInteger(section.name, key, -1);
      (void)ini.ReadFlag(section.name, key, true);
      // A version written back out reads as itself.
      std::string normal = VersionToStr(StrToVersion(ini.ReadText(section.name, key)));
      if (NormalizedVersionText(normal) != normal) __builtin_trap();
      for (const auto& form : kForms) {
        double dt = ControlDateTime(value, value, form);
        if (!(dt >= -693594 && dt < 2958466)) __builtin_trap();  // years 1 to 9999
      }
    }
  (void)ini.ReadInteger("files", "count", 0);
  (void)ControlDateTime(ini.ReadText("update", "date"), ini.ReadText("update", "time"), kForms[0]);
  return 0;
}
