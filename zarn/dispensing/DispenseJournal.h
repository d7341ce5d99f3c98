// The journal of the recipe in progress: which can, its dispense log text and every stroke sent
// and confirmed, replaced all-or-nothing at each step beside the levels file and removed when the
// recipe ends. A journal found at start-up means the manager stopped in the middle (killed, power
// cut): the recovery books the stroke the controller was left with, writes the recipe's dispense
// log entry marked as interrupted and tells what the can received.
#pragma once

#include <string>
#include <vector>

class TCanisters;

// Where the journal lives: the levels file's name with this extension ("demo.levels" ->
// "demo.journal").
inline constexpr const char* JOURNAL_EXTENSION = ".journal";
// First line of a journal; a file that does not start with it is no journal of ours.
inline constexpr const char* JOURNAL_HEADER = "ZARN JOURNAL 1";
// Marker field of the dispense log entry of an interrupted recipe.
inline constexpr const char* JOURNAL_INTERRUPTED_MARK = "INTERRUPTED";

enum TJournalStrokeState : char { jssSent = 'S', jssConfirmed = 'C', jssRefused = 'R' };

struct TJournalStroke {
  int Canister = 0;
  double Volume_uL = 0;
  // The canister's content when the stroke was sent: booking an unconfirmed stroke sets the level
  // from it (content - volume), so a booking done twice gives the same level.
  double AmountBefore_uL = 0;
  // False for a recirculation stroke: it goes back into the canister and is never booked.
  bool Booked = true;
  TJournalStrokeState State = jssSent;
  std::string Code;  // the colorant code, for the operator and the log
  bool operator==(const TJournalStroke&) const = default;
};

// What a journal file holds.
struct TJournalContent {
  std::string CanName, Product, Base, Colour;
  // The recipe's dispense log line and shadow line as they stand (the final ones once Finished).
  std::string LogLine, ShadowLine;
  int CansDone = 0;
  // The recipe ended; only its dispense log entry and the journal's removal may be missing.
  bool Finished = false;
  // Size of the dispense log before the entry was appended (-1: not appended yet): the entry is
  // looked for from there, so it is never written twice, and two equal entries in a row still are.
  long long LogAt = -1;
  // Strokes of the can in progress, in order.
  std::vector<TJournalStroke> Strokes;

  std::string Text() const;
  // False (content undefined) for a text that is not a complete journal.
  static bool Parse(const std::string& sText, TJournalContent& Out);
  bool operator==(const TJournalContent&) const = default;
};

class TDispenseJournal {
 public:
  static std::string FileOf(const std::string& sLevelsFile);

  // An empty name keeps the journal in memory only.
  explicit TDispenseJournal(std::string sFileName) : FFileName(std::move(sFileName)) {}
  TDispenseJournal(const TDispenseJournal&) = delete;
  TDispenseJournal& operator=(const TDispenseJournal&) = delete;

  const std::string& FileName() const { return FFileName; }
  const TJournalContent& Content() const { return FContent; }

  // Each step writes the whole journal anew. A journal that cannot be written never stops the
  // dispensing it records: the failure is logged (once until a write succeeds again).
  void Begin(const std::string& sCanName, const std::string& sProduct, const std::string& sBase,
             const std::string& sColour, const std::string& sLogLine, const std::string& sShadowLine);
  // A can is complete: its strokes are all booked, the log text counts it.
  void CanDone(const std::string& sLogLine, const std::string& sShadowLine);
  void StrokeSent(int nCanister, const std::string& sCode, double Volume_uL, double AmountBefore_uL, bool bBooked);
  // The last stroke sent was booked in the levels file with this volume. The journal is written
  // with its next step unless the booked volume differs from the one sent (a weighed stroke):
  // until then a restart books the stroke again from the content before it, which gives the
  // same level, so a stroke costs one replacement of the file, not two.
  void StrokeConfirmed(double Booked_uL);
  // The last stroke sent never reached the machine (written at once).
  void StrokeRefused();
  // The recipe ended: the final dispense log entry, appended by the caller next to the dispense
  // log sDispenseLogFile.
  void Finish(const std::string& sLogLine, const std::string& sShadowLine, const std::string& sDispenseLogFile);
  // The recipe's entry is in the dispense log: the journal goes.
  void Remove();

 private:
  void Write();
  void SetLastState(TJournalStrokeState State, bool bWrite);

  std::string FFileName;
  TJournalContent FContent;
  bool FWriteFailed = false;
};

// What the start-up found.
struct TJournalRecovery {
  bool Found = false;        // a journal was there
  bool Interrupted = false;  // a recipe was cut off (not merely its last clean-up)
  int BookedStrokes = 0;     // strokes booked now
  std::string Message;       // for the operator and the program's log (empty unless Interrupted)
};

// Finishes what the journal tells was left undone: books the strokes sent but not confirmed
// (the controller carries out a stroke it has accepted) in the canisters and their levels file,
// appends the recipe's dispense log entry (marked as interrupted, with what the can received)
// unless it is there already, logs the interruption as an error and removes the journal.
// Running it again after a crash half-way books nothing twice and writes no entry twice. A
// journal that cannot be read is set aside as "<name>.bad" with an error in the log.
TJournalRecovery RecoverDispenseJournal(const std::string& sJournalFile, TCanisters& Canisters,
                                        const std::string& sDispenseLogFile);

// The dispense log entry of an interrupted recipe: its line with the marker and, per colorant
// code in the order of the strokes, what the can received in mL (as the log writes volumes).
std::string InterruptedLogLine(const std::string& sLine, const std::vector<TJournalStroke>& Strokes);
