// The device library's exported functions: the whole interface that a host binds by name
// after loading libmub.so. Only plain integers and C strings cross it; returned strings belong
// to the library and stay valid until the next call of the same kind.
#pragma once

#if defined(__GNUC__)
#define MUB_EXPORT __attribute__((visibility("default")))
#else
#define MUB_EXPORT
#endif

extern "C" {

// The library's version as major*10000 + minor*100 + release (1.2.3 gives 10203).
MUB_EXPORT int GetVersion();
// The installation root; 0, or 30001 (E_MUB_INIT_EXCEPTION) when it is empty or missing.
MUB_EXPORT int Init(const char* sRootDir);
// Registers a dispenser configuration file; its identifier, or -3 (E_RD_EXCEPTION).
MUB_EXPORT int RegisterDispenser(const char* sConfigFile);
// Takes one registration back; the last one closes the dispenser.
MUB_EXPORT void UnregisterDispenser(int nDispenserID);
// Runs one text command; the answer, or "E_FAILED" for an unknown dispenser or a failure.
MUB_EXPORT const char* Execute(int DispenserID, const char* sCommand);
// Runs the service window modally; its modal result, or 30003 (E_MUB_GENERAL_EXCEPTION).
MUB_EXPORT int ShowServiceWindow(int DispenserID, int nUserLevel);
// Description and help file of an error of a command; empty when there is none.
MUB_EXPORT const char* GetErrorDescription(int DispenserID, int nError, int nCommandCode);
MUB_EXPORT const char* GetErrorFilename(int DispenserID, int nError, int nCommandCode);
}

// Names under which a host finds the exports.
#define MUB_SYM_GETVERSION "GetVersion"
#define MUB_SYM_INIT "Init"
#define MUB_SYM_REGISTERDISPENSER "RegisterDispenser"
#define MUB_SYM_UNREGISTERDISPENSER "UnregisterDispenser"
#define MUB_SYM_EXECUTE "Execute"
#define MUB_SYM_SHOWSERVICEWINDOW "ShowServiceWindow"
#define MUB_SYM_GETERRORDESCRIPTION "GetErrorDescription"
#define MUB_SYM_GETERRORFILENAME "GetErrorFilename"
