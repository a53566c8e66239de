#include "app/win32/WindowPictures.h"

#include <cstring>
#include <vector>

namespace {

HBITMAP TopDownBitmap(const TRawPicture& picture, bool premultiply) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  const size_t size = size_t(picture.width) * picture.height * 4;
  auto* out = static_cast<unsigned char*>(bits);
  std::memcpy(out, picture.bgra, size);
  if (premultiply)
    for (size_t i = 0; i < size; i += 4)
      for (int c = 0; c < 3; ++c) out[i + c] = static_cast<unsigned char>(out[i + c] * out[i + 3] / 255);
  return bitmap;
}

}  // namespace

HBITMAP PremultipliedBitmap(const TRawPicture& picture) { return TopDownBitmap(picture, true); }

HICON IconOf(const TRawPicture& picture) {
  HBITMAP colour = TopDownBitmap(picture, false);
  // With a 32-bit colour bitmap the system takes the transparency from its alpha; the mask only has to exist.
  const std::vector<unsigned char> clear(size_t((picture.width + 15) / 16) * 2 * picture.height);
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, clear.data());
  HICON icon = nullptr;
  if (colour && mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    icon = CreateIconIndirect(&info);
  }
  if (colour) DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}
