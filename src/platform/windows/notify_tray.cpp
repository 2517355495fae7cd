#include "platform/windows/notify_tray.hpp"

#include <windows.h>

#include <shellapi.h>
#include <wincodec.h>

#include <mutex>

#include "platform/windows/message_window.hpp"
#include "platform/windows/win_text.hpp"

namespace tallyjot {
namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

struct ComApartment {
  bool owned;
  ComApartment() : owned(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (owned) CoUninitialize();
  }
};

std::string hresult_text(HRESULT hr) {
  return system_error_text(static_cast<unsigned long>(hr));
}

// A 32-bit icon from straight (not premultiplied) RGBA.
HICON make_icon(const RgbaImage& image) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

class NotifyTray : public Tray {
 public:
  explicit NotifyTray(TrayRecipe recipe) : recipe_(std::move(recipe)) {}

  ~NotifyTray() override {
    if (!window_) return;
    window_->call([this] {
      if (added_) Shell_NotifyIconW(NIM_DELETE, &data_);
      if (menu_ != nullptr) DestroyMenu(menu_);
      if (icon_ != nullptr) DestroyIcon(icon_);
    });
    window_.reset();
  }

  Status start() {
    window_ = std::make_unique<MessageWindow>(
        [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
          return on_message(hwnd, message, wparam, lparam);
        });
    return window_->call([this]() -> Status {
      if (window_->hwnd() == nullptr) return Error{"the tray window could not be made"};
      if (auto made = make_menu(recipe_.menu); !made) return made;
      if (recipe_.icon) {
        int size = GetSystemMetrics(SM_CXSMICON);
        icon_ = make_icon(scale_image(*recipe_.icon, size > 0 ? size : 16));
      }
      data_.cbSize = sizeof data_;
      data_.hWnd = window_->hwnd();
      data_.uID = 1;
      data_.uFlags = NIF_MESSAGE | (icon_ != nullptr ? NIF_ICON : 0);
      data_.uCallbackMessage = kTrayCallbackMessage;
      data_.hIcon = icon_;
      if (!Shell_NotifyIconW(NIM_ADD, &data_))
        return Error{"the notification area did not take the icon"};
      added_ = true;
      data_.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &data_);
      return {};
    });
  }

  Status set_menu(const std::vector<MenuItem>& items) override {
    return window_->call([&] { return make_menu(items); });
  }

 private:
  Status make_menu(const std::vector<MenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return Error{system_error_text(GetLastError())};
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!AppendMenuW(menu, MF_STRING, i + 1, widen(items[i].label).c_str())) {
        DWORD error = GetLastError();
        DestroyMenu(menu);
        return Error{system_error_text(error)};
      }
    }
    if (menu_ != nullptr) DestroyMenu(menu_);
    menu_ = menu;
    items_ = items;
    return {};
  }

  void show_menu(HWND hwnd) {
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(hwnd);
    UINT chosen = TrackPopupMenuEx(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                   at.y, hwnd, nullptr);
    PostMessageW(hwnd, WM_NULL, 0, 0);
    if (chosen >= 1 && chosen <= items_.size() && recipe_.on_menu)
      recipe_.on_menu(items_[chosen - 1].id);
  }

  LRESULT on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayCallbackMessage) {
      // Version 4: the event in the low word of lparam.
      UINT event = LOWORD(lparam);
      if (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT ||
          event == WM_LBUTTONUP || event == WM_RBUTTONUP) {
        show_menu(hwnd);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  TrayRecipe recipe_;
  std::vector<MenuItem> items_;
  std::unique_ptr<MessageWindow> window_;
  NOTIFYICONDATAW data_{};
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool added_ = false;
};

}  // namespace

RgbaImage scale_image(const RgbaImage& image, int size) {
  RgbaImage out{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
  if (image.width <= 0 || image.height <= 0) return out;
  for (int y = 0; y < size; ++y) {
    int y0 = y * image.height / size;
    int y1 = std::max(y0 + 1, (y + 1) * image.height / size);
    for (int x = 0; x < size; ++x) {
      int x0 = x * image.width / size;
      int x1 = std::max(x0 + 1, (x + 1) * image.width / size);
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx, ++n) {
          const std::uint8_t* p = &image.pixels[(std::size_t(sy) * image.width + sx) * 4];
          r += p[0] * p[3];
          g += p[1] * p[3];
          b += p[2] * p[3];
          a += p[3];
        }
      }
      std::uint8_t* q = &out.pixels[(std::size_t(y) * size + x) * 4];
      if (a > 0) {
        q[0] = static_cast<std::uint8_t>(r / a + 0.5);
        q[1] = static_cast<std::uint8_t>(g / a + 0.5);
        q[2] = static_cast<std::uint8_t>(b / a + 0.5);
      }
      q[3] = static_cast<std::uint8_t>(a / n + 0.5);
    }
  }
  return out;
}

Result<std::shared_ptr<Tray>> NotifyTrayHost::build_tray(TrayRecipe recipe) {
  auto tray = std::make_shared<NotifyTray>(std::move(recipe));
  if (auto started = tray->start(); !started) return Error{started.error()};
  return std::shared_ptr<Tray>(tray);
}

Result<RgbaImage> NotifyTrayHost::decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Error{"the image data is empty"};
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out()));
  if (FAILED(hr)) return Error{"no imaging component: " + hresult_text(hr)};
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  hr = factory->CreateStream(stream.out());
  if (SUCCEEDED(hr)) {
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (SUCCEEDED(hr)) {
    hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out());
  }
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                               nullptr, 0, WICBitmapPaletteTypeCustom);
  }
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
  if (FAILED(hr)) return Error{"the image data is not a PNG: " + hresult_text(hr)};
  RgbaImage image{static_cast<int>(width), static_cast<int>(height),
                  std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                             image.pixels.data());
  if (FAILED(hr)) return Error{"the image cannot be decoded: " + hresult_text(hr)};
  return image;
}

}  // namespace tallyjot
