// The wizard's pictures: JPEG resources decoded by the system's imaging
// component, and the window classes that draw pictures and rules.
#include "wizard_win32/pictures.h"

#include <wincodec.h>

#include <vector>

#include "wizard_win32/com_ptr.h"

namespace wizard_win32 {

const wchar_t kPictureClass[] = L"WizardPicture";
const wchar_t kRuleClass[] = L"WizardRule";

TPicture::~TPicture() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

// Null stands for any failure, from a missing resource to a damaged image. The calling thread
// needs COM initialized, or the WIC factory cannot be made.
std::shared_ptr<TPicture> LoadJpegResource(HMODULE module, int id) {
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) return nullptr;
  const HGLOBAL loaded = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  // Resource memory belongs to the module and is not freed here. WIC reads straight from it, so
  // the module must stay loaded until CopyPixels is done.
  auto* bytes = static_cast<BYTE*>(LockResource(loaded));
  if (bytes == nullptr || size == 0) return nullptr;

  TComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.OutVoid())))
    return nullptr;
  TComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.Out())) || FAILED(stream->InitializeFromMemory(bytes, size))) return nullptr;
  TComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.Out())))
    return nullptr;
  TComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Out()))) return nullptr;
  // Whatever pixel format the frame has, grey for example, the converter delivers blue, green, red
  // and an unused byte, the layout of a 32-bit BI_RGB bitmap.
  TComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  UINT width = 0, height = 0;
  // The upper limit also keeps the buffer size within a UINT: 8192 * 4 * 8192 is 268435456 bytes
  // at most.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 8192 || height > 8192)
    return nullptr;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows, as WIC delivers them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  // Bitmap rows must start on a multiple of four bytes. Four bytes a pixel gives that without
  // padding: a width of 101 makes a stride of 404.
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
    // No TPicture owns the bitmap yet, so it has to be deleted by hand here.
    DeleteObject(bitmap);
    return nullptr;
  }
  return std::make_shared<TPicture>(bitmap, static_cast<int>(width), static_cast<int>(height));
}

namespace {

// The picture a control shows lives in a heap slot its window owns.
using PictureSlot = std::shared_ptr<TPicture>;

PictureSlot* SlotOf(HWND control) { return reinterpret_cast<PictureSlot*>(GetWindowLongPtrW(control, GWLP_USERDATA)); }

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The slot starts out empty and lives until WM_NCDESTROY. Both cases go on to DefWindowProcW,
    // whose answer to WM_NCCREATE lets the creation continue.
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PictureSlot()));
      break;
    case WM_NCDESTROY:
      delete SlotOf(window);
      // With the pointer cleared, a later SlotOf gives null, which its callers test for, and not
      // freed memory.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      // WM_PAINT covers the whole client area, so erasing first would only make it flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      const PictureSlot* slot = SlotOf(window);
      if (slot != nullptr && *slot) {
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ previous = SelectObject(source, (*slot)->Bitmap());
        SetStretchBltMode(dc, HALFTONE);
        // Setting HALFTONE can leave the brush origin misaligned, so it is set again after the
        // mode.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, (*slot)->Width(), (*slot)->Height(),
                   SRCCOPY);
        // A bitmap still selected into a device context cannot be deleted, so it is taken out
        // before the context goes.
        SelectObject(source, previous);
        DeleteDC(source);
      } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      }
      EndPaint(window, &paint);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK RuleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // The edge is light at the top and left, dark at the bottom and right. In a very low window
    // this looks like a dividing line.
    DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RegisterPictureClasses(HINSTANCE instance) {
  // One structure serves both registrations. The background brush stays null because both
  // procedures fill their own background.
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  windowClass.lpfnWndProc = PictureProc;
  windowClass.lpszClassName = kPictureClass;
  RegisterClassExW(&windowClass);
  windowClass.lpfnWndProc = RuleProc;
  windowClass.lpszClassName = kRuleClass;
  RegisterClassExW(&windowClass);
}

// A null picture empties the slot, and the next paint shows the plain button colour. The control
// must be of the picture class, since its user data is read as a slot pointer.
void SetPicture(HWND control, std::shared_ptr<TPicture> picture) {
  PictureSlot* slot = SlotOf(control);
  if (slot == nullptr) return;
  *slot = std::move(picture);
  InvalidateRect(control, nullptr, FALSE);
}

// The caller gets its own reference, so the picture stays valid even when the window is destroyed
// or shows another one.
std::shared_ptr<TPicture> GetPicture(HWND control) {
  const PictureSlot* slot = SlotOf(control);
  return slot == nullptr ? nullptr : *slot;
}

}  // namespace wizard_win32
