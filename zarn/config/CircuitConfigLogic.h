// The circuit configuration window without widgets: which circuit each canister belongs to,
// edited as a table and written to the circuit file, after which the dispenser reads it again.
#pragma once

#include <string>
#include <vector>

class TZarnLogic;

struct TCircuitRow {
  int Canister = 0;
  std::string Colorant;  // code and name as the operator knows the canister
  int Circuit = 0;       // 0: no circuit
};

class TCircuitConfigLogic {
 public:
  static constexpr int MAX_CIRCUIT = 999;

  explicit TCircuitConfigLogic(TZarnLogic* Logic);

  std::string CircuitFile() const;
  // One row per canister with its circuit as the dispenser uses it now.
  std::vector<TCircuitRow> Rows() const;
  // "" when every circuit number is 0..MAX_CIRCUIT, else the first problem.
  static std::string Check(const std::vector<TCircuitRow>& Rows);
  // Writes the circuit file (a canister of circuit 0 gets no key) and reloads the circuits.
  // Answers "" or the error; a file that cannot be written stays as it was.
  std::string Save(const std::vector<TCircuitRow>& Rows);

 private:
  TZarnLogic* FLogic;
};
