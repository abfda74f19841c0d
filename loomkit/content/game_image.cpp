// The chosen game image and the PLAY gate: the model's host fields become the identification context
// (image_identity.cpp identifies), and the gate says whether PLAY may be pressed and why not.
#include <cstdio>
#include <cstring>

#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/host_cards.h"
#include "loomkit/content/identity.h"
#include "loomkit/content/play_commit.h"
#include "loomkit/content/transfer_pak.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/shell.h"

// Turns the host's description into the terms an image is identified by, stores the chosen image
// in the model and decides whether PLAY may go ahead. Selecting clears the patched copy,
// identifies the file, brings the disc set into line and then passes the change on.
// game_image_ready gives the yes or no, while game_image_play_blocked goes through its own list of
// checks to pick one message. The two lists are separate, so a new condition for PLAY belongs in
// both.
ExpectedIdentity launcher_expected_identity(const LauncherModel* m) {
  const HostDescription& h = m->host;
  ExpectedIdentity e{};
  e.expected_crc32 = h.expected_crc32;
  e.has_expected_crc32 = h.has_expected_crc32;
  e.expected_sha256 = static_cast<const uint8_t(*)[32]>(h.expected_sha256);
  // A count is taken over only when its table exists, so a host that sets a count without a table
  // gives an empty list and not a read through null. The SHA-1 and known-dump counts follow the
  // same rule.
  e.expected_sha256_count = h.expected_sha256 ? static_cast<int32_t>(h.expected_sha256_count) : 0;
  e.expected_sha1 = static_cast<const char* const*>(h.expected_sha1);
  e.expected_sha1_count = h.expected_sha1 ? static_cast<int32_t>(h.expected_sha1_count) : 0;
  e.known_dumps = h.known_dumps;
  e.known_dump_count = h.known_dumps ? h.known_dump_count : 0;
  e.identity_note = h.identity_note;
  e.identify_unknown = h.identify_unknown;
  e.identify_unknown_user = const_cast<void*>(h.identify_unknown_user);
  e.image_accepted = h.image_accepted;
  e.image_accepted_user = h.image_accepted_user;
  return e;
}

// The context keeps the pointer to expected, so the caller must hold that object in a variable
// that lives as long as the context.
ImageContext launcher_image_context(const LauncherModel* m, const ExpectedIdentity* expected) {
  ImageContext ctx;
  ctx.title = m->title;
  ctx.media_noun = m->media_noun;
  ctx.profile_key = m->profile ? m->profile->key : nullptr;
  ctx.size_only = m->profile && (m->profile->disc_system || std::strcmp(m->profile->key, "ps2") == 0);
  ctx.expected = expected;
  ctx.path_limit = launcher_result_path_capacity();
  // The host's reader stands in for the file only when it also gives the release.
  if (m->host.image_reader && m->host.image_reader_free) {
    ctx.image_reader = m->host.image_reader;
    ctx.image_release = m->host.image_reader_free;
    ctx.image_reader_user = const_cast<void*>(m->host.image_reader_user);
  }
  return ctx;
}

void game_image_select(LauncherModel* m, const char* path) {
  ImageIdentity& id = m->selected_image;
  // A locked image may only be chosen again by the same path, which lets it be identified anew.
  // Another path is ignored, and so is null.
  if (m->image_locked && !(path && std::strcmp(path, id.path) == 0)) return;
  m->status_line[0] = '\0';
  if (path && launcher_ends_with_nocase(path, ".sbi")) {
    // A disc's companion file: the host's resolver pairs it with the chosen disc and names the image to use.
    char chosen[1024] = {};
    // The .sbi test on the answer keeps the call below from coming back to this branch, so the
    // recursion goes one level deep. The handler needs a chosen disc to pair the file with.
    if (id.has_image && m->host.sbi_handler &&
        m->host.sbi_handler(id.path, path, chosen, sizeof chosen, m->status_line, sizeof m->status_line) &&
        chosen[0] && !launcher_ends_with_nocase(chosen, ".sbi")) {
      game_image_select(m, chosen);
      return;
    }
    std::snprintf(m->status_line, sizeof m->status_line,
                  "Select a supported disc first, then select its matching SBI file.");
    return;
  }
  // The patched copy belongs to the image being replaced. game_image_ready prefers it over
  // id.path, so a leftover would stand for the wrong game.
  m->patched_image[0] = '\0';
  char previous[sizeof id.path];
  // Saved before image_identity_select is given the identity to change; later steps need the old
  // path for comparison.
  std::memcpy(previous, id.path, sizeof previous);
  const ExpectedIdentity expected = launcher_expected_identity(m);
  image_identity_select(&id, launcher_image_context(m, &expected), path);
  if (m->disc_count > 0) {
    // The set image that names the path becomes current; an unknown path fills the current one.
    const int slot = disc_set_match_path(m, id.path);
    // A path known as slot 2 makes disc 2 current. With no match and current_disc 0, the path is
    // written into disc_path[0], so the set follows a file picked by hand.
    if (slot >= 0) m->current_disc = slot;
    else if (id.has_image && m->current_disc >= 0)
      std::snprintf(m->disc_path[m->current_disc], sizeof m->disc_path[0], "%s", id.path);
  }
  // Passes along the old path and the recheck flag as it stood before this selection.
  content_image_selected(m, previous, m->disc_recheck_failed);
}

// Each test can only refuse, so their order does not alter the answer. None of them writes to the
// model.
bool game_image_ready(const LauncherModel* m) {
  if (!m || !game_sources_ready(m)) return false;
  // State 1 is a running import and state 4 a review waiting for the user; the files may still
  // change in both. The state counts only for a host with an importer.
  if (m->host.content_importer && (m->import_status.state == 1 || m->import_status.state == 4)) return false;
  const ImageIdentity& id = m->selected_image;
  if (!id.has_image || std::strcmp(id.size_text, "--") == 0) return false;
  if (m->host.rom_patch_row && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
  // Disc consoles go by the probe's check_state, where 2 (warnings) still passes, and the verdict
  // is not looked at. Other consoles need a verified verdict as soon as the host gives anything to
  // compare with.
  if (m->profile && m->profile->disc_system) {
    if (m->disc.check_state != 1 && m->disc.check_state != 2) return false;
  } else {
    const ExpectedIdentity expected = launcher_expected_identity(m);
    if ((expected_identity_given(&expected) || expected_has_accepted_dump(&expected) || expected.image_accepted) &&
        id.verdict != kVerdictVerified)
      return false;
  }
  if (bios_blocks_play(m) || m->job_running) return false;
  // The image named at PLAY must fit the result buffer whole.
  const char* handed = m->patched_image[0] ? m->patched_image : id.path;
  // The capacity counts the terminator: with 1024, a path of 1023 characters passes and one of
  // 1024 does not.
  if (std::strlen(handed) >= launcher_result_path_capacity()) return false;
  // In a netplay room the cartridge library speaks for the Transfer Paks.
  const CartridgeLibraryOps* library = cartridge_library(m);
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  // In a room only an explicit 0 from the library refuses; a library without the callback does not
  // hold up PLAY. Outside a room the first Transfer Pak that is not ready refuses.
  if (library && net && net->in_room && net->in_room(m)) {
    if (library->ready && library->ready(library->user_data) == 0) return false;
  } else if (first_pak_not_ready(m) >= 0) {
    return false;
  }
  if (first_missing_card_slot(m) >= 0) return false;
  const auto* rows = static_cast<const Peripheral*>(m->host.peripherals);
  for (int i = 0; rows && i < m->host.peripheral_count; ++i)
    if (!rows[i].attached) return false;
  return true;
}

void image_verdict_line(const LauncherModel* m, char* out, size_t size) {
  const ExpectedIdentity expected = launcher_expected_identity(m);
  char word[64];
  image_status_word(m->selected_image, launcher_image_context(m, &expected), word);
  std::snprintf(out, size, "%s", word);
}

// Returns 1 with a reason, or 2 when the text is the image's own verdict word. It never reports
// "not blocked", so game_image_ready must be asked first.
int game_image_play_blocked(const LauncherModel* m, char* out, size_t size) {
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  const ImageIdentity& id = m->selected_image;
  const int state = m->host.content_importer ? m->import_status.state : 0;
  const char* bios_label = m->host.bios_required_text;
  const ExpectedIdentity expected = launcher_expected_identity(m);
  const bool verified_required = !(m->profile && m->profile->disc_system) &&
                                 (expected_identity_given(&expected) || expected_has_accepted_dump(&expected));
  const int pak = first_pak_not_ready(m), card = first_missing_card_slot(m);
  // The order of the branches sets which reason is told when several apply: sources and imports
  // come first, then the BIOS, the image, paks and cards, and a running job near the end.
  if (!game_sources_ready(m)) {
    std::snprintf(out, size, "Select and verify every required game image on Home first.");
  } else if (state == 4) {
    std::snprintf(out, size, "Complete or cancel the content review first.");
  } else if (state == 1) {
    std::snprintf(out, size, "Wait for the current import to finish.");
  } else if (bios_blocks_play(m) && bios_label && *bios_label && !m->bios.found) {
    std::snprintf(out, size, "Select the %s first", bios_label);
  } else if (bios_blocks_play(m)) {
    std::snprintf(out, size, "%s", m->bios.open_bios_usable
                                       ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                       : "Select a valid BIOS first.");
  } else if (!id.has_image || std::strcmp(id.path, "--") == 0) {
    std::snprintf(out, size, "Select a valid %s first", noun);
  } else if (verified_required && (id.verdict == kVerdictNone || id.verdict == kVerdictWrong)) {
    std::snprintf(out, size, "Select a verified %s first", noun);
  } else if (pak >= 0) {
    // Slots count from zero, so pak 0 is named Player 1.
    std::snprintf(out, size, "Select a cartridge and battery save for Player %d's Transfer Pak", pak + 1);
  } else if (card >= 0) {
    host_card_missing_text(m, card, out, static_cast<int>(size));
  } else if (m->job_running) {
    std::snprintf(out, size, "Wait for the current setup job to finish");
  } else if (id.detail[0]) {
    image_verdict_line(m, out, size < 64 ? size : 64);
    return 2;
  } else {
    std::snprintf(out, size, "Select a valid %s first", noun);
  }
  return 1;
}
