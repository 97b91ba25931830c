#pragma once
// Our own declarations of the few Windows Runtime interfaces the package manager walk and removal
// use (Windows.Management.Deployment, Windows.ApplicationModel), from their public documentation.
// Only the methods up to the last one we call are laid out; each vtable keeps the documented order.
// The identifiers of the parameterised interfaces are derived from their type signatures the way
// the Windows Runtime does it (a name-based UUID in the namespace 11f47ad5-7b73-42c0-abae-878b1e16adee):
//   IIterable<Package>, IIterator<Package> over rc(Windows.ApplicationModel.Package;{163c792f-...})
//   IAsyncOperationWithProgress<DeploymentResult, DeploymentProgress>.
#include <windows.h>
#include <asyncinfo.h>
#include <hstring.h>
#include <inspectable.h>

namespace korvalix::os::win32::abi {

inline constexpr GUID IID_IPackageManager = {0x9a7d4b65, 0x5e8f, 0x4fc7, {0xa2, 0xe5, 0x7f, 0x69, 0x25, 0xcb, 0x8b, 0x53}};
inline constexpr GUID IID_IPackage = {0x163c792f, 0xbd75, 0x413c, {0xbf, 0x23, 0xb1, 0xfe, 0x7b, 0x95, 0xd8, 0x25}};
inline constexpr GUID IID_IPackage8 = {0x2c584f7b, 0xce2a, 0x4be6, {0xa0, 0x93, 0x77, 0xcf, 0xbb, 0x2a, 0x7e, 0xa1}};
inline constexpr GUID IID_IPackageId = {0x1adb665e, 0x37c7, 0x4790, {0x99, 0x80, 0xdd, 0x7a, 0xe7, 0x4e, 0x8b, 0xb2}};
inline constexpr GUID IID_IDeploymentResult = {0x2563b9ae, 0xb77d, 0x4c1f, {0x8a, 0x7b, 0x20, 0xe6, 0xad, 0x51, 0x5e, 0xf3}};
inline constexpr GUID IID_IIterable_Package = {0x69ad6aa7, 0x0c49, 0x5f27, {0xa5, 0xeb, 0xef, 0x4d, 0x59, 0x46, 0x7b, 0x6d}};
inline constexpr GUID IID_IIterator_Package = {0x0217f069, 0x025c, 0x5ee6, {0xa8, 0x7f, 0xe7, 0x82, 0xe3, 0xb6, 0x23, 0xae}};
inline constexpr GUID IID_IAsyncOperationWithProgress_DeploymentResult = {
    0x5a97aab7, 0xb6ea, 0x55ac, {0xa5, 0xdc, 0xd5, 0xb1, 0x64, 0xd9, 0x4e, 0x94}};
inline constexpr GUID IID_IAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Windows.ApplicationModel.PackageId
struct IPackageId : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Version(void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Architecture(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Publisher(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PublisherId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FullName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FamilyName(HSTRING* value) = 0;
};

// Windows.ApplicationModel.Package (default interface)
struct IPackage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(IPackageId** value) = 0;
};

// Windows.ApplicationModel.Package, the interface with the path properties
struct IPackage8 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_EffectiveExternalLocation(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MachineExternalLocation(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserExternalLocation(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InstalledPath(HSTRING* value) = 0;
};

// Windows.Foundation.Collections.IIterator<Package>
struct IPackageIterator : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Current(IPackage** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(boolean* has_current) = 0;
};

// Windows.Foundation.Collections.IIterable<Package>
struct IPackageIterable : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE First(IPackageIterator** value) = 0;
};

// Windows.Management.Deployment.DeploymentResult
struct IDeploymentResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_ErrorText(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ActivityId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExtendedErrorCode(HRESULT* value) = 0;
};

// IAsyncOperationWithProgress<DeploymentResult, DeploymentProgress>
struct IDeploymentOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Progress(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Progress(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IDeploymentResult** results) = 0;
};

// Windows.Management.Deployment.PackageManager (default interface)
struct IPackageManager : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE AddPackageAsync(IUnknown* uri, IUnknown* dependencies, UINT32 options,
                                                    IDeploymentOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdatePackageAsync(IUnknown* uri, IUnknown* dependencies, UINT32 options,
                                                       IDeploymentOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePackageAsync(HSTRING full_name, IDeploymentOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE StagePackageAsync(IUnknown* uri, IUnknown* dependencies,
                                                      IDeploymentOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPackageAsync(IUnknown* manifest, IUnknown* dependencies, UINT32 options,
                                                         IDeploymentOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPackages(IPackageIterable** packages) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPackagesByUserSecurityId(HSTRING user_sid, IPackageIterable** packages) = 0;
};

}  // namespace korvalix::os::win32::abi
