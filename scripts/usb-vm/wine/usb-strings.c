// Test rig only, never shipped: loaded into wine (LD_PRELOAD) inside the USB
// test guest, never into the Linux programs.
//
// Stands in for a gap of wine 8.0's udev HID backend (winebus): where Windows
// reads a USB device's manufacturer, product and serial number from its USB
// string descriptors, wine 8.0 asks the hidraw node for its "manufacturer",
// "product" and "serial" attributes, which a hidraw node does not have (the
// maker becomes "hidraw"), and takes the product from the kernel's HID_NAME
// ("MOBRIX Quandor", maker and product joined). The program then rightly
// refuses the adapter as another device that shares its IDs. Here those three
// attributes of a hidraw node are answered from its USB device, and HID_NAME
// is left out of the HID device's uevent, so that wine reports what Windows
// does. (The Linux hidapi reads HID_NAME itself: keep this library away from
// the Linux quandorctl.)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

// libudev's own declarations (its header comes with a -dev package that
// nothing else needs).
struct udev_device;
const char* udev_device_get_syspath(struct udev_device* dev);
const char* udev_device_get_subsystem(struct udev_device* dev);
struct udev_device* udev_device_get_parent_with_subsystem_devtype(struct udev_device* dev,
                                                                  const char* subsystem,
                                                                  const char* devtype);

typedef const char* (*sysattr_fn)(struct udev_device*, const char*);

// The uevents given out, kept for the life of the process (a test run's few).
struct kept {
    struct kept* next;
    char* syspath;
    char* text;
};
static struct kept* kept_uevents;

static int is(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

static const char* without_hid_name(struct udev_device* dev, const char* uevent) {
    const char* path = udev_device_get_syspath(dev);
    if (!path || !strstr(uevent, "HID_NAME=")) return uevent;
    size_t n = strlen(uevent);
    char* text = malloc(n + 1);
    if (!text) return uevent;
    char* out = text;
    for (const char* line = uevent; *line;) {
        const char* end = strchr(line, '\n');
        end = end ? end + 1 : line + strlen(line);
        if (strncmp(line, "HID_NAME=", 9) != 0) {
            memcpy(out, line, (size_t)(end - line));
            out += end - line;
        }
        line = end;
    }
    *out = '\0';
    for (struct kept* k = kept_uevents; k; k = k->next) {
        if (strcmp(k->syspath, path) == 0 && strcmp(k->text, text) == 0) {
            free(text);
            return k->text;
        }
    }
    struct kept* k = malloc(sizeof *k);
    if (!k || !(k->syspath = strdup(path))) {
        free(k);
        free(text);
        return uevent;
    }
    k->text = text;
    k->next = kept_uevents;
    kept_uevents = k;
    return text;
}

const char* udev_device_get_sysattr_value(struct udev_device* dev, const char* name) {
    static sysattr_fn real;
    if (!real) real = (sysattr_fn)dlsym(RTLD_NEXT, "udev_device_get_sysattr_value");
    if (!dev || !name) return real(dev, name);
    const char* subsystem = udev_device_get_subsystem(dev);
    if (is(subsystem, "hidraw") &&
        (is(name, "manufacturer") || is(name, "product") || is(name, "serial"))) {
        struct udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        return usb ? real(usb, name) : NULL;
    }
    const char* value = real(dev, name);
    if (value && is(subsystem, "hid") && is(name, "uevent")) return without_hid_name(dev, value);
    return value;
}
