// For the USB test guest: loaded with LD_PRELOAD in front of hidapi, it makes
// the HID library fail to start, as hidapi's Windows backend does where the
// system lacks a device function it needs. The program under test is the
// unchanged quandorctl; only its hid_init and the reason it reads differ.
#include <dlfcn.h>

#include <cwchar>

struct hid_device_;

extern "C" {

int hid_init(void) {
    return -1;
}

// hidapi keeps the reason of a failure without a device for hid_error(NULL);
// a device's own errors still come from hidapi.
const wchar_t* hid_error(hid_device_* device) {
    if (!device) return L"stand-in failure (LD_PRELOAD): hid_init refused to start";
    using Real = const wchar_t* (*)(hid_device_*);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "hid_error"));
    return real ? real(device) : L"";
}
}
