#include "sim/sim_state.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "common/atomic_save.h"
#include "common/utf8_path.h"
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

std::string ReadStateFile(const std::string& path, SimServo& servo) {
    std::error_code ec;
    if (!std::filesystem::exists(quandor::PathFromUtf8(path), ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the simulator state file " + path;
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        std::vector<std::uint8_t> registers, firmware;
        if (!j.is_object() || !j.at("registers").is_string() ||
            !FromHex(j.at("registers").get<std::string>(), registers) ||
            registers.size() < quandor::kTableSize || registers.size() > SimServo::kRegisters)
            throw std::runtime_error("'registers' must hold 68 to 128 bytes in hexadecimal");
        if (j.contains("firmware") && (!j.at("firmware").is_string() ||
                                       !FromHex(j.at("firmware").get<std::string>(), firmware)))
            throw std::runtime_error("'firmware' must be bytes in hexadecimal");
        servo.SetRegisters(registers);
        servo.SetFirmware(std::move(firmware));
        // The file keeps id, version and order in the registers as well; the
        // keys win over them, and options given on the command line win over both.
        auto byteKey = [&](const char* key, std::uint8_t address) {
            if (!j.contains(key)) return;
            const auto v = j.at(key).get<int>();
            if (v < 0 || v > 255)
                throw std::runtime_error(std::string("'") + key + "' out of range");
            servo.SetReg(address, static_cast<std::uint8_t>(v));
        };
        byteKey("id", reg::ServoId);
        byteKey("version", reg::FirmwareVersion);
        if (j.contains("order")) {
            const std::string order = j.at("order").get<std::string>();
            if (order != "little" && order != "big")
                throw std::runtime_error("'order' must be \"little\" or \"big\"");
            servo.SetReg(reg::ByteOrderFlag, order == "big" ? 1 : 0);
        }
    } catch (const std::exception& e) {
        return "the simulator state file " + path + " is not valid: " + e.what();
    }
    return {};
}

std::string StateText(const SimServo& servo) {
    nlohmann::json j;
    j["id"] = servo.Id();
    j["version"] = servo.Version();
    j["order"] = servo.HighByteFirst() ? "big" : "little";
    j["registers"] = ToHex(servo.Registers().data(), servo.Registers().size());
    j["firmware"] = ToHex(servo.Firmware().data(), servo.Firmware().size());
    return j.dump(2) + '\n';
}

std::string WriteStateFile(const std::string& path, const std::string& text) {
    const SaveResult saved = SaveAtomically(PathFromUtf8(path), text);
    if (saved.Ok()) return {};
    return "cannot write the simulator state file " + path + ": " + saved.Reason();
}

}  // namespace quandor::sim
