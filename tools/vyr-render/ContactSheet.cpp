#include "tools/vyr-render/ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/vyr-render/PngWriter.h"

namespace vyrrender {
namespace {

// The gaps between cells: a grey a little lighter than a dark background (or
// darker than a light one), so that the cells read as separate pictures.
uint8_t gapShade(const Background& background) {
  if (background.kind == Background::Kind::Checker) return 0x33;
  const int luma = (299 * background.rgb[0] + 587 * background.rgb[1] + 114 * background.rgb[2]) / 1000;
  return static_cast<uint8_t>(luma < 128 ? std::min(255, luma + 0x38) : std::max(0, luma - 0x38));
}

}  // namespace

ContactSheet::ContactSheet(int frameWidth, int frameHeight, int columns, int rows, int cellWidth)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), columns_(columns), rows_(rows) {
  // Tall frames are limited in height as wide ones are in width.
  const double scale = std::min({1.0, static_cast<double>(cellWidth) / frameWidth,
                                 static_cast<double>(cellWidth) / frameHeight});
  thumbWidth_ = std::max(1, static_cast<int>(std::lround(frameWidth * scale)));
  thumbHeight_ = std::max(1, static_cast<int>(std::lround(frameHeight * scale)));
  // Enough kept thumbnails that the spacing of the chosen ones is off by
  // at most a sixteenth of a cell's share of the clip.
  capacity_ = static_cast<size_t>(columns_) * rows_ * 16;
}

ContactSheet::Thumb ContactSheet::shrink(const uint8_t* frame, int64_t index) const {
  Thumb thumb;
  thumb.frame = index;
  thumb.rgba.resize(static_cast<size_t>(thumbWidth_) * thumbHeight_ * 4);
  // A box filter on premultiplied colour: each thumbnail pixel is the mean
  // of the frame pixels it covers.
  for (int ty = 0; ty < thumbHeight_; ++ty) {
    const int y0 = static_cast<int>(static_cast<int64_t>(ty) * frameHeight_ / thumbHeight_);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(ty + 1) * frameHeight_ / thumbHeight_));
    for (int tx = 0; tx < thumbWidth_; ++tx) {
      const int x0 = static_cast<int>(static_cast<int64_t>(tx) * frameWidth_ / thumbWidth_);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(tx + 1) * frameWidth_ / thumbWidth_));
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = frame + (static_cast<size_t>(y) * frameWidth_ + x0) * 4;
        for (int x = x0; x < x1; ++x, row += 4) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
          sum[3] += row[3];
        }
      }
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      uint8_t* out = &thumb.rgba[(static_cast<size_t>(ty) * thumbWidth_ + tx) * 4];
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return thumb;
}

void ContactSheet::add(const uint8_t* frame) {
  const int64_t index = seen_++;
  if (index % stride_ == 0) {
    kept_.push_back(shrink(frame, index));
    if (kept_.size() > capacity_) {
      stride_ *= 2;
      kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [this](const Thumb& t) { return t.frame % stride_ != 0; }),
                  kept_.end());
    }
  }
  // The last frame belongs on the sheet whatever the spacing; which one is
  // last is known only at the end, so the newest is kept at full size.
  last_.frame = index;
  last_.rgba.assign(frame, frame + static_cast<size_t>(frameWidth_) * frameHeight_ * 4);
}

std::vector<int64_t> ContactSheet::chosenFrames() const {
  std::vector<int64_t> candidates;
  for (const Thumb& t : kept_) candidates.push_back(t.frame);
  if (seen_ > 0 && (candidates.empty() || candidates.back() != seen_ - 1)) candidates.push_back(seen_ - 1);
  const int64_t cells = std::min<int64_t>(static_cast<int64_t>(columns_) * rows_, static_cast<int64_t>(candidates.size()));
  std::vector<int64_t> chosen;
  size_t from = 0;
  for (int64_t j = 0; j < cells; ++j) {
    const double target = cells == 1 ? 0.0 : static_cast<double>(j) * static_cast<double>(seen_ - 1) / (cells - 1);
    // The nearest candidate after the previous choice that still leaves one
    // for every cell to come.
    size_t best = from;
    const size_t lastAllowed = candidates.size() - static_cast<size_t>(cells - j);
    for (size_t k = from; k <= lastAllowed; ++k) {
      if (std::abs(static_cast<double>(candidates[k]) - target) < std::abs(static_cast<double>(candidates[best]) - target)) {
        best = k;
      }
    }
    chosen.push_back(candidates[best]);
    from = best + 1;
  }
  return chosen;
}

int ContactSheet::sheetWidth() const {
  const int cells = static_cast<int>(chosenFrames().size());
  const int cols = std::max(1, std::min(columns_, cells));
  return cols * thumbWidth_ + (cols - 1) * kGap;
}

int ContactSheet::sheetHeight() const {
  const int cells = static_cast<int>(chosenFrames().size());
  const int cols = std::max(1, std::min(columns_, cells));
  const int rowCount = std::max(1, (cells + cols - 1) / cols);
  return rowCount * thumbHeight_ + (rowCount - 1) * kGap;
}

bool ContactSheet::write(const std::string& path, std::string* error) const {
  if (seen_ == 0) {
    *error = "no frames for the contact sheet '" + path + "'";
    return false;
  }
  const std::vector<int64_t> chosen = chosenFrames();
  const int width = sheetWidth();
  const int height = sheetHeight();
  const int cols = std::max(1, std::min(columns_, static_cast<int>(chosen.size())));
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 4, 0);
  if (background_.opaque()) {
    const uint8_t gap[4] = {gapShade(background_), gapShade(background_), gapShade(background_), 255};
    for (size_t i = 0; i < sheet.size(); i += 4) std::copy_n(gap, 4, &sheet[i]);
  }
  const int checkerSquare = checkerSquareFor(thumbHeight_);
  std::vector<uint8_t> cellPixels;
  for (size_t cell = 0; cell < chosen.size(); ++cell) {
    Thumb lastThumb;
    const Thumb* thumb = nullptr;
    for (const Thumb& t : kept_) {
      if (t.frame == chosen[cell]) thumb = &t;
    }
    if (thumb == nullptr) {
      lastThumb = shrink(last_.rgba.data(), last_.frame);
      thumb = &lastThumb;
    }
    const int left = static_cast<int>(cell % static_cast<size_t>(cols)) * (thumbWidth_ + kGap);
    const int fromTop = static_cast<int>(cell / static_cast<size_t>(cols)) * (thumbHeight_ + kGap);
    // Rows are bottom-up in both: the cell's top row is the thumbnail's last.
    const int bottom = height - fromTop - thumbHeight_;
    cellPixels = thumb->rgba;
    compositeOver(background_, cellPixels.data(), thumbWidth_, thumbHeight_, checkerSquare);
    for (int y = 0; y < thumbHeight_; ++y) {
      std::copy_n(&cellPixels[static_cast<size_t>(y) * thumbWidth_ * 4], static_cast<size_t>(thumbWidth_) * 4,
                  &sheet[(static_cast<size_t>(bottom + y) * width + left) * 4]);
    }
  }
  return writeFramePng(path, sheet.data(), width, height, error);
}

}  // namespace vyrrender
