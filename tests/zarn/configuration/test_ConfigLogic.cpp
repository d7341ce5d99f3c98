// The configuration window's logic without a display: pages by user level, the canister list,
// Apply of the settings pages (ranges, files, a file that cannot be written), the refill
// computation with batch numbers, the circuits and the maintenance buttons.
#include <sys/resource.h>

#include <csignal>

#include "CircuitConfigLogic.h"
#include "FillCanisterLogic.h"
#include "GeneralSettingsLogic.h"
#include "QivUnits.h"
#include "ServiceWindowLogic.h"
#include "zarn/dispensing/DispFixture.h"

using namespace disptest;

namespace {

// ---- pages ----------------------------------------------------------------------------------

TEST(ServicePages, VisibilityByLevelDispenserAndPrint) {
  // Each case gives the user level, whether a dispenser and a print unit are present, and the
  // pages expected, listed in enum order.
  struct TCase {
    TUserLevel Level;
    bool Dispenser, Print;
    std::vector<TServicePage> Visible;
  };
  const std::vector<TCase> cases = {
      {ulOperator, true, true, {spCanister, spMaintenance}},
      {ulApprentice, true, false, {spCanister, spMaintenance}},
      {ulOperator, false, true, {}},
      {ulExternalService, true, false, {spGeneral, spCanister, spCalibration, spMaintenance, spPlugin}},
      {ulExternalService, true, true, {spGeneral, spCanister, spCalibration, spMaintenance, spPlugin, spPrint}},
      {ulDeveloper, false, false, {spGeneral, spPlugin}},
  };
  // Walking every page index from 0 to spPageCount builds the visible list in enum order, so the
  // comparison checks both which pages show and their order.
  for (const auto& c : cases) {
    std::vector<TServicePage> visible;
    for (int p = 0; p < spPageCount; ++p)
      if (ServicePageVisible(static_cast<TServicePage>(p), c.Level, c.Dispenser, c.Print))
        visible.push_back(static_cast<TServicePage>(p));
    // The streamed level and flags name the case that failed, since all cases share one
    // expectation line.
    EXPECT_EQ(visible, c.Visible) << "level " << c.Level << " dispenser " << c.Dispenser << " print " << c.Print;
  }
  // The starting page depends on the level alone: the operator and orvane service levels open on
  // the canister page, the developer on the general page.
  EXPECT_EQ(ServiceInitialPage(ulOperator), spCanister);
  EXPECT_EQ(ServiceInitialPage(ulOrvaneService), spCanister);
  EXPECT_EQ(ServiceInitialPage(ulDeveloper), spGeneral);
  EXPECT_EQ(ServiceWindowCaption("1.0.0"), "Dispenser maintenance - 1.0.0");
  EXPECT_STREQ(ServicePageCaption(spPrint), "Print configuration");
  EXPECT_EQ(UserLevelName(ulExternalService), "External Service");
}

// Canister 3 is invalid (no colorant), canister 2 below its warning level, 4 below its minimum.
class ConfigFixture : public DispFixture {
 protected:
  // Only canisters 2 and 4 get a smaller amount; the others keep the default definition, which the
  // tests below read as 0.5 L in a 1 L canister (500000 uL).
  TCanisterDef CanisterDefOf(int nr) const override {
    TCanisterDef d;
    if (nr == 2) d.Amount_uL = 50000;
    if (nr == 4) d.Amount_uL = 5000;
    return d;
  }
  // The base SetUp runs first so the canisters exist before canister 3 is changed; clearing its
  // code and description makes it the invalid canister the list tests expect.
  void SetUp() override {
    DispFixture::SetUp();
    Can(3)->Colorant()->SetCode("");
    Can(3)->Colorant()->SetDescription("");
    // Sets the volume units to their defaults, which the unit names and the [L] captions below
    // depend on.
    AllUnits.FillDefaults();
  }
  // Every logic object reads the current level from the shared settings when asked, so a change
  // here is seen at once by objects that already exist.
  void SetLevel(TUserLevel l) { logic->Settings()->SetCurrentUserLevel(l); }
  // Reads the raw settings file, so refused or failed Apply calls can be checked byte for byte
  // against the text from before.
  std::string SettingsText() { return TTempDir::Read(root + "Zarn/zarn.ini"); }
  // Runs f while files cannot grow beyond a few bytes (writes fail, even for root).
  static void WithFilesLimited(const std::function<void()>& f) {
    // The old limit and the old SIGXFSZ handler are kept so both can be restored after f.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
    // makes the write fail with an error instead.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit drops to 64 bytes, and setrlimit can later raise it back to the saved
    // hard limit.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    f();
    // The limit is restored before the handler, so no write between the two steps can end the
    // process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
  }
};

// ---- canister list ------------------------------------------------------------------------------

using CanisterListTest = ConfigFixture;

TEST_F(CanisterListTest, InvalidCanistersOnlyForServiceLevelsAndWarningsMarked) {
  TZarnServiceLogic s(logic.get());
  SetLevel(ulOperator);
  // The operator gets only valid canisters 1, 2 and 4; row 1 is canister 2, under its warning
  // level, and row 2 is canister 4, under its minimum.
  auto rows = s.CanisterRows(false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "Colorant 1");
  EXPECT_EQ(rows[0].Current, "0.50");
  EXPECT_EQ(rows[0].Maximum, "1.00");
  EXPECT_FALSE(rows[0].BelowWarning);
  EXPECT_TRUE(rows[1].BelowWarning);
  EXPECT_FALSE(rows[1].BelowMinimum);
  EXPECT_EQ(rows[2].Id, 4);
  EXPECT_TRUE(rows[2].BelowMinimum);
  // Canister 4 holds 5000 uL of 1 L, and the bar fraction is raised to MIN_BAR_FRACTION so that a
  // near-empty canister still shows.
  EXPECT_DOUBLE_EQ(rows[2].Fraction, TZarnServiceLogic::MIN_BAR_FRACTION);

  // External service also lists invalid canister 3, named by its number because its colorant has
  // no description.
  SetLevel(ulExternalService);
  rows = s.CanisterRows(false);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[2].Valid);
  EXPECT_EQ(rows[2].Name, "3");
  SetLevel(ulOrvaneService);  // not a level that lists invalid canisters
  EXPECT_EQ(s.CanisterRows(false).size(), 3u);

  SetLevel(ulOperator);
  // Passing true keeps only canisters under their warning level: canisters 2 and 4, so the first
  // row is id 2.
  rows = s.CanisterRows(true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Id, 2);
  EXPECT_EQ(s.CanisterColumns()[2], "Current Level [L]");
}

// WindowClosed drops a level raised in the window back to operator, so the general page hides
// again.
TEST_F(CanisterListTest, ClosingTheWindowEndsTheRaisedLevel) {
  TZarnServiceLogic s(logic.get());
  s.SetLevel(ulDeveloper);
  EXPECT_TRUE(s.PageVisible(spGeneral));
  s.WindowClosed();
  EXPECT_EQ(logic->Settings()->CurrentUserLevel(), ulOperator);
  EXPECT_FALSE(s.PageVisible(spGeneral));
}

// ---- general page --------------------------------------------------------------------------------

using GeneralPageTest = ConfigFixture;

TEST_F(GeneralPageTest, ApplyWritesTheFilesAndAFreshLoadShowsTheValues) {
  SetLevel(ulDeveloper);
  TGeneralSettingsLogic g(logic.get());
  int changed = 0;
  // The callback counts Apply calls that changed something, and it must fire once per successful
  // Apply.
  g.SetOnChanged([&] { ++changed; });
  TGeneralValues v = g.Read();
  EXPECT_EQ(v.CleanTime, 10);
  EXPECT_EQ(v.MorningLastRun, "-");
  v.CleanTime = 25;
  v.MandatoryRefillBatch = true;
  // 2 ml is stored in microlitres, so the dispenser file holds about 2000 uL; 150 percent is read
  // back as the factor 1.5.
  v.PurgeAmount = 2;  // ml
  v.OneStrokePerc = 150;
  v.MorningEnabled = true;  // the file has no morning program section yet
  v.MorningPeriodDays = 3;
  v.LargeUnit = "milliliter";
  v.LargeDecimals = 1;
  const TApplyResult r = g.Apply(v);
  ASSERT_TRUE(r.Ok) << r.Text();
  EXPECT_EQ(changed, 1);

  // CreateIniBased loads a new object from disk, so these checks read what Apply wrote, not the
  // values held in memory.
  auto fresh = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  EXPECT_EQ(fresh->CleanTime(), 25);
  EXPECT_TRUE(fresh->MandatoryRefillBatch());
  EXPECT_TRUE(fresh->MorningProgramEnabled());
  EXPECT_EQ(fresh->MorningProgramPeriodDays(), 3);
  EXPECT_EQ(fresh->LargeVolUnit()->Name(), "milliliter");
  EXPECT_EQ(fresh->LargeVolUnit()->Decimals(), 1);
  // Purge volume and stroke after refill belong to the dispenser file, so one Apply writes two
  // files.
  auto canisters = CreateIniBased<TCanisters>(root + "dispensers/test.ini");
  EXPECT_NEAR(canisters->PurgeVolume_uL(), 2000, 10);
  EXPECT_DOUBLE_EQ(canisters->PumpStrokeAfterRefillPerc(), 1.5);
  // What the page shows now is what was applied.
  EXPECT_EQ(g.Read().CleanTime, 25);
  EXPECT_EQ(g.Read().LargeUnit, "milliliter");
}

TEST_F(GeneralPageTest, OutOfRangeValuesAreRefusedWithAMessageAndNeverWritten) {
  SetLevel(ulDeveloper);
  TGeneralSettingsLogic g(logic.get());
  const std::string before = SettingsText();
  struct TCase {
    std::function<void(TGeneralValues&)> Edit;
    std::string Message;
  };
  // Each case breaks one field and gets its own message; the valid CleanTime change made alongside
  // shows that Apply refuses the whole set.
  const std::vector<TCase> cases = {
      {[](TGeneralValues& v) { v.AirRemoveTimes = 0; }, "Air removal times must be between 1 and 20."},
      {[](TGeneralValues& v) { v.PurgeAmount = 101; }, "Purge amount must be between 0 and 100."},
      {[](TGeneralValues& v) { v.OneStrokePerc = 401; }, "One stroke must be between 0 and 400."},
      {[](TGeneralValues& v) { v.LargeDecimals = 11; }, "Decimals of the volume unit must be between 0 and 10."},
      {[](TGeneralValues& v) { v.MorningMaxDays = -1; }, "Max days must be between 0 and 10."},
      {[](TGeneralValues& v) { v.LargeUnit = "bucketful"; }, "Unknown volume unit 'bucketful'."},
  };
  for (const auto& c : cases) {
    TGeneralValues v = g.Read();
    v.CleanTime = 30;  // a valid change that must not be written either
    c.Edit(v);
    const TApplyResult r = g.Apply(v);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Text(), c.Message);
  }
  // After all refusals the file text is unchanged and the in-memory clean time keeps its old value
  // of 10.
  EXPECT_EQ(SettingsText(), before);
  EXPECT_EQ(logic->Settings()->CleanTime(), 10);
  // The linear table movement needs a level above external service.
  SetLevel(ulExternalService);
  // External service sees three movement items, but choosing the linear movement is refused at
  // this level.
  EXPECT_EQ(g.MovementItems().size(), 3u);
  TGeneralValues v = g.Read();
  v.PreferredMovement = MA_LINEAR;
  EXPECT_FALSE(g.Apply(v).Ok);
}

TEST_F(GeneralPageTest, SettingsFileThatCannotBeWrittenKeepsTheOldFileAndValues) {
  SetLevel(ulDeveloper);
  TGeneralSettingsLogic g(logic.get());
  const std::string before = SettingsText();
  TGeneralValues v = g.Read();
  v.CleanTime = 42;
  v.SilentMode = true;
  TApplyResult r;
  // With writes capped, Apply reports a single error containing "Settings not saved".
  WithFilesLimited([&] { r = g.Apply(v); });
  EXPECT_FALSE(r.Ok);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_NE(r.Text().find("Settings not saved"), std::string::npos) << r.Text();
  // Neither the file nor the in-memory values change, so Apply updates the settings only after the
  // file was saved.
  EXPECT_EQ(SettingsText(), before);
  EXPECT_EQ(logic->Settings()->CleanTime(), 10);
  EXPECT_FALSE(logic->Settings()->SilentMode());
}

TEST_F(GeneralPageTest, EnablingByLevel) {
  TGeneralSettingsLogic g(logic.get());
  SetLevel(ulOperator);
  // Operators edit neither kind of field, orvane service edits the service fields only, and only
  // the developer edits the file fields.
  EXPECT_FALSE(g.ServiceFieldsEnabled());
  EXPECT_FALSE(g.FileFieldsEnabled());
  SetLevel(ulOrvaneService);
  EXPECT_TRUE(g.ServiceFieldsEnabled());
  EXPECT_FALSE(g.FileFieldsEnabled());
  EXPECT_EQ(g.MovementItems().back(), "Linear (Special DCB required)");
  SetLevel(ulDeveloper);
  EXPECT_TRUE(g.FileFieldsEnabled());
}

// ---- plugins page --------------------------------------------------------------------------------

using PluginPageTest = ConfigFixture;

TEST_F(PluginPageTest, ApplyStoresSectionsAndOvershootSettings) {
  TPluginSettingsLogic p(logic.get());
  TPluginValues v = p.Read();
  v.RecircEnabled = true;
  v.RecircTimes = 4;
  v.StirPercentage = 70;
  // Stroke index 0 is read back as a stroke of 90.
  v.StrokeIndex = 0;
  v.ShowVolumeInCalibration = true;
  // "1.50" is read back as 1500 mg and "2.5" as 2.5 percent; comparing Read with v shows the page
  // shows exactly what was applied.
  v.MaxAbsOvershoot = "1.50";
  v.MaxRelUndershoot = "2.5";
  v.EmptyDispenseTries = "5";
  const TApplyResult r = p.Apply(v);
  ASSERT_TRUE(r.Ok) << r.Text();
  auto fresh = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  EXPECT_TRUE(fresh->RecircBeforeDispenseEnabled());
  EXPECT_EQ(fresh->RecircBeforeDispenseTimes(), 4);
  EXPECT_EQ(fresh->StirBeforeDispensePercentage(), 70);
  EXPECT_EQ(fresh->Stroke(), 90);
  EXPECT_TRUE(fresh->ShowVolumeInCalibration());
  TOvershootHelper o;
  o.ReadFromFile(root + "Zarn/zarn.ini");
  EXPECT_EQ(o.FMaxAbsOvershoot_mg, 1500);
  EXPECT_DOUBLE_EQ(o.FMaxRelUndershoot_pct, 2.5);
  EXPECT_EQ(o.FEmptyDispenseTries, 5);
  EXPECT_EQ(p.Read(), v);
}

TEST_F(PluginPageTest, BadNumbersStopApplyBeforeAnythingChanges) {
  TPluginSettingsLogic p(logic.get());
  const std::string before = SettingsText();
  TPluginValues v = p.Read();
  // All four bad values give an error each, so Apply collects every error before refusing instead
  // of stopping at the first.
  v.RecircTimes = 11;
  v.EmptyDispenseTries = "3x";
  v.MaxAbsUndershoot = "a lot";
  v.MaxRelOvershoot = "101";
  const TApplyResult r = p.Apply(v);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Errors.size(), 4u) << r.Text();
  EXPECT_EQ(SettingsText(), before);
  EXPECT_EQ(logic->Settings()->RecircBeforeDispenseTimes(), 3);
  // The global overshoot helper keeps its default number of tries, so nothing reached it either.
  EXPECT_EQ(globOvershootHelper().FEmptyDispenseTries, TOvershootHelper{}.FEmptyDispenseTries);
}

// ---- canister window -----------------------------------------------------------------------------

class FillLogicTest : public ConfigFixture {
 protected:
  // Every booked fill appends a line to this CSV; tests search it for the code, name, batch and
  // amount in mL.
  std::string RefillLog() { return TTempDir::Read(root + "dispensers/test_refill.csv"); }
};

TEST_F(FillLogicTest, OperatorSeesLevelsReadOnlyDeveloperEditsEverything) {
  SetLevel(ulOperator);
  TFillCanisterLogic op(logic.get(), Can(1));
  // The operator may edit no field, the canister number included.
  for (TFillField f : {fdNumber, fdCode, fdName, fdDensity, fdSize, fdCurrent, fdWarning, fdMinimum})
    EXPECT_FALSE(op.CanEdit(f)) << f;
  EXPECT_FALSE(op.StirVisible());
  EXPECT_TRUE(op.CleanVisible());
  EXPECT_FALSE(op.OneStrokeVisible());
  EXPECT_FALSE(op.SetModeAllowed());
  SetLevel(ulDeveloper);
  TFillCanisterLogic dev(logic.get(), Can(1));
  for (TFillField f : {fdCode, fdName, fdDensity, fdSize, fdWarning, fdMinimum}) EXPECT_TRUE(dev.CanEdit(f)) << f;
  // Even the developer cannot edit the current level; it changes only through a fill.
  EXPECT_FALSE(dev.CanEdit(fdCurrent));
  EXPECT_TRUE(dev.StirVisible());
  EXPECT_EQ(dev.CaptionWithUnit("Maximum Level"), "Maximum Level [L]");
  EXPECT_EQ(dev.DensityText(), "1.000");
}

// Mandatory batch numbers set a minimum batch length of 2 in the request, and the proposed amount
// is the 1 L still free in the 1 L canister with 0.5 L in it.
TEST_F(FillLogicTest, RequiredBatchNumberIsAskedAgainUntilGivenThenBooked) {
  logic->Settings()->SetMandatoryRefillBatch(true);
  TFillCanisterLogic f(logic.get(), Can(1));
  const TFillAmountRequest req = f.FillRequest();
  EXPECT_EQ(req.Caption, "Enter fill amount");
  EXPECT_EQ(req.Prompt, "Amount to add to canister [L]");
  EXPECT_EQ(req.MinBatchLength, 2);
  EXPECT_DOUBLE_EQ(req.Proposed, 1.0);
  EXPECT_FALSE(req.BatchPrompt.empty());
  std::vector<std::string> refused;
  int asked = 0;
  const TFillResult r = f.Fill(
      [&](const TFillAmountRequest&, TFillAmountAnswer& a) {
        a.Amount = 0.25;
        // The first answer's batch " " is refused with a message and the entry is asked again; the
        // second answer "B-77" is accepted.
        a.Batch = ++asked == 1 ? " " : "B-77";
        return true;
      },
      [&](const std::string& m) { refused.push_back(m); });
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(refused, (Strings{"A batch number of at least 2 characters is required."}));
  // Fill changes the working copy, 500000 + 250000 uL, and logs 250.00 mL, but the real canister
  // changes only on Confirm.
  EXPECT_DOUBLE_EQ(f.Copy().Amount_uL(), 750000);
  EXPECT_DOUBLE_EQ(Can(1)->Amount_uL(), 500000);  // the real canister waits for OK
  EXPECT_NE(RefillLog().find(",C1,Colorant 1,B-77,250.00"), std::string::npos) << RefillLog();
  f.Confirm();
  EXPECT_DOUBLE_EQ(Can(1)->Amount_uL(), 750000);
}

TEST_F(FillLogicTest, FillBeyondTheFreeRoomStopsAtTheSize) {
  // A refill factor of 95 means only 95 percent of the amount poured is booked.
  Facade().Canisters()->SetRefillFactor(95);
  TCanister* c = Can(1);
  c->SetMaxLevel_uL(20000000);
  c->SetAmount(2000000);
  TFillCanisterLogic f(logic.get(), c);
  TFillResult r = f.ApplyFill({10.0, ""});
  ASSERT_TRUE(r.Ok);
  // Second fill: 11.5 L + 9.5 L = 21 L exceeds the 20 L size, so the level stops at 20 L, Limited
  // is set and 8.5 L is booked.
  EXPECT_DOUBLE_EQ(f.Copy().Amount_uL(), 11500000);  // 2 L + 95 % of 10 L
  EXPECT_FALSE(r.Limited);
  r = f.ApplyFill({10.0, ""});
  EXPECT_TRUE(r.Limited);
  EXPECT_DOUBLE_EQ(f.Copy().Amount_uL(), 20000000);
  EXPECT_DOUBLE_EQ(r.Booked_uL, 8500000);
  // A refused or zero amount books nothing.
  EXPECT_FALSE(f.ApplyFill({0, ""}).Ok);
  EXPECT_FALSE(f.ApplyFill({-1, ""}).Ok);
}

TEST_F(FillLogicTest, SetModeMakesTheAmountTheContent) {
  SetLevel(ulExternalService);
  TFillCanisterLogic f(logic.get(), Can(1));
  EXPECT_TRUE(f.SetModeAllowed());
  // In set mode the proposed amount is the current content of 0.5 L; setting 0.8 L makes that the
  // content and logs the 300.00 mL difference.
  EXPECT_DOUBLE_EQ(f.FillRequest(fmSet).Proposed, 0.5);
  ASSERT_TRUE(f.ApplyFill({0.8, "X1"}, fmSet).Ok);
  EXPECT_DOUBLE_EQ(f.Copy().Amount_uL(), 800000);
  EXPECT_NE(RefillLog().find(",X1,300.00"), std::string::npos) << RefillLog();  // what was added
}

TEST_F(FillLogicTest, LevelEditsFollowTheRulesAndOkOrdersThem) {
  SetLevel(ulDeveloper);
  TFillCanisterLogic f(logic.get(), Can(1));
  // A minimum above the warning level is refused with a message, and the minimum keeps 10000 uL.
  EXPECT_NE(f.SetMinimumText("0.2"), "");  // above the warning level of 0.1 L
  EXPECT_DOUBLE_EQ(f.Copy().MinLevel_uL(), 10000);
  // A comma is taken as the decimal separator, so "0,3" gives 300000 uL.
  EXPECT_EQ(f.SetWarningText("0,3"), "");
  EXPECT_DOUBLE_EQ(f.Copy().WarningLevel_uL(), 300000);
  EXPECT_NE(f.SetSizeText("abc"), "");
  EXPECT_EQ(f.SetSizeText(""), "");  // empty counts as 0, which is always accepted
  // Density is kept in thousandths: "1.25" is stored as 1250.
  EXPECT_EQ(f.SetDensityText("1.25"), "");
  EXPECT_EQ(f.Copy().Colorant()->Density(), 1250);
  EXPECT_FALSE(f.BecomesInvalid());
}

// ---- circuits -------------------------------------------------------------------------------------

using CircuitTest = ConfigFixture;

TEST_F(CircuitTest, SaveWritesTheFileAndTheDispenserUsesIt) {
  TCircuitConfigLogic c(logic.get());
  auto rows = c.Rows();
  ASSERT_EQ(rows.size(), 4u);
  // With no circuit file each canister is its own circuit, numbered like the canister.
  EXPECT_EQ(rows[1].Circuit, 2);  // no file: one circuit per canister
  EXPECT_EQ(rows[0].Colorant, "C1 (Colorant 1)");
  rows[0].Circuit = 7;
  rows[3].Circuit = 7;
  // Circuit 0 writes no key for canister 3; canisters 1 and 4 share circuit 7, and the dispenser's
  // circuit list sees both at once.
  rows[2].Circuit = 0;
  ASSERT_EQ(c.Save(rows), "");
  TMemIniFile f(c.CircuitFile());
  EXPECT_EQ(f.ReadInteger("Circuits", "1", -1), 7);
  EXPECT_FALSE(f.ValueExists("Circuits", "3"));
  const TCircuitList seven = Facade().Canisters()->Circuits()->FindByID(7);
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[1]->caniterID(), 4);
  // One row out of 0..999 refuses the whole save with a message naming the canister, and the file
  // keeps circuit 2 for canister 2.
  rows[1].Circuit = -2;
  EXPECT_EQ(c.Save(rows), "Canister 2: the circuit must be between 0 and 999.");
  EXPECT_EQ(TMemIniFile(c.CircuitFile()).ReadInteger("Circuits", "2", -1), 2);
}

// ---- maintenance ----------------------------------------------------------------------------------

using MaintenanceTest = ConfigFixture;

TEST_F(MaintenanceTest, CleanButtonCleansEveryValidCanisterAndReportsBusy) {
  TZarnServiceLogic s(logic.get());
  std::vector<bool> busy;
  // The callback gets true at the start and false at the end, and Running agrees with the value
  // each time.
  s.RunMaintenance(maCleanNozzles, [&](bool b) {
    busy.push_back(b);
    EXPECT_EQ(s.Running(), b);
  });
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // Only valid canisters 1, 2 and 4 get the cleaning command; invalid canister 3 is skipped.
  EXPECT_EQ(CountSent("11|15"), 3);  // canisters 1, 2 and 4, clean time 10 s
  EXPECT_EQ(CountSent("7|0|3|1|0"), 0);
  EXPECT_FALSE(s.Running());
}

TEST_F(MaintenanceTest, ErrorsOfAProgramLeaveTheButtonsUsable) {
  TZarnServiceLogic s(logic.get());
  // The scripted library answers the cleaning command with another reply, and the program still
  // ends with exactly one false callback and Running cleared.
  mub->SetDefault("11|15", "11|9");
  int ends = 0;
  s.RunMaintenance(maCleanNozzles, [&](bool b) { ends += b ? 0 : 1; });
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(s.Running());
}

}  // namespace
