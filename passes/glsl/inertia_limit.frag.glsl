#version 410 core
// Keeps the picture from folding over itself: the main program moves each
// pixel's coordinate by the low-passed displacement times Inertia, which
// folds wherever the displacement changes by about its own distance or more.
// So the slope of the mapped displacement W is limited, per axis and per
// component, to `cost` per texel: each of the four channels (W.x, -W.x, W.y,
// -W.y) becomes its largest function below it with that slope, the minimum of
// the channel plus the cost of the distance to it. Where the field is already
// that smooth nothing changes; a steep place is shaved down towards rest.
//
// The minimum over a row is separable, and a reach of 99 texels takes two
// passes per axis: offsets -9..9 one texel apart, then -9..9 ten texels apart.
// The channels are held below 99 texels' cost by the low-pass, so the
// truncated reach changes nothing. The last pass turns the channels back into
// the displacement the main program reads.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;    // from one tap to the next
uniform float cost;  // from one tap to the next
uniform float last;  // 1.0 in the last pass

const float kCap = 0.02;
const float kRampEnd = 0.005;
const float kRampSlope = 2.21;

// Inverse of mappedLength in inertia.frag.glsl.
float unmappedLength(float w)
{
    if (w <= kRampSlope * kRampEnd) return w / kRampSlope;
    float c = w - kRampSlope * kRampEnd;
    float a = (1.0 - kRampSlope) / (2.0 * (kCap - kRampEnd));
    return kRampEnd + 2.0 * c / (kRampSlope + sqrt(max(kRampSlope * kRampSlope + 4.0 * a * c, 0.0)));
}

void main()
{
    vec4 m = texture(src, uv);
    for (int k = 1; k <= 9; ++k) {
        vec2 o = dir * float(k);
        float c = cost * float(k);
        m = min(m, min(texture(src, uv + o), texture(src, uv - o)) + c);
    }
    if (last < 0.5) {
        fragColor = m;
        return;
    }
    // A component is the positive part of its own channel minus that of its
    // negation: where one is above zero the other is not.
    vec2 W = max(m.rb, 0.0) - max(m.ga, 0.0);
    float w = length(W);
    vec2 D = w > 0.0 ? W * (min(unmappedLength(w), kCap) / w) : vec2(0.0);
    fragColor = vec4(D, 0.0, 1.0);
}
