/*
 * Asks for a folder in a modal dialog and writes the caller's string only after a confirmed,
 * non-empty choice.
 */
#include "suite/folder_browsing.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

bool BrowseForFolder(QWidget* owner, QString& folder, const QString& title) {
  QFileDialog dialog(owner, title);
  // Qt's own dialog always has the name field and behaves the same on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  // cleanPath drops a trailing '/' but keeps the root's: "/a/b/" becomes "/a/b", while "/" stays
  // as it is.
  folder = QDir::toNativeSeparators(QDir::cleanPath(chosen.first()));
  return true;
}
