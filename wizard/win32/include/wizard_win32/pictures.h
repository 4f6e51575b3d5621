// The wizard's JPEG pictures: decoded from the program's resources by the
// system's imaging component and drawn stretched to their control.
#pragma once

#include <windows.h>

#include <memory>

namespace wizard_win32 {

// A decoded picture, shared by every control that shows it.
class TPicture {
 public:
  explicit TPicture(HBITMAP bitmap, int width, int height) : bitmap_(bitmap), width_(width), height_(height) {}
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  HBITMAP Bitmap() const { return bitmap_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  HBITMAP bitmap_;
  int width_;
  int height_;
};

// Decodes the JPEG held as RCDATA resource `id` of `module`; nullptr when it
// is missing or cannot be decoded. COM must be initialised.
std::shared_ptr<TPicture> LoadJpegResource(HMODULE module, int id);

// The window class of picture controls; the control draws the picture set
// with SetPicture stretched to its client area.
extern const wchar_t kPictureClass[];
// The window class of the raised rules between the parts of a page.
extern const wchar_t kRuleClass[];
void RegisterPictureClasses(HINSTANCE instance);
void SetPicture(HWND control, std::shared_ptr<TPicture> picture);
std::shared_ptr<TPicture> GetPicture(HWND control);

}  // namespace wizard_win32
