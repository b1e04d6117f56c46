/*
 * Turns one rendered frame into a PNG on disk through libpng's simplified write interface.
 * writeFramePng converts the pixels into its own buffer with unpremultiply, so the caller's frame
 * stays as it was, and then hands that buffer to libpng. The file is opened only after the size
 * and pointer checks, so an empty picture leaves no file behind.
 */
#include "tools/vyr-render/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vyrrender {

void unpremultiply(const uint8_t* premultiplied, size_t pixelCount, uint8_t* straight) {
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* in = premultiplied + i * 4;
    uint8_t* out = straight + i * 4;
    const unsigned a = in[3];
    if (a == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha would pass 255, as 200 at alpha 100 gives 510, hence the cap.
      const unsigned v = (in[c] * 255u + a / 2) / a;
      out[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
    }
    out[3] = static_cast<uint8_t>(a);
  }
}

bool writeFramePng(const std::string& path, const uint8_t* premultipliedBottomUp, int width, int height,
                   std::string* error) {
  if (width < 1 || height < 1 || premultipliedBottomUp == nullptr) {
    *error = "cannot write '" + path + "': empty picture";
    return false;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> straight(pixels * 4);
  unpremultiply(premultipliedBottomUp, pixels, straight.data());

  // Open the file ourselves so that a failure names the system's reason.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot open '" + path + "' for writing: " + std::strerror(errno);
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A negative row stride makes libpng start at the last row in memory, which
  // is the top of a bottom-up picture.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  const int written = png_image_write_to_stdio(&image, file, 0, straight.data(), stride, nullptr);
  const std::string pngMessage = image.message;
  png_image_free(&image);
  // Closing flushes what stdio still buffers, so a full disk may show up only here.
  const bool closed = std::fclose(file) == 0;
  if (!written) {
    *error = "cannot write '" + path + "': " + pngMessage;
    return false;
  }
  if (!closed) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vyrrender
