// The Store package manager through the Windows Runtime.
#include "platform/os/win32/package_manager.h"

#include <objbase.h>
#include <roapi.h>
#include <winstring.h>

#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

namespace {

Failure failure(HRESULT hr) {
  const auto code = static_cast<Status>(hr);
  return {code, error_text(code)};
}

std::optional<std::string> read_text(HRESULT hr, const HString& value) {
  auto text = winrt_string_result(hr, value);
  if (!text) return std::nullopt;
  return *text;
}

PackageEntry describe(abi::IPackage& package) {
  PackageEntry entry;
  Com<abi::IPackageId> id;
  if (FAILED(package.get_Id(id.put())) || !id) return entry;
  HString name;
  entry.name = read_text(id->get_Name(name.put()), name);
  HString full_name;
  entry.full_name = read_text(id->get_FullName(full_name.put()), full_name);
  HString family_name;
  entry.family_name = read_text(id->get_FamilyName(family_name.put()), family_name);
  // IPackage8 exists from Windows 10 1809 on; without it the install path stays unknown.
  Com<abi::IPackage8> package8;
  if (SUCCEEDED(package.QueryInterface(abi::IID_IPackage8, reinterpret_cast<void**>(package8.put()))) &&
      package8) {
    HString path;
    const HRESULT hr = package8->get_InstalledPath(path.put());
    if (SUCCEEDED(hr)) {
      UINT32 length = 0;
      const wchar_t* raw = WindowsGetStringRawBuffer(path.get(), &length);
      entry.installed_path = std::filesystem::path(std::wstring(raw ? raw : L"", length));
    }
  }
  return entry;
}

class Removal final : public PackageRemoval {
 public:
  explicit Removal(Com<abi::IDeploymentOperation> operation) : operation_(std::move(operation)) {}

  std::expected<RemovalStatus, Failure> status() override {
    Com<IAsyncInfo> info;
    HRESULT hr = operation_.query(abi::IID_IAsyncInfo, info);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    if (!info) return std::unexpected(failure(0));
    AsyncStatus status = Started;
    hr = info->get_Status(&status);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    switch (status) {
      case Started: return RemovalStatus::Started;
      case Completed: return RemovalStatus::Completed;
      case Canceled: return RemovalStatus::Canceled;
      default: return RemovalStatus::Error;
    }
  }

  void cancel() override {
    Com<IAsyncInfo> info;
    if (SUCCEEDED(operation_.query(abi::IID_IAsyncInfo, info)) && info) info->Cancel();
  }

  std::expected<RemovalResult, Failure> results() override {
    Com<abi::IDeploymentResult> result;
    const HRESULT hr = operation_->GetResults(result.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    if (!result) return std::unexpected(failure(0));
    RemovalResult out;
    HRESULT code = S_OK;
    if (SUCCEEDED(result->get_ExtendedErrorCode(&code))) out.extended_error = static_cast<std::int32_t>(code);
    HString text;
    out.error_text = read_text(result->get_ErrorText(text.put()), text);
    return out;
  }

 private:
  Com<abi::IDeploymentOperation> operation_;
};

std::expected<Com<abi::IPackageManager>, Failure> activate_package_manager() {
  const HString class_id(L"Windows.Management.Deployment.PackageManager");
  Com<IInspectable> instance;
  HRESULT hr = RoActivateInstance(class_id.get(), instance.put());
  if (hr == CO_E_NOTINITIALIZED) {
    // Pool threads do not initialise COM: join the process to the multithreaded apartment for good.
    CO_MTA_USAGE_COOKIE cookie{};
    if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) hr = RoActivateInstance(class_id.get(), instance.put());
  }
  if (FAILED(hr)) return std::unexpected(failure(hr));
  if (!instance) return std::unexpected(failure(0));
  Com<abi::IPackageManager> manager;
  hr = instance.query(abi::IID_IPackageManager, manager);
  if (FAILED(hr)) return std::unexpected(failure(hr));
  if (!manager) return std::unexpected(failure(0));
  return manager;
}

}  // namespace

HString::HString(std::wstring_view text) {
  if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_))) h_ = nullptr;
}

HString::~HString() {
  if (h_) WindowsDeleteString(h_);
}

HSTRING* HString::put() {
  if (h_) WindowsDeleteString(h_);
  h_ = nullptr;
  return &h_;
}

std::expected<std::string, Failure> winrt_string_result(HRESULT hr, const HString& value) {
  if (FAILED(hr)) return std::unexpected(failure(hr));
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(value.get(), &length);
  return narrow(std::wstring_view(raw ? raw : L"", length));
}

std::vector<PackageEntry> walk_packages(abi::IPackageManager& manager) {
  std::vector<PackageEntry> out;
  const HString current_user;  // the empty text: the calling user
  Com<abi::IPackageIterable> packages;
  if (FAILED(manager.FindPackagesByUserSecurityId(current_user.get(), packages.put())) || !packages) return out;
  Com<abi::IPackageIterator> it;
  if (FAILED(packages->First(it.put())) || !it) return out;
  for (;;) {
    boolean has_current = false;
    if (FAILED(it->get_HasCurrent(&has_current)) || !has_current) break;
    Com<abi::IPackage> package;
    if (FAILED(it->get_Current(package.put())) || !package) break;
    boolean more = false;
    if (FAILED(it->MoveNext(&more))) break;
    out.push_back(describe(*package.get()));
  }
  return out;
}

std::expected<std::unique_ptr<PackageRemoval>, Failure> remove_package(abi::IPackageManager& manager,
                                                                       std::string_view full_name) {
  const HString name(widen(full_name));
  Com<abi::IDeploymentOperation> operation;
  const HRESULT hr = manager.RemovePackageAsync(name.get(), operation.put());
  if (FAILED(hr)) return std::unexpected(failure(hr));
  if (!operation) return std::unexpected(failure(0));
  return std::make_unique<Removal>(std::move(operation));
}

}  // namespace korvalix::os::win32

namespace korvalix::os {

std::vector<PackageEntry> list_packages() {
  auto manager = win32::activate_package_manager();
  if (!manager) return {};
  return win32::walk_packages(*manager->get());
}

std::expected<std::unique_ptr<PackageRemoval>, Failure> start_package_removal(std::string_view full_name) {
  auto manager = win32::activate_package_manager();
  if (!manager) return std::unexpected(manager.error());
  return win32::remove_package(*manager->get(), full_name);
}

}  // namespace korvalix::os
