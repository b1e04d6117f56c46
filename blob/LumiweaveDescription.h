// How the effect introduces itself where a host shows a line of text: the
// frei0r module's plug-in information and Kdenlive's descriptor.
#pragma once

namespace vyrfx {

inline constexpr const char* kLumiweaveAuthor = "The Vyr Lumiweave developers";
inline constexpr const char* kLumiweaveExplanation =
    "A star map over the picture: points of light on bright areas, links and marker boxes between "
    "tracked blobs, with an inertial body, 3D relief and flying debris";

}  // namespace vyrfx
