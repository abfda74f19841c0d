// The two drawn page backdrops: a field of lit tiles seen from above with floating cubes and drifting lights,
// and a spotlit emblem. Both are rebuilt every frame from the clock.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Both backdrops are painted into an ImGui draw list, which has no depth test, so what is added
// later covers what came before. The tile field collects tile walls, tile tops and cube faces as
// quads in world space, sorts them from far to near through a camera, then fills them one by one.
// Speckles and shadows follow directly after the tile top they lie on, so nearer quads still cover
// them. The tile layout comes from a fixed hash and is built once; only camera, cubes and lights
// follow the clock. The spotlight uses no camera and stacks flat polygons from back to front.
constexpr uint32_t rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// Colour channels are held to 0..255 and truncated. Alpha is not, so callers must pass 0..255 or
// it is cut when shifted into the top byte.
uint32_t rgba_clamped(float r, float g, float b, int a) {
  auto c = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 255.0f)); };
  return IM_COL32(c(r), c(g), c(b), a);
}

struct Vec3 {
  float x, y, z;
};

// Recolours the vertices added since `start`: from colour a at point p to colour b at point q along the line pq
// (smoothstepped when asked), keeping each vertex's own alpha.
void shade_along(ImDrawList* dl, int start, ImVec2 p, ImVec2 q, uint32_t a, uint32_t b, bool smooth) {
  const float dx = q.x - p.x, dy = q.y - p.y, len2 = dx * dx + dy * dy;
  for (int i = start; i < dl->VtxBuffer.Size; ++i) {
    ImDrawVert& v = dl->VtxBuffer[i];
    // The position along pq: with p=(0,0) and q=(10,0), a vertex at x=2.5 gets t=0.25, or about
    // 0.156 once smoothstepped. A line shorter than 0.03 pixels takes colour b outright, which
    // avoids dividing by almost zero.
    float t = len2 < 0.0009f ? 1.0f : std::clamp(((v.pos.x - p.x) * dx + (v.pos.y - p.y) * dy) / len2, 0.0f, 1.0f);
    if (smooth) t = (3 - 2 * t) * t * t;
    // ImGui's anti-aliased edge vertices carry zero alpha; overwriting it would turn the soft edge
    // solid. The alpha of a and b is therefore ignored.
    uint32_t out = v.col & IM_COL32_A_MASK;
    for (int shift = 0; shift < 24; shift += 8) {
      const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
      out |= static_cast<uint32_t>(static_cast<int>(ca + (cb - ca) * t)) << shift;
    }
    v.col = out;
  }
}

// ---- tile field ----

uint32_t hash16(uint32_t v) {
  // Unsigned multiplication wraps, so a given input has the same result on every run and the tile
  // field never reshuffles between frames.
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v & 0xFFFF;
}
float unit(uint32_t v) { return static_cast<float>(hash16(v)) / 65535.0f; }

// x and z are the tile's centre, width and depth its full extents. It stands on y=0 with its top
// at y=height.
struct TileRecord {
  float x, z, width, depth, height;
  uint32_t seed;
};
constexpr int kTiles = 90;

// Orders the 120 cells of a 12 by 10 grid by a hashed key and keeps the first 90, which leaves 30
// scattered gaps.
struct TileTable {
  TileRecord rows[kTiles];
  TileTable() {
    int cells[120];
    float key[120];
    for (int i = 0; i < 120; ++i) {
      cells[i] = i;
      key[i] = unit(31u * i + 117u);
    }
    // The tie on the cell index gives equal keys a fixed order, which std::sort alone does not
    // promise.
    std::sort(cells, cells + 120, [&](int a, int b) { return key[a] != key[b] ? key[a] < key[b] : a < b; });
    for (int n = 0; n < kTiles; ++n) {
      const int b = cells[n];
      TileRecord& r = rows[n];
      // Column and row are centred on the origin: cell 29 is column 5, row 2, so x = -0.5 * 2.25 =
      // -1.125 and z = -2.5 * 1.72 = -4.3. The pitch exceeds the tile size, so neighbours never
      // touch.
      r.x = (b % 12 - 5.5f) * 2.25f;
      r.z = (b / 12 - 4.5f) * 1.72f;
      r.width = 1.58f;
      r.depth = 1.36f;
      // Different for each cell, so tile_details can also use it to recognise a tile.
      r.seed = 47u * static_cast<uint32_t>(b) + 809u;
      r.height = 3.3f + 8.6f * unit(r.seed);
    }
  }
};

const TileRecord* tile_table() {
  static const TileTable table;
  return table.rows;
}

// A larger depth is farther away. tile is the table index for a tile top and -1 otherwise; side
// marks walls, whose first two corners must be the bottom ones.
struct QuadRecord {
  Vec3 p[4];
  uint32_t color;
  float depth;
  int32_t tile;
  uint8_t side;
};
// Enough for the fullest frame: 90 tiles with a top and at most two walls make 270, and 4 cubes of
// 2 shells with 6 faces add 48, 318 in all. Raise it when adding tiles or cubes, since
// QuadList::add drops the excess silently.
constexpr int kMaxQuads = 320;

// Looks almost straight down at the point (0, 2.6, 0), from D above it and 1.65 to the side. The
// constants 2.6 and 1.65 recur in depth, project and make_camera and must change together.
struct Camera {
  float D, dist, sin_a, cos_a, focal;
  Vec3 eye;
  float x0, y0, w, h;

  // Distance along the view direction, not straight to the eye: the point looked at gives exactly
  // dist, and higher points give less.
  float depth(const Vec3& v) const {
    const float P = v.z * cos_a + v.x * sin_a;
    return dist - P * (1.65f / dist) - (v.y - 2.6f) * (D / dist);
  }
  ImVec2 project(const Vec3& v) const {
    const float P = v.z * cos_a + v.x * sin_a;
    // The floor of 2 keeps points close to or behind the eye from dividing by zero or flipping
    // over.
    const float k = focal / std::max(depth(v), 2.0f);
    return ImVec2(x0 + w / 2 + (v.x * cos_a - v.z * sin_a) * k,
                  y0 + h / 2 - ((v.y - 2.6f) * (1.65f / dist) - P * (D / dist)) * k);
  }
};

Camera make_camera(float t, float x0, float y0, float w, float h) {
  Camera c{};
  const float s = std::clamp(t / 6, 0.0f, 1.0f);
  // Eases D from 31 down to 30 over the first six seconds, a slow approach; at t=3 it is 30.5.
  c.D = 31 - (3 - 2 * s) * s * s;
  c.dist = std::sqrt(c.D * c.D + 1.65f * 1.65f);
  // The yaw sways between -0.01 and 0.06 radians, one cycle taking about 140 seconds.
  const float a = 0.025f + 0.035f * std::sin(0.045f * t);
  c.sin_a = std::sin(a);
  c.cos_a = std::cos(a);
  c.eye = {1.65f * c.sin_a, c.D + 2.6f, 1.65f * c.cos_a};
  // Scaled by height alone, so a wider area shows more at the sides instead of enlarging the
  // scene.
  c.focal = 0.92f * h;
  c.x0 = x0;
  c.y0 = y0;
  c.w = w;
  c.h = h;
  return c;
}

struct QuadList {
  QuadRecord q[kMaxQuads];
  int count = 0;
  void add(const Camera& cam, Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t color, int tile, bool side) {
    if (count >= kMaxQuads) return;
    QuadRecord& r = q[count++];
    r.p[0] = a;
    r.p[1] = b;
    r.p[2] = c;
    r.p[3] = d;
    r.color = color;
    // One key for the whole quad, the mean of its corners, used by the sort in ui_tile_field.
    r.depth = (cam.depth(a) + cam.depth(b) + cam.depth(c) + cam.depth(d)) / 4;
    r.tile = tile;
    r.side = side;
  }
};

// Projects and fills one quad, wound so that the fill is never culled; returns the first vertex it added.
int fill_quad(ImDrawList* dl, const Camera& cam, const Vec3* p, uint32_t color, ImVec2* s) {
  // Done before the early return because the caller reads s even when nothing is filled. s keeps
  // the order of p, whatever the winding below.
  for (int i = 0; i < 4; ++i) s[i] = cam.project(p[i]);
  const int start = dl->VtxBuffer.Size;
  if ((color & IM_COL32_A_MASK) == 0) return start;
  // ImGui expects clockwise points for its soft edges. Screen corners (0,0), (0,10), (10,10) give
  // -100, so the second and fourth points are swapped; a positive value keeps the order.
  const float cross = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[1].y - s[0].y) * (s[2].x - s[0].x);
  const ImVec2 pts[4] = {s[0], cross < 0 ? s[3] : s[1], s[2], cross < 0 ? s[1] : s[3]};
  dl->AddConvexPolyFilled(pts, 4, color);
  return start;
}

void flat_rect(ImDrawList* dl, const Camera& cam, float x0, float z0, float x1, float z1, float y, uint32_t color) {
  const Vec3 p[4] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
  ImVec2 s[4];
  fill_quad(dl, cam, p, color, s);
}

// Speckles on a tile's top and the shadows of taller tiles falling on it.
void tile_details(ImDrawList* dl, const Camera& cam, const TileRecord& T) {
  const float left = T.x - T.width / 2, near = T.z - T.depth / 2;
  for (uint32_t i = 0; i < 24; ++i) {
    const uint32_t g = 173u * i + T.seed;
    // A speckle starts at most 0.92 across and is at most 0.05 wide, so it cannot hang over the
    // tile's edge.
    const float x = left + (0.04f + 0.88f * unit(g + 1)) * T.width;
    const float z = near + (0.04f + 0.88f * unit(g + 2)) * T.depth;
    const float sw = (0.018f + 0.032f * unit(g + 3)) * T.width, sd = (0.018f + 0.032f * unit(g + 4)) * T.depth;
    flat_rect(dl, cam, x, z, x + sw, z + sd, T.height, i % 2 ? rgba(235, 237, 244, 18) : rgba(9, 12, 20, 22));
  }
  int shadows = 0;
  const TileRecord* tiles = tile_table();
  // Stops at four shadows, taken in table order rather than by height, which bounds the work per
  // tile.
  for (int u = 0; u < kTiles && shadows < 4; ++u) {
    const TileRecord& U = tiles[u];
    if (U.seed == T.seed || U.height <= T.height) continue;
    const float d = U.height - T.height;
    // The shadow slides 0.31 in x and -0.17 in z per unit of height difference, matching the light
    // direction in add_cubes. A tile 4 higher shifts its shadow by 1.24 and -0.68.
    const float cx = U.x + 0.31f * d, cz = U.z - 0.17f * d;
    const float x0 = std::max(cx - U.width / 2, left), x1 = std::min(cx + U.width / 2, T.x + T.width / 2);
    const float z0 = std::max(cz - U.depth / 2, near), z1 = std::min(cz + U.depth / 2, T.z + T.depth / 2);
    if (x1 <= x0 || z1 <= z0) continue;
    flat_rect(dl, cam, x0, z0, x1, z1, T.height, rgba(8, 12, 25, 92));
    ++shadows;
  }
}

void add_tiles(QuadList& list, const Camera& cam) {
  const TileRecord* tiles = tile_table();
  for (int i = 0; i < kTiles; ++i) {
    const TileRecord& r = tiles[i];
    const float dist = std::sqrt(r.x * r.x + r.z * r.z);
    // Tiles start to darken 7 units from the centre and reach the full 38% loss at 16.
    const float fade = std::clamp((dist - 7) / 9, 0.0f, 1.0f);
    const float shade = (1 - 0.38f * fade) * (0.66f + 0.39f * unit(r.seed + 5));
    const float glow = std::max(0.0f, 1 - dist / 14);
    const uint32_t top = rgba_clamped(174 * shade, 180 * shade, 195 * shade, 255);
    const uint32_t side_a = rgba_clamped(48 * shade, 53 * shade, 65 * shade + 14 * glow, 255);
    const uint32_t side_b = rgba_clamped(69 * shade, 74 * shade, 87 * shade + 15 * glow, 255);
    const float left = r.x - r.width / 2, right = r.x + r.width / 2, near = r.z - r.depth / 2, far = r.z + r.depth / 2;
    const float H = r.height;
    // Only walls turned towards the eye are added, at most one per axis; a tile whose span
    // contains the eye's x gets neither x wall.
    if (right < cam.eye.x)
      list.add(cam, {right, 0, near}, {right, 0, far}, {right, H, far}, {right, H, near}, side_a, -1, true);
    else if (left > cam.eye.x)
      list.add(cam, {left, 0, far}, {left, 0, near}, {left, H, near}, {left, H, far}, side_b, -1, true);
    if (far < cam.eye.z)
      list.add(cam, {right, 0, far}, {left, 0, far}, {left, H, far}, {right, H, far}, side_b, -1, true);
    else if (near > cam.eye.z)
      list.add(cam, {left, 0, near}, {right, 0, near}, {right, H, near}, {left, H, near}, side_a, -1, true);
    list.add(cam, {left, H, near}, {right, H, near}, {right, H, far}, {left, H, far}, top, i, false);
  }
}

struct Rotation {
  float c1, s1, c2, s2, cp, sp;
  // Three turns in a row, by th1, th2 and phi. Lengths are kept, so the same method serves corners
  // and unit normals.
  Vec3 turn(float u, float v, float w) const {
    const float u2 = c1 * u + s1 * v, v2 = c1 * v - s1 * u;
    const float p = c2 * w + s2 * u2, W = c2 * u2 - s2 * w;
    return {cp * p - sp * v2, sp * p + cp * v2, W};
  }
};

void add_cubes(QuadList& list, const Camera& cam, float t) {
  static const Vec3 kCentres[4] = {{-8.5f, 11.0f, -4.7f}, {7.6f, 11.3f, -4.0f}, {-7.8f, 11.4f, 6.3f}, {-1.0f, 12.1f, -0.3f}};
  // Corner numbers are bits: 4 for +u, 2 for +v, 1 for +w, so corner 5 is (+u, -v, +w). Each row
  // must match the same row of kNormals.
  static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  static const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int j = 0; j < 4; ++j) {
    Vec3 centre = kCentres[j];
    centre.y += 0.25f * std::sin(1.6f * j + 0.5f * t);
    const float E = 1.4f * j, phi = 0.3f * E + 0.11f * t;
    // An outer shell and a smaller inner one whose first turn runs the opposite way. facing and
    // away are alphas: faces turned from the eye are still drawn, only fainter, because the cubes
    // are see-through.
    const struct {
      float half, th1, th2;
      int facing, away;
    } shells[2] = {{1.37f, E + 0.2f * t, E + 0.29f * t, 63, 31}, {0.86f, E - 0.17f * t, E + 0.21f * t, 104, 56}};
    for (const auto& sh : shells) {
      const Rotation rot{std::cos(sh.th1), std::sin(sh.th1), std::cos(sh.th2), std::sin(sh.th2), std::cos(phi), std::sin(phi)};
      Vec3 corner[8];
      for (int c = 0; c < 8; ++c) {
        const Vec3 l = rot.turn(c & 4 ? sh.half : -sh.half, c & 2 ? sh.half : -sh.half, c & 1 ? sh.half : -sh.half);
        corner[c] = {l.x + centre.x, l.y + centre.y, l.z + centre.z};
      }
      for (int f = 0; f < 6; ++f) {
        const Vec3 n = rot.turn(kNormals[f][0], kNormals[f][1], kNormals[f][2]);
        const float light = std::max(0.0f, 0.93f * n.y - 0.31f * n.x + 0.17f * n.z);
        const float toward = (cam.eye.x - centre.x) * n.x + (cam.eye.y - centre.y) * n.y + (cam.eye.z - centre.z) * n.z;
        const uint32_t col =
            rgba_clamped(61 + 62 * light, 71 + 62 * light, 97 + 71 * light, toward > 0 ? sh.facing : sh.away);
        const int* k = kFaces[f];
        list.add(cam, corner[k[0]], corner[k[1]], corner[k[2]], corner[k[3]], col, -1, false);
      }
    }
  }
}

void draw_lights(ImDrawList* dl, const Camera& cam, float t) {
  for (int k = 0; k < 7; ++k) {
    // A step of 0.897 is close to a seventh of a circle, so the lights start evenly spread, then
    // drift apart because each one circles a little faster than the last.
    const float th = (0.033f * k + 0.4f) * t + 0.897f * k, radius = 4 + 0.38f * k;
    const ImVec2 p = cam.project({std::cos(th) * radius, 10.3f + 1.5f * std::sin(1.3f * th), std::sin(th) * radius});
    const bool warm = k == 1 || k == 5;
    // Three stacked circles, wide and faint to small and bright, make a soft glow. Their radii are
    // in pixels and ignore distance.
    dl->AddCircleFilled(p, 7, warm ? rgba(188, 80, 66, 10) : rgba(123, 157, 230, 12), 12);
    dl->AddCircleFilled(p, 3.2f, warm ? rgba(220, 108, 87, 35) : rgba(161, 190, 244, 45), 10);
    dl->AddCircleFilled(p, 1.3f, rgba(225, 228, 242, 130), 8);
  }
}

void vignette(ImDrawList* dl, float x, float y, float w, float h) {
  // Both ends are black, so the gradient changes only the opacity. The bands overlap in the
  // corners, which come out darkest.
  const uint32_t dark = rgba(0, 0, 0, 155), clear = rgba(0, 0, 0, 0);
  const float sx = 0.18f * w, sy = 0.16f * h;
  dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + sx, y + h), dark, clear, clear, dark);
  dl->AddRectFilledMultiColor(ImVec2(x + w - sx, y), ImVec2(x + w, y + h), clear, dark, dark, clear);
  dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + sy), dark, dark, clear, clear);
  dl->AddRectFilledMultiColor(ImVec2(x, y + h - sy), ImVec2(x + w, y + h), clear, clear, dark, dark);
}

// ---- spotlight ----

constexpr float kEmblem[8][2] = {{-0.7277f, -1.07565f}, {0.9277f, -0.92435f}, {1.019f, -0.805f},    {0.841f, 0.975f},
                                 {0.7277f, 1.07565f},   {-0.9277f, 0.92435f}, {-1.019f, 0.805f}, {-0.841f, -0.975f}};

// An inset of 0.025 shrinks the outline to 97.5% about c. Points i and i+4 lie opposite each
// other, which emblem_fill uses for its gradient.
void emblem_points(ImVec2 c, float e, float inset, ImVec2* out) {
  const float s = (1 - inset) * e;
  for (int i = 0; i < 8; ++i) out[i] = ImVec2(c.x + kEmblem[i][0] * s, c.y + kEmblem[i][1] * s);
}

void emblem_fill(ImDrawList* dl, ImVec2 c, float e, float inset, uint32_t a, uint32_t b) {
  ImVec2 p[8];
  emblem_points(c, e, inset, p);
  const int start = dl->VtxBuffer.Size;
  dl->AddConvexPolyFilled(p, 8, a);
  // Runs from the upper left point to the lower right one. Opacity comes from a alone, since
  // shade_along keeps the vertex alpha.
  shade_along(dl, start, p[0], p[4], a, b, false);
}

void emblem_outline(ImDrawList* dl, ImVec2 c, float e, float inset, uint32_t col) {
  ImVec2 p[8];
  emblem_points(c, e, inset, p);
  dl->AddPolyline(p, 8, col, ImDrawFlags_Closed, 1.0f);
}

}  // namespace

void ui_tile_field(ImDrawList* dl, float x, float y, float w, float h, float t) {
  // Written as !(w > 0) so that NaN is turned away as well.
  if (!dl || !(w > 0) || !(h > 0)) return;
  // A NaN time would spread into the depths, and std::sort needs keys that compare consistently.
  if (!std::isfinite(t)) t = 0;
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), rgba(22, 22, 24, 255));
  const Camera cam = make_camera(t, x, y, w, h);
  const ImVec2 floor = cam.project({0, 4, 0});
  for (int n = 8; n >= 1; --n) {
    const float r = (0.032f * n + 0.12f) * h;
    if (r >= 0.5f) dl->AddCircleFilled(floor, r, rgba(29, 45, 102, 5), 32);
  }
  // Static to keep the large array off the stack; it is refilled on each call, so two threads must
  // not draw at once.
  static QuadList list;
  list.count = 0;
  add_tiles(list, cam);
  add_cubes(list, cam, t);
  std::sort(list.q, list.q + list.count, [](const QuadRecord& a, const QuadRecord& b) { return a.depth > b.depth; });
  const TileRecord* tiles = tile_table();
  for (int i = 0; i < list.count; ++i) {
    const QuadRecord& q = list.q[i];
    ImVec2 s[4];
    const int start = fill_quad(dl, cam, q.p, q.color, s);
    if (q.side) {
      // Darkened towards the floor.
      const ImVec2 bottom((s[0].x + s[1].x) / 2, (s[0].y + s[1].y) / 2), top((s[2].x + s[3].x) / 2, (s[2].y + s[3].y) / 2);
      // The bottom colour equals the background fill, so walls seem to fade into the floor.
      shade_along(dl, start, bottom, top, rgba(22, 22, 24, 255), q.color, true);
    } else if (q.tile >= 0) {
      tile_details(dl, cam, tiles[q.tile]);
    }
  }
  draw_lights(dl, cam, t);
  vignette(dl, x, y, w, h);
  dl->PopClipRect();
}

void ui_spotlight(ImDrawList* dl, float x, float y, float w, float h, double t) {
  if (!dl || !(w > 0) || !(h > 0)) return;
  if (!std::isfinite(t)) t = 0;
  // e ends up between 0.322h and 0.42h: at 1600x900 the first term is 448, so the 378 limit wins.
  // At that limit the emblem's half height plus its bobbing stays under half of h.
  const float cx = x + w / 2, e = std::min(0.7f * std::max(0.46f * h, 0.4f * w), 0.42f * h);
  dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + h), rgba(13, 10, 29, 255), rgba(28, 18, 56, 255),
                              rgba(17, 12, 37, 255), rgba(9, 7, 20, 255));
  // Overlapping discs of alpha 4 add up towards the middle. They stay put while the emblem bobs.
  for (int i = 1; i <= 16; ++i) {
    const float r = (0.064f * i + 0.3f) * e;
    if (r >= 0.5f) dl->AddCircleFilled(ImVec2(cx, y + h / 2), r, rgba(84, 64, 166, 4), 64);
  }
  const ImVec2 c(cx, y + h / 2 + 0.017f * h * static_cast<float>(std::sin(0.9 * t)));
  const ImVec2 shadow(c.x + 0.053f * e, c.y - 0.069f * e);
  emblem_fill(dl, shadow, e, 0, rgba(56, 94, 112, 122), rgba(33, 28, 81, 122));
  emblem_outline(dl, shadow, e, 0, rgba(114, 141, 176, 154));
  // Four fills with growing insets leave thin rims of the earlier ones visible, which reads as a
  // bevel; reordering them would hide the inner layers.
  emblem_fill(dl, c, e, 0, rgba(89, 126, 126, 190), rgba(36, 27, 100, 190));
  emblem_fill(dl, c, e, 0.025f, rgba(139, 167, 172, 149), rgba(66, 56, 147, 149));
  emblem_fill(dl, c, e, 0.064f, rgba(34, 53, 76, 220), rgba(23, 17, 61, 220));
  emblem_fill(dl, c, e, 0.095f, rgba(77, 113, 110, 185), rgba(33, 23, 82, 185));
  emblem_outline(dl, c, e, 0, rgba(181, 181, 228, 145));
  emblem_outline(dl, c, e, 0.095f, rgba(149, 161, 201, 92));
  ImVec2 p[8];
  emblem_points(c, e, 0.025f, p);
  for (ImVec2& v : p) v = ImVec2(v.x + 0.5f, v.y + 0.5f);
  // Bright highlights on the top and upper left edges and a violet one along the bottom follow the
  // direction of the fill gradients.
  dl->AddLine(p[0], p[1], rgba(210, 236, 226, 162), 2.0f);
  dl->AddLine(p[7], p[0], rgba(194, 221, 219, 140), 1.7f);
  dl->AddLine(p[4], p[5], rgba(133, 114, 224, 147), 2.0f);
}
