// How the backend's window looks, in this process under Wine: its icons and menu bitmaps at the
// window's DPI and after a DPI change, and the title bar's theme.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/icons.hpp"
#include "platform/win32/win32_platform.hpp"
#include "platform/win32/win32_window.hpp"

namespace qs::win32 {
namespace {

// The metric for `dpi` as the system gives it; where it has no metrics for each DPI (Wine among
// them), the one for the system's DPI scaled to `dpi`, as Windows 8.1 programs were told to do.
int metric_for_dpi(int index, UINT dpi) {
    using Fn = int(WINAPI*)(int, UINT);
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (fn != nullptr) return fn(index, dpi);
    HDC screen = ::GetDC(nullptr);
    const int system_dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi), system_dpi);
}

UINT dpi_of(HWND window) {
    using Fn = UINT(WINAPI*)(HWND);
    const auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = fn != nullptr ? fn(window) : 0;
    return dpi > 0 ? dpi : 96;
}

// The width and height of a bitmap; 0 x 0 for none.
SIZE bitmap_size(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof info, &info) == 0) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

// The size of an icon's colour plane.
SIZE icon_size(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info)) return SIZE{0, 0};
    const SIZE size = bitmap_size(info.hbmColor);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    return size;
}

HICON window_icon(HWND window, WPARAM which) {
    return reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, which, 0));
}

// A square of opaque red, `side` pixels wide.
DecodedImage red_square(std::uint32_t side) {
    DecodedImage image{side, side, {}};
    for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), {255, 0, 0, 255});
    return image;
}

class NoEvents final : public WindowEvents {
public:
    void on_destroyed() override {}
    bool on_close_requested() override { return true; }
    void on_menu_command(std::uint64_t) override {}
    void on_theme_changed(Theme theme) override { themes.push_back(theme); }
    std::vector<Theme> themes;
};

class LookWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Win32NativeWindow::register_classes().ok()); }

    void create(const RgbaImage* icon, std::optional<Theme> theme = std::nullopt) {
        WindowDefinition definition;
        definition.title = "look";
        definition.width = 400;
        definition.height = 300;
        definition.focus = false;
        definition.theme = theme;
        ASSERT_TRUE(window_.create(definition, icon).ok());
        hwnd_ = ::FindWindowW(kWindowClass, L"look");
        ASSERT_NE(hwnd_, nullptr);
    }

    // The DPI change as Windows reports it: the new DPI and the rectangle it suggests.
    void change_dpi(UINT dpi) const {
        RECT suggested{};
        ::GetWindowRect(hwnd_, &suggested);
        ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }

    NoEvents events_;
    Win32NativeWindow window_{events_};
    HWND hwnd_ = nullptr;
};

TEST_F(LookWindow, TheBigAndSmallIconsHaveTheSizesOfTheWindowsDpiAndFollowADpiChange) {
    const DecodedImage icon = red_square(256);
    const RgbaImage view = icon.view();
    create(&view);
    const UINT dpi = dpi_of(hwnd_);
    const HICON big = window_icon(hwnd_, ICON_BIG);
    const HICON small = window_icon(hwnd_, ICON_SMALL);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(big, small);
    EXPECT_EQ(icon_size(big).cx, metric_for_dpi(SM_CXICON, dpi));
    EXPECT_EQ(icon_size(small).cx, metric_for_dpi(SM_CXSMICON, dpi));

    // Twice the DPI, twice the pixels: 32 and 16 at 96 DPI are 64 and 32 at 192.
    const int big_at_96 = metric_for_dpi(SM_CXICON, 96);
    const int small_at_96 = metric_for_dpi(SM_CXSMICON, 96);
    change_dpi(192);
    EXPECT_EQ(icon_size(window_icon(hwnd_, ICON_BIG)).cx, 2 * big_at_96);
    EXPECT_EQ(icon_size(window_icon(hwnd_, ICON_SMALL)).cx, 2 * small_at_96);
    for (const UINT next : {144U, 192U, 96U}) {
        change_dpi(next);
        const HICON next_big = window_icon(hwnd_, ICON_BIG);
        const HICON next_small = window_icon(hwnd_, ICON_SMALL);
        EXPECT_EQ(icon_size(next_big).cx, metric_for_dpi(SM_CXICON, next)) << next;
        EXPECT_EQ(icon_size(next_big).cy, metric_for_dpi(SM_CYICON, next)) << next;
        EXPECT_EQ(icon_size(next_small).cx, metric_for_dpi(SM_CXSMICON, next)) << next;
        // The class's icons are not what the window shows: it has its own.
        EXPECT_NE(reinterpret_cast<HICON>(::GetClassLongPtrW(hwnd_, GCLP_HICON)), next_big);
    }
}

TEST_F(LookWindow, MenuBarIconsHaveTheSmallIconSizeOfTheWindowsDpiAndFollowADpiChange) {
    create(nullptr);
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::kItem;
    entry.command = 1;
    entry.text = "Red";
    entry.icon = std::make_shared<const DecodedImage>(red_square(64));
    window_.set_menu_bar(MenuView{entry});
    const auto bar_bitmap = [this] {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        ::GetMenuItemInfoW(::GetMenu(hwnd_), 0, TRUE, &info);
        return bitmap_size(info.hbmpItem);
    };
    EXPECT_EQ(bar_bitmap().cx, metric_for_dpi(SM_CXSMICON, dpi_of(hwnd_)));
    change_dpi(192);
    EXPECT_EQ(bar_bitmap().cx, 2 * metric_for_dpi(SM_CXSMICON, 96));
    EXPECT_EQ(bar_bitmap().cx, metric_for_dpi(SM_CXSMICON, 192));
    EXPECT_EQ(bar_bitmap().cy, metric_for_dpi(SM_CXSMICON, 192));
}

TEST(WindowIcons, AnIconIsScaledIntoTheSquareOfEachSize) {
    DecodedImage wide{8, 4, {}};
    for (int i = 0; i < 32; ++i) wide.rgba.insert(wide.rgba.end(), {0, 0, 255, 255});
    for (const int side : {16, 8, 48}) {
        auto made = make_icon(wide.view(), side);
        ASSERT_TRUE(made.ok()) << side;
        EXPECT_EQ(icon_size(*made).cx, side);
        EXPECT_EQ(icon_size(*made).cy, side);
        ::DestroyIcon(*made);
    }
    EXPECT_FALSE(make_icon(wide.view(), 0).ok());
    EXPECT_FALSE(make_icon(RgbaImage{}, 16).ok());
}

// DwmSetWindowAttribute as each Windows build answers it: 1809 to 1909 know the dark-mode switch
// as 19 and refuse 20 (E_INVALIDARG, as for any attribute they do not know); 2004 and later take 20;
// builds before 1809 know neither.
struct AttributeCall {
    DWORD attribute;
    BOOL value;
};
std::vector<AttributeCall> g_calls;
int g_build = 0;

HRESULT WINAPI recording_set_attribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    if (size != sizeof(BOOL)) return E_INVALIDARG;
    g_calls.push_back({attribute, *static_cast<const BOOL*>(value)});
    const bool known = (attribute == 20 && g_build >= 19041) || (attribute == 19 && g_build >= 17763);
    return known ? S_OK : E_INVALIDARG;
}

TEST(DarkTitleBar, SetsTheAttributeEachBuildKnows) {
    struct Case {
        int build;
        bool dark;
        std::vector<DWORD> attributes;
        bool taken;
    };
    for (const Case& c :
         {Case{22631, true, {20}, true}, Case{19041, false, {20}, true}, Case{18363, true, {20, 19}, true},
          Case{17763, false, {20, 19}, true}, Case{17134, true, {20, 19}, false}}) {
        g_calls.clear();
        g_build = c.build;
        EXPECT_EQ(set_dark_title_bar(nullptr, c.dark, &recording_set_attribute), c.taken) << c.build;
        std::vector<DWORD> attributes;
        for (const AttributeCall& call : g_calls) {
            attributes.push_back(call.attribute);
            EXPECT_EQ(call.value, c.dark ? TRUE : FALSE) << c.build;
        }
        EXPECT_EQ(attributes, c.attributes) << c.build;
    }
}

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

bool set_light_theme(bool light) {
    const DWORD value = light ? 1 : 0;
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value,
                             sizeof value) == ERROR_SUCCESS;
}

// The frame changes the window is told of (SWP_FRAMECHANGED), counted by a subclass.
int g_frame_changes = 0;
WNDPROC g_window_proc = nullptr;

LRESULT CALLBACK counting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_WINDOWPOSCHANGING &&
        (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_FRAMECHANGED) != 0) {
        ++g_frame_changes;
    }
    return ::CallWindowProcW(g_window_proc, window, message, wparam, lparam);
}

TEST_F(LookWindow, ALiveThemeChangeRedrawsTheFrame) {
    ASSERT_TRUE(set_light_theme(true));
    create(nullptr);
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    g_window_proc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&counting_proc)));
    g_frame_changes = 0;

    const auto announce = [this] {
        ::SendMessageW(hwnd_, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    };
    // Another setting, or the same app mode again, leaves the frame alone.
    ::SendMessageW(hwnd_, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    announce();
    EXPECT_EQ(g_frame_changes, 0);
    EXPECT_TRUE(events_.themes.empty());

    ASSERT_TRUE(set_light_theme(false));
    announce();
    set_light_theme(true);
    EXPECT_EQ(events_.themes, (std::vector<Theme>{Theme::Dark}));
    EXPECT_EQ(g_frame_changes, 1);
    announce();
    EXPECT_EQ(events_.themes, (std::vector<Theme>{Theme::Dark, Theme::Light}));
    EXPECT_EQ(g_frame_changes, 2);
    ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_window_proc));
}

}  // namespace
}  // namespace qs::win32
