// The form's layout end to end: at other display scales every control
// where the 96-DPI layout puts it times the scale, and in every language
// every text whole in its room, measured inside the setup by the probe
// (wizard_probe.dll) with the controls' own fonts. The run at other
// display scales (ZX_E2E_DPI, a prefix of its own) takes the tests that
// need it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "wizard_suites.h"
#include "wizard_win32/control_ids.h"

namespace {

using namespace e2e;

// The system's display scale as a program started from now on reads it.
class TSystemDpi {
 public:
  TSystemDpi() {
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_, &size) ==
           ERROR_SUCCESS;
  }
  ~TSystemDpi() {
    if (had_) {
      Set(static_cast<int>(saved_));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
  }
  TSystemDpi(const TSystemDpi&) = delete;
  TSystemDpi& operator=(const TSystemDpi&) = delete;
  static bool Set(int dpi) {
    const DWORD value = static_cast<DWORD>(dpi);
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
  }

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  DWORD saved_ = 0;
  bool had_ = false;
};

// A control as the form shows it: identifier, class and place in the
// form's client area.
struct TShownControl {
  int id;
  std::wstring className;
  RECT place;
};
struct TShownPage {
  SIZE client;
  std::vector<TShownControl> controls;
};

TShownPage ShownPage(HWND form) {
  TShownPage page;
  RECT client;
  GetClientRect(form, &client);
  page.client = SIZE{client.right, client.bottom};
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
    page.controls.push_back(TShownControl{GetDlgCtrlID(child), className, place});
  }
  return page;
}

// Within 3 pixels or 2 %, whichever is larger.
bool Near(double expected, LONG got) {
  return std::abs(static_cast<double>(got) - expected) <= std::max(3.0, std::abs(expected) * 0.02);
}

// The driver reads the form's places in the form's own pixels.
bool ReadInFormPixels() {
  using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
  const auto setAwareness = reinterpret_cast<SetThreadDpiAwarenessContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  if (setAwareness == nullptr) return false;
  setAwareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)) /* per monitor, version 2 */);
  return true;
}

class DisplayScale : public Wizard {
 protected:
  // The first two pages as the form shows them at `dpi`.
  void PagesAt(int dpi, std::vector<TShownPage>& pages) {
    ASSERT_TRUE(TSystemDpi::Set(dpi));
    ASSERT_NO_FATAL_FAILURE(StartForm());
    pages.push_back(ShownPage(form_));
    Screenshot(("dpi" + std::to_string(dpi) + "-welcome").c_str());
    Click(Control(IDC_BUTTON_NEXT1));
    ASSERT_TRUE(WaitPage(1));
    pages.push_back(ShownPage(form_));
    Screenshot(("dpi" + std::to_string(dpi) + "-folder").c_str());
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(setup_.WaitExit(), 0);
  }
};

// At another display scale every visible control of the first two pages is
// where the form at 96 DPI has it, times the scale; a label fitted to its
// text is held to its place and height, its width within a tenth.
TEST_F(DisplayScale, TheFirstPagesAreTheLayoutTimesTheScale) {
  const int dpi = _wtoi(Env(L"ZX_E2E_DPI").c_str());
  if (dpi == 0) GTEST_SKIP() << "only for the run at another display scale (ZX_E2E_DPI)";
  ASSERT_TRUE(ReadInFormPixels());

  const TSystemDpi restore;
  std::vector<TShownPage> base, scaled;
  ASSERT_NO_FATAL_FAILURE(PagesAt(96, base));
  ASSERT_NO_FATAL_FAILURE(PagesAt(dpi, scaled));
  ASSERT_EQ(base.size(), 2u);
  ASSERT_EQ(scaled.size(), 2u);
  const double factor = dpi / 96.0;
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page) + " at " + std::to_string(dpi) + " DPI");
    EXPECT_EQ(base[page].client.cx, 628);
    EXPECT_EQ(base[page].client.cy, 368);
    EXPECT_TRUE(Near(628 * factor, scaled[page].client.cx)) << scaled[page].client.cx;
    EXPECT_TRUE(Near(368 * factor, scaled[page].client.cy)) << scaled[page].client.cy;
    ASSERT_EQ(base[page].controls.size(), scaled[page].controls.size());
    for (const TShownControl& before : base[page].controls) {
      const auto after = std::find_if(scaled[page].controls.begin(), scaled[page].controls.end(),
                                      [&](const TShownControl& c) { return c.id == before.id; });
      ASSERT_NE(after, scaled[page].controls.end()) << "control " << before.id;
      const RECT& a = before.place;
      const RECT& b = after->place;
      SCOPED_TRACE("control " + std::to_string(before.id) + " (" + WToUtf8(before.className) + ") " +
                   std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                   std::to_string(b.bottom));
      const bool fitted = lstrcmpiW(before.className.c_str(), L"Static") == 0 && before.id != IDC_LABEL_COMPANY_ALL1;
      EXPECT_TRUE(Near(a.left * factor, b.left));
      EXPECT_TRUE(Near(a.top * factor, b.top));
      EXPECT_TRUE(Near((a.bottom - a.top) * factor, b.bottom - b.top));
      const double width = (a.right - a.left) * factor;
      if (fitted) {
        EXPECT_LE(std::abs(b.right - b.left - width), width * 0.1);
      } else {
        EXPECT_TRUE(Near(width, b.right - b.left));
      }
    }
  }
}

// ------------------------------------------------------------------ texts in their room


// One control of the form as shown, whatever its page: its place in the
// form's client area and whether its whole text shows there, measured here
// with the font the control itself holds.
struct TMeasuredControl {
  int id = 0;
  RECT place = {};
  std::string fault;  // empty when the text is whole, inside the window and beside every picture
};

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}


// The measurement runs inside the setup, where the controls' fonts are:
// the probe writes one line per control into the work folder.
std::vector<TMeasuredControl> MeasureTexts(HWND form) {
  std::vector<TMeasuredControl> measured;
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  const std::wstring report = Env(L"ZX_E2E_WORK") + L"\\texts-" + std::to_wstring(pid) + L".txt";
  DeleteFileW(report.c_str());
  {
    const TProbeHook probe(form, WH_GETMESSAGE, "ZxTextProbe");
    EXPECT_EQ(probe.Fault(), "");
    PostMessageW(form, RegisterWindowMessageW(L"ZxMeasureTexts"), 0, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(report.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000))
        << "the probe wrote nothing";
  }
  std::istringstream lines(ReadAll(report));
  for (std::string line; std::getline(lines, line);) {
    TMeasuredControl control;
    std::istringstream fields(line);
    fields >> control.id >> control.place.left >> control.place.top >> control.place.right >> control.place.bottom;
    std::getline(fields, control.fault);
    if (!control.fault.empty() && control.fault[0] == ' ') control.fault.erase(0, 1);
    measured.push_back(control);
  }
  return measured;
}

// Every text of every page whole in its room, with the ready page's
// summary of a folder typed on the destination page.
void ExpectWholeTexts(HWND form, const std::string& where, std::vector<TMeasuredControl>* kept = nullptr) {
  const auto measured = MeasureTexts(form);
  EXPECT_GE(measured.size(), 40u) << where;
  for (const TMeasuredControl& control : measured) {
    EXPECT_EQ(control.fault, "") << where << ": control " << control.id << " at " << Describe(control.place);
  }
  if (kept != nullptr) *kept = measured;
}

class TextLayout : public Wizard {
 protected:
  // The wizard in `language` (1..3, through /LANG=) with its ready page's
  // summary written, measured at the display scale set now.
  void MeasureLanguage(int language, int dpi, std::vector<TMeasuredControl>* kept = nullptr) {
    const std::string where = WToUtf8(kLanguageOptions[language - 1]) + " at " + std::to_string(dpi) + " DPI";
    ASSERT_NO_FATAL_FAILURE(StartForm(true, false, nullptr, std::wstring(L"/LANG=") + kLanguageOptions[language - 1]));
    EXPECT_WTEXT(Text(Control(IDC_LABEL_WELCOME)), kExpected[language - 1].welcome) << where;
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-welcome").c_str());
    Click(Control(IDC_BUTTON_NEXT1));
    ASSERT_TRUE(WaitPage(1));
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-destination").c_str());
    e2e::SetText(Control(IDC_EDIT_DIR), Env(L"ZX_E2E_WORK") + L"\\measured\\Tolvane OCR");
    Click(Control(IDC_BUTTON_NEXT2));
    ASSERT_TRUE(WaitPage(2));
    Screenshot((WToUtf8(kLanguageOptions[language - 1]) + "-" + std::to_string(dpi) + "-ready").c_str());
    ExpectWholeTexts(form_, where, kept);
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(setup_.WaitExit(), 0);
  }
};

// In each language, whatever the code page: /LANG= chooses it, and every
// label, button, check box and memo shows its whole text inside the
// window and beside the pictures.
TEST_F(TextLayout, EveryTextIsWholeInEveryLanguage) {
  if (!Env(L"ZX_E2E_DPI").empty()) GTEST_SKIP() << "the run at other display scales has its own";
  for (int language = 1; language <= 3; ++language) ASSERT_NO_FATAL_FAILURE(MeasureLanguage(language, 96));
}

// At 96, 144 and 192 DPI, in each language: every text whole, and every
// control its 96-DPI rectangle times the scale within 3 pixels, so that no
// label takes more lines at one scale than at another.
TEST_F(TextLayout, EveryTextIsWholeAtEveryScale) {
  if (Env(L"ZX_E2E_DPI").empty()) GTEST_SKIP() << "only for the run at other display scales (ZX_E2E_DPI)";
  ASSERT_TRUE(ReadInFormPixels());
  const TSystemDpi restore;
  const int scales[] = {96, 144, 192};
  for (int language = 1; language <= 3; ++language) {
    std::vector<TMeasuredControl> at[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(TSystemDpi::Set(scales[i]));
      ASSERT_NO_FATAL_FAILURE(MeasureLanguage(language, scales[i], &at[i]));
    }
    for (int i = 1; i < 3; ++i) {
      ASSERT_EQ(at[i].size(), at[0].size());
      for (const TMeasuredControl& base : at[0]) {
        const auto scaled = std::find_if(at[i].begin(), at[i].end(),
                                         [&](const TMeasuredControl& c) { return c.id == base.id; });
        ASSERT_NE(scaled, at[i].end()) << base.id;
        const auto within = [&](LONG layout, LONG shown) { return std::abs(MulDiv(layout, scales[i], 96) - shown) <= 3; };
        const RECT& a = base.place;
        const RECT& b = scaled->place;
        EXPECT_TRUE(within(a.left, b.left) && within(a.top, b.top) && within(a.right, b.right) &&
                    within(a.bottom, b.bottom))
            << WToUtf8(kLanguageOptions[language - 1]) << ": control " << base.id << " at 96 DPI " << Describe(a)
            << ", at " << scales[i] << " DPI " << Describe(b);
      }
    }
  }
}

}  // namespace
