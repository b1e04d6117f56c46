/*
 * Assembles the four debris fragment shader texts once, during static initialization, by joining
 * one shared prelude to each embedded file. The exported pointers refer to the buffers of the
 * strings built here, so they are null until this file's initializers have run, and another file's
 * static initializer must not rely on them.
 */
#include "debris/DebrisShaders.h"

#include <string>

#include "debris/DebrisPresets.h"
#include "debris/DebrisTargets.h"
#include "plugin/GlslDefines.h"

namespace vyrfx {

// The files of debris/glsl/, embedded at build time.
extern const char* const kDebrisCommonGLSL;
extern const char* const kDebrisSimGLSL;
extern const char* const kDebrisAtlasGLSL;
extern const char* const kDebrisBinGLSL;
extern const char* const kDebrisRenderGLSL;

namespace {

// 96 pieces fill 3 words of 32 bits exactly, so one more piece needs another word, and a bin's
// texel has four at most.
static_assert(kDebrisPieces <= 32 * kDebrisBinWords, "a bin has one bit per piece");

// The defines come before the common functions, so those functions can use them as well as the
// file that follows.
std::string Prelude() {
  using ffglqs::GlslDefine;
  return GlslDefine("DEBRIS_PIECES", kDebrisPieces) +
         GlslDefine("DEBRIS_ATLAS_COLUMNS", kDebrisAtlasColumns) +
         GlslDefine("DEBRIS_ATLAS_ROWS", kDebrisAtlasRows) +
         GlslDefine("DEBRIS_BIN_TILE", kDebrisBinTile) +
         GlslDefine("DEBRIS_BIN_WORDS", kDebrisBinWords) +
         GlslDefine("DEBRIS_SHAPE_FLAKE", kDebrisFlake) +
         GlslDefine("DEBRIS_SHAPE_POLYGON", kDebrisPolygon) +
         GlslDefine("DEBRIS_SHAPE_LEAF", kDebrisLeaf) + GlslDefine("DEBRIS_SHAPE_DROP", kDebrisDrop) +
         GlslDefine("DEBRIS_SHAPE_CLOUD", kDebrisCloud) +
         GlslDefine("DEBRIS_SHAPE_GLOW", kDebrisGlow) +
         GlslDefine("DEBRIS_SHAPE_SPARK", kDebrisSpark) +
         GlslDefine("DEBRIS_SHAPE_GRAIN", kDebrisGrain) +
         GlslDefine("DEBRIS_SHAPE_PIXEL", kDebrisPixel) + kDebrisCommonGLSL;
}

// In this order: each text is made before its pointer.
const std::string kSimText = ffglqs::WithPrelude(kDebrisSimGLSL, Prelude());
const std::string kAtlasText = ffglqs::WithPrelude(kDebrisAtlasGLSL, Prelude());
const std::string kBinText = ffglqs::WithPrelude(kDebrisBinGLSL, Prelude());
const std::string kRenderText = ffglqs::WithPrelude(kDebrisRenderGLSL, Prelude());

}  // namespace

// The strings are const and live until static destruction, so these pointers hold for as long.
const char* const kDebrisSimFS = kSimText.c_str();
const char* const kDebrisAtlasFS = kAtlasText.c_str();
const char* const kDebrisBinFS = kBinText.c_str();
const char* const kDebrisRenderFS = kRenderText.c_str();

}  // namespace vyrfx
