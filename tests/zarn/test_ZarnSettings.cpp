// Tests of the application settings: defaults, round trip, bad values, migration, exchange file
// names in native and UDCP mode, the dispenser file check, the morning program and access codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "IniFile.h"
#include "InterfaceCodes.h"
#include "OrvaneUtils.h"
#include "QivAsciiLog.h"
#include "QivUnits.h"
#include "ZarnSettings.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An installation root in a scratch folder: ROOT/Zarn/zarn.ini, ROOT/dispensers/, a registry
// file of its own and the program log in ROOT/Log.
class SettingsTest : public ::testing::Test {
 protected:
  // Points the root and application folders at the scratch folder and gives each test its own
  // registry file. The previous registry variable is remembered so that TearDown can restore it.
  void SetUp() override {
    m_Root = m_Tmp.Path();
    fs::create_directories(m_Root / "Zarn");
    fs::create_directories(m_Root / "dispensers");
    SetRootFolderOverride(m_Root.string() + "/");
    SetAppFolderOverride((m_Root / "Zarn").string() + "/");
    m_Registry = m_Root / "registry.ini";
    // The value is copied at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    const char* old = std::getenv("ZARN_REGISTRY_FILE");
    m_OldRegistry = old ? old : "";
    m_HadRegistry = old != nullptr;
    setenv("ZARN_REGISTRY_FILE", m_Registry.c_str(), 1);
    // The log is read back from zarn_0.log, so the file named here is written with a numbered
    // suffix.
    g_Log.SetFileName((m_Root / "Log" / "zarn.log").string());
    // AllUnits is global, so units left by an earlier test are removed before the defaults are
    // filled in again.
    AllUnits.Clear();
    AllUnits.FillDefaults();
    m_Ini = m_Root / "Zarn" / "zarn.ini";
  }
  // Clears the log name and both folder overrides so that later tests in the same process see none
  // of them.
  void TearDown() override {
    g_Log.SetFileName("");
    SetRootFolderOverride("");
    SetAppFolderOverride("");
    // Restores the old value if one existed and otherwise removes the variable, leaving the
    // environment as it was found.
    if (m_HadRegistry) setenv("ZARN_REGISTRY_FILE", m_OldRegistry.c_str(), 1);
    else unsetenv("ZARN_REGISTRY_FILE");
  }
  // Each call builds a new settings object from whatever zarn.ini holds at that moment.
  std::unique_ptr<TZarnSettings> Load() { return CreateIniBased<TZarnSettings>(-1, m_Ini.string()); }
  std::string Root() const { return m_Root.string() + "/"; }
  std::string LogText() const { return TTempDir::Read(m_Root / "Log" / "zarn_0.log"); }

  TTempDir m_Tmp;
  fs::path m_Root, m_Registry, m_Ini;
  std::string m_OldRegistry;
  bool m_HadRegistry = false;
};

// With no zarn.ini, loading falls back to the defaults, logs that fact and writes a new file. That
// file holds only the keys that are always written.
TEST_F(SettingsTest, MissingFileGivesDefaultsALogLineAndTheAlwaysKeys) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  auto s = Load();
  EXPECT_NE(LogText().find("not found, using the defaults"), std::string::npos);
  EXPECT_FALSE(s->ConfirmPlaceCan());
  EXPECT_EQ(s->DispenseOrder(), doDispenser);
  // Nothing is configured and shop.ini is the only file in dispensers, so it is chosen and also
  // written to the file.
  EXPECT_EQ(s->DispenserFileName(), "shop.ini");  // the only candidate is taken
  EXPECT_EQ(s->CircuitFileName(), "ConfigCircuits.ini");
  EXPECT_EQ(s->CleanTime(), 10);
  EXPECT_EQ(s->DialogAutoHide(), 5);
  EXPECT_EQ(s->ColorantDisplayVariant(), 4);
  EXPECT_EQ(s->ScaleReadDelay(), 1000);
  EXPECT_EQ(s->MorningProgramPeriodDays(), 2);
  EXPECT_EQ(s->MorningProgramMaxDaysAllowed(), 4);
  EXPECT_EQ(s->RecircBeforeDispenseTimes(), 3);
  EXPECT_EQ(s->RecircBeforeDispensePercentage(), 50);
  EXPECT_EQ(s->StirBeforeDispenseTime(), 5);
  EXPECT_EQ(s->StirBeforeDispensePercentage(), 50);
  EXPECT_TRUE(s->AirRemoveEnabled());
  EXPECT_EQ(s->AirRemoveTimes(), 1);
  EXPECT_EQ(s->MarabuBaseType(), 1);
  EXPECT_EQ(s->Printer(), "default");
  EXPECT_EQ(s->CopyCount(), 1);
  EXPECT_TRUE(s->EnablePrint());
  EXPECT_EQ(s->CurrentUserLevel(), ulOperator);
  EXPECT_FALSE(s->UDCP());
  EXPECT_FALSE(s->SilentMode());
  EXPECT_EQ(s->LargeVolUnit()->Name(), "Liter");
  EXPECT_EQ(s->SmallVolUnit()->Name(), "milliliter");
  EXPECT_DOUBLE_EQ(s->SmallVolUnit()->Factor(), 0.001);

  // The file read here is the one the load has just created.
  TIniFile f(m_Ini.string());
  EXPECT_EQ(f.ReadString("General", "MubConfigFile", ""), "shop.ini");
  EXPECT_EQ(f.ReadInteger("General", "CleanTime", 0), 10);
  EXPECT_TRUE(f.ValueExists("FLink", "FLinkFile"));
  EXPECT_TRUE(f.ValueExists("Print", "Enable_print"));
  EXPECT_TRUE(f.SectionExists("LargeVolUnit"));
  // These sections are left out of the file while all of their values are defaults.
  for (const char* section : {"FrmWizard", "MorningProgram", "RecircBeforeDispense", "StirBeforeDispense", "AirRemove", "Marabu"})
    EXPECT_FALSE(f.SectionExists(section)) << section;
  // These keys are only ever read, never written, even with their defaults in effect.
  for (const char* readOnly : {"Stress Test", "UseSemicolonInRefillLog", "ShowVolumeInCalibration"})
    EXPECT_FALSE(f.ValueExists("General", readOnly)) << readOnly;
  // Access codes are never written to the file.
  EXPECT_FALSE(f.SectionExists("AccessCodes"));
}

// Every key with a value other than its default: read, saved, read again.
TEST_F(SettingsTest, RoundTripOfEveryKey) {
  struct Key {
    const char* section;
    const char* key;
    const char* value;
    std::function<bool(const TZarnSettings&)> check;
  };
  // An absolute path under the root, kept alive as long as keys, because one entry holds its c_str
  // pointer.
  const std::string cmd = Root() + "xchg/cmd/Order.txt";
  const std::vector<Key> keys = {
      {"General", "ConfirmPlaceCan", "1", [](auto& s) { return s.ConfirmPlaceCan(); }},
      {"General", "DispenseOrder", "1", [](auto& s) { return s.DispenseOrder() == doRecipe; }},
      {"General", "MubConfigFile", "shop.ini", [](auto& s) { return s.DispenserFileName() == "shop.ini"; }},
      {"General", "CircuitConfigFile", "circ.ini", [](auto& s) { return s.CircuitFileName() == "circ.ini"; }},
      {"General", "FendralBusyFile", "xchg/busy.flg", [](auto& s) { return s.BusyFileName() == "xchg/busy.flg"; }},
      {"FLink", "FLinkFile", cmd.c_str(), [cmd](auto& s) { return s.CommandFile() == cmd; }},
      {"FLink", "SilentMode", "1", [](auto& s) { return s.SilentMode(); }},
      {"FLink", "AutoDeleteResultFile", "1", [](auto& s) { return s.DeleteResultFile(); }},
      {"General", "CleanTime", "7", [](auto& s) { return s.CleanTime() == 7; }},
      {"FLink", "DispenseLog", "Log/d.txt", [](auto& s) { return s.DispenseLogFileName() == "Log/d.txt"; }},
      {"General", "PREF_MOVE_ABSOLUTE", "2", [](auto& s) { return s.PreferredMovement() == MA_RIGHT; }},
      {"General", "Morning Program", "6", [](auto& s) { return s.LastPurgedMorningProgramCanister() == 6; }},
      {"General", "HideCanisterNumber", "1", [](auto& s) { return s.HideCanisterNumberForOperatorSetting() == 1; }},
      {"General", "CAN_NAME_INDEX", "2", [](auto& s) { return s.CanNameIndex() == 2; }},
      {"General", "DialogAutoHide", "9", [](auto& s) { return s.DialogAutoHide() == 9; }},
      {"General", "ColorantDisplayVariant", "1", [](auto& s) { return s.ColorantDisplayVariant() == 1; }},
      {"General", "MandatoryRefillBatch", "1", [](auto& s) { return s.MandatoryRefillBatch(); }},
      {"General", "CanInfoDisplayVariant", "3", [](auto& s) { return s.CanInfoDisplayVariant() == 3; }},
      {"FrmWizard", "Top", "-1", [](auto& s) { return s.DisplayTop() == -1; }},
      {"FrmWizard", "Left", "40", [](auto& s) { return s.DisplayLeft() == 40; }},
      {"MorningProgram", "LastRun", "46000.25", [](auto& s) { return s.MorningProgramLastRun() == 46000.25; }},
      {"MorningProgram", "LastIgnored", "46001.5", [](auto& s) { return s.MorningProgramLastIgnored() == 46001.5; }},
      {"MorningProgram", "Enabled", "1", [](auto& s) { return s.MorningProgramEnabled(); }},
      {"MorningProgram", "PeriodDays", "3", [](auto& s) { return s.MorningProgramPeriodDays() == 3; }},
      {"MorningProgram", "MaxDaysAllowed", "8", [](auto& s) { return s.MorningProgramMaxDaysAllowed() == 8; }},
      {"General", "ColorInfo", "1", [](auto& s) { return s.ExtraColourantInfo(); }},
      {"General", "CanInfo", "1", [](auto& s) { return s.ExtraCanInfo(); }},
      {"General", "ScaleReadDelay", "250", [](auto& s) { return s.ScaleReadDelay() == 250; }},
      {"General", "ShowValve", "1", [](auto& s) { return s.ShowValueCleaning(); }},
      {"LargeVolUnit", "name", "US Gallon", [](auto& s) { return s.LargeVolUnit()->Name() == "US Gallon"; }},
      {"LargeVolUnit", "factor", "3.7854118", [](auto& s) { return s.LargeVolUnit()->Factor() == 3.7854118; }},
      {"SmallVolUnit", "code", "shot", [](auto& s) { return s.SmallVolUnit()->Code() == "shot"; }},
      {"RecircBeforeDispense", "Enabled", "1", [](auto& s) { return s.RecircBeforeDispenseEnabled(); }},
      {"RecircBeforeDispense", "Times", "4", [](auto& s) { return s.RecircBeforeDispenseTimes() == 4; }},
      {"RecircBeforeDispense", "Percentage", "70", [](auto& s) { return s.RecircBeforeDispensePercentage() == 70; }},
      {"StirBeforeDispense", "Enabled", "1", [](auto& s) { return s.StirBeforeDispenseEnabled(); }},
      {"StirBeforeDispense", "Times", "6", [](auto& s) { return s.StirBeforeDispenseTime() == 6; }},
      {"StirBeforeDispense", "Percentage", "20", [](auto& s) { return s.StirBeforeDispensePercentage() == 20; }},
      {"AirRemove", "Enabled", "0", [](auto& s) { return !s.AirRemoveEnabled(); }},
      {"AirRemove", "Times", "3", [](auto& s) { return s.AirRemoveTimes() == 3; }},
      {"Marabu", "BaseType", "0", [](auto& s) { return s.MarabuBaseType() == 0; }},
      {"General", "UseScale", "1", [](auto& s) { return s.UseScale(); }},
      {"General", "Stroke", "90", [](auto& s) { return s.Stroke() == 90; }},
      {"UDCP", "Enable", "1", [](auto& s) { return s.UDCP(); }},
      {"Print", "Printer", "Zebra", [](auto& s) { return s.Printer() == "Zebra"; }},
      {"Print", "Copy_count", "2", [](auto& s) { return s.CopyCount() == 2; }},
      {"Print", "Template", "small", [](auto& s) { return s.Template() == "small"; }},
      {"Print", "Automatic_print", "1", [](auto& s) { return s.AutomaticPrint(); }},
      {"Print", "Enable_print", "0", [](auto& s) { return !s.EnablePrint(); }},
      {"General", "Stress Test", "1", [](auto& s) { return s.StressTest(); }},
      {"General", "UseSemicolonInRefillLog", "1", [](auto& s) { return s.UseSemicolonInRefillLog(); }},
      {"General", "ShowVolumeInCalibration", "1", [](auto& s) { return s.ShowVolumeInCalibration(); }},
      {"Paintmaker", "Unit", "US Shot 1/48", [](auto& s) { return s.GenericUnit() == "US Shot 1/48"; }},
  };
  // The load needs exactly one dispenser candidate, or a configured one, to succeed.
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  {
    TMemIniFile f(m_Ini.string());
    for (const Key& k : keys) f.WriteString(k.section, k.key, k.value);
    f.UpdateFile();
  }
  auto first = Load();
  for (const Key& k : keys) EXPECT_TRUE(k.check(*first)) << "first load: " << k.section << "/" << k.key;
  // Keys that the settings never write, such as Stress Test, pass the second check only because
  // saving leaves the values already in the file.
  first->SaveToIni();
  auto second = Load();
  for (const Key& k : keys) EXPECT_TRUE(k.check(*second)) << "after save: " << k.section << "/" << k.key;
}

// Each case holds one unusable value, and the load must neither throw nor keep that value.
TEST_F(SettingsTest, ValuesThatDoNotParseReadAsDefaults) {
  struct Bad {
    const char* section;
    const char* key;
    const char* value;
    std::function<bool(const TZarnSettings&)> isDefault;
  } cases[] = {
      {"General", "CleanTime", "ten", [](auto& s) { return s.CleanTime() == 10; }},
      {"General", "CleanTime", "99999999999", [](auto& s) { return s.CleanTime() == 10; }},
      {"General", "DispenseOrder", "7", [](auto& s) { return s.DispenseOrder() == doDispenser; }},
      {"General", "DispenseOrder", "-1", [](auto& s) { return s.DispenseOrder() == doDispenser; }},
      {"General", "PREF_MOVE_ABSOLUTE", "9", [](auto& s) { return s.PreferredMovement() == MA_FREE; }},
      {"General", "ScaleReadDelay", "", [](auto& s) { return s.ScaleReadDelay() == 1000; }},
      {"FLink", "SilentMode", "maybe", [](auto& s) { return !s.SilentMode(); }},
      {"AirRemove", "Enabled", "yes please", [](auto& s) { return s.AirRemoveEnabled(); }},
      {"MorningProgram", "LastRun", "yesterday", [](auto& s) { return s.MorningProgramLastRun() == 0; }},
      {"MorningProgram", "PeriodDays", "2.5", [](auto& s) { return s.MorningProgramPeriodDays() == 2; }},
      {"Marabu", "BaseType", "300", [](auto& s) { return s.MarabuBaseType() == 1; }},
      {"Print", "Copy_count", "two", [](auto& s) { return s.CopyCount() == 1; }},
      {"Print", "Enable_print", "x", [](auto& s) { return s.EnablePrint(); }},
      // Percentages are clamped rather than refused.
      {"RecircBeforeDispense", "Percentage", "250", [](auto& s) { return s.RecircBeforeDispensePercentage() == 100; }},
      {"StirBeforeDispense", "Percentage", "101", [](auto& s) { return s.StirBeforeDispensePercentage() == 100; }},
  };
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
    // The file is removed before each case, so no key left by an earlier case is read.
    fs::remove(m_Ini);
    TIniFile(m_Ini.string()).WriteString(c.section, c.key, c.value);
    std::unique_ptr<TZarnSettings> s;
    ASSERT_NO_THROW(s = Load());
    EXPECT_TRUE(c.isDefault(*s));
  }
}

// Loading renames the old sections FillUnit and ShotUnit to LargeVolUnit and SmallVolUnit. It
// moves CAN_NAME_INDEX from Default into General and drops the obsolete keys. The result is
// written back, so the old sections are gone from the file, including Default's unrelated key.
TEST_F(SettingsTest, OldKeysAreMigratedOnLoad) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  TTempDir::WriteAll(m_Ini,
           "[General]\nConfirmDispense=1\nCleanType=2\nCleanDelay=3\nPREF_TABLE_TURNS=1\nCleanTime=12\n"
           "[FillUnit]\ntype=0\ncode=gal\nname=US Gallon\nfactor=3.7854118\ndecimals=3\n"
           "[ShotUnit]\ntype=0\ncode=shot\nname=US Shot 1/48\nfactor=0.000616125\ndecimals=1\n"
           "[Paintmaker]\nSHOTS_UNIT=48\nSHOTS_FRACTION=2\nUnit=US Ounce\n"
           "[Default]\nCAN_NAME_INDEX=3\nOther=x\n");
  auto s = Load();
  EXPECT_EQ(s->LargeVolUnit()->Name(), "US Gallon");
  EXPECT_EQ(s->LargeVolUnit()->Decimals(), 3);
  EXPECT_EQ(s->SmallVolUnit()->Name(), "US Shot 1/48");
  EXPECT_EQ(s->CanNameIndex(), 3);
  EXPECT_EQ(s->CleanTime(), 12);
  // Unit stays in Paintmaker while SHOTS_UNIT and SHOTS_FRACTION are removed from it.
  EXPECT_EQ(s->GenericUnit(), "US Ounce");
  TIniFile f(m_Ini.string());
  for (const char* gone : {"FillUnit", "ShotUnit", "Default"}) EXPECT_FALSE(f.SectionExists(gone)) << gone;
  for (const char* gone : {"ConfirmDispense", "CleanType", "CleanDelay", "PREF_TABLE_TURNS"})
    EXPECT_FALSE(f.ValueExists("General", gone)) << gone;
  EXPECT_FALSE(f.ValueExists("Paintmaker", "SHOTS_UNIT"));
  EXPECT_FALSE(f.ValueExists("Paintmaker", "SHOTS_FRACTION"));
  EXPECT_EQ(f.ReadString("LargeVolUnit", "name", ""), "US Gallon");
  EXPECT_EQ(f.ReadString("SmallVolUnit", "name", ""), "US Shot 1/48");
  EXPECT_EQ(f.ReadInteger("General", "CAN_NAME_INDEX", 0), 3);
}

// The exchange file names in both modes, with the UDCP folder from the registry.
TEST_F(SettingsTest, ExchangeFileNames) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  // The registry value has no trailing slash, but the folder is returned with one.
  const std::string udcp = Root() + "udcp/";
  TTempDir::WriteAll(m_Registry, "[SOFTWARE\\UDCP]\nCommandPath=" + Root() + "udcp\n");
  const std::string cmdDir = Root() + "Exchange/";
  struct Case {
    bool udcpMode;
    std::function<std::string(const TZarnSettings&)> get;
    std::string native, udcp;
  } cases[] = {
      {false, [](auto& s) { return s.GetCommandFile(); }, cmdDir + "Command.dat", udcp + "cmd.dat"},
      {false, [](auto& s) { return s.GetCommandSignal(); }, "", udcp + "cmd.sig"},
      {false, [](auto& s) { return s.GetBusyFileName(); }, cmdDir + "Busy.flg", udcp + "busy.flg"},
      {false, [](auto& s) { return s.GetResultFile(); }, cmdDir + "Results.dat", udcp + "result.dat"},
      {false, [](auto& s) { return s.GetResultSignal(); }, "", udcp + "result.sig"},
      {false, [](auto& s) { return s.GetAbortFile(); }, cmdDir + "Abort.flg", udcp + "abort.dat"},
      {false, [](auto& s) { return s.GerAbortSignal(); }, "", udcp + "abort.sig"},
      {false, [](auto& s) { return s.GetMessageFile(); }, cmdDir + "Msg.dat", udcp + "msg.dat"},
      {false, [](auto& s) { return s.GetMessageSignal(); }, "", udcp + "msg.sig"},
      {false, [](auto& s) { return s.GetMessageReplyFile(); }, cmdDir + "MsgReply.dat", udcp + "reply.dat"},
      {false, [](auto& s) { return s.GetReplySignal(); }, "", udcp + "reply.sig"},
      // The temporary message file stays beside the native command file in both modes.
      {false, [](auto& s) { return s.GetTempMessageFile(); }, cmdDir + "TmpMsg.dat", cmdDir + "TmpMsg.dat"},
  };
  for (bool udcpMode : {false, true}) {
    SCOPED_TRACE(udcpMode ? "UDCP" : "native");
    // Relative paths of the file lie below the installation root.
    TTempDir::WriteAll(m_Ini, std::string("[FLink]\nFLinkFile=Exchange\\Command.dat\n[General]\nFendralBusyFile=Exchange/Busy.flg\n") +
                        "[UDCP]\nEnable=" + (udcpMode ? "1" : "0") + "\n");
    auto s = Load();
    // The UDCP folder is read from the registry in both modes, not only when UDCP is enabled.
    EXPECT_EQ(s->UDCPDirectory(), udcp);
    // Loading creates both the UDCP and the native exchange folders.
    EXPECT_TRUE(fs::is_directory(m_Root / "udcp"));
    EXPECT_TRUE(fs::is_directory(m_Root / "Exchange"));
    for (const Case& c : cases) EXPECT_EQ(c.get(*s), udcpMode ? c.udcp : c.native);
  }
}

TEST_F(SettingsTest, WithoutRegistryValueTheUDCPFolderStaysEmpty) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  // CommandPath is present but under another key, so no UDCP folder is found.
  TTempDir::WriteAll(m_Registry, "[SOFTWARE\\Other]\nCommandPath=/tmp\n");
  TTempDir::WriteAll(m_Ini, "[UDCP]\nEnable=1\n");
  auto s = Load();
  EXPECT_EQ(s->UDCPDirectory(), "");
  // Names stay inside the installation root rather than the working folder.
  EXPECT_EQ(s->GetCommandFile(), Root() + "cmd.dat");
}

TEST_F(SettingsTest, DispenserFiles) {
  TTempDir::WriteAll(m_Root / "dispensers" / "Shop1.ini", "[General]\n");
  TTempDir::WriteAll(m_Ini, "[General]\nMubConfigFile=Shop1.ini\nCircuitConfigFile=Circ.ini\n");
  auto s = Load();
  // The circuit file lies in the dispensers folder, like the dispenser file. The refill log and
  // the dispenser name derive from the stem, so Shop1.ini gives Shop1_refill.csv and Shop1.
  EXPECT_EQ(s->DispenserFile(), Root() + "dispensers/Shop1.ini");
  EXPECT_EQ(s->CircuitFile(), Root() + "dispensers/Circ.ini");
  EXPECT_EQ(s->RefillLogFile(), Root() + "dispensers/Shop1_refill.csv");
  EXPECT_EQ(s->DispenserName(), "Shop1");
}

// Only files ending in .ini, in any case, are candidates. A configured file that is present wins.
// Otherwise a single candidate replaces the setting and is written back. Two or more candidates
// raise EDispenserConfig with code 30004, and with none the configured name is kept.
TEST_F(SettingsTest, CheckDispenserIni) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string configured;
    std::string expected;  // "30004" for the configuration error
  } cases[] = {
      {"configured and present", {"a.ini", "b.ini"}, "b.ini", "b.ini"},
      {"one candidate fills in", {"only.ini", "notes.txt"}, "", "only.ini"},
      {"configured missing, one candidate", {"only.ini"}, "gone.ini", "only.ini"},
      {"extension in any case", {"SHOP.INI"}, "", "SHOP.INI"},
      {"none leaves it", {}, "gone.ini", "gone.ini"},
      {"two candidates", {"a.ini", "b.ini"}, "", "30004"},
      {"configured missing, two candidates", {"a.ini", "b.ini"}, "gone.ini", "30004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for every case so that only that case's files are candidates.
    fs::remove_all(m_Root / "dispensers");
    fs::create_directories(m_Root / "dispensers");
    for (const std::string& f : c.files) TTempDir::WriteAll(m_Root / "dispensers" / f, "[General]\n");
    TTempDir::WriteAll(m_Ini, "[General]\nMubConfigFile=" + c.configured + "\n");
    if (c.expected == "30004") {
      try {
        Load();
        ADD_FAILURE() << "no configuration error";
      } catch (const EDispenserConfig& e) {
        EXPECT_EQ(e.ErrorCode(), 30004);
      }
      // A failed load yields no object, so the name checks below are skipped.
      continue;
    }
    auto s = Load();
    EXPECT_EQ(s->DispenserFileName(), c.expected);
    EXPECT_EQ(TIniFile(m_Ini.string()).ReadString("General", "MubConfigFile", ""), c.expected);
  }
}

// The callback receives the settings object itself. SaveToIni and the silent and UDCP setters each
// call it once, while the refill batch and delete-result setters do not.
TEST_F(SettingsTest, SaveNotifiesAndFlagSettersNotifyToo) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  auto s = Load();
  int calls = 0;
  s->SetSettingsChanged([&](TIniBasedObject* sender) {
    EXPECT_EQ(sender, s.get());
    ++calls;
  });
  s->SaveToIni();
  EXPECT_EQ(calls, 1);
  s->SetSilentMode(true);
  s->SetUDCPMode(true);
  EXPECT_EQ(calls, 3);
  s->SetMandatoryRefillBatch(true);
  s->SetDeleteResultFile(true);
  EXPECT_EQ(calls, 3);
  // An exception thrown by the callback is kept from reaching the caller of both the setter and
  // SaveToIni.
  s->SetSettingsChanged([](TIniBasedObject*) { throw std::runtime_error("dialog gone"); });
  EXPECT_NO_THROW(s->SetSilentMode(false));
  EXPECT_NO_THROW(s->SaveToIni());
}

TEST_F(SettingsTest, MorningProgram) {
  const TDateTime day = 46000;  // any date; the program compares whole days
  struct Case {
    const char* name;
    bool enabled;
    TDateTime lastRun, lastIgnored, now;
    bool run, force;
  } cases[] = {
      {"disabled", false, day - 10, 0, day + 0.5, false, false},
      {"ran yesterday", true, day - 1 + 0.9, 0, day + 0.1, false, false},
      {"two days ago", true, day - 2 + 0.9, 0, day + 0.1, true, false},
      {"four days ago", true, day - 4, 0, day + 0.9, true, false},
      {"five days ago is forced", true, day - 5, 0, day, true, true},
      {"declined today", true, day - 3, day + 0.2, day + 0.8, false, false},
      {"declined today, still forced", true, day - 6, day + 0.2, day + 0.8, false, true},
      {"declined yesterday", true, day - 3, day - 1, day + 0.8, true, false},
  };
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  auto s = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->SetMorningProgramEnabled(c.enabled);
    s->SetMorningProgramLastRun(c.lastRun);
    s->SetMorningProgramLastIgnored(c.lastIgnored);
    EXPECT_EQ(s->RunMorningProgramNow(c.now), c.run);
    EXPECT_EQ(s->ForceMorningProgramNow(c.now), c.force);
  }
}

TEST_F(SettingsTest, BusyFileInBothModes) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  TTempDir::WriteAll(m_Registry, "[SOFTWARE\\UDCP]\nCommandPath=" + Root() + "udcp\n");
  TTempDir::WriteAll(m_Ini, "[General]\nFendralBusyFile=Exchange/Busy.flg\n");
  auto s = Load();
  s->CreateBusyFile();
  EXPECT_TRUE(fs::exists(m_Root / "Exchange" / "Busy.flg"));
  s->DeleteBusyFile();
  EXPECT_FALSE(fs::exists(m_Root / "Exchange" / "Busy.flg"));
  // Switching the mode on the loaded object moves the busy file to the UDCP folder without a
  // reload.
  s->SetUDCPMode(true);
  s->CreateBusyFile();
  EXPECT_TRUE(fs::exists(m_Root / "udcp" / "busy.flg"));
  s->DeleteBusyFile();
  EXPECT_FALSE(fs::exists(m_Root / "udcp" / "busy.flg"));
}

TEST_F(SettingsTest, AccessCodesComeFromTheSettingsAndAreNeverWrittenOrLogged) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  auto builtIn = Load();
  // Spaces around a code are ignored before it is matched against the built-in codes.
  EXPECT_EQ(builtIn->UserLevelForCode(" 12348259 ", ulOperator), ulOrvaneService);
  // An empty code gives ulOperator even though ulDeveloper is passed as the fallback, whereas an
  // unknown code such as 82 returns the fallback.
  EXPECT_EQ(builtIn->UserLevelForCode("", ulDeveloper), ulOperator);
  EXPECT_EQ(builtIn->UserLevelForCode("82", ulApprentice), ulApprentice);

  TTempDir::WriteAll(m_Ini, "[AccessCodes]\nOrvaneService=4711\nDeveloper=2468\n");
  auto changed = Load();
  // Once OrvaneService is set in the file, the built-in code for that level no longer matches. The
  // ExternalService code is not in the file, so it keeps its built-in value.
  EXPECT_EQ(changed->UserLevelForCode("8259", ulOperator), ulOperator);
  EXPECT_EQ(changed->UserLevelForCode("4711", ulOperator), ulOrvaneService);
  EXPECT_EQ(changed->UserLevelForCode("2468", ulOperator), ulDeveloper);
  EXPECT_EQ(changed->UserLevelForCode("3647", ulOperator), ulExternalService);
  changed->SaveToIni();
  EXPECT_EQ(TIniFile(m_Ini.string()).ReadString("AccessCodes", "Developer", ""), "2468");  // the file keeps its own
  const std::string log = LogText();
  // None of these codes may appear in the log, while ordinary settings such as the can
  // confirmation are still logged.
  for (const char* code : {"4711", "2468", "8259", "3647", "9517"}) EXPECT_EQ(log.find(code), std::string::npos) << code;
  EXPECT_NE(log.find("Confirm Can: 0"), std::string::npos);
}

TEST_F(SettingsTest, DisplayPositionCanNameAndHiddenCanisterNumbers) {
  TTempDir::WriteAll(m_Root / "dispensers" / "shop.ini", "[General]\n");
  TTempDir::WriteAll(m_Ini, "[General]\nHideCanisterNumber=1\n[FrmWizard]\nTop=-1\nLeft=30\n");
  auto s = Load();
  int left = 0, top = 0;
  // Left 30 is used as given. Top -1 means centred: round(769 / 2) - round(201 / 2), with ties to
  // even, is 384 - 100 = 284.
  s->PrepareDisplaySettings(1025, 769, 301, 201, left, top);
  EXPECT_EQ(left, 30);
  EXPECT_EQ(top, 384 - 100);  // halves round to even: 384.5 -> 384, 100.5 -> 100

  EXPECT_EQ(s->getHideCanisterNumberForOperator(), 1);
  s->SetCurrentUserLevel(ulExternalService);
  // The hide setting of 1 applies only to the operator level, and for external service it reads as
  // 0.
  EXPECT_EQ(s->getHideCanisterNumberForOperator(), 0);

  EXPECT_EQ(s->GetCanName(), "can");
  s->SetCanName("bucket");
  EXPECT_EQ(s->CanNameIndex(), 2);
  EXPECT_EQ(s->GetCanName(), "bucket");
  // An unknown can name is refused with std::invalid_argument and leaves the index unchanged.
  EXPECT_THROW(s->SetCanName("barrel"), std::invalid_argument);
  EXPECT_EQ(s->CanNameIndex(), 2);
  s->SetCanNameIndex(17);
  // An index beyond the known names is accepted by the setter, but GetCanName then throws
  // std::out_of_range.
  EXPECT_THROW(s->GetCanName(), std::out_of_range);
}

// Needs ZARN_SOURCE_DIR to find the example settings. Every path those settings produce must lie
// below the scratch root.
TEST_F(SettingsTest, DemoSettingsFileLoadsWithItsDispenserFile) {
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  fs::copy_file(fs::path(src) / "examples/root/Zarn/zarn.ini", m_Ini);
  TTempDir::WriteAll(m_Root / "dispensers" / "demo.ini", "[General]\n");
  auto s = Load();
  EXPECT_EQ(s->DispenserFile(), Root() + "dispensers/demo.ini");
  EXPECT_FALSE(s->UDCP());
  EXPECT_FALSE(s->SilentMode());
  EXPECT_EQ(s->GetCommandFile().rfind(Root(), 0), 0u);
  EXPECT_EQ(s->GetResultFile(), Root() + "Exchange/Results.dat");
  EXPECT_EQ(s->GetBusyFileName().rfind(Root(), 0), 0u);
  EXPECT_EQ(s->DispenseLogFile().rfind(Root(), 0), 0u);
}

}  // namespace
