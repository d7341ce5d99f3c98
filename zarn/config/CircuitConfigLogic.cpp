// The circuit configuration window's logic.
#include "CircuitConfigLogic.h"

#include <filesystem>

#include "DispenserComponents.h"
#include "Format.h"
#include "IniFile.h"
#include "QivLogFunctions.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TFrmConfigCircuits";
}

// Throwing on a null logic here lets every other method dereference FLogic without checking it.
TCircuitConfigLogic::TCircuitConfigLogic(TZarnLogic* Logic) : FLogic(Logic) {
  if (!FLogic) throw std::invalid_argument("Logic not assigned");
}

std::string TCircuitConfigLogic::CircuitFile() const { return FLogic->Settings()->CircuitFile(); }

std::vector<TCircuitRow> TCircuitConfigLogic::Rows() const {
  std::vector<TCircuitRow> rows;
  // Without a dispenser or a canister list the table is empty rather than an error.
  TCanisters* cs = FLogic->Dispenser() ? FLogic->Dispenser()->Canisters() : nullptr;
  if (!cs) return rows;
  // Ids run from 1 to Count and are each looked up by FindByID; an id with no canister or no
  // colorant still gets a row, with an empty colorant text.
  for (int id = 1; id <= cs->Count(); ++id) {
    TCircuitRow r;
    r.Canister = id;
    if (TCanister* c = cs->FindByID(id); c && c->Colorant())
      r.Colorant = c->Colorant()->Code() + (c->Colorant()->Description().empty() ? "" : " (" + c->Colorant()->Description() + ")");
    if (TCircuits* circuits = cs->Circuits()) {
      for (int i = 0; i < circuits->Count(); ++i) {
        // The first circuit entry for the canister wins; a canister with no entry keeps circuit 0.
        if (circuits->GetItem(i)->caniterID() == id) {
          r.Circuit = circuits->GetItem(i)->Circuit();
          break;
        }
      }
    }
    rows.push_back(r);
  }
  return rows;
}

std::string TCircuitConfigLogic::Check(const std::vector<TCircuitRow>& Rows) {
  for (const auto& r : Rows)
    if (r.Circuit < 0 || r.Circuit > MAX_CIRCUIT)
      return Format("Canister %d: the circuit must be between 0 and %d.", {r.Canister, MAX_CIRCUIT});
  return {};
}

std::string TCircuitConfigLogic::Save(const std::vector<TCircuitRow>& Rows) {
  if (std::string e = Check(Rows); !e.empty()) return e;
  const std::string file = CircuitFile();
  try {
    TMemIniFile f(file);
    // Erasing the section first drops the old key of a canister now set to 0.
    f.EraseSection(SEC_CIRCUITS);
    for (const auto& r : Rows)
      if (r.Circuit != 0) f.WriteInteger(SEC_CIRCUITS, std::to_string(r.Canister), r.Circuit);
    f.UpdateFile();
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Circuits not saved: %s", {std::string(e.what())});
    return std::string("Circuits not saved: ") + e.what();
  }
  Log(ltDebug, SOURCE, "Circuits saved");
  // Only a successful write points the dispenser at the file again; a failed one returns above
  // without telling it.
  if (IZarnMachine* m = FLogic->Dispenser()) m->SetCircuitFile(file);
  return {};
}
