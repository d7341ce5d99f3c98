// The two tagged command file formats: the manager's own ("@RUN" ... "@END") with the variant
// layout of the maker's host program, and the UDCP format that extends it.
#pragma once

#include <optional>
#include <string>

#include "RecipeComponents.h"

inline constexpr const char* TAG_RUN = "@RUN";
inline constexpr const char* TAG_END = "@END";
inline constexpr const char* TAG_WGH = "@WGH";
inline constexpr const char* TAG_UNT = "@UNT";
inline constexpr const char* TAG_LQT = "@LQT";
inline constexpr const char* TAG_FRM = "@FRM";
inline constexpr const char* TAG_CNT = "@CNT";
inline constexpr const char* TAG_CAN = "@CAN";
inline constexpr const char* TAG_BAS = "@BAS";
inline constexpr const char* TAG_PRD = "@PRD";
inline constexpr const char* TAG_CLR = "@CLR";
inline constexpr const char* TAG_LOG = "@LOG";
inline constexpr const char* TAG_EXT = "@EXT";
inline constexpr const char* TAG_SRC = "@SRC";
inline constexpr const char* TAG_GDT = "@GDT";

inline constexpr const char* TAG_CNX = "@CNX";
inline constexpr const char* TAG_ACX = "@ACX";
inline constexpr const char* TAG_ACT = "@ACT";
inline constexpr const char* TAG_SHL = "@SHL";
inline constexpr const char* TAG_PNC = "@PNC";
inline constexpr const char* TAG_CHECK_CNT = "@CHECK_CNT";
inline constexpr const char* TAG_CHECK_CNX = "@CHECK_CNX";

inline constexpr const char* EXTCMD_SHOWSERVICEWINDOW = "SHOWSERVICEWINDOW";
inline constexpr const char* EXTCMD_VERSION = "VERSION";
inline constexpr const char* EXTCMD_RESET = "RESET";
inline constexpr const char* EXTCMD_MACHINE_INFO = "MACHINE_INFO";
inline constexpr const char* EXTCMD_PURGE = "PURGE";
inline constexpr const char* EXTCMD_CLEAN = "CLEAN";
inline constexpr const char* EXTCMD_FILLCANISTER = "FILLCANISTER";
inline constexpr const char* EXTCMD_SHUTDOWN = "SHUTDOWN";
inline constexpr const char* EXTCMD_EMPTY = "EMPTY";
inline constexpr const char* EXTCMD_PURGEVOL = "PURGEVOL";
inline constexpr const char* EXTCMD_PURGECOL = "PURGECOL";
inline constexpr const char* EXTCMD_PURGECOLVOL = "PURGECOLVOL";
inline constexpr const char* EXTCMD_CLEANCOL = "CLEANCOL";
inline constexpr const char* EXTCMD_SETCANCOLNAME = "SETCANCOLNAME";

// The line grammar both formats share: trimmed lines split at blanks with quote handling, the
// first token (upper case) is the tag, "@RUN" opens and "@END" ends the command.
class TTaggedCommandFileDef : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;

  // The two formats of the tag table.
  enum TTagFormat { tfNative, tfUDCP };
  // What a tag does in a format; thUnknown: the format does not know the tag.
  enum TTagHandler {
    thUnknown,
    thWGH, thUNT, thLQT, thPairs,  // shared handlers
    thPRD, thBAS, thCLR, thCAN, thFRM, thLOG, thSRC, thGDT, thEXT, thSHL, thPNC  // the format's own
  };
  // One tag with the per-format rules as data. For thPairs: the first parameter of each pair is
  // a canister number instead of a colorant code, whether the pairs become recipe lines, and the
  // command the file becomes (cmdNone: unchanged). Marks: the recipe part marked as given once
  // the tag was handled, for the tags whose handlers do not mark it themselves.
  struct TTagRule {
    const char* Tag;
    TTagHandler Native;
    TTagHandler UDCP;
    bool CanisterNumbers;
    bool AddLines;
    TZarnCommand Command;
    std::optional<TRecipeTag> Marks;
  };
  // The rule of a tag (upper case), or nullptr.
  static const TTagRule* FindTagRule(const std::string& sTag);

 protected:
  // One line with its tag (upper case) and parameters; sLine is the trimmed line.
  void ProcessTag(const std::string& sTag, TStringList& Params, const std::string& sLine);
  virtual TTagFormat Format() const = 0;
  // The format's own handlers.
  virtual void ProcessFormatTag(TTagHandler Handler, TStringList& Params, const std::string& sLine) = 0;

  // Shared tag handlers.
  void DoWGH(const TStringList& Params);
  void DoUNT(const TStringList& Params);
  void DoLQT(const TStringList& Params);
  // Pairs of code (or canister number when bCanisterNumbers) and amount; bAdd adds the lines.
  void DoColorantPairs(const std::string& sTag, const TStringList& Params, bool bCanisterNumbers, bool bAdd);
  void UnknownTag(const std::string& sTag) const;
  // Source name of the reader's log lines.
  virtual const char* ClassName() const = 0;
  // Can volume in microlitres from a number of millilitres, rounded to whole millilitres; a
  // volume below 0 is refused with 31011.
  static int WholeMlToMicrolitres(const std::string& sValue, const std::string& sTagName);
};

class TZarnFile : public TTaggedCommandFileDef {
 public:
  using TTaggedCommandFileDef::TTaggedCommandFileDef;

  // Both marker tags of the maker's host program were read.
  bool isFendralFile() const { return FhasGDT_Tag && FhasSRC_Tag; }
  double basesOnCansize() const { return FbasesOnCansize; }

 protected:
  const char* ClassName() const override { return "TZarnFile"; }
  TTagFormat Format() const override { return tfNative; }
  void ProcessFormatTag(TTagHandler Handler, TStringList& Params, const std::string& sLine) override;

 private:
  void DoPRD(const TStringList& Params);
  void DoBAS(const TStringList& Params);
  void DoCLR(const TStringList& Params);
  void DoCAN(TStringList Params);
  void DoFRM(const TStringList& Params);
  void DoEXT(const TStringList& Params);

  bool FhasGDT_Tag = false;
  bool FhasSRC_Tag = false;
  double FbasesOnCansize = 0;
};

class TUDCPFile : public TTaggedCommandFileDef {
 public:
  using TTaggedCommandFileDef::TTaggedCommandFileDef;

 protected:
  const char* ClassName() const override { return "TUDCPFile"; }
  TTagFormat Format() const override { return tfUDCP; }
  void ProcessFormatTag(TTagHandler Handler, TStringList& Params, const std::string& sLine) override;

 private:
  void DoCAN(const TStringList& Params);
  void DoEXT(const TStringList& Params);
};
