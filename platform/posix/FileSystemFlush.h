#pragma once

// True when one syncfs() on the file system of the open file or folder `fd`
// flushes every file there as surely as an fsync() of each would.
bool OneFlushServesTheFileSystem(int fd);
