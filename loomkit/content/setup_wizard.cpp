// The first-run setup of hosts that build their game on this machine: the build-tools screen, the media screen
// (BIOS, game image or disc set, disc preparation) and the disc-locate block of multi-disc sets.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// Download pages of the portable toolchain bundle and of the disc-dumping tool.
constexpr const char* kToolchainRepoUrl = "https://github.com/varrow/varrow-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/varrow/varrow-toolchains/releases";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";

// The two callers pass the length of this array as a literal 6, and the dialog titles and
// kDiscDescription name extensions by hand, so a pattern added or removed here needs those changed
// too.
constexpr const char* kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kDiscDescription = "Disc image (.cue .bin .img .iso .car .chd)";
// The wizard's pickers draw inside its window when the built-in browser is used.
constexpr uint8_t kInlineTag = 1;

// The wrap width is whatever is left of the current content region, so the text refolds when the
// window or child it is drawn in has another width.
void muted(const Theme* theme, const char* text) { setup_wrapped_text(ImGui::GetContentRegionAvail().x, &theme->text_muted, text); }

// "OK" or "Needed", then a path shortened from the left to max_width.
void marker_and_path(const Theme* theme, bool ok, const char* path, float max_width) {
  ImGui::TextColored(v4(ok ? theme->good : theme->warn), "%s", ok ? "OK" : "Needed");
  ImGui::SameLine();
  // The shortened text is built in this local buffer, and the tooltip below compares it with the
  // full path. The whole path therefore appears on hover just when something was cut off.
  char shown[320];
  ImGui::TextUnformatted(ui_ellipsize_left(path, max_width, shown, sizeof shown));
  if (std::strcmp(shown, path) != 0 && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
}

// At least the given width, and wide enough for the label in the current font.
ImVec2 button_size(const char* label, float w, float h) {
  // Passing true makes CalcTextSize stop at "##", so an ID suffix such as "##setup" does not widen
  // the button. With a minimum of 140, a label 150 wide and 4 of frame padding, the result is 150
  // + 8 = 158; a label 60 wide stays at 140.
  return ImVec2(std::fmax(w, ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x), h);
}

// Draws a button that can explain why it is greyed out. A null disabled_tip means no explanation,
// which lets callers pass a "reason" pointer straight through: null when nothing blocks the
// action, text otherwise.
bool button(const char* label, float w, float h, bool enabled, const char* disabled_tip) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, button_size(label, w, h));
  ImGui::EndDisabled();
  // ImGui reports disabled items as not hovered by default, so without this flag the tip would
  // never show in the one state it is meant for.
  if (!enabled && disabled_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", disabled_tip);
  return pressed && enabled;
}

// The address is shown on hover, so the user sees where the button leads before the browser is
// opened.
void link(const char* label, const char* url) {
  if (ImGui::SmallButton(label)) launcher_open_url(url);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// Draws the outcome of the last action: job_text in the good colour and job_message in the warning
// colour. Either may be empty and then takes no space; spaced adds a gap above each one that is
// shown.
void job_texts(LauncherModel* m, const Theme* theme, bool spaced) {
  if (m->job_text[0]) {
    if (spaced) ImGui::Spacing();
    setup_wrapped_text(ImGui::GetContentRegionAvail().x, &theme->good, m->job_text);
  }
  if (m->job_message[0]) {
    if (spaced) ImGui::Spacing();
    setup_wrapped_text(ImGui::GetContentRegionAvail().x, &theme->warn, m->job_message);
  }
}

void clear_texts(LauncherModel* m) { m->job_text[0] = m->job_message[0] = '\0'; }

// Must be called while the wizard's popup is being drawn, because CloseCurrentPopup acts on the
// popup that is current at that moment. Clearing the request keeps ui_draw_first_run_setup from
// opening it again on the next frame.
void close_setup(LauncherModel* m) {
  m->first_run_setup_request = false;
  clear_texts(m);
  ImGui::CloseCurrentPopup();
}

// The media are ready: remember them and leave the wizard.
void finish_setup(LauncherModel* m) {
  // The files are written while the wizard is still open; close_setup then drops the request and
  // both status texts.
  write_media_cfgs(m);
  close_setup(m);
}

// The media screen ends on a confirm button unless the host skips it; GameCube and Wii profiles always confirm.
bool setup_confirms(const LauncherModel* m) {
  // A profile with setup_confirm set overrides the host's wish to skip, and a null profile asks
  // for nothing. When this returns false, media_screen draws no confirm button and finishes by
  // itself once can_generate accepts the media.
  return !m->host.setup_skip_confirm || (m->profile && m->profile->setup_confirm);
}

// The job the wizard starts takes the wizard's place until it ends.
void started_from_wizard(LauncherModel* m) {
  // Callers run this straight after asking for a job. If the job did not start, the wizard stays
  // open and job_texts can show a message about it.
  if (!m->job_running) return;
  m->setup.setup_started_job = true;
  // Dropping the request does not hide the job: ui_draw_first_run_setup also passes its first
  // check while job_running is set, and then draws the progress modal in place of the wizard.
  m->first_run_setup_request = false;
  ImGui::CloseCurrentPopup();
}

// Step 0 of the wizard, drawn for hosts that need a toolchain. One layout serves both the first
// install and an update; update switches the wording, the colour of the version line, the rule for
// the Next button and whether Skip is offered.
void toolchain_screen(LauncherModel* m, const Theme* theme) {
  SetupState& s = m->setup;
  // A skipped update is treated as if there were none, so the screen falls back to its
  // first-install wording and an installed toolchain is enough to go on.
  const bool update = s.toolchain_update_available && !s.toolchain_update_skipped;
  ImGui::TextColored(v4(theme->accent), "%s", update ? "Toolchain update" : "Build tools");
  char text[512];
  // Both format strings take exactly one %s, the game's name. Any change to one of them has to
  // keep that, since they share the single argument. Text beyond the 512 bytes is cut.
  std::snprintf(text, sizeof text,
                update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                         "install for this session, or install from an offline zip."
                       : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                         "(cmake-clang-v1), or provide a matching zip for offline setup.",
                setup_game_name(m));
  muted(theme, text);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted("1. Portable toolchain");
  muted(theme,
        "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
        "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
        "from the repo below).");
  // The line appears as soon as an update is offered or either version is known; a version that is
  // still unknown is drawn as an em dash.
  if (update || s.installed_version[0] || s.latest_version[0]) {
    char versions[160];
    std::snprintf(versions, sizeof versions, "Installed: %s   Latest: %s",
                  s.installed_version[0] ? s.installed_version : "\xE2\x80\x94",
                  s.latest_version[0] ? s.latest_version : "\xE2\x80\x94");
    ImGui::TextColored(v4(update ? theme->warn : theme->good), "%s", versions);
  }
  ImGui::TextUnformatted("Source / manual download:");
  ImGui::SameLine();
  link("varrow-toolchains", kToolchainRepoUrl);
  // With "###" ImGui derives the ID from the part that follows it, so the checkbox stays the same
  // widget when its label changes between the update and the download wording. Toggling it clears
  // a message left from the other way of installing.
  if (ImGui::Checkbox(update ? "Download toolchain update###tc" : "Download latest portable toolchain###tc",
                      &s.toolchain_auto_download))
    m->job_message[0] = '\0';
  // The offline route: while automatic download is off, the user has to supply a local zip, and
  // the marker reads "Needed" until a path is stored.
  if (!s.toolchain_auto_download) {
    ImGui::TextUnformatted("Toolchain zip");
    muted(theme, "Select a cmake-clang-v1-*.zip downloaded from the varrow-toolchains releases.");
    link("Open varrow-toolchains releases", kToolchainReleasesUrl);
    marker_and_path(theme, s.toolchain_zip_path[0] != 0, s.toolchain_zip_path[0] ? s.toolchain_zip_path : "(none selected)", 320);
    if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", button_size("Browse zip\xE2\x80\xA6##tc", 128, 32))) {
      PickerRequest r;
      r.title = "Select cmake-clang-v1 toolchain zip";
      r.patterns = {"*.zip"};
      r.description = "Toolchain zip archives";
      r.start_folder = s.toolchain_zip_path;
      // A nonzero tag is how ui_draw_first_run_setup recognises a picker that belongs to the
      // wizard and draws the built-in browser inside its window.
      r.tag = kInlineTag;
      // The completion keeps the model pointer beyond this frame, so the model must outlive the
      // request. picker_done_setup_path ignores a null path.
      r.completion = [m](const char* path) { picker_done_setup_path(m, path); };
      picker_submit(m, std::move(r));
    }
  }
  job_texts(m, theme, false);
  ImGui::Dummy(ImVec2(0, 14));
  // Three ways lead on: automatic download, a chosen zip, or a toolchain that is already there.
  // The last does not count while an update is offered; with download unchecked and no zip, the
  // user then has to press Skip to keep the installed one.
  const bool can_next =
      !m->job_running && (s.toolchain_auto_download || s.toolchain_zip_path[0] || (s.toolchain_ready && !update));
  if (button(update ? "Update###tc_next" : "Next###tc_next", 140, 34, can_next,
             "Enable automatic download or select a toolchain zip")) {
    start_toolchain_job(m);
    started_from_wizard(m);
  }
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button("Skip for now##tc_skip", button_size("Skip for now##tc_skip", 140, 34))) {
      // The flag keeps the offer from coming back on its own, and step 1 brings up media_screen on
      // the next frame. The text stored below is shown there by job_texts, not on this screen.
      s.toolchain_update_skipped = true;
      s.setup_step = 1;
      m->job_message[0] = '\0';
      std::snprintf(m->job_text, sizeof m->job_text, "%s",
                    "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Keep the installed toolchain for this session.");
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit", button_size("Quit", 100, 34))) m->outcome = kOutcomeQuit;
}

// Why the confirm button cannot be pressed, or null.
const char* confirm_blocked_reason(const LauncherModel* m, char* buffer, size_t size) {
  // The checks run in order and the first that fails is the one reported, so the user is led
  // through one step at a time: running job, image, BIOS, then the acceptance of the disc itself.
  if (m->job_running) return "Wait for the current job to finish";
  if (!m->selected_image.has_image) {
    // This is the one reason that contains the media noun and is built in the caller's buffer; the
    // others are string literals. The caller must therefore keep the buffer alive for as long as
    // it uses the returned pointer.
    std::snprintf(buffer, size, "Select a %s first", m->media_noun);
    return buffer;
  }
  const LauncherBios& b = m->bios;
  // A BIOS problem blocks the button just for hosts that need a BIOS. A BIOS missing from the
  // build gets advice on how to get it in, worded by whether the host has a prepare hook; anything
  // else is a failed check.
  if (m->host.bios_needed && !b.bios_ready) {
    if (b.bios_needs_rebuild) {
      const bool prepare = m->host.prepare_bios != nullptr;
      // Switching to OpenBIOS is suggested only where this build can use it.
      if (b.open_bios_usable)
        return prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                       : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
      return prepare ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
    }
    return "BIOS check required";
  }
  // Last resort: an image is chosen and the BIOS passes, yet can_generate still refuses, so the
  // remaining reason is put down to the disc.
  if (!can_generate(m)) return "Disc mount / track layout not accepted";
  return nullptr;
}

// In these screens family 1 is PlayStation, 2 is Game Boy Advance and 3 is Super Nintendo; other
// values get generic wording. The titles carry a fixed "1." because media_screen draws this row
// first and numbers the image row 2 after it.
void bios_row(LauncherModel* m, const Theme* theme, int family) {
  const LauncherBios& b = m->bios;
  const char* title = family == 1 ? (b.open_bios_usable ? "1. PlayStation BIOS (optional)" : "1. PlayStation BIOS")
                      : family == 2 ? "1. GBA BIOS (required)"
                                    : "1. BIOS";
  const char* hint =
      family == 1 ? (b.open_bios_usable
                         ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                         : "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.")
      : family == 2 ? "Select your own Game Boy Advance BIOS dump (gba_bios.bin, exactly 16 KB). Setup packages ship "
                      "none."
                    : "Browse for a BIOS image required by this console.";
  ImGui::TextUnformatted(title);
  muted(theme, hint);
  const char* path = m->settings.bios_path;
  // With no path stored, the text names OpenBIOS if it can be used and "(none selected)"
  // otherwise. The marker depends on bios_ready, not on whether a path is stored, so a chosen file
  // can still read "Needed".
  marker_and_path(theme, b.bios_ready, path[0] ? path : (b.open_bios_usable ? "OpenBIOS" : "(none selected)"), 300);
  if (ImGui::Button("Browse BIOS##setup", button_size("Browse BIOS##setup", 120, 32)))
    picker_open_bios(m, family == 1 ? "Select PlayStation BIOS"
                        : family == 2 ? "Select GBA BIOS (gba_bios.bin)"
                                      : "Select BIOS file",
                     kInlineTag);
  if (b.open_bios_usable) {
    ImGui::SameLine();
    // An empty stored path means that no retail dump is chosen, which counts as OpenBIOS being in
    // use; there is then nothing to switch and the button is greyed out.
    const bool already = !path[0];
    ImGui::BeginDisabled(already);
    if (ImGui::Button("Use OpenBIOS##setup", button_size("Use OpenBIOS##setup", 128, 32))) bios_select_file(m, "");
    ImGui::EndDisabled();
    // The flag keeps the tooltip working on the greyed-out button, where it says that OpenBIOS is
    // already selected.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", already ? "OpenBIOS is already selected." : "Switch to bundled OpenBIOS (no rebuild).");
  }
  if (m->host.bios_required_text && *m->host.bios_required_text) muted(theme, m->host.bios_required_text);
  ImGui::Dummy(ImVec2(0, 12));
}

// Draws the image step under the number that media_screen hands in. Sets of more than one disc go
// to ui_disc_locate and return early, so the marker, browse button and track warning below are for
// a single image.
void image_row(LauncherModel* m, const Theme* theme, int family, int step) {
  char line[160];
  if (m->disc_count > 1) {
    std::snprintf(line, sizeof line, "%d. Disc images (%d)", step, m->disc_count);
    ImGui::TextUnformatted(line);
    ui_disc_locate(m, theme);
    return;
  }
  std::snprintf(line, sizeof line, "%d. %s image", step, m->media_noun);
  ImGui::TextUnformatted(line);
  if (family == 1) {
    muted(theme,
          "Games of this family need a .cue + .bin dump, a .chd compressed dump or an official re-release image "
          "(.car). Single-track images cannot be converted to multitrack; dump the disc with redumper.");
    link("Open redumper", kRedumperUrl);
  } else {
    muted(theme, family == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                 : family == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                               : "Select your game ROM file.");
  }
  const ImageIdentity& id = m->selected_image;
  const ExpectedIdentity expected = launcher_expected_identity(m);
  // The picked image has to match something only if the host gave an expected identity or a list
  // of accepted dumps. Without either, any chosen image counts as found.
  const bool must_verify = expected_identity_given(&expected) || expected_has_accepted_dump(&expected);
  // The path "--" stands for no image. For example, a picked ROM with no verdict yet reads
  // "Needed" when an identity is expected, and "OK" when none is.
  const bool needed = !id.has_image || std::strcmp(id.path, "--") == 0 ||
                      (must_verify && (id.verdict == kVerdictNone || id.verdict == kVerdictWrong));
  marker_and_path(theme, !needed, id.has_image ? id.path : "(none selected)", 360);
  char label[96], title[96];
  std::snprintf(label, sizeof label, "Browse %s##setup", m->media_noun);
  if (ImGui::Button(label, button_size(label, 128, 32))) {
    if (family == 1) {
      std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", m->media_noun);
      picker_open_game_file(m, title, kDiscPatterns, 6, kDiscDescription, kInlineTag);
    } else {
      std::snprintf(title, sizeof title, "Select %s", m->media_noun);
      const auto* host_patterns = static_cast<const char* const*>(m->host.file_patterns);
      // Patterns, count and filter text are all taken from the same source, the host if it has
      // patterns and the profile otherwise. Mixing the two could pair an array with the wrong
      // count. With neither, the picker gets null and 0.
      const bool from_host = host_patterns && m->host.file_pattern_count > 0;
      const ConsoleProfile* p = m->profile;
      picker_open_game_file(m, title, from_host ? host_patterns : (p ? p->file_patterns : nullptr),
                            from_host ? m->host.file_pattern_count : (p ? p->file_pattern_count : 0),
                            from_host ? m->host.file_filter_text : (p ? p->file_filter_text : nullptr), kInlineTag);
    }
  }
  // A track file alone does not describe the disc's layout, so picking one is allowed but draws a
  // hint to use the .cue. The extension test ignores case, so "GAME.BIN" is caught too.
  if (family == 1 && id.has_image && (launcher_ends_with_nocase(id.path, ".bin") || launcher_ends_with_nocase(id.path, ".img"))) {
    // For "/games/Title (Track 1).bin" the note shows "Title (Track 1).bin"; a path without a
    // slash is shown whole.
    const char* name = std::strrchr(id.path, '/');
    char note[1200];
    std::snprintf(note, sizeof note,
                  "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                  "are handled correctly.",
                  name ? name + 1 : id.path);
    setup_wrapped_text(ImGui::GetContentRegionAvail().x, &theme->warn, note);
  }
}

// PlayStation hosts prepare the image already chosen in image_row, so the button waits for it. For
// other families the step is optional and independent of that choice: the button opens its own
// picker, and the conversion starts from the completion.
void generate_row(LauncherModel* m, const Theme* theme, int family, int step) {
  const HostDescription& h = m->host;
  char line[160];
  // One call fills the numbered title into line and returns the label of the button.
  const char* label = setup_generate_texts(m, family, step, line, sizeof line);
  ImGui::TextUnformatted(line);
  muted(theme, content::text_or(h.generate_step_text,
                                family == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                                              ".bin/.car) with the local SDK, then verifies digests against the game "
                                              "identity. Always point Generate at the .cue when one exists."
                                            : "If your disc image is a raw dump that this game cannot boot directly, "
                                              "convert it here. Output is written next to the game."));
  const ImageIdentity& id = m->selected_image;
  const bool disc_required = family == 1;
  if (!disc_required) {
    if (ImGui::Button(ui_fixed_id(label, "generate").c_str(), ImVec2(240, 32))) {
      PickerRequest r;
      r.title = "Select raw disc dump to convert";
      r.patterns = {"*.cue", "*.bin", "*.iso", "*.img", "*.car", "*.chd", "*.*"};
      r.description = "Disc dump";
      r.tag = kInlineTag;
      // Sets the same two flags as started_from_wizard but does not close a popup: this runs when
      // the picker delivers its result, and nothing here guarantees that the wizard's popup is the
      // current one then. If the job did not start, the wizard's request stays set.
      r.completion = [m](const char* path) {
        if (!path) return;
        picker_done_disc_prepare(m, path);
        if (m->job_running) {
          m->setup.setup_started_job = true;
          m->first_run_setup_request = false;
        }
      };
      picker_submit(m, std::move(r));
    }
    return;
  }
  // Either a ready BIOS or OpenBIOS is enough to prepare the disc, and hosts without a BIOS need
  // pass at once.
  const bool bios_ok = !h.bios_needed || m->bios.bios_ready || m->bios.openbios;
  const bool ready = id.has_image && std::strcmp(id.path, "--") != 0 && bios_ok && !m->job_running;
  char tip[96];
  std::snprintf(tip, sizeof tip, "Select a verified %s first", m->media_noun);
  // A missing BIOS is named before a missing image, since the BIOS is the earlier step on the
  // screen.
  if (button(ui_fixed_id(label, "generate").c_str(), 240, 32, ready, !bios_ok ? "Select a PlayStation BIOS first" : tip)) {
    start_disc_prepare_job(m, id.path);
    started_from_wizard(m);
  }
}

}  // namespace

// Writes the step title into the caller's buffer and returns the button label, which is a host
// string or a literal and never points into that buffer. With step 3, family 1 and no host title,
// the title is "3. Generate from disc". "Generate & rebuild" needs both generate_sources and
// rebuild; otherwise the family decides.
const char* setup_generate_texts(const LauncherModel* m, int family, int step, char* title, size_t title_size) {
  const HostDescription& h = m->host;
  std::snprintf(title, title_size, "%d. %s", step,
                content::text_or(h.generate_step_title,
                                 family == 1 ? "Generate from disc" : "Convert raw dump (optional)"));
  return content::text_or(h.generate_button_text, h.generate_sources && h.rebuild ? "Generate & rebuild\xE2\x80\xA6"
                                                 : family == 1 ? "Prepare disc\xE2\x80\xA6"
                                                               : "Convert raw dump\xE2\x80\xA6");
}

// Takes the toolchain picker's result. A null path changes nothing; a path that does not fit the
// fixed buffer is reported in job_message; a stored one clears any earlier message, so an old
// complaint does not linger beside a good choice.
void picker_done_setup_path(LauncherModel* m, const char* path) {
  if (!path) return;
  if (!launcher_copy_path(m->setup.toolchain_zip_path, sizeof m->setup.toolchain_zip_path, path)) {
    std::snprintf(m->job_message, sizeof m->job_message, "The toolchain archive's path is too long.");
    return;
  }
  m->job_message[0] = '\0';
}

void picker_done_disc_prepare(LauncherModel* m, const char* path) {
  if (path) start_disc_prepare_job(m, path);
}

// disc is the zero-based row index that ui_disc_locate captured, although the row's fallback label
// counts from 1. A null path leaves the entry as it was.
void picker_done_disc_locate(LauncherModel* m, int disc, const char* path) {
  if (path) disc_set_set_path(m, disc, path);
}

// Picks the heading and explanation for the media screen. The first case that fits wins: a BIOS to
// prepare, a BIOS that needs a rebuild, media to confirm for a finished build, and last the
// ordinary first setup. Both results are cut to the sizes given.
void setup_media_heading(const LauncherModel* m, int family, char* heading, size_t heading_size, char* text,
                         size_t text_size) {
  const HostDescription& h = m->host;
  const LauncherBios& b = m->bios;
  const char* noun = m->media_noun;
  const char* game = setup_game_name(m);
  const bool bios_step = h.bios_needed != 0;
  // Either the BIOS state or a prepare hook on the host is enough for the prepare wording; without
  // both, the BIOS can only come in through a rebuild.
  const bool prepare_path = b.prepare_path || h.prepare_bios;
  // The chosen retail BIOS is not in the build: the screen is about that BIOS alone.
  const bool bios_only = bios_step && m->settings.bios_path[0] && b.bios_needs_rebuild;
  // A finished build means that just the media are missing, so the text asks for confirmation and
  // says that earlier picks were cleared.
  const bool confirm_mode = m->setup.build_done;
  if (bios_only && prepare_path) {
    std::snprintf(heading, heading_size, "%s", content::text_or(h.bios_prepare_title, "Prepare this BIOS"));
    std::snprintf(text, text_size, "%s",
                  h.bios_prepare_text2 && *h.bios_prepare_text2
                      ? h.bios_prepare_text2
                      : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image "
                        "on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
  } else if (bios_only) {
    std::snprintf(heading, heading_size, "%s", "Rebuild required for this BIOS");
    std::snprintf(text, text_size,
                  "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                  "compile this one in (you need a disc image for that)%s",
                  game, b.open_bios_usable ? ", or switch back to OpenBIOS to play now." : ".");
  } else if (confirm_mode) {
    if (bios_step) std::snprintf(heading, heading_size, "Confirm BIOS and %s", noun);
    else std::snprintf(heading, heading_size, "Confirm %s", noun);
    if (family == 1 && bios_step)
      std::snprintf(text, text_size,
                    "This build is already generated. Select a PlayStation BIOS%s and a Redump-style .cue with "
                    "sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from settings.",
                    b.open_bios_usable ? " (or keep OpenBIOS)" : "", game);
    else if (bios_step)
      std::snprintf(text, text_size,
                    "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                    "picks were cleared from settings.",
                    noun);
    else
      std::snprintf(text, text_size,
                    "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                    "cleared from settings.",
                    noun);
  } else {
    std::snprintf(heading, heading_size, "%s", "Setup required");
    // The order matters: texts for particular families come before the general ones. A Game Boy
    // Advance host without a BIOS step matches none of the special cases and gets the last text,
    // which mentions just the playable image.
    if (family == 1 && bios_step)
      std::snprintf(text, text_size, "%s needs a %s to launch. You must legally own the dumps.", game, noun);
    else if (family == 2 && bios_step)
      std::snprintf(text, text_size,
                    "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                    "(you must legally own these dumps).",
                    game, noun);
    else if (family == 3)
      std::snprintf(text, text_size,
                    "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                    "legally own this dump).",
                    game, noun);
    else if (bios_step)
      std::snprintf(text, text_size,
                    "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                    "own these dumps).",
                    game, noun);
    else
      std::snprintf(text, text_size,
                    "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                    "dump).",
                    game, noun);
  }
}

namespace {

// Step 1 of the wizard, or its first screen where no toolchain is needed. The rows are drawn top
// to bottom and may change the model at once; the buttons below are then judged on the state left
// by them in the same frame.
void media_screen(LauncherModel* m, const Theme* theme, int family) {
  const HostDescription& h = m->host;
  const LauncherBios& b = m->bios;
  const char* noun = m->media_noun;
  const bool bios_step = h.bios_needed != 0;
  // This and the two conditions after it repeat those in setup_media_heading. They have to stay
  // alike, or the heading would describe one situation and the buttons would serve another.
  const bool prepare_path = b.prepare_path || h.prepare_bios;
  // The chosen retail BIOS is not in the build: the screen is about that BIOS alone.
  const bool bios_only = bios_step && m->settings.bios_path[0] && b.bios_needs_rebuild;
  const bool confirm_mode = m->setup.build_done;
  char heading[128], text[512];
  setup_media_heading(m, family, heading, sizeof heading, text, sizeof text);
  ImGui::TextColored(v4(theme->accent), "%s", heading);
  muted(theme, text);
  ImGui::Dummy(ImVec2(0, 10));
  if (bios_step) bios_row(m, theme, family);
  // The numbers follow the rows that are drawn: with a BIOS the image is step 2 and generating is
  // step 3; without one they are 1 and 2.
  int step = bios_step ? 2 : 1;
  image_row(m, theme, family, step++);
  // While a single BIOS is the subject, the disc generation row is hidden, and the button further
  // down does the preparing or rebuilding instead.
  if ((h.generate_sources || h.prepare_disc) && !bios_only) {
    ImGui::Dummy(ImVec2(0, 12));
    generate_row(m, theme, family, step);
  }
  job_texts(m, theme, true);
  ImGui::Dummy(ImVec2(0, 14));
  if (h.toolchain_needed) {
    if (ImGui::Button("Back", button_size("Back", 100, 34))) {
      m->setup.setup_step = 0;
      // Going back withdraws an earlier skip, so an update that is still available is offered
      // again on the toolchain screen.
      m->setup.toolchain_update_skipped = false;
      clear_texts(m);
    }
    ImGui::SameLine();
  }
  if (bios_only) {
    // A null reason means that nothing stands in the way. The same pointer both enables the button
    // and serves as its tooltip when it is disabled.
    const char* reason = generate_unavailable_reason(m);
    const char* label = prepare_path ? (h.bios_prepare_button && *h.bios_prepare_button ? h.bios_prepare_button
                                                                                         : "Prepare BIOS")
                                     : "Generate & rebuild";
    if (button(ui_fixed_id(label, "prepare").c_str(), 220, 34, reason == nullptr && !m->job_running, reason)) {
      // The restart wish is stored before the job is started, so it is already in place while the
      // job runs; it is set for hosts that use the first-run setup.
      m->setup.restart_requested = h.first_run_setup != 0;
      bios_prepare_start(m);
      started_from_wizard(m);
    }
    if (b.open_bios_usable) {
      ImGui::SameLine();
      if (ImGui::Button("Use OpenBIOS", button_size("Use OpenBIOS", 130, 34))) bios_select_file(m, "");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Play now with the bundled OpenBIOS (no rebuild).");
    }
    ImGui::SameLine();
  } else if (setup_confirms(m)) {
    char label[64], reason_text[96];
    if (!confirm_mode) std::snprintf(label, sizeof label, "%s", "Continue to launcher");
    else if (bios_step) std::snprintf(label, sizeof label, "Confirm BIOS and %s", noun);
    else std::snprintf(label, sizeof label, "Confirm %s", noun);
    // The reason may point into reason_text, which is why that buffer is declared in this block
    // and lives until the button has been drawn.
    const char* reason = confirm_blocked_reason(m, reason_text, sizeof reason_text);
    if (button(ui_fixed_id(label, "confirm").c_str(), 220, 34, reason == nullptr, reason)) finish_setup(m);  // no reason: a rebuild may start
    ImGui::SameLine();
  }
  if (ImGui::Button("Quit", button_size("Quit", 100, 34))) m->outcome = kOutcomeQuit;
  // Without a confirm button the wizard leaves as soon as the media are ready.
  if (!bios_only && !setup_confirms(m) && can_generate(m) && m->outcome != kOutcomeRestart) finish_setup(m);
}

}  // namespace

// Draws one row for each disc of the set and a button that searches for the missing ones. The rows
// go through disc_set_entry and disc_set_path by index, and picks come back through
// picker_done_disc_locate.
void ui_disc_locate(LauncherModel* m, const Theme* theme) {
  const int count = m->disc_count;
  const int located = disc_set_present_count(m);
  char line[64];
  std::snprintf(line, sizeof line, "%d of %d located", located, count);
  ImGui::TextColored(v4(located == count ? theme->good : theme->warn), "%s", line);
  ImGui::SameLine();
  ImGui::TextColored(v4(theme->text_muted), "%s", "- all discs are required.");
  ImGui::SameLine();
  ImGui::TextColored(v4(theme->text_muted), "%s", "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
    ImGui::TextUnformatted(
        "Accepted disc dumps: .cue + .bin, .chd, or an official .car re-release image. Single-track .bin or .iso "
        "images cannot be converted to multitrack. Redump-style dumps made with a disc-dumping tool are the usual "
        "source. Point Generate at the .cue.");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  // Height of one row holding a framed button, plus the gap to the next. With padding 3, font size
  // 13 and spacing 4 that is 6 + 13 + 4 = 23, so three discs and a window padding of 8 give a
  // child 3 * 23 + 16 = 85 high.
  const float row = 2 * st.FramePadding.y + ImGui::GetFontSize() + st.ItemSpacing.y;
  // Paths start at x 72, or after the widest label.
  float column = 72;
  // A label 90 wide with a spacing of 8 moves the column to 106, while one 40 wide gives 56 and
  // leaves it at 72. One shared column keeps the paths aligned across the rows.
  for (int i = 0; i < count; ++i) {
    const DiscSetEntry* e = disc_set_entry(m, i);
    if (e && e->label && *e->label) column = std::fmax(column, ImGui::CalcTextSize(e->label).x + 2 * st.ItemSpacing.x);
  }
  // The height is computed to hold all rows, so the child has no scrollbar; a row made taller has
  // to be reflected in the row height above. The width 0 means all the space that is left.
  ImGui::BeginChild("##setup_discs", ImVec2(0, count * row + 2 * st.WindowPadding.y), true,
                    ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; ++i) {
    // The rows share the label "Browse", so the index is pushed to give each button its own ID;
    // otherwise ImGui could not tell them apart.
    ImGui::PushID(i);
    const DiscSetEntry* e = disc_set_entry(m, i);
    char label[64];
    if (e && e->label && *e->label) std::snprintf(label, sizeof label, "%s", e->label);
    else std::snprintf(label, sizeof label, "Disc %d", i + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(column);
    // The 88 is the width asked for by the Browse button below, which puts it at the right edge.
    // The two numbers must be changed together.
    const float browse_x = ImGui::GetWindowContentRegionMax().x - 88;
    const char* path = disc_set_path(m, i);
    // The file itself is tested, not just whether a path is stored, so a disc whose file was moved
    // away falls back to the expected name or "(not selected)".
    if (launcher_file_exists(path)) {
      char shown[320];
      // The path gets the space between the column and the button. With the button at 500, the
      // cursor at 106 and a spacing of 8 that is 386; the floor of 40 keeps the width positive in
      // a very narrow window.
      ImGui::TextUnformatted(
          ui_ellipsize_left(path, std::fmax(40.0f, browse_x - ImGui::GetCursorPosX() - st.ItemSpacing.x), shown,
                            sizeof shown));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else if (e && e->expected_name && *e->expected_name) {
      ImGui::TextColored(v4(theme->text_muted), "%s", e->expected_name);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", e->expected_name);
    } else {
      ImGui::TextColored(v4(theme->text_muted), "%s", "(not selected)");
    }
    ImGui::SameLine(browse_x);
    if (ImGui::Button("Browse", button_size("Browse", 88, 0))) {
      char title[96];
      std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label);
      PickerRequest r = picker_game_file_request(m, title, kDiscPatterns, 6, kDiscDescription, kInlineTag);
      // The index is captured by value because the loop variable is gone by the time the picker
      // answers. This replaces whatever completion the request came with, so the file goes to this
      // disc of the set.
      r.completion = [m, i](const char* chosen) { picker_done_disc_locate(m, i, chosen); };
      picker_submit(m, std::move(r));
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search starts from a disc that is already known and needs something left to find. In a set
  // of three it is enabled with 1 or 2 located and disabled with 0 or 3; the tooltip explains just
  // the case of 0.
  const bool enabled = located > 0 && located < count;
  ImGui::BeginDisabled(!enabled);
  const bool find = ImGui::Button("Find other discs", button_size("Find other discs", 150, 28));
  ImGui::EndDisabled();
  if (located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", "Pick one disc first, then this looks for the rest.");
  if (find && enabled) {
    // Both outcomes go to job_text, so even an empty search is shown in the good colour. In
    // media_screen the text appears in the same frame, because job_texts runs after the image row.
    const int found = disc_set_locate_others(m);
    if (found > 0) std::snprintf(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", found);
    else
      std::snprintf(m->job_text, sizeof m->job_text, "%s",
                    "No sibling disc images found next to the one you picked -- browse for them.");
  }
}

// Entry point, called while drawing a frame. A running job is enough to get past the first check;
// without one, both the host's first_run_setup and a pending request are needed.
void ui_draw_first_run_setup(LauncherModel* m, const Theme* theme) {
  if (!(m->host.first_run_setup || m->job_running) || !(m->first_run_setup_request || m->job_running)) return;
  // Polling may end the job, so job_running is read again below. When it has ended and the request
  // is set, the wizard is drawn in this same frame.
  poll_prepare_job(m);
  if (m->job_running) {
    // The job's progress replaces the wizard until it ends.
    ui_setup_progress_modal(m, theme);
    return;
  }
  if (!m->first_run_setup_request) return;
  const char* name = "First-run setup";
  // The built-in browser may also be open for a picker without a tag; that one is not drawn here
  // and the wizard keeps its normal contents.
  const bool inline_browser = builtin_browser_open() && picker_builtin_tag() != 0;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Comes to 720 with the browser inside and 640 without it. The form uses it as both minimum and
  // maximum, so the width is fixed while the height follows the contents up to 92% of the
  // viewport: 920 of 1000.
  const float width = std::fmax(520.0f, inline_browser ? 720.0f : 640.0f);
  const ModalForm form{.name = name,
                       .flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize,
                       .centre = kModalEachFrame,
                       .min_size = ImVec2(width, 0),
                       .max_size = ImVec2(width, 0.92f * vp->Size.y)};
  // When the modal is not drawn there is nothing to end, so this returns without modal_end; past
  // this point both branches have to reach it.
  if (!modal_begin(form, &m->first_run_setup_request)) return;
  if (inline_browser) {
    picker_builtin_draw(m, theme, false);
  } else {
    // setup_step matters just for hosts that need a toolchain; others go straight to the media
    // screen, even at step 0.
    if (m->host.toolchain_needed && m->setup.setup_step == 0) toolchain_screen(m, theme);
    else media_screen(m, theme, console_family_name(m->system_name));
    // A new job message scrolls the window to it for two frames.
    SetupState& s = m->setup;
    // The last message shown is remembered so that the scroll happens once per change, not on
    // every frame, which would keep the user from scrolling back up.
    if (std::strncmp(s.message_seen, m->job_message, sizeof s.message_seen) != 0) {
      std::snprintf(s.message_seen, sizeof s.message_seen, "%s", m->job_message);
      s.scroll_frames = 2;
    }
    if (s.scroll_frames > 0) {
      // Called after the screen has been drawn, with 1.0 placing the current position, the end of
      // the contents, at the bottom of the window.
      ImGui::SetScrollHereY(1.0f);
      --s.scroll_frames;
    }
  }
  modal_end();
}
