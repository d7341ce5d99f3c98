// Every shipped example command file loads and validates against the demo dispenser model (a
// copy of the installation's dispenser files), and a few results are checked in detail.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "CommandTestSupport.h"
#include "DispenserComponents.h"
#include "ForeignRecipeFiles.h"
#include "QivUnits.h"
#include "RecipeCanisterSource.h"

namespace fs = std::filesystem;

namespace {

// Resolves the source tree from ZARN_SOURCE_DIR and falls back to the working directory, so the
// example and demo paths below are relative to wherever the test starts when the variable is
// unset.
std::string SourceDir() {
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  return src ? src : ".";
}

// Fixture giving each test its own copy of the demo dispenser files, the canisters built from
// them, a recipe source over those canisters and the shipped units, so a test that changes a
// canister writes only into its own temporary folder.
class CommandExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseShippedMessages();
    const std::string demo = SourceDir() + "/examples/root/dispensers";
    // Copied rather than read in place: commands such as the colorant rename write back to
    // demo.ini, and the shipped file must stay as it is.
    for (const char* name : {"demo.ini", "demo.levels", "ConfigCircuits.ini"})
      fs::copy_file(demo + "/" + name, m_Dir.File(name));
    m_Canisters = CreateIniBased<TCanisters>(m_Dir.File("demo.ini"), 4);
    m_Canisters->SetCircuitFile(m_Dir.File("ConfigCircuits.ini"));
    // The source gets the raw canister pointer, and the count comes through a lambda that asks
    // m_Canisters each time it is called instead of a number fixed now.
    m_Source = std::make_unique<TCanistersRecipeSource>(m_Canisters.get(), [this] { return m_Canisters->Count(); });
    // Run looks up the harbill factor in these units.
    m_Units.LoadFromFile(SourceDir() + "/examples/root/Zarn/units.ini");
  }

  // Loads and validates one example the way the controller does (COLOR.SYS becomes COLOR.BAK).
  std::unique_ptr<TCommandFile> Run(const fs::path& example, std::optional<TRaised>& raised) {
    // The format follows the folder: only files under a folder named udcp are read with the UDCP
    // settings.
    const bool udcp = example.parent_path().filename() == "udcp";
    std::string name = example.filename().string();
    if (name == "COLOR.SYS") name = "COLOR.BAK";
    const std::string work = m_Dir.File(name);
    // overwrite_existing because every run of one test writes into the same temporary folder, and
    // two example folders may hold the same file name; without it the second copy would throw.
    fs::copy_file(example, work, fs::copy_options::overwrite_existing);
    auto file = std::make_unique<TCommandFile>(nullptr);
    TCommandSettings& s = file->Settings();
    s.UDCP = udcp;
    s.CommandFile = m_Dir.File("Command.dat");
    // The harbill factor is set only when the units file defines that unit; otherwise
    // HasHarbillFactor keeps its default.
    if (const TUnit* u = m_Units.GetUnitsByName(HARBILL_UNIT_NAME)) {
      s.HasHarbillFactor = true;
      s.HarbillFactor = u->Factor();
    }
    // Loading and validation share one lambda, so a failure while loading skips Validate and the
    // first error is the one left in raised.
    raised = Catch([&] {
      file->LoadFromFile(work);
      file->Validate(m_Source.get());
    });
    // The file is returned even when something was raised, so a caller can still look at what was
    // read.
    return file;
  }

  TTempDir m_Dir;
  // Declared before m_Source, which points into it: members are destroyed in reverse order, so the
  // source goes first.
  std::unique_ptr<TCanisters> m_Canisters;
  std::unique_ptr<TCanistersRecipeSource> m_Source;
  TUnits m_Units;
};

TEST_F(CommandExamplesTest, EveryExampleLoadsAndValidates) {
  // Maps each example folder name to the file type the reader must report for the files in it.
  const std::map<std::string, int> formats = {{"native", cfZarnDef},     {"udcp", cfUDCP},
                                              {"harbill", cfHarbill},    {"colorcomposer", cfColorComposer},
                                              {"paintmaker", cfPaintMaker_Generic}, {"jotun", cfJotun},
                                              {"marabu", cfMarabu},      {"italtinto", cfItaltinto}};
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(SourceDir() + "/examples/commands")) {
    // Readme files beside the examples are not command files.
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    ++count;
    const std::string format = entry.path().parent_path().filename().string();
    std::optional<TRaised> raised;
    auto file = Run(entry.path(), raised);
    // Placed after Run, so the path is attached only to the assertions below, not to anything
    // reported inside Run.
    SCOPED_TRACE(entry.path().string());
    // An example in a folder missing from the table fails here instead of being checked against no
    // type.
    ASSERT_TRUE(formats.count(format));
    if (format == "italtinto") {
      // The host's COLOR.SYS carries no command the manager can carry out.
      ASSERT_TRUE(raised);
      EXPECT_EQ(raised->Code, E_NO_COMMAND);
      continue;
    }
    // On failure the message shows the error class, code and first parameter.
    ASSERT_FALSE(raised) << raised->Class << " " << raised->Code << " " << (raised->Params.empty() ? "" : raised->Params[0]);
    EXPECT_EQ(file->FileType(), formats.at(format));
    ASSERT_NE(file->FileDef(), nullptr);
    EXPECT_NE(file->FileDef()->CommandType(), cmdNone);
    EXPECT_TRUE(file->Validated());
  }
  // A lower bound on the files seen, so a wrong ZARN_SOURCE_DIR or an emptied folder cannot pass
  // with zero iterations.
  EXPECT_GE(count, 8);
}

TEST_F(CommandExamplesTest, VolumeRecipeOnTheDemoMachine) {
  std::optional<TRaised> raised;
  auto file = Run(SourceDir() + "/examples/commands/native/recipe_volume.txt", raised);
  ASSERT_FALSE(raised);
  TRecipe* r = file->FileDef()->Recipe();
  // 1000000 microlitres, a one litre can.
  EXPECT_EQ(r->Can()->Vol_uL(), 1000000);
  EXPECT_EQ(r->ColorDef()->ExtendedInfo(), "RAL 5015");
  ASSERT_EQ(r->Colorants()->Count(), 3);
  // Sorted by canister number for the free table movement; every line on a canister with its code.
  int last = 0;
  // Each canister number must exceed the previous one, so the order is strictly increasing and no
  // canister appears twice.
  for (const auto& line : *r->Colorants()) {
    EXPECT_GT(line->CanisterNumber(), last);
    last = line->CanisterNumber();
    EXPECT_EQ(m_Source->ColorantCode(line->Canister()), line->Code());
  }
  // The per-canister totals of the three lines must add up to 12500 + 3250 + 800 = 16550.
  EXPECT_DOUBLE_EQ(r->Colorants()->TotalDispenseVolumeCanister(r->Colorants()->GetItem(0)->Canister()) +
                       r->Colorants()->TotalDispenseVolumeCanister(r->Colorants()->GetItem(1)->Canister()) +
                       r->Colorants()->TotalDispenseVolumeCanister(r->Colorants()->GetItem(2)->Canister()),
                   12500 + 3250 + 800);
}

TEST_F(CommandExamplesTest, WeightRecipeUsesTheDemoDensities) {
  std::optional<TRaised> raised;
  auto file = Run(SourceDir() + "/examples/commands/native/recipe_weight.txt", raised);
  ASSERT_FALSE(raised);
  for (const auto& line : *file->FileDef()->Recipe()->Colorants()) {
    const int density = m_Source->ColorantDensity(line->Canister());
    // Weight becomes volume through the canister's density, amount × 1000000 / density: an amount
    // of 2 at density 1250 gives 1600.
    EXPECT_NEAR(line->DispenseVolume_uL(), line->SourceAmount() * 1000000.0 / density, 1e-6) << line->Code();
  }
}

TEST_F(CommandExamplesTest, SetColorantNameRenamesTheDemoCanister) {
  std::optional<TRaised> raised;
  Run(SourceDir() + "/examples/commands/udcp/set_colorant_name.dat", raised);
  ASSERT_FALSE(raised);
  // Canister 16 is looked up in the in-memory canisters after the command ran.
  EXPECT_EQ(m_Canisters->FindByID(16)->Colorant()->Code(), "Oxide Red KR");
  // The rename also reaches the fixture's copy of demo.ini on disk.
  EXPECT_NE(TTempDir::Read(m_Dir.File("demo.ini")).find("Oxide Red KR"), std::string::npos);
}

TEST_F(CommandExamplesTest, PurgeAllOnTheDemoMachineUsesThePurgeVolume) {
  std::optional<TRaised> raised;
  auto file = Run(SourceDir() + "/examples/commands/native/purge_all.txt", raised);
  ASSERT_FALSE(raised);
  TRecipe* r = file->FileDef()->Recipe();
  EXPECT_EQ(r->DispenseType(), dtPurge);
  EXPECT_GT(r->Colorants()->Count(), 0);
  for (const auto& line : *r->Colorants())
    EXPECT_NEAR(line->DispenseVolume_uL(), m_Canisters->PurgeVolume_uL(), 1e-6) << line->CanisterNumber();
}

TEST_F(CommandExamplesTest, PurgeOfASecondCanisterOfAColorantStaysOnIt) {
  // Canisters 13 and 17 of the demo machine both hold W.
  TTempDir host;
  // The folder is named native so that Run, which looks only at the parent folder name, reads the
  // file with the native settings.
  const std::string file = host.File("native");
  fs::create_directory(file);
  TTempDir::Write(file + "/purge17.txt", "@RUN\r\n@EXT PURGE 17\r\n@END\r\n");
  std::optional<TRaised> raised;
  auto cmd = Run(file + "/purge17.txt", raised);
  ASSERT_FALSE(raised);
  ASSERT_EQ(cmd->FileDef()->Recipe()->Colorants()->Count(), 1);
  // The purge stays on canister 17 and does not move to 13, the other canister holding W.
  EXPECT_EQ(cmd->FileDef()->Recipe()->Colorants()->GetItem(0)->CanisterNumber(), 17);
  EXPECT_EQ(cmd->FileDef()->Recipe()->Colorants()->GetItem(0)->Code(), "W");
}

}  // namespace
