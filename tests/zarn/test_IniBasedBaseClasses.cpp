// Tests of the ini-backed base classes: read on creation, save with notification, the "Note" marker rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "IniBasedBaseClasses.h"
#include "IniFile.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Creates a unique folder under the system temp directory; mkdtemp fills in the XXXXXX of the
// pattern in place, so the pattern must be a writable buffer. The destructor removes the whole
// tree and passes an error_code, so a failed removal does not throw.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "inibased_XXXXXX").string();
    m_Path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_Path, ec);
  }
  fs::path operator/(const std::string& name) const { return m_Path / name; }

 private:
  fs::path m_Path;
};

// A model object like a canister: one section "item_<id>", valid when Size is not -1.
class TTestItem : public TIniBasedBaseClass {
 public:
  using TIniBasedBaseClass::TIniBasedBaseClass;
  // -1 marks an invalid item and is also the default read for a missing Size key, so a section
  // without Size reads as invalid.
  int Size = -1;
  std::string Name;
  // Counts calls of ReadIniItems: one after CreateIniBased with a file name, none with an empty
  // one.
  int Reads = 0;
  bool Valid() const { return Size != -1; }
  std::string Section() const { return "item_" + std::to_string(FId); }

 protected:
  void ReadIniItems(TIniFile& f) override {
    ++Reads;
    Size = f.ReadInteger(Section(), "Size", -1);
    Name = f.ReadString(Section(), "Name", "");
    // Runs after the fields are read, so Valid() reflects the file: a valid item loses its Note,
    // and an invalid one keeps an existing Note but gets none added.
    UpdateNoteOnRead(f, Section(), Valid());
  }
  void SaveIniItems(TIniFile& f) override {
    f.WriteInteger(Section(), "Size", Size);
    f.WriteString(Section(), "Name", Name);
    // Runs after the values are written: a valid item deletes Note, and an invalid one writes or
    // overwrites it with "Changed by application".
    UpdateNoteOnSave(f, Section(), Valid());
  }
};

class TTestList : public TIniBasedListItemBaseClass<TTestItem> {
 public:
  using TIniBasedListItemBaseClass::TIniBasedListItemBaseClass;

 protected:
  void ReadIniItems(TIniFile& f) override {
    // Clear first, so a repeated read replaces the items instead of appending duplicates.
    Clear();
    const int count = f.ReadInteger("items", "Count", 0);
    // Item ids run from 1 to Count, and each new item reads its own section item_<i> from the same
    // file.
    for (int i = 1; i <= count; ++i) Add(CreateIniBased<TTestItem>(i, FIniFileName));
  }
  void SaveIniItems(TIniFile& f) override {
    f.WriteInteger("items", "Count", Count());
    // Each item saves through its own SaveToIni on the same file while the list writes Count; the
    // reread at the end of the list test checks that both writes persist.
    for (const auto& item : *this) item->SaveToIni();
  }
};

class IniBasedTest : public ::testing::Test {
 protected:
  TempDir dir;
  // dir is declared before file, so it is constructed first and its path exists when file is built
  // from it.
  fs::path file = dir / "model.ini";
};

TEST_F(IniBasedTest, ReadsItsSectionWhenCreated) {
  TTempDir::Write(file, "[item_3]\nSize=250\nName=White\n");
  auto item = CreateIniBased<TTestItem>(3, file.string());
  EXPECT_EQ(item->Id(), 3);
  EXPECT_EQ(item->Reads, 1);
  EXPECT_EQ(item->Size, 250);
  EXPECT_EQ(item->Name, "White");
}

// The marker rule, by validity and by whether the object is read or saved.
TEST_F(IniBasedTest, NoteMarkerRule) {
  struct Case {
    const char* name;
    std::string fileText;
    bool save;
    int sizeBeforeSave;
    bool expectNote;
    std::string expectValue;
  } cases[] = {
      {"valid read deletes", "[item_1]\nSize=5\nNote=checked by tech\n", false, 0, false, ""},
      {"invalid read keeps", "[item_1]\nNote=checked by tech\n", false, 0, true, "checked by tech"},
      {"invalid read adds nothing", "[item_1]\nName=x\n", false, 0, false, ""},
      {"valid save deletes", "[item_1]\nNote=old\n", true, 7, false, ""},
      {"invalid save writes", "[item_1]\nSize=5\n", true, -1, true, "Changed by application"},
      {"invalid save overwrites", "[item_1]\nNote=old\n", true, -1, true, "Changed by application"},
  };
  // Each case rewrites the file and creates a fresh item, so the read rule always applies first.
  // For example, "valid save deletes" reads without Size (invalid, Note kept), then saves with
  // Size 7 (valid, Note removed).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir::Write(file, c.fileText);
    auto item = CreateIniBased<TTestItem>(1, file.string());
    if (c.save) {
      item->Size = c.sizeBeforeSave;
      item->SaveToIni();
    }
    // A separate TIniFile reopens the file, so the check sees what reached the disk.
    TIniFile check(file.string());
    EXPECT_EQ(check.ValueExists("item_1", "Note"), c.expectNote);
    if (c.expectNote) {
      EXPECT_EQ(check.ReadString("item_1", "Note", ""), c.expectValue);
    }
  }
}

TEST_F(IniBasedTest, SaveWritesBackKeepsOtherContentAndNotifiesAfterWriting) {
  TTempDir::Write(file, "; technician's comment\n[other]\nKey=1\n[item_2]\nSize=1\nExtra=keep\n");
  auto item = CreateIniBased<TTestItem>(2, file.string());
  int calls = 0;
  int sizeSeenByCallback = 0;
  TIniBasedObject* sender = nullptr;
  // The callback rereads the file itself; seeing Size 99 proves that the notification comes after
  // the write.
  item->SetSettingsChanged([&](TIniBasedObject* s) {
    ++calls;
    sender = s;
    sizeSeenByCallback = TIniFile(file.string()).ReadInteger("item_2", "Size", 0);
  });
  item->Size = 99;
  item->Name = "Black";
  item->SaveToIni();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, item.get());
  EXPECT_EQ(sizeSeenByCallback, 99);
  const std::string text = TTempDir::Read(file);
  EXPECT_NE(text.find("technician's comment"), std::string::npos);
  EXPECT_NE(text.find("Extra=keep"), std::string::npos);
  EXPECT_EQ(TIniFile(file.string()).ReadInteger("other", "Key", 0), 1);

  auto again = CreateIniBased<TTestItem>(2, file.string());
  EXPECT_EQ(again->Size, 99);
  EXPECT_EQ(again->Name, "Black");
}

// The file does not exist yet, so the item starts at Size -1 and the save creates item_4.
TEST_F(IniBasedTest, ErrorOfTheCallbackIsSwallowedAndTheSaveStays) {
  auto item = CreateIniBased<TTestItem>(4, file.string());
  item->SetSettingsChanged([](TIniBasedObject*) { throw std::runtime_error("owner failed"); });
  item->Size = 12;
  EXPECT_NO_THROW(item->SaveToIni());
  EXPECT_EQ(TIniFile(file.string()).ReadInteger("item_4", "Size", 0), 12);
}

TEST_F(IniBasedTest, WithoutFileNothingIsReadOrWrittenButNoNotification) {
  auto item = CreateIniBased<TTestItem>(1, "");
  int calls = 0;
  item->SetSettingsChanged([&](TIniBasedObject*) { ++calls; });
  EXPECT_EQ(item->Reads, 0);
  item->SaveToIni();
  EXPECT_EQ(calls, 0);
}

TEST_F(IniBasedTest, MissingFileReadsAsEmptyAndSaveCreatesIt) {
  // A missing file reads as empty (Size stays -1), and reading alone does not create the file.
  auto item = CreateIniBased<TTestItem>(5, (dir / "new.ini").string());
  EXPECT_EQ(item->Size, -1);
  EXPECT_FALSE(fs::exists(dir / "new.ini"));
  item->Size = 3;
  item->SaveToIni();
  EXPECT_EQ(TIniFile((dir / "new.ini").string()).ReadInteger("item_5", "Size", 0), 3);
}

TEST_F(IniBasedTest, ListReadsItsItemsAndSavesThemInTheSameFile) {
  TTempDir::Write(file, "[items]\nCount=2\n[item_1]\nSize=10\n[item_2]\nSize=20\n");
  // The list uses id -1. GetItem is zero-based: index 1 is the second item (Size 20), while 2 and
  // -1 are out of range for two items.
  auto list = CreateIniBased<TTestList>(-1, file.string());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(1)->Size, 20);
  EXPECT_THROW(list->GetItem(2), std::out_of_range);
  EXPECT_THROW(list->GetItem(-1), std::out_of_range);

  // Id 3 makes this item write to section item_3, which the reread list picks up as its third
  // entry.
  auto third = std::make_unique<TTestItem>(3, file.string());
  third->Size = 30;
  list->Add(std::move(third));
  list->GetItem(0)->Size = 11;
  list->SaveToIni();  // the items write through the same file while the list writes its count

  auto reread = CreateIniBased<TTestList>(-1, file.string());
  ASSERT_EQ(reread->Count(), 3);
  EXPECT_EQ(reread->GetItem(0)->Size, 11);
  EXPECT_EQ(reread->GetItem(2)->Size, 30);

  // Extract hands back ownership and removes the item, so IndexOf no longer finds it and returns
  // -1.
  auto extracted = reread->Extract(0);
  EXPECT_EQ(extracted->Size, 11);
  EXPECT_EQ(reread->Count(), 2);
  EXPECT_EQ(reread->IndexOf(extracted.get()), -1);
}

}  // namespace
