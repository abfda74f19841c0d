// Memory Card Manager operations against the fixture card service on card files: open, copy, delete, import,
// export, save with confirmation and generations, the unsaved-changes flow and the queued dialog.
#include <gtest/gtest.h>

#include "launcher/content_fixture.h"
#include "launcher/fixture_card_service.h"
#include "loomkit/content/content.h"

namespace {

struct Cards : ::testing::Test {
  TempFolder dir;
  std::string card1 = dir / "card1.mcd", card2 = dir / "card2.mcd";
  std::vector<std::string> dialog_answers;  // next chosen paths; "" cancels
  std::vector<int> dialog_kinds;
  void SetUp() override {
    write_file_bytes(card1, fixture_card::make_card({"FIRST SAVE", "SECOND SAVE"}));
    write_file_bytes(card2, fixture_card::make_card({}));
    ::mkdir((dir / "backup1").c_str(), 0755);
    ::mkdir((dir / "backup2").c_str(), 0755);
    ASSERT_TRUE(card_manager_open(fixture_card::ops(), card1.c_str(), card2.c_str()));
    card_manager().dialog = [this](int kind, const std::string&, std::string* chosen, std::string*) {
      dialog_kinds.push_back(kind);
      if (dialog_answers.empty()) return false;
      *chosen = dialog_answers.front();
      dialog_answers.erase(dialog_answers.begin());
      return !chosen->empty();
    };
  }
  void TearDown() override { card_close_all(); }
  CardSlotView& slot(int s) { return card_manager().card_slots[s]; }
  void backups() {
    card_set_backup_folder(0, dir / "backup1");
    card_set_backup_folder(1, dir / "backup2");
  }
};

TEST_F(Cards, OpenCopyDeleteAndSave) {
  ASSERT_TRUE(slot(0).open);
  ASSERT_EQ(slot(0).saves.size(), 2u);
  EXPECT_EQ(slot(0).saves[1].save_title, "SECOND SAVE");
  EXPECT_EQ(slot(0).free_blocks, 13);
  EXPECT_TRUE(slot(0).used_blocks[0]);
  EXPECT_EQ(slot(1).saves.size(), 0u);

  slot(0).selected = 1;
  card_copy_to_other(0);
  EXPECT_EQ(card_manager().card_status, "Save copied to the other card draft. Use Save Card to write it.");
  ASSERT_EQ(slot(1).saves.size(), 1u);
  EXPECT_TRUE(slot(1).dirty);

  // Saving needs the backup folders; the service's text is shown word for word.
  EXPECT_FALSE(card_save(1, ""));
  EXPECT_EQ(card_manager().card_status, "Choose both backup folders before saving.");
  backups();
  // A confirmation made stale by a later change sends nothing.
  card_manager().save_confirm = {true, false, 1, slot(1).generation - 1, ""};
  card_confirm_save();
  EXPECT_EQ(card_manager().card_status, "Draft changed after confirmation was opened; review and save again.");
  EXPECT_TRUE(slot(1).dirty);
  card_manager().save_confirm = {true, false, 1, slot(1).generation, ""};
  card_confirm_save();
  EXPECT_EQ(card_manager().card_status, "Memory Card 2 saved. Backups verified.");
  EXPECT_FALSE(slot(1).dirty);
  EXPECT_EQ(fixture_card::make_card({}).size(), read_file_bytes(card2).size());
  EXPECT_TRUE(std::filesystem::exists(dir / "backup1/card2.mcd.backup"));

  // Delete asks first; a changed draft makes the question stale.
  slot(0).selected = 0;
  card_ask_delete(0);
  EXPECT_EQ(card_manager().delete_confirm.title, "FIRST SAVE");
  card_delete_confirmed();
  EXPECT_EQ(card_manager().card_status, "Save removed from the draft. Use Save Card to write changes.");
  EXPECT_EQ(slot(0).saves.size(), 1u);
  slot(0).selected = 0;
  card_ask_delete(0);
  card_manager().delete_confirm.generation -= 1;
  card_delete_confirmed();
  EXPECT_EQ(card_manager().card_status, "Save selection changed; select it again");
}

TEST_F(Cards, FailedWriteKeepsTheOldCard) {
  backups();
  std::vector<uint8_t> before = read_file_bytes(card1);
  slot(0).selected = 0;
  card_ask_delete(0);
  card_delete_confirmed();
  card_manager().service->save_failures = 1;
  EXPECT_FALSE(card_save(0, ""));
  EXPECT_EQ(card_manager().card_status, "The card could not be written; the card file is unchanged.");
  EXPECT_EQ(read_file_bytes(card1), before);
  EXPECT_TRUE(slot(0).dirty);
  EXPECT_TRUE(card_save(0, ""));
  EXPECT_NE(read_file_bytes(card1), before);
  // Save As never overwrites an existing file.
  EXPECT_FALSE(card_save(0, card2));
  EXPECT_TRUE(card_save(0, dir / "copy.mcd"));
  EXPECT_EQ(slot(0).path, dir / "copy.mcd");
}

TEST_F(Cards, ExportImportThroughTheQueuedDialog) {
  slot(0).selected = 1;
  dialog_answers = {dir / "second.mcs"};
  card_export_save(0);
  EXPECT_TRUE(card_manager().dialog_queued);
  card_run_queued_dialog();
  EXPECT_EQ(dialog_kinds, std::vector<int>{kDialogExportSave});
  EXPECT_EQ(card_manager().card_status, "MCS exported. No card changed and no backup created.");
  EXPECT_EQ(read_file_bytes(dir / "second.mcs").size(), 128u + 8192u);

  dialog_answers = {dir / "second.mcs"};
  card_import_save(1);
  card_run_queued_dialog();
  EXPECT_EQ(card_manager().card_status, "Save imported into the draft. Use Save Card to write changes.");
  ASSERT_EQ(slot(1).saves.size(), 1u);
  EXPECT_EQ(slot(1).saves[0].save_title, "SECOND SAVE");

  // One dialog at a time; a cancelled one changes nothing.
  card_import_save(1);
  card_import_save(1);
  EXPECT_EQ(card_manager().card_status, "A file selection is already pending");
  card_run_queued_dialog();
  EXPECT_EQ(slot(1).saves.size(), 1u);
}

TEST_F(Cards, UnsavedChangesHoldTheClose) {
  slot(0).selected = 0;
  card_copy_to_other(0);
  ASSERT_TRUE(slot(1).dirty);
  card_request_close(true);
  EXPECT_EQ(card_manager().pending.kind, 4);
  EXPECT_EQ(card_manager().pending.slot, 1);  // only the dirty card is asked about
  EXPECT_TRUE(card_manager().manager_open);
  card_discard_and_continue();
  EXPECT_FALSE(card_manager().manager_open);
  EXPECT_TRUE(card_manager().quit_after_close);
  EXPECT_EQ(slot(1).saves.size(), 0u);

  // A failed open into an empty slot shows the path as unavailable.
  write_file_text(dir / "junk.mcd", "junk");
  card_close_all();
  ASSERT_TRUE(card_manager_open(fixture_card::ops(), card1.c_str(), (dir / "junk.mcd").c_str()));
  EXPECT_EQ(slot(1).unavailable, "This file is not a PS1 memory card.");
  EXPECT_EQ(slot(1).path, dir / "junk.mcd");
  EXPECT_FALSE(slot(1).open);
}

// Refresh (a reload of the slot's own file): a clean slot reads the disk again at once; a dirty one asks first and
// reads it after the draft is discarded.
TEST_F(Cards, RefreshReadsTheFileAgainOrAsksFirst) {
  write_file_bytes(card2, fixture_card::make_card({"ON DISK"}));
  card_request_open(1, 2, slot(1).path, nullptr);
  EXPECT_EQ(card_manager().pending.kind, 0);
  ASSERT_EQ(slot(1).saves.size(), 1u);
  EXPECT_EQ(slot(1).saves[0].save_title, "ON DISK");

  slot(0).selected = 0;
  card_copy_to_other(0);
  ASSERT_TRUE(slot(1).dirty);
  write_file_bytes(card2, fixture_card::make_card({}));
  card_request_open(1, 2, slot(1).path, nullptr);
  EXPECT_EQ(card_manager().pending.kind, 2) << "the unsaved-changes question comes first";
  EXPECT_EQ(slot(1).saves.size(), 2u) << "the draft is kept while asking";
  card_discard_and_continue();
  EXPECT_EQ(card_manager().pending.kind, 0);
  EXPECT_FALSE(slot(1).dirty);
  EXPECT_TRUE(slot(1).saves.empty());
}

TEST(CardsWithoutService, RequestsSayNoCardService) {
  card_close_all();
  EXPECT_THROW(card_service_request(kCardOpen, 0, 0, 0, "x", 0), std::runtime_error);
  try {
    card_service_request(kCardOpen, 0, 0, 0, "x", 0);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No card service");
  }
}

}  // namespace
