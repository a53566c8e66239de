/*
 * Turns CR LF into LF before lone CRs, so no break doubles.
 */
#include "engine/dialogs/BoxText.h"

QString BoxText(const std::string& text) {
  QString box = QString::fromStdString(text);
  box.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.replace(QChar('\r'), QChar('\n'));
  return box;
}
