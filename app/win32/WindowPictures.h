#pragma once
#include <windows.h>

// A picture as 8-bit BGRA pixels with straight alpha, rows from the top.
struct TRawPicture {
  int width;
  int height;
  const unsigned char* bgra;
};

// The window's pictures, the same files as the Linux window's (app/resources/).
extern const TRawPicture kUpdatePicture;
extern const TRawPicture kFolderProgramPicture;
extern const TRawPicture kFolderDataPicture;

// A 32-bit bitmap with premultiplied alpha, for AlphaBlend; null on failure.
HBITMAP PremultipliedBitmap(const TRawPicture& picture);
// An icon with the picture's transparency; null on failure.
HICON IconOf(const TRawPicture& picture);
