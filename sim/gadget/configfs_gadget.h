#pragma once

#include <cstdint>
#include <string>

namespace quandor::sim {

// A USB HID gadget with the adapter's report layout, made in configfs and
// bound to a USB device controller (a board's device port, or dummy_hcd's
// virtual one), so that the machine it is plugged into sees an adapter.
struct GadgetSettings {
    std::string name;  // the folder under /sys/kernel/config/usb_gadget
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string udc;  // empty: the first controller no other gadget is bound to
};

// Why name cannot be a gadget's folder under configfs ("" when it can): one
// that would reach another folder (".", "..", a '/'), or is too long for the
// file system. Checked before anything is touched.
std::string GadgetNameProblem(const std::string& name);

// What CreateGadget writes into every gadget it makes, and RemoveGadget looks
// for before it touches one: a gadget another program made is left alone.
// It is the configuration's string, which the host sees as the
// configuration's name.
extern const char kGadgetMark[];      // "made by quandor-gadget"
extern const char kGadgetMarkFile[];  // "configs/c.1/strings/0x409/configuration"

// Where configfs is mounted; tests point it at a folder of their own.
extern std::string gConfigfsRoot;  // "/sys/kernel/config/usb_gadget"
extern std::string gUdcClass;      // "/sys/class/udc"

// Makes and binds the gadget; on success path holds its /dev/hidgN. A gadget
// that could not be finished is taken down again, and the message says why.
bool CreateGadget(const GadgetSettings& settings, std::string& path, std::string& error);
// Unbinds the gadget and takes it down, if it carries the mark of
// CreateGadget; one without is refused and left as it is. The program serving its /dev/hidgN
// must have closed it first: the kernel frees the node on unbind even while
// it is open.
bool RemoveGadget(const std::string& name, std::string& error);

}  // namespace quandor::sim
