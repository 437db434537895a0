#include "sim/sim_state.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "common/atomic_save.h"
#include "common/read_file.h"
#include "common/utf8_path.h"
#include "firmware/firmware_image.h"
#include "sim/sim_servo.h"
#include "table/servo_table.h"

namespace quandor::sim {

namespace {

std::string ToHex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 0xF];
    }
    return s;
}

bool FromHex(const std::string& s, std::vector<std::uint8_t>& out) {
    if (s.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

}  // namespace

std::string ParseStateText(std::string_view text, SimServo& servo) {
    // Everything is checked before the servo is touched, so that a refused
    // file leaves it as it was.
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::string("it is not JSON: ") + e.what();
    }
    if (!j.is_object()) return "it is not a JSON object";

    std::vector<std::uint8_t> registers, firmware;
    if (!j.contains("registers") || !j["registers"].is_string() ||
        !FromHex(j["registers"].get<std::string>(), registers) ||
        registers.size() < quandor::kTableSize || registers.size() > SimServo::kRegisters)
        return "'registers' must hold 68 to 128 bytes in hexadecimal";
    if (j.contains("firmware") &&
        (!j["firmware"].is_string() || !FromHex(j["firmware"].get<std::string>(), firmware)))
        return "'firmware' must be bytes in hexadecimal";
    if (firmware.size() > kImageCapacity)
        return "'firmware' holds " + std::to_string(firmware.size()) +
               " bytes; a firmware image holds at most " + std::to_string(kImageCapacity);
    // Files from before the key was kept hold a servo that runs its firmware.
    bool incomplete = false;
    if (j.contains("firmwareIncomplete")) {
        if (!j["firmwareIncomplete"].is_boolean())
            return "'firmwareIncomplete' must be true or false";
        incomplete = j["firmwareIncomplete"].get<bool>();
    }

    // The registers hold the ID, the version and the byte order as well; the
    // keys are there for a reader. A key that says something else than the
    // registers would be taken one way now and saved another way, so it is
    // refused rather than guessed at.
    auto byteKey = [&](const char* key, std::uint8_t address) -> std::string {
        if (!j.contains(key)) return {};
        const nlohmann::json& v = j[key];
        // Only a whole number: 3.7, 1e10 and "3" are refused, and so is a
        // number beyond a byte, which would otherwise wrap (4294967301 to 5).
        if (!v.is_number_integer() ||
            (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255
                                    : v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255))
            return std::string("'") + key + "' must be a whole number from 0 to 255";
        if (v.get<int>() != registers[address])
            return std::string("'") + key + "' is " + std::to_string(v.get<int>()) +
                   " but the registers hold " + std::to_string(registers[address]);
        return {};
    };
    if (std::string problem = byteKey("id", reg::ServoId); !problem.empty()) return problem;
    if (std::string problem = byteKey("version", reg::FirmwareVersion); !problem.empty())
        return problem;
    if (j.contains("order")) {
        const nlohmann::json& v = j["order"];
        if (!v.is_string() || (v != "little" && v != "big"))
            return "'order' must be \"little\" or \"big\"";
        const bool big = registers[reg::ByteOrderFlag] != 0;
        if ((v == "big") != big)
            return "'order' is " + v.get<std::string>() +
                   " but the registers' byte order flag is " +
                   std::to_string(registers[reg::ByteOrderFlag]);
    }

    servo.SetRegisters(registers);
    servo.SetFirmware(std::move(firmware));
    servo.SetFirmwareComplete(!incomplete);
    return {};
}

std::string ReadStateFile(const std::string& path, SimServo& servo) {
    const FileRead file = ReadRegularFile(PathFromUtf8(path), kMaxStateFileBytes, "a state file");
    if (!file.Ok()) return "cannot read the simulator state file " + path + ": " + file.why;
    if (file.missing) return {};
    const std::string problem = ParseStateText(file.text, servo);
    if (problem.empty()) return {};
    return "the simulator state file " + path + " is not valid: " + problem;
}

std::string StateText(const SimServo& servo) {
    nlohmann::json j;
    j["id"] = servo.Id();
    j["version"] = servo.Version();
    j["order"] = servo.HighByteFirst() ? "big" : "little";
    j["registers"] = ToHex(servo.Registers().data(), servo.Registers().size());
    j["firmware"] = ToHex(servo.Firmware().data(), servo.Firmware().size());
    j["firmwareIncomplete"] = !servo.FirmwareComplete();
    return j.dump(2) + '\n';
}

std::string WriteStateFile(const std::string& path, const std::string& text) {
    const SaveResult saved = SaveAtomically(PathFromUtf8(path), text);
    if (saved.Ok()) return {};
    return "cannot write the simulator state file " + path + ": " + saved.Reason();
}

}  // namespace quandor::sim
