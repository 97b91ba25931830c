// Our own declarations of the Windows Runtime interfaces the Store edition's removal uses, checked
// against the Windows SDK's C++/WinRT projection: the same interface identifiers (the parameterised
// ones included, which the projection derives by itself from the type signatures) and every method
// we declare in the same vtable slot as the projection's.
#include "platform/os/win32/deployment_abi.h"

#include <gtest/gtest.h>
#include <winrt/Windows.ApplicationModel.h>
#include <winrt/Windows.Management.Deployment.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace korvalix::os::win32 {
namespace {

namespace am = winrt::Windows::ApplicationModel;
namespace deployment = winrt::Windows::Management::Deployment;
namespace foundation = winrt::Windows::Foundation;

using PackageIterable = foundation::Collections::IIterable<am::Package>;
using PackageIterator = foundation::Collections::IIterator<am::Package>;
using DeploymentOperation = foundation::IAsyncOperationWithProgress<deployment::DeploymentResult, deployment::DeploymentProgress>;

// The static_assert makes sure the memcpy copies all of winrt::guid into the Win32 GUID and
// nothing more, byte for byte.
template <class Projected>
GUID projected_iid() {
  const winrt::guid g = winrt::guid_of<Projected>();
  static_assert(sizeof g == sizeof(GUID));
  GUID out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

// The braced GUID text is 38 characters plus a NUL, which fits in 40; it holds only hex digits,
// hyphens and braces, so narrowing each wchar_t to char loses nothing, and failures print readable
// identifiers.
std::string text(const GUID& g) {
  wchar_t buffer[40];
  StringFromGUID2(g, buffer, 40);
  return std::string(buffer, buffer + wcslen(buffer));
}

TEST(WinRtDeclarations, InterfaceIdentifiersMatchTheProjection) {
  // Each row pairs our declared identifier with the one the projection computes, under a name for
  // the failure message.
  const struct {
    const char* name;
    GUID ours;
    GUID projected;
  } cases[] = {
      {"IPackageManager", abi::IID_IPackageManager, projected_iid<deployment::IPackageManager>()},
      {"IPackage", abi::IID_IPackage, projected_iid<am::IPackage>()},
      {"IPackage8", abi::IID_IPackage8, projected_iid<am::IPackage8>()},
      {"IPackageId", abi::IID_IPackageId, projected_iid<am::IPackageId>()},
      {"IDeploymentResult", abi::IID_IDeploymentResult, projected_iid<deployment::IDeploymentResult>()},
      {"IIterable<Package>", abi::IID_IIterable_Package, projected_iid<PackageIterable>()},
      {"IIterator<Package>", abi::IID_IIterator_Package, projected_iid<PackageIterator>()},
      {"IAsyncOperationWithProgress<DeploymentResult, DeploymentProgress>",
       abi::IID_IAsyncOperationWithProgress_DeploymentResult, projected_iid<DeploymentOperation>()},
      {"IAsyncInfo", abi::IID_IAsyncInfo, projected_iid<foundation::IAsyncInfo>()},
  };
  // The name is streamed into the message so that a failing row can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(text(c.ours), text(c.projected)) << c.name;
}

// The vtable slot a pointer to a virtual member function names. g++ on Windows keeps the Itanium C++
// ABI's form for it: the first word is one plus the function's byte offset in the vtable.
template <class Member>
std::ptrdiff_t slot(Member member) {
  // A pointer to member function is two words here, a pointer or offset and a this-adjustment; a
  // different layout fails at compile time instead of giving wrong slots.
  static_assert(sizeof member == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  // A set low bit marks a virtual function; for a non-virtual one the first word is a code
  // address, not an offset.
  EXPECT_EQ(words[0] & 1, 1) << "not a virtual function";
  // For example, on 64-bit a vtable offset of 24 is stored as 25, and (25 - 1) / 8 gives slot 3.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// winrt::impl::abi_t gives the projection's raw ABI interface for a projected type, which is what
// our declarations must match slot for slot; the stringised names identify the failing method.
#define EXPECT_SAME_SLOT(ours, projected, method)                                            \
  EXPECT_EQ(slot(&abi::ours::method), slot(&winrt::impl::abi_t<projected>::method)) \
      << #ours "::" #method

TEST(WinRtDeclarations, MethodsSitInTheProjectionsVtableSlots) {
  // All eight IPackageId getters are compared, so a getter that is missing or misplaced here would
  // shift the slots after it and be caught.
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_Name);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_Version);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_Architecture);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_ResourceId);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_Publisher);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_PublisherId);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_FullName);
  EXPECT_SAME_SLOT(IPackageId, am::IPackageId, get_FamilyName);

  EXPECT_SAME_SLOT(IPackage, am::IPackage, get_Id);

  EXPECT_SAME_SLOT(IPackage8, am::IPackage8, get_EffectiveExternalLocation);
  EXPECT_SAME_SLOT(IPackage8, am::IPackage8, get_MachineExternalLocation);
  EXPECT_SAME_SLOT(IPackage8, am::IPackage8, get_UserExternalLocation);
  EXPECT_SAME_SLOT(IPackage8, am::IPackage8, get_InstalledPath);

  // The iterator and iterable are checked against the IIterator and IIterable specialisations for
  // Package that the projection itself instantiates.
  EXPECT_SAME_SLOT(IPackageIterator, PackageIterator, get_Current);
  EXPECT_SAME_SLOT(IPackageIterator, PackageIterator, get_HasCurrent);
  EXPECT_SAME_SLOT(IPackageIterator, PackageIterator, MoveNext);

  EXPECT_SAME_SLOT(IPackageIterable, PackageIterable, First);

  EXPECT_SAME_SLOT(IDeploymentResult, deployment::IDeploymentResult, get_ErrorText);
  EXPECT_SAME_SLOT(IDeploymentResult, deployment::IDeploymentResult, get_ActivityId);
  EXPECT_SAME_SLOT(IDeploymentResult, deployment::IDeploymentResult, get_ExtendedErrorCode);

  // Our IDeploymentOperation is compared with the projection's IAsyncOperationWithProgress over
  // DeploymentResult and DeploymentProgress, the same type whose identifier the first test checks.
  EXPECT_SAME_SLOT(IDeploymentOperation, DeploymentOperation, put_Progress);
  EXPECT_SAME_SLOT(IDeploymentOperation, DeploymentOperation, get_Progress);
  EXPECT_SAME_SLOT(IDeploymentOperation, DeploymentOperation, put_Completed);
  EXPECT_SAME_SLOT(IDeploymentOperation, DeploymentOperation, get_Completed);
  EXPECT_SAME_SLOT(IDeploymentOperation, DeploymentOperation, GetResults);

  // Each IPackageManager method listed here must sit at the projection's slot, which also tests
  // the methods declared before it.
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, AddPackageAsync);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, UpdatePackageAsync);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, RemovePackageAsync);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, StagePackageAsync);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, RegisterPackageAsync);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, FindPackages);
  EXPECT_SAME_SLOT(IPackageManager, deployment::IPackageManager, FindPackagesByUserSecurityId);
}

}  // namespace
}  // namespace korvalix::os::win32
