// Holders of an image as the Restart Manager tells them. Its DLL is loaded
// from the system directory when needed, so that the programs import from
// no DLL beyond the base system's, and a system without it names no one.
#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

#include <vector>

#include "platform/image_holders.h"
#include "platform/windows_paths.h"

namespace kva2zeb {

namespace {

// A function of the DLL, or nullptr. FARPROC is cast through a function
// type without parameters, which every function type may be cast to.
template <typename Function>
Function* function_of(HMODULE dll, const char* name) {
  return reinterpret_cast<Function*>(
      reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

// The processes of a session that has the file registered; false where the
// Restart Manager cannot tell.
bool list_in_session(HMODULE dll, const std::wstring& path,
                     std::vector<RM_PROCESS_INFO>* found) {
  auto* start = function_of<decltype(RmStartSession)>(dll, "RmStartSession");
  auto* enroll =
      function_of<decltype(RmRegisterResources)>(dll, "RmRegisterResources");
  auto* list = function_of<decltype(RmGetList)>(dll, "RmGetList");
  auto* end = function_of<decltype(RmEndSession)>(dll, "RmEndSession");
  if (start == nullptr || enroll == nullptr || list == nullptr ||
      end == nullptr) {
    return false;
  }
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (start(&session, 0, key) != ERROR_SUCCESS) return false;
  LPCWSTR files[] = {path.c_str()};
  bool listed = false;
  if (enroll(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // The list may grow between the call that counts and the one that
    // fills.
    for (int tries = 0; !listed && tries < 3; ++tries) {
      UINT needed = 0;
      UINT count = static_cast<UINT>(found->size());
      DWORD reasons = 0;
      const DWORD result =
          list(session, &needed, &count, found->data(), &reasons);
      if (result == ERROR_SUCCESS) {
        found->resize(count);
        listed = true;
      } else if (result == ERROR_MORE_DATA) {
        found->resize(needed);
      } else {
        break;
      }
    }
  }
  end(session);
  return listed;
}

}  // namespace

std::vector<ImageHolder> programs_using(const std::wstring& path) {
  std::vector<ImageHolder> holders;
  // The Restart Manager matches files by their full paths.
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return holders;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, &full[0], nullptr));
  HMODULE dll =
      LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dll == nullptr) return holders;
  std::vector<RM_PROCESS_INFO> found;
  if (list_in_session(dll, full, &found)) {
    for (const RM_PROCESS_INFO& process : found) {
      if (process.Process.dwProcessId == GetCurrentProcessId()) continue;
      const std::string name = narrow(process.strAppName);
      holders.push_back(
          {process.Process.dwProcessId, name.empty() ? "a program" : name});
    }
  }
  FreeLibrary(dll);
  return holders;
}

}  // namespace kva2zeb
