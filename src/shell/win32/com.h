#pragma once
// The little COM support the WebView2 host needs, since mingw has no WRL: an owning interface
// pointer and one handler class template that serves every completion and event handler.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include <WebView2.h>

#include "shell/callback_guard.h"
#include "shell/win32/webview2_uuids.h"  // generated: __uuidof for the WebView2 interfaces

namespace korvalix::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference the caller already owns.
  static ComPtr attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return attach(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }

  // QueryInterface; empty when the object does not have the interface.
  template <typename U>
  ComPtr<U> as() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// IUnknown of an object with one interface, deleted with its last reference.
template <typename Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(Interface)) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A handler interface's one method, Invoke, forwarded to a function object.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, typename Class, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  explicit Handler(Function fn) : fn_(std::move(fn)) {}
  // No exception may unwind into the caller's frames.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guard_callback("WebView2 işleyicisi", static_cast<HRESULT>(E_UNEXPECTED),
                          [&] { return fn_ ? fn_(args...) : S_OK; });
  }

 private:
  Function fn_;
};

// A new handler object, owned by the returned pointer.
template <typename Interface, typename F>
ComPtr<Interface> make_handler(F&& fn) {
  return ComPtr<Interface>::attach(new Handler<Interface>(typename Handler<Interface>::Function(std::forward<F>(fn))));
}

}  // namespace korvalix::win32
