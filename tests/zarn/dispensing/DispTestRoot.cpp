// Points the folder utilities at a scratch installation (kept apart from the model headers,
// whose constants clash with the folder utilities' ones).
#include "DispTestRoot.h"

#include "OrvaneUtils.h"

void SetDispTestRoot(const std::string& sRoot) {
  SetRootFolderOverride(sRoot);
  SetAppFolderOverride(sRoot.empty() ? "" : sRoot + "Zarn/");
}
