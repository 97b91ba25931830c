// The package manager walk and removal over our own declarations of the Windows Runtime interfaces.
// Wine has no Windows.Management.Deployment.PackageManager, so these run against fake objects that
// implement the same interfaces; only activation meets the real system (and finds no class).
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winstring.h>

#include <optional>
#include <vector>

#include "platform/os/win32/package_manager.h"

namespace korvalix {
namespace {

using namespace os::win32;
constexpr HRESULT kBroken = static_cast<HRESULT>(0x80070490);  // element not found

HSTRING make_hstring(const wchar_t* text) {
  HSTRING h = nullptr;
  WindowsCreateString(text, static_cast<UINT32>(wcslen(text)), &h);
  return h;
}

// Reference counts are kept so that the tests can see every reference handed out is given back.
#define KORVALIX_FAKE_INSPECTABLE                                                                 \
  ULONG refs = 1;                                                                                 \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }                                    \
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }                                   \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }                 \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }          \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

template <class T>
HRESULT hand_out(T* object, void** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

HRESULT text_or_fail(const std::optional<std::wstring>& text, HSTRING* out) {
  if (!text) return kBroken;
  *out = make_hstring(text->c_str());
  return S_OK;
}

struct FakeId final : abi::IPackageId {
  KORVALIX_FAKE_INSPECTABLE
  std::optional<std::wstring> name, full_name, family_name;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IPackageId) return hand_out(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Name(HSTRING* v) override { return text_or_fail(name, v); }
  HRESULT STDMETHODCALLTYPE get_Version(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Architecture(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceId(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Publisher(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PublisherId(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullName(HSTRING* v) override { return text_or_fail(full_name, v); }
  HRESULT STDMETHODCALLTYPE get_FamilyName(HSTRING* v) override { return text_or_fail(family_name, v); }
};

struct FakePackage final : abi::IPackage, abi::IPackage8 {
  KORVALIX_FAKE_INSPECTABLE
  FakeId* id = nullptr;                      // null: the Id getter fails
  bool has_package8 = true;
  std::optional<std::wstring> installed_path;  // none: the getter fails
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IPackage) return hand_out<abi::IPackage>(this, out);
    if (iid == abi::IID_IPackage8 && has_package8) return hand_out<abi::IPackage8>(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Id(abi::IPackageId** v) override {
    if (!id) return kBroken;
    return hand_out(id, reinterpret_cast<void**>(v));
  }
  HRESULT STDMETHODCALLTYPE get_EffectiveExternalLocation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MachineExternalLocation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserExternalLocation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InstalledPath(HSTRING* v) override { return text_or_fail(installed_path, v); }
};

// Where the walk over the collection breaks, by element index.
struct WalkFaults {
  int has_current_false_at = -1;
  int has_current_fails_at = -1;
  int current_null_at = -1;
  int current_fails_at = -1;
  int move_next_fails_at = -1;
};

struct FakeIterator final : abi::IPackageIterator {
  KORVALIX_FAKE_INSPECTABLE
  std::vector<FakePackage*> items;
  WalkFaults faults;
  int at = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IIterator_Package) return hand_out(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Current(abi::IPackage** v) override {
    if (at == faults.current_fails_at) return kBroken;
    if (at == faults.current_null_at || at >= static_cast<int>(items.size())) {
      *v = nullptr;
      return S_OK;
    }
    return hand_out<abi::IPackage>(items[at], reinterpret_cast<void**>(v));
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* v) override {
    if (at == faults.has_current_fails_at) return kBroken;
    *v = at < static_cast<int>(items.size()) && at != faults.has_current_false_at;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(boolean* v) override {
    if (at == faults.move_next_fails_at) return kBroken;
    ++at;
    *v = at < static_cast<int>(items.size());
    return S_OK;
  }
};

struct FakeIterable final : abi::IPackageIterable {
  KORVALIX_FAKE_INSPECTABLE
  FakeIterator* iterator = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IIterable_Package) return hand_out(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE First(abi::IPackageIterator** v) override {
    return hand_out(iterator, reinterpret_cast<void**>(v));
  }
};

struct FakeResult final : abi::IDeploymentResult {
  KORVALIX_FAKE_INSPECTABLE
  std::optional<HRESULT> extended;  // none: the getter fails
  std::optional<std::wstring> text;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IDeploymentResult) return hand_out(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorText(HSTRING* v) override { return text_or_fail(text, v); }
  HRESULT STDMETHODCALLTYPE get_ActivityId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExtendedErrorCode(HRESULT* v) override {
    if (!extended) return kBroken;
    *v = *extended;
    return S_OK;
  }
};

struct FakeOperation final : abi::IDeploymentOperation, IAsyncInfo {
  KORVALIX_FAKE_INSPECTABLE
  std::vector<AsyncStatus> statuses;  // one per status read; the last one repeats
  std::size_t reads = 0;
  bool async_info = true;
  HRESULT status_error = S_OK;
  int cancels = 0;
  FakeResult* result = nullptr;  // null: GetResults fails
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IAsyncOperationWithProgress_DeploymentResult)
      return hand_out<abi::IDeploymentOperation>(this, out);
    if (iid == abi::IID_IAsyncInfo && async_info) return hand_out<IAsyncInfo>(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE put_Progress(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Progress(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Completed(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Completed(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(abi::IDeploymentResult** v) override {
    if (!result) return kBroken;
    return hand_out(result, reinterpret_cast<void**>(v));
  }
  HRESULT STDMETHODCALLTYPE get_Id(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* s) override {
    if (FAILED(status_error)) return status_error;
    *s = statuses[std::min(reads++, statuses.size() - 1)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++cancels;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

struct FakeManager final : abi::IPackageManager {
  KORVALIX_FAKE_INSPECTABLE
  FakeIterable* packages = nullptr;  // null: the lookup fails
  UINT32 sid_length = 99;
  FakeOperation* operation = nullptr;
  HRESULT remove_error = S_OK;
  std::wstring removed;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == abi::IID_IPackageManager) return hand_out(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE AddPackageAsync(IUnknown*, IUnknown*, UINT32, abi::IDeploymentOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UpdatePackageAsync(IUnknown*, IUnknown*, UINT32,
                                               abi::IDeploymentOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemovePackageAsync(HSTRING name, abi::IDeploymentOperation** v) override {
    UINT32 n = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(name, &n);
    removed.assign(raw ? raw : L"", n);
    if (FAILED(remove_error)) return remove_error;
    if (!operation) {
      *v = nullptr;
      return S_OK;
    }
    return hand_out<abi::IDeploymentOperation>(operation, reinterpret_cast<void**>(v));
  }
  HRESULT STDMETHODCALLTYPE StagePackageAsync(IUnknown*, IUnknown*, abi::IDeploymentOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterPackageAsync(IUnknown*, IUnknown*, UINT32,
                                                 abi::IDeploymentOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindPackages(abi::IPackageIterable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPackagesByUserSecurityId(HSTRING sid, abi::IPackageIterable** v) override {
    WindowsGetStringRawBuffer(sid, &sid_length);
    if (!packages) return kBroken;
    return hand_out(packages, reinterpret_cast<void**>(v));
  }
};

// Three installed packages behind one collection.
struct Catalogue {
  FakeId ids[3];
  FakePackage packages[3];
  FakeIterator iterator;
  FakeIterable iterable;
  FakeManager manager;
  Catalogue() {
    const wchar_t* names[] = {L"Other.App", L"Korvalix.Korvalix", L"Korvalix.KorvalixBeta"};
    for (int i = 0; i < 3; ++i) {
      ids[i].name = names[i];
      ids[i].full_name = std::wstring(names[i]) + L"_1.0.0.0_x64__abc";
      ids[i].family_name = std::wstring(names[i]) + L"_abc";
      packages[i].id = &ids[i];
      packages[i].installed_path = std::wstring(L"C:\\Program Files\\WindowsApps\\") + names[i];
      iterator.items.push_back(&packages[i]);
    }
    iterable.iterator = &iterator;
    manager.packages = &iterable;
  }
  bool references_balanced() const {
    for (const auto& p : packages)
      if (p.refs != 1) return false;
    for (const auto& id : ids)
      if (id.refs != 1) return false;
    return iterator.refs == 1 && iterable.refs == 1 && manager.refs == 1;
  }
};

TEST(PackageWalk, ListsEveryPackageInOrderWithItsPaths) {
  Catalogue c;
  c.packages[1].installed_path.reset();  // the getter fails
  c.packages[2].has_package8 = false;    // an older system
  const auto entries = walk_packages(c.manager);
  EXPECT_EQ(c.manager.sid_length, 0u) << "the current user is asked for with the empty text";
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Other.App");
  EXPECT_EQ(entries[1].name, "Korvalix.Korvalix");
  EXPECT_EQ(entries[1].full_name, "Korvalix.Korvalix_1.0.0.0_x64__abc");
  EXPECT_EQ(entries[1].family_name, "Korvalix.Korvalix_abc");
  EXPECT_EQ(entries[0].installed_path, std::filesystem::path(L"C:\\Program Files\\WindowsApps\\Other.App"));
  EXPECT_EQ(entries[1].installed_path, std::nullopt);
  EXPECT_EQ(entries[2].installed_path, std::nullopt);
  EXPECT_TRUE(c.references_balanced());
}

TEST(PackageWalk, UnreadablePropertiesAreLeftOut) {
  Catalogue c;
  c.packages[0].id = nullptr;
  c.ids[1].family_name.reset();
  const auto entries = walk_packages(c.manager);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, std::nullopt);
  EXPECT_EQ(entries[1].name, "Korvalix.Korvalix");
  EXPECT_EQ(entries[1].family_name, std::nullopt);
  EXPECT_TRUE(c.references_balanced());
}

TEST(PackageWalk, StopsWhereTheCollectionFails) {
  struct Case {
    const char* what;
    WalkFaults faults;
    std::size_t expected;
  };
  const Case cases[] = {
      {"HasCurrent false", {.has_current_false_at = 2}, 2},
      {"HasCurrent fails", {.has_current_fails_at = 1}, 1},
      {"Current is null", {.current_null_at = 1}, 1},
      {"Current fails", {.current_fails_at = 0}, 0},
      {"MoveNext fails: that element is not examined", {.move_next_fails_at = 1}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Catalogue c;
    c.iterator.faults = k.faults;
    EXPECT_EQ(walk_packages(c.manager).size(), k.expected);
    EXPECT_TRUE(c.references_balanced());
  }
  Catalogue failing;
  failing.manager.packages = nullptr;
  EXPECT_TRUE(walk_packages(failing.manager).empty());
}

TEST(PackageRemoval, PollsCancelsAndReadsTheResult) {
  FakeResult result;
  result.extended = static_cast<HRESULT>(0x80073CF1);
  result.text = L"Paket bulunamadı";
  FakeOperation op;
  op.statuses = {Started, Started, Completed};
  op.result = &result;
  FakeManager manager;
  manager.operation = &op;
  {
    auto removal = remove_package(manager, "Korvalix.Korvalix_1.0.0.0_x64__abc");
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ(manager.removed, L"Korvalix.Korvalix_1.0.0.0_x64__abc");
    EXPECT_EQ((*removal)->status(), os::RemovalStatus::Started);
    EXPECT_EQ((*removal)->status(), os::RemovalStatus::Started);
    (*removal)->cancel();
    EXPECT_EQ(op.cancels, 1);
    EXPECT_EQ((*removal)->status(), os::RemovalStatus::Completed);
    auto r = (*removal)->results();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->extended_error, static_cast<std::int32_t>(0x80073CF1));
    EXPECT_EQ(r->error_text, "Paket bulunamadı");
  }
  EXPECT_EQ(op.refs, 1u) << "the operation is let go with the removal";
  EXPECT_EQ(result.refs, 1u);
}

TEST(PackageRemoval, EveryStatusAndFailureIsReported) {
  const std::pair<AsyncStatus, os::RemovalStatus> statuses[] = {
      {Canceled, os::RemovalStatus::Canceled}, {Error, os::RemovalStatus::Error}};
  for (auto [raw, expected] : statuses) {
    FakeOperation op;
    op.statuses = {raw};
    FakeManager manager;
    manager.operation = &op;
    auto removal = remove_package(manager, "x");
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ((*removal)->status(), expected);
    auto r = (*removal)->results();  // GetResults fails
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, static_cast<os::Status>(kBroken));
    EXPECT_FALSE(r.error().message.empty());
  }

  FakeOperation no_info;
  no_info.async_info = false;
  FakeResult unreadable;  // neither code nor text can be read
  no_info.result = &unreadable;
  FakeManager manager;
  manager.operation = &no_info;
  auto removal = remove_package(manager, "x");
  ASSERT_TRUE(removal.has_value());
  auto status = (*removal)->status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().code, static_cast<os::Status>(E_NOINTERFACE));
  (*removal)->cancel();  // nothing to cancel through: no crash
  auto r = (*removal)->results();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->extended_error, std::nullopt);
  EXPECT_EQ(r->error_text, std::nullopt);
}

TEST(PackageRemoval, ARefusedOrEmptyStartIsAFailure) {
  FakeManager refusing;
  refusing.remove_error = static_cast<HRESULT>(0x80070005);
  auto refused = remove_package(refusing, "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, 0x80070005u);

  FakeManager empty;  // succeeds but returns no operation
  auto nothing = remove_package(empty, "x");
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().code, 0u);
}

TEST(PackageManager, UnavailableManagerReadsAsNoPackages) {
  // Wine registers no PackageManager class: the lookup is empty and the removal fails with a code.
  EXPECT_TRUE(os::list_packages().empty());
  auto removal = os::start_package_removal("Korvalix.Korvalix_1.0.0.0_x64__abc");
  ASSERT_FALSE(removal.has_value());
  EXPECT_NE(removal.error().code, 0u);
}

}  // namespace
}  // namespace korvalix
