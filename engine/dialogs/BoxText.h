#pragma once
#include <QString>
#include <string>

// An engine text (UTF-8) for a Qt box or text box. The engine's line breaks
// are CR (the control file's "\n") or CR LF; Qt breaks lines at LF only.
QString BoxText(const std::string& text);
