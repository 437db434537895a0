/*
 * Turns an adapter that is refused or not found into text a user can act on. On POSIX systems
 * LookAtNode gathers a node's owner, group and mode and the user's identity into a NodeAccess;
 * JudgeNode then works out from that value, and from where the udev rule lies, what the user may
 * do and how to get access. Apart from that pair, two functions walk Linux's sysfs: one climbs
 * from a hidraw node to its USB device, the other descends from matching USB devices to see
 * whether a hidraw node exists.
 */
#include "link/adapter_help.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quandor {

namespace fs = std::filesystem;

std::string InstalledUdevRule() {
#ifdef __linux__
    // udev lets a file in /etc override one of the same name in the other folders, so the first
    // hit is the copy in force.
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const fs::path rule = fs::path(folder) / kUdevRuleName;
        // With an error code, a folder that cannot be searched counts as one without the rule
        // instead of throwing.
        std::error_code ec;
        if (fs::exists(rule, ec)) return rule.string();
    }
#endif
    return {};
}

#ifdef __linux__
namespace {

std::string InstallRuleAdvice() {
    return std::string("The udev rule that lets you open the adapter is not installed: copy ") +
           kUdevRuleName +
           " (in Quandor's sources under packaging/linux/; the Debian package installs it) "
           "to /etc/udev/rules.d/, run 'sudo udevadm control --reload', then unplug the "
           "adapter and plug it in again.";
}

}  // namespace
#endif

std::string UdevRuleAdvice() {
#ifdef __linux__
    if (const std::string rule = InstalledUdevRule(); !rule.empty())
        return "The udev rule is installed (" + rule +
               "), but the adapter's node has not got it yet: unplug the adapter and plug it "
               "in again (or run 'sudo udevadm trigger'). The rule lets the user at the "
               "computer's seat open it; over ssh, add yourself to the node's group instead.";
    return InstallRuleAdvice();
#else
    return {};
#endif
}

namespace {

#ifndef _WIN32
std::string UserName(uid_t uid) {
    // getpwuid returns null for an ID without an account, as can happen in a container; the number
    // then stands in. The entry lives in storage the next call may overwrite, so the name is
    // copied out at once.
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    if (const group* entry = getgrgid(gid)) return entry->gr_name;
    return std::to_string(gid);
}
#endif

std::string Octal(unsigned mode) {
    // The mask leaves at most four octal digits, so 8 bytes are enough; 0644 gives "0644" and
    // 01777 gives "1777".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

}  // namespace

NodeAccess LookAtNode(const std::string& path) {
    NodeAccess access;
#ifndef _WIN32
    struct stat node {};
    // stat needs no permission on the node itself, so it also works on a node that refused to
    // open. When it fails, known stays false and JudgeNode returns an empty verdict.
    if (stat(path.c_str(), &node) != 0) return access;
    access.known = true;
    access.owner = UserName(node.st_uid);
    access.group = GroupName(node.st_gid);
    access.mode = static_cast<unsigned>(node.st_mode) & 07777u;
    // Access is decided by the effective IDs, so under sudo the user described here is root.
    const uid_t uid = geteuid();
    access.user = UserName(uid);
    access.userIsRoot = uid == 0;
    access.userIsOwner = uid == node.st_uid;
    // The first call only counts the groups. The extra element keeps the size above zero, because
    // getgroups with size 0 would count again instead of filling the list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // POSIX leaves open whether getgroups includes the effective group, so it is added when
    // absent; otherwise a match through it alone would be missed.
    const gid_t primary = getegid();
    if (std::find(groups.begin(), groups.end(), primary) == groups.end())
        groups.insert(groups.begin(), primary);
    for (const gid_t gid : groups) {
        access.userGroups.push_back(GroupName(gid));
        // Compares numbers, not names, so a group without a name still matches.
        if (gid == node.st_gid) access.userInGroup = true;
    }
#else
    (void)path;
#endif
    return access;
}

// Works only from its arguments and looks at no file, so any combination of node and user can be
// judged without the device.
NodeVerdict JudgeNode(const std::string& path, const NodeAccess& access,
                      const std::string& ruleAt) {
    NodeVerdict verdict;
    if (!access.known) return verdict;
    // The first class that fits the user decides, even where a later one
    // would allow more: an owner without write permission may not write.
    const unsigned shift = access.userIsOwner ? 6 : access.userInGroup ? 3 : 0;
    // Root passes whatever the mode says.
    verdict.mayRead = access.userIsRoot || ((access.mode >> shift) & 04) != 0;
    verdict.mayWrite = access.userIsRoot || ((access.mode >> shift) & 02) != 0;
    const char* may = verdict.mayRead && verdict.mayWrite ? "you may read and write it"
                      : verdict.mayRead                   ? "you may read it but not write it"
                      : verdict.mayWrite                  ? "you may write it but not read it"
                                                          : "you may neither read nor write it";
    verdict.what = access.owner + ":" + access.group + ", mode " + Octal(access.mode) + ": " + may;

    verdict.who = "you are " + access.user;
    if (access.userGroups.empty()) {
        verdict.who += ", in no group";
    } else {
        verdict.who += ", in the group" + std::string(access.userGroups.size() > 1 ? "s " : " ");
        for (std::size_t i = 0; i < access.userGroups.size(); ++i)
            verdict.who += (i ? ", " : "") + access.userGroups[i];
    }

    // The mode bits already suffice here, so this returns before the chmod command is added at the
    // end, which would change nothing.
    if (verdict.mayRead && verdict.mayWrite) {
        verdict.fix =
            "Its owner, group and mode let you open it, yet the system refused: an access "
            "control list or a security module (SELinux, AppArmor) stands in the way; "
            "'getfacl " +
            path + "' shows the list.";
        return verdict;
    }
    // Joining the group helps only if it has both read and write; 0620 does not qualify. The group
    // root is left out below, so nobody is told to join it.
    const bool groupMayUse = (access.mode & 060u) == 060u;
    if (!access.userInGroup && groupMayUse && access.group != "root") {
        verdict.fix = "Join the group " + access.group + ": 'sudo usermod -aG " + access.group +
                      " " + access.user + "', then log out and in again (a new login takes it).";
    } else if (ruleAt.empty()) {
#ifdef __linux__
        verdict.fix = InstallRuleAdvice();
#else
        verdict.fix = "Run the program as a user who may use USB devices.";
#endif
    } else if ((access.mode & 0660u) == 0660u) {
        verdict.fix = "The node has the mode of the udev rule (" + ruleAt +
                      "), which lets the user at the computer's seat open it; you are not "
                      "that user (over ssh?). A copy of the rule with GROUP=\"plugdev\" added, "
                      "and you in plugdev, lets you open it from anywhere.";
    } else {
        // Reached with the rule installed but a mode lacking some bit of 0660, such as 0600 or
        // 0640.
        verdict.fix = "The udev rule is installed (" + ruleAt +
                      ") and gives the node mode 0660 with access for the user at the "
                      "computer's seat, but this node has mode " +
                      Octal(access.mode) +
                      ": it was made before the rule was loaded, or a rule that runs later "
                      "changes it. Unplug the adapter and plug it in again; if the mode stays, "
                      "find that rule with 'grep -il 05df /etc/udev/rules.d/* "
                      "/usr/lib/udev/rules.d/*'.";
    }
    verdict.fix += " For now, until the adapter is unplugged: 'sudo chmod a+rw " + path + "'.";
    return verdict;
}

namespace {

std::string FirstLine(const fs::path& file) {
    // A file that is missing or unreadable gives an empty string, which callers use as "no such
    // attribute".
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool HasHidraw(const fs::path& device) {
    std::error_code ec;
    // Directory links are not followed by default, which keeps the walk inside this device; sysfs
    // links lead to other parts of the tree. An error ends the walk with false.
    for (auto it = fs::recursive_directory_iterator(
             device, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "hidraw") return true;
    }
    return false;
}

}  // namespace

std::optional<UsbStrings> UsbStringsOfHidraw(const std::string& node, const std::string& sysfs) {
#ifdef __linux__
    const fs::path name = fs::path(node).filename();
    // Takes only names starting with "hidraw" directly under /dev; other path forms have no entry
    // in class/hidraw.
    if (fs::path(node).parent_path() != "/dev" || name.string().rfind("hidraw", 0) != 0)
        return std::nullopt;
    std::error_code ec;
    // hidrawN -> the HID device -> its USB interface -> the USB device, which
    // alone has the IDs and the strings.
    fs::path device = fs::canonical(fs::path(sysfs) / "class/hidraw" / name / "device", ec);
    // Looks at the HID device and up to three folders above it. In .../1-1/1-1:1.0/<HID device>
    // the idVendor file turns up on the third look, in 1-1. If canonical failed, ec is set and the
    // loop never starts.
    for (int up = 0; !ec && up < 4 && !device.empty(); ++up, device = device.parent_path()) {
        if (!fs::exists(device / "idVendor", ec)) continue;
        return UsbStrings{FirstLine(device / "manufacturer"), FirstLine(device / "product"),
                          FirstLine(device / "serial")};
    }
#else
    (void)node;
    (void)sysfs;
#endif
    return std::nullopt;
}

std::vector<UsbDeviceWithoutHidraw> FindUsbWithoutHidraw(std::uint16_t vendorId,
                                                         std::uint16_t productId,
                                                         const std::string& sysfs) {
    std::vector<UsbDeviceWithoutHidraw> found;
    char vid[8], pid[8];
    // sysfs writes the IDs as four lowercase hex digits, so 0x05DF must become "05df" for the text
    // comparison below.
    std::snprintf(vid, sizeof vid, "%04x", vendorId);
    std::snprintf(pid, sizeof pid, "%04x", productId);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(sysfs) / "bus/usb/devices", ec)) {
        const fs::path device = fs::canonical(entry.path(), ec);
        // The folder also lists USB interfaces, which have no idVendor; their empty string matches
        // no ID. A device unplugged during the scan fails in canonical and is skipped.
        if (ec || FirstLine(device / "idVendor") != vid || FirstLine(device / "idProduct") != pid)
            continue;
        if (!HasHidraw(device))
            found.push_back({entry.path().filename().string(), FirstLine(device / "product")});
    }
    return found;
}

}  // namespace quandor
