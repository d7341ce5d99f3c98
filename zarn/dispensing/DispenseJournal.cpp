// The journal of the recipe in progress and its recovery at start-up.
#include "DispenseJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>
#include <map>

#include "DispenseLog.h"
#include "DispenserComponents.h"
#include "FileReplace.h"
#include "Format.h"
#include "PathUtils.h"
#include "QivLogFunctions.h"

namespace {
// Keeps a line-based text journal of the recipe in progress and recovers from it at start-up.
// TJournalContent::Text writes a header, key=value lines with escaped values and locale-free
// numbers, and an end line; Parse accepts only that exact shape. TDispenseJournal keeps the
// content in memory and rewrites the whole file on every step, from Begin through StrokeSent,
// StrokeConfirmed or StrokeRefused, CanDone and Finish to Remove. RecoverDispenseJournal reads the
// file without following links and books the unconfirmed strokes from their recorded content. It
// then appends the dispense log entry unless EntryAfter finds it past LogAt, and deletes the
// journal.
const char* const SOURCE = "TDispenseJournal";
const char* const BAD_SUFFIX = ".bad";
constexpr mode_t JOURNAL_MODE = 0644;
// A journal is a few lines per stroke of one can; anything far larger is not ours.
constexpr off_t MAX_JOURNAL_SIZE = 4 * 1024 * 1024;
// A booking this close to the volume sent gives the same whole-uL level as booking it again.
constexpr double SAME_VOLUME_UL = 0.001;

// Text writes the keys in this order; Parse takes them in any order but rejects a repeated key
// other than Stroke.
const char* const K_CAN = "CanName";
const char* const K_PRODUCT = "Product";
const char* const K_BASE = "Base";
const char* const K_COLOUR = "Colour";
const char* const K_LOG = "Log";
const char* const K_SHADOW = "Shadow";
const char* const K_CANS = "Cans";
const char* const K_FINISHED = "Finished";
const char* const K_LOG_AT = "LogAt";
const char* const K_STROKE = "Stroke";
const char* const END_LINE = "End";

// Values stay on one line: backslash, CR and LF are escaped.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // The backslash is escaped first, so a value holding backslash then n is written as two
    // backslashes and n, and it reads back unchanged instead of as a line feed.
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Returns false on a lone backslash at the end or on an unknown escape such as backslash-t, and
// this makes Parse reject the whole journal.
bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    if (s[i] == '\\') out += '\\';
    else if (s[i] == 'r') out += '\r';
    else if (s[i] == 'n') out += '\n';
    else return false;
  }
  return true;
}

// Numbers round-trip exactly and never depend on the locale.
std::string Number(double v) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same double; 64 bytes
  // hold any such text.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool ParseNumber(const std::string& s, double& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also accepts inf and nan, so isfinite rejects them; leftover characters fail
  // through the end-pointer check.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool ParseInt(const std::string& s, int& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseInt64(const std::string& s, long long& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// maxParts caps the number of parts, and the last part keeps the rest with its separators. For
// example, "1|2|3|4|5|a|b" split into 6 gives a last part of "a|b", so a colorant code may contain
// '|'. An empty string gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep, size_t maxParts) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < maxParts) {
    const size_t p = s.find(sep, start);
    if (p == std::string::npos) break;
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

// A volume in mL as the dispense log writes it: five decimals, a comma.
std::string LogMillilitres(double uL) {
  // Example: 1234.5 uL becomes 1.23450, and the point turns into a comma: 1,23450.
  std::string s = Format("%.5f", {uL / 1000});
  const size_t dot = s.find('.');
  if (dot != std::string::npos) s[dot] = ',';
  return s;
}

// Per colorant code, in the order the strokes came: the volume that went into the can.
std::vector<std::pair<std::string, double>> Received(const std::vector<TJournalStroke>& Strokes) {
  std::vector<std::pair<std::string, double>> out;
  for (const TJournalStroke& s : Strokes) {
    // Only strokes that are confirmed and booked count; sent, refused and recirculation strokes
    // add nothing.
    if (s.State != jssConfirmed || !s.Booked) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == s.Code; });
    if (it == out.end()) out.emplace_back(s.Code, s.Volume_uL);
    else it->second += s.Volume_uL;
  }
  return out;
}

// The whole file, read without following a link; false when it is not there or not readable.
bool ReadJournal(const std::string& sFile, std::string& sText, int& nError) {
  nError = 0;
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
  // open; the S_ISREG check below then rejects anything that is not a regular file.
  const int fd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    nError = errno;
    return false;
  }
  struct stat st {};
  // An oversized or non-regular file gives EINVAL, so recovery treats it as present but unreadable
  // and leaves it where it is.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_JOURNAL_SIZE;
  if (!ok) nError = EINVAL;
  sText.clear();
  char buf[8192];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      nError = errno;
      ok = false;
    }
    // Zero means end of file; a negative count here comes after a real error, which has already
    // cleared ok.
    if (n <= 0) break;
    sText.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// Current size of the file (0 when it is not there).
long long SizeOf(const std::string& sFile) {
  struct stat st {};
  // lstat makes a symbolic link count as 0, not as the size of its target.
  return !sFile.empty() && lstat(sFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// True when a line of the file from byte `at` on is the entry (the entry is there already).
bool EntryAfter(const std::string& sFile, long long at, const std::string& sLine) {
  constexpr long long MAX_LOOK = 4 * 1024 * 1024;
  if (sFile.empty() || at < 0) return false;
  const int fd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  // When the file is no larger than at, text stays empty and the entry counts as missing.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at) {
    text.resize(static_cast<size_t>(std::min<long long>(st.st_size - at, MAX_LOOK)));
    const ssize_t n = pread(fd, text.data(), text.size(), static_cast<off_t>(at));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  const std::string entry = sLine + "\r\n";
  // The entry must be a whole line ending in CR LF that starts at byte at or right after a line
  // feed, so an entry that only matches the tail of a longer line does not count.
  for (size_t p = text.find(entry); p != std::string::npos; p = text.find(entry, p + 1))
    if (p == 0 || text[p - 1] == '\n') return true;
  return false;
}

std::string ReceivedText(const std::vector<std::pair<std::string, double>>& received) {
  if (received.empty()) return "nothing";
  std::string out;
  for (const auto& [code, uL] : received) {
    if (!out.empty()) out += ", ";
    out += Format("%s %.3f mL", {code, uL / 1000});
  }
  return out;
}
}  // namespace

// ---- content ----------------------------------------------------------------------------------

std::string TJournalContent::Text() const {
  std::string t = std::string(JOURNAL_HEADER) + "\n";
  auto add = [&t](const char* key, const std::string& value) { t += std::string(key) + "=" + Escape(value) + "\n"; };
  add(K_CAN, CanName);
  add(K_PRODUCT, Product);
  add(K_BASE, Base);
  add(K_COLOUR, Colour);
  add(K_LOG, LogLine);
  add(K_SHADOW, ShadowLine);
  add(K_CANS, std::to_string(CansDone));
  add(K_FINISHED, Finished ? "1" : "0");
  add(K_LOG_AT, std::to_string(LogAt));
  // The stroke fields are canister, volume, content before, booked flag, state character and code;
  // the code comes last so that Split's cap lets it keep any '|'.
  for (const TJournalStroke& s : Strokes)
    add(K_STROKE, std::to_string(s.Canister) + "|" + Number(s.Volume_uL) + "|" + Number(s.AmountBefore_uL) + "|" +
                      (s.Booked ? "1" : "0") + "|" + static_cast<char>(s.State) + "|" + s.Code);
  t += std::string(END_LINE) + "\n";
  return t;
}

bool TJournalContent::Parse(const std::string& sText, TJournalContent& Out) {
  // Out is reset first; on false the caller is left with whatever was parsed up to the failure.
  Out = {};
  std::vector<std::string> lines = Split(sText, '\n', std::string::npos);
  // The text ends with the end line and its line feed: the last part is empty.
  if (lines.size() < 3 || lines.front() != JOURNAL_HEADER || !lines.back().empty() ||
      lines[lines.size() - 2] != END_LINE)
    return false;
  std::map<std::string, int> seen;
  // Skips the header, and stops before the end line and the empty part after it.
  for (size_t i = 1; i + 2 < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    // The key ends at the first '='; further '=' signs stay in the value.
    if (eq == std::string::npos) return false;
    const std::string key = lines[i].substr(0, eq);
    std::string value;
    if (!Unescape(lines[i].substr(eq + 1), value)) return false;
    // seen[key]++ gives the count before this line, so a second CanName returns false; Stroke
    // lines are not counted because they repeat.
    if (key != K_STROKE && seen[key]++) return false;
    if (key == K_CAN) Out.CanName = value;
    else if (key == K_PRODUCT) Out.Product = value;
    else if (key == K_BASE) Out.Base = value;
    else if (key == K_COLOUR) Out.Colour = value;
    else if (key == K_LOG) Out.LogLine = value;
    else if (key == K_SHADOW) Out.ShadowLine = value;
    else if (key == K_CANS) {
      if (!ParseInt(value, Out.CansDone) || Out.CansDone < 0) return false;
    } else if (key == K_FINISHED) {
      if (value != "0" && value != "1") return false;
      Out.Finished = value == "1";
    } else if (key == K_LOG_AT) {
      // -1 is allowed: the dispense log entry has not been appended yet.
      if (!ParseInt64(value, Out.LogAt) || Out.LogAt < -1) return false;
    } else if (key == K_STROKE) {
      const std::vector<std::string> f = Split(value, '|', 6);
      TJournalStroke s;
      if (f.size() != 6 || !ParseInt(f[0], s.Canister) || !ParseNumber(f[1], s.Volume_uL) ||
          !ParseNumber(f[2], s.AmountBefore_uL) || (f[3] != "0" && f[3] != "1") || f[4].size() != 1)
        return false;
      s.Booked = f[3] == "1";
      const char st = f[4][0];
      if (st != jssSent && st != jssConfirmed && st != jssRefused) return false;
      s.State = static_cast<TJournalStrokeState>(st);
      s.Code = f[5];
      Out.Strokes.push_back(std::move(s));
    } else {
      return false;
    }
  }
  // Log, Cans and Finished must be present; a journal without LogAt parses with LogAt -1, and
  // missing text keys stay empty.
  return seen.count(K_LOG) && seen.count(K_CANS) && seen.count(K_FINISHED);
}

// ---- the journal ------------------------------------------------------------------------------

std::string TDispenseJournal::FileOf(const std::string& sLevelsFile) {
  return ChangeFileExt(sLevelsFile, JOURNAL_EXTENSION);
}

void TDispenseJournal::Write() {
  // With no file name every step changes the memory copy only.
  if (FFileName.empty()) return;
  const TFileReplaceResult r = ReplaceFileContent(FFileName, FContent.Text(), JOURNAL_MODE);
  if (r.Ok()) {
    FWriteFailed = false;
    return;
  }
  // Only the first failure in a row is logged; a successful write clears the flag, so the next
  // failure is logged again.
  if (!FWriteFailed)
    LogFmt(ltError, SOURCE, "Journal %s not written (step %d): %s",
           {FFileName, static_cast<int>(r.Step), std::string(std::strerror(r.Error))});
  FWriteFailed = true;
}

void TDispenseJournal::Begin(const std::string& sCanName, const std::string& sProduct, const std::string& sBase,
                             const std::string& sColour, const std::string& sLogLine,
                             const std::string& sShadowLine) {
  // Clears everything from an earlier recipe, including CansDone, Finished, LogAt and the strokes.
  FContent = {};
  FContent.CanName = sCanName;
  FContent.Product = sProduct;
  FContent.Base = sBase;
  FContent.Colour = sColour;
  FContent.LogLine = sLogLine;
  FContent.ShadowLine = sShadowLine;
  Write();
}

void TDispenseJournal::CanDone(const std::string& sLogLine, const std::string& sShadowLine) {
  ++FContent.CansDone;
  // Only the strokes of the can in progress are kept; the finished can is counted in the log line
  // instead.
  FContent.Strokes.clear();
  FContent.LogLine = sLogLine;
  FContent.ShadowLine = sShadowLine;
  Write();
}

void TDispenseJournal::StrokeSent(int nCanister, const std::string& sCode, double Volume_uL, double AmountBefore_uL,
                                  bool bBooked) {
  TJournalStroke s;
  s.Canister = nCanister;
  s.Code = sCode;
  s.Volume_uL = Volume_uL;
  s.AmountBefore_uL = AmountBefore_uL;
  s.Booked = bBooked;
  s.State = jssSent;
  FContent.Strokes.push_back(std::move(s));
  Write();
}

void TDispenseJournal::SetLastState(TJournalStrokeState State, bool bWrite) {
  // Only a last stroke still in the sent state changes; with no strokes, or after a second confirm
  // or refuse, nothing happens and nothing is written.
  if (FContent.Strokes.empty() || FContent.Strokes.back().State != jssSent) return;
  FContent.Strokes.back().State = State;
  if (bWrite) Write();
}

void TDispenseJournal::StrokeConfirmed(double Booked_uL) {
  if (FContent.Strokes.empty() || FContent.Strokes.back().State != jssSent) return;
  TJournalStroke& s = FContent.Strokes.back();
  // Example: a stroke sent as 250 uL and booked as 250.0005 is the same and waits for the next
  // write; a weighed 248.7 is written at once. Either way the memory copy takes the booked volume.
  const bool bSame = std::fabs(Booked_uL - s.Volume_uL) <= SAME_VOLUME_UL;
  s.Volume_uL = Booked_uL;
  SetLastState(jssConfirmed, !bSame);
}

void TDispenseJournal::StrokeRefused() { SetLastState(jssRefused, true); }

void TDispenseJournal::Finish(const std::string& sLogLine, const std::string& sShadowLine,
                              const std::string& sDispenseLogFile) {
  FContent.Finished = true;
  // The log's size before the caller appends the entry, or 0 when the log is not there yet.
  FContent.LogAt = SizeOf(sDispenseLogFile);
  FContent.LogLine = sLogLine;
  FContent.ShadowLine = sShadowLine;
  Write();
}

void TDispenseJournal::Remove() {
  if (FFileName.empty()) return;
  // A journal that is already gone is not an error.
  if (unlink(FFileName.c_str()) != 0 && errno != ENOENT)
    LogFmt(ltError, SOURCE, "Journal %s not removed: %s", {FFileName, std::string(std::strerror(errno))});
}

// ---- recovery ---------------------------------------------------------------------------------

std::string InterruptedLogLine(const std::string& sLine, const std::vector<TJournalStroke>& Strokes) {
  const auto received = Received(Strokes);
  // Example: confirmed, booked strokes R1 200 uL, R1 50 uL and B2 100 uL give
  // line;"INTERRUPTED";2;"R1";0,25000;"B2";0,10000.
  std::string out = sLine + ";\"" + JOURNAL_INTERRUPTED_MARK + "\";" + std::to_string(received.size());
  for (const auto& [code, uL] : received) out += ";\"" + code + "\";" + LogMillilitres(uL);
  return out;
}

TJournalRecovery RecoverDispenseJournal(const std::string& sJournalFile, TCanisters& Canisters,
                                        const std::string& sDispenseLogFile) {
  TJournalRecovery result;
  std::string text;
  int err = 0;
  if (!ReadJournal(sJournalFile, text, err)) {
    // No journal at all means a clean stop: Found stays false and nothing else is done. Any other
    // read failure is logged, and the file is left in place.
    if (err == ENOENT) return result;
    result.Found = true;
    LogFmt(ltError, SOURCE, "Journal %s cannot be read: %s", {sJournalFile, std::string(std::strerror(err))});
    return result;
  }
  result.Found = true;
  TJournalContent c;
  if (!TJournalContent::Parse(text, c)) {
    const std::string bad = sJournalFile + BAD_SUFFIX;
    LogFmt(ltError, SOURCE, "Journal %s is damaged; kept as %s for the technician, nothing booked",
           {sJournalFile, bad});
    // A damaged journal books nothing and writes no log entry; if the rename fails, the file is
    // deleted so the next start does not find it again.
    if (rename(sJournalFile.c_str(), bad.c_str()) != 0) unlink(sJournalFile.c_str());
    return result;
  }

  // The controller carries out a stroke it has accepted: one sent and not confirmed went out.
  // Its level is set from the content before it, so booking it again changes nothing. A recipe
  // that ended has booked what it knew of already.
  std::vector<std::string> booked;
  for (TJournalStroke& s : c.Strokes) {
    // A finished recipe has booked its strokes already, so strokes still marked as sent are
    // neither booked nor changed.
    if (s.State != jssSent || c.Finished) continue;
    // Marked as confirmed even when it is not booked or its canister is missing; only booked ones
    // then count in Received.
    s.State = jssConfirmed;
    if (!s.Booked) continue;
    TCanister* can = Canisters.FindByID(s.Canister);
    if (!can) {
      LogFmt(ltError, SOURCE, "Stroke of %.3f mL from canister %d not booked: no such canister",
             {s.Volume_uL / 1000, s.Canister});
      continue;
    }
    // The level is set from the recorded content rather than lowered, so a second run gives the
    // same level. For example, 5000 uL before and a 250 uL stroke give 4750 uL every time.
    can->SetAmount(std::max(0.0, s.AmountBefore_uL) - s.Volume_uL);
    can->SaveIniLevel();
    ++result.BookedStrokes;
    booked.push_back(Format("canister %d %.3f mL", {s.Canister, s.Volume_uL / 1000}));
  }

  result.Interrupted = !c.Finished;
  const std::string line = c.Finished ? c.LogLine : InterruptedLogLine(c.LogLine, c.Strokes);
  const std::string shadow = c.Finished ? c.ShadowLine : InterruptedLogLine(c.ShadowLine, c.Strokes);
  // With LogAt -1, EntryAfter returns false at once and the entry is appended.
  if (!EntryAfter(sDispenseLogFile, c.LogAt, line)) {
    // Where the entry goes, kept before it is written: a second run finds it there.
    c.LogAt = SizeOf(sDispenseLogFile);
    // This write also stores the strokes as confirmed. A rerun after a crash past this point books
    // nothing again and finds the entry from the new LogAt. If the write fails, it is only logged
    // and the entry is still appended.
    const TFileReplaceResult w = ReplaceFileContent(sJournalFile, c.Text(), JOURNAL_MODE);
    if (!w.Ok())
      LogFmt(ltError, SOURCE, "Journal %s not updated: %s", {sJournalFile, std::string(std::strerror(w.Error))});
    TDispenseLog log;
    log.SetFileName(sDispenseLogFile);
    // The shadow line goes through the same dispense log call as the main line.
    log.DoLog(line, shadow);
  }

  if (result.Interrupted) {
    std::string bookedText;
    for (const std::string& b : booked) bookedText += (bookedText.empty() ? "" : ", ") + b;
    result.Message = Format(
        "The last recipe was interrupted: can \"%s\" (product \"%s\", base \"%s\", colour \"%s\"), %d can(s) "
        "finished before. The can in progress received %s.",
        {c.CanName, c.Product, c.Base, c.Colour, c.CansDone, ReceivedText(Received(c.Strokes))});
    // Lists only what was booked in this run; strokes found confirmed were booked before the stop.
    if (!bookedText.empty()) result.Message += " Booked at start-up: " + bookedText + ".";
    Log(ltError, SOURCE, result.Message);
  }
  // Reached by both finished and interrupted journals; a journal that is already gone is not an
  // error.
  if (unlink(sJournalFile.c_str()) != 0 && errno != ENOENT)
    LogFmt(ltError, SOURCE, "Journal %s not removed: %s", {sJournalFile, std::string(std::strerror(errno))});
  return result;
}
