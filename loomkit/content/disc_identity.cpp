// Disc consoles: the host's probe of the chosen disc (serial, region, header, check state, tracks, SBI file and
// the disc this build expects) and the game panel's disc headline, checklist and serial notice.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Serial given when neither the host nor the profile can probe (four letters, a hyphen and five digits).
constexpr char kDefaultSerial[] = "SLUS-00000";
// Stronger than the theme's warn colour. It marks a failed check, the mark-3 crosses of the
// checklist and the serial notice.
constexpr ThemeColor kFailRed{0.945f, 0.322f, 0.322f, 1.0f};

bool disc_console(const LauncherModel* m) { return m->profile && m->profile->disc_system; }

}  // namespace

// Fills m->disc from the first source that answers: the host's probe, then the profile's
// serial_probe, then fixed defaults. The serial is cleared before the console test, so on a
// console without discs it ends up empty while m->disc keeps what it held.
void probe_disc_identity(LauncherModel* m) {
  m->disc_serial[0] = '\0';
  if (!disc_console(m)) return;
  DiscIdentity& d = m->disc;
  // Resets every field first, since the later sources may set fewer fields than the last probe did
  // and a previous disc's values would show through.
  d = DiscIdentity{};
  const DiscProbeFn probe = m->host.disc_probe;
  const ImageIdentity& id = m->selected_image;
  DiscProbeResult r{};
  // The host's probe runs only with an image chosen. When it returns false, r is dropped and the
  // profile gets its turn.
  if (probe && id.has_image && probe(id.path, &r)) {
    // strnlen stops at the array's size, so a host that fills the whole array without a terminator
    // is not read past its end. The std::string then supplies the terminator that c_str needs.
    copy_text(d.serial, sizeof d.serial, std::string(r.serial, strnlen(r.serial, sizeof r.serial)).c_str());
    copy_text(d.region, sizeof d.region, std::string(r.region, strnlen(r.region, sizeof r.region)).c_str());
    d.header_ok = r.header_ok != 0;
    d.check_state = r.check_state;
    d.track_count = r.track_count;
    d.netplay_ready = r.netplay_ready;
    copy_text(d.disc_fingerprint, sizeof d.disc_fingerprint,
              std::string(r.fingerprint, strnlen(r.fingerprint, sizeof r.fingerprint)).c_str());
    copy_text(d.netplay_note, sizeof d.netplay_note,
              std::string(r.netplay_note, strnlen(r.netplay_note, sizeof r.netplay_note)).c_str());
    d.sbi_state = r.sbi_state;
    d.serial_state = r.serial_state;
    copy_text(d.expected_disc, sizeof d.expected_disc,
              std::string(r.expected_disc, strnlen(r.expected_disc, sizeof r.expected_disc)).c_str());
    copy_text(m->disc_serial, sizeof m->disc_serial, d.serial);
    // The host can ask from inside its probe for the launcher to end. Only the flags are set here;
    // the disc's fields are already filled by then.
    if (r.close_request) {
      m->launcher_closing = true;
      m->outcome = kOutcomeQuit;
    }
    return;
  }
  // Called even with no image chosen, unlike the host's probe, and it writes straight into
  // m->disc.
  if (m->profile->serial_probe && m->profile->serial_probe(m, &d)) {
    copy_text(m->disc_serial, sizeof m->disc_serial, d.serial);
    return;
  }
  // Without an image everything stays cleared, so check_state is not 1 or 2 and game_image_ready
  // refuses the disc.
  if (!id.has_image) return;
  // Reached when both probes are absent or returned false. check_state 1 is one of the two values
  // game_image_ready lets through; without it a console that has no probe could never start a
  // disc.
  copy_text(d.serial, sizeof d.serial, kDefaultSerial);
  copy_text(d.region, sizeof d.region, !empty(m->region) ? m->region : "NTSC-U");
  d.header_ok = true;
  d.check_state = 1;
  copy_text(m->disc_serial, sizeof m->disc_serial, d.serial);
}

// Clears the remembered notice before probing, so the same words count as new for the new choice
// and draw_disc_verification scrolls to them again. previous_path must be a copy taken before the
// change: a pointer to selected_image.path would match itself.
void disc_identity_selected(LauncherModel* m, const char* previous_path, bool recheck_was_set) {
  m->disc_notice[0] = '\0';
  m->disc_notice_repeat = 0;
  probe_disc_identity(m);
  const ImageIdentity& id = m->selected_image;
  // The flag can only be kept here, never raised. It stays when it was set, the same path was
  // chosen again and the probe still gives 3; the same path with check_state 1 clears it.
  m->disc_recheck_failed = recheck_was_set && id.has_image && previous_path &&
                           std::strcmp(previous_path, id.path) == 0 && m->disc.check_state == 3;
}

// Leaves out empty unless an image is chosen and serial_state is 2, and also when both serial and
// expected disc are unknown. out[0] is written before any test, so size must be at least 1.
void disc_serial_notice(const LauncherModel* m, char* out, size_t size) {
  out[0] = '\0';
  const DiscIdentity& d = m->disc;
  if (!m->selected_image.has_image || d.serial_state != 2) return;
  if (d.serial[0] && !d.expected_disc[0])
    std::snprintf(out, size, "This disc is %s. This build is made for another disc.", d.serial);
  else if (d.serial[0])
    std::snprintf(out, size, "This disc is %s. This build needs %s.", d.serial, d.expected_disc);
  else if (d.expected_disc[0])
    std::snprintf(out, size, "No serial was found on this disc. This build needs %s.", d.expected_disc);
}

void draw_disc_selection_combo(LauncherModel* m, float width) {
  // Takes the entry's own label, else its disc number, else the position counted from one: index 1
  // without an entry gives "Disc 2".
  auto label = [m](int i) {
    const DiscSetEntry* e = disc_set_entry(m, i);
    if (e && e->label && *e->label) return std::string(e->label);
    return "Disc " + std::to_string(e && e->disc_number > 0 ? e->disc_number : i + 1);
  };
  // An out-of-range current_disc shows the first disc. The value is fixed before the loop, so
  // choosing an entry does not move the highlight until the next draw.
  const int current = m->current_disc >= 0 && m->current_disc < m->disc_count ? m->current_disc : 0;
  ImGui::SetNextItemWidth(width);
  if (!ImGui::BeginCombo("##disc_selection", label(current).c_str())) return;
  for (int i = 0; i < m->disc_count; ++i) {
    // Two discs may carry the same label; the index keeps their ImGui ids apart.
    ImGui::PushID(i);
    if (ui_list_item(label(i).c_str(), i == current)) disc_set_select(m, i);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// Draws nothing for a locked image or a single disc. The unboxed form sits between headline and
// checklist, the boxed one is a row of its own further down the panel.
void draw_disc_choice(LauncherModel* m, const Theme* theme, float width, bool boxed) {
  if (m->image_locked || m->disc_count < 2) return;
  if (!boxed) {
    ImGui::TextColored(v4(theme->text_muted), "%s", "Disc Selection");
    ImGui::Dummy(ImVec2(0, 4));
    draw_disc_selection_combo(m, width);
    ImGui::Dummy(ImVec2(0, 10));
    return;
  }
  ImGui::Dummy(ImVec2(0, 10));
  const ImGuiStyle& st = ImGui::GetStyle();
  // A frame is the font size plus twice the padding, so the 16 extra pixels leave 8 above and 8
  // below the combo. With font 16 and padding 4 the frame is 24 and the box 40.
  const float h = 2 * st.FramePadding.y + ImGui::GetFontSize() + 16;
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + width, a.y + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Shapes added to the draw list do not pick up the style's alpha by themselves, so it is passed
  // with each colour.
  dl->AddRectFilled(a, b, ui_color(theme->panel, st.Alpha), st.FrameRounding);
  dl->AddRect(a, b, ui_color(theme->border, st.Alpha), st.FrameRounding, 0, 1.0f);
  const float frame_h = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(a.x + 12, a.y + (h - ImGui::GetFontSize()) / 2));
  ImGui::TextColored(v4(theme->text_muted), "%s", "Disc to boot");
  ImGui::SameLine(0, 12);
  const float x = ImGui::GetCursorScreenPos().x;
  ImGui::SetCursorScreenPos(ImVec2(x, a.y + (h - frame_h) / 2));
  // Ends 12 pixels inside the box: width 300 with the combo starting 100 in leaves 188. The floor
  // of 1 matters because ImGui reads a zero or negative item width as a different request.
  draw_disc_selection_combo(m, std::fmax(1.0f, b.x - 12 - x));
  // The cursor was moved by hand, so it goes back to the box's lower left corner, and the empty
  // item makes the layout carry on from there.
  ImGui::SetCursorScreenPos(ImVec2(a.x, b.y));
  ImGui::Dummy(ImVec2(width, 0));
}

// with_notice decides who owns the scroll state: without it the notice is still drawn, but
// disc_notice, its counter and the scroll request are left alone.
void draw_disc_verification(LauncherModel* m, const Theme* theme, float width, bool with_choice,
                            bool with_notice) {
  const DiscIdentity& d = m->disc;
  const bool has_image = m->selected_image.has_image;
  // Headline: the state's picture (or the drawn mark) and its words, centred.
  const char* words = "No disc selected";
  ThemeColor colour = theme->text_muted;
  int icon = 3;
  if (has_image) {
    switch (d.check_state) {
      case 1: words = "Disc verified", colour = theme->good, icon = 0; break;
      case 2: words = "Disc verified (warnings)", colour = theme->warn, icon = 1; break;
      case 3: words = "Disc verification failed", colour = kFailRed, icon = 2; break;
      default: words = "Disc not recognized", colour = theme->warn, icon = 3; break;
    }
  }
  const float f = ImGui::GetFontSize(), side = 1.35f * f;
  const UiTexture pic = launcher_textures().verdict[icon];
  const float text_w = ImGui::CalcTextSize(words).x;
  // The 6 is the same gap as in the SameLine below; change both together. With font 16 the picture
  // is 21.6 wide, so 100 pixels of text make 127.6. A headline wider than the panel stays at the
  // left.
  const float total = (has_image ? side + 6 : 0) + text_w;
  if (width > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - total) / 2);
  if (has_image) {
    if (pic.id) {
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)), ImVec2(side, side));
    } else {
      draw_verdict_icon(d.check_state == 1 || d.check_state == 2, theme, d.check_state == 3 ? &kFailRed : nullptr);
    }
    ImGui::SameLine(0, 6);
  }
  ImGui::TextColored(v4(colour), "%s", words);
  ImGui::Dummy(ImVec2(0, 8));
  if (with_choice) draw_disc_choice(m, theme, width, false);
  // Checklist.
  const char* none = "\xE2\x80\x94";  // "—"
  const float label_w = std::fmax(96.0f, ImGui::CalcTextSize("ISO header").x + 18);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_w);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("mark", ImGuiTableColumnFlags_WidthFixed, 28);
    // mark: 0 none, 1 tick, 2 cross (warn), 3 red cross
    auto row = [&](const char* label, const char* value, int mark) {
      // With no image each row shows a dash and no mark, whatever was passed in. Mark 2 becomes a
      // cross without the red colour.
      ui_facts_row(label, has_image ? value : none, theme, has_image && mark, mark == 1, mark == 3 ? &kFailRed : nullptr);
    };
    const bool failed = d.check_state == 3;
    if (m->profile && m->profile->disc_region_rows) {
      row("Region", d.region[0] ? d.region : none, d.region[0] ? 1 : 2);
      row("Disc image", d.header_ok ? "Matches" : "Mismatch", d.header_ok ? 1 : 2);
    } else {
      // A known serial gets a tick unless serial_state is 2. State 2 gives a red cross if the
      // whole check failed and a plain one otherwise; an empty serial with state 0 also gets the
      // plain cross.
      row("Serial", d.serial[0] ? d.serial : none,
          d.serial[0] && d.serial_state != 2 ? 1 : (failed && d.serial_state == 2 ? 3 : 2));
      row("Region", d.region[0] ? d.region : none, d.region[0] ? 1 : 2);
      row("ISO header", d.header_ok ? "OK" : "Mismatch", d.header_ok ? 1 : 2);
      if (m->disc_recheck_failed && failed) row("Disc image", "Not the image this build was made from", 3);
      row("SBI File", d.sbi_state == 2 ? "OK" : d.sbi_state == 1 ? "Missing" : "N/A",
          d.sbi_state == 0 ? 0 : d.sbi_state == 2 ? 1 : 2);
    }
    // A netplay note alone also brings up the row; with no track count it then shows a dash.
    if (m->host.netplay && has_image && (d.track_count > 0 || d.netplay_note[0])) {
      char tracks[16];
      std::snprintf(tracks, sizeof tracks, "%d", d.track_count);
      row("Tracks", d.track_count > 0 ? tracks : none, d.netplay_ready ? 1 : 2);
    }
    ImGui::EndTable();
  }
  char notice[256];
  disc_serial_notice(m, notice, sizeof notice);
  if (notice[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped(notice, kFailRed);
    if (with_notice) {
      // A changed text arms the counter with 2, so two draws in a row ask for the scroll (2, 1, 0)
      // and after that the user can scroll away from the notice.
      if (std::strcmp(notice, m->disc_notice) != 0) {
        copy_text(m->disc_notice, sizeof m->disc_notice, notice);
        m->disc_notice_repeat = 2;
      }
      if (m->disc_notice_repeat > 0) {
        --m->disc_notice_repeat;
        // The item rectangle belongs to the last item drawn, so nothing may be drawn between the
        // notice and this line.
        body_scroll_request = {true, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y};
      }
    }
  } else {
    if (m->host.netplay && d.netplay_note[0] && !d.netplay_ready) {
      ImGui::Dummy(ImVec2(0, 4));
      wrapped(d.netplay_note, theme->warn);
    }
    if (with_notice) {
      // Forgets the text once the notice is gone, so the same notice counts as new if it comes
      // back.
      m->disc_notice[0] = '\0';
      m->disc_notice_repeat = 0;
    }
  }
}
