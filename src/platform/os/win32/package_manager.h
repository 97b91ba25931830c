#pragma once
// The package manager walk and removal over the interfaces of deployment_abi.h. The os.h entry
// points activate the real PackageManager and call these; tests hand in their own objects.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/deployment_abi.h"

namespace korvalix::os::win32 {

// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Com& operator=(Com&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  // Asks the object for another of its interfaces.
  template <class U>
  HRESULT query(const GUID& iid, Com<U>& out) const {
    return p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
  }

 private:
  T* p_ = nullptr;
};

// Owns a Windows Runtime string.
class HString {
 public:
  HString() = default;
  explicit HString(std::wstring_view text);
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString();
  HSTRING get() const { return h_; }
  HSTRING* put();

 private:
  HSTRING h_ = nullptr;
};

// A Windows Runtime text getter's result as UTF-8 text, or its failure.
std::expected<std::string, Failure> winrt_string_result(HRESULT hr, const HString& value);

// The current user's packages (FindPackagesByUserSecurityId with the empty text), cut where the
// collection walk fails.
std::vector<PackageEntry> walk_packages(abi::IPackageManager& manager);

// Starts RemovePackageAsync on this manager.
std::expected<std::unique_ptr<PackageRemoval>, Failure> remove_package(abi::IPackageManager& manager,
                                                                       std::string_view full_name);

}  // namespace korvalix::os::win32
