#pragma once
#include <QString>

class QWidget;

// Shows a folder dialog over `owner`, opened on `folder` when that names an
// existing folder, with an edit field in which a folder can be typed. On
// confirmation `folder` becomes the chosen folder ("/" for the root, no trailing
// '/' otherwise) and the result is true; on cancel it is left as it was.
bool BrowseForFolder(QWidget* owner, QString& folder, const QString& title);
