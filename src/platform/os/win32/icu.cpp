// The three ICU functions the address rules call, from the icu.dll that Windows ships in System32
// from Windows 10 1903 on. Where it is missing (1809, LTSC 2019, Server 2019) they fail the way ICU
// reports a failure, so an address whose host needs them is refused and the program goes on.
#include <windows.h>

#include <unicode/uidna.h>

namespace {

struct IcuFunctions {
  decltype(&uidna_openUTS46) open = nullptr;
  decltype(&uidna_close) close = nullptr;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii = nullptr;
};

template <typename Fn>
Fn function(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// Looked up once; the library stays loaded for the rest of the process.
const IcuFunctions& system_icu() {
  static const IcuFunctions loaded = [] {
    IcuFunctions f;
    const HMODULE dll = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return f;
    f.open = function<decltype(f.open)>(dll, "uidna_openUTS46");
    f.close = function<decltype(f.close)>(dll, "uidna_close");
    f.name_to_ascii = function<decltype(f.name_to_ascii)>(dll, "uidna_nameToASCII_UTF8");
    if (!f.open || !f.close || !f.name_to_ascii) return IcuFunctions{};  // all three or none
    return f;
  }();
  return loaded;
}

}  // namespace

extern "C" {

UIDNA* uidna_openUTS46(uint32_t options, UErrorCode* error) {
  if (const auto open = system_icu().open) return open(options, error);
  if (error) *error = U_MISSING_RESOURCE_ERROR;
  return nullptr;
}

void uidna_close(UIDNA* idna) {
  if (const auto close = system_icu().close) close(idna);
}

int32_t uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                               UIDNAInfo* info, UErrorCode* error) {
  if (const auto to_ascii = system_icu().name_to_ascii) return to_ascii(idna, name, length, dest, capacity, info, error);
  if (error) *error = U_MISSING_RESOURCE_ERROR;
  return 0;
}

}  // extern "C"
