/*
 * Folds the case of file names by way of ToUpperAscii().
 */
#include "platform/FileNameCase.h"

#include "platform/AsciiText.h"

std::string FoldFileNameCase(std::string_view name) { return ToUpperAscii(name); }
