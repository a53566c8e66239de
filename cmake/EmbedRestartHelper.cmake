# cmake -DINPUT=wusetup.ex_ -DOUTPUT=RestartHelperResource.cpp -P EmbedRestartHelper.cmake
# Writes the bytes of INPUT as the engine's resource "UPD" (engine/RestartHelperResource.h).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes to a line keeps the compiler's lines short.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${INPUT} by cmake/EmbedRestartHelper.cmake: do not edit.\n"
  "#include \"engine/RestartHelperResource.h\"\n\n"
  "namespace {\n"
  "const unsigned char kUpd[${size}] = {\n${bytes}\n};\n"
  "}  // namespace\n\n"
  "std::string_view RestartHelperResource() {\n"
  "  return {reinterpret_cast<const char*>(kUpd), sizeof kUpd};\n"
  "}\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
