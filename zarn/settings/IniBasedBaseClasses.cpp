// Ini-backed objects of the manager: the shared load and save protocol.
#include "IniBasedBaseClasses.h"

#include "IniFile.h"

TIniBasedObject::TIniBasedObject(int ID, std::string sIniFileName) : FId(ID), FIniFileName(std::move(sIniFileName)) {}

TIniBasedObject::~TIniBasedObject() = default;

void TIniBasedObject::AfterConstruction() { ReadFromIni(); }

void TIniBasedObject::ReadFromIni() {
  if (FIniFileName.empty()) return;
  // Write-through: a descendant may write while reading (markers, migrated keys) and may
  // create nested objects that open the same file; every change is on disk at once.
  TIniFile f(FIniFileName);
  ReadIniItems(f);
}

void TIniBasedObject::SaveToIni() {
  if (FIniFileName.empty()) return;
  if (FBufferedSave) {
    TMemIniFile f(FIniFileName);
    SaveIniItems(f);
    f.UpdateFile();
  } else {
    TIniFile f(FIniFileName);
    SaveIniItems(f);
  }
  if (FSettingsChanged) {
    try {
      FSettingsChanged(this);
    } catch (...) {
      // The owner's reaction to a save must never undo or fail the save itself.
    }
  }
}

void TIniBasedObject::SaveIniItems(TIniFile&) {}

void TIniBasedObject::ReadIniItems(TIniFile&) {}

void TIniBasedObject::UpdateNoteOnRead(TIniFile& f, const std::string& sSection, bool bValid) {
  if (bValid && f.ValueExists(sSection, KEY_NOTE)) f.DeleteKey(sSection, KEY_NOTE);
}

void TIniBasedObject::UpdateNoteOnSave(TIniFile& f, const std::string& sSection, bool bValid) {
  if (bValid) {
    if (f.ValueExists(sSection, KEY_NOTE)) f.DeleteKey(sSection, KEY_NOTE);
  } else {
    f.WriteString(sSection, KEY_NOTE, NOTE_CHANGED_BY_APPLICATION);
  }
}
