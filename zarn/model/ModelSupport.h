// Small shared helpers of the dispenser model units: logging, raising interface codes, the
// date stamp of saved curves and the number writer of level values.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "StrUtils.h"

// A plain error of the dispenser model: a rejected level, a broken precondition, a value in a
// file that cannot be read. Failures that reach the host carry an interface code instead.
class EModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every model log line also goes to this hook when set (tests watch the lines there).
using TModelLogSink = std::function<void(int nType, const std::string& sSource, const std::string& sMsg)>;
void SetModelLogSink(TModelLogSink Sink);

void ModelLogDebug(const std::string& sSource, const std::string& sMsg);
void ModelLogWarning(const std::string& sSource, const std::string& sMsg);
void ModelLogError(const std::string& sSource, const std::string& sMsg);

// Raises the manager's exception for an interface code with its message arguments.
[[noreturn]] void RaiseModelCode(int nCode, const std::vector<std::string>& Args);
// A plain error of the model (rejected level, broken precondition) with its message.
[[noreturn]] void RaiseModelError(const std::string& sMsg);

// The date of "today" in the user's short date form; replaceable for tests.
std::string ModelShortDateText();
void SetModelDateTextProvider(std::function<std::string()> Provider);

// Shortest text that reads back as the same value: "1500" for whole numbers, "1500.25" else.
std::string LevelToText(double rValue);
// Parses an ini number ("." or "," as separator); false when the text is no number.
bool LevelFromText(const std::string& sText, double& rValue);

