// FreeType, HarfBuzz and OpenGL are loaded when the launcher first calls into them, not when the program starts:
// a run straight into the game maps none of them (nor what they load: GLib, PCRE, Graphite, libpng, Brotli).
// Each function here stands for the library's own and hands its arguments to it.
#include <GL/gl.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Each library the launcher opens by name and the Debian package that holds it (scripts/setup.sh installs them).
struct LazyLibrary {
  const char* name;
  const char* package;
};
constexpr LazyLibrary kFreetype{"libfreetype.so.6", "libfreetype6"};
constexpr LazyLibrary kHarfbuzz{"libharfbuzz.so.0", "libharfbuzz0b"};
constexpr LazyLibrary kOpenGl{"libOpenGL.so.0", "libopengl0"};
constexpr LazyLibrary kLazyLibraries[] = {kFreetype, kHarfbuzz, kOpenGl};

void say_missing(const LazyLibrary& library, const char* why) {
  std::fprintf(stderr, "[launcher] cannot load %s (%s); install the package %s (sudo apt-get install %s)\n",
               library.name, why && *why ? why : "not found", library.package, library.package);
}

// A library that was there when the launcher started and is gone now, or a symbol it lacks: the launcher cannot
// go on. The line names what is missing; the exit is an orderly one, not an abort.
[[noreturn]] void missing(const LazyLibrary& library, const char* why) {
  say_missing(library, why);
  std::fflush(stderr);
  std::_Exit(1);
}

struct Opened {
  void* handle;
  const LazyLibrary& library;
};
void* open_library(const LazyLibrary& library) {
  void* h = dlopen(library.name, RTLD_NOW | RTLD_LOCAL);
  if (!h) missing(library, dlerror());
  return h;
}
const Opened& freetype() {
  static const Opened opened{open_library(kFreetype), kFreetype};
  return opened;
}
const Opened& harfbuzz() {
  static const Opened opened{open_library(kHarfbuzz), kHarfbuzz};
  return opened;
}
const Opened& opengl() {
  static const Opened opened{open_library(kOpenGl), kOpenGl};
  return opened;
}

template <typename F>
F symbol(const Opened& library, const char* name) {
  void* p = dlsym(library.handle, name);
  if (!p) missing(library.library, dlerror());
  return reinterpret_cast<F>(p);
}

}  // namespace

// Declared in shell_private.h (this file sees only the libraries' own headers).
bool launcher_libraries_available() {
  for (const LazyLibrary& library : kLazyLibraries) {
    if (!dlopen(library.name, RTLD_NOW | RTLD_LOCAL)) {  // kept open: the launcher is about to use it
      say_missing(library, dlerror());
      return false;
    }
  }
  return true;
}

// The call of `name` in `library`, looked up once.
#define LAZY_CALL(library, name, args)                                  \
  static const auto real = symbol<decltype(&::name)>(library(), #name); \
  return real args

extern "C" {

FT_Error FT_Init_FreeType(FT_Library* library) { LAZY_CALL(freetype, FT_Init_FreeType, (library)); }
FT_Error FT_New_Library(FT_Memory memory, FT_Library* library) {
  LAZY_CALL(freetype, FT_New_Library, (memory, library));
}
void FT_Add_Default_Modules(FT_Library library) { LAZY_CALL(freetype, FT_Add_Default_Modules, (library)); }
FT_Error FT_Done_Library(FT_Library library) { LAZY_CALL(freetype, FT_Done_Library, (library)); }
FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index, FT_Face* face) {
  LAZY_CALL(freetype, FT_New_Face, (library, path, index, face));
}
FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size, FT_Long index, FT_Face* face) {
  LAZY_CALL(freetype, FT_New_Memory_Face, (library, base, size, index, face));
}
FT_Error FT_Done_Face(FT_Face face) { LAZY_CALL(freetype, FT_Done_Face, (face)); }
FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong code) { LAZY_CALL(freetype, FT_Get_Char_Index, (face, code)); }
FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph, FT_Int32 flags) {
  LAZY_CALL(freetype, FT_Load_Glyph, (face, glyph, flags));
}
FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode) { LAZY_CALL(freetype, FT_Render_Glyph, (slot, mode)); }
void FT_GlyphSlot_Embolden(FT_GlyphSlot slot) { LAZY_CALL(freetype, FT_GlyphSlot_Embolden, (slot)); }
void FT_GlyphSlot_Oblique(FT_GlyphSlot slot) { LAZY_CALL(freetype, FT_GlyphSlot_Oblique, (slot)); }
FT_Error FT_Request_Size(FT_Face face, FT_Size_Request request) {
  LAZY_CALL(freetype, FT_Request_Size, (face, request));
}
FT_Error FT_Select_Charmap(FT_Face face, FT_Encoding encoding) {
  LAZY_CALL(freetype, FT_Select_Charmap, (face, encoding));
}
FT_Error FT_Select_Size(FT_Face face, FT_Int strike) { LAZY_CALL(freetype, FT_Select_Size, (face, strike)); }
FT_Error FT_Set_Pixel_Sizes(FT_Face face, FT_UInt width, FT_UInt height) {
  LAZY_CALL(freetype, FT_Set_Pixel_Sizes, (face, width, height));
}

hb_buffer_t* hb_buffer_create() { LAZY_CALL(harfbuzz, hb_buffer_create, ()); }
void hb_buffer_destroy(hb_buffer_t* buffer) { LAZY_CALL(harfbuzz, hb_buffer_destroy, (buffer)); }
void hb_buffer_add_utf8(hb_buffer_t* buffer, const char* text, int length, unsigned int offset, int item_length) {
  LAZY_CALL(harfbuzz, hb_buffer_add_utf8, (buffer, text, length, offset, item_length));
}
void hb_buffer_set_direction(hb_buffer_t* buffer, hb_direction_t direction) {
  LAZY_CALL(harfbuzz, hb_buffer_set_direction, (buffer, direction));
}
void hb_buffer_guess_segment_properties(hb_buffer_t* buffer) {
  LAZY_CALL(harfbuzz, hb_buffer_guess_segment_properties, (buffer));
}
hb_glyph_info_t* hb_buffer_get_glyph_infos(hb_buffer_t* buffer, unsigned int* length) {
  LAZY_CALL(harfbuzz, hb_buffer_get_glyph_infos, (buffer, length));
}
hb_glyph_position_t* hb_buffer_get_glyph_positions(hb_buffer_t* buffer, unsigned int* length) {
  LAZY_CALL(harfbuzz, hb_buffer_get_glyph_positions, (buffer, length));
}
hb_font_t* hb_ft_font_create_referenced(FT_Face face) { LAZY_CALL(harfbuzz, hb_ft_font_create_referenced, (face)); }
void hb_shape(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int count) {
  LAZY_CALL(harfbuzz, hb_shape, (font, buffer, features, count));
}

void glBindTexture(GLenum target, GLuint texture) { LAZY_CALL(opengl, glBindTexture, (target, texture)); }
void glClear(GLbitfield mask) { LAZY_CALL(opengl, glClear, (mask)); }
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { LAZY_CALL(opengl, glClearColor, (r, g, b, a)); }
void glDeleteTextures(GLsizei n, const GLuint* textures) { LAZY_CALL(opengl, glDeleteTextures, (n, textures)); }
void glFinish() { LAZY_CALL(opengl, glFinish, ()); }
void glGenTextures(GLsizei n, GLuint* textures) { LAZY_CALL(opengl, glGenTextures, (n, textures)); }
void glGetIntegerv(GLenum name, GLint* values) { LAZY_CALL(opengl, glGetIntegerv, (name, values)); }
void glPixelStorei(GLenum name, GLint value) { LAZY_CALL(opengl, glPixelStorei, (name, value)); }
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels) {
  LAZY_CALL(opengl, glReadPixels, (x, y, w, h, format, type, pixels));
}
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const GLvoid* pixels) {
  LAZY_CALL(opengl, glTexImage2D, (target, level, internal, w, h, border, format, type, pixels));
}
void glTexParameteri(GLenum target, GLenum name, GLint value) {
  LAZY_CALL(opengl, glTexParameteri, (target, name, value));
}
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { LAZY_CALL(opengl, glViewport, (x, y, w, h)); }

}  // extern "C"
