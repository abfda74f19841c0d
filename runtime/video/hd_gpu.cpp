// HD GPU backend: GL entry points, the composing shader, integer textures uploaded by difference, the target,
// timer queries, the verification readback and the GL state kept around every use.
#include "video/hd_gpu.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/base.h"
#include "platform/platform.h"
#include "video/frame_output.h"

// Negative means off. A valid entry number inverts the RGB bits of that entry in each palette
// uploaded afterwards, which gives the readback comparison a difference to find.
int32_t g_hd_gpu_fault_palette_entry = -1;

namespace {

// Every entry point the backend calls; the first block is required, the timer block optional.
struct HdGl {
  // The member order must match kRequiredNames followed by kTimerNames exactly, because gl_load
  // fills this struct as a plain array of pointers.
  decltype(&glGetString) GetString;
  decltype(&glGetIntegerv) GetIntegerv;
  decltype(&glGetBooleanv) GetBooleanv;
  decltype(&glIsEnabled) IsEnabled;
  decltype(&glGetError) GetError;
  decltype(&glEnable) Enable;
  decltype(&glDisable) Disable;
  decltype(&glViewport) Viewport;
  decltype(&glScissor) Scissor;
  decltype(&glColorMask) ColorMask;
  decltype(&glPixelStorei) PixelStorei;
  PFNGLACTIVETEXTUREPROC ActiveTexture;
  decltype(&glGenTextures) GenTextures;
  decltype(&glDeleteTextures) DeleteTextures;
  decltype(&glBindTexture) BindTexture;
  decltype(&glTexParameteri) TexParameteri;
  decltype(&glTexImage2D) TexImage2D;
  decltype(&glTexSubImage2D) TexSubImage2D;
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLBINDFRAGDATALOCATIONPROC BindFragDataLocation;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM2IPROC Uniform2i;
  PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
  PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
  PFNGLBINDVERTEXARRAYPROC BindVertexArray;
  PFNGLBINDBUFFERPROC BindBuffer;
  decltype(&glDrawArrays) DrawArrays;
  // From here on the pointers may be null; they are called only when HdGpu::timestamps is set.
  PFNGLGENQUERIESPROC GenQueries;
  PFNGLDELETEQUERIESPROC DeleteQueries;
  PFNGLQUERYCOUNTERPROC QueryCounter;
  PFNGLGETQUERYOBJECTIVPROC GetQueryObjectiv;
  PFNGLGETQUERYOBJECTUI64VPROC GetQueryObjectui64v;
};

constexpr const char* kRequiredNames[] = {
    "glGetString", "glGetIntegerv", "glGetBooleanv", "glIsEnabled", "glGetError", "glEnable", "glDisable",
    "glViewport", "glScissor", "glColorMask", "glPixelStorei", "glActiveTexture", "glGenTextures",
    "glDeleteTextures", "glBindTexture", "glTexParameteri", "glTexImage2D", "glTexSubImage2D", "glCreateShader",
    "glShaderSource", "glCompileShader", "glGetShaderiv", "glGetShaderInfoLog", "glDeleteShader", "glCreateProgram",
    "glAttachShader", "glLinkProgram", "glBindFragDataLocation", "glGetProgramiv", "glGetProgramInfoLog",
    "glUseProgram", "glDeleteProgram", "glGetUniformLocation", "glUniform1i", "glUniform2i", "glGenVertexArrays",
    "glDeleteVertexArrays", "glBindVertexArray", "glBindBuffer", "glDrawArrays"};
constexpr const char* kTimerNames[] = {"glGenQueries", "glDeleteQueries", "glQueryCounter", "glGetQueryObjectiv",
                                       "glGetQueryObjectui64v"};
constexpr size_t kRequired = sizeof kRequiredNames / sizeof kRequiredNames[0];
constexpr size_t kTimer = sizeof kTimerNames / sizeof kTimerNames[0];
// Catches a member or a name added on one side only. Two swapped entries keep the size equal and
// pass, so the order has to be checked by eye.
static_assert(sizeof(HdGl) == (kRequired + kTimer) * sizeof(void*));

// Needs no vertex buffer: vertex numbers 0, 1 and 2 become (-1,-1), (3,-1) and (-1,3), one
// triangle that covers the whole viewport.
constexpr const char* kVertexShader =
    "#version 130\nvoid main(){vec2 p=vec2((gl_VertexID<<1)&2,gl_VertexID&2);gl_Position=vec4(p*2.0-1.0,0.0,1.0);}\n";

// The composition rule of the frame job, per output pixel (the CPU reference is hd_job_pixel_index).
constexpr const char* kFragmentShader = R"(#version 130
uniform usampler2D rows_tex;
uniform usampler2D spans_tex;
uniform usampler2D patterns_tex;
uniform usampler2D palettes_tex;
uniform usampler2D operators_tex;
uniform ivec2 native_size;
uniform ivec2 output_size;
out vec4 result;

uvec4 fetch4(usampler2D t, uint id) { return texelFetch(t, ivec2(int(id & 1023u), int(id >> 10u)), 0); }
uint fetch1(usampler2D t, uint id) { return texelFetch(t, ivec2(int(id & 1023u), int(id >> 10u)), 0).r; }

// A line record: five texels r0-r4.
struct Line {
  uint x0, active_width, backdrop;                    // r0 (word 0, the line length, is not needed)
  uint fill, shadow_hl, diagnostic, scroll_b;         // r1
  uint width_mask, palette_id, first_a, count_a;      // r2
  uint first_b, count_b, first_sprite, count_sprite;  // r3
  uint operator_base, display;                        // r4
};

Line line_at(uint y) {
  uvec4 r0 = fetch4(rows_tex, 5u * y);
  uvec4 r1 = fetch4(rows_tex, 5u * y + 1u);
  uvec4 r2 = fetch4(rows_tex, 5u * y + 2u);
  uvec4 r3 = fetch4(rows_tex, 5u * y + 3u);
  uvec4 r4 = fetch4(rows_tex, 5u * y + 4u);
  return Line(r0.y, r0.z, r0.w, r1.x, r1.y, r1.z, r1.w, r2.x, r2.y, r2.z, r2.w, r3.x, r3.y, r3.z, r3.w, r4.x, r4.y);
}

// A span record: x, pattern id, shape (count, first pixel, flip), colour (palette base, priority, pixel mask).
uint span_x(uvec4 sp) { return sp.x; }
uint span_pattern(uvec4 sp) { return sp.y; }
uint span_count(uvec4 sp) { return sp.z & 255u; }
uint span_first(uvec4 sp) { return (sp.z >> 8u) & 255u; }
bool span_flip(uvec4 sp) { return ((sp.z >> 16u) & 1u) != 0u; }
uint span_palette_base(uvec4 sp) { return sp.w & 255u; }
uint span_priority(uvec4 sp) { return (sp.w >> 8u) & 1u; }
uint span_mask(uvec4 sp) { return (sp.w >> 16u) & 255u; }

uint nibble(uvec4 sp, uint x) {
  uint q = span_first(sp) + (x - span_x(sp));
  if (span_flip(sp)) q ^= 7u;
  uint row = fetch1(patterns_tex, span_pattern(sp));
  return (row >> (28u - 4u * (q & 7u))) & 15u;
}

// Plane layer at x: (opaque, priority, colour index).
uvec3 plane(uint first, uint count, uint x) {
  if (count == 0u) return uvec3(0u);
  uint lo = 0u;
  uint hi = count;
  for (int i = 0; i < 20 && hi - lo > 1u; ++i) {
    uint mid = (lo + hi) >> 1u;
    if (span_x(fetch4(spans_tex, first + mid)) <= x) lo = mid; else hi = mid;
  }
  uvec4 sp = fetch4(spans_tex, first + lo);
  if (span_x(sp) > x || x - span_x(sp) >= span_count(sp)) return uvec3(0u);
  uint nib = nibble(sp, x);
  return uvec3(nib != 0u ? 1u : 0u, span_priority(sp), span_palette_base(sp) + nib);
}

void main() {
  uint x = uint(int(gl_FragCoord.x) * native_size.x / output_size.x);
  uint y = uint(int(gl_FragCoord.y) * native_size.y / output_size.y);
  Line ln = line_at(y);
  uint c;
  if (x < ln.x0 || x >= ln.x0 + ln.active_width) {
    c = ln.fill;
  } else {
    c = ln.backdrop;
    if (ln.display != 0u) {
      uvec3 a = plane(ln.first_a, ln.count_a, x);
      uvec3 b = plane(ln.first_b, ln.count_b, x);
      bool spr = false;
      bool spri = false;
      uint sidx = 0u;
      uint lo = 0u;
      uint hi = ln.count_sprite;
      for (int i = 0; i < 20 && lo < hi; ++i) {
        uint mid = (lo + hi) >> 1u;
        if (span_x(fetch4(spans_tex, ln.first_sprite + mid)) <= x) lo = mid + 1u; else hi = mid;
      }
      uint n = lo;
      for (int i = 0; i < 15 && n > 0u; ++i) {
        n -= 1u;
        uvec4 sp = fetch4(spans_tex, ln.first_sprite + n);
        if (span_x(sp) + 7u < x) break;
        uint k = x - span_x(sp);
        if (k >= span_count(sp) || ((span_mask(sp) >> k) & 1u) == 0u) continue;
        uint nib = nibble(sp, x);
        if (nib == 0u) continue;
        spr = true;
        spri = span_priority(sp) != 0u;
        sidx = span_palette_base(sp) + nib;
        break;
      }
      bool a_op = a.x != 0u;
      bool b_op = b.x != 0u;
      bool a_hi = a_op && a.y != 0u;
      bool b_hi = b_op && b.y != 0u;
      if (spr && spri) c = sidx;
      else if (a_hi) c = a.z;
      else if (b_hi) c = b.z;
      else if (spr) c = sidx;
      else if (a_op) c = a.z;
      else if (b_op) c = b.z;
      if (ln.shadow_hl != 0u && c < 64u) {
        uint op = fetch1(operators_tex, ln.operator_base + (x >> 3u));
        uint k = x & 7u;
        bool dark = ((op >> k) & 1u) != 0u;
        bool light = ((op >> (8u + k)) & 1u) != 0u;
        bool high = spri || ((op >> (16u + k)) & 1u) != 0u;
        bool normal = a.y != 0u || b.y != 0u;
        uint level = normal ? 1u : 0u;
        if ((spr || dark || light) && (high || !(a_hi || b_hi))) {
          if (dark) level = 0u;
          else if (light) level = normal ? 2u : 1u;
          else level = (high || normal || (sidx & 15u) == 14u) ? 1u : 0u;
        }
        if (level == 0u) c += 64u;
        if (level == 2u) c += 128u;
      }
      if (ln.diagnostic != 0u && c <= 192u && ((x - ln.scroll_b) & ln.width_mask) == 0u) c = (c & 63u) + 64u;
    }
  }
  uint argb = texelFetch(palettes_tex, ivec2(int(c & 255u), int(ln.palette_id)), 0).r;
  result = vec4(float((argb >> 16u) & 255u), float((argb >> 8u) & 255u), float(argb & 255u),
                float(argb >> 24u)) / 255.0;
}
)";

// One integer texture and the CPU copy of everything in it.
struct HdTexture {
  GLuint name;
  // Width and height are in texels, components in 32-bit words per texel. Height stays 0 until
  // gl_texture_reserve has given the texture storage.
  uint32_t width, height, components;
  // Holds width x height x components words and must equal the texture's content after each
  // upload, since the decision to skip a row rests on comparing with it.
  std::vector<uint32_t> shadow;
};
enum HdTextureId { kRowsTex, kSpansTex, kPatternsTex, kPalettesTex, kOperatorsTex, kTextureCount };
// The width 1024 is built into the shader, which splits an id into id & 1023 and id >> 10. The
// palette texture is 256 wide so that each palette id is one row.
constexpr uint32_t kTextureWidths[kTextureCount] = {1024, 1024, 1024, 256, 1024};
constexpr uint32_t kTextureComponents[kTextureCount] = {4, 4, 1, 1, 1};
constexpr const char* kSamplerNames[kTextureCount] = {"rows_tex", "spans_tex", "patterns_tex", "palettes_tex",
                                                      "operators_tex"};

// Timer results arrive some time after the draw, so the slots form a ring and a slot is read again
// only when its turn comes round, 8 draws later.
constexpr uint32_t kTimerSlots = 8;
struct TimerSample {
  // True from a timed draw until its three results have been read; meanwhile the slot's queries
  // must not be issued again.
  bool pending;
  uint64_t serial, upload_bytes, cpu_ticks;
  uint32_t scale, width, height;
};
struct TimingRecord {
  uint64_t serial;
  uint32_t scale, width, height;
  uint64_t upload_ns, draw_ns, upload_bytes, cpu_ticks;
};
// Beyond this number single records are dropped, while the totals in HdGpu go on counting.
constexpr size_t kMaxTimingRecords = 4096;

// GL state touched by the backend, saved before and put back after every use.
struct GlSaved {
  GLint program, active_texture, vertex_array, unpack_buffer;
  GLint viewport[4], scissor[4];
  GLboolean colour_mask[4];
  GLboolean enables[8];
  GLint unpack[6];
  GLint textures[kTextureCount];
};
// Switched off while drawing, because they can alter or drop output pixels: blending mixes, the
// sRGB conversion changes values, scissor and discard lose them. GlSaved::enables uses the same
// order.
constexpr GLenum kEnables[8] = {GL_BLEND,      GL_SCISSOR_TEST, GL_DEPTH_TEST,         GL_STENCIL_TEST,
                                GL_CULL_FACE, GL_DITHER,       GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};
// Entry 0, the alignment, is set to 1 for uploads and the rest to 0; GlSaved::unpack follows this
// order.
constexpr GLenum kUnpack[6] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS,
                               GL_UNPACK_SKIP_ROWS, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};

// Equal to 134,217,728 pixels at 4 bytes each.
constexpr uint64_t kTargetByteCap = 512ull << 20;

}  // namespace

// One backend tied to the renderer and GL context it was created with. Its GL names mean something
// only while that context is current, which draw and destroy both check first.
struct HdGpu {
  SDL_Renderer* renderer;
  SDL_GLContext context;
  // Owned here. hd_gpu_draw hands out this pointer, and a later draw at another size destroys the
  // texture behind it.
  SDL_Texture* target;
  uint32_t target_w, target_h;        // allocated
  // Kept apart from the allocated size so that a target that had to be reduced still matches the
  // next identical request and isn't rebuilt on every frame.
  uint32_t requested_w, requested_h;  // job size x scale
  uint32_t target_scale;
  HdGl gl;
  GLuint program, vertex_array;
  HdTexture tex[kTextureCount];
  // One flag per id, set once its content has been stored. Without it a first pattern equal to the
  // zeroed shadow would count as already present.
  std::vector<uint8_t> pattern_valid, palette_valid;
  std::vector<uint8_t> dirty_rows;  // scratch: dirty texture rows of a table
  bool timestamps;
  // Three timestamps per slot: before the uploads, between uploads and draw, and after the draw.
  GLuint queries[kTimerSlots * 3];
  TimerSample samples[kTimerSlots];
  uint64_t draw_counter;
  // Together with the serial and the colour table below, this tells whether the target already
  // shows the requested picture.
  bool last_ok;
  uint64_t last_serial;
  bool last_model;
  // A copy by value, so a table that the caller changes in place is still seen as different.
  ColorModelTable last_table;
  // Once set it stays set: hd_gpu_draw refuses further work until the backend is destroyed and
  // created anew.
  bool fallback;
  GLint max_texture;
  // upload_bytes is the sum of source_bytes (patterns and palettes) and job_bytes (rows, spans and
  // operators).
  uint64_t frames, upload_bytes, source_bytes, job_bytes, gpu_samples, gpu_upload_ns, gpu_draw_ns, cpu_ticks;
  uint64_t frame_upload_bytes;
  std::vector<TimingRecord> timings;
  bool timings_on;
  std::vector<uint32_t> reference, readback;
};

namespace {

// Fails on the first missing required entry point. A missing timer function only clears *timers,
// and drawing works without it.
bool gl_load(HdGl* gl, bool* timers) {
  void** slots = reinterpret_cast<void**>(gl);
  for (size_t i = 0; i < kRequired; ++i)
    if (!(slots[i] = SDL_GL_GetProcAddress(kRequiredNames[i]))) return false;
  *timers = true;
  for (size_t i = 0; i < kTimer; ++i)
    if (!(slots[kRequired + i] = SDL_GL_GetProcAddress(kTimerNames[i]))) *timers = false;
  return true;
}

// Saves the state and also sets a known one: listed features off, no unpack buffer, tight packing,
// all colour channels writable, unit 0 active. Each call needs a matching gl_restore_state.
void gl_save_state(const HdGl& gl, GlSaved* s) {
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertex_array);
  gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  gl.GetIntegerv(GL_VIEWPORT, s->viewport);
  gl.GetIntegerv(GL_SCISSOR_BOX, s->scissor);
  gl.GetBooleanv(GL_COLOR_WRITEMASK, s->colour_mask);
  for (int i = 0; i < 8; ++i) {
    s->enables[i] = gl.IsEnabled(kEnables[i]);
    gl.Disable(kEnables[i]);
  }
  for (int i = 0; i < 6; ++i) gl.GetIntegerv(kUnpack[i], &s->unpack[i]);
  for (uint32_t u = 0; u < kTextureCount; ++u) {
    // The binding query answers for the active unit only, so each unit has to be selected before
    // it is asked.
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s->textures[u]);
  }
  gl.ActiveTexture(GL_TEXTURE0);
  // With an unpack buffer bound, GL would read the upload pointers as offsets into that buffer
  // instead of as memory addresses.
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 1; i < 6; ++i) gl.PixelStorei(kUnpack[i], 0);
}

void gl_restore_state(const HdGl& gl, const GlSaved& s) {
  for (uint32_t u = 0; u < kTextureCount; ++u) {
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.textures[u]));
  }
  // Has to follow the loop above, which leaves the last sampler unit active.
  gl.ActiveTexture(static_cast<GLenum>(s.active_texture));
  gl.UseProgram(static_cast<GLuint>(s.program));
  gl.BindVertexArray(static_cast<GLuint>(s.vertex_array));
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buffer));
  gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  gl.Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  gl.ColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
  for (int i = 0; i < 8; ++i) {
    if (s.enables[i])
      gl.Enable(kEnables[i]);
    else
      gl.Disable(kEnables[i]);
  }
  for (int i = 0; i < 6; ++i) gl.PixelStorei(kUnpack[i], s.unpack[i]);
}

// Returns 0 after logging the compiler's message. On success the caller owns the shader and
// deletes it once the program is linked.
GLuint gl_compile_shader(const HdGl& gl, GLenum kind, const char* source) {
  const GLuint sh = gl.CreateShader(kind);
  if (!sh) return 0;
  gl.ShaderSource(sh, 1, &source, nullptr);
  gl.CompileShader(sh);
  GLint ok = 0;
  gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
    std::fprintf(stderr, "[HD_GPU] shader failed: %s\n", log);
    gl.DeleteShader(sh);
    return 0;
  }
  return sh;
}

// The integer formats pass the 32-bit words through unconverted, as the shader's usampler2D needs.
GLenum texel_format(uint32_t components) { return components == 4 ? GL_RGBA_INTEGER : GL_RED_INTEGER; }
GLint internal_format(uint32_t components) { return components == 4 ? GL_RGBA32UI : GL_R32UI; }

// (Re)allocates the texture for `texels` when missing or too small; false when the size is beyond the limits.
bool gl_texture_reserve(HdGpu* g, HdTexture* t, uint32_t texels) {
  // Rounds up to whole rows and then to a power of two: 3000 texels at width 1024 need 3 rows and
  // get 4, which leaves room for growth.
  uint32_t rows = (texels + t->width - 1) / t->width;
  uint32_t height = 1;
  while (height < rows) height <<= 1;
  // A name alone isn't enough: hd_gpu_create generates names without storage, and height 0 marks
  // that state.
  if (t->name && t->height != 0 && t->height >= height) return true;
  if (t->width > static_cast<uint32_t>(g->max_texture) || height > static_cast<uint32_t>(g->max_texture) ||
      t->components < 1 || t->components > 4 ||
      static_cast<uint64_t>(t->width) * height * t->components > 16777216ull)
    return false;
  const HdGl& gl = g->gl;
  // Growing discards the old content. The zeroed shadow is also the initial texture data, so both
  // agree again, and gl_upload_changed then sends the rows that differ from zero. The pattern and
  // palette tables ask for a constant size and so never lose stored rows here.
  t->shadow.assign(static_cast<size_t>(t->width) * height * t->components, 0);
  if (!t->name) gl.GenTextures(1, &t->name);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, t->name);
  // Integer textures can't be filtered, and the default minifying filter expects mipmaps, which
  // are never made; with either the texture would be incomplete.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format(t->components), static_cast<GLsizei>(t->width),
                static_cast<GLsizei>(height), 0, texel_format(t->components), GL_UNSIGNED_INT, t->shadow.data());
  t->height = height;
  return true;
}

// Rows [first, first + count) of the texture from its shadow.
uint64_t gl_texture_upload(HdGpu* g, HdTexture* t, uint32_t first, uint32_t count) {
  const HdGl& gl = g->gl;
  const size_t row_words = static_cast<size_t>(t->width) * t->components;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, t->name);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first), static_cast<GLsizei>(t->width),
                   static_cast<GLsizei>(count), texel_format(t->components), GL_UNSIGNED_INT,
                   t->shadow.data() + first * row_words);
  return static_cast<uint64_t>(count) * row_words * 4;
}

// Uploads each run of rows flagged in dirty; returns the bytes.
uint64_t upload_dirty_runs(HdGpu* g, HdTexture* t, const uint8_t* dirty, uint32_t rows) {
  uint64_t bytes = 0;
  for (uint32_t r = 0; r < rows;) {
    if (!dirty[r]) {
      ++r;
      continue;
    }
    uint32_t end = r;
    while (end < rows && dirty[end]) ++end;
    bytes += gl_texture_upload(g, t, r, end - r);
    r = end;
  }
  return bytes;
}

// Job data into a texture: rows that differ from the shadow are copied into it and uploaded run by run.
bool gl_upload_changed(HdGpu* g, HdTexture* t, const void* data, uint32_t words) {
  const auto* in = static_cast<const uint8_t*>(data);
  const uint32_t texels = words / t->components;
  // Reserves at least one texel, so a job without spans still leaves a complete texture to bind.
  if (!gl_texture_reserve(g, t, texels ? texels : 1)) return false;
  const size_t row_words = static_cast<size_t>(t->width) * t->components;
  const uint32_t rows = static_cast<uint32_t>((words + row_words - 1) / row_words);
  g->dirty_rows.assign(rows, 0);
  for (uint32_t r = 0; r < rows; ++r) {
    const size_t at = r * row_words;
    // The last row may be partly filled: 4480 words in rows of 4096 give 2 rows, the second with
    // 384 words. The words after them keep older data in shadow and texture alike, so the two
    // still match.
    const size_t n = words - at < row_words ? words - at : row_words;
    if (std::memcmp(t->shadow.data() + at, in + at * 4, n * 4) != 0) {
      std::memcpy(t->shadow.data() + at, in + at * 4, n * 4);
      g->dirty_rows[r] = 1;
    }
  }
  const uint64_t bytes = upload_dirty_runs(g, t, g->dirty_rows.data(), rows);
  g->upload_bytes += bytes;
  g->job_bytes += bytes;
  g->frame_upload_bytes += bytes;
  return true;
}

// Patterns and palettes first used by the job, stored when their content is new to the texture.
bool gpu_upload_tables(HdGpu* g, const HdFrameJob* job, const ColorModelTable* table) {
  HdTexture& pt = g->tex[kPatternsTex];
  HdTexture& lt = g->tex[kPalettesTex];
  if (!gl_texture_reserve(g, &pt, kHdPatternIds) || !gl_texture_reserve(g, &lt, kHdPaletteIds * kHdPaletteWords))
    return false;
  uint64_t bytes = 0;
  g->dirty_rows.assign(pt.height, 0);
  for (uint32_t i = 0; i < job->changed_pattern_count; ++i) {
    const uint32_t id = job->changed_patterns[i];
    // Checked before the id is used as an index. Leaving here can strand shadow rows that were
    // changed but not uploaded; hd_gpu_draw answers with the fallback, so the texture isn't drawn
    // from again.
    if (id >= kHdPatternIds) return false;
    const uint32_t row = job->patterns[id];
    if (g->pattern_valid[id] && pt.shadow[id] == row) continue;
    pt.shadow[id] = row;
    g->pattern_valid[id] = 1;
    // Each pattern row is one texel, so id 5000 lies in texture row 4 and the whole of that row is
    // sent.
    g->dirty_rows[id / pt.width] = 1;
  }
  bytes += upload_dirty_runs(g, &pt, g->dirty_rows.data(), pt.height);
  g->dirty_rows.assign(lt.height, 0);
  uint32_t mapped[kHdPaletteWords];
  for (uint32_t i = 0; i < job->changed_palette_count; ++i) {
    const uint32_t id = job->changed_palettes[i];
    if (id >= kHdPaletteIds) return false;
    const uint32_t* src = job->palettes + id * kHdPaletteWords;
    // The colour model is applied to the palette entries rather than to pixels, which leaves the
    // shader with a plain lookup.
    if (table) {
      color_model_remap_row(table, src, mapped, kHdPaletteWords);
    } else {
      std::memcpy(mapped, src, sizeof mapped);
    }
    // Applied after the colour model and to the uploaded copy only, so the CPU reference, built
    // from the job's own palettes, keeps the right colour. Alpha is untouched.
    if (g_hd_gpu_fault_palette_entry >= 0 && g_hd_gpu_fault_palette_entry < static_cast<int32_t>(kHdPaletteWords))
      mapped[g_hd_gpu_fault_palette_entry] ^= 0x00FFFFFFu;
    uint32_t* dst = lt.shadow.data() + id * kHdPaletteWords;
    if (g->palette_valid[id] && std::memcmp(dst, mapped, sizeof mapped) == 0) continue;
    std::memcpy(dst, mapped, sizeof mapped);
    g->palette_valid[id] = 1;
    // A palette fills exactly one texture row, so its id is also the row number.
    g->dirty_rows[id] = 1;
  }
  bytes += upload_dirty_runs(g, &lt, g->dirty_rows.data(), lt.height);
  g->upload_bytes += bytes;
  g->source_bytes += bytes;
  g->frame_upload_bytes += bytes;
  return true;
}

// Never waits for the GPU: when the results aren't ready the slot stays pending and is asked again
// later.
void gl_timer_collect(HdGpu* g, uint32_t slot) {
  TimerSample& s = g->samples[slot];
  if (!g->timestamps || !s.pending) return;
  const HdGl& gl = g->gl;
  GLint available = 0;
  // The third timestamp is issued last, so once it is available the two before it are too.
  gl.GetQueryObjectiv(g->queries[slot * 3 + 2], GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available) return;
  GLuint64 t[3] = {};
  for (int i = 0; i < 3; ++i) gl.GetQueryObjectui64v(g->queries[slot * 3 + i], GL_QUERY_RESULT, &t[i]);
  s.pending = false;
  // Timestamps out of order would make the unsigned differences below wrap to huge values, so such
  // a sample is dropped.
  if (!(t[0] <= t[1] && t[1] <= t[2])) return;
  ++g->gpu_samples;
  g->gpu_upload_ns += t[1] - t[0];
  g->gpu_draw_ns += t[2] - t[1];
  if (g->timings_on && g->timings.size() < kMaxTimingRecords)
    g->timings.push_back({s.serial, s.scale, s.width, s.height, t[1] - t[0], t[2] - t[1], s.upload_bytes,
                          s.cpu_ticks});
}

// Releases only the SDL target and the memory. GL names must be deleted before this, while their
// context is current, as hd_gpu_destroy does.
void gpu_free(HdGpu* g) {
  if (!g) return;
  if (g->target) SDL_DestroyTexture(g->target);
  delete g;
}

// A target of the job size x scale, halved as needed; false when not even 1 x 1 could be made.
bool ensure_target(HdGpu* g, uint32_t want_w, uint32_t want_h, uint32_t scale) {
  if (g->target && g->requested_w == want_w && g->requested_h == want_h) return true;
  uint32_t w = 0, h = 0;
  hd_gpu_fit_target(want_w, want_h, static_cast<uint32_t>(g->max_texture), &w, &h);
  SDL_Texture* t = nullptr;
  for (;;) {
    // Creation can fail below the size limits, for instance for lack of memory, so each failure
    // halves both sides, rounding up so that neither reaches 0.
    t = SDL_CreateTexture(g->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, static_cast<int>(w),
                          static_cast<int>(h));
    if (t || (w == 1 && h == 1)) break;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  if (!t) return false;
  // Without blending a copy replaces what lies beneath instead of mixing with it.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
  // The old target goes only after the new one exists, so a failed attempt leaves the previous
  // texture and its sizes in place.
  if (g->target) SDL_DestroyTexture(g->target);
  g->target = t;
  g->target_w = w;
  g->target_h = h;
  g->requested_w = want_w;
  g->requested_h = want_h;
  g->target_scale = scale;
  // The new target has no picture yet; without this a repeated serial would return it undrawn.
  g->last_ok = false;
  const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
  std::fprintf(stderr, "[HD_GPU] target requested=%ux%u allocated=%ux%u scale=%u bytes=%llu admitted=%s\n", want_w,
               want_h, w, h, scale, static_cast<unsigned long long>(bytes),
               w == want_w && h == want_h ? "full" : "reduced");
  return true;
}

// Compares the whole table byte by byte. No table matches only a last draw that had none either.
bool same_model(const HdGpu* g, const ColorModelTable* table) {
  if (!table) return !g->last_model;
  return g->last_model && std::memcmp(&g->last_table, table, sizeof *table) == 0;
}

}  // namespace

// Halves both sides until the texture limit and the byte cap are met. With a limit of 16384,
// 20480x14336 becomes 10240x7168, which takes 293,601,280 bytes and fits. The 64-bit arithmetic
// keeps the product from wrapping, and a zero side counts as 1.
void hd_gpu_fit_target(uint32_t want_w, uint32_t want_h, uint32_t max_texture, uint32_t* w, uint32_t* h) {
  uint64_t tw = want_w ? want_w : 1, th = want_h ? want_h : 1;
  while (tw > max_texture || th > max_texture || tw * th * 4 > kTargetByteCap) {
    if (tw == 1 && th == 1) break;
    tw = (tw + 1) / 2;
    th = (th + 1) / 2;
  }
  *w = static_cast<uint32_t>(tw);
  *h = static_cast<uint32_t>(th);
}

// Returns null when the renderer isn't SDL's OpenGL one with render targets, or when GL lacks
// something the backend needs. The caller owns the result and releases it with hd_gpu_destroy.
HdGpu* hd_gpu_create(SDL_Renderer* renderer, SDL_Texture* texture) {
  SDL_RendererInfo info{};
  if (!renderer || !texture || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::strcmp(info.name, "opengl") != 0 || !(info.flags & SDL_RENDERER_TARGETTEXTURE))
    return nullptr;
  // Binding through SDL makes the renderer's context current, which the function lookup and the
  // stored context below depend on.
  if (SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) return nullptr;
  SDL_GL_UnbindTexture(texture);

  // Value initialisation zeroes the plain members, so the later checks for missing names, targets
  // and counters start from a defined state.
  auto g = std::make_unique<HdGpu>();
  g->renderer = renderer;
  bool timers = false;
  if (!gl_load(&g->gl, &timers)) return nullptr;
  g->context = SDL_GL_GetCurrentContext();
  const HdGl& gl = g->gl;
  const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
  int major = 0, minor = 0;
  // The shaders are written in GLSL 1.30, which comes with GL 3.0. A version string that doesn't
  // start with a number is refused as well.
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) return nullptr;
  GLint units = 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &g->max_texture);
  gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  // The data textures are 1024 texels wide, and the fragment shader samples five textures at once.
  if (g->max_texture < 1024 || units <= 4) return nullptr;

  GlSaved saved{};
  gl_save_state(gl, &saved);
  const GLuint vs = gl_compile_shader(gl, GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = vs ? gl_compile_shader(gl, GL_FRAGMENT_SHADER, kFragmentShader) : 0;
  if (vs && fs) {
    g->program = gl.CreateProgram();
    gl.AttachShader(g->program, vs);
    gl.AttachShader(g->program, fs);
    // Output locations take effect at link time, so this has to come before LinkProgram.
    gl.BindFragDataLocation(g->program, 0, "result");
    gl.LinkProgram(g->program);
    GLint ok = 0;
    gl.GetProgramiv(g->program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl.GetProgramInfoLog(g->program, sizeof log, nullptr, log);
      std::fprintf(stderr, "[HD_GPU] link failed: %s\n", log);
      gl.DeleteProgram(g->program);
      g->program = 0;
    }
  }
  // After linking the shader objects are no longer needed on their own; GL keeps attached ones
  // until the program goes.
  if (vs) gl.DeleteShader(vs);
  if (fs) gl.DeleteShader(fs);
  if (g->program) {
    for (uint32_t i = 0; i < kTextureCount; ++i) {
      g->tex[i].width = kTextureWidths[i];
      g->tex[i].components = kTextureComponents[i];
      gl.GenTextures(1, &g->tex[i].name);
      g->tex[i].height = 0;
    }
    gl.GenVertexArrays(1, &g->vertex_array);
  }
  gl_restore_state(gl, saved);
  if (!g->program) return nullptr;  // storage of the textures comes with their first reserve

  // A non-null function pointer doesn't prove support, so the version (core since 3.3) or the
  // extension is asked for too.
  const bool timer_version = major > 3 || (major == 3 && minor >= 3) || SDL_GL_ExtensionSupported("GL_ARB_timer_query");
  g->timestamps = timers && timer_version;
  if (g->timestamps) gl.GenQueries(kTimerSlots * 3, g->queries);
  g->timings_on = env_present("GENESIS_HD_TIMINGS");
  // Reserved up front, so that adding a record doesn't reallocate in the middle of a frame.
  if (g->timings_on) g->timings.reserve(kMaxTimingRecords);
  g->pattern_valid.assign(kHdPatternIds, 0);
  g->palette_valid.assign(kHdPaletteIds, 0);
  std::fprintf(stderr, "[HD_GPU] backend=opengl version=%s max_texture=%u timestamps=%d\n", version,
               static_cast<unsigned>(g->max_texture), g->timestamps ? 1 : 0);
  return g.release();
}

// Checks the sizes, offsets and ids that the shader and the CPU reference use without checks of
// their own. Returns 1 for a usable job, 0 otherwise.
int hd_job_validate(const HdFrameJob* job) {
  if (!job || !job->valid || job->width < 1 || job->width > 512 || job->height < 1 || job->height > kHdMaxLines ||
      job->span_lines != job->height || job->span_count > kHdMaxSpans || job->changed_pattern_count > kHdPatternIds ||
      job->changed_palette_count > kHdPaletteIds)
    return 0;
  const uint32_t w = job->width;
  for (uint32_t y = 0; y < job->height; ++y) {
    const uint32_t* r = job->lines + y * kHdLineWords;
    // Written as subtractions so that large values can't wrap past the test. The operator base
    // must leave one word per 8 pixels: 40 words for a line of 320.
    if (r[kHdLength] != w || r[kHdX0] > w || w - r[kHdX0] < r[kHdActiveWidth] || r[kHdPaletteId] >= kHdPaletteIds ||
        r[kHdBackdrop] > 255 || r[kHdFill] > 255 || r[kHdOperatorBase] > kHdMaxLines * kHdOperatorWords - (w + 7) / 8)
      return 0;
    // Relies on each count word directly following its first-span word in the line record. An
    // empty layer may start at span_count itself.
    for (uint32_t first : {kHdFirstA, kHdFirstB, kHdFirstSprite})
      if (r[first] > job->span_count || r[first + 1] > job->span_count - r[first]) return 0;
  }
  for (uint32_t i = 0; i < job->span_count; ++i) {
    const HdSpan& s = job->spans[i];
    // A span stays inside one 8-pixel pattern row and inside the line. A base of at most 240 keeps
    // base + 15 within the 256 palette entries.
    if (s.count() < 1 || s.count() > 8 || s.first() + s.count() > 8 || s.pattern >= kHdPatternIds || s.x >= w ||
        w - s.x < s.count() || s.palette_base() > 240)
      return 0;
  }
  return 1;
}

// Returns the target holding the composed frame, or null when the caller has to show the native
// picture. A refused job, a failed target creation or a failed switch to it leaves the backend
// usable; a changed context or an upload, draw or restore failure ends its use for good.
SDL_Texture* hd_gpu_draw(HdGpu* g, const HdFrameJob* job, uint32_t scale, const ColorModelTable* table) {
  if (!g || g->fallback || scale < 1 || scale > 64 || !hd_job_validate(job)) return nullptr;
  // GL names belong to one context; used in another they could refer to nothing or to foreign
  // objects.
  if (SDL_GL_GetCurrentContext() != g->context) {
    g->fallback = true;
    std::fputs("[HD_GPU] context changed; native fallback\n", stderr);
    return nullptr;
  }
  if (!ensure_target(g, job->width * scale, job->height * scale, scale)) return nullptr;
  // A repeated frame with the same colours costs no GL work and isn't counted in frames.
  if (g->last_ok && g->last_serial == job->serial && same_model(g, table)) return g->target;

  const uint64_t start = SDL_GetPerformanceCounter();
  SDL_Texture* previous = SDL_GetRenderTarget(g->renderer);
  if (SDL_SetRenderTarget(g->renderer, g->target) != 0) return nullptr;
  // SDL queues its drawing. The queue has to run before the direct GL calls below, or it would
  // execute later and in the wrong order.
  if (SDL_RenderFlush(g->renderer) != 0) {
    SDL_SetRenderTarget(g->renderer, previous);
    return nullptr;
  }
  const HdGl& gl = g->gl;
  const uint32_t slot = static_cast<uint32_t>(g->draw_counter++ % kTimerSlots);
  gl_timer_collect(g, slot);
  // If the GPU still hasn't delivered this slot's older results, the draw goes untimed rather than
  // overwrite them or wait.
  const bool timed = g->timestamps && !g->samples[slot].pending;
  // Empties errors left by earlier GL users, so that the check after the draw reports only this
  // backend's own.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  if (timed) gl.QueryCounter(g->queries[slot * 3], GL_TIMESTAMP);

  GlSaved saved{};
  gl_save_state(gl, &saved);
  g->frame_upload_bytes = 0;
  // The chain stops at the first failure. Every step updates its shadow first, so only rows that
  // changed since the last draw travel to the GPU.
  const bool uploaded = gl_upload_changed(g, &g->tex[kRowsTex], job->lines, job->height * kHdLineWords) &&
                        gl_upload_changed(g, &g->tex[kSpansTex], job->spans, job->span_count * 4) &&
                        gl_upload_changed(g, &g->tex[kOperatorsTex], job->operators, job->height * kHdOperatorWords) &&
                        gpu_upload_tables(g, job, table);
  GLenum error = GL_NO_ERROR;
  if (uploaded) {
    if (timed) gl.QueryCounter(g->queries[slot * 3 + 1], GL_TIMESTAMP);
    gl.UseProgram(g->program);
    gl.BindVertexArray(g->vertex_array);
    for (uint32_t u = 0; u < kTextureCount; ++u) {
      gl.ActiveTexture(GL_TEXTURE0 + u);
      gl.BindTexture(GL_TEXTURE_2D, g->tex[u].name);
      gl.Uniform1i(gl.GetUniformLocation(g->program, kSamplerNames[u]), static_cast<GLint>(u));
    }
    gl.Uniform2i(gl.GetUniformLocation(g->program, "native_size"), static_cast<GLint>(job->width),
                 static_cast<GLint>(job->height));
    // Uses the allocated size, not the requested one, so a reduced target still shows the whole
    // frame.
    gl.Uniform2i(gl.GetUniformLocation(g->program, "output_size"), static_cast<GLint>(g->target_w),
                 static_cast<GLint>(g->target_h));
    gl.Viewport(0, 0, static_cast<GLsizei>(g->target_w), static_cast<GLsizei>(g->target_h));
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    if (timed) gl.QueryCounter(g->queries[slot * 3 + 2], GL_TIMESTAMP);
    error = gl.GetError();
    if (error != GL_NO_ERROR) std::fprintf(stderr, "[HD_GPU] draw error=0x%x; native fallback\n", error);
  }
  // Runs after a failed upload as well, since SDL goes on using this context and expects the state
  // it left.
  gl_restore_state(gl, saved);
  const bool restored = SDL_SetRenderTarget(g->renderer, previous) == 0;
  const uint64_t ticks = SDL_GetPerformanceCounter() - start;
  g->cpu_ticks += ticks;
  // A failure here may leave textures and shadows out of step or the wrong render target active,
  // so the fallback is permanent.
  if (!uploaded || error != GL_NO_ERROR || !restored) {
    if (!uploaded) std::fputs("[HD_GPU] upload failed; native fallback\n", stderr);
    g->fallback = true;
    g->last_ok = false;
    return nullptr;
  }
  g->last_ok = true;
  g->last_serial = job->serial;
  g->last_model = table != nullptr;
  if (table) g->last_table = *table;
  ++g->frames;
  if (timed)
    g->samples[slot] = {true, job->serial, g->frame_upload_bytes, ticks, scale, g->target_w, g->target_h};
  // Comes after the frame counter has moved, so the first drawn frame is number 1 for
  // GENESIS_HD_VERIFY_AT.
  hd_gpu_verify(g, job, table);
  return g->target;
}

// Composes the job on the CPU, reads the target back and compares each output pixel. True means
// the comparison took place, not that the pictures agree; that is in mismatches.
bool hd_gpu_compare(HdGpu* g, const HdFrameJob* job, const ColorModelTable* table, HdVerifyResult* out,
                    std::vector<uint32_t>* readback) {
  if (!g || !g->target || !job) return false;
  const uint32_t w = job->width, h = job->height, tw = g->target_w, th = g->target_h;
  g->reference.resize(static_cast<size_t>(w) * h);
  if (!hd_job_compose_reference(job, g->reference.data(), w)) return false;
  // The reference is remapped after composing, while the GPU got its palettes already remapped;
  // both ways must give the same colours.
  if (table) color_model_remap_row(table, g->reference.data(), g->reference.data(), w * h);
  std::vector<uint32_t>& back = readback ? *readback : g->readback;
  back.resize(static_cast<size_t>(tw) * th);
  SDL_Texture* previous = SDL_GetRenderTarget(g->renderer);
  if (SDL_SetRenderTarget(g->renderer, g->target) != 0) return false;
  const int read = SDL_RenderReadPixels(g->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, back.data(),
                                        static_cast<int>(tw * 4));
  // The previous target is put back before the read result is tested, so a failed read doesn't
  // leave SDL drawing into ours.
  SDL_SetRenderTarget(g->renderer, previous);
  if (read != 0) return false;
  *out = HdVerifyResult{tw, th, static_cast<uint64_t>(tw) * th, 0, 0, 0, 0, 0};
  for (uint32_t y = 0; y < th; ++y) {
    const uint32_t* ref = g->reference.data() + static_cast<size_t>(y) * h / th * w;
    const uint32_t* got = back.data() + static_cast<size_t>(y) * tw;
    for (uint32_t x = 0; x < tw; ++x) {
      const uint32_t expected = ref[static_cast<uint64_t>(x) * w / tw];
      if (got[x] == expected) continue;
      // Every difference is counted, but the position and colours are kept for the first one only.
      if (out->mismatches++ == 0) {
        out->first_x = x;
        out->first_y = y;
        out->expected = expected;
        out->actual = got[x];
      }
    }
  }
  return true;
}

void hd_gpu_verify(HdGpu* g, const HdFrameJob* job, const ColorModelTable* table) {
  const char* at = env_value("GENESIS_HD_VERIFY_AT");
  if (!at || !*at) return;
  char* end = nullptr;
  const unsigned long long frame = std::strtoull(at, &end, 10);
  // strtoull would accept leading blanks and a sign, hence the test of the first character;
  // trailing text is refused too.
  if (*end != '\0' || at[0] < '0' || at[0] > '9' || frame != g->frames) return;
  HdVerifyResult r{};
  if (!hd_gpu_compare(g, job, table, &r, &g->readback)) {
    std::fputs("[HD_VERIFY] failed to obtain qualification readback\n", stderr);
    return;
  }
  std::fprintf(stderr,
               "[HD_VERIFY] frame=%llu serial=%llu output=%ux%u pixels=%llu mismatches=%llu first=%u,%u "
               "expected=%08x actual=%08x\n",
               frame, static_cast<unsigned long long>(job->serial), r.output_w, r.output_h,
               static_cast<unsigned long long>(r.pixels), static_cast<unsigned long long>(r.mismatches), r.first_x,
               r.first_y, r.expected, r.actual);
  const char* capture = env_value("GENESIS_HD_CAPTURE");
  // The picture is written whether or not differences were found.
  if (capture && *capture) {
    const bool ok = present_png_file(capture, g->readback.data(), static_cast<int32_t>(r.output_w),
                                     static_cast<int32_t>(r.output_h), static_cast<int32_t>(r.output_w)) == 0;
    if (!ok) std::fputs("[HD_VERIFY] failed to obtain qualification readback\n", stderr);
  }
}

// Collects the timer results that are ready, deletes the GL objects, writes the timing table,
// prints the totals and frees the rest. Null is allowed.
void hd_gpu_destroy(HdGpu* g) {
  if (!g) return;
  const HdGl& gl = g->gl;
  // With another context current the names are left alone, because the same numbers there may
  // belong to someone else.
  if (SDL_GL_GetCurrentContext() == g->context) {
    for (uint32_t s = 0; s < kTimerSlots; ++s) gl_timer_collect(g, s);
    if (g->timestamps) gl.DeleteQueries(kTimerSlots * 3, g->queries);
    for (HdTexture& t : g->tex)
      if (t.name) gl.DeleteTextures(1, &t.name);
    if (g->vertex_array) gl.DeleteVertexArrays(1, &g->vertex_array);
    if (g->program) gl.DeleteProgram(g->program);
  }
  const char* path = env_value("GENESIS_HD_TIMINGS");
  // The variable only had to be present at creation to start recording; the file needs a non-empty
  // path and at least one record.
  if (path && *path && !g->timings.empty()) {
    // Made in memory, then replaces the file whole.
    std::string csv = "frame,scale,width,height,gpu_upload_ns,gpu_draw_ns,upload_bytes,cpu_prepare_ticks\n";
    for (const TimingRecord& t : g->timings)
      csv += text_printf("%llu,%u,%u,%u,%llu,%llu,%llu,%llu\n", static_cast<unsigned long long>(t.serial), t.scale,
                         t.width, t.height, static_cast<unsigned long long>(t.upload_ns),
                         static_cast<unsigned long long>(t.draw_ns), static_cast<unsigned long long>(t.upload_bytes),
                         static_cast<unsigned long long>(t.cpu_ticks));
    if (write_file_whole(path, csv.data(), csv.size()) != 0)
      std::fprintf(stderr, "[HD_GPU] failed to write %s\n", path);
  }
  const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::fprintf(stderr,
               "[HD_GPU] frames=%llu upload_bytes=%llu source_bytes=%llu job_bytes=%llu gpu_samples=%llu "
               "gpu_upload_ns=%llu gpu_draw_ns=%llu cpu_ticks=%llu target=%ux%u bytes=%llu\n",
               ull(g->frames), ull(g->upload_bytes), ull(g->source_bytes), ull(g->job_bytes), ull(g->gpu_samples),
               ull(g->gpu_upload_ns), ull(g->gpu_draw_ns), ull(g->cpu_ticks), g->target_w, g->target_h,
               ull(static_cast<uint64_t>(g->target_w) * g->target_h * 4));
  gpu_free(g);
}

bool hd_gpu_fallback(const HdGpu* g) { return g && g->fallback; }
uint64_t hd_gpu_frames(const HdGpu* g) { return g ? g->frames : 0; }
uint64_t hd_gpu_upload_bytes(const HdGpu* g) { return g ? g->upload_bytes : 0; }

// Creates the backend on first use and returns the composed frame, or null when the native picture
// is to be shown. The texture belongs to the backend, not to the caller.
SDL_Texture* present_hd_texture(Presenter* p, const PresentTarget& target, uint32_t scale,
                                const ColorModelTable* table) {
  if (!p->gpu && !p->unavailable) {
    p->gpu = hd_gpu_create(target.renderer, target.streaming);
    if (!p->gpu) {
      // Remembers the failure, so creation isn't tried again and the message isn't repeated on
      // every frame until present_reset.
      p->unavailable = true;
      std::fputs("[HD_GPU] unavailable; native presentation retained\n", stderr);
    }
  }
  if (!p->gpu || p->gpu->fallback) return nullptr;
  int32_t slot = -1;
  // From here to hd_job_unpin there must be no early return, or the slot would stay pinned.
  const HdFrameJob* job = hd_job_pin(&slot);
  if (!job) return nullptr;
  SDL_Texture* shown = nullptr;
  // A job of another size than the current frame isn't drawn, and the native picture is shown
  // instead.
  if (static_cast<int32_t>(job->width) == g_frame.width && static_cast<int32_t>(job->height) == g_frame.height)
    shown = hd_gpu_draw(p->gpu, job, scale, table);
  hd_job_unpin(slot);
  // Set on each call, because the same target is reused and the filter choice can change between
  // frames.
  if (shown) SDL_SetTextureScaleMode(shown, target.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return shown;
}

// Has to run while the renderer still exists, since the target texture belongs to it. Clearing
// unavailable lets the next present_hd_texture try to create a backend again.
void present_reset(Presenter* p) {
  hd_gpu_destroy(p->gpu);
  p->gpu = nullptr;
  p->unavailable = false;
  p->shown = PresentPicture{};
}
