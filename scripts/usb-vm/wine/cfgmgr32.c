// Test rig only, never shipped: placed beside quandorctl.exe inside the USB
// test guest and preferred to wine's own (WINEDLLOVERRIDES=cfgmgr32=n,b).
//
// Stands in for a gap of wine 8.0, whose cfgmgr32 lacks what Windows' has:
// it exports no CM_Get_Device_Interface_PropertyW, and its
// CM_Get_Device_Interface_List_SizeW, CM_Get_Device_Interface_ListW,
// CM_Locate_DevNodeW and CM_Get_Parent are stubs. The HID library resolves all
// six when it starts, so without this every HID call fails ("The HID library
// could not be started."). The device interface list and an interface's
// instance ID are answered here from SetupDi calls that wine does implement;
// the device node calls go to wine's setupapi, and a parent lookup that fails
// there only leaves the bus type unknown.
#include <windows.h>

// After windows.h, which it needs.
#include <setupapi.h>

// cfgmgr32.h is not included: it declares these functions as imports.
typedef DWORD CONFIGRET;
typedef DWORD DEVINST;

#define CR_SUCCESS 0x00
#define CR_INVALID_POINTER 0x03
#define CR_FAILURE 0x13
#define CR_NO_SUCH_DEVICE_INTERFACE 0x37
#define CR_BUFFER_SMALL 0x1A
#define CR_NO_SUCH_VALUE 0x25
#define CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES 1
#define MAX_DEVICE_ID_LEN 200

static const DEVPROPKEY instance_id_key = {
    {0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};

// Walks the present interfaces of a class: with out NULL only counts the
// characters of the list (every path and its terminator, and the list's).
static CONFIGRET interface_list(const GUID* guid, ULONG flags, WCHAR* out, ULONG room,
                                ULONG* length) {
    DWORD which = DIGCF_DEVICEINTERFACE;
    if (!(flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES)) which |= DIGCF_PRESENT;
    HDEVINFO set = SetupDiGetClassDevsW(guid, NULL, NULL, which);
    if (set == INVALID_HANDLE_VALUE) return CR_FAILURE;
    ULONG used = 0;
    SP_DEVICE_INTERFACE_DATA iface = {.cbSize = sizeof iface};
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, guid, i, &iface); ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &iface, NULL, 0, &size, NULL);
        if (size == 0) continue;
        SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = HeapAlloc(GetProcessHeap(), 0, size);
        if (!detail) break;
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, NULL, NULL)) {
            ULONG n = (ULONG)lstrlenW(detail->DevicePath) + 1;
            if (out && used + n + 1 <= room)
                memcpy(out + used, detail->DevicePath, n * sizeof(WCHAR));
            used += n;
        }
        HeapFree(GetProcessHeap(), 0, detail);
    }
    SetupDiDestroyDeviceInfoList(set);
    used += 1;
    *length = used;
    if (out) {
        if (used > room) return CR_BUFFER_SMALL;
        out[used - 1] = 0;
    }
    return CR_SUCCESS;
}

__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_List_SizeW(ULONG* length, GUID* guid, WCHAR* device, ULONG flags) {
    (void)device;
    if (!length || !guid) return CR_INVALID_POINTER;
    return interface_list(guid, flags, NULL, 0, length);
}

__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_ListW(GUID* guid, WCHAR* device, WCHAR* buffer, ULONG length,
                                  ULONG flags) {
    (void)device;
    if (!guid || !buffer) return CR_INVALID_POINTER;
    ULONG needed = 0;
    return interface_list(guid, flags, buffer, length, &needed);
}

// Only the instance ID: the one interface property the HID library asks for.
__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_PropertyW(const WCHAR* path, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                      BYTE* buffer, ULONG* size, ULONG flags) {
    (void)flags;
    if (!path || !key || !type || !size) return CR_INVALID_POINTER;
    if (memcmp(key, &instance_id_key, sizeof *key) != 0) return CR_NO_SUCH_VALUE;
    HDEVINFO set = SetupDiCreateDeviceInfoList(NULL, NULL);
    if (set == INVALID_HANDLE_VALUE) return CR_FAILURE;
    SP_DEVICE_INTERFACE_DATA iface = {.cbSize = sizeof iface};
    SP_DEVINFO_DATA device = {.cbSize = sizeof device};
    CONFIGRET result = CR_NO_SUCH_DEVICE_INTERFACE;
    WCHAR id[MAX_DEVICE_ID_LEN + 1];
    BOOL found = SetupDiOpenDeviceInterfaceW(set, path, 0, &iface);
    // Fails for want of room for the path, but fills in the device.
    if (found) SetupDiGetDeviceInterfaceDetailW(set, &iface, NULL, 0, NULL, &device);
    if (found && SetupDiGetDeviceInstanceIdW(set, &device, id, ARRAYSIZE(id), NULL)) {
        ULONG bytes = (ULONG)(lstrlenW(id) + 1) * sizeof(WCHAR);
        *type = DEVPROP_TYPE_STRING;
        if (!buffer || *size < bytes) {
            result = CR_BUFFER_SMALL;
        } else {
            memcpy(buffer, id, bytes);
            result = CR_SUCCESS;
        }
        *size = bytes;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

// The device node calls, as wine's setupapi answers them.
static FARPROC setupapi(const char* name) {
    HMODULE module = GetModuleHandleW(L"setupapi.dll");
    if (!module) module = LoadLibraryW(L"setupapi.dll");
    return module ? GetProcAddress(module, name) : NULL;
}

__declspec(dllexport) CONFIGRET WINAPI CM_Locate_DevNodeW(DEVINST* node, WCHAR* id, ULONG flags) {
    typedef CONFIGRET(WINAPI * fn)(DEVINST*, WCHAR*, ULONG);
    fn f = (fn)(void (*)(void))setupapi("CM_Locate_DevNodeW");
    return f ? f(node, id, flags) : CR_FAILURE;
}

__declspec(dllexport) CONFIGRET WINAPI CM_Get_Parent(DEVINST* parent, DEVINST node, ULONG flags) {
    typedef CONFIGRET(WINAPI * fn)(DEVINST*, DEVINST, ULONG);
    fn f = (fn)(void (*)(void))setupapi("CM_Get_Parent");
    return f ? f(parent, node, flags) : CR_FAILURE;
}

__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_DevNode_PropertyW(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, BYTE* buffer,
                             ULONG* size, ULONG flags) {
    typedef CONFIGRET(WINAPI * fn)(DEVINST, const DEVPROPKEY*, DEVPROPTYPE*, BYTE*, ULONG*, ULONG);
    fn f = (fn)(void (*)(void))setupapi("CM_Get_DevNode_PropertyW");
    return f ? f(node, key, type, buffer, size, flags) : CR_FAILURE;
}
