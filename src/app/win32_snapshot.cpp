// The Windows program's status window with the content of a real run, drawn by the system on its
// display, and a PNG picture of it taken from the screen, in the normal or the debug layout, to
// check how it looks at the display's dots per inch. The outer geometry, the client size, the dpi
// and whether the window is centred are printed; a window that is not centred, or whose client
// width or debug height is not the design's at that dpi, ends the tool with exit code 1.
//   vendilox_window_snapshot.exe OUTPUT.png [--debug]
#include <initguid.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/platform.hpp"
#include "snapshot_content.hpp"
#include "window/Form1Design.hpp"

namespace {

// Runs the message loop for ms: the window is mapped and painted meanwhile.
void RunLoopFor(DWORD ms) {
    const ULONGLONG until = ::GetTickCount64() + ms;
    while (::GetTickCount64() < until) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

template <typename T>
void Release(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The rectangle of the screen as the display shows it, written as a PNG file.
bool SaveScreen(const RECT& area, const wchar_t* path) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const bool copied = bitmap != nullptr && ::BitBlt(memory, 0, 0, width, height, screen,
                                                      area.left, area.top, SRCCOPY | CAPTUREBLT);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!copied) {
        ::DeleteObject(bitmap);
        return false;
    }
    // The screen has no alpha: every pixel is opaque.
    auto* pixels = static_cast<BYTE*>(bits);
    const UINT stride = static_cast<UINT>(width) * 4;
    const UINT size = stride * static_cast<UINT>(height);
    for (UINT i = 3; i < size; i += 4)
        pixels[i] = 0xFF;

    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    bool saved =
        SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path, GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) &&
        SUCCEEDED(frame->Initialize(options)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) &&
        ::IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride, size, pixels)) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    Release(options);
    Release(frame);
    Release(encoder);
    Release(stream);
    Release(factory);
    ::DeleteObject(bitmap);
    return saved;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    using namespace vendilox;
    if (argc < 2 || argc > 3 || (argc == 3 && std::wstring(argv[2]) != L"--debug")) {
        std::fprintf(stderr, "usage: vendilox_window_snapshot.exe OUTPUT.png [--debug]\n");
        return 2;
    }
    const bool debug = argc == 3;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        platform::win32::Win32Platform platform{platform::TEcho{}};
        platform::TForm1Components c = platform.CreateForm1();
        snapshot::ShowRun(c, debug);
        platform::win32::Form1& form = *platform.Form();
        form.Show();
        RunLoopFor(1500);

        RECT outer{};
        RECT client{};
        ::GetWindowRect(form.Handle(), &outer);
        ::GetClientRect(form.Handle(), &client);
        if (!SaveScreen(outer, argv[1])) {
            std::fprintf(stderr, "vendilox_window_snapshot: cannot write %ls\n", argv[1]);
            status = 1;
        }
        const int dpi = form.Dpi();
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
        const int left = static_cast<int>(outer.left);
        const int right = screenWidth - static_cast<int>(outer.right);
        const int above = static_cast<int>(outer.top);
        const int below = screenHeight - static_cast<int>(outer.bottom);
        const bool centred = std::abs(left - right) <= 1 && std::abs(above - below) <= 1;
        const bool wide = client.right == window::ScaleToDpi(window::kClientWidth, dpi);
        const bool high = !debug || height == window::ScaleToDpi(window::kDebugWindowHeight, dpi);
        std::printf(
            "%ls: %d dpi, outer frame %dx%d at %d,%d on %dx%d, client %dx%d: %d px left, "
            "%d right, %d above, %d below%s%s%s\n",
            argv[1], dpi, width, height, left, above, screenWidth, screenHeight,
            static_cast<int>(client.right), static_cast<int>(client.bottom), left, right, above,
            below, centred ? "" : ", NOT CENTRED", wide ? "" : ", NOT THE DESIGN'S WIDTH",
            high ? "" : ", NOT THE DEBUG HEIGHT");
        if (!centred || !wide || !high)
            status = 1;
    }
    ::CoUninitialize();
    return status;
}
