// Units of measure: conversions, the units file, unit sections of other files and locale texts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "IniFile.h"
#include "QivUnits.h"

namespace fs = std::filesystem;

namespace {

class UnitsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's and creates a unique folder. The global decimal separator and
  // AllUnits are reset so each test starts from the default units.
  void SetUp() override {
    char tmpl[] = "/tmp/qivunits-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    SetDisplayDecimalSep('.');
    AllUnits.FillDefaults();
  }
  // TearDown restores the global separator and empties AllUnits, so a test that changes them does
  // not leak into the next. The folder is removed with its files.
  void TearDown() override {
    SetDisplayDecimalSep('.');
    AllUnits.Clear();
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

// Volume units convert to microlitres: 1.5 litre gives 1,500,000, so one litre is 10^6 base units,
// and Gram 2.5 gives 2,500,000 on the same scale.
TEST_F(UnitsTest, DefaultUnitsConvertToMicrolitres) {
  struct Case {
    const char* unit;
    double value;
    double base;
  } cases[] = {
      {"Liter", 1.5, 1500000},          {"milliliter", 1, 1000},
      {"US Ounce", 2, 59148},           {"US Shot 1/192", 1, 154.03125},
      {"Metric Shot 1/64", 1, 488.28125}, {"US Gallon", 1, 3785411.8},
      {"Gram", 2.5, 2500000},
  };
  for (const auto& c : cases) {
    const TUnit* u = AllUnits.GetUnitsByName(c.unit);
    ASSERT_NE(u, nullptr) << c.unit;
    // ConvertFromBase must invert ConvertToBase to within 1e-9 of the original value.
    EXPECT_NEAR(u->ConvertToBase(c.value), c.base, 1e-6) << c.unit;
    EXPECT_NEAR(u->ConvertFromBase(c.base), c.value, 1e-9) << c.unit;
  }
  // The default set holds 15 units.
  EXPECT_EQ(AllUnits.Count(), 15);
  EXPECT_EQ(AllUnits.GetUnitsByName("Gram")->BaseType(), btWeight);
  EXPECT_EQ(AllUnits.GetUnitsByName("liter"), nullptr);  // names match exactly
}

TEST_F(UnitsTest, TextIsParsedWithEitherSeparator) {
  const TUnit* liter = AllUnits.GetUnitsByName("Liter");
  // With ',' as the display separator, both '.' and ',' are read and surrounding spaces are
  // allowed.
  SetDisplayDecimalSep(',');
  EXPECT_DOUBLE_EQ(liter->ConvertToBase("1.5"), 1500000);
  EXPECT_DOUBLE_EQ(liter->ConvertToBase(" 1,5 "), 1500000);
  // Trailing text or an empty string throws EConvertError rather than giving a partial number.
  EXPECT_THROW(liter->ConvertToBase("1,5kg"), EConvertError);
  EXPECT_THROW(liter->ConvertToBase(""), EConvertError);
  SetDisplayDecimalSep('.');
  // ConvertToBase accepts ',' even when the display separator is '.', but StringToDouble accepts
  // only '.'.
  EXPECT_DOUBLE_EQ(liter->ConvertToBase("2,25"), 2250000);
  EXPECT_THROW(StringToDouble("1,5"), EConvertError);
  // StringToDouble accepts a sign and spaces but not nan.
  EXPECT_DOUBLE_EQ(StringToDouble(" +1.5 "), 1.5);
  EXPECT_THROW(StringToDouble("nan"), EConvertError);
}

TEST_F(UnitsTest, NumberTextsFollowTheLocale) {
  // Densities are stored as thousandths, so 1350 is shown with three decimals as 1.350.
  EXPECT_EQ(DensityToString(1350), "1.350");
  EXPECT_EQ(DoubleToString(2, 2.5), "2.50");
  SetDisplayDecimalSep(',');
  EXPECT_EQ(DensityToString(1350), "1,350");
  EXPECT_EQ(StringToDensity("1,35"), 1350);
  EXPECT_EQ(StringToDensity("0,0005"), 0);  // half a g/L rounds to even
  // 0,0015 is 1.5 thousandths, which rounds to the even neighbour 2.
  EXPECT_EQ(StringToDensity("0,0015"), 2);
  // A value too large for the stored integer throws std::out_of_range.
  EXPECT_THROW(StringToDensity("1e10"), std::out_of_range);
  const TUnit* ml = AllUnits.GetUnitsByName("milliliter");
  // 1234.5 microlitres is 1.2345 ml, shown with two decimals and the ',' separator as 1,23.
  EXPECT_EQ(ml->ValueAsString(1234.5), "1,23");
  EXPECT_EQ(ml->TextWithCode("Volume"), "Volume [ml]");
  EXPECT_EQ(TextWithPercent("Stroke"), "Stroke [%]");
}

TEST_F(UnitsTest, FactorZeroIsRefused) {
  TUnit u;
  u.SetFactor(0.5);
  // SetFactor(0) throws and leaves the earlier factor in place.
  EXPECT_THROW(u.SetFactor(0), std::invalid_argument);
  EXPECT_EQ(u.Factor(), 0.5);
  // A new unit has factor 1, volume type and decimals -1.
  TUnit fresh;
  EXPECT_EQ(fresh.Factor(), 1);
  EXPECT_EQ(fresh.BaseType(), btVolume);
  EXPECT_EQ(fresh.Decimals(), -1);
}

TEST_F(UnitsTest, MissingUnitsFileIsWrittenWithDefaults) {
  TUnits units;
  // Loading a missing file fills the 15 defaults and writes them out, so a second load reads the
  // same units back.
  units.LoadFromFile(Path("units.ini"));
  ASSERT_EQ(units.Count(), 15);
  ASSERT_TRUE(fs::exists(Path("units.ini")));
  TUnits again;
  again.LoadFromFile(Path("units.ini"));
  ASSERT_EQ(again.Count(), 15);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(again.Items(i)->Name(), units.Items(i)->Name());
    EXPECT_EQ(again.Items(i)->Code(), units.Items(i)->Code());
    EXPECT_EQ(again.Items(i)->Factor(), units.Items(i)->Factor()) << units.Items(i)->Name();
    // Written units carry decimals 2, while a fresh unit has -1.
    EXPECT_EQ(again.Items(i)->Decimals(), 2);
    EXPECT_EQ(again.Items(i)->BaseType(), units.Items(i)->BaseType());
  }
  std::vector<std::string> weights;
  // GetItems lists the names of one base type; Gram is the only default weight unit.
  again.GetItems(btWeight, weights);
  EXPECT_EQ(weights, std::vector<std::string>{"Gram"});
}

TEST_F(UnitsTest, ReadingStopsAtTheFirstSectionOutOfSeries) {
  // Sections must run unit-0, unit-1, unit-2 and so on. With unit-2 missing, unit-3 is never read.
  Write("units.ini",
        "[unit-0]\ntype=0\ncode=L\nname=Liter\nfactor=1\ndecimals=3\n"
        "[unit-1]\ntype=0\ncode=ml\nname=milliliter\nfactor=0.001\ndecimals=0\n"
        "[unit-3]\ntype=1\ncode=gram\nname=Gram\nfactor=1\ndecimals=2\n");
  const std::string before = Read("units.ini");
  TUnits units;
  units.LoadFromFile(Path("units.ini"));
  ASSERT_EQ(units.Count(), 2);
  EXPECT_EQ(units.Items(1)->Name(), "milliliter");
  EXPECT_EQ(units.Items(1)->Factor(), 0.001);
  // Decimals come from the file, here 3 for the first unit.
  EXPECT_EQ(units.Items(0)->Decimals(), 3);
  EXPECT_EQ(Read("units.ini"), before);  // an existing file is only read
}

TEST_F(UnitsTest, UnitSectionsOfOtherFiles) {
  // The factor is written with a ',' and still read as 3.7854118.
  Write("zarn.ini", "[LargeVolUnit]\nname=US Gallon\ntype=0\ncode=gal\nfactor=3,7854118\ndecimals=1\n");
  TMemIniFile f(Path("zarn.ini"));
  auto large = TUnit::CreateFromIni(f, "LargeVolUnit", usLarge);
  EXPECT_EQ(large->Name(), "US Gallon");
  EXPECT_DOUBLE_EQ(large->Factor(), 3.7854118);
  EXPECT_EQ(large->Decimals(), 1);
  // A missing section gives the default for the size class: usSmall gives milliliter and usNone
  // gives Liter.
  auto small = TUnit::CreateFromIni(f, "SmallVolUnit", usSmall);
  EXPECT_EQ(small->Name(), "milliliter");
  EXPECT_EQ(small->Code(), "ml");
  EXPECT_EQ(small->Factor(), 0.001);
  auto other = TUnit::CreateFromIni(f, "Missing", usNone);
  EXPECT_EQ(other->Name(), "Liter");

  // UpdateFile writes the in-memory ini to disk, and the factor goes out with '.'.
  small->WriteIniFile(f, "SmallVolUnit");
  f.UpdateFile();
  TMemIniFile back(Path("zarn.ini"));
  EXPECT_EQ(back.ReadString("SmallVolUnit", "factor", ""), "0.001");
  EXPECT_EQ(TUnit::CreateFromIni(back, "SmallVolUnit", usSmall)->Name(), "milliliter");
}

TEST_F(UnitsTest, AssignToCopiesTheNamedOrTheFirstUnit) {
  TUnit u;
  // AssignTo copies the named unit; US Quart brings code qrt and decimals 2.
  AllUnits.AssignTo(&u, "US Quart");
  EXPECT_EQ(u.Code(), "qrt");
  EXPECT_EQ(u.Decimals(), 2);
  u.SetDecimals(4);
  // An unknown name falls back to the first unit, Liter.
  AllUnits.AssignTo(&u, "no such unit");
  EXPECT_EQ(u.Name(), "Liter");
  EXPECT_EQ(u.Decimals(), 4);  // decimals already set are kept
  // A null target throws std::invalid_argument. An empty collection does not throw, and the name
  // is still Liter afterwards.
  EXPECT_THROW(AllUnits.AssignTo(nullptr, "Liter"), std::invalid_argument);
  TUnits empty;
  EXPECT_NO_THROW(empty.AssignTo(&u, "Liter"));
  EXPECT_EQ(u.Name(), "Liter");
}

TEST_F(UnitsTest, ShippedUnitsFileHoldsTheDefaults) {
  // ZARN_SOURCE_DIR must point at the source root to find the shipped file.
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  TUnits shipped;
  shipped.LoadFromFile(std::string(src) + "/examples/root/Zarn/units.ini");
  // The shipped file must match the built-in defaults unit for unit, in the same order, with
  // decimals 2.
  ASSERT_EQ(shipped.Count(), AllUnits.Count());
  for (int i = 0; i < shipped.Count(); ++i) {
    EXPECT_EQ(shipped.Items(i)->Name(), AllUnits.Items(i)->Name());
    EXPECT_EQ(shipped.Items(i)->Code(), AllUnits.Items(i)->Code());
    EXPECT_EQ(shipped.Items(i)->Factor(), AllUnits.Items(i)->Factor()) << AllUnits.Items(i)->Name();
    EXPECT_EQ(shipped.Items(i)->BaseType(), AllUnits.Items(i)->BaseType());
    EXPECT_EQ(shipped.Items(i)->Decimals(), 2);
  }
}

}  // namespace
