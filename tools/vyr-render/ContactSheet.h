// A contact sheet: one picture with a grid of evenly spaced output frames,
// for checking a look at a glance. The number of frames need not be known in
// advance: the sheet keeps a thumbnail of every k-th frame, doubling k when
// its store is full, and picks the evenly spaced ones at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vyr-render/Background.h"

namespace vyrrender {

class ContactSheet {
 public:
  // `columns` x `rows` cells of at most `cellWidth` pixels across.
  ContactSheet(int frameWidth, int frameHeight, int columns = 4, int rows = 3, int cellWidth = 320);

  // Every output frame, in order: premultiplied RGBA8, rows bottom-up.
  void add(const uint8_t* premultipliedBottomUp);

  // The indices of the frames shown, for `frames` frames in all: the first,
  // the last and evenly spaced ones between, as far as the kept thumbnails
  // allow. At most columns x rows.
  std::vector<int64_t> chosenFrames() const;

  // What the cells are shown over: black unless set. Over an opaque
  // background the sheet is opaque and the gaps between cells a shade apart
  // from it; over a transparent one it is a straight-alpha PNG, transparent
  // between the cells.
  void setBackground(const Background& background) { background_ = background; }
  const Background& background() const { return background_; }

  // Writes the sheet as an RGBA PNG. False with a message.
  bool write(const std::string& path, std::string* error) const;

  int sheetWidth() const;
  int sheetHeight() const;
  int cellWidth() const { return thumbWidth_; }
  int cellHeight() const { return thumbHeight_; }
  static constexpr int kGap = 4;

 private:
  struct Thumb {
    int64_t frame = 0;
    std::vector<uint8_t> rgba;  // premultiplied, rows bottom-up
  };
  Thumb shrink(const uint8_t* premultipliedBottomUp, int64_t frame) const;

  int frameWidth_;
  int frameHeight_;
  int columns_;
  int rows_;
  int thumbWidth_;
  int thumbHeight_;
  size_t capacity_;
  int64_t stride_ = 1;  // every stride_-th frame is kept
  int64_t seen_ = 0;
  std::vector<Thumb> kept_;
  Thumb last_;
  Background background_ = Background::black();
};

}  // namespace vyrrender
