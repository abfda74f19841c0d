// The settings record handed back to the caller: only the values the player changed, value by value.
#include <cstddef>
#include <cstring>
#include <vector>

#include "loomkit/shell/shell.h"

namespace {

// Every field, split into the values a page changes one at a time (array elements, each text).
std::vector<SettingsValue> build_values() {
  std::vector<SettingsValue> v;
  // Cuts a field into pieces of `element` bytes: 1024 bytes with an element of 512 give entries at
  // +0 and +512. The element size must divide the field evenly, or the last entry would reach into
  // whatever follows.
  const auto add = [&v](size_t offset, size_t whole, size_t element) {
    for (size_t at = 0; at < whole; at += element) v.push_back({offset + at, element});
  };
// The whole field is one value. For a text this means that one changed character carries the
// complete buffer over.
#define LMK_VALUE(field) add(offsetof(LauncherSettings, field), sizeof(LauncherSettings::field), sizeof(LauncherSettings::field))
// The element size is in bytes and written by hand, so it has to follow the array's element type
// if that type changes.
#define LMK_EACH(field, element) add(offsetof(LauncherSettings, field), sizeof(LauncherSettings::field), element)
  // A field of LauncherSettings without a line here is never compared, so a change to it would not
  // reach the caller. The order of the lines does not matter.
  LMK_VALUE(output_method);
  LMK_VALUE(window_scale);
  LMK_VALUE(fullscreen);
  LMK_VALUE(ignore_aspect_ratio);
  LMK_VALUE(linear_filtering);
  LMK_VALUE(widescreen);
  LMK_VALUE(enable_audio);
  LMK_VALUE(audio_frequency);
  LMK_VALUE(volume);
  // Split into 4-byte entries, so a change to one element leaves the caller's other elements
  // alone.
  LMK_EACH(source, 4);
  LMK_EACH(deadzone, 4);
  LMK_VALUE(skip_launcher);
  LMK_VALUE(msu1_enabled);
  LMK_VALUE(msu1_dir);
  LMK_EACH(pad_type, 4);
  LMK_VALUE(view_mode);
  LMK_VALUE(window_width);
  LMK_VALUE(renderer_index);
  LMK_VALUE(internal_scale);
  LMK_VALUE(antialiasing);
  LMK_VALUE(texture_filter);
  LMK_VALUE(screen_model);
  LMK_VALUE(frame_interpolation);
  LMK_VALUE(presentation_target);
  LMK_VALUE(spu_quality);
  LMK_VALUE(skip_fmv);
  LMK_VALUE(language);
  LMK_VALUE(bios_path);
  // Each 512-byte text is a value of its own; changing one path does not carry its neighbours
  // along.
  LMK_EACH(card_path, 512);
  LMK_EACH(card_enabled, 4);
  LMK_VALUE(audio_device);
  LMK_EACH(pak_cartridge, 512);
  LMK_EACH(pak_save, 512);
  LMK_VALUE(mouse);
  LMK_VALUE(integer_scaling);
  LMK_VALUE(hd_textures);
  LMK_VALUE(hd_pack_dir);
  LMK_VALUE(widescreen_cells);
  LMK_VALUE(aspect_extra);
  LMK_VALUE(player_name);
  LMK_VALUE(match_launch);
  LMK_EACH(guid, 40);
  LMK_VALUE(motion_sensitivity);
  LMK_VALUE(sharp_filter);
  LMK_VALUE(affine_filter);
  LMK_VALUE(solar_postal_code);
  LMK_VALUE(solar_country);
  LMK_VALUE(solar_source);
  LMK_VALUE(solar_level);
  LMK_VALUE(solar_full_sun);
  LMK_VALUE(screen_layout);
  LMK_VALUE(multitap);
  LMK_VALUE(multitap_analog);
  LMK_VALUE(assist_enabled);
  LMK_EACH(key_bind, 4);
  LMK_EACH(pad_bind, 4);
  LMK_VALUE(fast_forward_speed);
  LMK_EACH(host_shortcut_key, 4);
  LMK_EACH(host_shortcut_pad, 4);
  LMK_VALUE(rewind_depth);
  LMK_VALUE(rewind_interval);
  LMK_VALUE(identity_name);
  LMK_VALUE(shader);
  LMK_VALUE(fmv_filter);
  LMK_VALUE(vsync);
  LMK_VALUE(rom_patch_enabled);
  LMK_VALUE(rom_patch_path);
  LMK_VALUE(rom_patch_cache);
  LMK_VALUE(rom_patch_source_sha1);
  LMK_VALUE(rom_patch_extension);
  LMK_VALUE(rewind_enabled);
  LMK_VALUE(disc_index);
  LMK_VALUE(stylus);
  LMK_VALUE(frame_blend);
  LMK_VALUE(run_ahead);
  LMK_VALUE(renderer);
  LMK_EACH(source_device, 4);
  LMK_VALUE(scanlines_enabled);
  LMK_VALUE(scanline_strength);
  LMK_VALUE(netplay_view_size);
  LMK_VALUE(internal_resolution);
  LMK_EACH(profile_values, 4);
  LMK_VALUE(render_thread);
  LMK_VALUE(present_thread);
  LMK_VALUE(frame_generation);
  LMK_VALUE(fast_forward_mode);
  LMK_VALUE(automatic_quality);
  LMK_VALUE(record_replay);
  LMK_EACH(identity, 65);
  LMK_EACH(controller_name, 64);
  LMK_VALUE(msu1_soundtrack);
#undef LMK_EACH
#undef LMK_VALUE
  return v;
}

}  // namespace

// Asks the host whether the settings and the image can be kept, and prepares the notice if they
// cannot. Each question is repeated only when its subject differs from the last one asked about,
// so calling this again without a change costs a comparison. A missing callback skips its
// question.
void launcher_ask_keepable(LauncherModel* m) {
  const HostDescription& h = m->host;
  void* user = h.keepable_user;
  char why[768];
  if (h.settings_keepable && std::memcmp(&m->keep_asked, &m->settings, sizeof m->settings) != 0) {
    m->keep_asked = m->settings;
    // Cleared before the call, so a host that refuses without giving a reason adds no leftover
    // text to the notice.
    why[0] = '\0';
    if (h.settings_keepable(user, &m->settings, &m->settings_at_start, why, sizeof why))
      m->unkept_settings[0] = '\0';
    else
      std::snprintf(m->unkept_settings, sizeof m->unkept_settings,
                    "Settings cannot be saved; this change holds for this run only.\n%s", why);
  }
  // Only an image that PLAY would take is the host's to keep.
  const char* image = ready_to_play(m) ? m->selected_image.path : "";
  // An image that is not ready counts as an empty path. Losing readiness is therefore a change
  // too, and the host is asked again with "".
  if (h.image_keepable && std::strcmp(m->keep_asked_image, image) != 0) {
    std::snprintf(m->keep_asked_image, sizeof m->keep_asked_image, "%s", image);
    why[0] = '\0';
    if (h.image_keepable(user, image, why, sizeof why))
      m->unkept_image[0] = '\0';
    else
      std::snprintf(m->unkept_image, sizeof m->unkept_image,
                    "The chosen %s cannot be remembered; it holds for this run only.\n%s", m->media_noun, why);
  }
}

// The list is built at the first call and kept for the life of the program, so the reference stays
// valid.
const std::vector<SettingsValue>& launcher_settings_values() {
  static const std::vector<SettingsValue> values = build_values();
  return values;
}

// Copies the values that differ between baseline and live, and returns how many. If the caller
// passed a volume of 150 that was corrected to 100 before the baseline was taken, the caller keeps
// 150 while live stays at 100; a change to 80 writes 80. A null caller gives 0.
int launcher_settings_write_back(LauncherSettings* caller, const LauncherSettings& live,
                                 const LauncherSettings& baseline) {
  if (!caller) return 0;
  // The records are compared as raw bytes at the listed offsets, so padding between the fields is
  // neither compared nor copied.
  const auto* now = reinterpret_cast<const unsigned char*>(&live);
  const auto* was = reinterpret_cast<const unsigned char*>(&baseline);
  auto* out = reinterpret_cast<unsigned char*>(caller);
  int copied = 0;
  for (const SettingsValue& v : launcher_settings_values())
    if (std::memcmp(now + v.offset, was + v.offset, v.size) != 0) {
      // Only this value's bytes are written, so everything else in the caller's record stays as it
      // was.
      std::memcpy(out + v.offset, now + v.offset, v.size);
      ++copied;
    }
  return copied;
}
