/*
 * Passes the Windows version query's text on unchanged.
 */
#include "platform/SystemVersionName.h"

#include "platform/WindowsVersionName.h"

std::string SystemVersionName() { return SystemWindowsVersionName(); }
