#!/bin/busybox sh
# The guest's first process: mounts, loads the USB gadget and HID stack in
# the order their dependencies need, runs the scenarios and powers off.
/bin/busybox --install -s /bin
export PATH=/opt/quandor:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp
for m in configfs usb-common usbcore udc-core; do insmod /lib/modules/$m.ko; done
insmod /lib/modules/dummy_hcd.ko num=2  # two controllers: two adapters at once
for m in libcomposite usb_f_hid hid hid-generic usbhid; do insmod /lib/modules/$m.ko; done
mount -t configfs configfs /sys/kernel/config
sh /scenarios.sh
echo END >/dev/ttyS1
sync
poweroff -f
