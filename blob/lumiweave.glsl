

// ---------------------------------------------------------------- PIXA helpers
// Shared by the effects of this family. SETUP opens every main: uv runs 0..1
// over the visible picture, P is aspect space (height 1), tx one texel, s4 the
// picture here (premultiplied), a its alpha, s its straight colour (black
// where transparent, never NaN) and L the luma of that.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }

float LU(vec2 p) { return luma(srcRGB(p)); }

float tick(float r) { return floor(time * r); }

float grain(float amt)
{
    return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt;
}

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsv2rgb(vec3 c)
{
    vec3 k = clamp(abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), k, c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel magnitude of the picture's luma, r pixels between taps.
float edgeMag(vec2 uv, float r)
{
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// A soft round blur of r pixels: the centre and two rings of eight taps,
// turned off the axes so that the taps do not line up with the pixel grid.
vec3 blurR(vec2 uv, float r)
{
    vec2 onePixel = 1.0 / resolution;
    vec3 sum = S(uv) * 2.0;
    for (int i = 0; i < 8; ++i) {
        float ang = float(i) * 0.785398 + 0.39;
        vec2 dir = vec2(cos(ang), sin(ang)) * onePixel;
        sum += S(uv + dir * r);
        sum += S(uv + dir * r * 0.5) * 1.5;
    }
    return sum / 22.0;
}

// Cellular distances: nearest and second-nearest feature point, one point
// per unit cell.
vec2 vor(vec2 q)
{
    vec2 base = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 id = base + vec2(float(x), float(y));
            float d = length(q - (id + hash22(id)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// The final composite: the drawing (straight colour and coverage), given the
// framework's volume, mixed with the input o at uv by Mix and returned
// premultiplied; the caller has sampled o already.
vec4 finish(vec3 col, float alpha, vec2 uv, vec4 o)
{
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float al = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * al, al));
}

// ---------------------------------------------------------------- end PIXA helpers

// The star map: twinkling points over the bright picture, a marker box with a
// magnified, tinted view on some tracked blobs, and dashed curved links
// between every pair of them, over the darkened picture.

// MAXB, BLOB_TILE_TEXTURE_SIDE and the drawing's measures (BLOB_MARKER_*,
// BLOB_OUTLINE_PIXELS, BLOB_LINK_*) come as #defines from the C++ side
// (blob/BlobTiles.h), which bins the drawing by the same measures.
uniform vec4 blobBox[ MAXB ];
uniform vec4 blobInfo[ MAXB ];
uniform int blobCount;
// The drawing of the list cut into items in drawing order (blob i's marker,
// then its links to the later blobs j) and binned into square tiles of the
// picture: first one texel per tile (its list's first texel, its length),
// then one for the fragments outside the tiles (its list: every item), then
// the lists' items (i, j; j == i for the marker). Texel k sits at
// column k % BLOB_TILE_TEXTURE_SIDE, row k / BLOB_TILE_TEXTURE_SIDE.
// blobTileGrid: tile side in pixels, tiles across, tiles down, and how many
// of those lie beyond each side of the picture (as far as Inertia shifts
// the point a fragment looks at).
uniform usampler2D blobTiles;
uniform vec4 blobTileGrid;

ivec2 tileTexel(uint k)
{
    const uint side = uint(BLOB_TILE_TEXTURE_SIDE);
    return ivec2(int(k % side), int(k / side));
}

// The head texel (first item, count) of the list for the point uv: that of
// its tile, or beyond the grid (which the shift never reaches) that of every
// item.
uvec2 tileHead(vec2 uv)
{
    ivec2 tile = ivec2(floor(uv * resolution / blobTileGrid.x)) + int(blobTileGrid.w);
    ivec2 tiles = ivec2(blobTileGrid.yz);
    bool onGrid = all(greaterThanEqual(tile, ivec2(0))) && all(lessThan(tile, tiles));
    int head = onGrid ? tile.y * tiles.x + tile.x : tiles.x * tiles.y;
    return texelFetch(blobTiles, tileTexel(uint(head)), 0).rg;
}

// Distance from p to the segment a-b.
float segD(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a;
    vec2 ba = b - a;
    // A segment of zero length is its end point, not a division by zero.
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * h);
}

void main()
{
    SETUP
    float px = PX();
    vec3 col = s * (1.0 - Dim);
    float aa = a;

    // Points: one candidate per square cell of aspect space, kept in the
    // middle 60 % of its cell; it lights up only over a bright picture. Only
    // this cell's point is evaluated, so its glow ends at the cell's border.
    // Strictly below: the hash is exactly 0 in some cells, and Particles 0
    // must show no point at all.
    const float cell = 0.016;
    vec2 cid = floor(P / cell);
    vec3 h = hash32(cid);
    vec2 dp = (cid + 0.2 + 0.6 * h.xy) * cell;
    float Ld = LU(toUV(dp));
    float on = h.z < Particles * smoothstep(0.35, 0.8, Ld) * 1.4 ? 1.0 : 0.0;
    float dd = length(P - dp);
    float tw = 0.6 + 0.4 * sin(time * 3.0 + h.x * 20.0);
    float sp = on * (1.0 - smoothstep(2.0 * px, 3.5 * px, dd) + 0.6 * exp(-dd / (6.0 * px))) * tw;
    vec3 pointColour = h.y < 0.33 ? vec3(1.0, 0.45, 0.7)
                     : h.y < 0.66 ? vec3(0.3, 0.85, 1.0)
                                  : vec3(1.0, 0.7, 0.3);
    col += pointColour * sp;
    aa = max(aa, clamp(sp, 0.0, 1.0));

#ifndef FX_PLAIN
    // Blobs in list order: box, outline, then links to the later blobs, so a
    // later blob's box covers earlier links. Only the items that can touch
    // this fragment's tile are evaluated; the others would leave it as it is.
    // Where no fragment's tile has any, the framework draws this text
    // compiled without them (FX_PLAIN), and where none has a marker, without
    // the markers (FX_LIGHT): a software renderer would run the marker's
    // code, its read of the picture included, for every link.
#ifndef FX_LIGHT
    vec3 boxTint = hueRGB(Hue, 0.8);
    vec3 outlineTint = hueRGB(Hue, 0.4);
#endif
    uvec2 list = tileHead(uv);
    // The lists are made from this frame's list; with no blob, none is drawn.
    uint items = blobCount > 0 ? list.y : 0u;
    for (uint k = 0u; k < items; ++k) {
        uvec2 item = texelFetch(blobTiles, tileTexel(list.x + k), 0).rg;
        int i = int(min(item.x, uint(MAXB - 1)));
        float al = blobInfo[i].x;
        vec2 lo = toP(blobBox[i].xy);
        vec2 hi = toP(blobBox[i].zw);
        vec2 c = (lo + hi) * 0.5;

        if (item.y == item.x) {
#ifndef FX_LIGHT
            // A marker of fixed proportions at the blob's centre, not its box.
            float bs = clamp(BLOB_MARKER_SCALE * min(hi.x - lo.x, hi.y - lo.y), BLOB_MARKER_MIN, BLOB_MARKER_MAX);
            vec2 d = abs(P - c) - vec2(BLOB_MARKER_WIDTH * bs, bs);
            // The id picks the boxed blobs, so the same blobs keep their boxes.
            float pick = hash11(blobInfo[i].y);
            if (pick < Boxes && max(d.x, d.y) < 0.0) {
                vec3 snip = S(toUV(c + (P - c) * 0.6));
                col = mix(col, mix(snip, boxTint * (0.4 + luma(snip)), 0.55), 0.9 * al);
                aa = max(aa, al);
            }
            float ol = 1.0 - smoothstep(0.0, BLOB_OUTLINE_PIXELS * px, abs(max(d.x, d.y)));
            col = mix(col, outlineTint, ol * al * step(pick, Boxes));
#endif
        } else {
            int j = int(min(item.y, uint(MAXB - 1)));
            vec2 c2 = toP((blobBox[j].xy + blobBox[j].zw) * 0.5);
            vec2 chord = c2 - c;
            // Bent through the midpoint pushed to the left of the chord.
            vec2 mid = (c + c2) * 0.5 + BLOB_LINK_BEND * vec2(-chord.y, chord.x);
            vec2 lower = min(min(c, mid), c2) - BLOB_LINK_BOUNDS_PIXELS * px;
            vec2 upper = max(max(c, mid), c2) + BLOB_LINK_BOUNDS_PIXELS * px;
            if (all(greaterThanEqual(P, lower)) && all(lessThanEqual(P, upper))) {
                float sd = min(segD(P, c, mid), segD(P, mid, c2));
                // Dashes of 1/60 of the picture height along the straight chord.
                float dash = step(0.5, fract(dot(P - c, normalize(chord)) * 60.0));
                float lk = (1.0 - smoothstep(0.0, px, sd)) * dash * Links * min(al, blobInfo[j].x);
                col = mix(col, vec3(0.85, 0.9, 1.0), lk);
                aa = max(aa, lk);
            }
        }
    }
#endif

    fragColor = finish(col, aa, uv, s4);
}
