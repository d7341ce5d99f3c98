// Shared helpers of the dispenser model units (see ModelSupport.h).
#include "ModelSupport.h"

#include <locale.h>
#include <time.h>

#include <cctype>
#include <chrono>
#include <mutex>

#include "IniFile.h"
#include "InterfaceCodes.h"
#include "QivLogFunctions.h"

namespace {

std::mutex g_DateLock;
std::mutex g_SinkLock;
TModelLogSink g_LogSink;

void ModelLog(TLogType type, const std::string& sSource, const std::string& sMsg) {
  Log(type, sSource, sMsg);
  TModelLogSink sink;
  {
    std::lock_guard<std::mutex> lock(g_SinkLock);
    sink = g_LogSink;
  }
  if (sink) sink(static_cast<int>(type), sSource, sMsg);
}
std::function<std::string()> g_DateProvider;

std::string LocaleShortDate() {
  const time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm parts {};
  localtime_r(&now, &parts);
  char buf[64] = {0};
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    strftime_l(buf, sizeof buf, "%x", &parts, loc);
    freelocale(loc);
  } else {
    strftime(buf, sizeof buf, "%x", &parts);
  }
  return buf;
}

}  // namespace

void SetModelLogSink(TModelLogSink Sink) {
  std::lock_guard<std::mutex> lock(g_SinkLock);
  g_LogSink = std::move(Sink);
}

void ModelLogDebug(const std::string& sSource, const std::string& sMsg) { ModelLog(ltDebug, sSource, sMsg); }
void ModelLogWarning(const std::string& sSource, const std::string& sMsg) { ModelLog(ltWarning, sSource, sMsg); }
void ModelLogError(const std::string& sSource, const std::string& sMsg) { ModelLog(ltError, sSource, sMsg); }

void RaiseModelCode(int nCode, const std::vector<std::string>& Args) {
  TFormatArgs args;
  for (const std::string& a : Args) args.emplace_back(a);
  if (nCode == E_CONFIG_ERROR) throw EDispenserConfig(nCode, args);
  throw QivException(nCode, args);
}

void RaiseModelError(const std::string& sMsg) { throw EModelError(sMsg); }

std::string ModelShortDateText() {
  std::function<std::string()> provider;
  {
    std::lock_guard<std::mutex> lock(g_DateLock);
    provider = g_DateProvider;
  }
  return provider ? provider() : LocaleShortDate();
}

void SetModelDateTextProvider(std::function<std::string()> Provider) {
  std::lock_guard<std::mutex> lock(g_DateLock);
  g_DateProvider = std::move(Provider);
}

std::string LevelToText(double rValue) { return IniFloatToText(rValue); }

bool LevelFromText(const std::string& sText, double& rValue) { return IniTextToFloat(sText, rValue); }

