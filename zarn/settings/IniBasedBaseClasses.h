// Ini-backed objects of the manager: one load and save protocol for the settings and every model object.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TIniFile;

// Key of the service technician's marker in a model object's section.
inline constexpr const char* KEY_NOTE = "Note";
inline constexpr const char* NOTE_CHANGED_BY_APPLICATION = "Changed by application";

class TIniBasedObject;
// Called with the object as sender after every SaveToIni.
using TSettingsChangedEvent = std::function<void(TIniBasedObject* Sender)>;

// The common part of both base classes: identifier, ini file and the change notification.
//
// Life cycle: the constructor only stores its arguments; the object reads its section in
// AfterConstruction, because the virtual ReadIniItems of a descendant cannot run from a base
// constructor. Create objects with CreateIniBased<T>(...), which does both; a descendant that
// needs work before or after the read overrides AfterConstruction and calls the base version.
class TIniBasedObject {
 public:
  TIniBasedObject(int ID, std::string sIniFileName);
  virtual ~TIniBasedObject();
  TIniBasedObject(const TIniBasedObject&) = delete;
  TIniBasedObject& operator=(const TIniBasedObject&) = delete;

  // Second construction step: reads the object from its ini file.
  virtual void AfterConstruction();

  // Opens the ini file and lets the descendant read its keys; nothing when no file is set.
  // Read errors propagate.
  void ReadFromIni();
  // Opens the ini file, lets the descendant write its keys, then fires SettingsChanged
  // (errors of the callback are swallowed; write errors propagate). Nothing when no file is set.
  void SaveToIni();

  int Id() const { return FId; }
  void SetId(int ID) { FId = ID; }
  const std::string& IniFileName() const { return FIniFileName; }
  void SetIniFileName(std::string sIniFileName) { FIniFileName = std::move(sIniFileName); }
  const TSettingsChangedEvent& SettingsChanged() const { return FSettingsChanged; }
  void SetSettingsChanged(TSettingsChangedEvent OnChanged) { FSettingsChanged = std::move(OnChanged); }

  // The "Note" marker of a model object's section: a valid object deletes the key, an invalid
  // one being saved writes "Note" = "Changed by application". Reading an invalid object leaves
  // the key as it is (the technician's text stays until the application changes the object).
  static void UpdateNoteOnRead(TIniFile& f, const std::string& sSection, bool bValid);
  static void UpdateNoteOnSave(TIniFile& f, const std::string& sSection, bool bValid);

 protected:
  // Both do nothing here; each descendant reads and writes its own keys.
  virtual void SaveIniItems(TIniFile& f);
  virtual void ReadIniItems(TIniFile& f);

  // When set, SaveToIni collects the writes in memory and replaces the file once at the end.
  // Only for objects whose SaveIniItems does not save other objects into the same file.
  bool FBufferedSave = false;

  int FId;
  TSettingsChangedEvent FSettingsChanged;
  std::string FIniFileName;
};

// Base of single ini-backed objects (settings, colorant, canister, pump, circuit).
class TIniBasedBaseClass : public TIniBasedObject {
 public:
  using TIniBasedObject::TIniBasedObject;
};

// Base of the ini-backed lists: the same contract on a list that owns its items.
template <class TItem>
class TIniBasedListItemBaseClass : public TIniBasedObject {
 public:
  using TIniBasedObject::TIniBasedObject;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // Indexed access; an index outside 0..Count-1 raises std::out_of_range.
  TItem* GetItem(int Index) const { return FItems.at(CheckedIndex(Index)).get(); }
  TItem* operator[](int Index) const { return GetItem(Index); }

  // Takes ownership; answers the position of the new item.
  int Add(std::unique_ptr<TItem> Item) {
    FItems.push_back(std::move(Item));
    return Count() - 1;
  }
  void Insert(int Index, std::unique_ptr<TItem> Item) {
    if (Index < 0 || Index > Count()) throw std::out_of_range("List index out of bounds");
    FItems.insert(FItems.begin() + Index, std::move(Item));
  }
  // Replaces (and frees) the item at Index.
  void SetItem(int Index, std::unique_ptr<TItem> Item) { FItems.at(CheckedIndex(Index)) = std::move(Item); }
  void Delete(int Index) { FItems.erase(FItems.begin() + CheckedIndex(Index)); }
  // Gives up ownership of an item without freeing it.
  std::unique_ptr<TItem> Extract(int Index) {
    std::unique_ptr<TItem> item = std::move(FItems.at(CheckedIndex(Index)));
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  int IndexOf(const TItem* Item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return static_cast<int>(i);
    return -1;
  }
  void Clear() { FItems.clear(); }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 protected:
  std::vector<std::unique_ptr<TItem>> FItems;

 private:
  std::size_t CheckedIndex(int Index) const {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<std::size_t>(Index);
  }
};

// Creates an ini-backed object and reads it (constructor, then AfterConstruction).
template <class T, class... TArgs>
std::unique_ptr<T> CreateIniBased(TArgs&&... Args) {
  auto object = std::make_unique<T>(std::forward<TArgs>(Args)...);
  object->AfterConstruction();
  return object;
}
