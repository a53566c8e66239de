#pragma once
// The resources of KVUpdate.exe on Windows, shared by its .rc and the code
// that loads them.

// The program's icon, the window's picture in the sizes the system shows.
#define KV_IDI_PROGRAM 1
