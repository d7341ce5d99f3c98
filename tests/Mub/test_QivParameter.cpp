// The controller parameter catalogue: entries, write levels, range checks, choices,
// retrieval of indexed items, change tracking and the overview file.
#include <gtest/gtest.h>

#include <map>

#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QivParameter.h"
#include "common/TempDir.h"

namespace {

// Each test loads the catalogue into a fresh temporary directory; the overview test later reads
// Params.txt from that directory without writing it, so Load is expected to leave that file
// behind.
struct TCatalogue : ::testing::Test {
  TTempDir dir;
  TQivParameters params;
  void SetUp() override { params.Load(dir.Path()); }
  // A missing id is recorded as a non-fatal failure that names the id.
  TQivParameter& Entry(int id) {
    TQivParameter* e = params.FindById(id);
    EXPECT_NE(e, nullptr) << id;
    return *e;
  }
};

}  // namespace

TEST_F(TCatalogue, HoldsTheEntriesInOrder) {
  // Ids 41 through 81 fill positions 0 to 40, then position 41 jumps to id 120, so the ids between
  // them are absent; the last position, 83, holds id 128.
  ASSERT_EQ(params.getCount(), 84);
  EXPECT_EQ(params.getItem(0)->m_Id, 41);
  EXPECT_EQ(params.getItem(40)->m_Id, 81);
  EXPECT_EQ(params.getItem(41)->m_Id, 120);
  EXPECT_EQ(params.getItem(83)->m_Id, 128);
  EXPECT_EQ(params.getItem(84), nullptr);
  EXPECT_EQ(params.FindById(110), nullptr);  // decoded as features instead
  EXPECT_EQ(params.FindById(115), nullptr);
  // Of the 84 entries, 14 are indexed, which leaves 70 plain entries, a figure the retrieval and
  // apply tests rely on.
  int indexed = 0;
  for (int i = 0; i < params.getCount(); ++i) {
    const TQivParameter& e = *params.getItem(i);
    indexed += e.IsIndex();
    EXPECT_EQ(e.m_Size, 4);
    EXPECT_EQ(e.m_Index, 0);
    EXPECT_TRUE(e.m_Value.empty());
    if (e.m_Id == 111 || e.m_Id == 112) {
      EXPECT_TRUE(e.m_Hint.empty() && e.m_Description.empty());
    } else {
      EXPECT_FALSE(e.m_Hint.empty()) << e.m_Id;
      EXPECT_FALSE(e.m_Description.empty()) << e.m_Id;
    }
  }
  EXPECT_EQ(indexed, 14);
}

TEST_F(TCatalogue, WritableOnlyAboveTheReadLevel) {
  // Every level from ulUnknown through ulDeveloper is tried, so the expectations cover both ends
  // of that range.
  for (int level = ulUnknown; level <= ulDeveloper; ++level) {
    EXPECT_EQ(Entry(PAR_SERIAL_NUMBER).isWritable(level), level == ulDeveloper) << level;
    EXPECT_FALSE(Entry(PAR_PROGRAM_TYPE).isWritable(level)) << level;
    EXPECT_EQ(Entry(PAR_AUTOCLEAN_DELAY).isWritable(level), level > ulOperator) << level;
  }
}

TEST_F(TCatalogue, RangeChecks) {
  struct TCase {
    int id;
    const char* value;
    bool violates;
  };
  // Bounds are inclusive (300 passes, 301 fails), a non-numeric text is not reported as a
  // violation, and the serial number, which has no range, accepts -5 and 4294967296.
  for (const TCase& c : {TCase{PAR_CANISTER_STIR_TIME, "300", false}, TCase{PAR_CANISTER_STIR_TIME, "301", true},
                         TCase{PAR_AUTOCLEAN_DELAY, "0", false}, TCase{PAR_SCALE_BAUD, "19200", false},
                         TCase{PAR_SCALE_BAUD, "1199", true}, TCase{PAR_AUTOTASK_DISABLED_TIMEOUT_MN, "-5", true},
                         TCase{PAR_MC_SPEED, "2499", true}, TCase{PAR_MC_SPEED, "abc", false},
                         TCase{PAR_SERIAL_NUMBER, "-5", false},  // no range
                         TCase{PAR_SERIAL_NUMBER, "4294967296", false}}) {
    TQivParameter& e = Entry(c.id);
    e.m_Value = c.value;
    EXPECT_EQ(e.MinMaxViolation(), c.violates) << c.id << " " << c.value;
  }
  // Without a range, the size limits the value: size 1 rejects 256, size 2 accepts 256 but rejects
  // 65536, and size 3 is unknown, so it is reported through the error text.
  TQivParameter& e = Entry(PAR_SERIAL_NUMBER);
  e.m_Value = "256";
  e.m_Size = 1;
  EXPECT_TRUE(e.MinMaxViolation());
  e.m_Size = 2;
  EXPECT_FALSE(e.MinMaxViolation());
  e.m_Value = "65536";
  EXPECT_TRUE(e.MinMaxViolation());
  e.m_Size = 3;
  std::string error;
  EXPECT_TRUE(e.MinMaxViolation(&error));
  EXPECT_EQ(error, "Undefined size 3");
}

TEST_F(TCatalogue, ChoicesByPositionOrByText) {
  // For scale type the position is the value, so position 3 gives "3", the fourth text. For baud
  // the text is the value, so position 3 is "9600".
  TQivParameter& scale = Entry(PAR_SCALE_TYPE);
  EXPECT_EQ(scale.Choices(), (std::vector<std::string>{"No scale attached", "Mettler", "Sartorius", "Kern", "Denver"}));
  EXPECT_EQ(scale.ValueOfChoice(3), "3");  // Kern
  TQivParameter& baud = Entry(PAR_SCALE_BAUD);
  EXPECT_EQ(baud.ValueOfChoice(3), "9600");
  baud.m_Value = "9600";
  EXPECT_EQ(baud.ChoiceOfValue(), 3);
  baud.m_Value = "1234";
  EXPECT_EQ(baud.ChoiceOfValue(), -1);
  EXPECT_EQ(Entry(PAR_TABLE_DIRECTION_FREE).ValueOfChoice(2), "2");
  EXPECT_TRUE(Entry(PAR_PUMP_COUNT).Choices().empty());
}

TEST_F(TCatalogue, RetrievalBuildsIndexedItemsFromTheCounts) {
  // Besides the three counts, every id answers id*100+index, so pump position item 12 reading 7112
  // means id 71 at index 12.
  std::map<int, int32_t> board = {{PAR_PUMP_COUNT, 12}, {PAR_CANISTER_COUNT, 3}, {PAR_SENSOR_COUNT, 4}};
  params.m_GetParameterProc = [&](int id, int index, int32_t& value) -> uint16_t {
    value = board.count(id) ? board[id] : id * 100 + index;
    return E_OK;
  };
  std::vector<std::pair<int, int>> read;
  // Each request is recorded as an (id, index) pair before the value is read through ReadFromDCB.
  auto proc = [&](void*, TQivParameter& entry) {
    read.emplace_back(entry.m_Id, entry.m_Index);
    params.ReadFromDCB(entry);
  };
  // Retrieval takes its completion time from the loop, so this fixed value appears as
  // m_RetrievedParamsDate.
  TManualEventLoop loop(45000.25);
  params.RetrieveFromDCB(proc, nullptr, loop);
  EXPECT_TRUE(params.m_RetrievedAllParams);
  EXPECT_DOUBLE_EQ(params.m_RetrievedParamsDate, 45000.25);
  // The expected count is 70 plain reads plus 8 entries times 12 pumps, 5 times 3 canisters and 4
  // sensor items, 185 in all.
  EXPECT_EQ(read.size(), size_t(70 + 8 * 12 + 5 * 3 + 4));
  TQivParameter& pumpPos = Entry(PAR_PUMP_POS);
  ASSERT_EQ(pumpPos.IndexedItems().getCount(), 12);
  // Items are numbered from 1 up to the count, and an item is not itself an index entry.
  EXPECT_EQ(pumpPos.IndexedItems().getItem(0)->m_Index, 1);
  EXPECT_EQ(pumpPos.IndexedItems().getItem(11)->m_Index, 12);
  EXPECT_EQ(pumpPos.IndexedItems().getItem(11)->m_Value, "7112");
  EXPECT_FALSE(pumpPos.IndexedItems().getItem(0)->IsIndex());
  EXPECT_EQ(Entry(PAR_CANISTER_STIR_TIME).IndexedItems().getCount(), 3);
  EXPECT_EQ(Entry(PAR_SENSOR_INVERT).IndexedItems().getCount(), 4);

  // A second retrieval rebuilds the items rather than adding to them.
  params.RefreshParameters();
  EXPECT_FALSE(params.m_RetrievedAllParams);
  board[PAR_SENSOR_COUNT] = 0;
  // The canister count read now fails with E_PARAM_INDEX, so it stays empty and yields no items.
  // The sensor count reads 0. The pump count still reads 12 and gives 12 items, not 24.
  Entry(PAR_CANISTER_COUNT).m_Value.clear();  // counting parameter without a value: no items
  params.m_GetParameterProc = [&](int id, int index, int32_t& value) -> uint16_t {
    value = board.count(id) ? board[id] : id * 100 + index;
    return id == PAR_CANISTER_COUNT ? E_PARAM_INDEX : E_OK;
  };
  params.RetrieveFromDCB(proc, nullptr, loop);
  EXPECT_EQ(Entry(PAR_CANISTER_STIR_TIME).IndexedItems().getCount(), 0);
  EXPECT_EQ(pumpPos.IndexedItems().getCount(), 12);
  EXPECT_EQ(Entry(PAR_SENSOR_INVERT).IndexedItems().getCount(), 0);
}

TEST_F(TCatalogue, ChangeTracking) {
  // Edit keeps the value from before the first edit, so m_OldValue is "15" after two edits and
  // DischargeChanges restores it.
  TQivParameter& clean = Entry(PAR_AUTOCLEAN_TIME);
  clean.m_Value = "15";
  EXPECT_FALSE(params.getIsChanged());
  clean.Edit("20");
  clean.Edit("25");
  EXPECT_EQ(clean.m_OldValue, "15");
  EXPECT_TRUE(params.getIsChanged());
  params.DischargeChanges();
  EXPECT_EQ(clean.m_Value, "15");
  EXPECT_FALSE(params.getIsChanged());

  // A changed item makes its indexed entry changed; discharging leaves items alone.
  TQivParameter& pos = Entry(PAR_PUMP_POS);
  // DischargeChanges leaves the item's edited value in place; only EndEdit clears the change,
  // which also clears the catalogue's changed state.
  TQivParameter& item = pos.IndexedItems().AddInit(PAR_PUMP_POS, false, pos.m_ReadLevel);
  item.m_Index = 1;
  item.m_Value = "8";
  item.Edit("9");
  EXPECT_TRUE(pos.getIsChanged());
  params.DischargeChanges();
  EXPECT_EQ(item.m_Value, "9");
  item.EndEdit();
  EXPECT_FALSE(params.getIsChanged());

  int visited = 0;
  // The context pointer reaches the callback unchanged, and all 70 plain entries are visited even
  // though none is changed at this point.
  params.ApplyChanges([&](void* context, TQivParameter& entry) {
    EXPECT_EQ(context, &visited);
    EXPECT_FALSE(entry.IsIndex());
    ++visited;
  }, &visited);
  EXPECT_EQ(visited, 70);
}

TEST_F(TCatalogue, ReadFromDcbKeepsTheValueOnFailure) {
  TQivParameter& e = Entry(PAR_PUMP_COUNT);
  e.m_Value = "18";
  // Without m_GetParameterProc the read fails at once.
  EXPECT_EQ(params.ReadFromDCB(e), E_FAILED);  // no reader
  params.m_GetParameterProc = [](int, int, int32_t& value) -> uint16_t {
    value = 99;
    // A non-E_OK code is returned as is, and the 99 the reader wrote is not stored.
    return 65534;
  };
  EXPECT_EQ(params.ReadFromDCB(e), 65534);
  EXPECT_EQ(e.m_Value, "18");
}

TEST_F(TCatalogue, OverviewFile) {
  const std::string text = TTempDir::Read(dir.File("Params.txt"));
  // The header and rows use CRLF line ends with tab-separated columns; min and max of 0 mark the
  // serial number's missing range, as in the range test.
  EXPECT_EQ(text.rfind("Parameters overzicht\r\n\r\nId\tName\tMin\tMax\tSize\tReadLevel\r\n\r\n41\tSERIAL_NUMBER\t0\t0\t4\tulOrvaneService\r\nHint:\t", 0), 0u);
  EXPECT_NE(text.find("91\tSCALE_TYPE\t0\t255\t4\tulOperator\r\n"), std::string::npos);
  EXPECT_NE(text.find("EnumString:\t\"No scale attached\",\"Mettler\""), std::string::npos);
  // An entry without texts gets the placeholder lines "No Hint", "No Description" and "No
  // EnumString" in that order.
  EXPECT_NE(text.find("111\tMACHINE_TAG\t0\t0\t4\tulOrvaneService\r\nNo Hint\r\nNo Description\r\nNo EnumString\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("81\tFILL_OFFSET_INNER"), std::string::npos);
}
